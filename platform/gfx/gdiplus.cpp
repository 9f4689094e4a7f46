#include "kpl/gdiplus.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"

namespace kpl::gdiplus {

namespace {

// Control-point distance of a quarter ellipse drawn with one cubic Bézier.
constexpr float kKappa = 0.5522847498f;

cairo_surface_t* AsSurface(void* p) { return static_cast<cairo_surface_t*>(p); }

cairo_matrix_t ToCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
    return c;
}

void AppendPath(cairo_t* cr, const GraphicsPath& path)
{
    size_t p = 0;
    for (GraphicsPath::Op op : path.ops) {
        switch (op) {
        case GraphicsPath::MoveTo:
            cairo_move_to(cr, path.points[p].X, path.points[p].Y);
            p += 1;
            break;
        case GraphicsPath::LineTo:
            cairo_line_to(cr, path.points[p].X, path.points[p].Y);
            p += 1;
            break;
        case GraphicsPath::CurveTo:
            cairo_curve_to(cr, path.points[p].X, path.points[p].Y, path.points[p + 1].X, path.points[p + 1].Y,
                           path.points[p + 2].X, path.points[p + 2].Y);
            p += 3;
            break;
        case GraphicsPath::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

bool ManualCaps(const Pen& pen)
{
    return pen.startCap != pen.endCap || pen.startCap == LineCapTriangle;
}

void SetStroke(cairo_t* cr, const Pen& pen, double widthScale)
{
    const double w = pen.width * widthScale;
    cairo_set_line_width(cr, w);
    switch (pen.join) {
    case LineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case LineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    }
    cairo_set_miter_limit(cr, pen.miterLimit);
    // cairo has one cap for both ends: other combinations are drawn as shapes (ManualCaps).
    switch (pen.dash == DashStyleSolid && !ManualCaps(pen) ? pen.startCap : LineCapFlat) {
    case LineCapSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case LineCapRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    }
    static const double kDash[] = {3, 1};
    static const double kDot[] = {1, 1};
    static const double kDashDot[] = {3, 1, 1, 1};
    static const double kDashDotDot[] = {3, 1, 1, 1, 1, 1};
    const double* pattern = nullptr;
    int n = 0;
    switch (pen.dash) {
    case DashStyleDash: pattern = kDash; n = 2; break;
    case DashStyleDot: pattern = kDot; n = 2; break;
    case DashStyleDashDot: pattern = kDashDot; n = 4; break;
    case DashStyleDashDotDot: pattern = kDashDotDot; n = 6; break;
    default: break;
    }
    if (pattern != nullptr) {
        double scaled[6];
        for (int i = 0; i < n; ++i) scaled[i] = pattern[i] * std::max(std::abs(w), 1.0);
        cairo_set_dash(cr, scaled, n, 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

// The open figures' ends as (end point, direction out of the line) pairs.
struct LineEnd {
    PointF at;
    PointF dir;
    bool start;
};

std::vector<LineEnd> OpenEnds(const GraphicsPath& path)
{
    std::vector<LineEnd> ends;
    std::vector<PointF> figure;
    auto finish = [&](bool closed) {
        if (!closed && figure.size() >= 2) {
            auto direction = [](PointF from, PointF to) -> std::optional<PointF> {
                const float dx = to.X - from.X, dy = to.Y - from.Y;
                const float len = std::sqrt(dx * dx + dy * dy);
                if (len == 0) return std::nullopt;
                return PointF{dx / len, dy / len};
            };
            for (size_t i = 1; i < figure.size(); ++i)
                if (auto d = direction(figure[i], figure[0])) {
                    ends.push_back({figure[0], *d, true});
                    break;
                }
            for (size_t i = figure.size() - 1; i-- > 0;)
                if (auto d = direction(figure[i], figure.back())) {
                    ends.push_back({figure.back(), *d, false});
                    break;
                }
        }
        figure.clear();
    };
    size_t p = 0;
    for (GraphicsPath::Op op : path.ops) {
        switch (op) {
        case GraphicsPath::MoveTo:
            finish(false);
            figure.push_back(path.points[p++]);
            break;
        case GraphicsPath::LineTo:
            figure.push_back(path.points[p++]);
            break;
        case GraphicsPath::CurveTo:
            figure.insert(figure.end(), path.points.begin() + p, path.points.begin() + p + 3);
            p += 3;
            break;
        case GraphicsPath::Close:
            finish(true);
            break;
        }
    }
    finish(false);
    return ends;
}

bool HasClosedFigure(const GraphicsPath& path)
{
    return std::find(path.ops.begin(), path.ops.end(), GraphicsPath::Close) != path.ops.end();
}

// Renders the coverage of a stroke (pen) or a fill (no pen) into `cr`, whose matrix is the
// world transform in mask coordinates; the source is opaque.
void RenderCoverage(cairo_t* cr, const GraphicsPath& path, const Pen* pen)
{
    cairo_new_path(cr);
    if (pen == nullptr && path.widenPen) pen = &*path.widenPen;
    AppendPath(cr, path);
    if (pen == nullptr) {
        cairo_set_fill_rule(cr, path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        return;
    }
    if (pen->width <= 0) {
        // One device pixel, whatever the transform.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        Pen hairline = *pen;
        hairline.width = 1;
        SetStroke(cr, hairline, 1);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    const bool inset = pen->alignment == PenAlignmentInset && HasClosedFigure(path);
    if (!inset) {
        SetStroke(cr, *pen, 1);
        cairo_stroke_preserve(cr);
        cairo_new_path(cr);
    } else {
        // Inside the outline only: a stroke twice as wide, kept where the path's inside is.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        SetStroke(cr, *pen, 2);
        cairo_stroke_preserve(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_fill_rule(cr, path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
    }
    if (pen->dash == DashStyleSolid && ManualCaps(*pen)) {
        const float half = pen->width / 2;
        for (const LineEnd& end : OpenEnds(path)) {
            const LineCap cap = end.start ? pen->startCap : pen->endCap;
            const PointF n{-end.dir.Y * half, end.dir.X * half};
            if (cap == LineCapTriangle) {
                cairo_move_to(cr, end.at.X + n.X, end.at.Y + n.Y);
                cairo_line_to(cr, end.at.X + end.dir.X * half, end.at.Y + end.dir.Y * half);
                cairo_line_to(cr, end.at.X - n.X, end.at.Y - n.Y);
                cairo_close_path(cr);
            } else if (cap == LineCapSquare) {
                cairo_move_to(cr, end.at.X + n.X, end.at.Y + n.Y);
                cairo_rel_line_to(cr, end.dir.X * half, end.dir.Y * half);
                cairo_rel_line_to(cr, -2 * n.X, -2 * n.Y);
                cairo_line_to(cr, end.at.X - n.X, end.at.Y - n.Y);
                cairo_close_path(cr);
            } else if (cap == LineCapRound) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, end.at.X, end.at.Y, half, 0, 2 * M_PI);
            }
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        }
    }
}

// Device-space bounds of what RenderCoverage would touch, before clipping.
RECT CoverageBounds(const GraphicsPath& path, const Pen* pen, const Matrix& world)
{
    // A context of the calling thread's own, used only to measure paths.
    struct Scratch {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Scratch()
        {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Scratch scratch;
    cairo_t* cr = scratch.cr;
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    const cairo_matrix_t m = ToCairo(world);
    cairo_set_matrix(cr, &m);
    AppendPath(cr, path);
    if (pen == nullptr && path.widenPen) pen = &*path.widenPen;
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    // Corners of the user-space box in device space.
    double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    double grow = 1;
    if (pen != nullptr && pen->width > 0) {
        // The widest a stroke reaches beyond the path: the miter at the limit, scaled by the
        // transform's largest stretch.
        double ux = pen->width, uy = 0, vx = 0, vy = pen->width;
        cairo_user_to_device_distance(cr, &ux, &uy);
        cairo_user_to_device_distance(cr, &vx, &vy);
        const double stretch = std::max(std::hypot(ux, uy), std::hypot(vx, vy));
        grow += stretch * std::max<double>(pen->miterLimit, 2) * (pen->alignment == PenAlignmentInset ? 2 : 1);
    }
    cairo_new_path(cr);
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return {0, 0, 0, 0};
    auto clampInt = [](double v) { return static_cast<LONG>(std::clamp(v, -1e8, 1e8)); };
    return {clampInt(std::floor(minX - grow)), clampInt(std::floor(minY - grow)), clampInt(std::ceil(maxX + grow)),
            clampInt(std::ceil(maxY + grow))};
}

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return {0, 0, 0, 0};
    return r;
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline uint32_t Div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// Straight-alpha source-over of `color` through `mask` onto bitmap pixels.
void CompositeOnBitmap(Bitmap& bitmap, const RECT& area, cairo_surface_t* mask, ARGB color)
{
    const uint32_t sa = color >> 24;
    if (sa == 0) return;
    const uint32_t sr = (color >> 16) & 0xFF, sg = (color >> 8) & 0xFF, sb = color & 0xFF;
    cairo_surface_flush(mask);
    const uint8_t* m = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int w = bitmap.GetWidth();
    uint32_t* pixels = bitmap.Pixels();
    for (LONG y = area.top; y < area.bottom; ++y) {
        const uint8_t* row = m + static_cast<ptrdiff_t>(y - area.top) * stride;
        uint32_t* dst = pixels + static_cast<ptrdiff_t>(y) * w;
        for (LONG x = area.left; x < area.right; ++x) {
            const uint32_t cov = row[x - area.left];
            if (cov == 0) continue;
            const uint32_t a = Div255(cov * sa);
            if (a == 0) continue;
            const uint32_t d = dst[x];
            const uint32_t da = d >> 24;
            if (a == 255 || da == 0) {
                dst[x] = (a << 24) | (color & 0xFFFFFF);
                continue;
            }
            // out = (s * a + d * da * (1 - a)) / outA, all in 0..255.
            const uint32_t dw = Div255(da * (255 - a));
            const uint32_t oa = a + dw;
            auto channel = [&](uint32_t s, uint32_t dc) { return (s * a + dc * dw + oa / 2) / oa; };
            dst[x] = (oa << 24) | (channel(sr, (d >> 16) & 0xFF) << 16) | (channel(sg, (d >> 8) & 0xFF) << 8) |
                     channel(sb, d & 0xFF);
        }
    }
}

} // namespace

// ---- GraphicsPath ----

void GraphicsPath::Point(PointF p)
{
    if (!m_open) {
        ops.push_back(MoveTo);
        m_open = true;
    } else {
        ops.push_back(LineTo);
    }
    points.push_back(p);
}

void GraphicsPath::CloseFigure()
{
    if (m_open) ops.push_back(Close);
    m_open = false;
}

void GraphicsPath::AddLine(PointF a, PointF b)
{
    Point(a);
    Point(b);
}

void GraphicsPath::AddLines(const PointF* p, int count)
{
    for (int i = 0; i < count; ++i) Point(p[i]);
}

void GraphicsPath::AddRectangle(RectF r)
{
    StartFigure();
    Point({r.X, r.Y});
    Point({r.X + r.Width, r.Y});
    Point({r.X + r.Width, r.Y + r.Height});
    Point({r.X, r.Y + r.Height});
    CloseFigure();
}

void GraphicsPath::AddEllipse(RectF r)
{
    const float cx = r.X + r.Width / 2, cy = r.Y + r.Height / 2;
    const float rx = r.Width / 2, ry = r.Height / 2;
    const float kx = rx * kKappa, ky = ry * kKappa;
    StartFigure();
    Point({cx + rx, cy});
    auto curve = [&](PointF c1, PointF c2, PointF e) {
        ops.push_back(CurveTo);
        points.insert(points.end(), {c1, c2, e});
    };
    curve({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curve({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curve({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curve({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    CloseFigure();
}

void GraphicsPath::AddPolygon(const PointF* p, int count)
{
    if (count <= 0) return;
    StartFigure();
    AddLines(p, count);
    CloseFigure();
}

void GraphicsPath::AddPath(const GraphicsPath& other, bool connect)
{
    size_t p = 0;
    bool first = true;
    for (Op op : other.ops) {
        if (op == MoveTo) {
            if (!(first && connect && m_open)) StartFigure();
            Point(other.points[p++]);
            first = false;
        } else if (op == LineTo) {
            Point(other.points[p++]);
        } else if (op == CurveTo) {
            ops.push_back(CurveTo);
            points.insert(points.end(), other.points.begin() + p, other.points.begin() + p + 3);
            p += 3;
        } else {
            CloseFigure();
        }
    }
}

void GraphicsPath::Transform(const Matrix& m)
{
    for (PointF& p : points) p = m.Apply(p);
}

RectF GraphicsPath::GetBounds() const
{
    if (points.empty()) return {0, 0, 0, 0};
    float x1 = points[0].X, y1 = points[0].Y, x2 = x1, y2 = y1;
    for (const PointF& p : points) {
        x1 = std::min(x1, p.X);
        y1 = std::min(y1, p.Y);
        x2 = std::max(x2, p.X);
        y2 = std::max(y2, p.Y);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

// ---- Bitmap ----

Bitmap::Bitmap(int width, int height)
{
    if (width <= 0 || height <= 0) {
        m_status = InvalidParameter;
        return;
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBitmapPixels) {
        m_status = OutOfMemory;
        return;
    }
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    m_width = width;
    m_height = height;
}

std::unique_ptr<Bitmap> Bitmap::Clone() const
{
    auto copy = std::make_unique<Bitmap>(0, 0);
    copy->m_width = m_width;
    copy->m_height = m_height;
    copy->m_pixels = m_pixels;
    copy->m_status = IsValid() ? Ok : m_status;
    return copy;
}

// ---- Graphics ----

struct Graphics::Impl {
    // Renders path coverage, clipped, into a new A8 mask over `area` (device coordinates); null
    // when nothing is covered.
    static cairo_surface_t* Mask(const Graphics& g, const GraphicsPath& path, const Pen* pen, RECT& area)
    {
        area = Intersect(CoverageBounds(path, pen, g.m_state.world), g.m_bounds);
        if (IsEmpty(area)) return nullptr;
        cairo_surface_t* mask =
            cairo_image_surface_create(CAIRO_FORMAT_A8, area.right - area.left, area.bottom - area.top);
        cairo_t* cr = cairo_create(mask);
        cairo_set_antialias(cr, g.m_state.smoothing == SmoothingModeAntiAlias ||
                                        g.m_state.smoothing == SmoothingModeHighQuality
                                    ? CAIRO_ANTIALIAS_GRAY
                                    : CAIRO_ANTIALIAS_NONE);
        cairo_translate(cr, -area.left, -area.top);
        const cairo_matrix_t m = ToCairo(g.m_state.world);
        cairo_transform(cr, &m);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        RenderCoverage(cr, path, pen);
        if (g.m_state.clip != nullptr) {
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_surface(cr, AsSurface(g.m_state.clip), g.m_bounds.left - area.left,
                                     g.m_bounds.top - area.top);
            cairo_paint(cr);
        }
        if (g.m_dc != nullptr && g.m_dc->region != nullptr) {
            // The DC's own clip region.
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            const RECT& rb = g.m_dc->region->bounds;
            if (g.m_dc->region->mask != nullptr) {
                cairo_set_source_surface(cr, g.m_dc->region->mask, rb.left - area.left, rb.top - area.top);
                cairo_paint(cr);
            } else {
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_rectangle(cr, 0, 0, area.right - area.left, area.bottom - area.top);
                cairo_rectangle(cr, rb.left - area.left, rb.top - area.top, rb.right - rb.left, rb.bottom - rb.top);
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_fill(cr);
            }
        }
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!ok) {
            cairo_surface_destroy(mask);
            return nullptr;
        }
        return mask;
    }

    static Status Draw(Graphics& g, const GraphicsPath& path, const Pen* pen, ARGB color)
    {
        if ((color >> 24) == 0 || path.IsEmpty()) return Ok;
        RECT area;
        cairo_surface_t* mask = Mask(g, path, pen, area);
        if (mask == nullptr) return Ok;
        if (g.m_bitmap != nullptr) {
            CompositeOnBitmap(*g.m_bitmap, area, mask, color);
        } else {
            cairo_t* cr = cairo_create(g.m_dc->surface);
            if (g.m_dc->hasClip) {
                const RECT& c = g.m_dc->clip;
                cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
                cairo_clip(cr);
            }
            cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                  (color & 0xFF) / 255.0, (color >> 24) / 255.0);
            cairo_mask_surface(cr, mask, area.left + g.m_dc->origin.x, area.top + g.m_dc->origin.y);
            cairo_destroy(cr);
        }
        cairo_surface_destroy(mask);
        return Ok;
    }
};

std::unique_ptr<Graphics> Graphics::FromHDC(HDC dc)
{
    if (dc == nullptr || dc->surface == nullptr) return nullptr;
    std::unique_ptr<Graphics> g(new Graphics);
    g->m_dc = dc;
    g->m_bounds = DeviceBounds(dc);
    return g;
}

std::unique_ptr<Graphics> Graphics::FromImage(Bitmap* bitmap)
{
    if (bitmap == nullptr || !bitmap->IsValid()) return nullptr;
    std::unique_ptr<Graphics> g(new Graphics);
    g->m_bitmap = bitmap;
    g->m_bounds = {0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
    return g;
}

Graphics::~Graphics()
{
    SetClipSurface(nullptr);
    for (auto& [id, state] : m_saved)
        if (state.clip != nullptr) cairo_surface_destroy(AsSurface(state.clip));
}

void Graphics::SetClipSurface(void* surface)
{
    if (m_state.clip != nullptr) cairo_surface_destroy(AsSurface(m_state.clip));
    m_state.clip = surface;
}

void Graphics::ResetClip() { SetClipSurface(nullptr); }

Status Graphics::SetClip(const GraphicsPath& path, CombineMode mode)
{
    const int w = m_bounds.right - m_bounds.left, h = m_bounds.bottom - m_bounds.top;
    cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 0), std::max(h, 0));
    cairo_t* cr = cairo_create(next);
    if (mode != CombineModeReplace) {
        // Start from the current clip (infinite: everything).
        if (m_state.clip != nullptr)
            cairo_set_source_surface(cr, AsSurface(m_state.clip), 0, 0);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    // The path's coverage as a group, combined by the mode's operator.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_antialias(cr, m_state.smoothing == SmoothingModeAntiAlias || m_state.smoothing == SmoothingModeHighQuality
                                ? CAIRO_ANTIALIAS_GRAY
                                : CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -m_bounds.left, -m_bounds.top);
    const cairo_matrix_t m = ToCairo(m_state.world);
    cairo_transform(cr, &m);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    RenderCoverage(cr, path, nullptr);
    cairo_pop_group_to_source(cr);
    switch (mode) {
    case CombineModeReplace: cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); break;
    case CombineModeIntersect: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN); break;
    case CombineModeUnion: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
    case CombineModeXor: cairo_set_operator(cr, CAIRO_OPERATOR_XOR); break;
    case CombineModeExclude: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT); break;
    default:
        cairo_destroy(cr);
        cairo_surface_destroy(next);
        return InvalidParameter;
    }
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) {
        cairo_surface_destroy(next);
        return m_status = OutOfMemory;
    }
    SetClipSurface(next);
    return Ok;
}

HRGN Graphics::GetClipHRGN() const
{
    if (m_state.clip == nullptr) return nullptr;
    return CreateMaskRegion(AsSurface(m_state.clip), m_bounds.left, m_bounds.top);
}

uint32_t Graphics::Save()
{
    State copy = m_state;
    if (copy.clip != nullptr) cairo_surface_reference(AsSurface(copy.clip));
    const uint32_t id = m_nextState++;
    m_saved.emplace_back(id, copy);
    return id;
}

Status Graphics::Restore(uint32_t state)
{
    auto it = std::find_if(m_saved.begin(), m_saved.end(), [&](const auto& s) { return s.first == state; });
    if (it == m_saved.end()) return Ok;
    SetClipSurface(nullptr);
    m_state = it->second;
    for (auto later = it + 1; later != m_saved.end(); ++later)
        if (later->second.clip != nullptr) cairo_surface_destroy(AsSurface(later->second.clip));
    m_saved.erase(it, m_saved.end());
    return Ok;
}

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path)
{
    return m_status = Impl::Draw(*this, path, &pen, pen.color);
}

Status Graphics::FillPath(ARGB color, const GraphicsPath& path)
{
    return m_status = Impl::Draw(*this, path, nullptr, color);
}

Status Graphics::FillRectangle(ARGB color, RectF r)
{
    GraphicsPath path;
    path.AddRectangle(r);
    return FillPath(color, path);
}

Status Graphics::FillEllipse(ARGB color, RectF r)
{
    GraphicsPath path;
    path.AddEllipse(r);
    return FillPath(color, path);
}

} // namespace kpl::gdiplus
