#include "KGSMetafileGraphicsImpl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSVectorImageImpl.h"

namespace {

// Record types and stock objects written here (selection and deletion through the writer).
constexpr uint32_t kPolyPolygon = 8, kPolyline = 4, kSetWorldTransform = 35, kCreateBrush = 39, kEllipse = 42,
                   kRectangle = 43, kExtCreatePen = 95;
constexpr uint32_t kNullBrush = 0x80000005, kNullPen = 0x80000008;
constexpr uint32_t kPenHandle = 1, kBrushHandle = 2;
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
    g->m_writer->ReserveHandles(kBrushHandle + 1);
    KDKPtr<KGSBitmapImage> bitmap;
    if (KGSCreateBitmapImage(1, 1, nullptr, &bitmap)) {
        KGSGraphicsImpl* measure = KGSGraphicsImpl::CreateOnImage(bitmap.Get());
        g->m_measure = measure != nullptr ? static_cast<KGSPrinterGraphics*>(measure) : nullptr;
    }
    return g;
}

KGSMetafileGraphicsImpl::~KGSMetafileGraphicsImpl()
{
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

void KGSMetafileGraphicsImpl::UseTransform(const Matrix* extra)
{
    Matrix m = extra != nullptr ? Multiply(*extra, m_matrix) : m_matrix;
    // Logical units back to user units first.
    m[0] /= kUnits, m[1] /= kUnits, m[3] /= kUnits, m[4] /= kUnits;
    if (m == m_written) return;
    m_written = m;
    auto f = [](double v) { return KGSEmfWriter::Float(static_cast<float>(v)); };
    // XFORM: eM11, eM12, eM21, eM22, eDx, eDy.
    m_writer->Record(kSetWorldTransform, {f(m[0]), f(m[3]), f(m[1]), f(m[4]), f(m[2]), f(m[5])});
}

void KGSMetafileGraphicsImpl::Select(const Pen* pen, const uint32_t* brush)
{
    if (pen != nullptr) {
        const float width = (pen->width > -0.0001f && pen->width < 0.0001f) ? 0.0f : pen->width;
        m_writer->Record(kExtCreatePen, {kPenHandle, 0, 0, 0, 0, PenStyle(pen->dash, pen->cap, pen->join, pen->inset),
                                         Word(Logical(width)), 0, ColorRef(pen->colour), 0, 0});
        m_writer->SelectObject(kPenHandle);
    } else {
        m_writer->SelectObject(kNullPen);
    }
    if (brush != nullptr) {
        m_writer->Record(kCreateBrush, {kBrushHandle, 0, ColorRef(*brush), 0});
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
        if (got == 0 || (got < 3 && pen == nullptr)) return;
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

void KGSMetafileGraphicsImpl::Restore()
{
    if (m_saved.empty()) return;
    m_matrix = m_saved.back().matrix;
    m_smoothing = m_saved.back().smoothing;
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
