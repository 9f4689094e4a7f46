// KOSComplexShapeImpl: the union of member shapes. The compound holds its own clones of the
// members in an array; each member applies its own transform inside the compound's.
#pragma once

#include "KOSArrayImpl.h"
#include "KOSShapeCoreImpl.h"

class KOSComplexShapeImpl final : public KOSShapeBase<KOSComplexShape> {
public:
    // A new compound of clones of the shapes in `shapes` (null: no members), without a
    // transform; null when no memory is left.
    static KOSComplexShapeImpl* Create(KOSArray* shapes);
    ~KOSComplexShapeImpl() override;

    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSComplexShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_COMPLEX; }
    // Elements that are not shapes are left out.
    void SetGeometry(KOSArray* shapes, bool reserved) override;
    bool GetGeometry(KOSArray** out) override;

protected:
    bool ContainsLocal(float x, float y) override;
    void GetLocalBounds(KOSRECT* out) override;

private:
    explicit KOSComplexShapeImpl(KOSArrayImpl* members) : m_members(members) {}
    // Fills `target` with clones of the shapes of `shapes`; false when a clone cannot be made.
    static bool CloneShapesInto(KOSArray* shapes, KOSArray* target);
    // Borrowed: the array holds it.
    KOSShape* MemberAt(uint32_t index);

    KOSArrayImpl* m_members;  // every element is a KOSShape
};
