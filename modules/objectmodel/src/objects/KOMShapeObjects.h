// The shapes defined by their rectangle: the line (with optional arrow heads), the rectangle and
// the ellipse.
#pragma once

#include "KOMObjectImpl.h"

// KOMLineObjectImpl: the segment from (x1, y1) to (x2, y2) of the rectangle as stored. Caps bit
// 0x1 puts an arrow head at the start, 0x2 at the end; any line style but 0 is dashed. A rotation
// given to a line is folded into its end points.
class KOMLineObjectImpl final : public KOMObjectImpl<KOMObject> {
public:
    KOMLineObjectImpl(float x1, float y1, float x2, float y2, float width, uint32_t lineColor, uint32_t lineStyle,
                      uint32_t lineCaps, uint8_t transparency, KOSMap* metadata = nullptr, KOSArray* sets = nullptr);

    bool Clone(KOSObject** out) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    // Inside the hit polygon or within 2.0 of one of its edges; the hit mode is not used.
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void ComputeOutline() override;
    void OnGeometryChanged() override;

    // The outline state (valid after the outline was brought up to date).
    struct Outline {
        KOS_POINTF outline[10];
        uint32_t outlineCount = 0;
        KOS_POINTF startArrow[7];
        KOS_POINTF endArrow[7];
        uint32_t arrowCount = 0;
        KOS_POINTF hit[10];
        uint32_t hitCount = 0;
        bool fillOutline = false;
    };
    const Outline& GetOutline()
    {
        KOMCoreLock lock(this);
        RecomputeBounds();
        return m_outline;
    }

private:
    Outline m_outline;
};

// KOMRectObjectImpl and KOMEllipseObjectImpl: closed shapes with a border and a fill, drawn
// axis-aligned in a context turned by their rotation; the ellipse is inscribed in the rectangle.
class KOMRectObjectImpl final : public KOMObjectImpl<KOMObject> {
public:
    KOMRectObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width, uint32_t lineColor,
                      uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOSMap* metadata = nullptr,
                      KOSArray* sets = nullptr);

    bool Clone(KOSObject** out) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
};

class KOMEllipseObjectImpl final : public KOMObjectImpl<KOMObject> {
public:
    KOMEllipseObjectImpl(float x1, float y1, float x2, float y2, float rotation, float width, uint32_t lineColor,
                         uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOSMap* metadata = nullptr,
                         KOSArray* sets = nullptr);

    bool Clone(KOSObject** out) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void ComputeOutline() override;
};
