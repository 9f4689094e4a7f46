// The core's plane geometry: affine transforms, shapes for hit tests and bounds, and the
// geometry factory that makes both.
//
// Coordinates of points and shapes are f32; a transform's matrix is held in f64. Transforms and
// shapes have plain reference counts and no lock: one thread at a time. The factory keeps no
// state and may be called from any thread.
#pragma once

#include "kos/KOSCollections.h"

KOS_DEFINE_ID(IID_KOSShape, "{EF285582-9C6E-4E25-8419-FBD439ECA451}");
KOS_DEFINE_ID(IID_KOSRectShape, "{6E6CD377-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSPolygonShape, "{6E6CD378-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSEllipticShape, "{6E6CD379-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSComplexShape, "{6E6CD37B-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSTransform, "{166C5BE0-3864-446F-8E38-D18D5E0CFFB3}");
KOS_DEFINE_ID(IID_KOSGeometryFactory, "{9DA2BDD6-2E10-4AAA-9DAC-36E46D9B001A}");

struct KOS_POINTF {
    float x;
    float y;
};

struct KOSRECT {
    float left;
    float top;
    float right;
    float bottom;
};

class KOSShape;

// Affine transform of the plane with the coefficients a, b, tx, c, d, ty: a point (x, y) maps to
// (a·x + b·y + tx, c·x + d·y + ty). A new transform is the identity.
//
// Every relative operation (Translate, Scale, Shear, RotateAt, Rotate, TransformPointF,
// Multiply) replaces the matrix M by T·M: its step happens after everything the transform did
// before. Angles are in degrees; with y growing downwards a positive angle turns clockwise.
// Six-coefficient arrays are always in the order a, b, tx, c, d, ty.
class KOSTransform : public KOSObject {
public:
    virtual void SetTranslation(double dx, double dy) = 0;
    virtual void SetScaling(double sx, double sy) = 0;
    virtual void SetShearing(double shx, double shy) = 0;
    virtual void SetRotationAt(double angle, double cx, double cy) = 0;
    virtual void SetRotation(double angle) = 0;
    virtual void SetMatrix(const double m[6]) = 0;
    // Copy of t, inverted as by Invert.
    virtual void SetInverseOf(KOSTransform* t) = 0;
    // A matrix whose determinant is below 0.0005 in magnitude becomes the identity.
    virtual void Invert() = 0;
    virtual void Copy(KOSTransform* t) = 0;
    virtual void SetIdentity() = 0;
    virtual void Translate(double dx, double dy) = 0;
    virtual void Scale(double sx, double sy) = 0;
    virtual void Shear(double shx, double shy) = 0;
    virtual void RotateAt(double angle, double cx, double cy) = 0;
    virtual void Rotate(double angle) = 0;
    // The matrix m applied after this one.
    virtual void TransformPointF(const double m[6]) = 0;
    // t applied after this one; t is unchanged.
    virtual void Multiply(KOSTransform* t) = 0;
    virtual void GetMatrix(double out[6]) = 0;
    virtual double GetTranslateX() = 0;  // tx
    virtual double GetTranslateY() = 0;  // ty
    virtual double GetScaleX() = 0;      // a
    virtual double GetScaleY() = 0;      // d
    virtual double GetShearX() = 0;      // b
    virtual double GetShearY() = 0;      // c
    // Gives the shape this transform after its own.
    virtual void TransformShape(KOSShape* shape) = 0;
    virtual void TransformPoints(KOS_POINTF* points, uint32_t count) = 0;
    virtual void TransformPoint(KOS_POINTF* point) = 0;
    // Gives the shape the inverse of this transform (as by Invert) after its own.
    virtual void InverseTransformShape(KOSShape* shape) = 0;
    virtual void InverseTransformPoints(KOS_POINTF* points, uint32_t count) = 0;
    // Maps the point back by the inverse matrix. A matrix whose determinant is exactly 0 has no
    // inverse: the point is left as it is.
    virtual void InverseTransformPoint(KOS_POINTF* point) = 0;
    // Exactly the identity matrix.
    virtual bool IsIdentity() = 0;
};

// Kinds answered by KOSShape::GetShapeType.
enum : uint32_t {
    KOS_SHAPE_RECT = 0,
    KOS_SHAPE_ELLIPSE = 1,
    KOS_SHAPE_POLYGON = 2,
    KOS_SHAPE_COMPLEX = 3,
};

// A region of the plane for hit tests and bounds, placed by an optional transform of its own.
// Every shape answers its kind's interface, which adds SetGeometry and GetGeometry.
class KOSShape : public KOSObject {
public:
    virtual uint32_t GetShapeType() = 0;
    // The point, in the coordinates after the shape's transform, lies inside (borders included).
    virtual bool Contains(float x, float y) = 0;
    // Contains(x2, y2) and Contains(x1, y1).
    virtual bool ContainsRect(float x1, float y1, float x2, float y2) = 0;
    // The axis-aligned bounds after the shape's transform.
    virtual void GetBounds(KOSRECT* out) = 0;
    // The shape keeps its own clone of t; null or an identity transform leaves it with none.
    virtual void SetTransform(KOSTransform* t) = 0;
    // A new clone of the shape's transform, one reference to the caller; false with out null
    // when the shape has none.
    virtual bool GetTransform(KOSTransform** out) = 0;
};

// Axis-aligned rectangle, stored normalised (x1 <= x2, y1 <= y2); borders are inside.
class KOSRectShape : public KOSShape {
public:
    virtual void SetGeometry(float x1, float y1, float x2, float y2) = 0;
    virtual void GetGeometry(KOSRECT* out) = 0;
};

// Ellipse inscribed in a rectangle, stored normalised; a flat ellipse contains no point.
class KOSEllipticShape : public KOSShape {
public:
    virtual void SetGeometry(float x1, float y1, float x2, float y2) = 0;
    virtual void GetGeometry(KOSRECT* out) = 0;
};

// Closed polygon over its own copy of the vertices, filled by the even-odd rule.
class KOSPolygonShape : public KOSShape {
public:
    // points may be null only when count is 0.
    virtual void SetGeometry(const KOS_POINTF* points, uint32_t count) = 0;
    // With out null: the vertex count. Otherwise copies the vertices first .. min(end, count) - 1
    // to out and answers how many were copied (0 when first >= count or end <= first).
    virtual uint32_t GetGeometry(KOS_POINTF* out, uint32_t end, uint32_t first) = 0;
};

// Union of member shapes; the compound holds its own clones of them.
class KOSComplexShape : public KOSShape {
public:
    // The members become clones of the shapes of the array, in order; reserved is not used.
    virtual void SetGeometry(KOSArray* shapes, bool reserved) = 0;
    // A new array holding a clone of every member, one reference to the caller.
    virtual bool GetGeometry(KOSArray** out) = 0;
};

// The core service that makes shapes and transforms. Every creator hands the new object to the
// caller with one reference and answers false with out null when it cannot be made. A shape
// creator's transform t may be null; the shape keeps its own clone of it (none for identity).
class KOSGeometryFactory : public KOSInterface {
public:
    virtual bool CreateRectShape(float x1, float y1, float x2, float y2, KOSTransform* t, KOSShape** out) = 0;
    virtual bool CreateEllipticShape(float x1, float y1, float x2, float y2, KOSTransform* t, KOSShape** out) = 0;
    virtual bool CreatePolygonShape(const KOS_POINTF* points, uint32_t count, KOSTransform* t, KOSShape** out) = 0;
    // Compound of clones of the shapes; reserved is not used.
    virtual bool CreateComplexShape(KOSArray* shapes, KOSTransform* t, KOSShape** out, uint32_t reserved) = 0;
    virtual bool CreateTranslation(double dx, double dy, KOSTransform** out) = 0;
    virtual bool CreateScaling(double sx, double sy, KOSTransform** out) = 0;
    virtual bool CreateShearing(double shx, double shy, KOSTransform** out) = 0;
    virtual bool CreateRotationAt(double angle, double cx, double cy, KOSTransform** out) = 0;
    virtual bool CreateRotation(double angle, KOSTransform** out) = 0;
    virtual bool CreateFromMatrix(const double m[6], KOSTransform** out) = 0;
    virtual bool CreateInverse(KOSTransform* t, KOSTransform** out) = 0;
    // A clone of t1 with t2 applied after it.
    virtual bool CreateCopy(KOSTransform* t1, KOSTransform* t2, KOSTransform** out) = 0;
    virtual bool CreateIdentity(KOSTransform** out) = 0;
};
