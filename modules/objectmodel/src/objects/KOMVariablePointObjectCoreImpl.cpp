#include "KOMVariablePointObjectCoreImpl.h"

#include <cmath>
#include <cstring>

#include "KOMCoreGeometry.h"
#include "KOMOutlineGeometry.h"
#include "kdk/KDKGeometry.h"

namespace {

int32_t SignOfBytes(const void* a, const void* b, size_t size)
{
    const int c = std::memcmp(a, b, size);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The factor that stretches a point box extent onto a rectangle extent.
float FitFactor(float rect, float box)
{
    if (std::fabs(rect - box) < KOM_TOLERANCE) return 1.0f;
    if (rect < KOM_TOLERANCE || box < KOM_TOLERANCE) return 0.0f;
    return rect / box;
}

} // namespace

KOMVariablePointObjectCoreImpl::KOMVariablePointObjectCoreImpl(uint32_t type, uint32_t supported, float rotation,
                                                               KOSMap* metadata, KOSArray* sets, float x1, float y1,
                                                               float x2, float y2, const KOS_POINTF* points,
                                                               uint32_t count, uint32_t options)
    : KOMObjectCoreImpl(type, options, rotation, metadata, sets, x1, y1, x2, y2, supported, nullptr)
{
    if (points != nullptr && count > 0) m_base.assign(points, points + count);
    OnGeometryChanged();
}

KOMVariablePointObjectCoreImpl::KOMVariablePointObjectCoreImpl(uint32_t type, uint32_t supported,
                                                               const KOS_POINTF* points, uint32_t count,
                                                               uint32_t options)
    : KOMObjectCoreImpl(type, options, 0.0f, nullptr, nullptr, 0, 0, 0, 0, supported, nullptr)
{
    if (points != nullptr && count > 0) m_base.assign(points, points + count);
    KOS_POINTF min{}, max{};
    GetPointBounds(&min, &max);
    state.x1 = min.x;
    state.y1 = min.y;
    state.x2 = max.x;
    state.y2 = max.y;
}

void KOMVariablePointObjectCoreImpl::GetPointBounds(KOS_POINTF* min, KOS_POINTF* max)
{
    *min = *max = {0, 0};
    if (m_base.empty()) return;
    *min = *max = m_base[0];
    for (size_t i = 1; i < m_base.size(); ++i) {
        const KOS_POINTF& p = m_base[i];
        if (p.x < min->x)
            min->x = p.x;
        else if (p.x > max->x)
            max->x = p.x;
        if (p.y < min->y)
            min->y = p.y;
        else if (p.y > max->y)
            max->y = p.y;
    }
}

void KOMVariablePointObjectCoreImpl::OnGeometryChanged()
{
    KOS_POINTF min{}, max{};
    GetPointBounds(&min, &max);
    KOSRECT r;
    KDKNormalizeRect(&r, state.x1, state.y1, state.x2, state.y2);
    const float rotation = state.rotation;
    const auto near = [](float a, float b) { return std::fabs(a - b) < KOM_TOLERANCE; };
    if (near(r.left, min.x) && near(r.top, min.y) && near(r.right, max.x) && near(r.bottom, max.y) &&
        near(rotation, 0.0f)) {
        m_display.clear();
        m_display.shrink_to_fit();
        return;
    }
    if (m_base.empty()) return;
    m_display.resize(m_base.size());
    const KOS_POINTF centre = KDKMidPoint(r.left, r.top, r.right, r.bottom);
    bool spread = false;
    for (const KOS_POINTF& p : m_base)
        if (std::fabs(p.x - m_base[0].x) >= KOM_TOLERANCE || std::fabs(p.y - m_base[0].y) >= KOM_TOLERANCE) {
            spread = true;
            break;
        }
    if (!spread) {
        for (KOS_POINTF& p : m_display) p = centre;
        return;
    }
    // Fit the point box into the rectangle, mirror when the rectangle was given right to left or
    // bottom to top, then turn about the rectangle's centre.
    const float sx = FitFactor(r.right - r.left, max.x - min.x);
    const float sy = FitFactor(r.bottom - r.top, max.y - min.y);
    const double mx = state.x2 < state.x1 ? -1.0 : 1.0, my = state.y2 < state.y1 ? -1.0 : 1.0;
    const double angle = rotation * KOM_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < m_base.size(); ++i) {
        const double fx = (static_cast<double>(m_base[i].x) - min.x) * sx + r.left - centre.x;
        const double fy = (static_cast<double>(m_base[i].y) - min.y) * sy + r.top - centre.y;
        const double px = fx * mx, py = fy * my;
        m_display[i] = {static_cast<float>(px * c - py * s + centre.x), static_cast<float>(px * s + py * c + centre.y)};
    }
}

uint32_t KOMVariablePointObjectCoreImpl::HitTestPointRun(KOSTransform* transform, uint32_t hitMode, bool closed,
                                                         float x, float y)
{
    KOS_POINTF q{x, y};
    if (transform != nullptr) transform->TransformPoint(&q);
    const float tolerance = (Supports(KOM_PROP_LINE_COLOR) && state.lineColor != 0)
                                ? GetHitTolerance(state.lineWidth, hitMode, transform)
                                : 2.0f;
    const uint32_t n = GetPointCount();
    const KOS_POINTF* display = GetDisplayPoints();
    if (n > 0) {
        std::vector<KOS_POINTF> mapped(display, display + n);
        if (transform != nullptr) transform->TransformPoints(mapped.data(), n);
        for (uint32_t i = 1; i < n; ++i)
            if (KDKDistanceToSegment(mapped[i - 1].x, mapped[i - 1].y, mapped[i].x, mapped[i].y, q.x, q.y) <= tolerance)
                return 2;
        if (closed &&
            KDKDistanceToSegment(mapped[n - 1].x, mapped[n - 1].y, mapped[0].x, mapped[0].y, q.x, q.y) <= tolerance)
            return 2;
    }
    const bool filled = Supports(KOM_PROP_FILL_COLOR) && (state.fillColor >> 24) != 0;
    if (closed && (filled || (hitMode & KOM_HIT_WIDE)) && IsPointInPolygon(x, y, display, n)) return 1;
    return 0;
}

int32_t KOMVariablePointObjectCoreImpl::Compare(KOMObjectCoreImpl* other)
{
    const int32_t base = KOMObjectCoreImpl::Compare(other);
    if (base != 0 || other == this) return base;
    auto* points = dynamic_cast<KOMVariablePointObjectCoreImpl*>(other);
    if (points == nullptr) return 0;
    KOMCoreLock lock(this, other);
    const uint32_t a = GetPointCount(), b = points->GetPointCount();
    if (a != b) return SignOfBytes(&a, &b, sizeof(a)); // little-endian bytes, lowest address first
    for (uint32_t i = 0; i < a; ++i) {
        const KOS_POINTF &p = m_base[i], &q = points->m_base[i];
        if (std::fabs(p.x - q.x) >= KOM_TOLERANCE || std::fabs(p.y - q.y) >= KOM_TOLERANCE)
            return SignOfBytes(&p, &q, sizeof(p));
    }
    return 0;
}
