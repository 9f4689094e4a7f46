// KOMBrushStrokeObjectImpl: an ink stroke drawn as a filled area: the outline that its builder
// makes of speed-dependent footprints along the display points, filled in the line colour. The
// builder is rebuilt from the display points with every outline computation, so the outline
// follows the rectangle and rotation while the footprint size stays tied to the line width.
#pragma once

#include <memory>

#include "KOMBrushObjectHelper.h"
#include "KOMStrokeObjectCoreImpl.h"

class KOMBrushStrokeObjectImpl final : public KOMStrokeObjectBase {
public:
    KOMBrushStrokeObjectImpl(float x1, float y1, float x2, float y2, float rotation, const KOS_POINTF* points,
                             uint32_t count, float width, uint32_t lineColor, uint8_t transparency,
                             uint32_t strokeStyle, KOSData* timeStamps, KOSMap* metadata = nullptr,
                             KOSArray* sets = nullptr);
    KOMBrushStrokeObjectImpl(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                             uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps);
    ~KOMBrushStrokeObjectImpl() override;

    bool Clone(KOSObject** out) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    // Near the polyline (the stroke's tolerance), then within the mean footprint radius of a
    // segment's two ends or within 2.0 of it.
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    // Rebuilds the builder; the bounds are the outline's, without a margin (the point itself for
    // a stroke of one point).
    void ComputeOutline() override;

    // The builder as of the last outline computation (callers hold the lock), or null.
    KOMBrushObjectHelper* GetBuilder() { return m_builder.get(); }

private:
    void RebuildOutline();

    std::unique_ptr<KOMBrushObjectHelper> m_builder;
};
