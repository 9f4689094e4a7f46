#include "KOMGroupImpl.h"

#include <cmath>

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"

namespace {

KOM_BASE_SHAPE ShapeOf(KOMObjectCoreImpl* core)
{
    return {core->state.x1, core->state.y1, core->state.x2, core->state.y2, core->state.rotation};
}

float Wrap(float degrees)
{
    double r = std::fmod(static_cast<double>(degrees), 360.0);
    if (r < 0) r += 360.0;
    return r >= 360.0 ? 0.0f : static_cast<float>(r);
}

} // namespace

KOMGroupImpl::KOMGroupImpl(KOSMap* metadata, KOSArray* sets, float x1, float y1, float x2, float y2, float rotation)
    : KOMForwardingContainerImpl(KOM_TYPE_GROUP, 0u, rotation, metadata, sets, x1, y1, x2, y2, 0u, true)
{
}

KOMGroupImpl* KOMGroupImpl::CreateFromList(KOSList* members)
{
    auto* group = new (std::nothrow) KOMGroupImpl(nullptr, nullptr, 0, 0, 0, 0, 0);
    if (group == nullptr) return nullptr;
    if (members != nullptr) {
        KDKPtr<KOSEnumeration> items;
        if (members->GetEnumeration(&items)) {
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (!items->GetNextElement(&item) || item == nullptr) continue;
                KDKPtr<KOMObject> object;
                if (item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
                    group->InsertChild(static_cast<uint32_t>(group->children.size()), object.Get(), false);
            }
        }
    }
    return group;
}

bool KOMGroupImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* group = new (std::nothrow) KOMGroupImpl(metadataCopy.Get(), setsCopy.Get(), state.x1, state.y1, state.x2,
                                                  state.y2, state.rotation);
    if (group == nullptr) return false;
    for (auto& child : children) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> object;
        if (!child->Clone(&copy) || !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object))) {
            group->Release();
            return false;
        }
        group->InsertChild(static_cast<uint32_t>(group->children.size()), object.Get(), false);
        group->m_bases[object->GetId()] = m_bases[child->GetId()];
    }
    group->m_box = m_box;
    group->m_hasBox = m_hasBox;
    // Inserting the first child fitted the new group to it unturned: it takes this group's
    // rectangle and rotation again, over the same base shapes.
    group->state.x1 = state.x1;
    group->state.y1 = state.y1;
    group->state.x2 = state.x2;
    group->state.y2 = state.y2;
    group->state.rotation = state.rotation;
    *out = static_cast<KOMGroupObject*>(group);
    return true;
}

bool KOMGroupImpl::GetChildBaseShape(uint32_t childId, KOM_BASE_SHAPE* out)
{
    auto it = m_bases.find(childId);
    if (it == m_bases.end()) return false;
    *out = it->second;
    return true;
}

void KOMGroupImpl::OnChildInserted(uint32_t, KOMObjectCoreImpl* child)
{
    const KOM_BASE_SHAPE displayed = ShapeOf(child);
    if (!m_hasBox) {
        m_box = KOMTurnedBounds(KOMNormalized(displayed.x1, displayed.y1, displayed.x2, displayed.y2),
                                displayed.rotation);
        m_hasBox = true;
        state.x1 = m_box.left;
        state.y1 = m_box.top;
        state.x2 = m_box.right;
        state.y2 = m_box.bottom;
        state.rotation = 0;
    }
    const bool identity = IsIdentity();
    m_bases[child->GetId()] = identity ? displayed : BaseOf(displayed);
    if (identity) FitBoxToChildren();
}

void KOMGroupImpl::OnChildRemoving(uint32_t, KOMObjectCoreImpl* child)
{
    const bool identity = IsIdentity();
    m_bases.erase(child->GetId());
    if (identity) FitBoxToChildren();
}

KOSRECT KOMGroupImpl::BaseBox() { return m_hasBox ? m_box : KOSRECT{0, 0, 0, 0}; }

bool KOMGroupImpl::IsIdentity()
{
    return KOMNearlyEqual(state.rotation, 0.0f) && KOMNearlyEqual(state.x1, m_box.left) &&
           KOMNearlyEqual(state.y1, m_box.top) && KOMNearlyEqual(state.x2, m_box.right) &&
           KOMNearlyEqual(state.y2, m_box.bottom);
}

void KOMGroupImpl::FitBoxToChildren()
{
    bool first = true;
    for (auto& child : children) {
        auto it = m_bases.find(child->GetId());
        if (it == m_bases.end()) continue;
        const KOM_BASE_SHAPE& b = it->second;
        const KOSRECT r = KOMTurnedBounds(KOMNormalized(b.x1, b.y1, b.x2, b.y2), b.rotation);
        m_box = first ? r : KOMUnion(m_box, r);
        first = false;
    }
    if (first) return;
    state.x1 = m_box.left;
    state.y1 = m_box.top;
    state.x2 = m_box.right;
    state.y2 = m_box.bottom;
    InvalidateOutline();
}

void KOMGroupImpl::Scale(float* sx, float* sy, const KOSRECT& box)
{
    const float bw = box.right - box.left, bh = box.bottom - box.top;
    const float gw = state.x2 - state.x1, gh = state.y2 - state.y1;
    *sx = (bw < KOM_TOLERANCE || KOMNearlyEqual(std::fabs(gw), bw)) ? (gw < 0 ? -1.0f : 1.0f) : gw / bw;
    *sy = (bh < KOM_TOLERANCE || KOMNearlyEqual(std::fabs(gh), bh)) ? (gh < 0 ? -1.0f : 1.0f) : gh / bh;
}

KOM_BASE_SHAPE KOMGroupImpl::Displayed(const KOM_BASE_SHAPE& base)
{
    const KOSRECT box = BaseBox();
    float sx = 1, sy = 1;
    Scale(&sx, &sy, box);
    KOM_BASE_SHAPE d{state.x1 + (base.x1 - box.left) * sx, state.y1 + (base.y1 - box.top) * sy,
                     state.x1 + (base.x2 - box.left) * sx, state.y1 + (base.y2 - box.top) * sy, 0};
    const float gcx = (state.x1 + state.x2) * 0.5f, gcy = (state.y1 + state.y2) * 0.5f;
    const float cx = (d.x1 + d.x2) * 0.5f, cy = (d.y1 + d.y2) * 0.5f;
    const KOS_POINTF turned = KOMTurn(cx, cy, gcx, gcy, state.rotation);
    d.x1 += turned.x - cx;
    d.x2 += turned.x - cx;
    d.y1 += turned.y - cy;
    d.y2 += turned.y - cy;
    const bool mirroredOnce = (sx < 0) != (sy < 0);
    d.rotation = Wrap((mirroredOnce ? -base.rotation : base.rotation) + state.rotation);
    return d;
}

KOM_BASE_SHAPE KOMGroupImpl::BaseOf(const KOM_BASE_SHAPE& displayed)
{
    const KOSRECT box = BaseBox();
    float sx = 1, sy = 1;
    Scale(&sx, &sy, box);
    const float gcx = (state.x1 + state.x2) * 0.5f, gcy = (state.y1 + state.y2) * 0.5f;
    const float cx = (displayed.x1 + displayed.x2) * 0.5f, cy = (displayed.y1 + displayed.y2) * 0.5f;
    const KOS_POINTF back = KOMTurn(cx, cy, gcx, gcy, -state.rotation);
    const float ox = back.x - cx, oy = back.y - cy;
    const bool mirroredOnce = (sx < 0) != (sy < 0);
    const float rotation = Wrap(displayed.rotation - state.rotation);
    return {box.left + (displayed.x1 + ox - state.x1) / sx, box.top + (displayed.y1 + oy - state.y1) / sy,
            box.left + (displayed.x2 + ox - state.x1) / sx, box.top + (displayed.y2 + oy - state.y1) / sy,
            mirroredOnce ? Wrap(-rotation) : rotation};
}

void KOMGroupImpl::OnGeometryChanged()
{
    // The group's own notification stands for the whole change: the children move silently.
    m_remapping = true;
    for (auto& child : children) {
        KOMObjectCoreImpl* core = KOMCoreOf(child.Get());
        auto it = m_bases.find(child->GetId());
        if (core == nullptr || it == m_bases.end()) continue;
        const KOM_BASE_SHAPE d = Displayed(it->second);
        ++core->suppressNotifications;
        core->SetRect(d.rotation, d.x1, d.y1, d.x2, d.y2);
        --core->suppressNotifications;
    }
    m_remapping = false;
    InvalidateOutline();
}

void KOMGroupImpl::OnChildNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (m_remapping || phase != KOM_PHASE_AFTER || record->code != KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_CHANGED))
        return;
    auto* object = static_cast<KOMObject*>(static_cast<KOM_OBJECT_RECORD*>(record)->object);
    if (object == Face() || IndexOf(object) < 0) return;
    KOMObjectCoreImpl* core = KOMCoreOf(object);
    if (core == nullptr) return;
    const bool identity = IsIdentity();
    m_bases[object->GetId()] = BaseOf(ShapeOf(core));
    if (identity) FitBoxToChildren();
    InvalidateOutline();
}
