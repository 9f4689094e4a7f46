#include "KOMStrokePens.h"

#include "KOMBrushObjectHelper.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSGraphics.h"

namespace {
constexpr uint32_t kBufferStep = 4096;
constexpr float kThinning = 0.02f;
} // namespace

// Ink pen.

KOMStrokeObjectPenImpl::KOMStrokeObjectPenImpl(uint32_t strokeStyle, KOMObjectFactory* factory)
    : KOMObjectPenImpl(KOM_TYPE_STROKE, factory), m_points(kBufferStep), m_strokeStyle(strokeStyle)
{
}

void KOMStrokeObjectPenImpl::PenDown(float x, float y, uint32_t, uint32_t, float)
{
    m_count = 0;
    m_points[0] = {x, y};
    m_count = 1;
    m_update = PointBox(m_points[0]);
}

void KOMStrokeObjectPenImpl::PenMove(float x, float y, uint32_t, uint32_t, float)
{
    if (m_count + 1 > m_capacity) {
        m_capacity += kBufferStep;
        m_points.resize(m_capacity);
    }
    const KOS_POINTF p{x, y};
    m_points[m_count++] = p;
    if (m_restart) {
        m_restart = false;
        m_update = PointBox(p);
    } else {
        m_update = Union(m_update, PointBox(p));
    }
    if (m_count >= 2) {
        const KOS_POINTF& previous = m_points[m_count - 2];
        m_update = Union(Union(m_update, PointBox(previous)), SegmentBox(previous, p));
    }
}

bool KOMStrokeObjectPenImpl::PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing)
{
    if (out == nullptr) return false;
    *out = nullptr;
    PenMove(x, y, time, flags, gridSpacing);
    if (m_thinned.size() < m_count) m_thinned.resize(m_capacity);
    const uint32_t n = KDKSimplifyPolyline(m_points.data(), m_count, kThinning, m_thinned.data());
    const KOS_POINTF* kept = m_count >= 2 ? m_thinned.data() : m_points.data();
    const bool made = m_factory.IsValid() && m_factory->CreateStroke(kept, n, m_lineWidth, m_lineColor, m_transparency,
                                                                     m_strokeStyle, nullptr, out);
    m_count = 0;
    if (!made || *out == nullptr) {
        *out = nullptr;
        return false;
    }
    return true;
}

void KOMStrokeObjectPenImpl::Draw(KGSGraphics* graphics, uint32_t)
{
    const uint32_t color = PreviewColor();
    if (graphics == nullptr || m_count == 0 || (color >> 24) == 0) return;
    graphics->DrawLines(m_points.data(), m_count, color, m_lineWidth, KGS_DASH_SOLID, KGS_CAP_ROUND, KGS_CAP_ROUND,
                        KGS_JOIN_ROUND);
}

// Brush pen.

KOMBrushObjectPenImpl::KOMBrushObjectPenImpl(uint32_t strokeStyle, KOMObjectFactory* factory)
    : KOMObjectPenImpl(KOM_TYPE_STROKE, factory), m_points(kBufferStep), m_times(kBufferStep),
      m_strokeStyle(strokeStyle)
{
}

KOMBrushObjectPenImpl::~KOMBrushObjectPenImpl() = default;

// A pen-down in the middle of a stroke adds its point to the same stroke.
void KOMBrushObjectPenImpl::PenDown(float x, float y, uint32_t time, uint32_t flags, float gridSpacing)
{
    PenMove(x, y, time, flags, gridSpacing);
}

void KOMBrushObjectPenImpl::PenMove(float x, float y, uint32_t time, uint32_t, float)
{
    const KOS_POINTF p{x, y};
    if (!m_builder) {
        m_count = 0;
        m_currentTime = time;
        m_previousTime = time - 12;
        m_builder = std::make_unique<KOMBrushObjectHelper>(nullptr, nullptr, 0, m_lineWidth);
        m_points[0] = p;
        m_times[0] = time;
        m_count = 1;
        m_run = 1;
        m_update = PointBox(p);
    }
    const KOS_POINTF& last = m_points[m_count - 1];
    if (last.x == x && last.y == y && m_times[m_count - 1] == time) return;
    if (m_count + 1 > m_capacity) {
        m_capacity += kBufferStep;
        m_points.resize(m_capacity);
        m_times.resize(m_capacity);
    }
    if (m_restart) {
        m_restart = false;
        m_update = PointBox(p);
    }
    if (time != m_currentTime) {
        // The pending run reaches the builder with its stamps spread evenly between the
        // previous stamp and its own.
        const uint32_t d = m_currentTime - m_previousTime;
        for (uint32_t i = m_run; i-- > 0;) {
            const uint32_t j = m_count - 1 - i;
            m_times[j] -= static_cast<uint32_t>((static_cast<uint64_t>(i) * d) / m_run);
            m_builder->AddPoint(m_points[j].x, m_points[j].y, m_times[j] - m_previousTime);
            m_previousTime = m_times[j];
            m_update = Union(m_update, j == 0 ? PointBox(m_points[0]) : SegmentBox(m_points[j - 1], m_points[j]));
        }
        m_previousTime = m_currentTime;
        m_currentTime = time;
        m_run = 0;
    }
    m_points[m_count] = p;
    m_times[m_count] = time;
    ++m_count;
    ++m_run;
}

bool KOMBrushObjectPenImpl::PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing)
{
    if (out == nullptr) return false;
    *out = nullptr;
    PenMove(x, y, time + 1, flags, gridSpacing);
    if (m_count > 2) --m_count;
    bool made = false;
    if (m_count > 0) {
        for (uint32_t j = m_count - 1; j >= 1; --j) m_times[j] -= m_times[j - 1];
        m_times[0] = 0;
        KDKPtr<KOSData> intervals;
        if (KDKObjectFactory.IsValid())
            KDKObjectFactory->CreateData(m_times.data(), m_count * static_cast<uint32_t>(sizeof(uint32_t)), false,
                                         &intervals);
        made = m_factory.IsValid() && intervals.IsValid() &&
               m_factory->CreateStroke(m_points.data(), m_count, m_lineWidth, m_lineColor, m_transparency,
                                       m_strokeStyle, intervals.Get(), out);
        m_count = 0;
        m_builder.reset();
    }
    if (!made || *out == nullptr) {
        *out = nullptr;
        return false;
    }
    return true;
}

void KOMBrushObjectPenImpl::Draw(KGSGraphics* graphics, uint32_t)
{
    const uint32_t color = PreviewColor();
    if (graphics == nullptr || !m_builder || (color >> 24) == 0) return;
    KDKPtr<KOSShape> outline;
    // The pieces of the growing outline overlap: the nonzero fill shows their union.
    outline.Attach(m_builder->GetPreviewOutline());
    if (outline.IsValid()) graphics->FillPath(outline.Get(), color);
}
