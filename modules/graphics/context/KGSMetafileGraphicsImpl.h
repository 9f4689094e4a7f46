// The metafile kind of drawing context: each drawing call appends enhanced-metafile records that
// KGSMetafileConverter reads back, so the metafile replays through KGSRenderMetafile to the
// pixels the same calls draw directly. GetImage ends the recording and makes the vector image.
//
// What is written:
//   - shapes: pens, brushes, the world transform, rectangles, ellipses, poly-polygons and
//     polylines, in 1/256 of a user unit (the world transform scales them back), so fractional
//     coordinates and pen widths survive the integer records;
//   - translucent pens and brushes (the colour's alpha times the opacity): the GDI record with
//     the colour, then a private comment ("KGSA") with the alpha;
//   - text: the font, the text colour and EMR_EXTTEXTOUTW at the box's corner (one line, with
//     measured advances, for any reader), after a private comment ("KGST") holding the call
//     itself, which the renderer repeats;
//   - bitmaps: EMR_ALPHABLEND with the 32-bit premultiplied pixels the source rectangle touches
//     and the opacity as constant alpha, after a private comment ("KGSB") with the exact
//     rectangles;
//   - vector images and recordings: their drawing, inline, clipped to the destination;
//   - clips: the shape as a path bracket, widened by a pen of the band's width when it has
//     one, then EMR_SELECTCLIPPATH; removing the clip is EMR_EXTSELECTCLIPRGN (RGN_COPY, no
//     region); Save and Restore write EMR_SAVEDC and EMR_RESTOREDC;
//   - rich text: the records of its layout, replayed into this context.
// The comment formats are those of KGSMetafileConverter.h; a reader that does not know them
// skips them and still finds a valid metafile.
//
// Not recorded: smoothing and distinct start and end caps. Each child of a compound shape is
// drawn as its own figure. A turned or sheared ellipse in a clip is a polygon of 64 sides.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSGraphics.h"
#include "kpl/window.h"
#include "metafile/KGSEmfWriter.h"

class KGSMetafileGraphicsImpl final : public KGSRefCounted<KGSPrinterGraphics> {
public:
    static KGSMetafileGraphicsImpl* Create();
    // A context drawing on a metafile DC handed in: what it records is added to the DC's
    // metafile (inside EMR_SAVEDC and EMR_RESTOREDC) when the context ends; it then deletes the
    // DC, or releases it to `window`, as asked. GetImage answers false.
    static KGSMetafileGraphicsImpl* CreateOnDC(kpl::HDC dc, kpl::HWND window, bool deleteDC, bool releaseDC);

    // The metafile recorded so far, as a new copy (the caller deletes it); null after GetImage.
    kpl::HENHMETAFILE Snapshot() const;

    bool QueryInterface(const GUID* id, void** out) override;

    void DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                   float dy2) override;
    void DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x, float y) override;
    void DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2) override;
    void DrawImageAt(KGSImage* image, float x, float y) override;
    // Ends the recording (later drawing is not recorded): the vector image of the metafile, lent.
    bool GetImage(KGSImage** out) override;
    void DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t* fontFamily, float size,
                  uint32_t style, uint32_t flags, uint32_t alignment, uint32_t colour) override;
    KOSSIZE MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                        uint32_t alignment) override;
    void DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2) override;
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
    void SetClipPath(KOSShape* shape, float width, uint32_t mode) override;
    void SetClip(KOSShape* shape, uint32_t mode) override { SetClipPath(shape, 0, mode); }
    void SetTransform(KOSTransform* transform) override;
    bool GetTransform(KOSTransform** out) override;
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool Reserved2(uint32_t, uint32_t) override { return true; }
    void SetOpacity(uint8_t opacity) override { m_opacity = opacity; }
    uint8_t GetOpacity() override { return m_opacity; }
    void Save() override;
    void Restore() override;

    KOSSIZE GetPageSize() override { return {0, 0}; }
    int32_t StartDocument(const char16_t*) override { return 0; }
    int32_t EndDocument() override { return 0; }
    int32_t StartPage() override { return 0; }
    int32_t EndPage() override { return 0; }
    void DrawImageDirect(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                         float dy2) override;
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
    // from the last one written; `units` logical units make one user unit.
    void UseTransform(const Matrix* extra, double units = 256.0);
    uint32_t WithOpacity(uint32_t colour) const;
    // A private comment: the tag, then the fields.
    void Note(uint32_t tag, const std::vector<uint8_t>& fields);
    void DrawBitmap(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                    float dx2, float dy2);
    void DrawVector(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                    float dy2);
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
    kpl::HDC m_dc = nullptr; // a metafile DC handed in
    kpl::HWND m_dcWindow = nullptr;
    bool m_deleteDC = false, m_releaseDC = false;
    Matrix m_matrix{1, 0, 0, 0, 1, 0};
    Matrix m_written{1, 0, 0, 0, 1, 0};
    struct SavedState {
        Matrix matrix;
        bool smoothing;
        Matrix written; // the world transform EMR_RESTOREDC brings back
    };
    std::vector<SavedState> m_saved;
    bool m_smoothing = false;
    uint8_t m_opacity = 255;
    double m_right = 0, m_bottom = 0;
    bool m_pathOnly = false; // shapes go into a path bracket: no pens, brushes or bounds
    bool m_pathWide = false; // ... which is widened (two-point figures count)
    KGSImage* m_image = nullptr; // the vector image made by GetImage (one reference)
    KGSGraphics* m_measure = nullptr; // a 1 x 1 bitmap context for the measuring calls
};
