#include "KOSPolygonShapeImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

KOSPolygonShapeImpl* KOSPolygonShapeImpl::Create(const KOS_POINTF* points, uint32_t count)
{
    auto* shape = new (std::nothrow) KOSPolygonShapeImpl();
    if (shape != nullptr && !shape->Assign(points, count)) KOSSafeRelease(shape);
    return shape;
}

bool KOSPolygonShapeImpl::Assign(const KOS_POINTF* points, uint32_t count)
{
    assert(points != nullptr || count == 0);
    if (points == nullptr) count = 0;
    // Copy before freeing: points may be this polygon's own vertices.
    std::unique_ptr<KOS_POINTF[]> copy;
    if (count != 0) {
        copy.reset(new (std::nothrow) KOS_POINTF[count]);
        if (copy == nullptr) return false;
        std::memcpy(copy.get(), points, count * sizeof(KOS_POINTF));
    }
    m_points = std::move(copy);
    m_count = count;
    InvalidateBounds();
    return true;
}

bool KOSPolygonShapeImpl::Clone(KOSObject** out)
{
    KOSPolygonShapeImpl* copy = Create(m_points.get(), m_count);
    *out = copy;
    if (copy == nullptr) return false;
    CopyTransformTo(copy);
    return true;
}

int32_t KOSPolygonShapeImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* theirs = static_cast<KOSPolygonShape*>(other);
    if (int32_t c = CompareTransforms(theirs)) return c;
    const uint32_t theirCount = theirs->GetGeometry(nullptr, 0, 0);
    if (theirCount != m_count) {
        // Not numeric: the counts' bytes in memory order.
        return std::memcmp(&m_count, &theirCount, sizeof(m_count)) < 0 ? -1 : 1;
    }
    // One pass answers both questions: are all coordinates within the tolerance, and where do
    // the vertex arrays' bytes first differ.
    constexpr uint32_t kChunk = 64;
    KOS_POINTF chunk[kChunk];
    bool close = true;
    int32_t byteOrder = 0;
    for (uint32_t first = 0; first < m_count;) {
        const uint32_t got = theirs->GetGeometry(chunk, std::min(m_count, first + kChunk), first);
        if (got == 0) break;
        for (uint32_t k = 0; k < got; ++k) {
            const KOS_POINTF& mine = m_points[first + k];
            if (close) {
                close = std::fabs(static_cast<double>(mine.x) - chunk[k].x) < kCompareTolerance &&
                        std::fabs(static_cast<double>(mine.y) - chunk[k].y) < kCompareTolerance;
            }
            if (byteOrder == 0) {
                int c = std::memcmp(&mine, &chunk[k], sizeof(KOS_POINTF));
                byteOrder = c < 0 ? -1 : (c > 0 ? 1 : 0);
            }
        }
        if (!close && byteOrder != 0) break;
        first += got;
    }
    return close ? 0 : byteOrder;
}

void KOSPolygonShapeImpl::SetGeometry(const KOS_POINTF* points, uint32_t count)
{
    if (!Assign(points, count)) Assign(nullptr, 0);
}

uint32_t KOSPolygonShapeImpl::GetGeometry(KOS_POINTF* out, uint32_t end, uint32_t first)
{
    if (out == nullptr) return m_count;
    if (first >= m_count) return 0;
    const uint32_t stop = std::min(end, m_count);
    // An end below first would otherwise make the count wrap around.
    if (stop <= first) return 0;
    std::memcpy(out, &m_points[first], (stop - first) * sizeof(KOS_POINTF));
    return stop - first;
}

bool KOSPolygonShapeImpl::ContainsLocal(float x, float y)
{
    // Even-odd rule over the edges (last, first), (first, second), ...; a horizontal edge never
    // passes the straddle test, so the division is never by 0.
    const double px = x, py = y;
    const KOS_POINTF* pts = m_points.get();
    bool inside = false;
    for (uint32_t i = 0, j = m_count - 1; i < m_count; j = i++) {
        const double ax = pts[j].x, ay = pts[j].y, bx = pts[i].x, by = pts[i].y;
        if ((by > py) != (ay > py) && px < (ax - bx) * (py - by) / (ay - by) + bx) inside = !inside;
    }
    return inside;
}

void KOSPolygonShapeImpl::GetLocalBounds(KOSRECT* out)
{
    if (m_count == 0) {
        *out = {0, 0, 0, 0};
        return;
    }
    KOSRECT r{m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y};
    for (uint32_t i = 1; i < m_count; ++i) {
        r.left = std::min(r.left, m_points[i].x);
        r.top = std::min(r.top, m_points[i].y);
        r.right = std::max(r.right, m_points[i].x);
        r.bottom = std::max(r.bottom, m_points[i].y);
    }
    *out = r;
}
