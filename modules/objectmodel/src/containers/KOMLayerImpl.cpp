#include "KOMLayerImpl.h"

#include <algorithm>
#include <cmath>

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"
#include "KOMGroupImpl.h"
#include "KOMOutlineGeometry.h"
#include "KOMPointListCore.h"
#include "kdk/KDKCore.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSString.h"

std::vector<KDKPtr<KOMObject>> KOMObjectsOf(KOSList* list, bool expandCollections)
{
    std::vector<KDKPtr<KOMObject>> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        KDKPtr<KOMObject> object;
        if (!item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object))) continue;
        if (expandCollections && object->GetType() == KOM_TYPE_COLLECTION) {
            KDKPtr<KOMGroupObject> collection;
            if (object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&collection)))
                for (uint32_t i = 0; i < collection->GetChildCount(); ++i) {
                    KDKPtr<KOMObject> member;
                    if (collection->GetChild(i, &member)) out.push_back(member);
                }
            continue;
        }
        out.push_back(object);
    }
    return out;
}

KOMLayerImpl::KOMLayerImpl(KOSMap* metadata, KOSArray* sets)
    : KOMContainerImpl(KOM_TYPE_LAYER, 0u, 0.0f, metadata, sets, 0.0f, 0.0f, 0.0f, 0.0f, 0u, true)
{
}

KOMLayerImpl* KOMLayerImpl::Create(KOSList* objects)
{
    auto* layer = new (std::nothrow) KOMLayerImpl(nullptr, nullptr);
    if (layer != nullptr && objects != nullptr) layer->AddObjects(objects, 0);
    return layer;
}

bool KOMLayerImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id == IID_KOMLayerObject) {
        *out = static_cast<KOMLayerObject*>(this);
        return true;
    }
    return KOMContainerImpl::QueryOwnInterface(id, out);
}

bool KOMLayerImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* layer = new (std::nothrow) KOMLayerImpl(metadataCopy.Get(), setsCopy.Get());
    if (layer == nullptr) return false;
    layer->visible = visible;
    for (auto& child : children) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> object;
        if (!child->Clone(&copy) || !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object))) {
            layer->Release();
            return false;
        }
        layer->InsertChild(static_cast<uint32_t>(layer->children.size()), object.Get(), false);
    }
    *out = static_cast<KOMLayerObject*>(layer);
    return true;
}

void KOMLayerImpl::GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation)
{
    KOMCoreLock lock(this);
    if (parent != nullptr && parent->GetType() == KOM_TYPE_PAGE) {
        parent->Face()->GetRect(topLeft, bottomRight, rotation);
        return;
    }
    if (topLeft != nullptr) *topLeft = {0, 0};
    if (bottomRight != nullptr) *bottomRight = {0, 0};
    if (rotation != nullptr) *rotation = 0;
}

KOSRECT* KOMLayerImpl::GetBoundingRect(KOSRECT* out)
{
    KOS_POINTF a{}, b{};
    float rotation = 0;
    GetRect(&a, &b, &rotation);
    *out = KOMNormalized(a.x, a.y, b.x, b.y);
    return out;
}

bool KOMLayerImpl::AddObject(KOMObject* object)
{
    if (object == nullptr) return false;
    KOMCoreLock lock(this);
    if (object->GetType() == KOM_TYPE_COLLECTION) {
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list)) return false;
        list->AddTail(object);
        AddObjects(list.Get(), 1);
        return true;
    }
    return InsertChild(static_cast<uint32_t>(children.size()), object, true);
}

void KOMLayerImpl::AddObjects(KOSList* objects, uint32_t notify)
{
    KOMCoreLock lock(this);
    if (notify) BeginChanges();
    for (auto& object : KOMObjectsOf(objects, true))
        InsertChild(static_cast<uint32_t>(children.size()), object.Get(), notify != 0);
    if (notify) EndChanges();
}

void KOMLayerImpl::InsertObject(uint32_t index, KOMObject* object) { InsertChild(index, object, true); }

void KOMLayerImpl::RemoveObject(KOMObject* object)
{
    KOMCoreLock lock(this);
    const int32_t index = IndexOf(object);
    if (index >= 0) RemoveChildAt(static_cast<uint32_t>(index), true);
}

void KOMLayerImpl::RemoveObjectAt(uint32_t index) { RemoveChildAt(index, true); }

std::vector<KDKPtr<KOMObject>> KOMLayerImpl::ChildrenOf(KOSList* objects)
{
    std::vector<std::pair<int32_t, KDKPtr<KOMObject>>> found;
    for (auto& object : KOMObjectsOf(objects, true)) {
        const int32_t index = IndexOf(object.Get());
        if (index < 0) continue;
        if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == index; }))
            found.emplace_back(index, object);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KDKPtr<KOMObject>> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

void KOMLayerImpl::RemoveObjects(KOSList* objects, uint32_t notify)
{
    KOMCoreLock lock(this);
    const auto listed = ChildrenOf(objects);
    if (listed.empty()) return;
    if (notify) BeginChanges();
    for (auto& object : listed) {
        const int32_t index = IndexOf(object.Get());
        if (index >= 0) RemoveChildAt(static_cast<uint32_t>(index), notify != 0);
    }
    if (notify) EndChanges();
}

bool KOMLayerImpl::GroupObjects(KOSList* objects, KOMGroupObject** out, uint32_t notify)
{
    if (out != nullptr) *out = nullptr;
    KOMCoreLock lock(this);
    const auto members = ChildrenOf(objects);
    if (members.empty()) return false;
    KDKPtr<KOMGroupImpl> group;
    group.Attach(KOMGroupImpl::CreateFromList(nullptr));
    if (!group.IsValid()) return false;
    if (notify) BeginChanges();
    // The group goes in above its topmost member, then the members move into it, so that every
    // step is an addition or removal the undo history can replay.
    const int32_t top = IndexOf(members.back().Get());
    InsertChild(static_cast<uint32_t>(top + 1), static_cast<KOMGroupObject*>(group.Get()), notify != 0);
    for (auto& member : members) {
        RemoveChildAt(static_cast<uint32_t>(IndexOf(member.Get())), notify != 0);
        group->InsertChild(static_cast<uint32_t>(group->children.size()), member.Get(), notify != 0);
    }
    if (notify) EndChanges();
    if (out != nullptr) {
        *out = static_cast<KOMGroupObject*>(group.Get());
        (*out)->AddRef();
    }
    return true;
}

bool KOMLayerImpl::UngroupById(uint32_t id, KOSList** out, uint32_t notify)
{
    if (out != nullptr) *out = nullptr;
    KOMCoreLock lock(this);
    int32_t index = -1;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->GetId() == id && children[i]->GetType() == KOM_TYPE_GROUP) index = static_cast<int32_t>(i);
    if (index < 0) return false;
    KDKPtr<KOMObject> groupObject = children[static_cast<size_t>(index)];
    auto* group = static_cast<KOMGroupObjectCoreImpl*>(KOMCoreOf(groupObject.Get()));
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    if (notify) BeginChanges();
    // The members leave the group while it is still in the layer (their displayed geometry stays),
    // then take its place in their order.
    std::vector<KDKPtr<KOMObject>> members = group->children;
    while (!group->children.empty())
        group->RemoveChildAt(static_cast<uint32_t>(group->children.size() - 1), notify != 0);
    RemoveChildAt(static_cast<uint32_t>(index), notify != 0);
    for (size_t i = 0; i < members.size(); ++i) {
        InsertChild(static_cast<uint32_t>(index + i), members[i].Get(), notify != 0);
        if (list.IsValid()) list->AddTail(members[i].Get());
    }
    if (notify) EndChanges();
    if (out != nullptr && list.IsValid()) {
        *out = list.Get();
        (*out)->AddRef();
    }
    return true;
}

void KOMLayerImpl::Restack(KOSList* objects, uint32_t notify, int direction)
{
    KOMCoreLock lock(this);
    const auto listed = ChildrenOf(objects);
    if (listed.empty()) return;
    auto isListed = [&](KOMObject* o) {
        return std::any_of(listed.begin(), listed.end(), [o](const auto& l) { return l.Get() == o; });
    };
    std::vector<KDKPtr<KOMObject>> order;
    if (direction == 2 || direction == -2) {
        std::vector<KDKPtr<KOMObject>> rest;
        for (auto& child : children)
            if (!isListed(child.Get())) rest.push_back(child);
        order = direction == 2 ? rest : listed;
        const auto& tail = direction == 2 ? listed : rest;
        order.insert(order.end(), tail.begin(), tail.end());
    } else {
        // One step: each block of listed neighbours passes the nearest unlisted neighbour.
        order = children;
        const size_t n = order.size();
        if (direction > 0) {
            for (size_t i = n; i-- > 0;) {
                if (!isListed(order[i].Get())) continue;
                size_t start = i;
                while (start > 0 && isListed(order[start - 1].Get())) --start;
                if (i + 1 < n) std::rotate(order.begin() + static_cast<long>(start), order.begin() + static_cast<long>(i + 1),
                                           order.begin() + static_cast<long>(i + 2));
                i = start;
                if (i == 0) break;
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                if (!isListed(order[i].Get())) continue;
                size_t end = i;
                while (end + 1 < n && isListed(order[end + 1].Get())) ++end;
                if (i > 0) std::rotate(order.begin() + static_cast<long>(i - 1), order.begin() + static_cast<long>(i),
                                       order.begin() + static_cast<long>(end + 1));
                i = end;
            }
        }
    }
    Reorder(order, notify != 0);
}

void KOMLayerImpl::BringToFront(KOSList* objects, uint32_t notify) { Restack(objects, notify, 2); }
void KOMLayerImpl::SendToBack(KOSList* objects, uint32_t notify) { Restack(objects, notify, -2); }
void KOMLayerImpl::BringForward(KOSList* objects, uint32_t notify) { Restack(objects, notify, 1); }
void KOMLayerImpl::SendBackward(KOSList* objects, uint32_t notify) { Restack(objects, notify, -1); }

namespace {

bool IsLocked(KOMObject* object)
{
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(u"LOCKED", &value)) return false;
    KDKPtr<KOSData> data;
    if (!value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || data->GetSize() == 0) return false;
    return static_cast<const uint8_t*>(data->GetBuffer())[0] != 0;
}

bool Erased(const KOS_POINTF& p, const KOS_POINTF* path, uint32_t count, float radius)
{
    for (uint32_t i = 0; i < count; ++i)
        if (IsPointWithinDistance(radius, p.x, p.y, path[i].x, path[i].y)) return true;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const float segment[4] = {path[i].x, path[i].y, path[i + 1].x, path[i + 1].y};
        KOS_POINTF quad[4];
        // Segments shorter than the tolerance have no quadrilateral: their points were tested.
        if (BuildSegmentQuad(segment, radius * 2.0f, quad) && IsPointInPolygon(p.x, p.y, quad, 4)) return true;
    }
    return false;
}

// The points of a stroke with points added along every segment longer than twice the eraser's
// radius (a pen thins a straight line to its two ends), so that an eraser crossing the segment
// between its ends meets a point; time stamps are interpolated along.
void Densify(const KOS_POINTF* points, const uint32_t* times, uint32_t count, float radius,
             std::vector<KOS_POINTF>& out, std::vector<uint32_t>& outTimes)
{
    const float step = std::max(radius, 0.25f);
    constexpr uint32_t kMostAdded = 4096; // for one segment
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(points[i]);
        if (times != nullptr) outTimes.push_back(times[i]);
        if (i + 1 == count) break;
        const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 2.0f * step)) continue;
        const auto added = static_cast<uint32_t>(std::min<float>(std::ceil(length / step) - 1.0f, kMostAdded));
        for (uint32_t k = 1; k <= added; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(added + 1);
            out.push_back({points[i].x + dx * t, points[i].y + dy * t});
            if (times != nullptr)
                outTimes.push_back(static_cast<uint32_t>(
                    static_cast<double>(times[i]) + (static_cast<double>(times[i + 1]) - times[i]) * t));
        }
    }
}

// Cuts the strokes among the children of `container` (and of its groups) that the path crosses.
void EraseIn(KOMGroupObjectCoreImpl* container, const KOS_POINTF* path, uint32_t count, float radius)
{
    for (size_t index = container->children.size(); index-- > 0;) {
        KDKPtr<KOMObject> child = container->children[index];
        if (IsLocked(child.Get())) continue;
        KOMObjectCoreImpl* core = KOMCoreOf(child.Get());
        if (child->GetType() == KOM_TYPE_GROUP) {
            EraseIn(static_cast<KOMGroupObjectCoreImpl*>(core), path, count, radius);
            continue;
        }
        auto* points = dynamic_cast<KOMPointListCore*>(core);
        if (child->GetType() != KOM_TYPE_STROKE || points == nullptr || KOMModuleFactory == nullptr) continue;
        KOSData* stamps = points->GetTimeStampData();
        const uint32_t stored = points->GetPointCount();
        const uint32_t* storedTimes = nullptr;
        if (stamps != nullptr && stamps->GetSize() >= stored * sizeof(uint32_t))
            storedTimes = static_cast<const uint32_t*>(stamps->GetBuffer());
        std::vector<KOS_POINTF> dense;
        std::vector<uint32_t> denseTimes;
        Densify(points->GetDisplayPoints(), storedTimes, stored, radius, dense, denseTimes);
        const uint32_t n = static_cast<uint32_t>(dense.size());
        const KOS_POINTF* p = dense.data();
        const uint32_t* times = storedTimes != nullptr ? denseTimes.data() : nullptr;
        std::vector<bool> keep(n);
        bool cut = false;
        for (uint32_t i = 0; i < n; ++i) {
            keep[i] = !Erased(p[i], path, count, radius);
            cut = cut || !keep[i];
        }
        if (!cut) continue;
        std::vector<KDKPtr<KOMObject>> pieces;
        for (uint32_t i = 0; i < n;) {
            if (!keep[i]) {
                ++i;
                continue;
            }
            uint32_t end = i;
            while (end < n && keep[end]) ++end;
            if (end - i >= 2) {
                KDKPtr<KOSData> pieceTimes;
                if (times != nullptr) {
                    std::vector<uint32_t> t(times + i, times + end);
                    t[0] = 0;
                    KDKObjectFactory->CreateData(t.data(), static_cast<uint32_t>(t.size() * sizeof(uint32_t)), false,
                                                 &pieceTimes);
                }
                KDKPtr<KOMObject> piece;
                if (KOMModuleFactory->CreateStroke(p + i, end - i, core->state.lineWidth, core->state.lineColor,
                                                   core->state.transparency, points->GetStrokeStyle(),
                                                   pieceTimes.Get(), &piece))
                    pieces.push_back(piece);
            }
            i = end;
        }
        container->RemoveChildAt(static_cast<uint32_t>(index), true);
        for (size_t k = 0; k < pieces.size(); ++k)
            container->InsertChild(static_cast<uint32_t>(index + k), pieces[k].Get(), true);
    }
}

} // namespace

void KOMLayerImpl::EraseAlongPath(const KOS_POINTF* points, uint32_t count, float radius)
{
    if (points == nullptr || count == 0) return;
    KOMCoreLock lock(this);
    BeginChanges();
    EraseIn(this, points, count, radius);
    EndChanges();
}
