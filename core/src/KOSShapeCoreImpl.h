// KOSShapeCoreImpl: the part every shape class is built on. It holds the reference count of the
// whole object, the cached bounds, the shape's own copy of its transform and a pointer to the
// outer shape, and implements the operations all kinds share; each kind supplies its test and
// bounds in its own untransformed coordinates.
//
// KOSShapeBase<Kind> joins a kind's interface to the core and forwards the shared operations.
#pragma once

#include <cassert>
#include <cstdint>

#include "KOSRefCounted.h"
#include "kos/KOSGeometry.h"

class KOSShapeCoreImpl {
public:
    // Coordinates of two shapes closer than this compare equal.
    static constexpr double kCompareTolerance = 0.0001;

protected:
    explicit KOSShapeCoreImpl(KOSShape* outer) : m_outer(outer) {}
    virtual ~KOSShapeCoreImpl();
    // The kind's point test, in its own coordinates.
    virtual bool ContainsLocal(float x, float y) = 0;
    // The kind's bounds, in its own coordinates.
    virtual void GetLocalBounds(KOSRECT* out) = 0;

    uint32_t CoreAddRef();
    uint32_t CoreRelease();
    // Answers the kind's id, then KOSShape, KOSObject and KOSInterface, with the outer shape.
    bool CoreQueryInterface(const GUID* id, void** out);
    bool CoreContains(float x, float y);
    void CoreGetBounds(KOSRECT* out);
    void CoreSetTransform(KOSTransform* t);
    bool CoreGetTransform(KOSTransform** out);

    // Every change of geometry calls this.
    void InvalidateBounds() { m_boundsValid = false; }
    // Gives `copy` (a new shape of the same kind) its own copy of this shape's transform.
    void CopyTransformTo(KOSShapeCoreImpl* copy) { copy->CoreSetTransform(m_transform); }
    // The first step of comparing two shapes of one kind: a shape without a transform orders
    // first; two transforms compare as transforms. 0 leaves the decision to the geometry.
    int32_t CompareTransforms(KOSShape* other);

private:
    KOSPlainCount m_refCount;
    KOSShape* m_outer;               // the object this part belongs to; not counted
    KOSTransform* m_transform = nullptr;
    KOSRECT m_bounds{};
    bool m_boundsValid = false;
};

template <class Kind>
class KOSShapeBase : public Kind, public KOSShapeCoreImpl {
public:
    uint32_t AddRef() override { return CoreAddRef(); }
    uint32_t Release() override { return CoreRelease(); }
    bool QueryInterface(const GUID* id, void** out) override { return CoreQueryInterface(id, out); }
    bool Contains(float x, float y) override { return CoreContains(x, y); }
    bool ContainsRect(float x1, float y1, float x2, float y2) override
    {
        return CoreContains(x2, y2) && CoreContains(x1, y1);
    }
    void GetBounds(KOSRECT* out) override { CoreGetBounds(out); }
    void SetTransform(KOSTransform* t) override { CoreSetTransform(t); }
    bool GetTransform(KOSTransform** out) override { return CoreGetTransform(out); }

protected:
    KOSShapeBase() : KOSShapeCoreImpl(this) {}
};

// Sorts two corners so that left <= right and top <= bottom.
KOSRECT KOSNormalisedRect(float x1, float y1, float x2, float y2);

// Compares two rectangles of shapes: 0 when every value is within the shape tolerance,
// otherwise the bytes of the four values in memory order, -1 or +1.
int32_t KOSCompareShapeRects(const KOSRECT& mine, const KOSRECT& theirs);
