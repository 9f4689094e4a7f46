#include "KGSGraphicsImpl.h"

#include <cmath>
#include <new>

#include "images/KGSBitmapImageImpl.h"
#include "images/KGSVectorImageImpl.h"

using namespace kpl::gdiplus;

namespace {

// Widths this close to 0 mean "thinnest": a one-pixel pen that never takes the thin-shape fill.
float AdjustWidth(float width) { return (width > -0.0001f && width < 0.0001f) ? -1.0f : width; }

DashStyle ToDash(uint32_t dash) { return dash <= 4 ? static_cast<DashStyle>(dash) : DashStyleSolid; }

LineCap ToCap(uint32_t cap)
{
    switch (cap) {
    case 0: return LineCapFlat;
    case 1: return LineCapSquare;
    case 3: return LineCapTriangle;
    default: return LineCapRound;
    }
}

LineJoin ToJoin(uint32_t join)
{
    switch (join) {
    case 0: return LineJoinMiter;
    case 1: return LineJoinBevel;
    default: return LineJoinRound;
    }
}

bool ToCombineMode(uint32_t mode, CombineMode& out)
{
    switch (mode) {
    case 0: out = CombineModeReplace; return true;
    case 1: out = CombineModeExclude; return true;
    case 2: out = CombineModeXor; return true;
    case 3: out = CombineModeIntersect; return true;
    case 4: out = CombineModeUnion; return true;
    default: return false;
    }
}

RectF ToRectF(float x1, float y1, float x2, float y2) { return {x1, y1, x2 - x1, y2 - y1}; }

// The normalised rectangle grown by `half` on every side.
RectF Grown(float x1, float y1, float x2, float y2, float half)
{
    const float l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
    return {l - half, t - half, (r - l) + 2 * half, (b - t) + 2 * half};
}

Matrix MatrixFromTransform(KOSTransform* t)
{
    double m[6]; // a, b, tx, c, d, ty
    t->GetMatrix(m);
    return Matrix(static_cast<float>(m[0]), static_cast<float>(m[3]), static_cast<float>(m[1]), static_cast<float>(m[4]),
                  static_cast<float>(m[2]), static_cast<float>(m[5]));
}

KOSTransform* TransformFromMatrix(const Matrix& matrix)
{
    const double m[6] = {matrix.m[0], matrix.m[2], matrix.m[4], matrix.m[1], matrix.m[3], matrix.m[5]};
    KOSTransform* t = nullptr;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateFromMatrix(m, &t)) return nullptr;
    return t;
}

template <class T>
KDKPtr<T> As(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> typed;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// KGSAddShapeToPath: the shape's outline as a path (rectangle, ellipse, polygon or compound),
// transformed by the shape's own transform.
void AddShapeToPath(KOSShape* shape, GraphicsPath& path)
{
    switch (shape->GetShapeType()) {
    case KOS_SHAPE_RECT:
        if (auto rect = As<KOSRectShape>(shape, IID_KOSRectShape); rect.IsValid()) {
            KOSRECT r;
            rect->GetGeometry(&r);
            path.AddRectangle(ToRectF(r.left, r.top, r.right, r.bottom));
        }
        break;
    case KOS_SHAPE_ELLIPSE:
        if (auto ellipse = As<KOSEllipticShape>(shape, IID_KOSEllipticShape); ellipse.IsValid()) {
            KOSRECT r;
            ellipse->GetGeometry(&r);
            path.AddEllipse(ToRectF(r.left, r.top, r.right, r.bottom));
        }
        break;
    case KOS_SHAPE_POLYGON:
        if (auto polygon = As<KOSPolygonShape>(shape, IID_KOSPolygonShape); polygon.IsValid()) {
            const uint32_t count = polygon->GetGeometry(nullptr, 0, 0);
            std::vector<KOS_POINTF> points(count);
            const uint32_t got = count != 0 ? polygon->GetGeometry(points.data(), count, 0) : 0;
            std::vector<PointF> p;
            for (uint32_t i = 0; i < got; ++i) p.push_back({points[i].x, points[i].y});
            if (got == 2) {
                path.StartFigure();
                path.AddLine(p[0], p[1]);
                path.StartFigure();
            } else {
                path.AddPolygon(p.data(), static_cast<int>(p.size()));
            }
        }
        break;
    case KOS_SHAPE_COMPLEX:
        if (auto complex = As<KOSComplexShape>(shape, IID_KOSComplexShape); complex.IsValid()) {
            KDKPtr<KOSArray> members;
            if (complex->GetGeometry(&members)) {
                for (uint32_t i = 0; i < members->GetCount(); ++i) {
                    KOSInterface* member = nullptr;
                    if (!members->GetAt(i, &member)) continue;
                    if (auto child = As<KOSShape>(member, IID_KOSShape); child.IsValid()) {
                        GraphicsPath sub;
                        AddShapeToPath(child.Get(), sub);
                        path.AddPath(sub, true);
                    }
                }
            }
        }
        break;
    default:
        break;
    }
    KDKPtr<KOSTransform> own;
    if (shape->GetTransform(&own) && own.IsValid() && !own->IsIdentity()) path.Transform(MatrixFromTransform(own.Get()));
}

} // namespace

// ---- creation and destruction ----

KGSGraphicsImpl* KGSGraphicsImpl::CreateOnDC(kpl::HDC dc, kpl::HWND window, bool deleteDC, bool releaseDC)
{
    auto* g = new (std::nothrow) KGSGraphicsImpl;
    if (g == nullptr) return nullptr;
    g->m_kind = KGS_GRAPHICS_WINDOW;
    g->m_dc = dc;
    g->m_window = window;
    g->m_deleteDC = deleteDC;
    g->m_releaseDC = releaseDC && !deleteDC;
    g->m_graphics = Graphics::FromHDC(dc);
    g->m_valid = g->m_graphics != nullptr;
    if (g->m_valid) g->SetDefaultState();
    return g;
}

KGSGraphicsImpl* KGSGraphicsImpl::CreateOffScreen(uint32_t width, uint32_t height)
{
    auto* g = new (std::nothrow) KGSGraphicsImpl;
    if (g == nullptr) return nullptr;
    g->m_kind = KGS_GRAPHICS_MEMORY;
    g->m_width = static_cast<int32_t>(width);
    g->m_height = static_cast<int32_t>(height);
    g->m_dib = KGSCreateCompatibleDIB(nullptr, width, height);
    g->m_memoryDC = kpl::CreateCompatibleDC(nullptr);
    if (g->m_dib != nullptr && g->m_memoryDC != nullptr) {
        g->m_previousBitmap = kpl::SelectObject(g->m_memoryDC, g->m_dib);
        g->m_valid = g->m_previousBitmap != nullptr;
    }
    return g;
}

KGSGraphicsImpl* KGSGraphicsImpl::CreateOnImage(KGSImage* image)
{
    if (image == nullptr) return nullptr;
    auto* g = new (std::nothrow) KGSGraphicsImpl;
    if (g == nullptr) return nullptr;
    g->m_kind = KGS_GRAPHICS_IMAGE;
    image->AddRef();
    g->m_targetImage = image;
    KDKPtr<KGSBitmapImage> bitmap = As<KGSBitmapImage>(image, IID_KGSBitmapImage);
    KDKPtr<KGSVectorImage> vector = As<KGSVectorImage>(image, IID_KGSVectorImage);
    if (bitmap.IsValid()) {
        g->m_targetBitmap = static_cast<KGSBitmapImageImpl*>(bitmap.Get());
        g->m_imageLock = g->m_targetBitmap->GetLock();
    } else if (vector.IsValid()) {
        g->m_imageLock = static_cast<KGSVectorImageImpl*>(vector.Get())->GetLock();
    }
    // The image stays locked for the context's whole life.
    if (g->m_imageLock != nullptr) g->m_imageLock->Lock();
    if (g->m_targetBitmap != nullptr) g->m_graphics = Graphics::FromImage(g->m_targetBitmap->GetBitmap());
    // Only bitmap images are drawn into; a context on another image draws nothing.
    g->m_valid = g->m_graphics != nullptr;
    if (g->m_valid) g->SetDefaultState();
    return g;
}

KGSGraphicsImpl::~KGSGraphicsImpl()
{
    SetOpacity(255);
    if (m_targetBitmap != nullptr) m_targetBitmap->ContentChanged();
    if (m_imageLock != nullptr) m_imageLock->Unlock();
    m_graphics.reset();
    if (m_dc != nullptr && m_deleteDC)
        kpl::DeleteDC(m_dc);
    else if (m_dc != nullptr && m_releaseDC && m_window != nullptr)
        kpl::ReleaseDC(m_window, m_dc);
    if (m_memoryDC != nullptr) {
        if (m_previousBitmap != nullptr) kpl::SelectObject(m_memoryDC, m_previousBitmap);
        kpl::DeleteDC(m_memoryDC);
    }
    if (m_dib != nullptr) kpl::DeleteObject(m_dib);
    if (m_targetImage != nullptr) m_targetImage->Release();
}

void KGSGraphicsImpl::SetDefaultState()
{
    SetTransform(nullptr);
    SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
    SetSmoothing(false);
}

bool KGSGraphicsImpl::QueryInterface(const GUID* id, void** out)
{
    KGSPrinterGraphics* primary = this;
    if (KGSAnswerQuery(primary, id, out, IID_KOSInterface, IID_KGSGraphics, IID_KGSGraphicsImplId)) return true;
    if (m_kind == KGS_GRAPHICS_PRINTER && KGSAnswerQuery(primary, id, out, IID_KGSPrinterGraphics)) return true;
    if (m_kind == KGS_GRAPHICS_MEMORY) {
        KGSOffScreenGraphics* second = this;
        if (id != nullptr && *id == IID_KGSOffScreenGraphics && out != nullptr) {
            AddRef();
            *out = second;
            return true;
        }
    }
    if (out != nullptr) *out = nullptr;
    return false;
}

// ---- colours and pens ----

uint32_t KGSGraphicsImpl::WithOpacity(uint32_t colour) const
{
    const uint32_t alpha = (colour >> 24) * m_opacity / 255;
    return (alpha << 24) | (colour & 0x00FFFFFF);
}

Pen KGSGraphicsImpl::MakePen(uint32_t colour, float width, uint32_t dash, uint32_t join, bool inset) const
{
    Pen pen;
    pen.color = WithOpacity(colour);
    pen.width = width;
    pen.dash = ToDash(dash);
    pen.join = ToJoin(join);
    pen.alignment = inset ? PenAlignmentInset : PenAlignmentCenter;
    return pen;
}

// ---- lines and shapes ----

void KGSGraphicsImpl::DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                uint32_t dash, uint32_t startCap, uint32_t endCap, uint32_t join)
{
    width = AdjustWidth(width);
    if (points == nullptr || count == 0 || !m_graphics) return;
    std::vector<KOS_POINTF> rounded(points, points + count);
    KDKPtr<KOSTransform> t;
    GetTransform(&t);
    // Every vertex on a whole device pixel, rounded half up.
    for (KOS_POINTF& p : rounded) {
        if (t.IsValid()) t->TransformPoint(&p);
        auto round = [](float v) {
            const float f = std::floor(v);
            return v >= f + 0.5f ? std::ceil(v) : f;
        };
        p.x = round(p.x);
        p.y = round(p.y);
        if (t.IsValid()) t->InverseTransformPoint(&p);
    }
    bool dot = true;
    for (const KOS_POINTF& p : rounded)
        if (std::fabs(p.x - rounded[0].x) >= 0.0001f || std::fabs(p.y - rounded[0].y) >= 0.0001f) dot = false;
    if (dot) {
        const float half = width / 2;
        const float x = rounded[0].x, y = rounded[0].y;
        if (startCap == 0 || startCap == 1 || startCap == 3)
            FillRectangle(x - half, y - half, x + half, y + half, colour);
        else if (startCap == 2)
            FillEllipse(x - half, y - half, x + half, y + half, colour);
        return;
    }
    Pen pen = MakePen(colour, width, dash, join, false);
    pen.startCap = ToCap(startCap);
    pen.endCap = ToCap(endCap);
    GraphicsPath path;
    std::vector<PointF> p;
    for (const KOS_POINTF& r : rounded) p.push_back({r.x, r.y});
    path.AddLines(p.data(), static_cast<int>(p.size()));
    m_graphics->DrawPath(pen, path);
}

void KGSGraphicsImpl::DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                    uint32_t dash, uint32_t join, bool inset)
{
    width = AdjustWidth(width);
    if (!m_graphics) return;
    if (width > std::fabs(x1 - x2) || width > std::fabs(y1 - y2)) {
        // The pen would cover the inside: the grown rectangle is filled.
        const RectF r = Grown(x1, y1, x2, y2, width / 2);
        if (join == 0 || join == 1)
            FillRectangle(r.X, r.Y, r.X + r.Width, r.Y + r.Height, colour);
        else if (join == 2)
            FillEllipse(r.X, r.Y, r.X + r.Width, r.Y + r.Height, colour);
        return;
    }
    GraphicsPath path;
    path.AddRectangle(ToRectF(x1, y1, x2, y2));
    m_graphics->DrawPath(MakePen(colour, width, dash, join, inset), path);
}

void KGSGraphicsImpl::DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width,
                                  uint32_t dash, uint32_t join, bool inset)
{
    width = AdjustWidth(width);
    if (!m_graphics) return;
    if (width > std::fabs(x1 - x2) || width > std::fabs(y1 - y2)) {
        const RectF r = Grown(x1, y1, x2, y2, width / 2);
        FillEllipse(r.X, r.Y, r.X + r.Width, r.Y + r.Height, colour);
        return;
    }
    GraphicsPath path;
    path.AddEllipse(ToRectF(x1, y1, x2, y2));
    m_graphics->DrawPath(MakePen(colour, width, dash, join, inset), path);
}

void KGSGraphicsImpl::DrawPath(KOSShape* shape, uint32_t colour, float width, uint32_t dash, uint32_t join,
                               bool inset)
{
    width = AdjustWidth(width);
    if (shape == nullptr || !m_graphics) return;
    KOSRECT b;
    shape->GetBounds(&b);
    if (std::fabs(b.left - b.right) < width / 3 || std::fabs(b.top - b.bottom) < width / 3) {
        const RectF r = Grown(b.left, b.top, b.right, b.bottom, width / 2);
        if (join == 0 || join == 1)
            FillRectangle(r.X, r.Y, r.X + r.Width, r.Y + r.Height, colour);
        else if (join == 2)
            FillEllipse(r.X, r.Y, r.X + r.Width, r.Y + r.Height, colour);
        return;
    }
    GraphicsPath path;
    AddShapeToPath(shape, path);
    m_graphics->DrawPath(MakePen(colour, width, dash, join, inset), path);
}

void KGSGraphicsImpl::DrawPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width,
                                  uint32_t dash, uint32_t join, bool inset)
{
    width = AdjustWidth(width);
    KDKPtr<KOSShape> shape;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreatePolygonShape(points, count, nullptr, &shape))
        return;
    DrawPath(shape.Get(), colour, width, dash, join, inset);
}

void KGSGraphicsImpl::FillPath(KOSShape* shape, uint32_t colour)
{
    if (shape == nullptr || !m_graphics) return;
    GraphicsPath path(FillModeWinding);
    AddShapeToPath(shape, path);
    m_graphics->FillPath(WithOpacity(colour), path);
}

void KGSGraphicsImpl::FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (m_graphics) m_graphics->FillRectangle(WithOpacity(colour), ToRectF(x1, y1, x2, y2));
}

void KGSGraphicsImpl::FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (m_graphics) m_graphics->FillEllipse(WithOpacity(colour), ToRectF(x1, y1, x2, y2));
}

void KGSGraphicsImpl::FillPolygon(const KOS_POINTF* points, uint32_t count, uint32_t colour)
{
    KDKPtr<KOSShape> shape;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreatePolygonShape(points, count, nullptr, &shape))
        return;
    FillPath(shape.Get(), colour);
}

// ---- state ----

void KGSGraphicsImpl::SetSmoothing(bool on)
{
    if (!m_graphics) return;
    m_graphics->SetInterpolationMode(on ? InterpolationModeHighQualityBicubic : InterpolationModeDefault);
    m_graphics->SetTextRenderingHint(on ? TextRenderingHintAntiAlias : TextRenderingHintSystemDefault);
    m_graphics->SetSmoothingMode(on ? SmoothingModeAntiAlias : SmoothingModeNone);
}

bool KGSGraphicsImpl::IsSmoothing()
{
    return m_graphics && m_graphics->GetSmoothingMode() == SmoothingModeAntiAlias;
}

void KGSGraphicsImpl::SetClipPath(KOSShape* shape, float width, uint32_t mode)
{
    if (!m_graphics) return;
    if (shape == nullptr) {
        if (mode == KGS_CLIP_REPLACE) m_graphics->ResetClip();
        return;
    }
    CombineMode combine;
    if (!ToCombineMode(mode, combine)) return;
    GraphicsPath path;
    AddShapeToPath(shape, path);
    if (width <= -0.0001f || width >= 0.0001f) {
        Pen band;
        band.color = 0xFF000000;
        band.width = width;
        path.Widen(band);
    }
    m_graphics->SetClip(path, combine);
}

void KGSGraphicsImpl::SetTransform(KOSTransform* transform)
{
    if (!m_graphics) return;
    if (transform == nullptr)
        m_graphics->ResetTransform();
    else
        m_graphics->SetTransform(MatrixFromTransform(transform));
}

bool KGSGraphicsImpl::GetTransform(KOSTransform** out)
{
    *out = nullptr;
    if (!m_graphics) return false;
    KOSTransform* t = TransformFromMatrix(m_graphics->GetTransform());
    if (t == nullptr) return false;
    if (t->IsIdentity()) {
        t->Release();
        return false;
    }
    *out = t;
    return true;
}

void KGSGraphicsImpl::SetOpacity(uint8_t opacity)
{
    // Pens and brushes take the opacity when they are made; images (drawn later through
    // image attributes) read it from here too.
    m_opacity = opacity;
}

void KGSGraphicsImpl::Save()
{
    if (m_graphics) m_saveStack.push_back(m_graphics->Save());
}

void KGSGraphicsImpl::Restore()
{
    if (m_saveStack.empty()) return;
    const uint32_t state = m_saveStack.back();
    m_saveStack.pop_back();
    if (m_graphics) m_graphics->Restore(state);
}

// ---- sizes, printer face ----

bool KGSGraphicsImpl::GetSize(float out[2])
{
    switch (m_kind) {
    case KGS_GRAPHICS_WINDOW: {
        if (m_dc == nullptr) return false;
        kpl::BITMAP b{};
        if (kpl::HGDIOBJ selected = kpl::GetCurrentObject(m_dc, kpl::OBJ_BITMAP);
            selected != nullptr && kpl::GetObjectW(selected, sizeof b, &b) != 0) {
            out[0] = static_cast<float>(b.bmWidth);
            out[1] = static_cast<float>(b.bmHeight);
            return true;
        }
        kpl::RECT client{};
        if (m_window == nullptr || !kpl::GetClientRect(m_window, &client)) return false;
        out[0] = static_cast<float>(client.right - client.left);
        out[1] = static_cast<float>(client.bottom - client.top);
        return true;
    }
    case KGS_GRAPHICS_MEMORY: {
        kpl::BITMAP b{};
        if (m_dib == nullptr || kpl::GetObjectW(m_dib, sizeof b, &b) == 0) return false;
        out[0] = static_cast<float>(b.bmWidth);
        out[1] = static_cast<float>(b.bmHeight);
        return true;
    }
    case KGS_GRAPHICS_IMAGE:
        out[0] = static_cast<float>(m_targetImage->GetWidth());
        out[1] = static_cast<float>(m_targetImage->GetHeight());
        return true;
    default:
        return false;
    }
}

KOSSIZE KGSGraphicsImpl::GetPageSize()
{
    if (m_dc == nullptr) return {0, 0};
    return {static_cast<float>(kpl::GetDeviceCaps(m_dc, kpl::HORZRES)),
            static_cast<float>(kpl::GetDeviceCaps(m_dc, kpl::VERTRES))};
}

// Printer documents need a printer context, which this implementation does not make: the
// operations answer the failure value of their GDI counterparts.
int32_t KGSGraphicsImpl::StartDocument(const char16_t*) { return 0; }
int32_t KGSGraphicsImpl::EndDocument() { return 0; }
int32_t KGSGraphicsImpl::StartPage() { return 0; }
int32_t KGSGraphicsImpl::EndPage() { return 0; }

// ---- off-screen face ----

void KGSGraphicsImpl::BeginPaint()
{
    if (m_kind != KGS_GRAPHICS_MEMORY || !m_valid || m_graphics) return;
    m_graphics = Graphics::FromHDC(m_memoryDC);
    if (m_graphics) SetDefaultState();
}

void KGSGraphicsImpl::EndPaint()
{
    if (m_kind == KGS_GRAPHICS_MEMORY) m_graphics.reset();
}

void KGSGraphicsImpl::CopyTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx1, float sy1,
                             float sx2, float sy2)
{
    if (target == nullptr || m_memoryDC == nullptr) return;
    KDKPtr<KGSGraphics> impl;
    if (!target->QueryInterface(&IID_KGSGraphicsImplId, reinterpret_cast<void**>(&impl))) return;
    auto* other = static_cast<KGSGraphicsImpl*>(static_cast<KGSPrinterGraphics*>(impl.Get()));
    const int x = static_cast<int>(dx1), y = static_cast<int>(dy1);
    const int w = static_cast<int>(dx2 - dx1), h = static_cast<int>(dy2 - dy1);
    const int sx = static_cast<int>(sx1), sy = static_cast<int>(sy1);
    const int sw = static_cast<int>(sx2 - sx1), sh = static_cast<int>(sy2 - sy1);
    auto blit = [&](kpl::HDC dst) {
        if (w == sw && h == sh)
            kpl::BitBlt(dst, x, y, w, h, m_memoryDC, sx, sy, kpl::SRCCOPY);
        else
            kpl::StretchBlt(dst, x, y, w, h, m_memoryDC, sx, sy, sw, sh, kpl::SRCCOPY);
    };
    if (other->m_kind == KGS_GRAPHICS_MEMORY && other->m_memoryDC != nullptr) {
        blit(other->m_memoryDC);
    } else if (other->m_kind == KGS_GRAPHICS_WINDOW && other->m_dc != nullptr) {
        // The target's clip becomes its DC's clip region for the copy.
        kpl::HRGN region = other->m_graphics ? other->m_graphics->GetClipHRGN() : nullptr;
        kpl::SelectClipRgn(other->m_dc, region);
        blit(other->m_dc);
        if (region != nullptr) kpl::DeleteObject(region);
    }
}

void KGSGraphicsImpl::CopyRectTo(KGSGraphics* target, float dx1, float dy1, float dx2, float dy2, float sx, float sy)
{
    CopyTo(target, dx1, dy1, dx2, dy2, sx, sy, sx + dx2 - dx1, sy + dy2 - dy1);
}

void KGSGraphicsImpl::CopyAllTo(KGSGraphics* target, float x, float y, float sx, float sy)
{
    CopyRectTo(target, x, y, x + static_cast<float>(m_width), y + static_cast<float>(m_height), sx, sy);
}

void KGSGraphicsImpl::CopyAllToPoint(KGSGraphics* target, float x, float y) { CopyAllTo(target, x, y, 0, 0); }

// ---- images, text and rich text ----
// Drawing images, text and rich text belongs to the next stage of this context; until then these
// operations draw nothing and measure nothing.

void KGSGraphicsImpl::DrawImage(KGSImage*, float, float, float, float, float, float, float, float) {}

void KGSGraphicsImpl::DrawImagePart(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float x, float y)
{
    DrawImage(image, sx1, sy1, sx2, sy2, x, y, x + sx2 - sx1, y + sy2 - sy1);
}

void KGSGraphicsImpl::DrawImageStretched(KGSImage* image, float dx1, float dy1, float dx2, float dy2)
{
    if (image == nullptr) return;
    DrawImage(image, 0, 0, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()), dx1, dy1,
              dx2, dy2);
}

void KGSGraphicsImpl::DrawImageAt(KGSImage* image, float x, float y)
{
    if (image == nullptr) return;
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    DrawImage(image, 0, 0, w, h, x, y, x + w, y + h);
}

void KGSGraphicsImpl::DrawImageDirect(KGSImage*, float, float, float, float, float, float, float, float) {}

bool KGSGraphicsImpl::GetImage(KGSImage** out)
{
    *out = m_targetImage;
    return m_targetImage != nullptr;
}

void KGSGraphicsImpl::DrawText(const char16_t*, float, float, float, float, const char16_t*, float, uint32_t, uint32_t,
                               uint32_t, uint32_t)
{
}

KOSSIZE KGSGraphicsImpl::MeasureText(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t)
{
    return {0, 0};
}

void KGSGraphicsImpl::DrawRichText(const char16_t*, float, float, float, float) {}

KOSSIZE KGSGraphicsImpl::MeasureRichText(const char16_t*) { return {0, 0}; }

float KGSGraphicsImpl::GetRichTextHeight(const char16_t*, float) { return 0; }

// ---- helpers ----

kpl::HBITMAP KGSCreateCompatibleDIB(kpl::HDC dc, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return nullptr;
    if (dc != nullptr && kpl::GetObjectType(dc) != kpl::OBJ_DC) return nullptr;
    kpl::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<kpl::LONG>(width);
    info.bmiHeader.biHeight = -static_cast<kpl::LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = kpl::BI_RGB;
    void* bits = nullptr;
    return kpl::CreateDIBSection(dc, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
}
