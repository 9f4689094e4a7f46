#include "KOMCaptureRender.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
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

void KOMBmp32Header(uint32_t width, uint32_t height, uint8_t header[KOM_BMP32_HEADER_SIZE])
{
    const uint64_t imageSize = uint64_t{width} * height * 4;
    auto put32 = [header](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    std::fill(header, header + KOM_BMP32_HEADER_SIZE, uint8_t{0});
    header[0] = 'B';
    header[1] = 'M';
    put32(2, static_cast<uint32_t>(KOM_BMP32_HEADER_SIZE + imageSize));
    put32(10, KOM_BMP32_HEADER_SIZE);
    put32(14, 40);
    put32(18, width);
    put32(22, height);  // positive: bottom-up
    header[26] = 1;
    header[28] = 32;
    put32(34, static_cast<uint32_t>(imageSize));
    put32(38, 3780);
    put32(42, 3780);
}

std::vector<uint8_t> KOMEncodeBmp32(const uint32_t* pixels, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out(KOM_BMP32_HEADER_SIZE + uint64_t{width} * height * 4);
    KOMBmp32Header(width, height, out.data());
    uint8_t* row = out.data() + KOM_BMP32_HEADER_SIZE;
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

std::vector<uint8_t> KOMCapturePage::Bmp() const
{
    std::vector<uint8_t> out(header, header + KOM_BMP32_HEADER_SIZE);
    out.insert(out.end(), pixels, pixels + pixelBytes);
    return out;
}

namespace {

using DocumentHold = std::unique_ptr<PopplerDocument, void (*)(gpointer)>;
using PageHold = std::unique_ptr<PopplerPage, void (*)(gpointer)>;

// The page's size in points and in pixels at `dpi`.
bool PageSize(PopplerDocument* document, int index, double dpi, double* wPt, double* hPt, uint32_t* w, uint32_t* h)
{
    PageHold page(poppler_document_get_page(document, index), g_object_unref);
    if (page == nullptr) return false;
    poppler_page_get_size(page.get(), wPt, hPt);
    KOMCapturePageSize(*wPt, *hPt, dpi, w, h);
    return true;
}

static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 words are taken as BMP's BGRA bytes");

// A page's pixels: anonymous memory, in large pages where the system offers them, since a page
// picture is up to 256 MiB and is touched once for the drawing and once for the sending.
class PixelBuffer {
public:
    explicit PixelBuffer(size_t count) : m_bytes(count * sizeof(uint32_t))
    {
        void* p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        madvise(p, m_bytes, MADV_HUGEPAGE);
        m_pixels = static_cast<uint32_t*>(p);
    }
    ~PixelBuffer()
    {
        if (m_pixels != nullptr) munmap(m_pixels, m_bytes);
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    uint32_t* get() const { return m_pixels; }

private:
    size_t m_bytes;
    uint32_t* m_pixels = nullptr;
};

// Turns the top-down rows of opaque cairo ARGB32 (one word a pixel, BMP's BGRA bytes on a
// little-endian machine) into a BMP's bottom-up rows in place, alpha set.
void ToBottomUp(uint32_t* pixels, uint32_t width, uint32_t height)
{
    for (uint32_t top = 0, bottom = height; top < bottom--; ++top) {
        uint32_t* a = pixels + size_t{top} * width;
        uint32_t* b = pixels + size_t{bottom} * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = a[x] | 0xFF000000u;
            a[x] = b[x] | 0xFF000000u;
            b[x] = p;
        }
    }
}

}  // namespace

bool KOMRenderPdfPages(const std::string& path, double dpi, uint32_t maxPages,
                       const std::function<bool(const KOMCapturePage&)>& page, bool* encrypted)
{
    if (encrypted != nullptr) *encrypted = false;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return false;
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (error != nullptr) {
        if (encrypted != nullptr && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED)
            *encrypted = true;
        g_error_free(error);
    }
    if (document == nullptr) return false;
    DocumentHold hold(document, g_object_unref);
    const int count = poppler_document_get_n_pages(document);
    const uint32_t limit = maxPages != 0 ? std::min(maxPages, KOM_CAPTURE_MAX_PAGES) : KOM_CAPTURE_MAX_PAGES;
    if (count <= 0 || uint32_t(count) > limit) return false;
    // The job's pictures are added up before any page is drawn: a job over the limit draws none.
    uint64_t jobBytes = 0;
    size_t largest = 0;
    for (int i = 0; i < count; ++i) {
        double wPt = 0, hPt = 0;
        uint32_t w = 0, h = 0;
        if (!PageSize(document, i, dpi, &wPt, &hPt, &w, &h)) return false;
        jobBytes += uint64_t{w} * h * 4;
        if (jobBytes > KOM_CAPTURE_MAX_JOB_BYTES) return false;
        largest = std::max(largest, size_t{w} * h);
    }
    // One picture's memory for every page, as large as the largest: memory new to the process is
    // cleared by the system first, page after page.
    PixelBuffer pixels(largest);
    if (pixels.get() == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        PageHold p(poppler_document_get_page(document, i), g_object_unref);
        if (p == nullptr) return false;
        double wPt = 0, hPt = 0;
        poppler_page_get_size(p.get(), &wPt, &hPt);
        uint32_t w = 0, h = 0;
        KOMCapturePageSize(wPt, hPt, dpi, &w, &h);
        // The page is drawn straight into the picture's rows, which are then sent as they are.
        const size_t pixelCount = size_t{w} * h;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.get()), CAIRO_FORMAT_ARGB32, int(w), int(h), int(w * 4));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return false;
        }
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (wPt > 0 && hPt > 0) cairo_scale(cr, w / wPt, h / hPt);
        // Drawn as for a screen: a line thinner than a pixel (an office's 0.1 pt outlines) is
        // widened to one pixel; drawn for printing it would come out as a faint tenth of one.
        poppler_page_render(p.get(), cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        // Opaque ARGB: premultiplied equals straight.
        ToBottomUp(pixels.get(), w, h);
        KOMCapturePage drawn;
        drawn.width = w;
        drawn.height = h;
        KOMBmp32Header(w, h, drawn.header);
        drawn.pixels = reinterpret_cast<const uint8_t*>(pixels.get());
        drawn.pixelBytes = pixelCount * 4;
        if (!page(drawn)) return false;
    }
    return true;
}
