// KOMPageImpl: a page: its layers with the current one, its size and fill colour, its
// background with the mode that lays it out, and its region areas (the KOMRegion face).
#pragma once

#include "KOMContainerImpl.h"

class KOMPageImpl final : public KOMContainerImpl<KOMPageObject>, public KOMRegion {
public:
    // A page (0, 0, width, height) with the layers of the list (may be null), the first current.
    static KOMPageImpl* Create(float width, float height, uint32_t fillColor, KOSList* layers);

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    bool QueryInterface(const GUID* id, void** out) override { return KOMContainerImpl::QueryInterface(id, out); }

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOMPageObject; }
    // The normalised page rectangle.
    KOSRECT* GetBoundingRect(KOSRECT* out) override;
    // Fill colour (0xFFFFFFFF is white), background, then the layers between stages 1 and 2.
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;

    bool GetCurrentLayer(KOMLayerObject** out) override;
    int32_t GetCurrentLayerIndex() override;
    void SetCurrentLayer(KOMLayerObject* layer) override;
    void SetCurrentLayerAt(uint32_t index) override;
    void AddLayer(KOMLayerObject* layer) override;
    void AddLayers(KOSList* layers) override;
    void SetBackground(KOMObject* background, uint32_t mode) override;
    bool GetBackground(KOMObject** out) override;
    uint32_t GetBackgroundMode() override;

    bool HasAreas() override;
    bool GetAreas(KOSList** out) override;
    void AddArea(KOSObject* area) override;
    void RemoveArea(KOSObject* area) override;
    void RemoveAllAreas() override;

    // Module-internal (undo): the background as stored; areas by index with notifications.
    KDKPtr<KOMObject> background;
    uint32_t backgroundMode = KOM_BACKGROUND_NONE;
    void InsertAreaAt(uint32_t index, KOSObject* area);
    void RemoveAreaAt(uint32_t index);
    int32_t AreaIndex(KOSObject* area);

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    KOMPageImpl(KOSMap* metadata, KOSArray* sets, float x1, float y1, float x2, float y2, float rotation);
    void OnChildInserted(uint32_t index, KOMObjectCoreImpl* child) override;
    void OnChildRemoved(uint32_t index, KOMObjectCoreImpl* child) override;
    // A layer shown or hidden: group 3 code 1 (page, layer).
    void OnChildNotification(KOS_EVENT_DATA* record, uint32_t phase) override;
    void NotifyArea(uint32_t code, KOSObject* area, uint32_t index, uint32_t phase);
    void NotifyCurrentLayer(uint32_t phase);
    void DrawBackground(KGSGraphics* graphics, uint32_t drawFlags);

    int32_t m_currentLayer = -1;
    std::vector<KDKPtr<KOSObject>> m_areas;
};
