#include "KGSMetafileConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "images/KGSBitmapImageImpl.h"
#include "kpl/gdiplus.h"

namespace {

// Record types walked here.
enum : uint32_t {
    kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6, kPolyPolyline = 7,
    kPolyPolygon = 8, kSetWindowExtEx = 9, kSetWindowOrgEx = 10, kSetViewportExtEx = 11, kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13, kEof = 14, kSetMapMode = 17, kSetPolyFillMode = 19, kSetStretchBltMode = 21,
    kSetTextAlign = 22, kSetTextColor = 24, kSetBkColor = 25, kOffsetClipRgn = 26, kMoveToEx = 27,
    kExcludeClipRect = 29, kIntersectClipRect = 30, kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDC = 33,
    kRestoreDC = 34, kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
    kCreateBrushIndirect = 39, kDeleteObject = 40, kEllipse = 42, kRectangle = 43, kLineTo = 54, kPolyDraw = 56,
    kSetMiterLimit = 58, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63,
    kStrokePath = 64, kAbortPath = 68, kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77,
    kSetDIBitsToDevice = 80, kStretchDIBits = 81, kExtCreateFontIndirectW = 82, kExtTextOutA = 83,
    kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87, kPolyBezierTo16 = 88,
    kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91, kPolyDraw16 = 92, kExtCreatePen = 95,
    kPolyTextOutA = 96, kPolyTextOutW = 97, kWidenPath = 66, kSelectClipPath = 67, kGdiComment = 70,
    kAlphaBlend = 114,
};

constexpr uint32_t kSrcCopy = 0xCC0020, kSrcPaint = 0xEE0086, kSrcAnd = 0x8800C6, kBlackness = 0x42,
                   kPatCopy = 0xF00021, kWhiteness = 0xFF0062;
constexpr uint32_t kEtoGlyphIndex = 0x10;
constexpr size_t kMaxPoints = 1u << 24;

// Bounds-checked little-endian reads of a record's data (the bytes after type and size); an
// offset outside the data reads 0 and marks the reader as short.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    bool ok = true;
    bool Has(uint64_t at, uint64_t n) const { return at + n <= size; }
    uint32_t U32(uint64_t at)
    {
        if (!Has(at, 4)) return ok = false, 0;
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    }
    int32_t I32(uint64_t at) { return static_cast<int32_t>(U32(at)); }
    int16_t I16(uint64_t at)
    {
        if (!Has(at, 2)) return ok = false, 0;
        int16_t v;
        std::memcpy(&v, data + at, 2);
        return v;
    }
    float F32(uint64_t at) { return std::bit_cast<float>(U32(at)); }
};

uint32_t ColourOf(uint32_t colorref)
{
    return 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

KDKPtr<KOSTransform> FromXform(Reader& r, uint64_t at)
{
    const double m[6] = {r.F32(at), r.F32(at + 8), r.F32(at + 16), r.F32(at + 4), r.F32(at + 12), r.F32(at + 20)};
    KDKPtr<KOSTransform> t;
    if (r.ok && KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateFromMatrix(m, &t);
    return t;
}

KDKPtr<KOSTransform> Clone(KOSTransform* t)
{
    KDKPtr<KOSTransform> copy;
    if (t != nullptr && KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateCopy(t, nullptr, &copy);
    return copy;
}

// ---- clip regions as disjoint rectangles ----

bool Empty(const KGSClipRect& r) { return r.left >= r.right || r.top >= r.bottom; }

void Subtract(const KGSClipRect& a, const KGSClipRect& b, std::vector<KGSClipRect>& out)
{
    const KGSClipRect i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                        std::min(a.bottom, b.bottom)};
    if (Empty(i)) {
        out.push_back(a);
        return;
    }
    const KGSClipRect pieces[4] = {{a.left, a.top, a.right, i.top},
                                   {a.left, i.top, i.left, i.bottom},
                                   {i.right, i.top, a.right, i.bottom},
                                   {a.left, i.bottom, a.right, a.bottom}};
    for (const KGSClipRect& p : pieces)
        if (!Empty(p)) out.push_back(p);
}

std::vector<KGSClipRect> Minus(const std::vector<KGSClipRect>& a, const std::vector<KGSClipRect>& b)
{
    std::vector<KGSClipRect> result = a;
    for (const KGSClipRect& cut : b) {
        std::vector<KGSClipRect> next;
        for (const KGSClipRect& r : result) Subtract(r, cut, next);
        result.swap(next);
    }
    return result;
}

std::vector<KGSClipRect> And(const std::vector<KGSClipRect>& a, const std::vector<KGSClipRect>& b)
{
    std::vector<KGSClipRect> result;
    for (const KGSClipRect& x : a)
        for (const KGSClipRect& y : b) {
            const KGSClipRect i{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
                                std::min(x.bottom, y.bottom)};
            if (!Empty(i)) result.push_back(i);
        }
    return result;
}

std::vector<KGSClipRect> Or(const std::vector<KGSClipRect>& a, const std::vector<KGSClipRect>& b)
{
    std::vector<KGSClipRect> result = a;
    for (const KGSClipRect& r : Minus(b, a)) result.push_back(r);
    return result;
}

// ---- DIBs ----

uint32_t Div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// The straight colour channel that premultiplies by `a` to `p` as the drawing layer does it, so
// that the pixels drawn from it are those the premultiplied value stood for.
uint32_t Unpremultiply(uint32_t p, uint32_t a)
{
    if (a == 0) return 0;
    uint32_t u = std::min<uint32_t>(255, (p * 255 + a / 2) / a);
    while (u > 0 && Div255(u * a) > p) --u;
    while (u < 255 && Div255(u * a) < p) ++u;
    return u;
}

// The pixels (top row first) of a 24- or 32-bit BI_RGB DIB, opaque, or with `alpha` the 32-bit
// pixels' premultiplied alpha made straight; false for any other.
bool ReadDib(const uint8_t* record, uint64_t size, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits, uint64_t cbBits,
             std::vector<uint32_t>& pixels, int32_t& width, int32_t& height, bool alpha)
{
    if (cbBmi < 40 || offBmi + cbBmi > size || offBits + cbBits > size) return false;
    Reader r{record + offBmi, static_cast<uint32_t>(cbBmi)};
    const int32_t w = r.I32(4), h = r.I32(8);
    const uint32_t bits = r.U32(12) >> 16, compression = r.U32(16);
    if (!r.ok || w <= 0 || h == 0 || h == INT32_MIN || compression != 0 || (bits != 24 && bits != 32)) return false;
    const uint64_t absH = static_cast<uint64_t>(std::abs(h));
    if (static_cast<uint64_t>(w) * absH > kpl::gdiplus::Bitmap::kMaxBitmapPixels) return false;
    const uint64_t stride = (static_cast<uint64_t>(w) * bits / 8 + 3) & ~uint64_t{3};
    if (stride * absH > cbBits) return false;
    pixels.assign(static_cast<size_t>(w) * absH, 0);
    const uint8_t* base = record + offBits;
    for (uint64_t y = 0; y < absH; ++y) {
        const uint8_t* row = base + (h > 0 ? absH - 1 - y : y) * stride;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + static_cast<uint64_t>(x) * (bits / 8);
            if (alpha && bits == 32) {
                const uint32_t a = p[3];
                pixels[y * w + x] = a << 24 | Unpremultiply(p[2], a) << 16 | Unpremultiply(p[1], a) << 8 |
                                    Unpremultiply(p[0], a);
            } else {
                pixels[y * w + x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
        }
    }
    width = w;
    height = static_cast<int32_t>(absH);
    return true;
}

} // namespace

KGSMetafileConverter::~KGSMetafileConverter() = default;

void KGSMetafileConverter::Reset()
{
    m_state = State{};
    m_transform.Release();
    m_objects.clear();
    m_saved.clear();
    m_pen.reset();
    m_brush.reset();
    m_font.reset();
    m_position = {0, 0};
    m_hasClip = false;
    m_clip.clear();
    m_bounds = {0, 0, 0, 0};
    m_pendingMask.clear();
    m_note = Note::None;
    m_constantAlpha = 255;
    m_alphaBitmap = false;
}

bool KGSMetafileConverter::Convert(kpl::HENHMETAFILE metafile)
{
    if (metafile == nullptr) return false;
    Reset();
    return kpl::EnumEnhMetaFileRecords(metafile, &KGSMetafileConverter::WalkRecord, this);
}

bool KGSMetafileConverter::WalkRecord(void* self, kpl::DWORD type, const kpl::BYTE* data, kpl::UINT size)
{
    return static_cast<KGSMetafileConverter*>(self)->Dispatch(type, data, size);
}

void KGSMetafileConverter::ApplyTransform(KOSTransform* t)
{
    if (t != nullptr && t->IsIdentity()) t = nullptr;
    m_transform = t;
    SetTransform(t);
}

void KGSMetafileConverter::RecomputeMapping()
{
    KDKPtr<KOSTransform> t;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&t)) return;
    t->Translate(-m_state.windowOrgX, -m_state.windowOrgY);
    if (m_state.windowExtX != 0 && m_state.windowExtY != 0)
        t->Scale(m_state.viewportExtX / m_state.windowExtX, m_state.viewportExtY / m_state.windowExtY);
    t->Translate(m_state.viewportOrgX, m_state.viewportOrgY);
    ApplyTransform(t.Get());
}

void KGSMetafileConverter::EmitClip()
{
    BeginPath(2);
    if (m_hasClip)
        for (const KGSClipRect& r : m_clip)
            DrawRectangle(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                          static_cast<float>(r.bottom));
    EndPath();
    SetClipPath();
}

void KGSMetafileConverter::Store(uint32_t index, std::shared_ptr<KGSMetafileObject> object)
{
    // The table holds at most as many entries as a metafile can name handles.
    if (index >= 0x10000) return;
    if (m_objects.size() <= index) m_objects.resize(index + 1);
    m_objects[index] = std::move(object);
}

void KGSMetafileConverter::Select(uint32_t index)
{
    if (index & 0x80000000u) {
        const uint32_t stock = index & 0x7FFFFFFF;
        static const uint32_t kBrushes[] = {0xFFFFFFFF, 0xFFC0C0C0, 0xFF808080, 0xFF404040, 0xFF000000};
        if (stock <= 4) {
            m_brush = std::make_shared<KGSMetafileObject>();
            m_brush->kind = KGSMetafileObject::Brush;
            m_brush->brush.colour = kBrushes[stock];
        } else if (stock == 5) {
            m_brush.reset();
        } else if (stock == 6 || stock == 7) {
            m_pen = std::make_shared<KGSMetafileObject>();
            m_pen->pen = KGSMetafilePen{0, 2, 0, 0, 0, stock == 6 ? 0xFFFFFFFFu : 0xFF000000u};
        } else if (stock == 8) {
            m_pen.reset();
        }
        return;
    }
    if (index >= m_objects.size() || !m_objects[index]) return;
    const auto& object = m_objects[index];
    switch (object->kind) {
    case KGSMetafileObject::Pen: m_pen = object; break;
    case KGSMetafileObject::Brush: m_brush = object; break;
    case KGSMetafileObject::Font: m_font = object; break;
    }
}

void KGSMetafileConverter::Restore(int32_t relative)
{
    // -n takes the n-th state counted back from the last saved; other indices fall outside.
    const int64_t at = static_cast<int64_t>(m_saved.size()) + relative;
    if (relative >= 0 || at < 0) return;
    Saved& s = m_saved[static_cast<size_t>(at)];
    m_state = s.state;
    m_pen = s.pen;
    m_brush = s.brush;
    m_font = s.font;
    m_hasClip = s.hasClip;
    m_clip = s.clip;
    EmitClip();
    ApplyTransform(s.transform.Get());
    m_saved.erase(m_saved.begin() + at, m_saved.end());
    StateRestored(m_saved.size());
}

void KGSMetafileConverter::Comment(const uint8_t* data, uint32_t size)
{
    Reader r{data, size};
    const uint32_t count = r.U32(0), tag = r.U32(4);
    if (!r.ok || count < 4 || count > size - 4) return;
    Reader note{data + 8, count - 4};
    if (tag == kNoteAlpha) {
        const uint32_t index = note.U32(0), alpha = note.U32(4);
        if (!note.ok || alpha > 255 || index >= m_objects.size() || !m_objects[index]) return;
        KGSMetafileObject& object = *m_objects[index];
        uint32_t& colour = object.kind == KGSMetafileObject::Pen ? object.pen.colour : object.brush.colour;
        if (object.kind != KGSMetafileObject::Font) colour = (alpha << 24) | (colour & 0xFFFFFF);
    } else if (tag == kNoteText) {
        KGSMetafileTextBox box;
        box.x1 = note.F32(0), box.y1 = note.F32(4), box.x2 = note.F32(8), box.y2 = note.F32(12);
        box.size = note.F32(16);
        box.style = note.U32(20), box.flags = note.U32(24), box.alignment = note.U32(28), box.colour = note.U32(32);
        const uint32_t length = note.U32(36);
        // Numbers from the file that are not finite have no drawing.
        const bool finite = std::isfinite(box.x1) && std::isfinite(box.y1) && std::isfinite(box.x2) &&
                            std::isfinite(box.y2) && std::isfinite(box.size);
        if (!note.ok || !finite || length > 0x10000 || !note.Has(40, uint64_t{length} * 2)) return;
        for (uint32_t i = 0; i < length; ++i)
            box.face.push_back(static_cast<char16_t>(static_cast<uint16_t>(note.I16(40 + 2 * uint64_t{i}))));
        m_noteText = std::move(box);
        m_note = Note::Text;
    } else if (tag == kNoteBitmap) {
        bool finite = true;
        for (int i = 0; i < 8; ++i) {
            m_noteRects[i] = note.F32(4 * static_cast<uint64_t>(i));
            finite = finite && std::isfinite(m_noteRects[i]);
        }
        if (note.ok && finite) m_note = Note::Bitmap;
    }
}

bool KGSMetafileConverter::Dispatch(uint32_t type, const uint8_t* data, uint32_t size)
{
    Reader r{data, size};
    // A note holds for the record right after its comment.
    const Note note = type == kGdiComment ? Note::None : std::exchange(m_note, Note::None);
    // The record as a whole (offsets in records count from its type field).
    const uint8_t* record = data - 8;
    const uint64_t recordSize = uint64_t{size} + 8;
    std::vector<KOS_POINTF> points;
    auto readPoints = [&](uint64_t at, uint32_t count, bool small) {
        points.clear();
        if (count > kMaxPoints || !r.Has(at, uint64_t{count} * (small ? 4 : 8))) return false;
        points.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (small)
                points[i] = {static_cast<float>(r.I16(at + 4 * i)), static_cast<float>(r.I16(at + 4 * i + 2))};
            else
                points[i] = {static_cast<float>(r.I32(at + 8 * i)), static_cast<float>(r.I32(at + 8 * i + 4))};
        }
        return true;
    };
    switch (type) {
    case kpl::EMR_HEADER:
        // The frame's right and bottom are inclusive; the largest coordinate stays as it is.
        if (r.Has(0, 16)) {
            const auto past = [](int32_t edge) { return edge == INT32_MAX ? edge : edge + 1; };
            m_bounds = {r.I32(0), r.I32(4), past(r.I32(8)), past(r.I32(12))};
        }
        break;
    case kPolyBezier: case kPolyBezier16: case kPolygon: case kPolygon16: case kPolyline: case kPolyline16: {
        const bool small = type >= kPolyBezier16;
        if (!readPoints(20, r.U32(16), small)) break;
        if (type == kPolyBezier || type == kPolyBezier16) {
            DrawBezier(points.data(), static_cast<uint32_t>(points.size()));
        } else if (type == kPolyline || type == kPolyline16) {
            DrawPolyline(points.data(), static_cast<uint32_t>(points.size()));
        } else if (!points.empty()) {
            if (!m_brush) {
                KOS_POINTF offset{m_state.brushOrgX, m_state.brushOrgY};
                if (m_transform.IsValid()) m_transform->InverseTransformPoint(&offset);
                for (KOS_POINTF& p : points) p.x += offset.x, p.y += offset.y;
            }
            DrawPolygon(points.data(), static_cast<uint32_t>(points.size()));
        }
        break;
    }
    case kPolyBezierTo: case kPolyBezierTo16: case kPolylineTo: case kPolylineTo16: {
        const bool small = type >= kPolyBezier16;
        if (!readPoints(20, r.U32(16), small) || points.empty()) break;
        points.insert(points.begin(), m_position);
        if (type == kPolyBezierTo || type == kPolyBezierTo16)
            DrawBezier(points.data(), static_cast<uint32_t>(points.size()));
        else
            DrawPolyline(points.data(), static_cast<uint32_t>(points.size()));
        m_position = points.back();
        break;
    }
    case kPolyPolyline: case kPolyPolyline16: case kPolyPolygon: case kPolyPolygon16: {
        const bool small = type == kPolyPolyline16 || type == kPolyPolygon16;
        const bool polygon = type == kPolyPolygon || type == kPolyPolygon16;
        const uint32_t polys = r.U32(16), total = r.U32(20);
        if (!r.ok || polys > kMaxPoints || !r.Has(24, uint64_t{polys} * 4)) break;
        const uint64_t pointsAt = 24 + uint64_t{polys} * 4;
        std::vector<KOS_POINTF> all;
        if (!readPoints(pointsAt, total, small)) break;
        all.swap(points);
        if (polygon) BeginPath(1);
        uint64_t first = 0;
        for (uint32_t i = 0; i < polys; ++i) {
            const uint32_t n = r.U32(24 + 4 * uint64_t{i});
            if (first + n > all.size()) break;
            if (n > 0) {
                if (polygon) {
                    DrawPolygon(all.data() + first, n);
                    CloseFigure();
                } else {
                    DrawPolyline(all.data() + first, n);
                }
            }
            first += n;
        }
        if (polygon) {
            EndPath();
            EndPolyPolygon();
        }
        break;
    }
    case kSetWindowExtEx: case kSetWindowOrgEx: case kSetViewportExtEx: case kSetViewportOrgEx: {
        const float x = static_cast<float>(r.I32(0)), y = static_cast<float>(r.I32(4));
        if (!r.ok) break;
        if (type == kSetWindowExtEx) m_state.windowExtX = x, m_state.windowExtY = y;
        if (type == kSetWindowOrgEx) m_state.windowOrgX = x, m_state.windowOrgY = y;
        if (type == kSetViewportExtEx) m_state.viewportExtX = x, m_state.viewportExtY = y;
        if (type == kSetViewportOrgEx) m_state.viewportOrgX = x, m_state.viewportOrgY = y;
        RecomputeMapping();
        break;
    }
    case kSetBrushOrgEx:
        m_state.brushOrgX = static_cast<float>(r.I32(0));
        m_state.brushOrgY = static_cast<float>(r.I32(4));
        break;
    case kEof:
        End();
        return false;
    case kSetMapMode: m_state.mapMode = r.U32(0); break;
    case kSetPolyFillMode: m_state.fillMode = r.U32(0); break;
    case kSetStretchBltMode: m_state.stretchMode = r.U32(0); break;
    case kSetTextAlign: m_state.textAlign = r.U32(0); break;
    case kSetMiterLimit: m_state.miterLimit = r.F32(0); break;
    case kSetTextColor: if (r.Has(0, 4)) m_state.textColour = ColourOf(r.U32(0)); break;
    case kSetBkColor: if (r.Has(0, 4)) m_state.backgroundColour = ColourOf(r.U32(0)); break;
    case kOffsetClipRgn: {
        const int32_t dx = r.I32(0), dy = r.I32(4);
        if (!r.ok) break;
        if (m_hasClip)
            for (KGSClipRect& c : m_clip) c = {c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
        EmitClip();
        break;
    }
    case kMoveToEx:
        if (r.Has(0, 8)) m_position = {static_cast<float>(r.I32(0)), static_cast<float>(r.I32(4))};
        break;
    case kExcludeClipRect: case kIntersectClipRect: {
        const KGSClipRect rect{r.I32(0), r.I32(4), r.I32(8), r.I32(12)};
        if (!r.ok) break;
        if (type == kIntersectClipRect) {
            m_clip = m_hasClip ? And(m_clip, {rect}) : (Empty(rect) ? std::vector<KGSClipRect>{} : std::vector{rect});
        } else {
            // Without a region the rectangle is cut from the metafile's bounds.
            m_clip = Minus(m_hasClip ? m_clip : std::vector<KGSClipRect>{m_bounds}, {rect});
        }
        m_hasClip = true;
        EmitClip();
        break;
    }
    case kScaleViewportExtEx: case kScaleWindowExtEx: {
        const int32_t xn = r.I32(0), xd = r.I32(4), yn = r.I32(8), yd = r.I32(12);
        if (!r.ok || xd == 0 || yd == 0) break;
        float& ex = type == kScaleViewportExtEx ? m_state.viewportExtX : m_state.windowExtX;
        float& ey = type == kScaleViewportExtEx ? m_state.viewportExtY : m_state.windowExtY;
        ex = ex * static_cast<float>(xn) / static_cast<float>(xd);
        ey = ey * static_cast<float>(yn) / static_cast<float>(yd);
        RecomputeMapping();
        break;
    }
    case kSaveDC:
        m_saved.push_back({m_state, Clone(m_transform.Get()), m_pen, m_brush, m_font, m_hasClip, m_clip});
        StateSaved();
        break;
    case kRestoreDC:
        if (r.Has(0, 4)) Restore(r.I32(0));
        break;
    case kSetWorldTransform: {
        KDKPtr<KOSTransform> t = FromXform(r, 0);
        if (r.ok) ApplyTransform(t.Get());
        break;
    }
    case kModifyWorldTransform: {
        KDKPtr<KOSTransform> t = FromXform(r, 0);
        const uint32_t mode = r.U32(24);
        if (!r.ok || !t.IsValid()) break;
        if (mode == 1) {
            ApplyTransform(nullptr);
        } else if (mode == 2 || mode == 3) {
            if (!m_transform.IsValid()) {
                ApplyTransform(t.Get());
            } else if (mode == 2) {
                // The record's matrix first, then the current transform.
                t->Multiply(m_transform.Get());
                ApplyTransform(t.Get());
            } else {
                KDKPtr<KOSTransform> current = Clone(m_transform.Get());
                if (current.IsValid()) {
                    current->Multiply(t.Get());
                    ApplyTransform(current.Get());
                }
            }
        }
        break;
    }
    case kSelectObject:
        if (r.Has(0, 4)) Select(r.U32(0));
        break;
    case kCreatePen: {
        const uint32_t index = r.U32(0), style = r.U32(4);
        const int32_t width = r.I32(8);
        const uint32_t colour = r.U32(16);
        if (!r.ok) break;
        const uint32_t kind = style & 0x0F;
        std::shared_ptr<KGSMetafileObject> pen;
        if (kind <= 4 || kind == 6) {
            pen = std::make_shared<KGSMetafileObject>();
            pen->pen = KGSMetafilePen{kind == 6 ? 0u : kind, 2, 0, kind == 6 ? 1u : 0u, static_cast<float>(width),
                                      ColourOf(colour)};
        }
        Store(index, pen);
        break;
    }
    case kExtCreatePen: {
        const uint32_t index = r.U32(0), style = r.U32(20), width = r.U32(24), brushStyle = r.U32(28),
                       colour = r.U32(32);
        if (!r.ok) break;
        const uint32_t kind = style & 0x0F;
        std::shared_ptr<KGSMetafileObject> pen;
        if ((kind <= 4 || kind == 6) && brushStyle == 0) {
            pen = std::make_shared<KGSMetafileObject>();
            pen->pen = KGSMetafilePen{kind == 6 ? 0u : kind, 2, 0, kind == 6 ? 1u : 0u, static_cast<float>(width),
                                      ColourOf(colour)};
            if (style & 0xF0000) {
                const uint32_t cap = style & 0xF00, join = style & 0xF000;
                pen->pen.cap = cap == 0 ? 2 : cap == 0x100 ? 1 : 0;
                pen->pen.join = join == 0 ? 2 : join == 0x1000 ? 1 : 0;
            }
        }
        Store(index, pen);
        break;
    }
    case kCreateBrushIndirect: {
        const uint32_t index = r.U32(0), style = r.U32(4), colour = r.U32(8);
        if (!r.ok) break;
        std::shared_ptr<KGSMetafileObject> brush;
        // Solid and hatched brushes have a colour; null and pattern brushes give none.
        if (style == 0 || style == 2) {
            brush = std::make_shared<KGSMetafileObject>();
            brush->kind = KGSMetafileObject::Brush;
            brush->brush.colour = ColourOf(colour);
        }
        Store(index, brush);
        break;
    }
    case kDeleteObject: {
        const uint32_t index = r.U32(0);
        if (r.ok && index < m_objects.size()) m_objects[index].reset();
        break;
    }
    case kEllipse: case kRectangle: {
        const float x1 = static_cast<float>(r.I32(0)), y1 = static_cast<float>(r.I32(4)),
                    x2 = static_cast<float>(r.I32(8)), y2 = static_cast<float>(r.I32(12));
        if (!r.ok) break;
        if (type == kEllipse)
            DrawEllipse(x1, y1, x2, y2);
        else
            DrawRectangle(x1, y1, x2, y2);
        break;
    }
    case kLineTo: {
        const KOS_POINTF to{static_cast<float>(r.I32(0)), static_cast<float>(r.I32(4))};
        if (!r.ok) break;
        const KOS_POINTF line[2] = {m_position, to};
        DrawPolyline(line, 2);
        m_position = to;
        break;
    }
    case kPolyDraw: case kPolyDraw16: {
        const uint32_t count = r.U32(16);
        const bool small = type == kPolyDraw16;
        if (!readPoints(20, count, small)) break;
        const uint64_t typesAt = 20 + uint64_t{count} * (small ? 4 : 8);
        if (!r.Has(typesAt, count)) break;
        KOS_POINTF start = m_position;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t kind = data[typesAt + i];
            const KOS_POINTF p = points[i];
            if ((kind & 6) == 6) {
                m_position = start = p;
                continue;
            }
            const KOS_POINTF segment[2] = {m_position, p};
            if ((kind & 6) == 2)
                DrawPolyline(segment, 2);
            else if ((kind & 6) == 4)
                DrawBezier(segment, 2);
            else
                continue;
            m_position = p;
            if (kind & 1) {
                const KOS_POINTF closing[2] = {p, start};
                if ((kind & 6) == 2)
                    DrawPolyline(closing, 2);
                else
                    DrawBezier(closing, 2);
                m_position = start;
            }
        }
        break;
    }
    case kGdiComment: Comment(data, size); break;
    case kWidenPath: WidenPath(); break;
    case kSelectClipPath:
        if (r.Has(0, 4)) SelectClipPath(r.U32(0));
        break;
    case kBeginPath: BeginPath(0); break;
    case kEndPath: EndPath(); break;
    case kCloseFigure: CloseFigure(); break;
    case kAbortPath: AbortPath(); break;
    case kFillPath: {
        auto pen = std::move(m_pen);
        FillPath();
        m_pen = std::move(pen);
        break;
    }
    case kStrokeAndFillPath: FillPath(); break;
    case kStrokePath: {
        auto brush = std::move(m_brush);
        FillPath();
        m_brush = std::move(brush);
        break;
    }
    case kExtSelectClipRgn: {
        const uint32_t cb = r.U32(0), mode = r.U32(4);
        if (!r.ok) break;
        std::vector<KGSClipRect> region;
        if (mode == 5) ClipReset();
        if (cb >= 32 && r.Has(8, cb)) {
            const uint32_t n = r.U32(16);
            if (n > kMaxPoints || !r.Has(40, uint64_t{n} * 16)) break;
            for (uint32_t i = 0; i < n; ++i) {
                const KGSClipRect c{r.I32(40 + 16 * uint64_t{i}), r.I32(44 + 16 * uint64_t{i}),
                                    r.I32(48 + 16 * uint64_t{i}), r.I32(52 + 16 * uint64_t{i})};
                if (!Empty(c)) region.push_back(c);
            }
        } else if (mode == 5) {
            // RGN_COPY without data: the clip region goes away.
            m_hasClip = false;
            m_clip.clear();
            EmitClip();
            break;
        } else {
            break;
        }
        if (!m_hasClip) {
            m_clip = region;
        } else {
            switch (mode) {
            case 1: m_clip = And(m_clip, region); break;
            case 2: m_clip = Or(m_clip, region); break;
            case 3: m_clip = Or(Minus(m_clip, region), Minus(region, m_clip)); break;
            case 4: m_clip = Minus(m_clip, region); break;
            case 5: m_clip = region; break;
            default: break;
            }
        }
        m_hasClip = true;
        EmitClip();
        break;
    }
    case kBitBlt: case kStretchBlt: {
        const float dx = static_cast<float>(r.I32(16)), dy = static_cast<float>(r.I32(20)),
                    dw = static_cast<float>(r.I32(24)), dh = static_cast<float>(r.I32(28));
        const uint32_t rop = r.U32(32);
        const float sx = static_cast<float>(r.I32(36)), sy = static_cast<float>(r.I32(40));
        const uint32_t usage = r.U32(72), offBmi = r.U32(76), cbBmi = r.U32(80), offBits = r.U32(84),
                       cbBits = r.U32(88);
        float sw = dw, sh = dh;
        if (type == kStretchBlt) sw = static_cast<float>(r.I32(92)), sh = static_cast<float>(r.I32(96));
        if (!r.ok) break;
        BitmapOperation(rop, record, static_cast<uint32_t>(recordSize), usage, offBmi, cbBmi, offBits, cbBits, dx, dy,
                        dw, dh, sx, sy, sw, sh);
        break;
    }
    case kAlphaBlend: {
        // The layout of EMR_STRETCHBLT with a BLENDFUNCTION in place of the raster operation.
        float dx = static_cast<float>(r.I32(16)), dy = static_cast<float>(r.I32(20)),
              dw = static_cast<float>(r.I32(24)), dh = static_cast<float>(r.I32(28));
        const uint32_t blend = r.U32(32);
        float sx = static_cast<float>(r.I32(36)), sy = static_cast<float>(r.I32(40));
        const uint32_t usage = r.U32(72), offBmi = r.U32(76), cbBmi = r.U32(80), offBits = r.U32(84),
                       cbBits = r.U32(88);
        float sw = static_cast<float>(r.I32(92)), sh = static_cast<float>(r.I32(96));
        // AC_SRC_OVER with no flags is the only blend there is.
        if (!r.ok || (blend & 0xFFFF) != 0 || cbBmi == 0) break;
        if (note == Note::Bitmap) {
            const float* n = m_noteRects;
            sx = n[0], sy = n[1], sw = n[2] - n[0], sh = n[3] - n[1];
            dx = n[4], dy = n[5], dw = n[6] - n[4], dh = n[7] - n[5];
        }
        m_constantAlpha = static_cast<uint8_t>(blend >> 16);
        m_alphaBitmap = ((blend >> 24) & 1) != 0; // AC_SRC_ALPHA
        BitmapOperation(kSrcCopy, record, static_cast<uint32_t>(recordSize), usage, offBmi, cbBmi, offBits, cbBits, dx,
                        dy, dw, dh, sx, sy, sw, sh);
        m_constantAlpha = 255;
        m_alphaBitmap = false;
        break;
    }
    case kSetDIBitsToDevice: case kStretchDIBits: {
        const float dx = static_cast<float>(r.I32(16)), dy = static_cast<float>(r.I32(20)),
                    sx = static_cast<float>(r.I32(24)), sy = static_cast<float>(r.I32(28)),
                    sw = static_cast<float>(r.I32(32)), sh = static_cast<float>(r.I32(36));
        const uint32_t offBmi = r.U32(40), cbBmi = r.U32(44), offBits = r.U32(48), cbBits = r.U32(52),
                       usage = r.U32(56);
        uint32_t rop = kSrcCopy;
        float dw = sw, dh = sh;
        if (type == kStretchDIBits) {
            rop = r.U32(60);
            dw = static_cast<float>(r.I32(64));
            dh = static_cast<float>(r.I32(68));
        }
        if (!r.ok) break;
        BitmapOperation(rop, record, static_cast<uint32_t>(recordSize), usage, offBmi, cbBmi, offBits, cbBits, dx, dy,
                        dw, dh, sx, sy, sw, sh);
        break;
    }
    case kExtCreateFontIndirectW: {
        const uint32_t index = r.U32(0);
        const int32_t height = r.I32(4), escapement = r.I32(12), weight = r.I32(20);
        if (!r.ok || !r.Has(32, 64)) break;
        auto font = std::make_shared<KGSMetafileObject>();
        font->kind = KGSMetafileObject::Font;
        for (int i = 0; i < 32; ++i) {
            const char16_t c = static_cast<char16_t>(static_cast<uint16_t>(r.I16(32 + 2 * i)));
            if (c == 0) break;
            font->font.face.push_back(c);
        }
        font->font.style = (weight > 699 ? 0x1u : 0u) | (data[24] ? 0x2u : 0u) | (data[25] ? 0x4u : 0u) |
                           (data[26] ? 0x8u : 0u);
        // Points at the screen's 96 DPI, as MulDiv rounds.
        font->font.size = static_cast<float>(std::fabs(std::round(static_cast<double>(height) * 72.0 / 96.0)));
        font->font.escapement = 360.0f - static_cast<float>(escapement) / 10.0f;
        Store(index, font);
        break;
    }
    case kExtTextOutA: case kExtTextOutW:
        Text(record, static_cast<uint32_t>(recordSize), 36, type == kExtTextOutW,
             note == Note::Text ? &m_noteText : nullptr);
        break;
    case kPolyTextOutA: case kPolyTextOutW: {
        const uint32_t count = r.U32(28);
        if (!r.ok || count > 0xFFFF) break;
        for (uint32_t i = 0; i < count; ++i) Text(record, static_cast<uint32_t>(recordSize), 40 + 40 * i, type == kPolyTextOutW, nullptr);
        break;
    }
    default:
        break;
    }
    return true;
}

void KGSMetafileConverter::Text(const uint8_t* record, uint32_t size, uint32_t at, bool wide,
                                const KGSMetafileTextBox* box)
{
    Reader r{record, size};
    const float x = static_cast<float>(r.I32(at)), y = static_cast<float>(r.I32(at + 4));
    const uint32_t chars = r.U32(at + 8), offString = r.U32(at + 12), options = r.U32(at + 16),
                   offDx = r.U32(at + 36);
    // Glyph indices name glyphs of a font the metafile does not carry: such text is not drawn.
    if (!r.ok || chars == 0 || chars > 0x100000 || (options & kEtoGlyphIndex)) return;
    std::u16string text;
    if (!r.Has(offString, uint64_t{chars} * (wide ? 2 : 1))) return;
    for (uint32_t i = 0; i < chars; ++i)
        text.push_back(wide ? static_cast<char16_t>(static_cast<uint16_t>(r.I16(offString + 2 * uint64_t{i})))
                            : static_cast<char16_t>(record[offString + i]));
    if (box != nullptr && DrawTextBox(text, *box)) return;
    std::vector<int32_t> spacing;
    if (offDx != 0 && r.Has(offDx, uint64_t{chars} * 4))
        for (uint32_t i = 0; i < chars; ++i) spacing.push_back(r.I32(offDx + 4 * uint64_t{i}));
    const float escapement = m_font ? m_font->font.escapement : 0;
    // 360 degrees is no turn.
    const float turn = std::fmod(escapement, 360.0f);
    if (m_font && (turn > 0.0001f || turn < -0.0001f)) {
        KDKPtr<KOSTransform> rotation;
        if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateRotationAt(turn, x, y, &rotation)) {
            if (m_transform.IsValid()) rotation->Multiply(m_transform.Get());
            SetTransform(rotation.Get());
            DrawText(text, x, y, spacing);
            SetTransform(m_transform.Get());
            return;
        }
    }
    DrawText(text, x, y, spacing);
}

void KGSMetafileConverter::BitmapOperation(uint32_t rop, const uint8_t* record, uint32_t size, uint32_t usage,
                                           uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, float dx,
                                           float dy, float dw, float dh, float sx, float sy, float sw, float sh)
{
    if (usage == 1) return; // DIB_PAL_COLORS
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    const bool hasBitmap = cbBmi != 0 && ReadDib(record, size, offBmi, cbBmi, offBits, cbBits, pixels, width, height, m_alphaBitmap);
    auto draw = [&](const std::vector<uint32_t>& px, int32_t w, int32_t h) {
        KDKPtr<KGSBitmapImage> image;
        if (!KGSCreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), px.data(), &image)) return;
        DrawImage(image.Get(), sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh);
    };
    auto fill = [&](uint32_t colour) {
        auto pen = std::move(m_pen);
        auto brush = std::move(m_brush);
        m_brush = std::make_shared<KGSMetafileObject>();
        m_brush->kind = KGSMetafileObject::Brush;
        m_brush->brush.colour = colour;
        DrawRectangle(dx, dy, dx + dw, dy + dh);
        m_brush = std::move(brush);
        m_pen = std::move(pen);
    };
    if (rop == kSrcPaint) {
        if (hasBitmap) {
            m_pendingMask = std::move(pixels);
            m_maskWidth = width;
            m_maskHeight = height;
        }
        return;
    }
    if (rop == kSrcAnd && !m_pendingMask.empty()) {
        // Magenta, the mask ORed in, the bitmap ANDed in: what the mask leaves is magenta.
        const int32_t w = static_cast<int32_t>(std::fabs(dw)), h = static_cast<int32_t>(std::fabs(dh));
        if (hasBitmap && w > 0 && h > 0 && static_cast<uint64_t>(w) * h <= kpl::gdiplus::Bitmap::kMaxBitmapPixels) {
            std::vector<uint32_t> result(static_cast<size_t>(w) * h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t v = 0x00FF00FF;
                    if (x < m_maskWidth && y < m_maskHeight) v |= m_pendingMask[static_cast<size_t>(y) * m_maskWidth + x];
                    v &= (x < width && y < height) ? pixels[static_cast<size_t>(y) * width + x] : 0;
                    result[static_cast<size_t>(y) * w + x] = 0xFF000000u | (v & 0xFFFFFF);
                }
            KDKPtr<KGSBitmapImage> image;
            if (KGSCreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), result.data(), &image))
                DrawImage(image.Get(), 0, 0, static_cast<float>(w), static_cast<float>(h), dx, dy, dx + dw, dy + dh);
        }
        m_pendingMask.clear();
        return;
    }
    switch (rop) {
    case kSrcCopy: case kSrcAnd:
        if (hasBitmap) draw(pixels, width, height);
        break;
    case kBlackness: fill(0xFF000000); break;
    case kWhiteness: fill(0xFFFFFFFF); break;
    case kPatCopy:
        if (m_brush) fill(m_brush->brush.colour);
        break;
    default:
        break;
    }
}
