#include "KOMPageImpl.h"

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"
#include "KOMLayerImpl.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"

KOMPageImpl::KOMPageImpl(KOSMap* metadata, KOSArray* sets, float x1, float y1, float x2, float y2, float rotation)
    : KOMContainerImpl(KOM_TYPE_PAGE, 0u, rotation, metadata, sets, x1, y1, x2, y2,
                       KOM_PROP_FILL_COLOR | KOM_PROP_TRANSPARENCY, true)
{
    definedMask = KOM_PROP_FILL_COLOR | KOM_PROP_TRANSPARENCY;
}

KOMPageImpl* KOMPageImpl::Create(float width, float height, uint32_t fillColor, KOSList* layers)
{
    auto* page = new (std::nothrow) KOMPageImpl(nullptr, nullptr, 0, 0, width, height, 0);
    if (page == nullptr) return nullptr;
    page->state.fillColor = fillColor;
    for (auto& object : KOMObjectsOf(layers, false))
        if (object->GetType() == KOM_TYPE_LAYER)
            page->InsertChild(static_cast<uint32_t>(page->children.size()), object.Get(), false);
    return page;
}

bool KOMPageImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id == IID_KOMPageObject) {
        *out = static_cast<KOMPageObject*>(this);
        return true;
    }
    if (id == IID_KOMRegion) {
        *out = static_cast<KOMRegion*>(this);
        return true;
    }
    return KOMContainerImpl::QueryOwnInterface(id, out);
}

bool KOMPageImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    KDKPtr<KOMPageImpl> page;
    page.Attach(new (std::nothrow)
                    KOMPageImpl(metadataCopy.Get(), setsCopy.Get(), state.x1, state.y1, state.x2, state.y2, state.rotation));
    if (!page.IsValid()) return false;
    page->state = state;
    page->definedMask = definedMask;
    page->visible = visible;
    page->backgroundMode = backgroundMode;
    for (auto& child : children) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> layer;
        if (!child->Clone(&copy) || !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&layer)))
            return false;
        page->InsertChild(static_cast<uint32_t>(page->children.size()), layer.Get(), false);
    }
    page->m_currentLayer = m_currentLayer;
    if (background.IsValid()) {
        KDKPtr<KOSObject> copy;
        if (!background->Clone(&copy) ||
            !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&page->background)))
            return false;
    }
    for (auto& area : m_areas) {
        KDKPtr<KOSObject> copy;
        if (!area->Clone(&copy)) return false;
        page->m_areas.push_back(copy);
    }
    *out = static_cast<KOMPageObject*>(page.Get());
    (*out)->AddRef();
    return true;
}

KOSRECT* KOMPageImpl::GetBoundingRect(KOSRECT* out)
{
    KOMCoreLock lock(this);
    *out = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    return out;
}

void KOMPageImpl::OnChildInserted(uint32_t index, KOMObjectCoreImpl*)
{
    if (m_currentLayer < 0)
        m_currentLayer = static_cast<int32_t>(index);
    else if (static_cast<int32_t>(index) <= m_currentLayer)
        ++m_currentLayer;
}

void KOMPageImpl::OnChildRemoved(uint32_t index, KOMObjectCoreImpl*)
{
    const auto removed = static_cast<int32_t>(index);
    if (removed < m_currentLayer) {
        --m_currentLayer;
    } else if (removed == m_currentLayer) {
        const auto count = static_cast<int32_t>(children.size());
        m_currentLayer = count == 0 ? -1 : (removed < count ? removed : count - 1);
    }
}

bool KOMPageImpl::GetCurrentLayer(KOMLayerObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (m_currentLayer < 0) return false;
    return children[static_cast<size_t>(m_currentLayer)]->QueryInterface(&IID_KOMLayerObject,
                                                                         reinterpret_cast<void**>(out));
}

int32_t KOMPageImpl::GetCurrentLayerIndex()
{
    KOMCoreLock lock(this);
    return m_currentLayer;
}

void KOMPageImpl::NotifyCurrentLayer(uint32_t phase)
{
    KOMObject* layer = m_currentLayer >= 0 ? children[static_cast<size_t>(m_currentLayer)].Get() : nullptr;
    NotifyChild(KOM_GROUP_PAGE, KOM_CODE_CURRENT_LAYER, layer, static_cast<uint32_t>(m_currentLayer), phase);
}

void KOMPageImpl::SetCurrentLayer(KOMLayerObject* layer)
{
    KOMCoreLock lock(this);
    const int32_t index = IndexOf(layer);
    if (index < 0 || index == m_currentLayer) return;
    NotifyChild(KOM_GROUP_PAGE, KOM_CODE_CURRENT_LAYER, layer, static_cast<uint32_t>(index), KOM_PHASE_BEFORE);
    m_currentLayer = index;
    NotifyCurrentLayer(KOM_PHASE_AFTER);
}

void KOMPageImpl::SetCurrentLayerAt(uint32_t index)
{
    KOMCoreLock lock(this);
    if (index >= children.size()) return;
    KDKPtr<KOMLayerObject> layer;
    if (children[index]->QueryInterface(&IID_KOMLayerObject, reinterpret_cast<void**>(&layer)))
        SetCurrentLayer(layer.Get());
}

void KOMPageImpl::AddLayer(KOMLayerObject* layer)
{
    if (layer == nullptr || layer->GetType() != KOM_TYPE_LAYER) return;
    KOMCoreLock lock(this);
    InsertChild(static_cast<uint32_t>(children.size()), layer, true);
}

void KOMPageImpl::AddLayers(KOSList* layers)
{
    KOMCoreLock lock(this);
    BeginChanges();
    for (auto& object : KOMObjectsOf(layers, false))
        if (object->GetType() == KOM_TYPE_LAYER)
            InsertChild(static_cast<uint32_t>(children.size()), object.Get(), true);
    EndChanges();
}

void KOMPageImpl::SetBackground(KOMObject* object, uint32_t mode)
{
    KDKPtr<KOMObject> copy;
    if (object != nullptr) {
        KDKPtr<KOSObject> clone;
        if (!object->Clone(&clone) || !clone->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&copy))) return;
    }
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    background = copy;
    backgroundMode = mode;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

bool KOMPageImpl::GetBackground(KOMObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (!background.IsValid()) return false;
    *out = background.Get();
    (*out)->AddRef();
    return true;
}

uint32_t KOMPageImpl::GetBackgroundMode()
{
    KOMCoreLock lock(this);
    return backgroundMode;
}

void KOMPageImpl::NotifyArea(uint32_t code, KOSObject* area, uint32_t index, uint32_t phase)
{
    KOM_CHILD_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(KOM_GROUP_REGION, code);
    record.context = static_cast<KOMRegion*>(this);
    record.accessor = KOSEventAccessor;
    record.object = static_cast<KOMRegion*>(this);
    record.objectAccessor = KOSEventAccessor;
    record.child = area;
    record.childAccessor = KOSEventAccessor;
    record.index = index;
    record.indexAccessor = KOMValueAccessor;
    SendNotification(&record, phase);
}

bool KOMPageImpl::HasAreas()
{
    KOMCoreLock lock(this);
    return !m_areas.empty();
}

bool KOMPageImpl::GetAreas(KOSList** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (auto& area : m_areas) (*out)->AddTail(area.Get());
    return true;
}

int32_t KOMPageImpl::AreaIndex(KOSObject* area)
{
    for (size_t i = 0; i < m_areas.size(); ++i)
        if (m_areas[i].Get() == area) return static_cast<int32_t>(i);
    return -1;
}

void KOMPageImpl::InsertAreaAt(uint32_t index, KOSObject* area)
{
    KOMCoreLock lock(this);
    if (area == nullptr || AreaIndex(area) >= 0) return;
    if (index > m_areas.size()) index = static_cast<uint32_t>(m_areas.size());
    NotifyArea(0, area, index, KOM_PHASE_BEFORE);
    m_areas.insert(m_areas.begin() + index, KDKPtr<KOSObject>(area));
    NotifyArea(0, area, index, KOM_PHASE_AFTER);
}

void KOMPageImpl::RemoveAreaAt(uint32_t index)
{
    KOMCoreLock lock(this);
    if (index >= m_areas.size()) return;
    KDKPtr<KOSObject> area = m_areas[index];
    NotifyArea(1, area.Get(), index, KOM_PHASE_BEFORE);
    m_areas.erase(m_areas.begin() + index);
    NotifyArea(1, area.Get(), index, KOM_PHASE_AFTER);
}

void KOMPageImpl::AddArea(KOSObject* area) { InsertAreaAt(static_cast<uint32_t>(-1), area); }

void KOMPageImpl::RemoveArea(KOSObject* area)
{
    KOMCoreLock lock(this);
    const int32_t index = AreaIndex(area);
    if (index >= 0) RemoveAreaAt(static_cast<uint32_t>(index));
}

void KOMPageImpl::RemoveAllAreas()
{
    KOMCoreLock lock(this);
    if (m_areas.empty()) return;
    BeginChanges();
    while (!m_areas.empty()) RemoveAreaAt(static_cast<uint32_t>(m_areas.size() - 1));
    EndChanges();
}

void KOMPageImpl::DrawShape(KGSGraphics* graphics, uint32_t drawFlags)
{
    const KOSRECT page = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    if ((state.fillColor >> 24) != 0) graphics->FillRectangle(page.left, page.top, page.right, page.bottom, state.fillColor);
    DrawBackground(graphics, drawFlags);
    KOMGroupObjectCoreImpl::DrawShape(graphics, drawFlags);
}

void KOMPageImpl::DrawBackground(KGSGraphics* graphics, uint32_t drawFlags)
{
    if (!background.IsValid() || backgroundMode == KOM_BACKGROUND_NONE || !KDKGeometryFactory.IsValid()) return;
    const KOSRECT page = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    KOSRECT own{};
    background->GetBoundingRect(&own);
    const float w = own.right - own.left, h = own.bottom - own.top;
    const auto drawWith = [&](KOSTransform* local) {
        graphics->Save();
        if (local != nullptr) KOMPrependTransform(graphics, local);
        background->Draw(graphics, drawFlags);
        graphics->Restore();
    };
    KDKPtr<KOSTransform> t;
    if (backgroundMode & KOM_BACKGROUND_STRETCH) {
        if (w < KOM_TOLERANCE || h < KOM_TOLERANCE || !KDKGeometryFactory->CreateTranslation(-own.left, -own.top, &t))
            return;
        t->Scale((page.right - page.left) / w, (page.bottom - page.top) / h);
        t->Translate(page.left, page.top);
        drawWith(t.Get());
    } else if (backgroundMode & KOM_BACKGROUND_TILE) {
        if (w < 1.0f || h < 1.0f) return;
        KDKPtr<KOSShape> clip;
        graphics->Save();
        if (KDKGeometryFactory->CreateRectShape(page.left, page.top, page.right, page.bottom, nullptr, &clip))
            graphics->SetClip(clip.Get(), KGS_CLIP_INTERSECT);
        for (float y = page.top; y < page.bottom; y += h)
            for (float x = page.left; x < page.right; x += w)
                if (KDKGeometryFactory->CreateTranslation(x - own.left, y - own.top, &t)) drawWith(t.Get());
        graphics->Restore();
    } else if (backgroundMode == KOM_BACKGROUND_CENTER) {
        if (KDKGeometryFactory->CreateTranslation((page.left + page.right - own.left - own.right) * 0.5,
                                                  (page.top + page.bottom - own.top - own.bottom) * 0.5, &t))
            drawWith(t.Get());
    } else {
        drawWith(nullptr);
    }
}

void KOMPageImpl::OnChildNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (phase != KOM_PHASE_AFTER || record->code != KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_CHANGED)) return;
    auto* object = static_cast<KOMObject*>(static_cast<KOM_OBJECT_RECORD*>(record)->object);
    const int32_t index = object != Face() ? IndexOf(object) : -1;
    if (index >= 0) NotifyChild(KOM_GROUP_PAGE, KOM_CODE_LAYER_CHANGED, object, static_cast<uint32_t>(index), phase);
}
