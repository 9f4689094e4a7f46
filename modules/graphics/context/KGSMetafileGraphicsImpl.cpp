#include "KGSMetafileGraphicsImpl.h"

#include "kpl/window.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "context/KGSGraphicsImpl.h"
#include "context/KGSGroupGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSVectorImageImpl.h"
#include "kpl/gdiplus.h"
#include "kpl/window.h"
#include "metafile/KGSMetafileConverter.h"
#include "metafile/KGSRenderMetafile.h"
#include "metafile/KGSRichTextHandler.h"

namespace {

// Record types and stock objects written here (selection and deletion through the writer).
constexpr uint32_t kPolyPolygon = 8, kPolyline = 4, kSetTextColor = 24, kSaveDC = 33, kRestoreDC = 34,
                   kSetWorldTransform = 35, kCreateBrush = 39, kEllipse = 42, kRectangle = 43, kBeginPath = 59,
                   kEndPath = 60, kWidenPath = 66, kSelectClipPath = 67, kGdiComment = 70, kExtSelectClipRgn = 75,
                   kExtCreatePen = 95, kAlphaBlend = 114;
constexpr uint32_t kNullBrush = 0x80000005, kNullPen = 0x80000008;
constexpr uint32_t kPenHandle = 1, kBrushHandle = 2, kFontHandle = 3;
// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY.
constexpr uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5;
// Logical units per user unit.
constexpr double kUnits = 256.0;

uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }

int32_t Logical(float v)
{
    const double scaled = std::nearbyint(static_cast<double>(v) * kUnits);
    if (!(scaled == scaled)) return 0;
    return static_cast<int32_t>(std::clamp(scaled, -2147483647.0, 2147483647.0));
}

// 0xAARRGGBB to a COLORREF (0x00BBGGRR).
uint32_t ColorRef(uint32_t colour)
{
    return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
}

// Pen style: geometric, its end cap, its join, then dash kind or inside-frame.
uint32_t PenStyle(uint32_t dash, uint32_t cap, uint32_t join, bool inset)
{
    const uint32_t capBits = cap == 2 ? 0x000u : cap == 1 ? 0x100u : 0x200u; // round, square, flat
    const uint32_t joinBits = join == 0 ? 0x2000u : join == 1 ? 0x1000u : 0x0000u; // miter, bevel, round
    const uint32_t kind = inset ? 6u : (dash <= 4 ? dash : 0u);
    return 0x10000u | capBits | joinBits | kind;
}

using Matrix = std::array<double, 6>;

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& v, float f) { Put32(v, KGSEmfWriter::Float(f)); }

// As the drawing layer premultiplies a channel.
uint32_t Div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

template <class T>
KDKPtr<T> As(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> typed;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

float ScreenScale()
{
    const int dpi = kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSY);
    return dpi > 0 ? 96.0f / static_cast<float>(dpi) : 1.0f;
}

// `first` then `second`.
Matrix Multiply(const Matrix& first, const Matrix& second)
{
    const auto& [a1, b1, tx1, c1, d1, ty1] = first;
    const auto& [a2, b2, tx2, c2, d2, ty2] = second;
    return {a2 * a1 + b2 * c1, a2 * b1 + b2 * d1, a2 * tx1 + b2 * ty1 + tx2,
            c2 * a1 + d2 * c1, c2 * b1 + d2 * d1, c2 * tx1 + d2 * ty1 + ty2};
}

} // namespace

KGSMetafileGraphicsImpl* KGSMetafileGraphicsImpl::Create()
{
    auto* g = new (std::nothrow) KGSMetafileGraphicsImpl;
    if (g == nullptr) return nullptr;
    g->m_writer = std::make_unique<KGSEmfWriter>(1, 1);
    g->m_writer->ReserveHandles(kFontHandle + 1);
    KDKPtr<KGSBitmapImage> bitmap;
    if (KGSCreateBitmapImage(1, 1, nullptr, &bitmap)) {
        KGSGraphicsImpl* measure = KGSGraphicsImpl::CreateOnImage(bitmap.Get());
        g->m_measure = measure != nullptr ? static_cast<KGSPrinterGraphics*>(measure) : nullptr;
    }
    return g;
}

KGSMetafileGraphicsImpl* KGSMetafileGraphicsImpl::CreateOnDC(kpl::HDC dc, kpl::HWND window, bool deleteDC, bool releaseDC)
{
    if (kpl::GetObjectType(dc) != kpl::OBJ_ENHMETADC) return nullptr;
    KGSMetafileGraphicsImpl* g = Create();
    if (g == nullptr) return nullptr;
    g->m_dc = dc;
    g->m_dcWindow = window;
    g->m_deleteDC = deleteDC;
    g->m_releaseDC = releaseDC && !deleteDC;
    return g;
}

KGSMetafileGraphicsImpl::~KGSMetafileGraphicsImpl()
{
    if (m_dc != nullptr) {
        if (Recording()) {
            // The records in a saved state of their own, so that the DC's next drawing starts
            // from the state this one found.
            std::vector<uint8_t> records;
            auto put = [&records](uint32_t v) {
                for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(v >> (8 * i)));
            };
            put(33); // EMR_SAVEDC
            put(8);
            const std::vector<uint8_t> drawn = m_writer->Records();
            records.insert(records.end(), drawn.begin(), drawn.end());
            put(34); // EMR_RESTOREDC -1
            put(12);
            put(0xFFFFFFFFu);
            const kpl::RECT bounds{0, 0, static_cast<kpl::LONG>(std::ceil(m_right)) - 1,
                                   static_cast<kpl::LONG>(std::ceil(m_bottom)) - 1};
            kpl::RecordEnhMetaRecords(m_dc, records.data(), static_cast<kpl::UINT>(records.size()),
                                      m_writer->HandleCount(), &bounds);
        }
        if (m_deleteDC) kpl::DeleteDC(m_dc);
        else if (m_releaseDC) kpl::ReleaseDC(m_dcWindow, m_dc);
    }
    if (m_measure != nullptr) m_measure->Release();
    if (m_image != nullptr) m_image->Release();
}

bool KGSMetafileGraphicsImpl::QueryInterface(const GUID* id, void** out)
{
    KGSPrinterGraphics* primary = this;
    return KGSAnswerQuery(primary, id, out, IID_KOSInterface, IID_KGSGraphics);
}

// ---- the recording ----

kpl::HENHMETAFILE KGSMetafileGraphicsImpl::Snapshot() const
{
    if (!Recording()) return nullptr;
    KGSEmfWriter copy = *m_writer;
    copy.SetSize(static_cast<int32_t>(std::ceil(m_right)), static_cast<int32_t>(std::ceil(m_bottom)));
    return copy.Finish();
}

bool KGSMetafileGraphicsImpl::GetImage(KGSImage** out)
{
    if (m_dc != nullptr) {
        *out = nullptr;
        return false;
    }
    if (Recording()) {
        kpl::HENHMETAFILE metafile = Snapshot();
        m_writer.reset();
        if (metafile != nullptr) {
            auto* image = new (std::nothrow) KGSVectorImageImpl(metafile);
            if (image != nullptr) {
                image->UpdateDigest();
                m_image = image;
            } else {
                kpl::DeleteEnhMetaFile(metafile);
            }
        }
    }
    *out = m_image;
    return m_image != nullptr;
}

void KGSMetafileGraphicsImpl::UseTransform(const Matrix* extra, double units)
{
    Matrix m = extra != nullptr ? Multiply(*extra, m_matrix) : m_matrix;
    // Logical units back to user units first.
    m[0] /= units, m[1] /= units, m[3] /= units, m[4] /= units;
    if (m == m_written) return;
    m_written = m;
    auto f = [](double v) { return KGSEmfWriter::Float(static_cast<float>(v)); };
    // XFORM: eM11, eM12, eM21, eM22, eDx, eDy.
    m_writer->Record(kSetWorldTransform, {f(m[0]), f(m[3]), f(m[1]), f(m[4]), f(m[2]), f(m[5])});
}

uint32_t KGSMetafileGraphicsImpl::WithOpacity(uint32_t colour) const
{
    const uint32_t alpha = (colour >> 24) * m_opacity / 255;
    return (alpha << 24) | (colour & 0x00FFFFFF);
}

void KGSMetafileGraphicsImpl::Note(uint32_t tag, const std::vector<uint8_t>& fields)
{
    std::vector<uint8_t> payload;
    Put32(payload, static_cast<uint32_t>(4 + fields.size()));
    Put32(payload, tag);
    payload.insert(payload.end(), fields.begin(), fields.end());
    payload.resize((payload.size() + 3) & ~size_t{3}, 0);
    m_writer->Raw(kGdiComment, payload);
}

void KGSMetafileGraphicsImpl::Select(const Pen* pen, const uint32_t* brush)
{
    // GDI colours are opaque: a translucent one has its alpha in a note after the object.
    auto alpha = [this](uint32_t handle, uint32_t colour) {
        if ((colour >> 24) == 0xFF) return;
        std::vector<uint8_t> fields;
        Put32(fields, handle);
        Put32(fields, colour >> 24);
        Note(KGSMetafileConverter::kNoteAlpha, fields);
    };
    if (pen != nullptr) {
        const float width = (pen->width > -0.0001f && pen->width < 0.0001f) ? 0.0f : pen->width;
        const uint32_t colour = WithOpacity(pen->colour);
        m_writer->Record(kExtCreatePen, {kPenHandle, 0, 0, 0, 0, PenStyle(pen->dash, pen->cap, pen->join, pen->inset),
                                         Word(Logical(width)), 0, ColorRef(colour), 0, 0});
        alpha(kPenHandle, colour);
        m_writer->SelectObject(kPenHandle);
    } else {
        m_writer->SelectObject(kNullPen);
    }
    if (brush != nullptr) {
        const uint32_t colour = WithOpacity(*brush);
        m_writer->Record(kCreateBrush, {kBrushHandle, 0, ColorRef(colour), 0});
        alpha(kBrushHandle, colour);
        m_writer->SelectObject(kBrushHandle);
    } else {
        m_writer->SelectObject(kNullBrush);
    }
}

void KGSMetafileGraphicsImpl::Unselect()
{
    m_writer->SelectObject(kNullPen);
    m_writer->SelectObject(kNullBrush);
    m_writer->DeleteObject(kPenHandle);
    m_writer->DeleteObject(kBrushHandle);
}

void KGSMetafileGraphicsImpl::Cover(float x1, float y1, float x2, float y2, float margin, const Matrix* extra)
{
    if (m_pathOnly) return;
    const Matrix m = extra != nullptr ? Multiply(*extra, m_matrix) : m_matrix;
    const double scale = std::max(std::hypot(m[0], m[3]), std::hypot(m[1], m[4]));
    const double grow = std::fabs(margin) * scale + 1;
    for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
        const double dx = m[0] * x + m[1] * y + m[2], dy = m[3] * x + m[4] * y + m[5];
        if (std::isfinite(dx)) m_right = std::clamp(dx + grow, m_right, 65536.0);
        if (std::isfinite(dy)) m_bottom = std::clamp(dy + grow, m_bottom, 65536.0);
    }
}

void KGSMetafileGraphicsImpl::Box(uint32_t type, float x1, float y1, float x2, float y2)
{
    m_writer->Record(type, {Word(Logical(x1)), Word(Logical(y1)), Word(Logical(x2)), Word(Logical(y2))});
}

void KGSMetafileGraphicsImpl::Poly(uint32_t type, const KOS_POINTF* points, uint32_t count)
{
    std::vector<uint8_t> payload;
    auto put = [&payload](int32_t v) {
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
        l = std::min(l, Logical(points[i].x)), r = std::max(r, Logical(points[i].x));
        t = std::min(t, Logical(points[i].y)), b = std::max(b, Logical(points[i].y));
    }
    for (int32_t v : {l, t, r, b}) put(v);
    // A polygon is written as a poly-polygon of one figure: the converter moves single polygons
    // drawn without a brush by the brush origin.
    if (type == kPolyPolygon) put(1);
    put(static_cast<int32_t>(count));
    if (type == kPolyPolygon) put(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) put(Logical(points[i].x)), put(Logical(points[i].y));
    m_writer->Raw(type, payload);
}

void KGSMetafileGraphicsImpl::Shape(KOSShape* shape, const Pen* pen, const uint32_t* brush, const Matrix& outer)
{
    // The shape's own transform, then its compound parents', applied to its points: a pen stays
    // in the context's transform as it does when the path is drawn directly.
    Matrix own{1, 0, 0, 0, 1, 0};
    KDKPtr<KOSTransform> transform;
    if (shape->GetTransform(&transform) && transform.IsValid() && !transform->IsIdentity())
        transform->GetMatrix(own.data());
    own = Multiply(own, outer);
    const bool axisAligned = own[1] == 0 && own[3] == 0;
    auto map = [&own](KOS_POINTF p) {
        return KOS_POINTF{static_cast<float>(own[0] * p.x + own[1] * p.y + own[2]),
                          static_cast<float>(own[3] * p.x + own[4] * p.y + own[5])};
    };
    KDKPtr<KOSInterface> typed;
    auto as = [&](const GUID& id) {
        typed = nullptr;
        shape->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        return typed.Get();
    };
    const float margin = pen != nullptr ? pen->width / 2 : 0;
    auto polygon = [&](std::vector<KOS_POINTF> points) {
        for (KOS_POINTF& p : points) p = map(p);
        if (m_pathOnly) {
            Poly(kPolyPolygon, points.data(), static_cast<uint32_t>(points.size()));
            return;
        }
        UseTransform(nullptr);
        for (const KOS_POINTF& p : points) Cover(p.x, p.y, p.x, p.y, margin, nullptr);
        Select(pen, brush);
        Poly(kPolyPolygon, points.data(), static_cast<uint32_t>(points.size()));
        Unselect();
    };
    switch (shape->GetShapeType()) {
    case KOS_SHAPE_RECT: {
        KOSRECT r{};
        if (as(IID_KOSRectShape) == nullptr) return;
        static_cast<KOSRectShape*>(typed.Get())->GetGeometry(&r);
        polygon({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
        break;
    }
    case KOS_SHAPE_ELLIPSE: {
        KOSRECT r{};
        if (as(IID_KOSEllipticShape) == nullptr) return;
        static_cast<KOSEllipticShape*>(typed.Get())->GetGeometry(&r);
        const KOS_POINTF a = map({r.left, r.top}), b = map({r.right, r.bottom});
        if (m_pathOnly) {
            // A path bracket keeps one world transform: a turned ellipse becomes a polygon.
            if (axisAligned) {
                Box(kEllipse, a.x, a.y, b.x, b.y);
            } else {
                std::vector<KOS_POINTF> points;
                const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
                const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
                for (int i = 0; i < 64; ++i) {
                    const double t = i * 3.14159265358979323846 / 32;
                    points.push_back({static_cast<float>(cx + rx * std::cos(t)), static_cast<float>(cy + ry * std::sin(t))});
                }
                polygon(std::move(points));
            }
            break;
        }
        // A turned or sheared ellipse keeps its transform in the world transform (its pen
        // follows it there).
        UseTransform(axisAligned ? nullptr : &own);
        if (axisAligned)
            Cover(a.x, a.y, b.x, b.y, margin, nullptr);
        else
            Cover(r.left, r.top, r.right, r.bottom, margin, &own);
        Select(pen, brush);
        if (axisAligned)
            Box(kEllipse, a.x, a.y, b.x, b.y);
        else
            Box(kEllipse, r.left, r.top, r.right, r.bottom);
        Unselect();
        break;
    }
    case KOS_SHAPE_POLYGON: {
        if (as(IID_KOSPolygonShape) == nullptr) return;
        auto* shapePolygon = static_cast<KOSPolygonShape*>(typed.Get());
        const uint32_t count = shapePolygon->GetGeometry(nullptr, 0, 0);
        std::vector<KOS_POINTF> points(count);
        const uint32_t got = count != 0 ? shapePolygon->GetGeometry(points.data(), count, 0) : 0;
        points.resize(got);
        // Two points fill nothing and stroke a single segment.
        if (got == 0 || (got < 3 && pen == nullptr && !m_pathWide)) return;
        polygon(std::move(points));
        break;
    }
    case KOS_SHAPE_COMPLEX: {
        if (as(IID_KOSComplexShape) == nullptr) return;
        KDKPtr<KOSArray> members;
        if (!static_cast<KOSComplexShape*>(typed.Get())->GetGeometry(&members)) return;
        for (uint32_t i = 0; i < members->GetCount(); ++i) {
            KOSInterface* member = nullptr;
            if (!members->GetAt(i, &member) || member == nullptr) continue;
            KDKPtr<KOSShape> child;
            member->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&child));
            if (child.IsValid()) Shape(child.Get(), pen, brush, own);
        }
        break;
    }
    default:
        break;
    }
}

// ---- drawing ----

void KGSMetafileGraphicsImpl::DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                        uint32_t dash, uint32_t startCap, uint32_t, uint32_t join)
{
    if (points == nullptr || count == 0 || !Recording()) return;
    // One cap serves both ends; the triangle cap is recorded flat.
    const Pen pen{colour, width, dash, startCap == 3 ? 0u : startCap, join, false};
    UseTransform(nullptr);
    for (uint32_t i = 0; i < count; ++i) Cover(points[i].x, points[i].y, points[i].x, points[i].y, width / 2, nullptr);
    Select(&pen, nullptr);
    Poly(kPolyline, points, count);
    Unselect();
}

void KGSMetafileGraphicsImpl::DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                            uint32_t dash, uint32_t join, bool inset)
{
    if (!Recording()) return;
    const Pen pen{colour, width, dash, 2, join, inset};
    UseTransform(nullptr);
    Cover(x1, y1, x2, y2, width / 2, nullptr);
    Select(&pen, nullptr);
    Box(kRectangle, x1, y1, x2, y2);
    Unselect();
}

void KGSMetafileGraphicsImpl::DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                          uint32_t dash, uint32_t join, bool inset)
{
    if (!Recording()) return;
    const Pen pen{colour, width, dash, 2, join, inset};
    UseTransform(nullptr);
    Cover(x1, y1, x2, y2, width / 2, nullptr);
    Select(&pen, nullptr);
    Box(kEllipse, x1, y1, x2, y2);
    Unselect();
}

void KGSMetafileGraphicsImpl::FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (!Recording()) return;
    UseTransform(nullptr);
    Cover(x1, y1, x2, y2, 0, nullptr);
    Select(nullptr, &colour);
    Box(kRectangle, x1, y1, x2, y2);
    Unselect();
}

void KGSMetafileGraphicsImpl::FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (!Recording()) return;
    UseTransform(nullptr);
    Cover(x1, y1, x2, y2, 0, nullptr);
    Select(nullptr, &colour);
    Box(kEllipse, x1, y1, x2, y2);
    Unselect();
}

void KGSMetafileGraphicsImpl::DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                          uint32_t dash, uint32_t join, bool inset)
{
    if (points == nullptr || count == 0 || !Recording()) return;
    const Pen pen{colour, width, dash, 2, join, inset};
    UseTransform(nullptr);
    for (uint32_t i = 0; i < count; ++i) Cover(points[i].x, points[i].y, points[i].x, points[i].y, width / 2, nullptr);
    Select(&pen, nullptr);
    Poly(kPolyPolygon, points, count);
    Unselect();
}

void KGSMetafileGraphicsImpl::FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour)
{
    if (points == nullptr || count < 3 || !Recording()) return;
    UseTransform(nullptr);
    for (uint32_t i = 0; i < count; ++i) Cover(points[i].x, points[i].y, points[i].x, points[i].y, 0, nullptr);
    Select(nullptr, &colour);
    Poly(kPolyPolygon, points, count);
    Unselect();
}

void KGSMetafileGraphicsImpl::DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join,
                                       bool inset)
{
    if (shape == nullptr || !Recording()) return;
    const Pen pen{colour, width, dash, 2, join, inset};
    Shape(shape, &pen, nullptr, Matrix{1, 0, 0, 0, 1, 0});
}

void KGSMetafileGraphicsImpl::FillPath(KOSShape* shape, uint32_t colour)
{
    if (shape == nullptr || !Recording()) return;
    Shape(shape, nullptr, &colour, Matrix{1, 0, 0, 0, 1, 0});
}

// ---- state and measuring ----

void KGSMetafileGraphicsImpl::SetTransform(KOSTransform* transform)
{
    m_matrix = {1, 0, 0, 0, 1, 0};
    if (transform != nullptr) transform->GetMatrix(m_matrix.data());
}

bool KGSMetafileGraphicsImpl::GetTransform(KOSTransform** out)
{
    *out = nullptr;
    if (m_matrix == Matrix{1, 0, 0, 0, 1, 0} || !KDKGeometryFactory.IsValid()) return false;
    return KDKGeometryFactory->CreateFromMatrix(m_matrix.data(), out);
}

void KGSMetafileGraphicsImpl::Save()
{
    m_saved.push_back({m_matrix, m_smoothing, m_written});
    // The clip goes with the saved state, as it does in direct drawing.
    if (Recording()) m_writer->Record(kSaveDC, {});
}

void KGSMetafileGraphicsImpl::Restore()
{
    if (m_saved.empty()) return;
    m_matrix = m_saved.back().matrix;
    m_smoothing = m_saved.back().smoothing;
    if (Recording()) {
        m_writer->Record(kRestoreDC, {static_cast<uint32_t>(-1)});
        m_written = m_saved.back().written;
    }
    m_saved.pop_back();
}

KOSSIZE KGSMetafileGraphicsImpl::MeasureText(const char16_t* text, const char16_t* fontFamily, float size,
                                             uint32_t style, uint32_t flags, uint32_t alignment)
{
    return m_measure != nullptr ? m_measure->MeasureText(text, fontFamily, size, style, flags, alignment)
                                : KOSSIZE{0, 0};
}

KOSSIZE KGSMetafileGraphicsImpl::MeasureRichText(const char16_t* rtf)
{
    return m_measure != nullptr ? m_measure->MeasureRichText(rtf) : KOSSIZE{0, 0};
}

float KGSMetafileGraphicsImpl::GetRichTextHeight(const char16_t* rtf, float width)
{
    return m_measure != nullptr ? m_measure->GetRichTextHeight(rtf, width) : 0;
}

// ---- clips ----

void KGSMetafileGraphicsImpl::SetClipPath(KOSShape* shape, float width, uint32_t mode)
{
    if (!Recording()) return;
    static const uint32_t kModes[] = {kRgnCopy, kRgnDiff, kRgnXor, kRgnAnd, kRgnOr}; // by KGS_CLIP_MODE
    if (mode >= std::size(kModes)) return;
    if (shape == nullptr) {
        // No region with RGN_COPY: the clip goes away.
        if (mode == KGS_CLIP_REPLACE) m_writer->Record(kExtSelectClipRgn, {0, kRgnCopy});
        return;
    }
    const bool wide = width <= -0.0001f || width >= 0.0001f;
    UseTransform(nullptr);
    m_writer->Record(kBeginPath, {});
    m_pathOnly = true;
    m_pathWide = wide;
    Shape(shape, nullptr, nullptr, Matrix{1, 0, 0, 0, 1, 0});
    m_pathOnly = m_pathWide = false;
    m_writer->Record(kEndPath, {});
    if (wide) {
        // The band: the path widened by a pen of its width.
        const Pen band{0xFF000000u, std::fabs(width), 0, 2, 2, false};
        Select(&band, nullptr);
        m_writer->Record(kWidenPath, {});
        Unselect();
    }
    m_writer->Record(kSelectClipPath, {kModes[mode]});
}

// ---- text ----

void KGSMetafileGraphicsImpl::DrawText(const char16_t* text, float x1, float y1, float x2, float y2,
                                       const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                                       uint32_t alignment, uint32_t colour)
{
    if (text == nullptr || *text == 0 || !Recording()) return;
    const std::u16string string(text), face(fontFamily != nullptr ? fontFamily : u"");
    colour = WithOpacity(colour);
    // Text is placed in user units: the box and the size stay exactly what the call gave.
    UseTransform(nullptr, 1.0);
    // Bounds: the measured text placed in the box as its alignment places it.
    const KOSSIZE extent = MeasureText(text, fontFamily, size, style, flags, alignment);
    const float w = x2 > x1 ? std::min(extent.width, x2 - x1) : extent.width;
    const bool wraps = x2 > x1 && extent.width > x2 - x1 && !(flags & KGS_TEXT_NO_WRAP);
    const float h = y2 > y1 && wraps ? y2 - y1 : extent.height;
    const float left = !(x2 > x1) || (alignment & KGS_ALIGN_LEFT) || !(alignment & (KGS_ALIGN_HCENTER | KGS_ALIGN_RIGHT))
                           ? x1
                           : (alignment & KGS_ALIGN_HCENTER) ? (x1 + x2 - w) / 2 : x2 - w;
    const float top = !(y2 > y1) || (alignment & KGS_ALIGN_TOP) || !(alignment & (KGS_ALIGN_VCENTER | KGS_ALIGN_BOTTOM))
                          ? y1
                          : (alignment & KGS_ALIGN_VCENTER) ? (y1 + y2 - h) / 2 : y2 - h;
    Cover(left, top, left + w, top + h, size / 4 + 2, nullptr);

    // For any reader: the font, the colour and the text at the box's corner with measured advances.
    const int32_t pixels = static_cast<int32_t>(std::lround(size * 96.0f / 72.0f));
    m_writer->CreateFontAt(kFontHandle, face, -std::max(pixels, 1), (style & 1) != 0, (style & 2) != 0,
                           (style & 4) != 0, (style & 8) != 0);
    m_writer->SelectObject(kFontHandle);
    m_writer->Record(kSetTextColor, {ColorRef(colour)});
    std::vector<int32_t> advances;
    for (char16_t c : string) {
        const char16_t one[2] = {c, 0};
        const bool surrogate = c >= 0xD800 && c < 0xE000;
        advances.push_back(surrogate ? 0 : static_cast<int32_t>(std::lround(MeasureText(one, fontFamily, size, style,
                                                                                            KGS_TEXT_NO_WRAP, 0).width)));
    }
    // For the renderer: the call itself.
    std::vector<uint8_t> fields;
    for (float f : {x1, y1, x2, y2, size}) PutFloat(fields, f);
    for (uint32_t v : {style, flags, alignment, colour, static_cast<uint32_t>(face.size())}) Put32(fields, v);
    for (char16_t c : face) fields.push_back(static_cast<uint8_t>(c)), fields.push_back(static_cast<uint8_t>(c >> 8));
    Note(KGSMetafileConverter::kNoteText, fields);
    m_writer->TextOut(static_cast<int32_t>(std::lround(x1)), static_cast<int32_t>(std::lround(y1)), string, advances);
    m_writer->SelectObject(0x8000000D); // SYSTEM_FONT
    m_writer->DeleteObject(kFontHandle);
}

void KGSMetafileGraphicsImpl::DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2)
{
    // The layout's records replayed into this context, placed as a direct drawing places them.
    if (rtf == nullptr || x2 - x1 < 0.0001f || y2 - y1 < 0.0001f || !Recording() || !KDKGeometryFactory.IsValid())
        return;
    KGSPlayRichText(static_cast<KGSPrinterGraphics*>(this), rtf, x1, y1, x2, y2, ScreenScale());
}

// ---- images ----

void KGSMetafileGraphicsImpl::DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                        float dy1, float dx2, float dy2)
{
    if (image == nullptr || !Recording()) return;
    const GUID* type = image->GetTypeId();
    if (type != nullptr && *type == IID_KGSGroupGraphicsId) {
        // A recording is scaled to the destination, placed at its corner, and replayed here.
        if (sx1 == sx2 || sy1 == sy2 || !KDKGeometryFactory.IsValid()) return;
        KDKPtr<KGSGroupGraphicsImpl> group = KGSGroupGraphicsImpl::From(image);
        KDKPtr<KOSTransform> place;
        if (!group.IsValid() ||
            !KDKGeometryFactory->CreateScaling((dx1 - dx2) / (sx1 - sx2), (dy1 - dy2) / (sy1 - sy2), &place))
            return;
        place->Translate(dx1, dy1);
        KDKPtr<KOSTransform> current;
        if (GetTransform(&current)) place->Multiply(current.Get());
        Save();
        SetTransform(place.Get());
        group->Replay(static_cast<KGSPrinterGraphics*>(this));
        Restore();
        return;
    }
    DrawImageDirect(image, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
}

void KGSMetafileGraphicsImpl::DrawImageDirect(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                              float dy1, float dx2, float dy2)
{
    if (image == nullptr || !Recording()) return;
    if (KDKPtr<KGSBitmapImage> bitmap = As<KGSBitmapImage>(image, IID_KGSBitmapImage); bitmap.IsValid()) {
        DrawBitmap(bitmap.Get(), sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
        return;
    }
    DrawVector(image, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
}

void KGSMetafileGraphicsImpl::DrawBitmap(KGSBitmapImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                         float dy1, float dx2, float dy2)
{
    if (sx1 == sx2 || sy1 == sy2 || dx1 == dx2 || dy1 == dy2) return;
    const uint32_t iw = image->GetWidth(), ih = image->GetHeight();
    if (iw == 0 || ih == 0 || uint64_t{iw} * ih > kpl::gdiplus::Bitmap::kMaxBitmapPixels) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(iw) * ih);
    if (!image->GetPixels(pixels.data())) return;
    // The whole pixels the source rectangle touches, as direct drawing takes them.
    auto clampTo = [](double v, uint32_t limit) { return static_cast<int32_t>(std::clamp(v, 0.0, double(limit))); };
    const int32_t left = clampTo(std::floor(std::min(sx1, sx2)), iw), right = clampTo(std::ceil(std::max(sx1, sx2)), iw);
    const int32_t top = clampTo(std::floor(std::min(sy1, sy2)), ih), bottom = clampTo(std::ceil(std::max(sy1, sy2)), ih);
    if (left >= right || top >= bottom) return;
    const uint32_t w = static_cast<uint32_t>(right - left), h = static_cast<uint32_t>(bottom - top);
    const float fx = static_cast<float>(left), fy = static_cast<float>(top);

    UseTransform(nullptr, 1.0);
    Cover(std::min(dx1, dx2), std::min(dy1, dy2), std::max(dx1, dx2), std::max(dy1, dy2), 1, nullptr);
    std::vector<uint8_t> fields;
    for (float f : {sx1 - fx, sy1 - fy, sx2 - fx, sy2 - fy, dx1, dy1, dx2, dy2}) PutFloat(fields, f);
    Note(KGSMetafileConverter::kNoteBitmap, fields);

    // EMR_ALPHABLEND: the layout of EMR_STRETCHBLT, a BLENDFUNCTION for the raster operation, then
    // a top-down 32-bit DIB of premultiplied pixels.
    auto round = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))); };
    std::vector<uint8_t> p;
    const uint32_t x = round(dx1), y = round(dy1), cx = round(dx2 - dx1), cy = round(dy2 - dy1);
    for (uint32_t v : {x, y, x + cx - 1, y + cy - 1, x, y, cx, cy}) Put32(p, v);
    Put32(p, uint32_t{m_opacity} << 16 | 1u << 24); // AC_SRC_OVER, constant alpha, AC_SRC_ALPHA
    Put32(p, round(sx1 - fx));
    Put32(p, round(sy1 - fy));
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) PutFloat(p, f);
    const uint32_t bitsSize = w * h * 4;
    for (uint32_t v : {0u, 0u, 108u, 40u, 148u, bitsSize, round(sx2 - sx1), round(sy2 - sy1)}) Put32(p, v);
    for (uint32_t v : {40u, w, static_cast<uint32_t>(-static_cast<int32_t>(h)), 1u | 32u << 16, 0u, bitsSize, 0u, 0u,
                       0u, 0u})
        Put32(p, v);
    p.reserve(p.size() + bitsSize);
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t col = 0; col < w; ++col) {
            const uint32_t v = pixels[static_cast<size_t>(top + row) * iw + left + col], a = v >> 24;
            p.push_back(static_cast<uint8_t>(Div255((v & 0xFF) * a)));
            p.push_back(static_cast<uint8_t>(Div255(((v >> 8) & 0xFF) * a)));
            p.push_back(static_cast<uint8_t>(Div255(((v >> 16) & 0xFF) * a)));
            p.push_back(static_cast<uint8_t>(a));
        }
    m_writer->Raw(kAlphaBlend, p);
}

void KGSMetafileGraphicsImpl::DrawVector(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1,
                                         float dy1, float dx2, float dy2)
{
    KDKPtr<KGSVectorImage> vector = As<KGSVectorImage>(image, IID_KGSVectorImage);
    if (!vector.IsValid() || sx1 == sx2 || sy1 == sy2 || !KDKGeometryFactory.IsValid()) return;
    kpl::HENHMETAFILE metafile = nullptr;
    vector->GetMetafile(&metafile);
    if (metafile == nullptr) return;
    kpl::ENHMETAHEADER header{};
    kpl::GetEnhMetaFileHeader(metafile, sizeof header, &header);
    const float boundsW = static_cast<float>(header.rclBounds.right - header.rclBounds.left + 1);
    const float boundsH = static_cast<float>(header.rclBounds.bottom - header.rclBounds.top + 1);
    const float pxW = static_cast<float>(image->GetWidth()), pxH = static_cast<float>(image->GetHeight());
    KDKPtr<KOSTransform> place;
    if (boundsW > 0 && boundsH > 0 && pxW > 0 && pxH > 0 &&
        KDKGeometryFactory->CreateTranslation(-header.rclBounds.left, -header.rclBounds.top, &place)) {
        // Inline: its records replayed here, placed and clipped as direct drawing places them.
        place->Scale(pxW / boundsW, pxH / boundsH);
        place->Translate(-sx1, -sy1);
        place->Scale((dx2 - dx1) / (sx2 - sx1), (dy2 - dy1) / (sy2 - sy1));
        place->Translate(dx1, dy1);
        KDKPtr<KOSTransform> current;
        if (GetTransform(&current)) place->Multiply(current.Get());
        Save();
        KDKPtr<KOSShape> box;
        if (KDKGeometryFactory->CreateRectShape(dx1, dy1, dx2, dy2, nullptr, &box))
            SetClipPath(box.Get(), 0, KGS_CLIP_INTERSECT);
        SetTransform(place.Get());
        {
            KGSRenderMetafile renderer(static_cast<KGSPrinterGraphics*>(this));
            renderer.Convert(metafile);
        }
        Restore();
    }
    kpl::DeleteEnhMetaFile(metafile);
}

void KGSMetafileGraphicsImpl::DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x,
                                            float y)
{
    DrawImage(image, sx1, sy1, sx2, sy2, x, y, x + sx2 - sx1, y + sy2 - sy1);
}

void KGSMetafileGraphicsImpl::DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2)
{
    if (image == nullptr) return;
    DrawImage(image, 0, 0, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()), dx1, dy1,
              dx2, dy2);
}

void KGSMetafileGraphicsImpl::DrawImageAt(KGSImage* image, float x, float y)
{
    if (image == nullptr) return;
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    DrawImage(image, 0, 0, w, h, x, y, x + w, y + h);
}
