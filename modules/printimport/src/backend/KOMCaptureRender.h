// What the print-capture backend does with a job's PDF: renders each page with poppler into a
// 32-bit BMP at a given resolution (96 dpi for the printer), never more than 2^26 pixels a page
// (a larger page is scaled down to fit), and sends the pages to the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest page picture: 2^26 pixels.
inline constexpr uint64_t KOM_CAPTURE_MAX_PAGE_PIXELS = uint64_t{1} << 26;
// A job stops (and fails) past 1,000 pages or 2 GiB of page pictures.
inline constexpr uint32_t KOM_CAPTURE_MAX_PAGES = 1000;
inline constexpr uint64_t KOM_CAPTURE_MAX_JOB_BYTES = uint64_t{2} << 30;

// The pixel size of a page of `widthPt` x `heightPt` points at `dpi`: at least 1 x 1, scaled down
// to at most KOM_CAPTURE_MAX_PAGE_PIXELS.
void KOMCapturePageSize(double widthPt, double heightPt, double dpi, uint32_t* width, uint32_t* height);

// A 32-bit BI_RGB bottom-up BMP of `pixels` (0xAARRGGBB, top row first).
std::vector<uint8_t> KOMEncodeBmp32(const uint32_t* pixels, uint32_t width, uint32_t height);

// Renders the PDF file's pages at `dpi`, handing each as a BMP to `page` (which answers false to
// stop). Returns true when every page was rendered and taken; false for a file poppler cannot
// read, a job over the limits, or a stop. `maxPages` 0: no page limit beyond the job's.
bool KOMRenderPdfPages(const std::string& path, double dpi, uint32_t maxPages,
                       const std::function<bool(std::vector<uint8_t>&&)>& page);
