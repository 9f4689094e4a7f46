// Regions beyond rectangles: ellipses, rounded rectangles and polygons are rasterised without
// antialiasing into an A8 mask of their box (0 or 255 per pixel), which is then read as rows of
// rectangles. Regions of rectangles are combined, moved and hit-tested as such (cairo's regions);
// only a region made from a clip with partly covered edges keeps a mask.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gdi_internal.h"
#include "kpl/region.h"

namespace kpl {

namespace {

GdiRegion* AsRegion(HRGN region) { return region != nullptr ? dynamic_cast<GdiRegion*>(region) : nullptr; }

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Gives `r` the rectangles of `boxes` (taking it), as the region's box alone when they are one
// rectangle or none.
void SetBoxes(GdiRegion& r, cairo_region_t* boxes)
{
    if (r.mask != nullptr) cairo_surface_destroy(r.mask);
    if (r.boxes != nullptr) cairo_region_destroy(r.boxes);
    r.mask = nullptr;
    r.boxes = nullptr;
    cairo_rectangle_int_t e{};
    cairo_region_get_extents(boxes, &e);
    r.bounds = cairo_region_is_empty(boxes) ? RECT{} : RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    if (cairo_region_num_rectangles(boxes) > 1) r.boxes = boxes;
    else cairo_region_destroy(boxes);
}

// The region's rectangles as a new cairo region; the region has no mask.
cairo_region_t* Boxes(const GdiRegion& r)
{
    if (r.boxes != nullptr) return cairo_region_copy(r.boxes);
    if (r.bounds.left >= r.bounds.right || r.bounds.top >= r.bounds.bottom) return cairo_region_create();
    const cairo_rectangle_int_t box{r.bounds.left, r.bounds.top, r.bounds.right - r.bounds.left,
                                    r.bounds.bottom - r.bounds.top};
    return cairo_region_create_rectangle(&box);
}

std::vector<RECT> MaskRectangles(cairo_surface_t* mask, const RECT& bounds);

// A region of the pixels drawn by `draw` (in the coordinates of `bounds`, a mask over which it
// fills); empty when the box is.
template <class Draw>
HRGN MaskRegion(RECT bounds, Draw draw)
{
    auto* region = new GdiRegion;
    if (IsEmpty(bounds)) return region;
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, bounds.right - bounds.left, bounds.bottom - bounds.top);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return region;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const std::vector<RECT> rects = MaskRectangles(mask, bounds);
    cairo_surface_destroy(mask);
    std::vector<cairo_rectangle_int_t> boxes;
    boxes.reserve(rects.size());
    for (const RECT& r : rects) boxes.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    SetBoxes(*region, cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size())));
    return region;
}

// Scanning mask rows eight pixels at a time: a pixel is covered when its top bit is set (>= 128).
constexpr uint64_t kTopBits = 0x8080808080808080ull;

uint64_t TopBits(const unsigned char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word & kTopBits;
}

// The index in memory order of the first and of the last byte whose top bit is set in `bits`
// (not zero).
int FirstByte(uint64_t bits)
{
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(bits) >> 3;
    else return std::countl_zero(bits) >> 3;
}

int LastByte(uint64_t bits)
{
    if constexpr (std::endian::native == std::endian::little) return (63 - std::countl_zero(bits)) >> 3;
    else return (63 - std::countr_zero(bits)) >> 3;
}

// The first covered pixel of the row at or after x; w when there is none.
int NextCovered(const unsigned char* row, int x, int w)
{
    for (; x + 8 <= w; x += 8)
        if (const uint64_t bits = TopBits(row + x); bits != 0) return x + FirstByte(bits);
    while (x < w && row[x] < 128) ++x;
    return x;
}

// The first uncovered pixel of the row at or after x; w when there is none.
int NextUncovered(const unsigned char* row, int x, int w)
{
    for (; x + 8 <= w; x += 8)
        if (const uint64_t bits = TopBits(row + x) ^ kTopBits; bits != 0) return x + FirstByte(bits);
    while (x < w && row[x] >= 128) ++x;
    return x;
}

// One past the last covered pixel of the row; 0 when there is none.
int CoveredEnd(const unsigned char* row, int w)
{
    int x = w;
    for (; x % 8 != 0; --x)
        if (row[x - 1] >= 128) return x;
    for (; x >= 8; x -= 8)
        if (const uint64_t bits = TopBits(row + x - 8); bits != 0) return x - 8 + LastByte(bits) + 1;
    return 0;
}

long CoveredCount(const unsigned char* row, int w)
{
    long n = 0;
    int x = 0;
    // Each byte of (bits >> 7) is 0 or 1; the multiplication sums them into the top byte (the
    // library call that std::popcount becomes without a popcount instruction costs more).
    for (; x + 8 <= w; x += 8) n += static_cast<long>(((TopBits(row + x) >> 7) * 0x0101010101010101ull) >> 56);
    for (; x < w; ++x) n += row[x] >= 128 ? 1 : 0;
    return n;
}

// Coverage of a region at a point (device coordinates).
bool Covers(const GdiRegion& r, int x, int y)
{
    if (x < r.bounds.left || x >= r.bounds.right || y < r.bounds.top || y >= r.bounds.bottom) return false;
    if (r.boxes != nullptr) return cairo_region_contains_point(r.boxes, x, y);
    if (r.mask == nullptr) return true;
    cairo_surface_flush(r.mask);
    const unsigned char* data = cairo_image_surface_get_data(r.mask);
    const int stride = cairo_image_surface_get_stride(r.mask);
    return data[(y - r.bounds.top) * stride + (x - r.bounds.left)] >= 128;
}

// Shrinks a mask region to the box of its covered pixels; a mask that covers its whole box
// becomes a rectangle, an empty one the empty region.
void Normalise(GdiRegion& r)
{
    if (r.mask == nullptr) {
        if (IsEmpty(r.bounds)) r.bounds = {};
        return;
    }
    cairo_surface_flush(r.mask);
    const unsigned char* data = cairo_image_surface_get_data(r.mask);
    const int stride = cairo_image_surface_get_stride(r.mask);
    const int w = r.bounds.right - r.bounds.left;
    const int h = r.bounds.bottom - r.bounds.top;
    int left = w, top = h, right = 0, bottom = 0;
    long covered = 0;
    const std::vector<unsigned char> full(static_cast<size_t>(w), 255);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + y * stride;
        // Masks are drawn without antialiasing: most rows of a large region are wholly covered.
        if (std::memcmp(row, full.data(), full.size()) == 0) {
            left = 0, right = w;
            top = std::min(top, y), bottom = y + 1;
            covered += w;
            continue;
        }
        const int first = NextCovered(row, 0, w);
        if (first == w) continue;
        left = std::min(left, first), right = std::max(right, CoveredEnd(row, w));
        top = std::min(top, y), bottom = y + 1;
        covered += CoveredCount(row + first, w - first);
    }
    if (covered == 0) {
        cairo_surface_destroy(r.mask);
        r.mask = nullptr;
        r.bounds = {};
        return;
    }
    const RECT tight{r.bounds.left + left, r.bounds.top + top, r.bounds.left + right, r.bounds.top + bottom};
    if (covered == static_cast<long>(right - left) * (bottom - top)) {
        cairo_surface_destroy(r.mask);
        r.mask = nullptr;
        r.bounds = tight;
        return;
    }
    if (tight.left == r.bounds.left && tight.top == r.bounds.top && tight.right == r.bounds.right &&
        tight.bottom == r.bounds.bottom)
        return;
    cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    cairo_t* cr = cairo_create(cut);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, r.mask, -left, -top);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(cut);
    cairo_surface_destroy(r.mask);
    r.mask = cut;
    r.bounds = tight;
}

// The covered pixels of a mask placed over `bounds`, as rectangles top to bottom: the runs of
// each row, a row whose runs equal the previous row's extending those rectangles.
std::vector<RECT> MaskRectangles(cairo_surface_t* mask, const RECT& bounds)
{
    std::vector<RECT> out;
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int w = bounds.right - bounds.left;
    const int h = bounds.bottom - bounds.top;
    std::vector<std::pair<int, int>> previous, runs;
    size_t firstOfPrevious = 0;
    const std::vector<unsigned char> full(static_cast<size_t>(w), 255);
    for (int y = 0; y < h; ++y) {
        runs.clear();
        const unsigned char* row = data + y * stride;
        if (std::memcmp(row, full.data(), full.size()) == 0) runs.emplace_back(0, w);
        for (int x = runs.empty() ? NextCovered(row, 0, w) : w; x < w; x = NextCovered(row, x, w)) {
            const int start = x;
            x = NextUncovered(row, x, w);
            runs.emplace_back(start, x);
        }
        if (!runs.empty() && runs == previous) {
            for (size_t i = firstOfPrevious; i < out.size(); ++i) ++out[i].bottom;
            continue;
        }
        firstOfPrevious = out.size();
        for (const auto& [x0, x1] : runs)
            out.push_back({bounds.left + x0, bounds.top + y, bounds.left + x1, bounds.top + y + 1});
        previous = runs;
    }
    return out;
}

int Complexity(const GdiRegion& r)
{
    if (IsEmpty(r.bounds)) return NULLREGION;
    return IsRectangle(r) ? SIMPLEREGION : COMPLEXREGION;
}

// Paints a region's coverage into a mask whose top left is at `origin` (device coordinates).
void PaintCoverage(cairo_t* cr, const GdiRegion& r, POINT origin)
{
    if (IsEmpty(r.bounds)) return;
    const double x = r.bounds.left - origin.x;
    const double y = r.bounds.top - origin.y;
    if (r.boxes != nullptr) {
        const int n = cairo_region_num_rectangles(r.boxes);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t b;
            cairo_region_get_rectangle(r.boxes, i, &b);
            cairo_rectangle(cr, b.x - origin.x, b.y - origin.y, b.width, b.height);
        }
        cairo_fill(cr);
    } else if (r.mask == nullptr) {
        cairo_rectangle(cr, x, y, r.bounds.right - r.bounds.left, r.bounds.bottom - r.bounds.top);
        cairo_fill(cr);
    } else {
        cairo_mask_surface(cr, r.mask, x, y);
    }
}

} // namespace

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    const RECT box{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return MaskRegion(box, [&](cairo_t* cr) {
        const double w = box.right - box.left;
        const double h = box.bottom - box.top;
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
    });
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    const RECT box{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    const double w = box.right - box.left;
    const double h = box.bottom - box.top;
    // The corner ellipse is at most the box itself.
    const double rx = std::clamp(std::abs(cornerWidth) / 2.0, 0.0, w / 2);
    const double ry = std::clamp(std::abs(cornerHeight) / 2.0, 0.0, h / 2);
    if (rx < 1 || ry < 1) return CreateRectRgn(box.left, box.top, box.right, box.bottom);
    return MaskRegion(box, [&](cairo_t* cr) {
        const auto corner = [&](double cx, double cy, double from) {
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
            cairo_restore(cr);
        };
        cairo_new_path(cr);
        corner(w - rx, ry, -M_PI / 2);
        corner(w - rx, h - ry, 0);
        corner(rx, h - ry, M_PI / 2);
        corner(rx, ry, M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (points == nullptr || count < 3 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        box.left = std::min(box.left, points[i].x), box.right = std::max(box.right, points[i].x);
        box.top = std::min(box.top, points[i].y), box.bottom = std::max(box.bottom, points[i].y);
    }
    return MaskRegion(box, [&](cairo_t* cr) {
        cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        for (int i = 0; i < count; ++i) cairo_line_to(cr, points[i].x - box.left, points[i].y - box.top);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode)
{
    GdiRegion* dst = AsRegion(destination);
    const GdiRegion* a = AsRegion(first);
    const GdiRegion* b = mode == RGN_COPY ? a : AsRegion(second);
    if (dst == nullptr || a == nullptr || b == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
    if (a->mask == nullptr && b->mask == nullptr) {
        // Rectangles with rectangles: no pixels to draw.
        cairo_region_t* result = Boxes(*a);
        cairo_region_t* other = mode == RGN_COPY ? nullptr : Boxes(*b);
        cairo_status_t status = cairo_region_status(result);
        switch (mode) {
        case RGN_AND: status = cairo_region_intersect(result, other); break;
        case RGN_OR: status = cairo_region_union(result, other); break;
        case RGN_XOR: status = cairo_region_xor(result, other); break;
        case RGN_DIFF: status = cairo_region_subtract(result, other); break;
        default: break;
        }
        if (other != nullptr) cairo_region_destroy(other);
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_region_destroy(result);
            return ERROR_REGION;
        }
        SetBoxes(*dst, result);
        return Complexity(*dst);
    }
    // The combination is drawn over the box of both operands (of the first alone for AND and
    // DIFF, which cannot reach beyond it).
    RECT box = a->bounds;
    if (mode == RGN_OR || mode == RGN_XOR) {
        if (IsEmpty(box)) box = b->bounds;
        else if (!IsEmpty(b->bounds))
            box = {std::min(box.left, b->bounds.left), std::min(box.top, b->bounds.top),
                   std::max(box.right, b->bounds.right), std::max(box.bottom, b->bounds.bottom)};
    }
    GdiRegion result;
    if (!IsEmpty(box)) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, box.right - box.left, box.bottom - box.top);
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(mask);
            return ERROR_REGION;
        }
        cairo_t* cr = cairo_create(mask);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const POINT origin{box.left, box.top};
        PaintCoverage(cr, *a, origin);
        if (mode != RGN_COPY) {
            switch (mode) {
            case RGN_AND: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN); break;
            case RGN_OR: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
            case RGN_XOR: cairo_set_operator(cr, CAIRO_OPERATOR_XOR); break;
            default: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT); break;
            }
            if (mode == RGN_AND) {
                // DEST_IN clears everything the source leaves out, so it is painted as a layer.
                cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                PaintCoverage(cr, *b, origin);
                cairo_pop_group_to_source(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
                cairo_paint(cr);
            } else {
                PaintCoverage(cr, *b, origin);
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        result.bounds = box;
        result.mask = mask;
        Normalise(result);
    }
    if (dst->mask != nullptr) cairo_surface_destroy(dst->mask);
    if (dst->boxes != nullptr) cairo_region_destroy(dst->boxes);
    dst->bounds = result.bounds;
    dst->mask = result.mask;
    dst->boxes = nullptr;
    result.mask = nullptr;
    return Complexity(*dst);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    GdiRegion* r = AsRegion(region);
    if (r == nullptr) return ERROR_REGION;
    if (!IsEmpty(r->bounds)) r->bounds = {r->bounds.left + dx, r->bounds.top + dy, r->bounds.right + dx, r->bounds.bottom + dy};
    if (r->boxes != nullptr) cairo_region_translate(r->boxes, dx, dy);
    return Complexity(*r);
}

bool PtInRegion(HRGN region, int x, int y)
{
    const GdiRegion* r = AsRegion(region);
    return r != nullptr && Covers(*r, x, y);
}

int GetRgnBox(HRGN region, RECT* box)
{
    const GdiRegion* r = AsRegion(region);
    if (r == nullptr || box == nullptr) return ERROR_REGION;
    *box = IsEmpty(r->bounds) ? RECT{} : r->bounds;
    return Complexity(*r);
}

std::vector<RECT> RegionRectangles(HRGN region)
{
    std::vector<RECT> out;
    const GdiRegion* r = AsRegion(region);
    if (r == nullptr || IsEmpty(r->bounds)) return out;
    if (r->boxes != nullptr) {
        const int n = cairo_region_num_rectangles(r->boxes);
        out.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t b;
            cairo_region_get_rectangle(r->boxes, i, &b);
            out.push_back({b.x, b.y, b.x + b.width, b.y + b.height});
        }
        return out;
    }
    if (r->mask == nullptr) {
        out.push_back(r->bounds);
        return out;
    }
    return MaskRectangles(r->mask, r->bounds);
}

} // namespace kpl
