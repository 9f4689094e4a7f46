// KOMGroupObjectCoreImpl: the core of every container. Keeps the children in order, sets their
// parent link when it owns them, notifies additions and removals (group 1, with the index) and
// answers the parent-chain questions of its children.
#pragma once

#include <vector>

#include "KOMObjectCoreImpl.h"
#include "kom/KOMContainers.h"

class KOMGroupObjectCoreImpl : public KOMObjectCoreImpl {
public:
    KOMGroupObjectCoreImpl(uint32_t type, uint32_t options, float rotation, KOSMap* metadata, KOSArray* sets,
                           float x1, float y1, float x2, float y2, uint32_t supported, bool owning);
    ~KOMGroupObjectCoreImpl() override;

    uint32_t HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    int32_t Compare(KOMObjectCoreImpl* other) override;
    void SendNotification(KOS_EVENT_DATA* record, uint32_t phase) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float, float, uint32_t, KOSTransform*) override { return false; }
    // The union of the children's bounding rectangles; (0, 0, 0, 0) without children.
    void ComputeOutline() override;

    // The three container operations: a child's notification on its way up; the base shape the
    // container keeps for a child (only groups keep them); a hook nothing calls.
    virtual void OnChildNotification(KOS_EVENT_DATA* record, uint32_t phase);
    virtual bool GetChildBaseShape(uint32_t childId, KOM_BASE_SHAPE* out);
    virtual bool ReservedHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

    // Inserts `child` at `index` (clamped); an owning container refuses a child with a parent.
    // With `notify` the change is announced and reported (group 1 code 0).
    bool InsertChild(uint32_t index, KOMObject* child, bool notify);
    bool RemoveChildAt(uint32_t index, bool notify);
    // Puts the children into `order` (the same objects), reporting each moved one (group 2).
    void Reorder(const std::vector<KDKPtr<KOMObject>>& order, bool notify);
    int32_t IndexOf(KOMObject* child);
    uint32_t ChildCount();
    bool ChildAt(uint32_t index, KOMObject** out);
    bool ChildRectById(uint32_t id, KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation);
    bool HitTestChildrenOf(float x, float y, uint32_t hitMode, KOSTransform* transform, KOMObject** out);

    void NotifyChild(uint32_t group, uint32_t code, KOMObject* child, uint32_t index, uint32_t phase);
    // An undo group of the document around several changes (nothing without a document).
    virtual void BeginChanges() { NotifyStructureChange(1, KOM_PHASE_BEFORE); }
    virtual void EndChanges() { NotifyStructureChange(1, KOM_PHASE_AFTER); }

    std::vector<KDKPtr<KOMObject>> children;
    const bool owning;

protected:
    // Called after a child was inserted and before one is removed, under the lock.
    virtual void OnChildInserted(uint32_t, KOMObjectCoreImpl*) {}
    virtual void OnChildRemoving(uint32_t, KOMObjectCoreImpl*) {}
    virtual void OnChildRemoved(uint32_t, KOMObjectCoreImpl*) {}
};
