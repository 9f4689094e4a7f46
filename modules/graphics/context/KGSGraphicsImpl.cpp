#include "KGSGraphicsImpl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "images/KGSBitmapImageImpl.h"
#include "context/KGSGroupGraphicsImpl.h"
#include "images/KGSVectorImageImpl.h"
#include "metafile/KGSRenderMetafile.h"
#include "metafile/KGSRichTextHandler.h"
#include "kpl/print.h"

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

KGSGraphicsImpl* KGSGraphicsImpl::CreatePrinter(const char16_t* printer, const void* devMode)
{
    if (printer == nullptr || *printer == 0) return nullptr;
    kpl::HDC dc = kpl::CreateDCW(nullptr, printer, nullptr, devMode);
    if (dc == nullptr) return nullptr;
    KGSGraphicsImpl* g = CreateOnDC(dc, nullptr, true, false);
    if (g == nullptr) {
        kpl::DeleteDC(dc);
        return nullptr;
    }
    g->SetPrinterKind();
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
    // Ending the platform context draws what it still holds back for the bitmap: before the image
    // counts as changed and its lock lets other threads read it.
    m_graphics.reset();
    if (m_targetBitmap != nullptr) m_targetBitmap->ContentChanged();
    if (m_imageLock != nullptr) m_imageLock->Unlock();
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
    if (id != nullptr && *id == IID_KGSClipBounds && out != nullptr && m_graphics) {
        KGSClipBounds* clip = this;
        AddRef();
        *out = clip;
        return true;
    }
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

bool KGSGraphicsImpl::GetClipBounds(KOSRECT* out)
{
    RectF bounds{};
    if (out == nullptr || !m_graphics || m_graphics->GetClipBounds(&bounds) != kpl::gdiplus::Ok) return false;
    *out = {bounds.X, bounds.Y, bounds.X + bounds.Width, bounds.Y + bounds.Height};
    return true;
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
int32_t KGSGraphicsImpl::StartDocument(const char16_t* documentName)
{
    if (m_kind != KGS_GRAPHICS_PRINTER) return 0;
    kpl::DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = documentName;
    return kpl::StartDocW(m_dc, &info);
}

int32_t KGSGraphicsImpl::EndDocument() { return m_kind == KGS_GRAPHICS_PRINTER ? kpl::EndDoc(m_dc) : 0; }
int32_t KGSGraphicsImpl::StartPage() { return m_kind == KGS_GRAPHICS_PRINTER ? kpl::StartPage(m_dc) : 0; }
int32_t KGSGraphicsImpl::EndPage() { return m_kind == KGS_GRAPHICS_PRINTER ? kpl::EndPage(m_dc) : 0; }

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

namespace {

// Rich-text sizes in pixels are kept within what an i32 holds exactly as a float.
constexpr float kMaxRichTextSize = 16777216.0f;

float ScreenScale()
{
    const int dpi = kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSY);
    return dpi > 0 ? 96.0f / static_cast<float>(dpi) : 1.0f;
}

// The generic sans-serif family, looked up once for the process.
const std::u16string& SansSerif()
{
    static const std::u16string family = kpl::gdiplus::GenericSansSerifFamily();
    return family;
}

// KGSCreateFont: an installed family (else sans-serif) with the requested styles it offers.
Font MakeFont(const char16_t* family, float size, uint32_t style)
{
    Font font;
    font.family = family != nullptr && kpl::gdiplus::IsFontFamilyInstalled(family) ? std::u16string(family) : SansSerif();
    font.size = size;
    int kept = 0;
    for (int bit : {FontStyleBold, FontStyleItalic, FontStyleUnderline, FontStyleStrikeout})
        if ((style & static_cast<uint32_t>(bit)) && kpl::gdiplus::IsFontStyleAvailable(font.family, bit)) kept |= bit;
    if (kept == 0)
        for (int bit : {FontStyleRegular, FontStyleBold, FontStyleItalic, FontStyleUnderline, FontStyleStrikeout})
            if (kpl::gdiplus::IsFontStyleAvailable(font.family, bit)) {
                kept = bit;
                break;
            }
    font.style = kept;
    return font;
}

// KGSCreateStringFormat.
StringFormat MakeFormat(uint32_t flags, uint32_t alignment)
{
    StringFormat format;
    format.typographic = (flags & KGS_TEXT_TYPOGRAPHIC) != 0;
    if (flags & KGS_TEXT_ELLIPSIS) format.trimming = StringTrimmingEllipsisCharacter;
    if (flags & KGS_TEXT_NO_WRAP) format.flags = StringFormatFlagsNoWrap;
    if (alignment & KGS_ALIGN_TOP) format.lineAlignment = StringAlignmentNear;
    else if (alignment & KGS_ALIGN_VCENTER) format.lineAlignment = StringAlignmentCenter;
    else if (alignment & KGS_ALIGN_BOTTOM) format.lineAlignment = StringAlignmentFar;
    if (alignment & KGS_ALIGN_LEFT) format.alignment = StringAlignmentNear;
    else if (alignment & KGS_ALIGN_HCENTER) format.alignment = StringAlignmentCenter;
    else if (alignment & KGS_ALIGN_RIGHT) format.alignment = StringAlignmentFar;
    return format;
}

} // namespace

float KGSGraphicsImpl::AdjustFontSize(float size, uint32_t flags) const
{
    if (flags & KGS_TEXT_SCREEN_SIZE) {
        if (m_kind != KGS_GRAPHICS_PRINTER || m_dc == nullptr) return size;
        const int dpi = kpl::GetDeviceCaps(m_dc, kpl::LOGPIXELSY);
        return dpi > 0 ? size * static_cast<float>(kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSY)) / static_cast<float>(dpi)
                       : size;
    }
    return m_kind == KGS_GRAPHICS_PRINTER ? size : size * ScreenScale();
}

void KGSGraphicsImpl::DrawText(const char16_t* text, float x1, float y1, float x2, float y2, const char16_t* fontFamily,
                               float size, uint32_t style, uint32_t flags, uint32_t alignment, uint32_t colour)
{
    if (text == nullptr || !m_graphics) return;
    const Font font = MakeFont(fontFamily, AdjustFontSize(size, flags), style);
    m_graphics->DrawString(text, -1, font, ToRectF(x1, y1, x2, y2), MakeFormat(flags, alignment), WithOpacity(colour));
}

KOSSIZE KGSGraphicsImpl::MeasureText(const char16_t* text, const char16_t* fontFamily, float size, uint32_t style,
                                     uint32_t flags, uint32_t alignment)
{
    if (text == nullptr || !m_graphics) return {0, 0};
    const Font font = MakeFont(fontFamily, AdjustFontSize(size, flags), style);
    RectF bounds{};
    if (m_graphics->MeasureString(text, -1, font, {0, 0, 0, 0}, MakeFormat(flags, alignment), &bounds) != Ok)
        return {0, 0};
    return {bounds.Width, bounds.Height};
}

void KGSGraphicsImpl::DrawImage(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                                float dx2, float dy2)
{
    if (image == nullptr) return;
    const GUID* type = image->GetTypeId();
    const bool recording = type != nullptr && *type == IID_KGSGroupGraphicsId;
    const bool vector = type != nullptr && *type == IID_KGSVectorImage;
    if (!recording && !vector) {
        DrawImageDirect(image, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2);
        return;
    }
    if (m_kind != KGS_GRAPHICS_PRINTER && m_kind != KGS_GRAPHICS_METAFILE && m_opacity != 255) {
        KGSRECTF source{sx1, sy1, sx2, sy2}, dest{dx1, dy1, dx2, dy2};
        KDKPtr<KGSBitmapImage> bitmap;
        if (RasterizeImage(image, source, dest, &bitmap))
            DrawImageDirect(bitmap.Get(), source.x1, source.y1, source.x2, source.y2, dest.x1, dest.y1, dest.x2, dest.y2);
        return;
    }
    if (recording) {
        // A source of no size gives no scale to place the recording with.
        if (sx1 == sx2 || sy1 == sy2 || !KDKGeometryFactory.IsValid()) return;
        KDKPtr<KGSGroupGraphicsImpl> group = KGSGroupGraphicsImpl::From(image);
        if (!group.IsValid()) return;
        // The recording is scaled to the destination, placed at its corner, and then passes
        // through this context's transform like any drawing of the caller.
        KDKPtr<KOSTransform> place;
        if (!KDKGeometryFactory->CreateScaling((dx1 - dx2) / (sx1 - sx2), (dy1 - dy2) / (sy1 - sy2), &place)) return;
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

void KGSGraphicsImpl::DrawImageDirect(KGSImage* image, float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                                      float dx2, float dy2)
{
    if (image == nullptr || !m_graphics) return;
    if (KDKPtr<KGSBitmapImage> bitmap = As<KGSBitmapImage>(image, IID_KGSBitmapImage); bitmap.IsValid()) {
        auto* impl = static_cast<KGSBitmapImageImpl*>(bitmap.Get());
        KOSThreadSync* lock = impl == m_targetBitmap ? nullptr : impl->GetLock();
        // Drawing an image into itself reads pixels it is writing: it is drawn from a copy.
        if (lock != nullptr) lock->Lock();
        if (const Bitmap* pixels = impl->GetBitmap(); pixels != nullptr && pixels->IsValid()) {
            std::unique_ptr<Bitmap> copy = impl == m_targetBitmap ? pixels->Clone() : nullptr;
            m_graphics->DrawImage(copy ? *copy : *pixels, ToRectF(dx1, dy1, dx2, dy2), ToRectF(sx1, sy1, sx2, sy2),
                                  static_cast<float>(m_opacity) / 255.0f);
        }
        if (lock != nullptr) lock->Unlock();
        return;
    }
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
    if (boundsW > 0 && boundsH > 0 && pxW > 0 && pxH > 0) {
        // Logical units to image pixels, the source rectangle to the destination, then this
        // context's transform.
        KDKPtr<KOSTransform> place;
        if (KDKGeometryFactory->CreateTranslation(-header.rclBounds.left, -header.rclBounds.top, &place)) {
            place->Scale(pxW / boundsW, pxH / boundsH);
            place->Translate(-sx1, -sy1);
            place->Scale((dx2 - dx1) / (sx2 - sx1), (dy2 - dy1) / (sy2 - sy1));
            place->Translate(dx1, dy1);
            KDKPtr<KOSTransform> current;
            if (GetTransform(&current)) place->Multiply(current.Get());
            KDKPtr<KOSShape> box;
            Save();
            if (KDKGeometryFactory->CreateRectShape(dx1, dy1, dx2, dy2, nullptr, &box))
                SetClipPath(box.Get(), 0, KGS_CLIP_INTERSECT);
            SetTransform(place.Get());
            {
                KGSRenderMetafile renderer(static_cast<KGSPrinterGraphics*>(this));
                renderer.Convert(metafile);
            }
            Restore();
        }
    }
    kpl::DeleteEnhMetaFile(metafile);
}

bool KGSGraphicsImpl::RasterizeImage(KGSImage* image, KGSRECTF& source, KGSRECTF& dest, KGSBitmapImage** out)
{
    *out = nullptr;
    KDKPtr<KOSTransform> current;
    GetTransform(&current);
    KGSRECTF visible = dest;
    if (float size[2]; GetSize(size)) {
        visible = {0, 0, size[0], size[1]};
        if (current.IsValid()) {
            KOS_POINTF corners[4] = {{0, 0}, {size[0], 0}, {0, size[1]}, {size[0], size[1]}};
            current->InverseTransformPoints(corners, 4);
            visible = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
            for (const KOS_POINTF& c : corners) {
                visible.x1 = std::min(visible.x1, c.x);
                visible.y1 = std::min(visible.y1, c.y);
                visible.x2 = std::max(visible.x2, c.x);
                visible.y2 = std::max(visible.y2, c.y);
            }
        }
    }
    KGSRECTF cut;
    KGSIntersectRect(&cut, dest, visible);
    if (cut.x1 == 0 && cut.y1 == 0 && cut.x2 == 0 && cut.y2 == 0) return false;
    const float dw = dest.x2 - dest.x1, dh = dest.y2 - dest.y1;
    if (dw == 0 || dh == 0) return false;
    const float kx = (source.x2 - source.x1) / dw, ky = (source.y2 - source.y1) / dh;
    if (std::fabs(cut.x1 - dest.x1) >= 0.0001f || std::fabs(cut.y1 - dest.y1) >= 0.0001f ||
        std::fabs(cut.x2 - dest.x2) >= 0.0001f || std::fabs(cut.y2 - dest.y2) >= 0.0001f) {
        // The part of the source that lands on the cut destination.
        source = {source.x1 + (cut.x1 - dest.x1) * kx, source.y1 + (cut.y1 - dest.y1) * ky,
                  source.x1 + (cut.x2 - dest.x1) * kx, source.y1 + (cut.y2 - dest.y1) * ky};
        dest = cut;
    }
    // Pixels of the bitmap per source unit: the source-to-destination scale, then the transform's.
    double sx = kx != 0 ? 1.0 / kx : 1.0, sy = ky != 0 ? 1.0 / ky : 1.0;
    if (current.IsValid()) {
        double m[6];
        current->GetMatrix(m);
        sx *= std::hypot(m[0], m[3]);
        sy *= std::hypot(m[1], m[4]);
    }
    sx = std::fabs(sx);
    sy = std::fabs(sy);
    const double w = std::ceil(std::fabs(source.x2 - source.x1) * sx), h = std::ceil(std::fabs(source.y2 - source.y1) * sy);
    if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(kpl::gdiplus::Bitmap::kMaxBitmapPixels)) return false;
    KDKPtr<KGSBitmapImage> bitmap;
    if (!KGSCreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr, &bitmap)) return false;
    KGSGraphicsImpl* g = CreateOnImage(bitmap.Get());
    if (g == nullptr) return false;
    KDKPtr<KOSTransform> t;
    if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateTranslation(-source.x1, -source.y1, &t)) {
        t->Scale(sx, sy);
        g->SetTransform(t.Get());
    }
    g->DrawImageAt(image, 0, 0);
    static_cast<KGSPrinterGraphics*>(g)->Release();
    source = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    *out = bitmap.Get();
    (*out)->AddRef();
    return true;
}

void KGSGraphicsImpl::DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2)
{
    if (rtf == nullptr || x2 - x1 < 0.0001f || y2 - y1 < 0.0001f || !m_graphics) return;
    KGSPlayRichText(static_cast<KGSPrinterGraphics*>(this), rtf, x1, y1, x2, y2, ScreenScale());
}

KOSSIZE KGSGraphicsImpl::MeasureRichText(const char16_t* rtf)
{
    int32_t width = 0, height = 0;
    KGSRichTextHandler::GetNaturalSize(rtf, &width, &height);
    const float scale = ScreenScale();
    return {static_cast<float>(width) * scale, static_cast<float>(height) * scale};
}

float KGSGraphicsImpl::GetRichTextHeight(const char16_t* rtf, float width)
{
    const float scale = ScreenScale();
    const int32_t asked = static_cast<int32_t>(std::clamp(std::floor(width / scale + 0.5f), 0.0f, kMaxRichTextSize));
    return static_cast<float>(KGSRichTextHandler::GetHeight(rtf, asked)) * scale;
}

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

bool KGSGraphicsImpl::GetImage(KGSImage** out)
{
    *out = m_targetImage;
    return m_targetImage != nullptr;
}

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
