#include <algorithm>
#include <cassert>
#include <cmath>

#include "gdi_internal.h"
#include "kpl/dc_origin.h"
#include "kpl/surface.h"

namespace kpl {

DibBitmap::~DibBitmap()
{
    if (surface != nullptr) cairo_surface_destroy(surface);
}

GdiRegion::~GdiRegion()
{
    if (mask != nullptr) cairo_surface_destroy(mask);
    if (boxes != nullptr) cairo_region_destroy(boxes);
}

namespace {

DibBitmap* NewDib(int width, int height)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto* bitmap = new DibBitmap;
    bitmap->surface = s;
    return bitmap;
}

void SetSurface(HDC dc, cairo_surface_t* surface)
{
    if (dc->surface != nullptr) cairo_surface_destroy(dc->surface);
    dc->surface = surface != nullptr ? cairo_surface_reference(surface) : nullptr;
}

int SurfaceWidth(cairo_surface_t* s)
{
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? cairo_image_surface_get_width(s) : 0;
}

int SurfaceHeight(cairo_surface_t* s)
{
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? cairo_image_surface_get_height(s) : 0;
}

GdiRegion* CopyRegion(const GdiRegion* r)
{
    auto* copy = new GdiRegion;
    copy->bounds = r->bounds;
    copy->mask = r->mask != nullptr ? cairo_surface_reference(r->mask) : nullptr;
    copy->boxes = r->boxes != nullptr ? cairo_region_copy(r->boxes) : nullptr; // OffsetRgn moves them in place
    return copy;
}

} // namespace

GdiRegion* CreateMaskRegion(cairo_surface_t* mask, int x, int y)
{
    auto* region = new GdiRegion;
    region->mask = cairo_surface_reference(mask);
    region->bounds = {x, y, x + cairo_image_surface_get_width(mask), y + cairo_image_surface_get_height(mask)};
    return region;
}

RECT DeviceBounds(HDC dc)
{
    if (dc->hasClip)
        return {dc->clip.left - dc->origin.x, dc->clip.top - dc->origin.y, dc->clip.right - dc->origin.x,
                dc->clip.bottom - dc->origin.y};
    const int w = SurfaceWidth(dc->surface);
    const int h = SurfaceHeight(dc->surface);
    return {-dc->origin.x, -dc->origin.y, w - dc->origin.x, h - dc->origin.y};
}

void PaintClipped(cairo_t* cr, HDC dc)
{
    cairo_save(cr);
    if (dc->hasClip) {
        cairo_rectangle(cr, dc->clip.left, dc->clip.top, dc->clip.right - dc->clip.left,
                        dc->clip.bottom - dc->clip.top);
        cairo_clip(cr);
    }
    if (dc->region == nullptr) {
        cairo_paint(cr);
    } else if (dc->region->boxes != nullptr) {
        // Whole pixels each: painted exactly, as through a mask of the same pixels.
        const int n = cairo_region_num_rectangles(dc->region->boxes);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(dc->region->boxes, i, &r);
            cairo_rectangle(cr, r.x + dc->origin.x, r.y + dc->origin.y, r.width, r.height);
        }
        cairo_fill(cr);
    } else if (dc->region->mask == nullptr) {
        const RECT& r = dc->region->bounds;
        cairo_rectangle(cr, r.left + dc->origin.x, r.top + dc->origin.y, r.right - r.left, r.bottom - r.top);
        cairo_fill(cr);
    } else {
        cairo_mask_surface(cr, dc->region->mask, dc->region->bounds.left + dc->origin.x,
                           dc->region->bounds.top + dc->origin.y);
    }
    cairo_restore(cr);
}

HDC CreateDCForSurface(cairo_surface_t* surface, POINT origin, const RECT* clip)
{
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Only image surfaces tell their size; any other surface needs the clip to bound the DC.
    assert((clip != nullptr || cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) &&
           "CreateDCForSurface: a surface other than an image surface needs a clip rectangle");
    if (clip == nullptr && cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    auto* dc = new DeviceContext;
    SetSurface(dc, surface);
    dc->origin = origin;
    if (clip != nullptr) {
        dc->hasClip = true;
        dc->clip = *clip;
    }
    return dc;
}

HDC CreateCompatibleDC(HDC)
{
    DibBitmap* stock = NewDib(1, 1);
    if (stock == nullptr) return nullptr;
    auto* dc = new DeviceContext;
    dc->type = OBJ_MEMDC;
    dc->stock = stock;
    dc->selected = stock;
    stock->selectedIn = dc;
    SetSurface(dc, stock->surface);
    return dc;
}

bool DeleteDC(HDC dc)
{
    if (dc == nullptr) return false;
    if (dc->selected != nullptr) dc->selected->selectedIn = nullptr;
    if (dc->job != nullptr) DestroyPrintJob(dc->job);
    if (dc->recording != nullptr) DestroyRecording(dc->recording);
    SetSurface(dc, nullptr);
    delete dc->stock;
    delete dc->region;
    delete dc;
    return true;
}

DWORD GetObjectType(HGDIOBJ object)
{
    return object != nullptr ? object->type : 0;
}

DWORD GetObjectType(HDC dc)
{
    return dc != nullptr ? dc->type : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case HORZRES:
    case VERTRES: {
        if (dc == nullptr || dc->surface == nullptr) return 0;
        const RECT r = DeviceBounds(dc);
        return index == HORZRES ? r.right - r.left : r.bottom - r.top;
    }
    case HORZSIZE:
    case VERTSIZE: {
        // Millimetres at the 96 DPI every DC reports; the screen's physical size is not known.
        const int pixels = GetDeviceCaps(dc, index == HORZSIZE ? HORZRES : VERTRES);
        return static_cast<int>(std::lround(pixels * 25.4 / 96));
    }
    default:
        assert(!"GetDeviceCaps: index not supported");
        return 0;
    }
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset)
{
    if (bits != nullptr) *bits = nullptr;
    const bool supported = info != nullptr && usage == DIB_RGB_COLORS && section == nullptr && offset == 0 &&
                           info->bmiHeader.biBitCount == 32 && info->bmiHeader.biCompression == BI_RGB &&
                           info->bmiHeader.biHeight < 0 && info->bmiHeader.biWidth > 0;
    assert((info == nullptr || info->bmiHeader.biWidth <= 0 || supported) &&
           "CreateDIBSection: only top-down 32-bit BI_RGB sections are supported");
    if (!supported) return nullptr;
    DibBitmap* bitmap = NewDib(info->bmiHeader.biWidth, -info->bmiHeader.biHeight);
    if (bitmap == nullptr) return nullptr;
    cairo_surface_flush(bitmap->surface);
    if (bits != nullptr) *bits = cairo_image_surface_get_data(bitmap->surface);
    return bitmap;
}

int GetObjectW(HGDIOBJ object, int size, void* out)
{
    auto* bitmap = dynamic_cast<DibBitmap*>(object);
    if (bitmap == nullptr || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP b{};
    b.bmWidth = cairo_image_surface_get_width(bitmap->surface);
    b.bmHeight = cairo_image_surface_get_height(bitmap->surface);
    b.bmWidthBytes = cairo_image_surface_get_stride(bitmap->surface);
    b.bmPlanes = 1;
    b.bmBitsPixel = 32;
    b.bmBits = cairo_image_surface_get_data(bitmap->surface);
    *static_cast<BITMAP*>(out) = b;
    return sizeof(BITMAP);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    auto* bitmap = dynamic_cast<DibBitmap*>(object);
    if (dc == nullptr || dc->type != OBJ_MEMDC || bitmap == nullptr) return nullptr;
    if (bitmap->selectedIn != nullptr && bitmap->selectedIn != dc) return nullptr;
    DibBitmap* previous = dc->selected;
    previous->selectedIn = nullptr;
    dc->selected = bitmap;
    bitmap->selectedIn = dc;
    SetSurface(dc, bitmap->surface);
    return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    assert(type == OBJ_BITMAP && "GetCurrentObject: only OBJ_BITMAP is supported");
    if (dc == nullptr || type != OBJ_BITMAP || dc->type != OBJ_MEMDC) return nullptr;
    return dc->selected;
}

bool DeleteObject(HGDIOBJ object)
{
    if (object == nullptr) return false;
    if (auto* bitmap = dynamic_cast<DibBitmap*>(object); bitmap != nullptr && bitmap->selectedIn != nullptr)
        return false;
    delete object;
    return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* region = new GdiRegion;
    region->bounds = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return region;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    if (dc == nullptr) return ERROR_REGION;
    delete dc->region;
    dc->region = nullptr;
    if (region == nullptr) return SIMPLEREGION;
    auto* r = dynamic_cast<GdiRegion*>(region);
    if (r == nullptr) return ERROR_REGION;
    dc->region = CopyRegion(r);
    if (r->bounds.left >= r->bounds.right || r->bounds.top >= r->bounds.bottom) return NULLREGION;
    return IsRectangle(*r) ? SIMPLEREGION : COMPLEXREGION;
}

namespace {

bool Blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop)
{
    assert(rop == SRCCOPY && "BitBlt/StretchBlt: only SRCCOPY is supported");
    if (dst == nullptr || src == nullptr || rop != SRCCOPY || w < 0 || h < 0 || sw <= 0 || sh <= 0) return false;
    if (w == 0 || h == 0) return true;
    cairo_surface_flush(src->surface);
    cairo_t* cr = cairo_create(dst->surface);
    // Restrict to the destination rectangle, then paint the source scaled onto it.
    const double dx = x + dst->origin.x;
    const double dy = y + dst->origin.y;
    cairo_rectangle(cr, dx, dy, w, h);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
    cairo_set_source_surface(cr, src->surface, -(sx + src->origin.x), -(sy + src->origin.y));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    PaintClipped(cr, dst);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_mark_dirty(dst->surface);
    return ok;
}

} // namespace

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop)
{
    return Blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop)
{
    return Blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    assert((dc == nullptr || dc->type == OBJ_MEMDC) && "SetViewportOrgEx: only memory DCs are supported");
    if (dc == nullptr || dc->type != OBJ_MEMDC) return false;
    if (previous != nullptr) *previous = dc->origin;
    dc->origin = POINT{x, y};
    return true;
}

} // namespace kpl
