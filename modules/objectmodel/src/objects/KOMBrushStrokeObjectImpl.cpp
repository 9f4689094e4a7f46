#include "KOMBrushStrokeObjectImpl.h"

#include <algorithm>
#include <new>
#include <vector>

#include "KOMCoreGeometry.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSGraphics.h"

KOMBrushStrokeObjectImpl::KOMBrushStrokeObjectImpl(float x1, float y1, float x2, float y2, float rotation,
                                                   const KOS_POINTF* points, uint32_t count, float width,
                                                   uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                                                   KOSData* timeStamps, KOSMap* metadata, KOSArray* sets)
    : KOMStrokeObjectBase(rotation, points, count, strokeStyle, timeStamps, metadata, sets, x1, y1, x2, y2)
{
    InitStroke(width, lineColor, transparency);
}

KOMBrushStrokeObjectImpl::KOMBrushStrokeObjectImpl(const KOS_POINTF* points, uint32_t count, float width,
                                                   uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                                                   KOSData* timeStamps)
    : KOMStrokeObjectBase(points, count, strokeStyle, timeStamps)
{
    InitStroke(width, lineColor, transparency);
}

KOMBrushStrokeObjectImpl::~KOMBrushStrokeObjectImpl() = default;

bool KOMBrushStrokeObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMBrushStrokeObjectImpl(state.x1, state.y1, state.x2, state.y2, state.rotation, GetPoints(), GetPointCount(),
                                 state.lineWidth, state.lineColor, state.transparency, m_strokeStyle,
                                 m_timeStamps.Get(), metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMStrokeObject*>(copy);
    return true;
}

void KOMBrushStrokeObjectImpl::RebuildOutline()
{
    m_builder.reset();
    const uint32_t n = GetPointCount();
    const uint32_t* intervals = GetIntervals();
    // Without one interval per point the stroke has no timing: every point counts as written at
    // rest, so the brush keeps its full width.
    std::vector<uint32_t> atRest;
    if (intervals == nullptr && n > 0) {
        atRest.assign(n, 0xFFFFFFFFu);
        intervals = atRest.data();
    }
    m_builder.reset(new (std::nothrow) KOMBrushObjectHelper(GetDisplayPoints(), intervals, n, state.lineWidth));
}

void KOMBrushStrokeObjectImpl::ComputeOutline()
{
    RebuildOutline();
    const KOMOutlineRegion* region = m_builder ? m_builder->GetRegion() : nullptr;
    if (region == nullptr || !region->bounds.valid) {
        // No outline before the second point: the stroke is as big as its point, where it lies
        // (an empty rectangle at the page origin would be drawn and hit there as a dot).
        const KOS_POINTF* p = GetDisplayPoints();
        m_bounds = p != nullptr ? KOSRECT{p[0].x, p[0].y, p[0].x, p[0].y} : KOSRECT{0, 0, 0, 0};
        return;
    }
    m_bounds = {static_cast<float>(region->bounds.minX), static_cast<float>(region->bounds.minY),
                static_cast<float>(region->bounds.maxX), static_cast<float>(region->bounds.maxY)};
}

void KOMBrushStrokeObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t drawFlags)
{
    if ((state.lineColor >> 24) == 0 || !m_builder) return;
    KDKPtr<KOSShape> outline;
    outline.Attach(m_builder->GetOutline());
    if (!outline.IsValid()) return;
    if (DrawsOutlined(drawFlags)) {
        graphics->FillPath(outline.Get(), 0xFFFFFFFF);
        graphics->DrawPath(outline.Get(), state.lineColor, DeviceLength(graphics, 8.0f), KGS_DASH_SOLID,
                           KGS_JOIN_ROUND, false);
        return;
    }
    graphics->FillPath(outline.Get(), state.lineColor);
}

bool KOMBrushStrokeObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    if (HitTestPointRun(transform, hitMode, false, x, y) != 2) return false;
    if (!m_builder) RebuildOutline();
    if (!m_builder) return false;
    const uint32_t n = std::min(m_builder->GetCount(), GetPointCount());
    const KOS_POINTF* p = GetDisplayPoints();
    if (n < 2) return false;
    double previous = m_builder->GetWidthFactor(0);
    for (uint32_t i = 1; i < n; ++i) {
        const float d = KDKDistanceToSegment(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y, x, y);
        const double factor = m_builder->GetWidthFactor(i);
        if (d < (previous + factor) * 0.5 * state.lineWidth * 0.5 || d < 2.0f) return true;
        previous = factor;
    }
    return false;
}
