#include "KOSGeometryFactoryImpl.h"

#include <new>

#include "KOSComplexShapeImpl.h"
#include "KOSEllipticShapeImpl.h"
#include "KOSPolygonShapeImpl.h"
#include "KOSRectShapeImpl.h"
#include "KOSTransformImpl.h"

namespace {

// Hands a new shape to the caller with its own copy of t.
bool HandShape(KOSShape* shape, KOSTransform* t, KOSShape** out)
{
    if (shape != nullptr) shape->SetTransform(t);
    *out = shape;
    return shape != nullptr;
}

// Hands a new transform to the caller after `setUp` has given it its matrix.
template <class SetUp>
bool HandTransform(KOSTransform** out, SetUp setUp)
{
    KOSTransformImpl* t = KOSTransformImpl::Create();
    if (t != nullptr) setUp(t);
    *out = t;
    return t != nullptr;
}

} // namespace

KOSGeometryFactoryImpl* KOSGeometryFactoryImpl::Create() { return new (std::nothrow) KOSGeometryFactoryImpl(); }

bool KOSGeometryFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSGeometryFactory, IID_KOSInterface);
}

bool KOSGeometryFactoryImpl::CreateRectShape(float x1, float y1, float x2, float y2, KOSTransform* t, KOSShape** out)
{
    return HandShape(KOSRectShapeImpl::Create(x1, y1, x2, y2), t, out);
}

bool KOSGeometryFactoryImpl::CreateEllipticShape(float x1, float y1, float x2, float y2, KOSTransform* t,
                                                 KOSShape** out)
{
    return HandShape(KOSEllipticShapeImpl::Create(x1, y1, x2, y2), t, out);
}

bool KOSGeometryFactoryImpl::CreatePolygonShape(const KOS_POINTF* points, uint32_t count, KOSTransform* t,
                                                KOSShape** out)
{
    return HandShape(KOSPolygonShapeImpl::Create(points, count), t, out);
}

bool KOSGeometryFactoryImpl::CreateComplexShape(KOSArray* shapes, KOSTransform* t, KOSShape** out, uint32_t)
{
    return HandShape(KOSComplexShapeImpl::Create(shapes), t, out);
}

bool KOSGeometryFactoryImpl::CreateTranslation(double dx, double dy, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetTranslation(dx, dy); });
}

bool KOSGeometryFactoryImpl::CreateScaling(double sx, double sy, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetScaling(sx, sy); });
}

bool KOSGeometryFactoryImpl::CreateShearing(double shx, double shy, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetShearing(shx, shy); });
}

bool KOSGeometryFactoryImpl::CreateRotationAt(double angle, double cx, double cy, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetRotationAt(angle, cx, cy); });
}

bool KOSGeometryFactoryImpl::CreateRotation(double angle, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetRotation(angle); });
}

bool KOSGeometryFactoryImpl::CreateFromMatrix(const double m[6], KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetMatrix(m); });
}

bool KOSGeometryFactoryImpl::CreateInverse(KOSTransform* source, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) { t->SetInverseOf(source); });
}

bool KOSGeometryFactoryImpl::CreateCopy(KOSTransform* t1, KOSTransform* t2, KOSTransform** out)
{
    return HandTransform(out, [&](KOSTransform* t) {
        if (t1 != nullptr) t->Copy(t1);
        if (t2 != nullptr) t->Multiply(t2);
    });
}

bool KOSGeometryFactoryImpl::CreateIdentity(KOSTransform** out)
{
    return HandTransform(out, [](KOSTransform*) {});
}
