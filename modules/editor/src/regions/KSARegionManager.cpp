// KSARegionManager: the document, the sub-areas and the pieces. Layout is in KSARegionLayout.cpp,
// effects, marks and the answer commands in KSARegionChecking.cpp.
#include "KSARegionManager.h"

#include <cstdio>
#include <cstring>

#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kom/KOMTypes.h"

namespace {

constexpr float kMinStrip = 10.0f;
// Marks restored when a page is shown: no notification before or after, not saved.
constexpr uint32_t kRestoredMarkFlags =
    KOM_METADATA_NO_NOTIFY_AFTER | KOM_METADATA_NO_NOTIFY_BEFORE | KOM_METADATA_NOT_SAVED;

bool IsLarger(const KOSRECT& r)
{
    return r.right - r.left > kMinStrip && r.bottom - r.top > kMinStrip;
}

KOSRECT Normalized(const KOSRECT& r)
{
    KOSRECT out{};
    KDKNormalizeRect(&out, r.left, r.top, r.right, r.bottom);
    return out;
}

KDKPtr<KOSShape> NewRectShape(const KOSRECT& r)
{
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape);
    return shape;
}

// The rectangle of a rectangular shape as stored; false for any other shape.
bool RectOf(KOSShape* shape, KOSRECT* out)
{
    if (shape == nullptr || shape->GetShapeType() != KOS_SHAPE_RECT) return false;
    KDKPtr<KOSRectShape> rect = KOMQuery<KOSRectShape>(shape, IID_KOSRectShape);
    if (!rect.IsValid()) return false;
    rect->GetGeometry(out);
    return true;
}

} // namespace

KSARegionManager::KSARegionManager(KOMDocumentManager* documentManager, KSASinglePageWindow* view)
    : m_documentManager(documentManager), m_view(view)
{
    if (KDKEventFactory.IsValid()) {
        m_modelEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) & 0xFFF;
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
    }
    KDKGetImage(u"IMAGE_REGION_IMAGE_VALID", &m_imageValid);
    KDKGetImage(u"IMAGE_REGION_IMAGE_INVALID", &m_imageInvalid);
    KDKGetImage(u"IMAGE_REGION_TEXT_VALID", &m_textValid);
    KDKGetImage(u"IMAGE_REGION_TEXT_INVALID", &m_textInvalid);
    if (m_documentManager != nullptr) {
        KDKPtr<KOMDocumentObject> document;
        if (m_documentManager->GetDocument(&document)) SetDocument(document.Get());
    }
    Initialize();
}

KSARegionManager::~KSARegionManager()
{
    if (m_document.IsValid() && m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
    m_document.Release();
    m_gridSizes.clear();
    m_subAreas.clear();
    m_processedRegions.clear();
    m_listener.Release();
}

void KSARegionManager::SetDocument(KOMDocumentObject* document)
{
    if (document == m_document.Get()) return;
    if (m_document.IsValid()) {
        if (m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
        m_document.Release();
    }
    if (document == nullptr) return;
    m_document = document;
    if (m_listener.IsValid()) document->AddListener(m_listener.Get());
    Refresh();
}

void KSARegionManager::Reset()
{
    if (!m_initialized) return;
    m_processedRegions.clear();
    m_subAreas.clear();
    m_initialized = false;
}

void KSARegionManager::Refresh()
{
    Reset();
    Initialize();
}

bool KSARegionManager::CurrentPage(KOMPageObject** out)
{
    *out = nullptr;
    return m_document.IsValid() && m_document->GetCurrentPage(out) && *out != nullptr;
}

void KSARegionManager::Initialize()
{
    if (m_initialized) return;
    KDKPtr<KOMPageObject> page;
    if (!CurrentPage(&page)) return;
    m_maxWidth = m_maxHeight = 0.0f;
    KDKPtr<KOMRegion> region = KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion);
    if (!region.IsValid()) return;
    AddRegion(region.Get());
    if (!region->HasAreas()) return;

    // Showing a page restores the marks of its placed pieces and nothing else: no piece moves
    // and nothing becomes an undo step or a change of the notebook (flags 7).
    for (const KDKPtr<KOMObject>& held : CurrentPagePieces()) {
        KOMObject* piece = held.Get();
        if (!IsObjectInAnySubArea(piece)) continue;
        KOSRECT bounds{};
        piece->GetBoundingRect(&bounds);
        KDKPtr<KSARegionSubArea> subArea;
        if (!FindSubAreaAt(GetRectCenter(bounds), &subArea)) continue;
        KOSRECT home{};
        if (GetHomeLocation(piece, &home)) UpdateMaxObjectSize(home);
        const bool satisfied = subArea->MatchObject(piece) == KSA_MATCH_SATISFIED;
        const uint32_t effect = subArea->GetEffectForAction(ACTION_DROP, satisfied);
        if (effect == MARK_CORRECT || effect == MARK_INCORRECT)
            SetMark(piece, effect == MARK_CORRECT, kRestoredMarkFlags);
        else if (effect == MARK_CORRECT_IF_NO_MATCH)
            SetMark(piece, FindMatchingSubArea(piece) == nullptr, kRestoredMarkFlags);
    }
    m_initialized = true;
}

bool KSARegionManager::IsProcessed(KOMRegion* region) const
{
    for (const auto& processed : m_processedRegions)
        if (processed.Get() == region) return true;
    return false;
}

void KSARegionManager::AddRegion(KOMRegion* region)
{
    if (region == nullptr || IsProcessed(region)) return;
    m_processedRegions.emplace_back(region);
    KDKPtr<KOSList> areas;
    if (!region->GetAreas(&areas) || !areas.IsValid()) return;
    for (const KDKPtr<KOSObject>& item : KSACollectionItems<KOSObject>(areas.Get(), IID_KOSObject)) {
        KDKPtr<KOMRegionArea> area = KOMQuery<KOMRegionArea>(item.Get(), IID_KOMRegionArea);
        if (area.IsValid()) AddArea(area.Get());
    }
}

void KSARegionManager::AddArea(KOMRegionArea* area)
{
    KDKPtr<KOSShape> shape;
    if (area == nullptr || !area->GetShape(&shape) || !shape.IsValid()) return;
    KOSRECT r{};
    if (!RectOf(shape.Get(), &r)) {
        // A shape that is not a rectangle is never cut and cuts nothing.
        KDKPtr<KSARegionSubArea> subArea;
        subArea.Attach(KSARegionSubArea::Create(this, shape.Get()));
        if (!subArea.IsValid()) return;
        subArea->AddArea(area);
        m_subAreas.push_back(subArea);
        return;
    }
    r = Normalized(r);
    std::vector<KOSRECT> work{r};
    for (size_t n = m_subAreas.size(); n-- > 0 && !work.empty();) {
        KDKPtr<KSARegionSubArea> s = m_subAreas[n];
        KOSRECT sr{};
        if (!RectOf(s->BaseShape(), &sr) || !KDKRectsIntersect(sr, r)) continue;
        KOSRECT overlap{};
        KDKIntersectRect(&overlap, sr, r);
        overlap = Normalized(overlap);
        if (!IsLarger(overlap)) continue;

        for (size_t w = work.size(); w-- > 0;) {
            if (!KDKRectsIntersect(work[w], overlap)) continue;
            const KOSRECT piece = work[w];
            work.erase(work.begin() + static_cast<ptrdiff_t>(w));
            KOSRECT before{}, after{};
            SplitRect(overlap, piece, &before, &after);
            if (before.left != 0.0f || before.right != 0.0f) work.push_back(before);
            if (after.left != 0.0f || after.right != 0.0f) work.push_back(after);
            break;
        }

        KOSRECT before{}, after{};
        SplitRect(overlap, sr, &before, &after);
        for (KOSRECT strip : {Normalized(before), Normalized(after)}) {
            if ((strip.left == 0.0f && strip.right == 0.0f) || !IsLarger(strip)) continue;
            KDKPtr<KSARegionSubArea> copy;
            copy.Attach(KSARegionSubArea::Copy(*s.Get()));
            if (!copy.IsValid()) continue;
            copy->SetBaseShape(NewRectShape(strip).Get());
            m_subAreas.push_back(copy);
        }
        s->SetBaseShape(NewRectShape(overlap).Get());
        s->AddArea(area);
    }
    for (size_t w = work.size(); w-- > 0;) {
        const KOSRECT rest = Normalized(work[w]);
        if (!IsLarger(rest)) continue;
        KDKPtr<KSARegionSubArea> subArea;
        subArea.Attach(KSARegionSubArea::Create(this, NewRectShape(rest).Get()));
        if (!subArea.IsValid()) continue;
        subArea->AddArea(area);
        m_subAreas.push_back(subArea);
    }
}

void KSARegionManager::SplitRect(const KOSRECT& a, const KOSRECT& b, KOSRECT* before, KOSRECT* after)
{
    if (a.left > b.left + kMinStrip)
        *before = {b.left, b.top, a.left, b.bottom};
    else if (a.top > b.top + kMinStrip)
        *before = {b.left, b.top, b.right, a.top};
    if (b.right > a.right + kMinStrip)
        *after = {a.right, b.top, b.right, b.bottom};
    else if (b.bottom > a.bottom + kMinStrip)
        *after = {b.left, a.bottom, b.right, b.bottom};
}

void KSARegionManager::RemoveSubArea(size_t index)
{
    KSARegionSubArea* gone = m_subAreas[index].Get();
    m_gridSizes.erase(gone);
    m_subAreas.erase(m_subAreas.begin() + static_cast<ptrdiff_t>(index));
}

void KSARegionManager::RemoveArea(KOMRegionArea* area)
{
    for (size_t i = m_subAreas.size(); i-- > 0;)
        if (m_subAreas[i]->RemoveArea(area) && !m_subAreas[i]->HasAreas()) RemoveSubArea(i);
}

bool KSARegionManager::FindSubAreaAt(KOS_POINTF point, KSARegionSubArea** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    for (size_t i = m_subAreas.size(); i-- > 0;) {
        if (!m_subAreas[i]->Contains(point.x, point.y)) continue;
        *out = m_subAreas[i].Get();
        (*out)->AddRef();
        return true;
    }
    return false;
}

bool KSARegionManager::ReadsAreaSwapped(const std::u16string& name, const std::u16string& value)
{
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOSObject> saved;
    if (name.empty() || value.empty() || name == value || !CurrentPage(&page) ||
        !page->GetMetaData(u"SAVED_ACTIVITY_DATA", &saved) || !saved.IsValid())
        return false;
    bool valueCarried = false;
    for (const KDKPtr<KOMObject>& piece : CurrentPagePieces()) {
        KDKPtr<KOSObject> carried;
        if (piece->GetMetaData(name.c_str(), &carried) && carried.IsValid()) return false;
        carried.Release();
        if (piece->GetMetaData(value.c_str(), &carried) && carried.IsValid()) valueCarried = true;
    }
    return valueCarried;
}

bool KSARegionManager::IsObjectInAnySubArea(KOMObject* object)
{
    for (const auto& subArea : m_subAreas)
        if (subArea->MatchObject(object) != KSA_MATCH_NONE) return true;
    return false;
}

KSARegionSubArea* KSARegionManager::FindMatchingSubArea(KOMObject* object)
{
    for (const auto& subArea : m_subAreas)
        if (subArea->MatchObject(object) == KSA_MATCH_SATISFIED) return subArea.Get();
    return nullptr;
}

namespace {

void CollectHomed(KOMObject* object, KOSList* list)
{
    if (object == nullptr) return;
    KOSRECT home{};
    if (KSARegionManager::GetHomeLocation(object, &home)) list->AddTail(object);
    const uint32_t type = object->GetType();
    if (type != KOM_TYPE_GROUP && type != KOM_TYPE_LAYER && type != KOM_TYPE_PAGE && type != KOM_TYPE_SELECTION) return;
    auto* group = static_cast<KOMGroupObject*>(object);
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child)) CollectHomed(child.Get(), list);
    }
}

} // namespace

bool KSARegionManager::CollectHomedObjects(KOMObject* container, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out) || *out == nullptr) return false;
    CollectHomed(container, *out);
    return true;
}

std::vector<KDKPtr<KOMObject>> KSARegionManager::ObjectsOf(KOSCollection* collection)
{
    return KSACollectionItems<KOMObject>(collection, IID_KOMObject);
}

std::vector<KDKPtr<KOMObject>> KSARegionManager::CurrentPagePieces()
{
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOSList> pieces;
    if (!CurrentPage(&page) || !CollectHomedObjects(page.Get(), &pieces)) return {};
    return ObjectsOf(pieces.Get());
}

bool KSARegionManager::GetHomeLocation(KOMObject* object, KOSRECT* out)
{
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(u"HOME_LOCATION", &value)) return false;
    KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
    // A notebook may hold anything under the key: shorter data is no home.
    if (!data.IsValid() || data->GetBuffer() == nullptr || data->GetSize() < sizeof(KOSRECT)) return false;
    std::memcpy(out, data->GetBuffer(), sizeof(KOSRECT));
    return true;
}

void KSARegionManager::MoveObjectCenterTo(KOMObject* object, KOS_POINTF point)
{
    if (object == nullptr) return;
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    const KOS_POINTF c = GetRectCenter(bounds);
    object->Move(point.x - c.x, point.y - c.y, 0, 0.0f);
}

KOS_POINTF KSARegionManager::GetRectCenter(KOSRECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

float KSARegionManager::ParseMetaDataNumber(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    float value = 0.0f;
    if (std::sscanf(narrow.c_str(), "%f", &value) != 1) return 0.0f;
    return value;
}

bool KSARegionManager::IsCurrentPageRegionEvent(KOMRegion* region)
{
    KDKPtr<KOMPageObject> current;
    if (region == nullptr || !CurrentPage(&current)) return false;
    KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(region, IID_KOMPageObject);
    return page.IsValid() && page->GetId() == current->GetId();
}

void KSARegionManager::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != m_modelEventType) return;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t group = KOSEventGroupOf(code), what = KOSEventCodeOf(code);
    if (group == KOM_GROUP_OBJECT && what == KOM_CODE_METADATA) {
        const auto* r = static_cast<const KOM_METADATA_RECORD*>(data);
        auto* object = r->objectAccessor != nullptr ? static_cast<KOMObject*>(r->objectAccessor(r->object, 1)) : nullptr;
        const auto* key = r->keyAccessor != nullptr
                              ? static_cast<const char16_t*>(r->keyAccessor(const_cast<char16_t*>(r->key), 1))
                              : nullptr;
        if (object == nullptr || key == nullptr) return;
        const std::u16string name = key;
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(key, &value) || !value.IsValid()) return;
        if (name == u"MM_ACTIVITY_SETTINGS") {
            if (m_view != nullptr) m_view->ShowActivityMenu();
            return;
        }
        if (name != u"MM_RESET_ANSWERS" && name != u"MM_SHOW_ANSWERS" && name != u"MM_DISPLAY_ANSWERS") return;
        std::u16string text;
        KOMGetMetaDataText(object, key, text);
        if (ParseMetaDataNumber(text) == -1.0f) return;
        if (name == u"MM_RESET_ANSWERS") ResetAnswers();
        else if (name == u"MM_SHOW_ANSWERS") ShowAnswers();
        else DisplayAnswers();
        return;
    }
    if (group == KOM_GROUP_REGION && what <= 1) {
        const auto* r = static_cast<const KOM_CHILD_RECORD*>(data);
        auto* region = r->objectAccessor != nullptr ? static_cast<KOMRegion*>(r->objectAccessor(r->object, 1)) : nullptr;
        auto* child = r->childAccessor != nullptr ? static_cast<KOSInterface*>(r->childAccessor(r->child, 1)) : nullptr;
        if (!IsCurrentPageRegionEvent(region)) return;
        KDKPtr<KOMRegionArea> area = KOMQuery<KOMRegionArea>(child, IID_KOMRegionArea);
        if (IsProcessed(region) && area.IsValid()) {
            if (what == 0) AddArea(area.Get());
            else RemoveArea(area.Get());
        }
        Refresh();
    }
}

bool KSARegionManager::GetGridSize(KSARegionSubArea* subArea, float* width, float* height) const
{
    auto it = m_gridSizes.find(subArea);
    if (it == m_gridSizes.end()) return false;
    *width = it->second.second.x;
    *height = it->second.second.y;
    return true;
}

void KSARegionManager::Redraw(const KOSRECT& rect)
{
    if (m_view != nullptr) m_view->InvalidatePageRect(rect);
}
