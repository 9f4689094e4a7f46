// KOSGeometryFactoryImpl: the core service that makes shapes and transforms. It keeps no state
// and may be called from any thread.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSGeometry.h"

class KOSGeometryFactoryImpl final : public KOSRefCounted<KOSGeometryFactory, KOSAtomicCount> {
public:
    static KOSGeometryFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateRectShape(float x1, float y1, float x2, float y2, KOSTransform* t, KOSShape** out) override;
    bool CreateEllipticShape(float x1, float y1, float x2, float y2, KOSTransform* t, KOSShape** out) override;
    bool CreatePolygonShape(const KOS_POINTF* points, uint32_t count, KOSTransform* t, KOSShape** out) override;
    bool CreateComplexShape(KOSArray* shapes, KOSTransform* t, KOSShape** out, uint32_t reserved) override;
    bool CreateTranslation(double dx, double dy, KOSTransform** out) override;
    bool CreateScaling(double sx, double sy, KOSTransform** out) override;
    bool CreateShearing(double shx, double shy, KOSTransform** out) override;
    bool CreateRotationAt(double angle, double cx, double cy, KOSTransform** out) override;
    bool CreateRotation(double angle, KOSTransform** out) override;
    bool CreateFromMatrix(const double m[6], KOSTransform** out) override;
    bool CreateInverse(KOSTransform* t, KOSTransform** out) override;
    // t1 null counts as the identity; t2 null applies nothing after it.
    bool CreateCopy(KOSTransform* t1, KOSTransform* t2, KOSTransform** out) override;
    bool CreateIdentity(KOSTransform** out) override;

private:
    KOSGeometryFactoryImpl() = default;
};
