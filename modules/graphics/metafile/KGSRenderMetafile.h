// KGSRenderMetafile: the metafile converter drawing on a KGSGraphics with the context's own
// operations, so that a metafile takes the context's transform, clip and opacity.
//
// Path brackets are gathered, not drawn: EMR_FILLPATH and its kin draw the gathered figures,
// EMR_SELECTCLIPPATH clips by them (widened by the pen after EMR_WIDENPATH), and the clip
// region's rectangles clip too. Clipping stays within the clip the target had when the renderer
// was made: the target's state is saved before the first clip and restored at the end.
#pragma once

#include <vector>

#include "KGSMetafileConverter.h"
#include "kgs/KGSGraphics.h"

class KGSRenderMetafile final : public KGSMetafileConverter {
public:
    // Borrows `target` (which must outlive the renderer) and keeps its transform as the base.
    explicit KGSRenderMetafile(KGSGraphics* target);
    // Sets the base transform (and clip) back on the target.
    ~KGSRenderMetafile() override;

protected:
    void SetTransform(KOSTransform* transform) override;
    void DrawPolyline(const KOS_POINTF* points, uint32_t count) override;
    void DrawRectangle(float x1, float y1, float x2, float y2) override;
    void DrawEllipse(float x1, float y1, float x2, float y2) override;
    void DrawPolygon(const KOS_POINTF* points, uint32_t count) override;
    void DrawBezier(const KOS_POINTF* points, uint32_t count) override;
    void DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing) override;
    bool DrawTextBox(const std::u16string& text, const KGSMetafileTextBox& box) override;
    void DrawImage(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                   float dy2) override;
    void BeginPath(uint32_t kind) override;
    void EndPath() override;
    void AbortPath() override;
    void FillPath() override;
    void SetClipPath() override;
    void WidenPath() override;
    void SelectClipPath(uint32_t mode) override;
    void ClipReset() override;
    void StateSaved() override;
    void StateRestored(size_t depth) override;

private:
    // A figure of a path bracket, in logical units under the transform it was given in.
    struct Figure {
        KDKPtr<KOSShape> shape;
        KDKPtr<KOSTransform> transform;
    };
    // One step of clipping: the shape (with the transform it was given in) combined by `mode`.
    struct ClipStep {
        KDKPtr<KOSShape> shape;
        KDKPtr<KOSTransform> transform;
        float width;
        uint32_t mode; // KGS_CLIP_MODE
    };
    struct ClipState {
        std::vector<ClipStep> region, paths;
    };

    // True (and the figure kept) while a path bracket or clip region is being gathered.
    bool Gather(KDKPtr<KOSShape> shape);
    // The target's transform for a metafile transform (null: the base).
    void Use(KOSTransform* transform);
    void ApplyClip();

    KGSGraphics* m_target;
    KDKPtr<KOSTransform> m_base;
    std::vector<uint32_t> m_pathKinds; // the open BeginPath kinds, innermost last
    std::vector<Figure> m_path;         // the last path bracket
    std::vector<Figure> m_regionRects;  // the clip region being emitted
    float m_pathWidth = 0;
    ClipState m_clip;
    std::vector<ClipState> m_savedClips;
    bool m_targetSaved = false;
};

// Lays `rtf` out for the box (x1, y1)-(x2, y2) at `scale` (the screen's 96-dpi factor) and plays
// the layout's records on `target` from the box's corner, clipped to the box grown by 1, under the
// target's transform. The target's transform and clip are as before afterwards.
void KGSPlayRichText(KGSGraphics* target, const char16_t* rtf, float x1, float y1, float x2, float y2, float scale);
