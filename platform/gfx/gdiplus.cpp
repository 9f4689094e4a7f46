#include "kpl/gdiplus.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "gdi_internal.h"
#include "kpl/text.h"
#include "kpl/thread.h"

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

// Renders the coverage of a stroke (pen) or a fill (no pen) with `cr`'s source; `cr`'s matrix is
// the world transform on top of `device`, the matrix of the target's pixels.
void RenderCoverage(cairo_t* cr, const GraphicsPath& path, const Pen* pen, const cairo_matrix_t& device)
{
    auto fillRule = [&] {
        cairo_set_fill_rule(cr, path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    };
    cairo_new_path(cr);
    if (pen == nullptr && path.widenPen) pen = &*path.widenPen;
    AppendPath(cr, path);
    if (pen == nullptr) {
        fillRule();
        cairo_fill(cr);
        return;
    }
    if (pen->width <= 0) {
        // One device pixel, whatever the transform.
        cairo_save(cr);
        cairo_set_matrix(cr, &device);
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
        cairo_stroke(cr);
    } else {
        // Inside the outline only: a stroke twice as wide, clipped to the path's inside.
        cairo_save(cr);
        fillRule();
        cairo_clip(cr);
        AppendPath(cr, path);
        SetStroke(cr, *pen, 2);
        cairo_stroke(cr);
        cairo_restore(cr);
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

// Whether RenderCoverage paints the stroke in more than one operation (caps drawn as shapes),
// which a translucent colour must not show as darker overlaps.
bool PaintsInParts(const Pen* pen)
{
    return pen != nullptr && pen->width > 0 && pen->dash == DashStyleSolid && ManualCaps(*pen);
}

// Device-space bounds of what RenderCoverage would touch, before clipping: the box of the
// path's points (curves lie within their control points), grown by the pen.
RECT CoverageBounds(const GraphicsPath& path, const Pen* pen, const Matrix& world)
{
    if (pen == nullptr && path.widenPen) pen = &*path.widenPen;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const PointF& p : path.points) {
        const double x = world.m[0] * p.X + world.m[2] * p.Y + world.m[4];
        const double y = world.m[1] * p.X + world.m[3] * p.Y + world.m[5];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    double grow = 1;
    if (pen != nullptr && pen->width > 0) {
        // The farthest a stroke reaches beyond the path, in pen widths: half a width around round
        // and bevelled joins and round, flat and triangle caps, a square cap's corner at half a
        // diagonal, a miter up to half the limit (cairo's limit is the miter's length over the
        // width); an inset stroke is drawn twice as wide. The transform stretches it at most by
        // its Frobenius norm, which bounds the largest stretch of any direction.
        const bool miter = pen->join == LineJoinMiter || pen->join == LineJoinMiterClipped;
        const double reach = std::max(miter ? pen->miterLimit / 2.0 : 0.5, M_SQRT1_2);
        const double stretch = std::sqrt(world.m[0] * world.m[0] + world.m[1] * world.m[1] +
                                         world.m[2] * world.m[2] + world.m[3] * world.m[3]);
        grow += stretch * pen->width * reach * (pen->alignment == PenAlignmentInset ? 2 : 1);
    }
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
void CompositeOnBitmap(uint32_t* pixels, int w, const RECT& area, cairo_surface_t* mask, ARGB color)
{
    const uint32_t sa = color >> 24;
    if (sa == 0) return;
    const uint32_t sr = (color >> 16) & 0xFF, sg = (color >> 8) & 0xFF, sb = color & 0xFF;
    cairo_surface_flush(mask);
    const uint8_t* m = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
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

// Whether every pixel of `area` (rows of `stride` pixels) has alpha 255.
bool OpaquePixels(const uint32_t* pixels, int stride, const RECT& area)
{
    for (LONG y = area.top; y < area.bottom; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        uint32_t all = 0xFF000000u;
        for (LONG x = area.left; x < area.right; ++x) all &= row[x];
        if ((all >> 24) != 0xFF) return false;
    }
    return true;
}

// Straight-alpha source-over of a premultiplied ARGB layer onto bitmap pixels.
void CompositeLayerOnBitmap(uint32_t* pixels, int w, const RECT& area, cairo_surface_t* layer)
{
    const uint8_t* data = cairo_image_surface_get_data(layer);
    const int stride = cairo_image_surface_get_stride(layer);
    for (LONG y = area.top; y < area.bottom; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y - area.top) * stride);
        uint32_t* dst = pixels + static_cast<ptrdiff_t>(y) * w;
        for (LONG x = area.left; x < area.right; ++x) {
            const uint32_t s = row[x - area.left];
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            auto unpremultiply = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            const uint32_t sr = unpremultiply((s >> 16) & 0xFF), sg = unpremultiply((s >> 8) & 0xFF),
                           sb = unpremultiply(s & 0xFF);
            const uint32_t d = dst[x];
            const uint32_t da = d >> 24;
            if (a == 255 || da == 0) {
                dst[x] = (a << 24) | (sr << 16) | (sg << 8) | sb;
                continue;
            }
            const uint32_t dw = Div255(da * (255 - a));
            const uint32_t oa = a + dw;
            auto channel = [&](uint32_t sc, uint32_t dc) { return (sc * a + dc * dw + oa / 2) / oa; };
            dst[x] = (oa << 24) | (channel(sr, (d >> 16) & 0xFF) << 16) | (channel(sg, (d >> 8) & 0xFF) << 8) |
                     channel(sb, d & 0xFF);
        }
    }
}

// Device bounds of a user-space rectangle under `world`, grown by `grow` pixels.
RECT DeviceRect(const Matrix& world, const RectF& r, double grow)
{
    const PointF corners[4] = {world.Apply({r.X, r.Y}), world.Apply({r.X + r.Width, r.Y}),
                               world.Apply({r.X, r.Y + r.Height}), world.Apply({r.X + r.Width, r.Y + r.Height})};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const PointF& p : corners) {
        minX = std::min<double>(minX, p.X);
        maxX = std::max<double>(maxX, p.X);
        minY = std::min<double>(minY, p.Y);
        maxY = std::max<double>(maxY, p.Y);
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return {0, 0, 0, 0};
    auto clampInt = [](double v) { return static_cast<LONG>(std::clamp(v, -1e8, 1e8)); };
    return {clampInt(std::floor(minX - grow)), clampInt(std::floor(minY - grow)), clampInt(std::ceil(maxX + grow)),
            clampInt(std::ceil(maxY + grow))};
}

// ---- text ----

// pango's font maps are shared by every thread of the process: text work is serialised.
std::mutex& TextLock()
{
    static std::mutex lock;
    return lock;
}

PangoFontDescription* Describe(const Font& font)
{
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, ToUtf8(font.family).c_str());
    // Points at 96 DPI.
    pango_font_description_set_absolute_size(d, std::max(0.0, static_cast<double>(font.size)) * 96.0 / 72.0 * PANGO_SCALE);
    pango_font_description_set_weight(d, (font.style & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, (font.style & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// A layout of the text in `cr`'s font context, with its offset inside the layout rectangle.
struct PlacedLayout {
    PangoLayout* layout = nullptr;
    double x = 0, y = 0;          // top-left of the laid-out lines in user space
    double width = 0, height = 0; // their logical size
    ~PlacedLayout()
    {
        if (layout != nullptr) g_object_unref(layout);
    }
};

void MakeLayout(PlacedLayout& out, cairo_t* cr, const char16_t* text, int length, const Font& font,
                const RectF& box, const StringFormat& format)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_font_options(context, options);
    pango_cairo_context_set_resolution(context, 96);
    // Positions stay fractional, so that a text measures in proportion to its size.
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_destroy(options);
    out.layout = pango_layout_new(context);
    g_object_unref(context);
    const size_t n = length < 0 ? StrLen16(text) : static_cast<size_t>(length);
    std::u16string shown(text, n);
    JoinMarksToSpaces(shown);
    const std::string utf8 = ToUtf8(shown);
    pango_layout_set_text(out.layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoFontDescription* d = Describe(font);
    pango_layout_set_font_description(out.layout, d);
    pango_font_description_free(d);
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.style & FontStyleUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.style & FontStyleStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(out.layout, attrs);
    pango_attr_list_unref(attrs);
    const bool noWrap = (format.flags & StringFormatFlagsNoWrap) != 0;
    const bool ellipsis = format.trimming == StringTrimmingEllipsisCharacter;
    const bool hasWidth = box.Width > 0, hasHeight = box.Height > 0;
    if (hasWidth && (!noWrap || ellipsis)) {
        pango_layout_set_width(out.layout, static_cast<int>(box.Width * PANGO_SCALE));
        pango_layout_set_wrap(out.layout, PANGO_WRAP_WORD_CHAR);
        if (ellipsis) {
            pango_layout_set_ellipsize(out.layout, PANGO_ELLIPSIZE_END);
            // Wrapped text keeps the lines that fit the height and ends the last with the ellipsis.
            pango_layout_set_height(out.layout, !noWrap && hasHeight ? static_cast<int>(box.Height * PANGO_SCALE) : -1);
        }
    }
    const PangoAlignment align = format.alignment == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                 : format.alignment == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(out.layout, align);
    PangoRectangle logical;
    pango_layout_get_extents(out.layout, nullptr, &logical);
    const double lw = static_cast<double>(logical.width) / PANGO_SCALE;
    const double lh = static_cast<double>(logical.height) / PANGO_SCALE;
    auto share = [](StringAlignment a) { return a == StringAlignmentCenter ? 0.5 : a == StringAlignmentFar ? 1.0 : 0.0; };
    // A layout with a width aligns its lines itself; one without is placed as a whole.
    const bool pangoAligns = pango_layout_get_width(out.layout) >= 0;
    out.x = box.X + (pangoAligns ? 0.0 : (hasWidth ? (box.Width - lw) * share(format.alignment) : 0.0));
    out.y = box.Y + (hasHeight ? (box.Height - lh) * share(format.lineAlignment) : 0.0);
    out.width = lw;
    out.height = lh;
}

} // namespace

namespace {
// Answers of the family look-ups by lower-case name and style (-1: installed at all); fontconfig's
// families are read once per name, as drawing text asks for every string it draws.
std::map<std::pair<std::string, int>, bool>& FamilyAnswers()
{
    static std::map<std::pair<std::string, int>, bool> answers;
    return answers;
}
std::string FoldedName(std::u16string_view family)
{
    std::string name = ToUtf8(family);
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    return name;
}
} // namespace

bool IsFontFamilyInstalled(std::u16string_view family)
{
    std::lock_guard<std::mutex> hold(TextLock());
    const std::string name = ToUtf8(family);
    const auto key = std::make_pair(FoldedName(family), -1);
    if (auto known = FamilyAnswers().find(key); known != FamilyAnswers().end()) return known->second;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), name.c_str()) == 0;
    g_free(families);
    FamilyAnswers()[key] = found;
    return found;
}

std::vector<std::u16string> GetInstalledFontFamilies()
{
    std::lock_guard<std::mutex> hold(TextLock());
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i) {
        std::u16string name = Utf8ToUtf16Lossy(pango_font_family_get_name(families[i]));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    g_free(families);
    return names;
}

bool IsFontStyleAvailable(std::u16string_view family, int style)
{
    if (style == FontStyleUnderline || style == FontStyleStrikeout) return IsFontFamilyInstalled(family);
    std::lock_guard<std::mutex> hold(TextLock());
    const std::string name = ToUtf8(family);
    const auto key = std::make_pair(FoldedName(family), style);
    if (auto known = FamilyAnswers().find(key); known != FamilyAnswers().end()) return known->second;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    bool available = false;
    for (int i = 0; i < count && !available; ++i) {
        if (g_ascii_strcasecmp(pango_font_family_get_name(families[i]), name.c_str()) != 0) continue;
        PangoFontFace** faces = nullptr;
        int faceCount = 0;
        pango_font_family_list_faces(families[i], &faces, &faceCount);
        for (int f = 0; f < faceCount && !available; ++f) {
            PangoFontDescription* d = pango_font_face_describe(faces[f]);
            const bool bold = pango_font_description_get_weight(d) >= PANGO_WEIGHT_BOLD;
            const bool italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
            pango_font_description_free(d);
            const bool wantBold = (style & FontStyleBold) != 0, wantItalic = (style & FontStyleItalic) != 0;
            available = bold == wantBold && italic == wantItalic;
        }
        g_free(faces);
    }
    g_free(families);
    FamilyAnswers()[key] = available;
    return available;
}

void PrepareFonts()
{
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            std::thread([] { FcInit(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the first text loads the configuration itself.
        }
    });
}

std::u16string GenericSansSerifFamily()
{
    std::lock_guard<std::mutex> hold(TextLock());
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* d = pango_font_description_from_string("sans-serif 12");
    PangoFont* font = pango_font_map_load_font(map, context, d);
    std::u16string family = u"Sans";
    if (font != nullptr) {
        PangoFontDescription* chosen = pango_font_describe(font);
        if (const char* name = pango_font_description_get_family(chosen)) family = FromUtf8(name);
        pango_font_description_free(chosen);
        g_object_unref(font);
    }
    pango_font_description_free(d);
    g_object_unref(context);
    return family;
}

float GetFontAscent(const Font& font)
{
    std::lock_guard<std::mutex> hold(TextLock());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    float ascent = 0;
    {
        PlacedLayout placed;
        MakeLayout(placed, cr, u"x", 1, font, {0, 0, 0, 0}, StringFormat{});
        ascent = static_cast<float>(pango_layout_get_baseline(placed.layout)) / PANGO_SCALE;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ascent;
}

namespace {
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

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
} // namespace

void* AllocatePixels(size_t bytes)
{
    if (bytes < kHugePage) return ::operator new(bytes);
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the buffer is made of small pages
    return p;
}

void FreePixels(void* p, size_t bytes) noexcept
{
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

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
    if (m_pending != nullptr) Settle();
    auto copy = std::make_unique<Bitmap>(0, 0);
    copy->m_width = m_width;
    copy->m_height = m_height;
    copy->m_pixels = m_pixels;
    copy->m_status = IsValid() ? Ok : m_status;
    return copy;
}

// ---- Graphics ----

// A clip that cairo can hold as paths: the intersection of every path's inside.
struct Graphics::ClipPaths {
    struct Step {
        GraphicsPath path;
        Matrix world; // the world transform when the path was set
        bool antialias;
    };
    std::vector<Step> steps;
    // Every step is a rectangle on whole device pixels. cairo keeps such a clip as boxes; with
    // any other shape its image backend rasterises strokes differently (coarser antialiasing),
    // so bitmaps then keep the mask, whose edges are those of an unclipped stroke.
    bool boxes = true;
    // The clip's mask over the device bounds, made from the steps on first need and shared by
    // every state that holds these paths.
    mutable std::shared_ptr<cairo_surface_t> mask;

    static bool PixelRectangle(const GraphicsPath& path, const Matrix& world)
    {
        using Op = GraphicsPath::Op;
        static const Op kRectangle[] = {Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::Close};
        if (!std::equal(path.ops.begin(), path.ops.end(), std::begin(kRectangle), std::end(kRectangle))) return false;
        std::vector<PointF> corners;
        for (const PointF& p : path.points) {
            const PointF d = world.Apply(p);
            if (d.X != std::round(d.X) || d.Y != std::round(d.Y)) return false;
            corners.push_back(d);
        }
        // Axis-aligned: each edge keeps x or y.
        for (size_t i = 0; i < 4; ++i) {
            const PointF& a = corners[i];
            const PointF& b = corners[(i + 1) % 4];
            if (a.X != b.X && a.Y != b.Y) return false;
        }
        return true;
    }
};

// Strokes and fills held back for a bitmap (Graphics::SetDrawingThreads), each with the state
// it is drawn with.
struct Graphics::Batch {
    static constexpr unsigned kMaxThreads = 8;
    // Held strokes are drawn once they hold this many points or are this many.
    static constexpr size_t kMaxPoints = size_t{1} << 20;
    static constexpr size_t kMaxHeld = 65536;
    // Less work than this (about 60 strokes of 50 points) is drawn on the caller's thread.
    static constexpr double kParallelWork = 4096;
    static constexpr int kMinBandRows = 16;

    struct Held {
        GraphicsPath path;
        Pen pen;
        bool stroke = false; // else a fill
        ARGB color = 0;
        Matrix world;
        bool antialias = false;
        bool clipped = false; // to `touched`, the bitmap's bounds and `clip`
        RECT touched{};       // device pixels the stroke may change
        std::shared_ptr<const ClipPaths> clip;
    };
    std::vector<Held> held;
    size_t points = 0;
    unsigned cores = 1;
};

struct Graphics::Impl {
    static bool Antialiased(const Graphics& g)
    {
        return g.m_state.smoothing == SmoothingModeAntiAlias || g.m_state.smoothing == SmoothingModeHighQuality;
    }

    // Whether every clip that applies can be set on a cairo context as paths.
    static bool VectorClip(const Graphics& g)
    {
        if (g.m_state.clip != nullptr && !g.m_state.clipPaths) return false;
        return g.m_dc == nullptr || g.m_dc->region == nullptr || IsRectangle(*g.m_dc->region);
    }

    // Combines `base` (a mask over the device bounds; null: the infinite clip) with the path's
    // coverage by `mode` into a new mask `out`. False when cairo fails.
    static bool CombineClipMask(const Graphics& g, cairo_surface_t* base, const GraphicsPath& path,
                                const Matrix& world, bool antialias, CombineMode mode, cairo_surface_t*& out)
    {
        const int w = g.m_bounds.right - g.m_bounds.left, h = g.m_bounds.bottom - g.m_bounds.top;
        cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 0), std::max(h, 0));
        cairo_t* cr = cairo_create(next);
        if (mode != CombineModeReplace) {
            // Start from the current clip (infinite: everything).
            if (base != nullptr)
                cairo_set_source_surface(cr, base, 0, 0);
            else
                cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        }
        // The path's coverage as a group, combined by the mode's operator.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_translate(cr, -g.m_bounds.left, -g.m_bounds.top);
        cairo_matrix_t device;
        cairo_get_matrix(cr, &device);
        const cairo_matrix_t m = ToCairo(world);
        cairo_transform(cr, &m);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        RenderCoverage(cr, path, nullptr, device);
        cairo_pop_group_to_source(cr);
        switch (mode) {
        case CombineModeReplace: cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); break;
        case CombineModeIntersect: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN); break;
        case CombineModeUnion: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
        case CombineModeXor: cairo_set_operator(cr, CAIRO_OPERATOR_XOR); break;
        default: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT); break;
        }
        cairo_paint(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!ok) {
            cairo_surface_destroy(next);
            return false;
        }
        out = next;
        return true;
    }

    // The clip as a mask over the device bounds; null when the clip is infinite. A clip kept as
    // paths gets its mask here, on first need, by the same steps that set it; the paths keep it
    // for every state that shares them.
    static cairo_surface_t* ClipMask(const Graphics& g)
    {
        if (g.m_state.clip != nullptr || !g.m_state.clipPaths) return AsSurface(g.m_state.clip);
        const ClipPaths& paths = *g.m_state.clipPaths;
        if (paths.mask) return paths.mask.get();
        cairo_surface_t* mask = nullptr;
        for (const ClipPaths::Step& step : paths.steps) {
            cairo_surface_t* next = nullptr;
            const CombineMode mode = mask == nullptr ? CombineModeReplace : CombineModeIntersect;
            const bool ok = CombineClipMask(g, mask, step.path, step.world, step.antialias, mode, next);
            if (mask != nullptr) cairo_surface_destroy(mask);
            if (!ok) return nullptr;
            mask = next;
        }
        paths.mask.reset(mask, cairo_surface_destroy);
        return mask;
    }

    // Clips `cr`, whose matrix is `device` (device pixels), to the drawable bounds, the DC's
    // rectangular clip region and the clip paths.
    static void ClipToPaths(const Graphics& g, cairo_t* cr, const cairo_matrix_t& device)
    {
        const RECT* region = g.m_dc != nullptr && g.m_dc->region != nullptr ? &g.m_dc->region->bounds : nullptr;
        ClipTo(cr, device, g.m_bounds, region, g.m_state.clipPaths.get());
    }

    static void ClipTo(cairo_t* cr, const cairo_matrix_t& device, const RECT& b, const RECT* region,
                       const ClipPaths* clipPaths)
    {
        cairo_new_path(cr);
        cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
        cairo_clip(cr);
        if (region != nullptr) {
            const RECT& rb = *region;
            cairo_rectangle(cr, rb.left, rb.top, rb.right - rb.left, rb.bottom - rb.top);
            cairo_clip(cr);
        }
        if (clipPaths == nullptr) return;
        const cairo_antialias_t antialias = cairo_get_antialias(cr);
        for (const ClipPaths::Step& step : clipPaths->steps) {
            const cairo_matrix_t world = ToCairo(step.world);
            cairo_set_matrix(cr, &device);
            cairo_transform(cr, &world);
            cairo_set_antialias(cr, step.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            AppendPath(cr, step.path);
            cairo_set_fill_rule(cr, step.path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                           : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(cr);
        }
        cairo_set_matrix(cr, &device);
        cairo_set_antialias(cr, antialias);
    }

    // Strokes or fills the path in `color` with `cr`, whose matrix is `device` and whose clip is
    // set.
    static void PaintPath(const Graphics& g, cairo_t* cr, const cairo_matrix_t& device, const GraphicsPath& path,
                          const Pen* pen, ARGB color)
    {
        Paint(cr, device, g.m_state.world, Antialiased(g), path, pen, color);
    }

    static void Paint(cairo_t* cr, const cairo_matrix_t& device, const Matrix& worldMatrix, bool antialias,
                      const GraphicsPath& path, const Pen* pen, ARGB color)
    {
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        const cairo_matrix_t world = ToCairo(worldMatrix);
        cairo_set_matrix(cr, &device);
        cairo_transform(cr, &world);
        const double alpha = (color >> 24) / 255.0;
        // Parts of a translucent stroke are united in a group first, which stays vector on PDF.
        const bool group = alpha < 1 && PaintsInParts(pen);
        if (group) cairo_push_group(cr);
        cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              (color & 0xFF) / 255.0, group ? 1.0 : alpha);
        RenderCoverage(cr, path, pen, device);
        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_set_matrix(cr, &device);
    }

    // A context on the DC's surface in device pixels (origin and clip rectangle applied), its
    // matrix in `device`.
    static cairo_t* SurfaceContext(const Graphics& g, cairo_matrix_t& device)
    {
        cairo_t* cr = cairo_create(g.m_dc->surface);
        if (g.m_dc->hasClip) {
            const RECT& c = g.m_dc->clip;
            cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
            cairo_clip(cr);
        }
        cairo_translate(cr, g.m_dc->origin.x, g.m_dc->origin.y);
        cairo_get_matrix(cr, &device);
        return cr;
    }

    // The context over the bitmap's pixels, made on first need; null when cairo refuses it.
    static cairo_t* Canvas(Graphics& g)
    {
        if (g.m_canvas == nullptr) {
            Bitmap& b = *g.m_bitmap;
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(b.m_pixels.data()), CAIRO_FORMAT_ARGB32, b.GetWidth(), b.GetHeight(),
                b.GetWidth() * 4);
            cairo_t* cr = cairo_create(surface);
            cairo_surface_destroy(surface);
            if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
                cairo_destroy(cr);
                return nullptr;
            }
            g.m_canvas = cr;
        }
        return static_cast<cairo_t*>(g.m_canvas);
    }

    // Whether every pixel of `area` is opaque: there straight and premultiplied pixels are the
    // same, so cairo may draw on the bitmap itself.
    static bool Opaque(Graphics& g, const RECT& area)
    {
        const Bitmap& bitmap = *g.m_bitmap;
        const int w = bitmap.GetWidth();
        if (g.m_opaqueRows.empty() || g.m_opaqueVersion != bitmap.m_version) {
            g.m_opaqueRows.assign(static_cast<size_t>(bitmap.GetHeight()), 0);
            g.m_opaqueVersion = bitmap.m_version;
        }
        auto opaque = [](const uint32_t* from, const uint32_t* to) {
            constexpr ptrdiff_t kBlock = 64;
            while (from < to) {
                const uint32_t* end = from + std::min(kBlock, to - from);
                uint32_t all = 0xFF000000u;
                for (; from < end; ++from) all &= *from;
                if ((all >> 24) != 0xFF) return false;
            }
            return true;
        };
        for (LONG y = area.top; y < area.bottom; ++y) {
            if (g.m_opaqueRows[y]) continue;
            const uint32_t* row = bitmap.m_pixels.data() + static_cast<ptrdiff_t>(y) * w;
            if (opaque(row, row + w)) {
                g.m_opaqueRows[y] = 1;
                continue;
            }
            if (!opaque(row + area.left, row + area.right)) return false;
        }
        return true;
    }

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
        cairo_matrix_t device;
        cairo_get_matrix(cr, &device);
        const cairo_matrix_t m = ToCairo(g.m_state.world);
        cairo_transform(cr, &m);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        RenderCoverage(cr, path, pen, device);
        ApplyClips(g, cr, area);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!ok) {
            cairo_surface_destroy(mask);
            return nullptr;
        }
        return mask;
    }

    // Multiplies what `cr` (over `area`) holds by the clip and the DC's clip region.
    static void ApplyClips(const Graphics& g, cairo_t* cr, const RECT& area)
    {
        if (cairo_surface_t* clip = ClipMask(g)) {
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_surface(cr, clip, g.m_bounds.left - area.left,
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
                // Whole pixels: everything outside the region's rectangles (which do not overlap)
                // is cleared.
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_rectangle(cr, 0, 0, area.right - area.left, area.bottom - area.top);
                if (const cairo_region_t* boxes = g.m_dc->region->boxes) {
                    const int n = cairo_region_num_rectangles(boxes);
                    for (int i = 0; i < n; ++i) {
                        cairo_rectangle_int_t b;
                        cairo_region_get_rectangle(boxes, i, &b);
                        // Only those that meet the area count; the others would cancel out of it.
                        if (b.x >= area.right || b.y >= area.bottom || b.x + b.width <= area.left ||
                            b.y + b.height <= area.top)
                            continue;
                        const int l = std::max<int>(b.x, area.left), t = std::max<int>(b.y, area.top);
                        const int r = std::min<int>(b.x + b.width, area.right);
                        const int bt = std::min<int>(b.y + b.height, area.bottom);
                        cairo_rectangle(cr, l - area.left, t - area.top, r - l, bt - t);
                    }
                } else {
                    cairo_rectangle(cr, rb.left - area.left, rb.top - area.top, rb.right - rb.left, rb.bottom - rb.top);
                }
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_fill(cr);
            }
        }
    }

    // Paints through `paint` (given a context in user space: the world transform applied) into
    // a premultiplied ARGB layer over `area`, clips it and composites it onto the target.
    template <class Paint>
    static Status Compose(Graphics& g, RECT area, Paint&& paint)
    {
        area = Intersect(area, g.m_bounds);
        if (IsEmpty(area)) return Ok;
        if (g.m_dc != nullptr && VectorClip(g)) {
            // Straight onto the surface: text and pictures reach a PDF as they are.
            cairo_matrix_t device;
            cairo_t* cr = SurfaceContext(g, device);
            ClipToPaths(g, cr, device);
            const cairo_matrix_t m = ToCairo(g.m_state.world);
            cairo_transform(cr, &m);
            paint(cr);
            cairo_destroy(cr);
            return Ok;
        }
        cairo_surface_t* layer =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.right - area.left, area.bottom - area.top);
        cairo_t* cr = cairo_create(layer);
        cairo_translate(cr, -area.left, -area.top);
        const cairo_matrix_t m = ToCairo(g.m_state.world);
        cairo_transform(cr, &m);
        paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        ApplyClips(g, cr, area);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!ok) {
            cairo_surface_destroy(layer);
            return OutOfMemory;
        }
        cairo_surface_flush(layer);
        if (g.m_bitmap != nullptr) {
            SettleTarget(g);
            CompositeLayerOnBitmap(g.m_bitmap->m_pixels.data(), g.m_bitmap->GetWidth(), area, layer);
        } else {
            cairo_t* out = cairo_create(g.m_dc->surface);
            if (g.m_dc->hasClip) {
                const RECT& c = g.m_dc->clip;
                cairo_rectangle(out, c.left, c.top, c.right - c.left, c.bottom - c.top);
                cairo_clip(out);
            }
            cairo_set_source_surface(out, layer, area.left + g.m_dc->origin.x, area.top + g.m_dc->origin.y);
            cairo_paint(out);
            cairo_destroy(out);
        }
        cairo_surface_destroy(layer);
        return Ok;
    }

    // Strokes or fills the path on `cr`, a context over the bitmap's pixels (or a band of them)
    // whose device matrix is `device`; with `clipBox`, clipped to it, the bitmap's bounds and the
    // clip paths.
    static void PaintOnCanvas(cairo_t* cr, const cairo_matrix_t& device, const RECT& bounds, const GraphicsPath& path,
                              const Pen* pen, ARGB color, const Matrix& world, bool antialias, const RECT* clipBox,
                              const ClipPaths* clipPaths)
    {
        if (clipBox == nullptr) {
            Paint(cr, device, world, antialias, path, pen, color);
            return;
        }
        cairo_save(cr);
        cairo_set_matrix(cr, &device);
        cairo_new_path(cr);
        cairo_rectangle(cr, clipBox->left, clipBox->top, clipBox->right - clipBox->left,
                        clipBox->bottom - clipBox->top);
        cairo_clip(cr);
        ClipTo(cr, device, bounds, nullptr, clipPaths);
        Paint(cr, device, world, antialias, path, pen, color);
        cairo_restore(cr);
    }

    // Whether the Graphics holds strokes back for its bitmap.
    static bool Holding(Graphics& g)
    {
        if (g.m_threads == 1) return false;
        if (!g.m_batch) {
            g.m_batch = std::make_unique<Batch>();
            g.m_batch->cores = std::min(kpl::UsableCores(), Batch::kMaxThreads);
        }
        return g.m_threads > 1 || g.m_batch->cores > 1;
    }

    // An opaque picture drawn onto a bitmap without a clip, at its own size and whole device pixels
    // (the transform only moves): its pixels are copied, as source-over through the layer would
    // leave them. False (nothing drawn) when the drawing is not such a one.
    static bool CopyOntoBitmap(Graphics& g, const Bitmap& image, const RectF& dest, const RectF& source)
    {
        const float* m = g.m_state.world.m;
        if (g.m_bitmap == nullptr || g.m_bitmap == &image || !g.IsClipInfinite() || m[0] != 1 || m[1] != 0 ||
            m[2] != 0 || m[3] != 1 || dest.Width != source.Width || dest.Height != source.Height || source.Width <= 0 ||
            source.Height <= 0)
            return false;
        const double x = static_cast<double>(dest.X) + m[4], y = static_cast<double>(dest.Y) + m[5];
        auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < (1 << 30); };
        if (!whole(x) || !whole(y) || !whole(source.X) || !whole(source.Y) || !whole(source.Width) ||
            !whole(source.Height))
            return false;
        // The source rectangle lies inside the picture (DrawImage clamps a larger one by padding).
        const int sx = static_cast<int>(source.X), sy = static_cast<int>(source.Y);
        const int w = static_cast<int>(source.Width), h = static_cast<int>(source.Height);
        if (sx < 0 || sy < 0 || w > image.GetWidth() - sx || h > image.GetHeight() - sy) return false;
        const RECT placed{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + w, static_cast<LONG>(y) + h};
        const RECT area = Intersect(placed, g.m_bounds);
        if (IsEmpty(area)) return true;
        SettleTarget(g);
        const uint32_t* from = image.Pixels();
        uint32_t* to = g.m_bitmap->m_pixels.data();
        const int iw = image.GetWidth(), bw = g.m_bitmap->GetWidth();
        for (LONG row = area.top; row < area.bottom; ++row)
            std::memcpy(to + static_cast<ptrdiff_t>(row) * bw + area.left,
                        from + static_cast<ptrdiff_t>(sy + row - placed.top) * iw + sx + (area.left - placed.left),
                        static_cast<size_t>(area.right - area.left) * 4);
        if (g.m_canvas != nullptr) cairo_surface_mark_dirty(cairo_get_target(static_cast<cairo_t*>(g.m_canvas)));
        return true;
    }

    // Draws what another Graphics holds back for the same bitmap, so that drawing keeps its order.
    static void SettleTarget(Graphics& g)
    {
        if (g.m_bitmap != nullptr && g.m_bitmap->m_pending != nullptr) g.m_bitmap->Settle();
    }

    static void Hold(Graphics& g, const GraphicsPath& path, const Pen* pen, ARGB color, bool clipped,
                     const RECT& touched)
    {
        Bitmap& bitmap = *g.m_bitmap;
        if (bitmap.m_pending != nullptr && bitmap.m_pending != &g) bitmap.Settle();
        Batch& batch = *g.m_batch;
        Batch::Held& held = batch.held.emplace_back();
        held.path = path;
        held.stroke = pen != nullptr;
        if (pen != nullptr) held.pen = *pen;
        held.color = color;
        held.world = g.m_state.world;
        held.antialias = Antialiased(g);
        held.clipped = clipped;
        held.touched = touched;
        if (clipped) held.clip = g.m_state.clipPaths;
        batch.points += path.points.size();
        bitmap.m_pending = &g;
        if (batch.points >= Batch::kMaxPoints || batch.held.size() >= Batch::kMaxHeld) Flush(g);
    }

    // Forgets what is held back: the bitmap is going away.
    static void Drop(Graphics& g)
    {
        if (g.m_batch) {
            g.m_batch->held.clear();
            g.m_batch->points = 0;
        }
    }

    // Draws what the Graphics holds back, in order: on the caller's thread for little work, else
    // in horizontal bands of about equal work, each on its own thread with its own cairo context
    // over its rows of the pixels.
    static void Flush(Graphics& g)
    {
        if (!g.m_batch || g.m_batch->held.empty()) return;
        Bitmap& bitmap = *g.m_bitmap;
        if (bitmap.m_pending == &g) bitmap.m_pending = nullptr;
        std::vector<Batch::Held> held;
        held.swap(g.m_batch->held);
        g.m_batch->points = 0;
        const int width = bitmap.GetWidth(), height = bitmap.GetHeight();

        // Work by row: a stroke's points and area, spread over the rows it touches.
        std::vector<double> rowWork(static_cast<size_t>(height) + 1, 0.0);
        double total = 0;
        for (const Batch::Held& h : held) {
            const double rows = h.touched.bottom - h.touched.top;
            const double work = 16.0 + static_cast<double>(h.path.points.size()) +
                                rows * static_cast<double>(h.touched.right - h.touched.left) / 256.0;
            total += work;
            rowWork[static_cast<size_t>(h.touched.top)] += work / rows;
            rowWork[static_cast<size_t>(h.touched.bottom)] -= work / rows;
        }
        unsigned bands = g.m_threads > 1 ? g.m_threads : (total >= Batch::kParallelWork ? g.m_batch->cores : 1);
        bands = std::min<unsigned>(bands, static_cast<unsigned>(std::max(height / Batch::kMinBandRows, 1)));

        auto paintBand = [&](cairo_t* cr, const cairo_matrix_t& device, LONG top, LONG bottom) {
            for (const Batch::Held& h : held) {
                if (h.touched.bottom <= top || h.touched.top >= bottom) continue;
                PaintOnCanvas(cr, device, g.m_bounds, h.path, h.stroke ? &h.pen : nullptr, h.color, h.world,
                              h.antialias, h.clipped ? &h.touched : nullptr, h.clip.get());
            }
        };
        if (bands <= 1) {
            cairo_t* cr = Canvas(g);
            if (cr == nullptr) return;
            cairo_matrix_t device;
            cairo_matrix_init_identity(&device);
            paintBand(cr, device, 0, height);
            return;
        }

        // Band edges where the running work passes each share.
        std::vector<LONG> edges{0};
        double running = 0;
        double slope = 0;
        LONG row = 0;
        for (unsigned k = 1; k < bands; ++k) {
            const double share = total * k / bands;
            while (row < height && running < share) {
                slope += rowWork[static_cast<size_t>(row)];
                running += slope;
                ++row;
            }
            if (row >= height) break;
            if (row - edges.back() >= Batch::kMinBandRows) edges.push_back(row);
        }
        if (height - edges.back() < Batch::kMinBandRows && edges.size() > 1) edges.pop_back();
        edges.push_back(height);

        auto* data = reinterpret_cast<unsigned char*>(bitmap.m_pixels.data());
        const size_t count = edges.size() - 1;
        std::vector<char> missed(count, 0); // bands whose own context could not be made
        auto band = [&](size_t i) {
            const LONG top = edges[i], bottom = edges[i + 1];
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                data + static_cast<ptrdiff_t>(top) * width * 4, CAIRO_FORMAT_ARGB32, width, bottom - top, width * 4);
            cairo_t* cr = cairo_create(surface);
            cairo_surface_destroy(surface);
            if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                cairo_matrix_t device;
                cairo_matrix_init_translate(&device, 0, -static_cast<double>(top));
                paintBand(cr, device, top, bottom);
            } else {
                missed[i] = 1;
            }
            cairo_destroy(cr);
        };
        std::vector<std::thread> helpers;
        size_t started = 1;
        for (; started < count; ++started) {
            try {
                helpers.emplace_back(band, started);
            } catch (const std::system_error&) {
                break; // no thread to be had: the caller draws the rest
            }
        }
        band(0);
        for (size_t i = started; i < count; ++i) band(i);
        for (std::thread& t : helpers) t.join();
        // A band without a context of its own is drawn through the bitmap's canvas, clipped to
        // its rows, so no held stroke is lost.
        for (size_t i = 0; i < count; ++i) {
            if (!missed[i]) continue;
            cairo_t* cr = Canvas(g);
            if (cr == nullptr) return;
            cairo_matrix_t device;
            cairo_matrix_init_identity(&device);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, edges[i], width, edges[i + 1] - edges[i]);
            cairo_clip(cr);
            paintBand(cr, device, edges[i], edges[i + 1]);
            cairo_restore(cr);
        }
    }

    // Whether no clip can take anything from what is drawn within `covered` (device pixels): no
    // clip paths, and the bounds and the DC's clip region hold all of it. Then the clips are not
    // set at all, which saves cairo building and applying them for every stroke.
    static bool Unclipped(const Graphics& g, const RECT& covered)
    {
        auto holds = [&covered](const RECT& r) {
            return r.left <= covered.left && r.top <= covered.top && r.right >= covered.right &&
                   r.bottom >= covered.bottom;
        };
        if (g.m_state.clipPaths || g.m_state.clip != nullptr || !holds(g.m_bounds)) return false;
        return g.m_dc == nullptr || g.m_dc->region == nullptr ||
               (IsRectangle(*g.m_dc->region) && holds(g.m_dc->region->bounds));
    }

    static Status Draw(Graphics& g, const GraphicsPath& path, const Pen* pen, ARGB color)
    {
        if ((color >> 24) == 0 || path.IsEmpty()) return Ok;
        if (g.m_drawAsPaths && VectorClip(g)) {
            // As a path, straight onto the target.
            const RECT covered = CoverageBounds(path, pen, g.m_state.world);
            if (g.m_dc != nullptr) {
                cairo_matrix_t device;
                cairo_t* cr = SurfaceContext(g, device);
                if (!Unclipped(g, covered)) ClipToPaths(g, cr, device);
                PaintPath(g, cr, device, path, pen, color);
                cairo_destroy(cr);
                return Ok;
            }
            const RECT touched = Intersect(covered, g.m_bounds);
            if (IsEmpty(touched)) return Ok;
            const bool boxes = !g.m_state.clipPaths || g.m_state.clipPaths->boxes;
            if (boxes && Opaque(g, touched)) {
                // Held strokes go onto opaque pixels only and so never change what Opaque reads.
                const bool clipped = !Unclipped(g, covered);
                if (Holding(g)) {
                    Hold(g, path, pen, color, clipped, touched);
                    return Ok;
                }
                SettleTarget(g);
                if (cairo_t* cr = Canvas(g)) {
                    // The canvas keeps no clip; PaintOnCanvas sets everything it draws with.
                    cairo_matrix_t device;
                    cairo_matrix_init_identity(&device);
                    PaintOnCanvas(cr, device, g.m_bounds, path, pen, color, g.m_state.world, Antialiased(g),
                                  clipped ? &touched : nullptr, g.m_state.clipPaths.get());
                    return Ok;
                }
            }
        }
        RECT area;
        cairo_surface_t* mask = Mask(g, path, pen, area);
        if (mask == nullptr) return Ok;
        if (g.m_bitmap != nullptr) {
            SettleTarget(g);
            CompositeOnBitmap(g.m_bitmap->m_pixels.data(), g.m_bitmap->GetWidth(), area, mask, color);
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
    Impl::Flush(*this);
    if (m_canvas != nullptr) cairo_destroy(static_cast<cairo_t*>(m_canvas));
    SetClipSurface(nullptr);
    for (auto& [id, state] : m_saved)
        if (state.clip != nullptr) cairo_surface_destroy(AsSurface(state.clip));
}

void Graphics::SetDrawingThreads(unsigned threads)
{
    Impl::Flush(*this);
    m_threads = threads;
}

void Bitmap::Settle() const
{
    Graphics* holder = m_pending;
    m_pending = nullptr;
    if (holder != nullptr) Graphics::Impl::Flush(*holder);
}

Bitmap::~Bitmap()
{
    if (m_pending != nullptr) Graphics::Impl::Drop(*m_pending);
}

void Graphics::SetClipSurface(void* surface)
{
    if (m_state.clip != nullptr) cairo_surface_destroy(AsSurface(m_state.clip));
    m_state.clip = surface;
}

void Graphics::ResetClip()
{
    SetClipSurface(nullptr);
    m_state.clipPaths.reset();
}

Status Graphics::SetClip(const GraphicsPath& path, CombineMode mode)
{
    if (mode < CombineModeReplace || mode > CombineModeExclude) return InvalidParameter;
    // A replacement or an intersection of plain paths stays expressible as paths; its mask is
    // then made only when a drawing needs it (most drawings clip with the paths themselves).
    const bool fromPaths = mode == CombineModeReplace || m_state.clip == nullptr || m_state.clipPaths != nullptr;
    if (!path.widenPen && fromPaths && (mode == CombineModeReplace || mode == CombineModeIntersect)) {
        auto paths = std::make_shared<ClipPaths>();
        if (mode == CombineModeIntersect && m_state.clipPaths) *paths = *m_state.clipPaths;
        paths->mask.reset(); // the earlier clip's
        paths->steps.push_back({path, m_state.world, Impl::Antialiased(*this)});
        paths->boxes = paths->boxes && ClipPaths::PixelRectangle(path, m_state.world);
        SetClipSurface(nullptr);
        m_state.clipPaths = std::move(paths);
        return Ok;
    }
    cairo_surface_t* base = Impl::ClipMask(*this);
    cairo_surface_t* next = nullptr;
    if (!Impl::CombineClipMask(*this, base, path, m_state.world, Impl::Antialiased(*this), mode, next))
        return m_status = OutOfMemory;
    SetClipSurface(next);
    m_state.clipPaths.reset();
    return Ok;
}

HRGN Graphics::GetClipHRGN() const
{
    cairo_surface_t* mask = Impl::ClipMask(*this);
    if (mask == nullptr) return nullptr;
    return CreateMaskRegion(mask, m_bounds.left, m_bounds.top);
}

Status Graphics::GetClipBounds(RectF* rect) const
{
    if (rect == nullptr) return InvalidParameter;
    const auto box = [](const PointF (&c)[4]) {
        float x1 = c[0].X, y1 = c[0].Y, x2 = x1, y2 = y1;
        for (const PointF& p : c) {
            x1 = std::min(x1, p.X);
            y1 = std::min(y1, p.Y);
            x2 = std::max(x2, p.X);
            y2 = std::max(y2, p.Y);
        }
        return RectF{x1, y1, x2 - x1, y2 - y1};
    };
    // In device coordinates first: the target, cut by each path of a clip kept as paths.
    float left = static_cast<float>(m_bounds.left), top = static_cast<float>(m_bounds.top);
    float right = static_cast<float>(m_bounds.right), bottom = static_cast<float>(m_bounds.bottom);
    if (m_state.clipPaths)
        for (const ClipPaths::Step& step : m_state.clipPaths->steps) {
            const RectF b = step.path.GetBounds();
            const PointF corners[4] = {step.world.Apply({b.X, b.Y}), step.world.Apply({b.X + b.Width, b.Y}),
                                       step.world.Apply({b.X, b.Y + b.Height}),
                                       step.world.Apply({b.X + b.Width, b.Y + b.Height})};
            const RectF d = box(corners);
            left = std::max(left, d.X);
            top = std::max(top, d.Y);
            right = std::min(right, d.X + d.Width);
            bottom = std::min(bottom, d.Y + d.Height);
        }
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    // Back into world coordinates through the inverse of the world transform.
    const float* m = m_state.world.m;
    const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
    if (std::fabs(det) < 1e-12) return InvalidParameter;
    const auto inverse = [&](float x, float y) {
        const double dx = x - m[4], dy = y - m[5];
        return PointF{static_cast<float>((m[3] * dx - m[2] * dy) / det),
                      static_cast<float>((m[0] * dy - m[1] * dx) / det)};
    };
    const PointF corners[4] = {inverse(left, top), inverse(right, top), inverse(left, bottom), inverse(right, bottom)};
    *rect = box(corners);
    return Ok;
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

// ---- text and images ----

Status Graphics::DrawString(const char16_t* text, int length, const Font& font, const RectF& layout,
                            const StringFormat& format, ARGB color)
{
    if (text == nullptr || (color >> 24) == 0) return m_status = Ok;
    std::lock_guard<std::mutex> hold(TextLock());
    // Measured first, on a scratch context, to know the area the text touches.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    PlacedLayout placed;
    MakeLayout(placed, measure, text, length, font, layout, format);
    PangoRectangle ink, logical;
    pango_layout_get_extents(placed.layout, &ink, &logical);
    const double x0 = placed.x + std::min(ink.x, logical.x) / double(PANGO_SCALE);
    const double y0 = placed.y + std::min(ink.y, logical.y) / double(PANGO_SCALE);
    const double x1 = placed.x + std::max(ink.x + ink.width, logical.x + logical.width) / double(PANGO_SCALE);
    const double y1 = placed.y + std::max(ink.y + ink.height, logical.y + logical.height) / double(PANGO_SCALE);
    const bool clipToBox = !(format.flags & StringFormatFlagsNoClip) && layout.Width > 0 && layout.Height > 0;
    const RectF touched = clipToBox ? layout
                                    : RectF{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                                            static_cast<float>(y1 - y0)};
    const RECT area = DeviceRect(m_state.world, touched, 2);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    return m_status = Impl::Compose(*this, area, [&](cairo_t* cr) {
        if (clipToBox) {
            cairo_rectangle(cr, layout.X, layout.Y, layout.Width, layout.Height);
            cairo_clip(cr);
        }
        PlacedLayout drawn;
        MakeLayout(drawn, cr, text, length, font, layout, format);
        cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              (color & 0xFF) / 255.0, (color >> 24) / 255.0);
        cairo_move_to(cr, drawn.x, drawn.y);
        pango_cairo_show_layout(cr, drawn.layout);
        cairo_reset_clip(cr);
    });
}

Status Graphics::MeasureString(const char16_t* text, int length, const Font& font, const RectF& layout,
                               const StringFormat& format, RectF* bounds) const
{
    if (text == nullptr || bounds == nullptr) return InvalidParameter;
    std::lock_guard<std::mutex> hold(TextLock());
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    {
        PlacedLayout placed;
        MakeLayout(placed, cr, text, length, font, layout, format);
        PangoRectangle logical;
        pango_layout_get_extents(placed.layout, nullptr, &logical);
        *bounds = {static_cast<float>(placed.x + logical.x / double(PANGO_SCALE)), static_cast<float>(placed.y),
                   static_cast<float>(placed.width), static_cast<float>(placed.height)};
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return Ok;
}

Status Graphics::DrawImage(const Bitmap& image, const RectF& dest, const RectF& source, float opacity)
{
    if (!image.IsValid() || source.Width == 0 || source.Height == 0 || dest.Width == 0 || dest.Height == 0)
        return m_status = Ok;
    // The whole pixels the source rectangle touches, premultiplied for cairo.
    const int iw = image.GetWidth(), ih = image.GetHeight();
    const double sl = std::min(source.X, source.X + source.Width), st = std::min(source.Y, source.Y + source.Height);
    const double sr = std::max(source.X, source.X + source.Width), sb = std::max(source.Y, source.Y + source.Height);
    const int left = std::clamp(static_cast<int>(std::floor(sl)), 0, iw);
    const int top = std::clamp(static_cast<int>(std::floor(st)), 0, ih);
    const int right = std::clamp(static_cast<int>(std::ceil(sr)), 0, iw);
    const int bottom = std::clamp(static_cast<int>(std::ceil(sb)), 0, ih);
    if (left >= right || top >= bottom) return m_status = Ok;
    const uint32_t* pixels = image.Pixels();
    // Opaque pixels are the same straight and premultiplied: cairo reads them where they are.
    const bool opaque = OpaquePixels(pixels, iw, {left, top, right, bottom});
    if (opaque && opacity >= 1 && Impl::CopyOntoBitmap(*this, image, dest, source)) return m_status = Ok;
    cairo_surface_t* src = nullptr;
    if (opaque) {
        src = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(top) * iw + left)),
            CAIRO_FORMAT_ARGB32, right - left, bottom - top, iw * 4);
    } else {
        src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
    }
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(src);
        return m_status = OutOfMemory;
    }
    if (!opaque) {
        uint8_t* data = cairo_image_surface_get_data(src);
        const int stride = cairo_image_surface_get_stride(src);
        for (int y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y - top) * stride);
            const uint32_t* in = pixels + static_cast<ptrdiff_t>(y) * iw;
            for (int x = left; x < right; ++x) {
                const uint32_t p = in[x], a = p >> 24;
                row[x - left] = (a << 24) | (Div255(((p >> 16) & 0xFF) * a) << 16) |
                                (Div255(((p >> 8) & 0xFF) * a) << 8) | Div255((p & 0xFF) * a);
            }
        }
        cairo_surface_mark_dirty(src);
    }
    const RECT area = DeviceRect(m_state.world, dest, 1);
    const bool smooth = m_state.interpolation == InterpolationModeHighQualityBicubic;
    const Status status = Impl::Compose(*this, area, [&](cairo_t* cr) {
        cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
        cairo_clip(cr);
        cairo_translate(cr, dest.X, dest.Y);
        cairo_scale(cr, dest.Width / source.Width, dest.Height / source.Height);
        cairo_translate(cr, -source.X, -source.Y);
        cairo_set_source_surface(cr, src, left, top);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0f, 1.0f));
        cairo_reset_clip(cr);
    });
    cairo_surface_destroy(src);
    return m_status = status;
}

} // namespace kpl::gdiplus

namespace kpl {

void JoinMarksToSpaces(std::u16string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u' ') continue;
        gunichar next = text[i + 1];
        if (next >= 0xD800 && next < 0xDC00 && i + 2 < text.size() && text[i + 2] >= 0xDC00 && text[i + 2] < 0xE000)
            next = 0x10000 + ((next - 0xD800) << 10) + (text[i + 2] - 0xDC00);
        if (g_unichar_ismark(next)) text[i] = u'\u00A0';
    }
}

} // namespace kpl
