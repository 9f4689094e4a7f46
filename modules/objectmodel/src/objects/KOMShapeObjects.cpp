#include "KOMShapeObjects.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KOMCoreGeometry.h"
#include "KOMOutlineGeometry.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSGraphics.h"

namespace {

constexpr uint32_t kLineMask = 0x2F;
constexpr uint32_t kShapeMask = 0x37;

struct Vec {
    float x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s}; }
KOS_POINTF P(Vec v) { return {v.x, v.y}; }

template <size_t N>
uint32_t Fill(KOS_POINTF (&out)[N], std::initializer_list<Vec> points)
{
    uint32_t n = 0;
    for (Vec v : points) out[n++] = P(v);
    return n;
}

} // namespace

// Line.

KOMLineObjectImpl::KOMLineObjectImpl(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                     uint32_t lineStyle, uint32_t lineCaps, uint8_t transparency, KOSMap* metadata,
                                     KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_LINE, 0u, 0.0f, metadata, sets, x1, y1, x2, y2, kLineMask, nullptr)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.lineStyle = lineStyle;
    state.lineCaps = lineCaps;
    state.transparency = transparency;
    definedMask = kLineMask;
}

bool KOMLineObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMLineObjectImpl(state.x1, state.y1, state.x2, state.y2, state.lineWidth, state.lineColor, state.lineStyle,
                          state.lineCaps, state.transparency, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMObject*>(copy);
    return true;
}

void KOMLineObjectImpl::OnGeometryChanged()
{
    if (std::fabs(state.rotation) < KOM_TOLERANCE) return;
    const KOS_POINTF c = KDKMidPoint(state.x1, state.y1, state.x2, state.y2);
    const KOS_POINTF a = KOMTurn(state.x1, state.y1, c.x, c.y, state.rotation);
    const KOS_POINTF b = KOMTurn(state.x2, state.y2, c.x, c.y, state.rotation);
    state.x1 = a.x, state.y1 = a.y, state.x2 = b.x, state.y2 = b.y;
    state.rotation = 0;
}

void KOMLineObjectImpl::ComputeOutline()
{
    Outline& o = m_outline;
    o = Outline{};
    const Vec p{state.x1, state.y1}, q{state.x2, state.y2};
    if (std::fabs(p.x - q.x) < KOM_TOLERANCE && std::fabs(p.y - q.y) < KOM_TOLERANCE) {
        m_bounds = {p.x, p.y, p.x, p.y};
        return;
    }
    const float w = state.lineWidth;
    const bool startCap = (state.lineCaps & 0x1) != 0, endCap = (state.lineCaps & 0x2) != 0;
    const bool dashed = state.lineStyle != 0;
    const float length = std::hypot(q.x - p.x, q.y - p.y);
    const Vec d{(q.x - p.x) / length, (q.y - p.y) / length};
    const Vec n{-d.y, d.x};
    const float a = std::max(3.0f * w, 8.0f);
    const float total = a * ((startCap ? 1.0f : 0.0f) + (endCap ? 1.0f : 0.0f));
    const bool longEnough = length > total;
    const Vec s0 = startCap ? p + d * a : p, s1 = endCap ? q - d * a : q;
    const Vec c0a = s0 - n * (w / 2), c0b = s0 + n * (w / 2), c1a = s1 + n * (w / 2), c1b = s1 - n * (w / 2);
    const float body = std::hypot(s1.x - s0.x, s1.y - s0.y), spare = body - w;
    Vec pa = p, qa = q;
    if (!longEnough) {
        const Vec m = (p + q) * 0.5f;
        pa = m - d * (total / 2);
        qa = m + d * (total / 2);
    }
    const Vec tip0 = pa, k0 = pa + d * a, a0p0 = k0 - n * (a / 2), a0p1 = k0 + n * (a / 2);
    const Vec tip1 = qa, k1 = qa - d * a, a1p0 = k1 - n * (a / 2), a1p1 = k1 + n * (a / 2);

    // The solid outline of each case; the hit polygon is always the solid outline.
    KOS_POINTF solid[10];
    uint32_t solidCount = 0;
    if (!startCap && !endCap)
        solidCount = Fill(solid, {c0a, c0b, c1a, c1b});
    else if (startCap && endCap)
        solidCount = longEnough ? Fill(solid, {tip0, a0p1, c0b, c1a, a1p1, tip1, a1p0, c1b, c0a, a0p0})
                                : Fill(solid, {tip0, a0p1, tip1, a0p0});
    else if (startCap)
        solidCount = longEnough ? Fill(solid, {tip0, a0p1, c0b, c1a, c1b, c0a, a0p0}) : Fill(solid, {a0p0, a0p1, tip0});
    else
        solidCount = longEnough ? Fill(solid, {tip1, a1p1, c1a, c0b, c0a, c1b, a1p0}) : Fill(solid, {a1p0, a1p1, tip1});

    const auto useSolid = [&] {
        std::copy(solid, solid + solidCount, o.outline);
        o.outlineCount = solidCount;
    };
    if (!dashed) {
        useSolid();
    } else if (!startCap && !endCap) {
        o.outlineCount = Fill(o.outline, {s0, s1});
    } else if (!longEnough) {
        if (startCap) o.arrowCount = Fill(o.startArrow, {a0p0, a0p1, tip0});
        if (endCap) o.arrowCount = Fill(o.endArrow, {a1p0, a1p1, tip1});
    } else {
        // Each head of a dashed line has a solid square of the body's width behind its base.
        Fill(o.startArrow, {tip0, a0p1, c0b, c0b + d * w, c0a + d * w, c0a, a0p0});
        Fill(o.endArrow, {tip1, a1p1, c1a, c1a - d * w, c1b - d * w, c1b, a1p0});
        o.arrowCount = 7;
        if (startCap && endCap) {
            o.outlineCount = Fill(o.outline, {s0 + d * (2 * w), s1 - d * (1.5f * w)});
            if (spare <= w) {
                o.fillOutline = true;
                useSolid();
            } else if (spare < 3.1f * w) {
                o.outlineCount = 0;
            }
        } else {
            o.outlineCount = startCap ? Fill(o.outline, {s0 + d * (2 * w), s1}) : Fill(o.outline, {s0, s1 - d * (1.5f * w)});
            if (spare < 1.1f * w) o.outlineCount = 0;
            if (w >= body) {
                o.fillOutline = true;
                useSolid();
            }
        }
    }
    if (!startCap && !endCap)
        o.hitCount = Fill(o.hit, {c0b, c1a, c1b, c0a});
    else {
        std::copy(solid, solid + solidCount, o.hit);
        o.hitCount = solidCount;
    }
    KOSRECT box{o.hit[0].x, o.hit[0].y, o.hit[0].x, o.hit[0].y};
    for (uint32_t i = 1; i < o.hitCount; ++i) box = KOMUnion(box, {o.hit[i].x, o.hit[i].y, o.hit[i].x, o.hit[i].y});
    m_bounds = box;
}

void KOMLineObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    const Outline& o = m_outline;
    if ((state.lineColor >> 24) == 0) return;
    if (state.lineStyle == 0 || o.fillOutline) {
        if (o.outlineCount > 0) graphics->FillPolygon(o.outline, o.outlineCount, state.lineColor);
        return;
    }
    if ((state.lineCaps & 0x1) && o.arrowCount > 0) graphics->FillPolygon(o.startArrow, o.arrowCount, state.lineColor);
    if ((state.lineCaps & 0x2) && o.arrowCount > 0) graphics->FillPolygon(o.endArrow, o.arrowCount, state.lineColor);
    if (o.outlineCount > 0)
        graphics->DrawLines(o.outline, o.outlineCount, state.lineColor, state.lineWidth, state.lineStyle, KGS_CAP_FLAT,
                            KGS_CAP_FLAT, KGS_JOIN_ROUND);
}

bool KOMLineObjectImpl::HitTestShape(float x, float y, uint32_t, KOSTransform* transform)
{
    const Outline& o = m_outline;
    if (o.hitCount == 0) return false;
    KOS_POINTF q{x, y};
    KOS_POINTF hit[10];
    std::copy(o.hit, o.hit + o.hitCount, hit);
    if (transform != nullptr) {
        transform->TransformPoint(&q);
        transform->TransformPoints(hit, o.hitCount);
    }
    if (IsPointInPolygon(q.x, q.y, hit, o.hitCount)) return true;
    for (uint32_t i = 0; i < o.hitCount; ++i) {
        const KOS_POINTF& a = hit[i];
        const KOS_POINTF& b = hit[(i + 1) % o.hitCount];
        if (KDKDistanceToSegment(a.x, a.y, b.x, b.y, q.x, q.y) <= 2.0f) return true;
    }
    return false;
}

// Rectangle.

KOMRectObjectImpl::KOMRectObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width,
                                     uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                     KOSMap* metadata, KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_RECTANGLE, KOM_OPTION_ROTATE_CONTEXT, rotation, metadata, sets, x1, y1, x2, y2,
                    kShapeMask, nullptr)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.lineStyle = lineStyle;
    state.fillColor = fillColor;
    state.transparency = transparency;
    definedMask = kShapeMask;
}

bool KOMRectObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMRectObjectImpl(state.x1, state.y1, state.x2, state.y2, state.rotation, state.lineWidth, state.lineColor,
                          state.lineStyle, state.fillColor, state.transparency, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMObject*>(copy);
    return true;
}

namespace {

// The fill area: the rectangle, or inside the border when both translucent colours would
// otherwise overlap.
KOSRECT FillArea(const KOMCoreState& s, const KOSRECT& r)
{
    if (s.transparency != 255 && (s.lineColor >> 24) != 0 && (s.fillColor >> 24) != 0) {
        const float g = s.lineWidth * 0.5f;
        return {r.left + g, r.top + g, r.right - g, r.bottom - g};
    }
    return r;
}

} // namespace

void KOMRectObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const KOSRECT f = FillArea(state, r);
    if ((state.fillColor >> 24) != 0) graphics->FillRectangle(f.left, f.top, f.right, f.bottom, state.fillColor);
    if ((state.lineColor >> 24) != 0)
        graphics->DrawRectangle(r.left, r.top, r.right, r.bottom, state.lineColor, state.lineWidth, state.lineStyle,
                                KGS_JOIN_MITER, false);
}

bool KOMRectObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestRect(hitMode, false, x, y, transform) != 0;
}

// Ellipse.

KOMEllipseObjectImpl::KOMEllipseObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width,
                                           uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                           uint8_t transparency, KOSMap* metadata, KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_ELLIPSE, KOM_OPTION_ROTATE_CONTEXT, rotation, metadata, sets, x1, y1, x2, y2, kShapeMask,
                    nullptr)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.lineStyle = lineStyle;
    state.fillColor = fillColor;
    state.transparency = transparency;
    definedMask = kShapeMask;
}

bool KOMEllipseObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMEllipseObjectImpl(state.x1, state.y1, state.x2, state.y2, state.rotation, state.lineWidth, state.lineColor,
                             state.lineStyle, state.fillColor, state.transparency, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMObject*>(copy);
    return true;
}

void KOMEllipseObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const KOSRECT f = FillArea(state, r);
    if ((state.fillColor >> 24) != 0) graphics->FillEllipse(f.left, f.top, f.right, f.bottom, state.fillColor);
    if ((state.lineColor >> 24) != 0)
        graphics->DrawEllipse(r.left, r.top, r.right, r.bottom, state.lineColor, state.lineWidth, state.lineStyle,
                              KGS_JOIN_ROUND, false);
}

bool KOMEllipseObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const KOS_POINTF c = KDKMidPoint(r.left, r.top, r.right, r.bottom);
    KOS_POINTF p = KOMTurn(x, y, c.x, c.y, -state.rotation);
    if (transform != nullptr) {
        KOS_POINTF a{r.left, r.top}, b{r.right, r.bottom};
        transform->TransformPoint(&p);
        transform->TransformPoint(&a);
        transform->TransformPoint(&b);
        r = KOMNormalized(a.x, a.y, b.x, b.y);
    }
    const float tolerance = (Supports(KOM_PROP_LINE_COLOR) && state.lineColor != 0)
                                ? GetHitTolerance(state.lineWidth, hitMode, transform)
                                : 2.0f;
    if ((state.fillColor != 0 || (hitMode & KOM_HIT_WIDE)) &&
        IsPointInEllipse(p.x, p.y, r.left, r.top, r.right, r.bottom))
        return true;
    return std::sqrt(EllipseOutlineDistanceSquared(r.left, r.top, r.right, r.bottom, p.x, p.y)) <= tolerance;
}

void KOMEllipseObjectImpl::ComputeOutline()
{
    KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    if (Supports(KOM_PROP_LINE_COLOR) && state.lineColor != 0) {
        const float g = state.lineWidth * 0.5f;
        r = {r.left - g, r.top - g, r.right + g, r.bottom + g};
    }
    // The bounds of the turned ellipse.
    const double a = (r.right - r.left) * 0.5, b = (r.bottom - r.top) * 0.5;
    const double angle = state.rotation * KOM_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
    const double hx = std::sqrt(a * a * c * c + b * b * s * s), hy = std::sqrt(a * a * s * s + b * b * c * c);
    const double cx = (r.left + r.right) * 0.5, cy = (r.top + r.bottom) * 0.5;
    m_bounds = {static_cast<float>(cx - hx), static_cast<float>(cy - hy), static_cast<float>(cx + hx),
                static_cast<float>(cy + hy)};
    if (CarriesAction()) KOMObjectCoreImpl::ComputeOutline();
}
