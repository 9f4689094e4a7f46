// KOMGroupImpl: a group object. Each child has a base shape (its rectangle and rotation inside
// the group); the group's own rectangle and rotation map the group's base box onto the page, so
// moving, resizing or turning the group moves its children with it.
//
// The base box is fixed while the group is scaled or turned; while the group shows its children
// as they are (rotation 0, rectangle = base box) it grows and shrinks with them, so the group's
// rectangle hugs its children.
#pragma once

#include <map>

#include "KOMContainerImpl.h"

class KOMGroupImpl final : public KOMForwardingContainerImpl<KOMGroupObject> {
public:
    // The members (KOMObject) that have no parent, in list order, at their current geometry; the
    // group's rectangle is the box around them and its rotation 0. Null when memory runs out.
    static KOMGroupImpl* CreateFromList(KOSList* members);

    bool Clone(KOSObject** out) override;
    bool GetChildBaseShape(uint32_t childId, KOM_BASE_SHAPE* out) override;
    void OnChildNotification(KOS_EVENT_DATA* record, uint32_t phase) override;
    void OnGeometryChanged() override;

    // Where the child of that base shape is shown for the group's current geometry.
    KOM_BASE_SHAPE Displayed(const KOM_BASE_SHAPE& base);

private:
    KOMGroupImpl(KOSMap* metadata, KOSArray* sets, float x1, float y1, float x2, float y2, float rotation);
    void OnChildInserted(uint32_t index, KOMObjectCoreImpl* child) override;
    void OnChildRemoving(uint32_t index, KOMObjectCoreImpl* child) override;
    KOSRECT BaseBox();
    bool IsIdentity();
    void FitBoxToChildren();
    KOM_BASE_SHAPE BaseOf(const KOM_BASE_SHAPE& displayed);
    void Scale(float* sx, float* sy, const KOSRECT& box);

    std::map<uint32_t, KOM_BASE_SHAPE> m_bases; // by child id
    bool m_remapping = false;
    bool m_hasBox = false;
    KOSRECT m_box{}; // the base box
};
