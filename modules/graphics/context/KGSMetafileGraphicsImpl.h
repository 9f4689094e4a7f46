// The metafile kind of drawing context: each drawing call appends enhanced-metafile records
// (pens, brushes, world transform, rectangles, ellipses, polygons, polylines) that
// KGSMetafileConverter reads back, so the metafile replays through KGSRenderMetafile to the
// pixels the same calls draw directly. GetImage ends the recording and makes the vector image.
//
// Coordinates are written in 1/256 of a user unit (the world transform scales them back), so
// fractional coordinates and pen widths survive the integer records.
//
// Not recorded: text, rich text, images and clips (the records the converter reads carry no
// such drawing from this context), colour alpha and opacity (GDI colours have no alpha: every
// colour is recorded opaque), smoothing, and distinct start and end caps. Each child of a
// compound shape is drawn as its own figure.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSGraphics.h"
#include "metafile/KGSEmfWriter.h"

class KGSMetafileGraphicsImpl final : public KGSRefCounted<KGSPrinterGraphics> {
public:
    static KGSMetafileGraphicsImpl* Create();

    // The metafile recorded so far, as a new copy (the caller deletes it); null after GetImage.
    kpl::HENHMETAFILE Snapshot() const;

    bool QueryInterface(const GUID* id, void** out) override;

    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override {}
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override {}
    void DrawImageStretched(KGSImage*, float, float, float, float) override {}
    void DrawImageAt(KGSImage*, float, float) override {}
    // Ends the recording (later drawing is not recorded): the vector image of the metafile, lent.
    bool GetImage(KGSImage** out) override;
    void DrawText(const char16_t*, float, float, float, float, const char16_t*, float, uint32_t, uint32_t, uint32_t,
                  uint32_t) override {}
    KOSSIZE MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                        uint32_t alignment) override;
    void DrawRichText(const char16_t*, float, float, float, float) override {}
    KOSSIZE MeasureRichText(const char16_t* rtf) override;
    float GetRichTextHeight(const char16_t* rtf, float width) override;
    void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                   uint32_t startCap, uint32_t endCap, uint32_t join) override;
    void DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join, bool inset) override;
    void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                       uint32_t join, bool inset) override;
    void DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                     uint32_t join, bool inset) override;
    void DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                     uint32_t join, bool inset) override;
    void FillPath(KOSShape* shape, uint32_t colour) override;
    void FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour) override;
    void FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour) override;
    void FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour) override;
    void SetSmoothing(bool on) override { m_smoothing = on; }
    bool IsSmoothing() override { return m_smoothing; }
    void SetClipPath(KOSShape*, float, uint32_t) override {}
    void SetClip(KOSShape*, uint32_t) override {}
    void SetTransform(KOSTransform* transform) override;
    bool GetTransform(KOSTransform** out) override;
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool Reserved2(uint32_t, uint32_t) override { return true; }
    void SetOpacity(uint8_t opacity) override { m_opacity = opacity; }
    uint8_t GetOpacity() override { return m_opacity; }
    void Save() override { m_saved.push_back({m_matrix, m_smoothing}); }
    void Restore() override;

    KOSSIZE GetPageSize() override { return {0, 0}; }
    int32_t StartDocument(const char16_t*) override { return 0; }
    int32_t EndDocument() override { return 0; }
    int32_t StartPage() override { return 0; }
    int32_t EndPage() override { return 0; }
    void DrawImageDirect(KGSImage*, float, float, float, float, float, float, float, float) override {}
    bool GetSize(float[2]) override { return false; }

private:
    using Matrix = std::array<double, 6>; // a, b, tx, c, d, ty
    struct Pen {
        uint32_t colour;
        float width;
        uint32_t dash, cap, join;
        bool inset;
    };
    KGSMetafileGraphicsImpl() = default;
    ~KGSMetafileGraphicsImpl() override;

    bool Recording() const { return m_writer != nullptr; }
    // Writes the world transform for `extra` (a shape's own matrix, applied first) when it differs
    // from the last one written.
    void UseTransform(const Matrix* extra);
    // Selects a new pen (null: the null pen) and a new brush colour (null: the null brush).
    void Select(const Pen* pen, const uint32_t* brush);
    void Unselect();
    // Grows the recorded bounds by the user-space box grown by `margin` device pixels.
    void Cover(float x1, float y1, float x2, float y2, float margin, const Matrix* extra);
    void Box(uint32_t type, float x1, float y1, float x2, float y2);
    void Poly(uint32_t type, const KOS_POINTF* points, uint32_t count);
    // `outer`: the transforms of the compound shapes around it.
    void Shape(KOSShape* shape, const Pen* pen, const uint32_t* brush, const Matrix& outer);

    std::unique_ptr<KGSEmfWriter> m_writer;
    Matrix m_matrix{1, 0, 0, 0, 1, 0};
    Matrix m_written{1, 0, 0, 0, 1, 0};
    struct SavedState {
        Matrix matrix;
        bool smoothing;
    };
    std::vector<SavedState> m_saved;
    bool m_smoothing = false;
    uint8_t m_opacity = 255;
    double m_right = 0, m_bottom = 0;
    KGSImage* m_image = nullptr; // the vector image made by GetImage (one reference)
    KGSGraphics* m_measure = nullptr; // a 1 x 1 bitmap context for the measuring calls
};
