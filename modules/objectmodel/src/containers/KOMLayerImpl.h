// KOMLayerImpl: a layer of a page: its objects in z-order, the first at the bottom.
#pragma once

#include "KOMContainerImpl.h"

class KOMLayerImpl final : public KOMContainerImpl<KOMLayerObject> {
public:
    // The objects of the list (may be null) in order, silently.
    static KOMLayerImpl* Create(KOSList* objects);

    bool Clone(KOSObject** out) override;
    // A layer's rectangle is its page's; it cannot be moved, resized or turned by itself.
    void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) override;
    KOSRECT* GetBoundingRect(KOSRECT* out) override;
    void SetRect(float, float, float, float, float) override {}
    void MoveHandle(uint32_t, float, float, uint32_t, float) override {}
    void Rotate(float, uint32_t, float) override {}
    void Move(float, float, uint32_t, float) override {}

    bool AddObject(KOMObject* object) override;
    void AddObjects(KOSList* objects, uint32_t notify) override;
    void InsertObject(uint32_t index, KOMObject* object) override;
    void RemoveObject(KOMObject* object) override;
    void RemoveObjectAt(uint32_t index) override;
    void RemoveObjects(KOSList* objects, uint32_t notify) override;
    bool GroupObjects(KOSList* objects, KOMGroupObject** out, uint32_t notify) override;
    bool UngroupById(uint32_t id, KOSList** out, uint32_t notify) override;
    void BringToFront(KOSList* objects, uint32_t notify) override;
    void SendToBack(KOSList* objects, uint32_t notify) override;
    void BringForward(KOSList* objects, uint32_t notify) override;
    void SendBackward(KOSList* objects, uint32_t notify) override;
    void EraseAlongPath(const KOS_POINTF* points, uint32_t count, float radius) override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    KOMLayerImpl(KOSMap* metadata, KOSArray* sets);
    // The listed objects that are children, collections replaced by their members, in the
    // layer's order, each once.
    std::vector<KDKPtr<KOMObject>> ChildrenOf(KOSList* objects);
    void Restack(KOSList* objects, uint32_t notify, int direction);
};

// Objects of a list as KOMObject (collections expanded when asked), in list order.
std::vector<KDKPtr<KOMObject>> KOMObjectsOf(KOSList* list, bool expandCollections);
