// KGSMetafileConverter walks an enhanced metafile record by record, keeps the device-context
// state the records assume (mapping, world transform, selected pen, brush and font, colours,
// current position, clip region, saved states) and reports the drawing as calls of its own
// virtual operations. KGSRenderMetafile (KGSRenderMetafile.h) turns those calls into drawing on
// a KGSGraphics. Coordinates handed to the operations are in the metafile's logical units; the
// mapping reaches the subclass through SetTransform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"
#include "kpl/metafile.h"

// Object records kept in the converter's object table.
struct KGSMetafilePen {
    uint32_t dash = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    uint32_t cap = 2;   // 0 flat, 1 square, 2 round
    uint32_t join = 0;  // 0 miter, 1 bevel, 2 round
    uint32_t inset = 0; // 1 for inside-frame pens
    float width = 0;
    uint32_t colour = 0xFF000000;
};
struct KGSMetafileBrush {
    uint32_t colour = 0xFF000000;
};
struct KGSMetafileFont {
    std::u16string face; // at most 32 units
    float size = 0;      // points
    uint32_t style = 0;  // 0x1 bold, 0x2 italic, 0x4 underline, 0x8 strike-out
    float escapement = 0; // degrees
};
struct KGSMetafileObject {
    enum Kind : uint32_t { Pen = 0, Brush = 1, Font = 2 } kind = Pen;
    KGSMetafilePen pen;
    KGSMetafileBrush brush;
    KGSMetafileFont font;
};

// What the metafile drawing context notes in a private comment before a text record: the call
// the text came from, so that a renderer can repeat it exactly (the text is the record's).
struct KGSMetafileTextBox {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float size = 0;          // points, as the drawing call had them
    uint32_t style = 0, flags = 0, alignment = 0;
    uint32_t colour = 0;     // 0xAARRGGBB
    std::u16string face;
};

// A clip region as disjoint integer rectangles {left, top, right, bottom}, in logical units.
struct KGSClipRect {
    int32_t left, top, right, bottom;
    bool operator==(const KGSClipRect&) const = default;
};

class KGSMetafileConverter {
public:
    virtual ~KGSMetafileConverter();

    // Resets the state and walks the metafile up to EMR_EOF. False for a null metafile.
    bool Convert(kpl::HENHMETAFILE metafile);

    // The state, for subclasses and for checks.
    KOSTransform* CurrentTransform() const { return m_transform.Get(); }
    size_t SavedStateCount() const { return m_saved.size(); }
    const KGSMetafilePen* CurrentPen() const { return m_pen ? &m_pen->pen : nullptr; }
    const KGSMetafileBrush* CurrentBrush() const { return m_brush ? &m_brush->brush : nullptr; }
    const KGSMetafileFont* CurrentFont() const { return m_font ? &m_font->font : nullptr; }
    uint32_t TextColour() const { return m_state.textColour; }
    KOS_POINTF CurrentPosition() const { return m_position; }
    // Null when there is no clip region.
    const std::vector<KGSClipRect>* ClipRegion() const { return m_hasClip ? &m_clip : nullptr; }
    // The constant alpha of the bitmap operation being reported (255 but for EMR_ALPHABLEND).
    uint8_t ConstantAlpha() const { return m_constantAlpha; }

    // Private comments (EMR_GDICOMMENT, after the data size: a 4-byte tag, then the fields):
    //   "KGSA" u32 object index, u32 alpha: the pen or brush made just before is translucent
    //   "KGST" f32 x1, y1, x2, y2, f32 size, u32 style, flags, alignment, colour (ARGB), u32
    //          face length, face (UTF-16): the text record that follows is that drawing call
    //   "KGSB" f32 sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2: the exact rectangles of the bitmap
    //          record that follows (whose own fields are whole numbers)
    // A note of the last two kinds holds for the next record only.
    static constexpr uint32_t kNoteAlpha = 0x4153474B, kNoteText = 0x5453474B, kNoteBitmap = 0x4253474B;

protected:
    // Operations reported by the walk (see the record table in the source).
    virtual void End() {}
    // Null means the identity.
    virtual void SetTransform(KOSTransform* transform) = 0;
    virtual void DrawPolyline(const KOS_POINTF* points, uint32_t count) = 0;
    virtual void DrawRectangle(float x1, float y1, float x2, float y2) = 0;
    virtual void DrawEllipse(float x1, float y1, float x2, float y2) = 0;
    virtual void DrawPolygon(const KOS_POINTF* points, uint32_t count) = 0;
    virtual void DrawBezier(const KOS_POINTF* points, uint32_t count) = 0;
    // `spacing` holds the advance of each UTF-16 unit, or is empty when the record has none.
    virtual void DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing) = 0;
    // Borrowed: valid for the call.
    virtual void DrawImage(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                           float dx2, float dy2) = 0;
    // Kind 0 a path bracket, 1 a poly-polygon, 2 a clip region.
    virtual void BeginPath(uint32_t) {}
    virtual void EndPath() {}
    virtual void CloseFigure() {}
    virtual void AbortPath() {}
    virtual void FillPath() {}
    virtual void EndPolyPolygon() {}
    virtual void SetClipPath() {}
    // A text record with a note of the drawing call: true when the subclass drew it, false to
    // have it reported through DrawText.
    virtual bool DrawTextBox(const std::u16string&, const KGSMetafileTextBox&) { return false; }
    // EMR_WIDENPATH: the path is to be widened by the current pen.
    virtual void WidenPath() {}
    // EMR_SELECTCLIPPATH with its mode (1 and, 2 or, 3 xor, 4 diff, 5 copy).
    virtual void SelectClipPath(uint32_t) {}
    // EMR_EXTSELECTCLIPRGN with RGN_COPY: clipping by paths ends (the region is emitted after).
    virtual void ClipReset() {}
    // EMR_SAVEDC; EMR_RESTOREDC, leaving `depth` saved states.
    virtual void StateSaved() {}
    virtual void StateRestored(size_t) {}

    // For FillPath callers that set the pen or brush aside for one call.
    std::shared_ptr<KGSMetafileObject> m_pen, m_brush, m_font;

private:
    struct State {
        float viewportExtX = 1, viewportExtY = 1, windowExtX = 1, windowExtY = 1;
        float viewportOrgX = 0, viewportOrgY = 0, windowOrgX = 0, windowOrgY = 0;
        uint32_t mapMode = 1, stretchMode = 3;
        float miterLimit = 10.0f;
        uint32_t backgroundColour = 0xFFFFFFFF, textColour = 0xFFFFFFFF;
        uint32_t fillMode = 1;
        float brushOrgX = 0, brushOrgY = 0;
        uint32_t textAlign = 0;
    };
    struct Saved {
        State state;
        KDKPtr<KOSTransform> transform;
        std::shared_ptr<KGSMetafileObject> pen, brush, font;
        bool hasClip = false;
        std::vector<KGSClipRect> clip;
    };

    void Reset();
    bool Dispatch(uint32_t type, const uint8_t* data, uint32_t size);
    void ApplyTransform(KOSTransform* t); // takes a reference of its own; identity becomes null
    void RecomputeMapping();
    void EmitClip();
    void Store(uint32_t index, std::shared_ptr<KGSMetafileObject> object);
    void Select(uint32_t index);
    void Restore(int32_t relative);
    void BitmapOperation(uint32_t rop, const uint8_t* record, uint32_t size, uint32_t usage, uint32_t offBmi,
                         uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, float dx, float dy, float dw, float dh,
                         float sx, float sy, float sw, float sh);
    void Text(const uint8_t* record, uint32_t size, uint32_t emrTextAt, bool wide, const KGSMetafileTextBox* box);
    void Comment(const uint8_t* data, uint32_t size);
    static bool WalkRecord(void* self, kpl::DWORD type, const kpl::BYTE* data, kpl::UINT size);

    State m_state;
    KDKPtr<KOSTransform> m_transform;
    std::vector<std::shared_ptr<KGSMetafileObject>> m_objects;
    bool m_hasClip = false;
    std::vector<KGSClipRect> m_clip;
    KGSClipRect m_bounds{0, 0, 0, 0}; // the header's bounds, right and bottom exclusive
    KOS_POINTF m_position{0, 0};
    std::vector<Saved> m_saved;
    std::vector<uint32_t> m_pendingMask; // pixels of an SRCPAINT bitmap, 0xAARRGGBB
    int32_t m_maskWidth = 0, m_maskHeight = 0;
    uint8_t m_constantAlpha = 255;
    // The note of the last comment, for the next record.
    enum class Note { None, Text, Bitmap } m_note = Note::None;
    KGSMetafileTextBox m_noteText;
    float m_noteRects[8] = {};
    bool m_alphaBitmap = false; // the DIB of the bitmap operation is premultiplied with alpha
};
