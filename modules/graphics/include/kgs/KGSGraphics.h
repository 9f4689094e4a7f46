// KGSGraphics: the drawing context through which every window paint, page, thumbnail and image
// is drawn, with its printer and off-screen faces.
//
// Coordinates are f32 in the context's user space; the world transform maps them to device
// pixels. Rectangles are two corners x1, y1, x2, y2 and are drawn from (x1, y1) with width
// x2 - x1 and height y2 - y1 (corners are not reordered). Colours are 0xAARRGGBB, not
// premultiplied; the context's opacity (255 opaque) scales their alpha. Drawing operations
// report no failure. A context serves one thread at a time.
#pragma once

#include <cstdint>

#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"

KOS_DEFINE_ID(IID_KGSGraphics, "{A1551847-0EF8-439A-8B50-A5B99CA9EBD9}");
// Answered by every context of the graphics module's own implementation: lets one context reach
// another's surface (copies).
KOS_DEFINE_ID(IID_KGSGraphicsImplId, "{AA530ADC-5FB3-4008-BA0C-D2CBEB7BE298}");
KOS_DEFINE_ID(IID_KGSPrinterGraphics, "{7BF66E91-FC5A-4CBA-8109-86D90237AEA4}");
KOS_DEFINE_ID(IID_KGSOffScreenGraphics, "{21CF516F-0D20-4230-9260-88669E5138EF}");
// The type id of a recording context (CreateGroupGraphics), which is also a vector image.
KOS_DEFINE_ID(IID_KGSGroupGraphicsId, "{34CBA2F1-2463-4912-9FFE-2913A56613DF}");

// Font styles of DrawText and MeasureText.
enum KGS_FONT_STYLE : uint32_t {
    KGS_FONT_BOLD = 0x1,
    KGS_FONT_ITALIC = 0x2,
    KGS_FONT_UNDERLINE = 0x4,
    KGS_FONT_STRIKEOUT = 0x8,
};

// Text flags of DrawText and MeasureText.
enum KGS_TEXT_FLAGS : uint32_t {
    KGS_TEXT_NO_WRAP = 0x02,
    KGS_TEXT_ELLIPSIS = 0x04,
    KGS_TEXT_TYPOGRAPHIC = 0x08,
    // The size is not brought to 96 DPI.
    KGS_TEXT_SCREEN_SIZE = 0x10,
};

// Alignment of DrawText: within each group the first bit wins; no bit means top or left.
enum KGS_TEXT_ALIGN : uint32_t {
    KGS_ALIGN_TOP = 0x01,
    KGS_ALIGN_VCENTER = 0x02,
    KGS_ALIGN_BOTTOM = 0x04,
    KGS_ALIGN_LEFT = 0x08,
    KGS_ALIGN_HCENTER = 0x10,
    KGS_ALIGN_RIGHT = 0x20,
};

struct KOSSIZE {
    float width;
    float height;
};

// Stroke patterns (any other value draws solid).
enum KGS_DASH_STYLE : uint32_t {
    KGS_DASH_SOLID = 0,
    KGS_DASH_DASH = 1,
    KGS_DASH_DOT = 2,
    KGS_DASH_DASH_DOT = 3,
    KGS_DASH_DASH_DOT_DOT = 4,
};

// Line ends of DrawLines (any other value is round).
enum KGS_LINE_CAP : uint32_t {
    KGS_CAP_FLAT = 0,
    KGS_CAP_SQUARE = 1,
    KGS_CAP_ROUND = 2,
    KGS_CAP_TRIANGLE = 3,
};

// Corners (3 and any other value are round).
enum KGS_LINE_JOIN : uint32_t {
    KGS_JOIN_MITER = 0,
    KGS_JOIN_BEVEL = 1,
    KGS_JOIN_ROUND = 2,
};

// How SetClip and SetClipPath combine a shape with the clip (any other value keeps the clip).
enum KGS_CLIP_MODE : uint32_t {
    KGS_CLIP_REPLACE = 0,
    KGS_CLIP_EXCLUDE = 1,
    KGS_CLIP_XOR = 2,
    KGS_CLIP_INTERSECT = 3,
    KGS_CLIP_UNION = 4,
};

// The surface of a context.
enum KGS_GRAPHICS_KIND : uint32_t {
    KGS_GRAPHICS_WINDOW = 0x10000001,
    KGS_GRAPHICS_MEMORY = 0x10000002,
    KGS_GRAPHICS_IMAGE = 0x20000001,
    KGS_GRAPHICS_METAFILE = 0x20000002,
    KGS_GRAPHICS_PRINTER = 0x40000000,
};

class KGSGraphics : public KOSInterface {
public:
    virtual void DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                           float dx2, float dy2) = 0;
    virtual void DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x, float y) = 0;
    virtual void DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2) = 0;
    virtual void DrawImageAt(KGSImage* image, float x, float y) = 0;
    // The image the context draws into, lent (no reference is added); false when none.
    virtual bool GetImage(KGSImage** out) = 0;
    virtual void DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t* fontFamily,
                          float size, uint32_t style, uint32_t flags, uint32_t alignment, uint32_t colour) = 0;
    virtual KOSSIZE MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style,
                                uint32_t flags, uint32_t alignment) = 0;
    virtual void DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2) = 0;
    virtual KOSSIZE MeasureRichText(const char16_t* rtf) = 0;
    virtual float GetRichTextHeight(const char16_t* rtf, float width) = 0;
    // Open polyline; every vertex is rounded to a whole device pixel first.
    virtual void DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                           uint32_t startCap, uint32_t endCap, uint32_t join) = 0;
    virtual void DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join,
                          bool inset) = 0;
    virtual void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                               uint32_t join, bool inset) = 0;
    virtual void DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                             uint32_t join, bool inset) = 0;
    virtual void DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t dash,
                             uint32_t join, bool inset) = 0;
    virtual void FillPath(KOSShape* shape, uint32_t colour) = 0;
    virtual void FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour) = 0;
    virtual void FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour) = 0;
    virtual void FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour) = 0;
    virtual void SetSmoothing(bool on) = 0;
    virtual bool IsSmoothing() = 0;
    // Combines the clip with the shape (width 0) or with a band of that width along its outline.
    // A null shape with KGS_CLIP_REPLACE removes the clip; with any other mode changes nothing.
    virtual void SetClipPath(KOSShape* shape, float width, uint32_t mode) = 0;
    virtual void SetClip(KOSShape* shape, uint32_t mode) = 0;
    // Null resets the world transform to the identity.
    virtual void SetTransform(KOSTransform* transform) = 0;
    // A new copy of the world transform for the caller; false (out null) when it is the identity.
    virtual bool GetTransform(KOSTransform** out) = 0;
    virtual bool Reserved1(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual bool Reserved2(uint32_t a, uint32_t b) = 0;
    virtual void SetOpacity(uint8_t opacity) = 0;
    virtual uint8_t GetOpacity() = 0;
    // Pushes the transform, clip and smoothing (not the opacity); Restore pops them.
    virtual void Save() = 0;
    virtual void Restore() = 0;
};

class KGSPrinterGraphics : public KGSGraphics {
public:
    virtual KOSSIZE GetPageSize() = 0;
    virtual int32_t StartDocument(const char16_t* documentName) = 0;
    virtual int32_t EndDocument() = 0;
    virtual int32_t StartPage() = 0;
    virtual int32_t EndPage() = 0;
    virtual void DrawImageDirect(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                                 float dx2, float dy2) = 0;
    // The pixel size of the surface; false for metafile and printer contexts.
    virtual bool GetSize(float out[2]) = 0;
};

class KGSOffScreenGraphics : public KGSGraphics {
public:
    // Drawing happens only between BeginPaint and EndPaint; the copies work at any time.
    virtual void BeginPaint() = 0;
    virtual void EndPaint() = 0;
    // Copies the source rectangle of this surface into the destination rectangle of `target`
    // (a window or off-screen context of this implementation); coordinates are truncated.
    virtual void CopyTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx1, float sy1,
                        float sx2, float sy2) = 0;
    virtual void CopyRectTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx,
                            float sy) = 0;
    virtual void CopyAllTo(KGSGraphics* target, float x, float y, float sx, float sy) = 0;
    virtual void CopyAllToPoint(KGSGraphics* target, float x, float y) = 0;
};
