#include "KOSTransformImpl.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kTwoPi = 6.283185307179586;

double Radians(double degrees) { return degrees / 360.0 * kTwoPi; }

} // namespace

KOSTransformImpl* KOSTransformImpl::Create() { return new (std::nothrow) KOSTransformImpl(); }

bool KOSTransformImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSTransform, IID_KOSObject, IID_KOSInterface);
}

bool KOSTransformImpl::Clone(KOSObject** out)
{
    KOSTransformImpl* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    copy->SetMatrix(m_m);
    return true;
}

int32_t KOSTransformImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    double theirs[6];
    static_cast<KOSTransform*>(other)->GetMatrix(theirs);
    bool close = true;
    for (int i = 0; i < 6 && close; ++i) close = std::fabs(m_m[i] - theirs[i]) < kCompareTolerance;
    if (close) return 0;
    // Not a numeric order, but a fixed one: the coefficients' bytes in memory order.
    int c = std::memcmp(m_m, theirs, sizeof(m_m));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void KOSTransformImpl::RotationMatrix(double angle, double cx, double cy, double out[6])
{
    double r = Radians(angle);
    double cosr = std::cos(r), sinr = std::sin(r);
    out[kA] = cosr;
    out[kB] = -sinr;
    out[kTx] = cx - cosr * cx + sinr * cy;
    out[kC] = sinr;
    out[kD] = cosr;
    out[kTy] = cy - sinr * cx - cosr * cy;
}

void KOSTransformImpl::SetTranslation(double dx, double dy)
{
    const double m[6] = {1, 0, dx, 0, 1, dy};
    SetMatrix(m);
}

void KOSTransformImpl::SetScaling(double sx, double sy)
{
    const double m[6] = {sx, 0, 0, 0, sy, 0};
    SetMatrix(m);
}

void KOSTransformImpl::SetShearing(double shx, double shy)
{
    const double m[6] = {1, shx, 0, shy, 1, 0};
    SetMatrix(m);
}

void KOSTransformImpl::SetRotationAt(double angle, double cx, double cy) { RotationMatrix(angle, cx, cy, m_m); }

void KOSTransformImpl::SetRotation(double angle)
{
    RotationMatrix(angle, 0, 0, m_m);
    m_m[kTx] = 0;
    m_m[kTy] = 0;
}

void KOSTransformImpl::SetMatrix(const double m[6]) { std::memmove(m_m, m, sizeof(m_m)); }

void KOSTransformImpl::SetInverseOf(KOSTransform* t)
{
    Copy(t);
    Invert();
}

void KOSTransformImpl::Invert()
{
    const double a = m_m[kA], b = m_m[kB], tx = m_m[kTx], c = m_m[kC], d = m_m[kD], ty = m_m[kTy];
    const double det = a * d - b * c;
    if (std::fabs(det) < kSingularDeterminant) {
        SetIdentity();
        return;
    }
    m_m[kA] = d / det;
    m_m[kB] = -b / det;
    m_m[kTx] = (ty * b - d * tx) / det;
    m_m[kC] = -c / det;
    m_m[kD] = a / det;
    m_m[kTy] = (c * tx - ty * a) / det;
}

void KOSTransformImpl::Copy(KOSTransform* t)
{
    assert(t != nullptr);
    if (t == nullptr) return;
    double m[6];
    t->GetMatrix(m);
    SetMatrix(m);
}

void KOSTransformImpl::SetIdentity()
{
    const double m[6] = {1, 0, 0, 0, 1, 0};
    SetMatrix(m);
}

void KOSTransformImpl::Translate(double dx, double dy)
{
    m_m[kTx] += dx;
    m_m[kTy] += dy;
}

void KOSTransformImpl::Scale(double sx, double sy)
{
    m_m[kA] *= sx;
    m_m[kB] *= sx;
    m_m[kTx] *= sx;
    m_m[kC] *= sy;
    m_m[kD] *= sy;
    m_m[kTy] *= sy;
}

void KOSTransformImpl::Shear(double shx, double shy)
{
    const double m[6] = {1, shx, 0, shy, 1, 0};
    TransformPointF(m);
}

void KOSTransformImpl::RotateAt(double angle, double cx, double cy)
{
    double m[6];
    RotationMatrix(angle, cx, cy, m);
    TransformPointF(m);
}

void KOSTransformImpl::Rotate(double angle)
{
    double m[6];
    RotationMatrix(angle, 0, 0, m);
    m[kTx] = 0;
    m[kTy] = 0;
    TransformPointF(m);
}

void KOSTransformImpl::TransformPointF(const double t[6])
{
    // this = t · this
    const double a = m_m[kA], b = m_m[kB], tx = m_m[kTx], c = m_m[kC], d = m_m[kD], ty = m_m[kTy];
    m_m[kA] = t[kA] * a + t[kB] * c;
    m_m[kB] = t[kA] * b + t[kB] * d;
    m_m[kTx] = t[kA] * tx + t[kB] * ty + t[kTx];
    m_m[kC] = t[kC] * a + t[kD] * c;
    m_m[kD] = t[kC] * b + t[kD] * d;
    m_m[kTy] = t[kC] * tx + t[kD] * ty + t[kTy];
}

void KOSTransformImpl::Multiply(KOSTransform* t)
{
    assert(t != nullptr);
    if (t == nullptr) return;
    double m[6];
    t->GetMatrix(m);
    TransformPointF(m);
}

void KOSTransformImpl::GetMatrix(double out[6]) { std::memmove(out, m_m, sizeof(m_m)); }

void KOSTransformImpl::ApplyToShape(KOSTransform* t, KOSShape* shape)
{
    assert(shape != nullptr);
    if (shape == nullptr) return;
    KOSTransform* own = nullptr;
    if (shape->GetTransform(&own)) {
        own->Multiply(t);
        shape->SetTransform(own);
        own->Release();
    } else {
        shape->SetTransform(t);
    }
}

void KOSTransformImpl::TransformShape(KOSShape* shape) { ApplyToShape(this, shape); }

void KOSTransformImpl::TransformPoints(KOS_POINTF* points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) TransformPoint(&points[i]);
}

void KOSTransformImpl::TransformPoint(KOS_POINTF* point)
{
    const double x = point->x, y = point->y;
    point->x = static_cast<float>(m_m[kA] * x + m_m[kB] * y + m_m[kTx]);
    point->y = static_cast<float>(m_m[kC] * x + m_m[kD] * y + m_m[kTy]);
}

void KOSTransformImpl::InverseTransformShape(KOSShape* shape)
{
    KOSTransformImpl* inverse = Create();
    if (inverse == nullptr) return;
    inverse->SetMatrix(m_m);
    inverse->Invert();
    ApplyToShape(inverse, shape);
    inverse->Release();
}

void KOSTransformImpl::InverseTransformPoints(KOS_POINTF* points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) InverseTransformPoint(&points[i]);
}

void KOSTransformImpl::InverseTransformPoint(KOS_POINTF* point)
{
    const double a = m_m[kA], b = m_m[kB], tx = m_m[kTx], c = m_m[kC], d = m_m[kD], ty = m_m[kTy];
    const double det = a * d - b * c;
    // No inverse exists; dividing by 0 would hand out infinities or NaN.
    if (det == 0) return;
    const double x = point->x, y = point->y;
    point->x = static_cast<float>(((b * ty - d * tx) + (x * d - y * b)) / det);
    point->y = static_cast<float>(((c * tx - a * ty) + (y * a - x * c)) / det);
}

bool KOSTransformImpl::IsIdentity()
{
    return m_m[kA] == 1 && m_m[kB] == 0 && m_m[kTx] == 0 && m_m[kC] == 0 && m_m[kD] == 1 && m_m[kTy] == 0;
}
