// KGSRenderMetafile: the metafile converter drawing on a KGSGraphics with the context's own
// operations, so that a metafile takes the context's transform, clip and opacity.
#pragma once

#include "KGSMetafileConverter.h"
#include "kgs/KGSGraphics.h"

class KGSRenderMetafile final : public KGSMetafileConverter {
public:
    // Borrows `target` (which must outlive the renderer) and keeps its transform as the base.
    explicit KGSRenderMetafile(KGSGraphics* target);
    // Sets the base transform back on the target.
    ~KGSRenderMetafile() override;

protected:
    void SetTransform(KOSTransform* transform) override;
    void DrawPolyline(const KOS_POINTF* points, uint32_t count) override;
    void DrawRectangle(float x1, float y1, float x2, float y2) override;
    void DrawEllipse(float x1, float y1, float x2, float y2) override;
    void DrawPolygon(const KOS_POINTF* points, uint32_t count) override;
    void DrawBezier(const KOS_POINTF* points, uint32_t count) override;
    void DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing) override;
    void DrawImage(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                   float dy2) override;

private:
    KGSGraphics* m_target;
    KDKPtr<KOSTransform> m_base;
};
