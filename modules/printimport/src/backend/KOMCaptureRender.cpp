#include "KOMCaptureRender.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <cmath>
#include <memory>

void KOMCapturePageSize(double widthPt, double heightPt, double dpi, uint32_t* width, uint32_t* height)
{
    double w = std::isfinite(widthPt) && widthPt > 0 ? widthPt * dpi / 72.0 : 0;
    double h = std::isfinite(heightPt) && heightPt > 0 ? heightPt * dpi / 72.0 : 0;
    w = std::max(1.0, std::round(std::min(w, 1e9)));
    h = std::max(1.0, std::round(std::min(h, 1e9)));
    if (w * h > double(KOM_CAPTURE_MAX_PAGE_PIXELS)) {
        const double s = std::sqrt(double(KOM_CAPTURE_MAX_PAGE_PIXELS) / (w * h));
        w = std::max(1.0, std::floor(w * s));
        h = std::max(1.0, std::floor(h * s));
        // Rounding may leave a pixel row too many.
        while (w * h > double(KOM_CAPTURE_MAX_PAGE_PIXELS)) {
            if (w >= h) w -= 1;
            else h -= 1;
        }
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
}

std::vector<uint8_t> KOMEncodeBmp32(const uint32_t* pixels, uint32_t width, uint32_t height)
{
    const uint64_t imageSize = uint64_t{width} * height * 4;
    std::vector<uint8_t> out(54 + imageSize);
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);  // positive: bottom-up
    out[26] = 1;
    out[28] = 32;
    put32(34, static_cast<uint32_t>(imageSize));
    put32(38, 3780);
    put32(42, 3780);
    uint8_t* row = out.data() + 54;
    for (uint32_t y = height; y-- > 0;) {
        const uint32_t* src = pixels + size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x, row += 4) {
            const uint32_t p = src[x];
            row[0] = uint8_t(p);
            row[1] = uint8_t(p >> 8);
            row[2] = uint8_t(p >> 16);
            row[3] = uint8_t(p >> 24);
        }
    }
    return out;
}

bool KOMRenderPdfPages(const std::string& path, double dpi, uint32_t maxPages,
                       const std::function<bool(std::vector<uint8_t>&&)>& page)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return false;
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (document == nullptr) return false;
    std::unique_ptr<PopplerDocument, void (*)(gpointer)> hold(document, g_object_unref);
    const int count = poppler_document_get_n_pages(document);
    const uint32_t limit = maxPages != 0 ? std::min(maxPages, KOM_CAPTURE_MAX_PAGES) : KOM_CAPTURE_MAX_PAGES;
    if (count <= 0 || uint32_t(count) > limit) return false;
    uint64_t jobBytes = 0;
    for (int i = 0; i < count; ++i) {
        PopplerPage* p = poppler_document_get_page(document, i);
        if (p == nullptr) return false;
        std::unique_ptr<PopplerPage, void (*)(gpointer)> holdPage(p, g_object_unref);
        double wPt = 0, hPt = 0;
        poppler_page_get_size(p, &wPt, &hPt);
        uint32_t w = 0, h = 0;
        KOMCapturePageSize(wPt, hPt, dpi, &w, &h);
        jobBytes += uint64_t{w} * h * 4;
        if (jobBytes > KOM_CAPTURE_MAX_JOB_BYTES) return false;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return false;
        }
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (wPt > 0 && hPt > 0) cairo_scale(cr, w / wPt, h / hPt);
        poppler_page_render_for_printing(p, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // Opaque ARGB: premultiplied equals straight.
        const int stride = cairo_image_surface_get_stride(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        std::vector<uint32_t> pixels(size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            for (uint32_t x = 0; x < w; ++x) pixels[size_t{y} * w + x] = src[x] | 0xFF000000u;
        }
        cairo_surface_destroy(surface);
        if (!page(KOMEncodeBmp32(pixels.data(), w, h))) return false;
    }
    return true;
}
