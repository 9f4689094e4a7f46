#include "KOMBrushObjectHelper.h"

#include <cmath>

#include "KOMCoreGeometry.h"

KOMBrushObjectHelper::KOMBrushObjectHelper(const KOS_POINTF* points, const uint32_t* intervals, uint32_t count,
                                           float width)
    : m_width(width)
{
    if (points == nullptr) return;
    m_points.reserve(count);
    m_intervals.reserve(count);
    for (uint32_t i = 0; i < count; ++i) AddPoint(points[i].x, points[i].y, intervals != nullptr ? intervals[i] : 0);
}

KOMBrushObjectHelper::~KOMBrushObjectHelper() = default;

float KOMBrushObjectHelper::GetSegmentLength(uint32_t i) const
{
    if (m_points.size() < 2) return 0.0f;
    const KOS_POINTF& a = m_points[i];
    const KOS_POINTF& b = m_points[i == 0 ? 1 : i - 1];
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

double KOMBrushObjectHelper::GetWidthFactor(uint32_t i)
{
    uint32_t interval = m_intervals[i == 0 && m_points.size() > 1 ? 1 : i];
    const double t = interval == 0 ? 1.0 : static_cast<double>(interval);
    const double raw = GetSegmentLength(i) / (t * 2.0 * KOM_PI);
    m_speed = i == 0 ? raw : (m_speed * 7.0 + raw) * 0.125;
    const double factor = std::atan(-(m_speed + 0.4) * KOM_PI / 2.0) + KOM_PI / 2.0;
    return factor < 0.1 ? 0.1 : factor;
}

KOM_BRUSH_FOOTPRINT KOMBrushObjectHelper::Footprint(uint32_t i)
{
    const float r = static_cast<float>(m_width * 0.5 * GetWidthFactor(i));
    return {m_points[i].x, m_points[i].y, r * 0.25f, r, 30.0f};
}

void KOMBrushObjectHelper::AddPoint(float x, float y, uint32_t interval)
{
    m_points.push_back({x, y});
    m_intervals.push_back(interval);
    const uint32_t count = GetCount();
    if (count == 1) return;
    const KOM_BRUSH_FOOTPRINT a = count == 2 ? Footprint(0) : m_previous;
    const KOM_BRUSH_FOOTPRINT b = Footprint(count - 1);
    m_previous = b;
    auto hull = HullOfRegions(*BuildFootprintPolygon(a), *BuildFootprintPolygon(b));
    if (!hull) return;
    if (!m_outline) {
        m_outline = std::move(hull);
        return;
    }
    // The new hull meets the previous one (they share a footprint): only the recent part grows.
    m_recent = m_recent ? UniteRegions(*m_recent, *hull) : std::move(hull);
    if (++m_recentHulls == kHullsPerPiece) {
        m_pieces.push_back(std::move(m_recent));
        m_recentHulls = 0;
    }
}

void KOMBrushObjectHelper::Settle() const
{
    if (m_recent) {
        m_pieces.push_back(std::move(m_recent));
        m_recentHulls = 0;
    }
    for (auto& piece : m_pieces) m_outline = UniteRegions(*m_outline, *piece);
    m_pieces.clear();
}

const KOMOutlineRegion* KOMBrushObjectHelper::GetRegion() const
{
    Settle();
    return m_outline.get();
}

KOSShape* KOMBrushObjectHelper::GetOutline()
{
    const KOMOutlineRegion* outline = GetRegion();
    if (outline == nullptr) return nullptr;
    KOSShape* shape = nullptr;
    if (!RegionToShape(outline, m_shapeTransform.Get(), &shape)) return nullptr;
    return shape;
}

KOMOutlineRegion KOMBrushObjectHelper::GetPreviewRegion() const
{
    KOMOutlineRegion all;
    auto take = [&all](const KOMOutlineRegion* part) {
        if (part != nullptr)
            for (const auto& contour : part->contours) all.Add(contour);
    };
    take(m_outline.get());
    for (const auto& piece : m_pieces) take(piece.get());
    take(m_recent.get());
    return all;
}

KOSShape* KOMBrushObjectHelper::GetPreviewOutline()
{
    if (!m_outline) return nullptr;
    const KOMOutlineRegion all = GetPreviewRegion();
    KOSShape* shape = nullptr;
    if (!RegionToShape(&all, m_shapeTransform.Get(), &shape)) return nullptr;
    return shape;
}
