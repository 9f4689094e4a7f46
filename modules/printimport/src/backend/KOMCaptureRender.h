// What the print-capture backend does with a job's PDF: renders each page with poppler into a
// 32-bit BMP at a given resolution (96 dpi for the printer), never more than 2^26 pixels a page
// (a larger page is scaled down to fit), and sends the pages to the listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest page picture: 2^26 pixels.
inline constexpr uint64_t KOM_CAPTURE_MAX_PAGE_PIXELS = uint64_t{1} << 26;
// A job stops (and fails) past 1,000 pages or 2 GiB of page pictures.
inline constexpr uint32_t KOM_CAPTURE_MAX_PAGES = 1000;
inline constexpr uint64_t KOM_CAPTURE_MAX_JOB_BYTES = uint64_t{2} << 30;

inline constexpr size_t KOM_BMP32_HEADER_SIZE = 54;

// The pixel size of a page of `widthPt` x `heightPt` points at `dpi`: at least 1 x 1, scaled down
// to at most KOM_CAPTURE_MAX_PAGE_PIXELS.
void KOMCapturePageSize(double widthPt, double heightPt, double dpi, uint32_t* width, uint32_t* height);

// The file and info headers of a 32-bit BI_RGB bottom-up BMP of width x height pixels.
void KOMBmp32Header(uint32_t width, uint32_t height, uint8_t header[KOM_BMP32_HEADER_SIZE]);

// A 32-bit BI_RGB bottom-up BMP of `pixels` (0xAARRGGBB, top row first).
std::vector<uint8_t> KOMEncodeBmp32(const uint32_t* pixels, uint32_t width, uint32_t height);

// A drawn page as a 32-bit BMP in two parts, so that the page is never copied whole: the headers,
// and the pixel rows bottom-up as the file holds them (the drawing surface itself).
struct KOMCapturePage {
    uint32_t width = 0, height = 0;
    uint8_t header[KOM_BMP32_HEADER_SIZE] = {};
    const uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;

    // The whole BMP file, copied.
    std::vector<uint8_t> Bmp() const;
};

// Renders the PDF file's pages at `dpi`, handing each to `page` (which answers false to stop; the
// page's pixels are valid during the call only). Returns true when every page was rendered and
// taken; false for a file poppler cannot read, a job over the limits (found before any page is
// drawn), or a stop. `maxPages` 0: no page limit beyond the job's.
// `encrypted`, when given, is set when the file cannot be read without a password.
bool KOMRenderPdfPages(const std::string& path, double dpi, uint32_t maxPages,
                       const std::function<bool(const KOMCapturePage&)>& page, bool* encrypted = nullptr);
