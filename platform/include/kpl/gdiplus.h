// The GDI+ subset the drawing code uses, over cairo: non-premultiplied 32-bit ARGB bitmaps,
// matrices, paths, pens, and a Graphics object that strokes and fills paths on a bitmap or a DC
// with a world transform, a combinable clip, antialiasing and saved states.
//
// Strokes and fills go to the target as cairo paths wherever the clip can be set as paths (an
// infinite clip, or replacements and intersections of unwidened paths): on a DC's surface
// (windows, memory DCs, printer PDFs, which thus stay vector) and on the parts of a Bitmap that
// are opaque. Elsewhere the coverage is rendered into an 8-bit mask, clipped, and the solid
// colour composited through it: on a Bitmap with straight (non-premultiplied) source-over
// arithmetic, so a colour of alpha A over a transparent pixel reads back exactly as that colour
// with alpha A; on a DC's cairo surface with cairo's OVER operator.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kpl/export.h"
#include "kpl/gdi.h"

namespace kpl::gdiplus {

enum Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
};

using ARGB = uint32_t;

struct PointF {
    float X;
    float Y;
};

struct RectF {
    float X;
    float Y;
    float Width;
    float Height;
};

// Follows the GDI+ Matrix: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
class Matrix {
public:
    Matrix() = default;
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy) : m{m11, m12, m21, m22, dx, dy} {}
    // m11, m12, m21, m22, dx, dy.
    void GetElements(float out[6]) const
    {
        for (int i = 0; i < 6; ++i) out[i] = m[i];
    }
    bool IsIdentity() const { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0; }
    PointF Apply(PointF p) const { return {m[0] * p.X + m[2] * p.Y + m[4], m[1] * p.X + m[3] * p.Y + m[5]}; }

    float m[6] = {1, 0, 0, 1, 0, 0};
};

enum DashStyle : int { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3, DashStyleDashDotDot = 4 };
enum LineCap : int { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
enum LineJoin : int { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum PenAlignment : int { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum CombineMode : int {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
};
enum FillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };
enum SmoothingMode : int {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum InterpolationMode : int { InterpolationModeDefault = 0, InterpolationModeHighQualityBicubic = 7 };
enum TextRenderingHint : int { TextRenderingHintSystemDefault = 0, TextRenderingHintAntiAlias = 4 };

// Text: a font is a family name, a size in points (at 96 DPI, so 12 points are 16 pixels) and
// FontStyle bits; text is laid out with pango. A family that is not installed is drawn with
// whatever fontconfig substitutes.
enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};
enum StringAlignment : int { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming : int { StringTrimmingNone = 0, StringTrimmingEllipsisCharacter = 3 };
inline constexpr int StringFormatFlagsNoWrap = 0x1000;
inline constexpr int StringFormatFlagsNoClip = 0x4000;

struct Font {
    std::u16string family;
    float size = 12.0f; // points
    int style = FontStyleRegular;
};

// Follows StringFormat: alignment (horizontal), line alignment (vertical), trimming and the
// no-wrap and no-clip flags. Notes: the typographic format lays text out like the default one
// (pango adds no padding either way); other flags are not supported.
struct StringFormat {
    int flags = 0;
    StringTrimming trimming = StringTrimmingNone;
    StringAlignment alignment = StringAlignmentNear;
    StringAlignment lineAlignment = StringAlignmentNear;
    bool typographic = false;
};

// Follows FontFamily's constructor succeeding: true when fontconfig lists a family of that name
// (case-insensitive).
KPL_API bool IsFontFamilyInstalled(std::u16string_view family);
// Follows InstalledFontCollection::GetFamilies: the name of every family fontconfig lists, each
// once, in the order fontconfig gives them.
KPL_API std::vector<std::u16string> GetInstalledFontFamilies();
// Follows FontFamily::IsStyleAvailable: regular, bold and italic need a face of the family
// (oblique counts as italic); underline and strike-out are drawn for every face.
KPL_API bool IsFontStyleAvailable(std::u16string_view family, int style);
// Follows FontFamily::GenericSansSerif: the installed family fontconfig answers for "sans-serif".
KPL_API std::u16string GenericSansSerifFamily();
// The distance in pixels from the top of a line of the font to its baseline.
KPL_API float GetFontAscent(const Font& font);
// Starts loading the font configuration (its files read, the font caches mapped) on a thread of
// its own, so that a program's first text does not wait for it; does nothing after the first call.
KPL_API void PrepareFonts();

// A pen of `width` world units. A width of 0 or less draws a line one device pixel wide.
// Dashes are the GDI+ patterns in multiples of the width (dash 3-1, dot 1-1), drawn with flat
// dash ends. The triangle cap adds a triangle reaching half the width beyond the line's end.
struct Pen {
    ARGB color = 0xFF000000;
    float width = 1.0f;
    DashStyle dash = DashStyleSolid;
    LineCap startCap = LineCapFlat;
    LineCap endCap = LineCapFlat;
    LineJoin join = LineJoinMiter;
    PenAlignment alignment = PenAlignmentCenter;
    float miterLimit = 10.0f;
};

// Follows GraphicsPath: figures of lines and cubic Béziers. A widened path (Widen) covers the
// band its pen would stroke instead of its inside.
class KPL_API GraphicsPath {
public:
    enum Op : uint8_t { MoveTo, LineTo, CurveTo, Close };

    explicit GraphicsPath(FillMode mode = FillModeAlternate) : fillMode(mode) {}

    // A new figure is started by the first point after StartFigure or CloseFigure.
    void StartFigure() { m_open = false; }
    void CloseFigure();
    void AddLine(PointF a, PointF b);
    void AddLines(const PointF* points, int count);
    // Closed figures. Rectangles and ellipses start at (X, Y); negative sizes are kept.
    void AddRectangle(RectF r);
    void AddEllipse(RectF r);
    void AddPolygon(const PointF* points, int count);
    // Appends the figures of `other`; with `connect` its first figure continues this path's open
    // figure with a line.
    void AddPath(const GraphicsPath& other, bool connect);
    void Transform(const Matrix& m);
    // Bounds of the points (control points included).
    RectF GetBounds() const;
    // The path now stands for the band `pen` covers along it.
    void Widen(const Pen& pen) { widenPen = pen; }
    bool IsEmpty() const { return ops.empty(); }

    std::vector<Op> ops;
    std::vector<PointF> points; // LineTo and MoveTo one each, CurveTo three
    FillMode fillMode;
    std::optional<Pen> widenPen;

private:
    void Point(PointF p);
    bool m_open = false;
};

// Pixel buffers: those of a page image and larger go on huge pages where the system offers
// them, so that a new picture's memory is not first touched 4 KiB at a time.
KPL_API void* AllocatePixels(size_t bytes);
KPL_API void FreePixels(void* p, size_t bytes) noexcept;

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocatePixels(count * sizeof(T)));
    }
    void deallocate(T* p, size_t count) noexcept { FreePixels(p, count * sizeof(T)); }
    template <class U>
    friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&)
    {
        return true;
    }
};

// Follows a GDI+ Bitmap in PixelFormat32bppARGB: straight 0xAARRGGBB pixels, top row first,
// no padding. A bitmap of a size the platform refuses (zero, negative, or more than
// kMaxBitmapPixels) exists without pixels: its size is 0 and its last status InvalidParameter
// or OutOfMemory.
class Graphics;

class KPL_API Bitmap {
public:
    static constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

    // Transparent black.
    Bitmap(int width, int height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    bool IsValid() const { return !m_pixels.empty(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    Status GetLastStatus() const { return m_status; }
    void SetLastStatus(Status s) { m_status = s; }
    // width * height pixels; null for an invalid bitmap. Strokes a Graphics still holds for the
    // bitmap are drawn first. Asking for them to write counts as a change (Graphics forgets what
    // it knew of the bitmap's opaque rows).
    uint32_t* Pixels()
    {
        if (m_pending != nullptr) Settle();
        ++m_version;
        return m_pixels.empty() ? nullptr : m_pixels.data();
    }
    const uint32_t* Pixels() const
    {
        if (m_pending != nullptr) Settle();
        return m_pixels.empty() ? nullptr : m_pixels.data();
    }
    std::unique_ptr<Bitmap> Clone() const;

private:
    friend class Graphics; // draws into the pixels without counting it as a change
    // Draws what a Graphics holds back for the bitmap (see Graphics::SetDrawingThreads).
    void Settle() const;
    int m_width = 0;
    int m_height = 0;
    Status m_status = Ok;
    std::vector<uint32_t, PixelAllocator<uint32_t>> m_pixels;
    uint64_t m_version = 0;
    mutable Graphics* m_pending = nullptr; // the Graphics holding strokes back for these pixels
};

class KPL_API Graphics {
public:
    // A Graphics drawing on the DC's surface (its origin, clip rectangle and clip region apply),
    // or on the bitmap. Null for a null or invalid target. The target must outlive the Graphics.
    static std::unique_ptr<Graphics> FromHDC(HDC dc);
    static std::unique_ptr<Graphics> FromImage(Bitmap* bitmap);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status GetLastStatus() const { return m_status; }

    void SetTransform(const Matrix& m) { m_state.world = m; }
    void ResetTransform() { m_state.world = Matrix(); }
    Matrix GetTransform() const { return m_state.world; }

    // Combines the clip with the path (in world coordinates); the clip starts infinite.
    Status SetClip(const GraphicsPath& path, CombineMode mode);
    void ResetClip();
    bool IsClipInfinite() const { return m_state.clip == nullptr && !m_state.clipPaths; }
    // The clip as a GDI region in device coordinates (a new object the caller deletes); null
    // when the clip is infinite.
    HRGN GetClipHRGN() const;
    // Follows Graphics::GetClipBounds: the bounding rectangle, in world coordinates, of the area
    // the clip lets drawing through. Notes: an infinite clip is bounded by the target (the DC's
    // drawable area or the bitmap); a clip kept only as a mask (after an exclusion, union or xor)
    // counts as the whole target; a world transform that cannot be inverted fails.
    Status GetClipBounds(RectF* rect) const;

    // On (the default), strokes and fills go to the target as paths where the clip allows it;
    // off, every one goes through a coverage mask (the reference the paths are compared with).
    void SetDrawAsPaths(bool on) { m_drawAsPaths = on; }

    // On a Bitmap, strokes and fills that go onto opaque pixels as paths are held back and drawn
    // together, in horizontal bands on several threads, when anything needs the pixels: another
    // kind of drawing (text, pictures, masked strokes), reading or writing them through the
    // Bitmap, or the end of the Graphics. The result is that of drawing them one by one. `threads`
    // 0 (the default) uses the cores this process may run on, at most 8, and draws on the caller's
    // thread alone for little work or one core; 1 draws every stroke at once as it comes; more
    // draws that many bands whatever the work.
    void SetDrawingThreads(unsigned threads);

    void SetSmoothingMode(SmoothingMode mode) { m_state.smoothing = mode; }
    SmoothingMode GetSmoothingMode() const { return m_state.smoothing; }
    void SetInterpolationMode(InterpolationMode mode) { m_state.interpolation = mode; }
    InterpolationMode GetInterpolationMode() const { return m_state.interpolation; }
    void SetTextRenderingHint(TextRenderingHint hint) { m_state.textHint = hint; }
    TextRenderingHint GetTextRenderingHint() const { return m_state.textHint; }

    // Follows Graphics::Save/Restore: Restore(s) returns to the state saved as s and forgets s
    // and every state saved after it; an unknown state changes nothing.
    uint32_t Save();
    Status Restore(uint32_t state);

    Status DrawPath(const Pen& pen, const GraphicsPath& path);
    Status FillPath(ARGB color, const GraphicsPath& path);
    Status FillRectangle(ARGB color, RectF r);
    Status FillEllipse(ARGB color, RectF r);

    // Follows Graphics::DrawString: the text laid out in `layout` (wrapped at its width unless
    // no-wrap; clipped to it unless no-clip; a width or height of 0 means no limit on that axis)
    // and filled with `color`. Notes: lines are always antialiased; `length` -1 means up to the
    // terminator.
    Status DrawString(const char16_t* text, int length, const Font& font, const RectF& layout,
                      const StringFormat& format, ARGB color);
    // Follows Graphics::MeasureString: the box the laid-out lines take, placed as DrawString would
    // place them in `layout`.
    Status MeasureString(const char16_t* text, int length, const Font& font, const RectF& layout,
                         const StringFormat& format, RectF* bounds) const;
    // Follows Graphics::DrawImage with a source rectangle in pixels and an image attribute that
    // scales alpha by `opacity` (0..1). The source is clamped at its edges when sampled; smoothing
    // by InterpolationModeHighQualityBicubic, else bilinear.
    Status DrawImage(const Bitmap& image, const RectF& dest, const RectF& source, float opacity = 1.0f);

    struct Impl;

private:
    struct ClipPaths;
    struct State {
        Matrix world;
        void* clip = nullptr; // cairo A8 surface over the device bounds; null: infinite, or kept as clipPaths
        // The same clip as paths to intersect, when it can be so expressed; null otherwise.
        std::shared_ptr<const ClipPaths> clipPaths;
        SmoothingMode smoothing = SmoothingModeNone;
        InterpolationMode interpolation = InterpolationModeDefault;
        TextRenderingHint textHint = TextRenderingHintSystemDefault;
    };
    Graphics() = default;
    void SetClipSurface(void* surface);

    struct Batch;
    HDC m_dc = nullptr;
    Bitmap* m_bitmap = nullptr;
    std::unique_ptr<Batch> m_batch; // strokes held back for the bitmap, or null
    unsigned m_threads = 0;
    void* m_canvas = nullptr; // cairo context over the bitmap's pixels, made on first need
    bool m_drawAsPaths = true;
    // Rows of the bitmap known to be wholly opaque (drawing never lowers alpha), valid while
    // the bitmap's version is m_opaqueVersion.
    std::vector<uint8_t> m_opaqueRows;
    uint64_t m_opaqueVersion = 0;
    RECT m_bounds{}; // drawable area in device coordinates
    Status m_status = Ok;
    State m_state;
    std::vector<std::pair<uint32_t, State>> m_saved;
    uint32_t m_nextState = 1;
    friend struct Impl;
};

} // namespace kpl::gdiplus
