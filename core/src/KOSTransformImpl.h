// KOSTransformImpl: the affine transform of the plane, six f64 coefficients a, b, tx, c, d, ty.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSGeometry.h"

class KOSTransformImpl final : public KOSRefCounted<KOSTransform> {
public:
    // Determinants below this in magnitude make Invert give the identity.
    static constexpr double kSingularDeterminant = 0.0005;
    // Coefficients closer than this compare equal.
    static constexpr double kCompareTolerance = 0.0001;

    // A new identity transform, or null when no memory is left.
    static KOSTransformImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSTransform; }

    void SetTranslation(double dx, double dy) override;
    void SetScaling(double sx, double sy) override;
    void SetShearing(double shx, double shy) override;
    void SetRotationAt(double angle, double cx, double cy) override;
    void SetRotation(double angle) override;
    void SetMatrix(const double m[6]) override;
    void SetInverseOf(KOSTransform* t) override;
    void Invert() override;
    void Copy(KOSTransform* t) override;
    void SetIdentity() override;
    void Translate(double dx, double dy) override;
    void Scale(double sx, double sy) override;
    void Shear(double shx, double shy) override;
    void RotateAt(double angle, double cx, double cy) override;
    void Rotate(double angle) override;
    void TransformPointF(const double m[6]) override;
    void Multiply(KOSTransform* t) override;
    void GetMatrix(double out[6]) override;
    double GetTranslateX() override { return m_m[kTx]; }
    double GetTranslateY() override { return m_m[kTy]; }
    double GetScaleX() override { return m_m[kA]; }
    double GetScaleY() override { return m_m[kD]; }
    double GetShearX() override { return m_m[kB]; }
    double GetShearY() override { return m_m[kC]; }
    void TransformShape(KOSShape* shape) override;
    void TransformPoints(KOS_POINTF* points, uint32_t count) override;
    void TransformPoint(KOS_POINTF* point) override;
    void InverseTransformShape(KOSShape* shape) override;
    void InverseTransformPoints(KOS_POINTF* points, uint32_t count) override;
    void InverseTransformPoint(KOS_POINTF* point) override;
    bool IsIdentity() override;

private:
    enum { kA = 0, kB = 1, kTx = 2, kC = 3, kD = 4, kTy = 5 };

    KOSTransformImpl() = default;
    // The rotation matrix of `angle` degrees about (cx, cy).
    static void RotationMatrix(double angle, double cx, double cy, double out[6]);
    // Gives the shape `t` after its own transform.
    static void ApplyToShape(KOSTransform* t, KOSShape* shape);

    double m_m[6] = {1, 0, 0, 0, 1, 0};
};
