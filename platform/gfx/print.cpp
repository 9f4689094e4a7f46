#include "kpl/print.h"

#include <cairo-pdf.h>
#include <cups/cups.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gdi_internal.h"
#include "kpl/text.h"

namespace kpl {

// A4 at 96 pixels per inch; PDF units are points (72 per inch).
constexpr int kPageWidth = 794, kPageHeight = 1123;
constexpr double kPointsPerPixel = 72.0 / 96.0;

struct PrintJob {
    std::string device; // CUPS destination, or "file:<path>"
    std::string title;
    int width = kPageWidth, height = kPageHeight; // pixels
    int copies = 1;
    std::vector<unsigned char> pdf;
    bool inDocument = false;
    bool inPage = false;
    cairo_surface_t* surface = nullptr; // one reference, besides the DC's
};

namespace {

// The CUPS calls used, loaded from the library on first need.
struct Cups {
    decltype(&cupsGetDefault) getDefault = nullptr;
    decltype(&cupsPrintFile) printFile = nullptr;
    decltype(&cupsGetDests) getDests = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    bool loaded = false;
};

const Cups& LoadCups()
{
    static const Cups cups = [] {
        Cups c;
        void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return c;
        c.getDefault = reinterpret_cast<decltype(&cupsGetDefault)>(dlsym(lib, "cupsGetDefault"));
        c.printFile = reinterpret_cast<decltype(&cupsPrintFile)>(dlsym(lib, "cupsPrintFile"));
        c.getDests = reinterpret_cast<decltype(&cupsGetDests)>(dlsym(lib, "cupsGetDests"));
        c.freeDests = reinterpret_cast<decltype(&cupsFreeDests)>(dlsym(lib, "cupsFreeDests"));
        c.loaded = c.getDefault != nullptr && c.printFile != nullptr;
        return c;
    }();
    return cups;
}

cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length)
{
    auto* job = static_cast<PrintJob*>(closure);
    job->pdf.insert(job->pdf.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A new PDF surface collecting into the job's buffer, set as the DC's surface.
bool NewSurface(HDC dc)
{
    PrintJob* job = dc->job;
    if (job->surface != nullptr) {
        // The previous surface writes its last bytes now, into the buffer about to be cleared.
        cairo_surface_finish(job->surface);
        cairo_surface_destroy(job->surface);
    }
    job->pdf.clear();
    job->surface = cairo_pdf_surface_create_for_stream(Collect, job, job->width * kPointsPerPixel,
                                                       job->height * kPointsPerPixel);
    if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_set_device_scale(job->surface, kPointsPerPixel, kPointsPerPixel);
    if (dc->surface != nullptr) cairo_surface_destroy(dc->surface);
    dc->surface = cairo_surface_reference(job->surface);
    return true;
}

bool WriteAll(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

bool Submit(const PrintJob& job)
{
    if (job.device.rfind("file:", 0) == 0) return WriteAll(job.device.substr(5), job.pdf);
    const Cups& cups = LoadCups();
    if (!cups.loaded) return false;
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/kpl-print-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, job.pdf.data(), job.pdf.size()) == static_cast<ssize_t>(job.pdf.size());
    ok = ::close(fd) == 0 && ok;
    // cupsPrintFile answers the job id, 0 when the destination or the scheduler refuses it.
    std::string copies = std::to_string(job.copies);
    cups_option_t option{const_cast<char*>("copies"), copies.data()};
    ok = ok && cups.printFile(job.device.c_str(), path.c_str(), job.title.c_str(), job.copies > 1 ? 1 : 0,
                              job.copies > 1 ? &option : nullptr) > 0;
    ::unlink(path.c_str());
    return ok;
}

PrintJob* JobOf(HDC dc) { return dc != nullptr ? dc->job : nullptr; }

// The page of a device mode, in pixels at 96 DPI, and its copies; false for what is not supported.
bool ReadDevMode(const DEVMODEW* mode, int& width, int& height, int& copies)
{
    width = kPageWidth, height = kPageHeight, copies = 1;
    if (mode == nullptr) return true;
    // A field counts when the flags name it and the record holds it.
    auto has = [mode](DWORD flag, size_t end) { return (mode->dmFields & flag) != 0 && mode->dmSize >= end; };
    double w = 2100, h = 2970; // 0.1 mm
    if (has(DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperLength))) {
        struct Paper {
            int16_t code;
            double width, height;
        };
        static const Paper kPapers[] = {
            {DMPAPER_LETTER, 2159, 2794},    {DMPAPER_TABLOID, 2794, 4318},   {DMPAPER_LEDGER, 4318, 2794},
            {DMPAPER_LEGAL, 2159, 3556},     {DMPAPER_STATEMENT, 1397, 2159}, {DMPAPER_EXECUTIVE, 1842, 2667},
            {DMPAPER_A3, 2970, 4200},        {DMPAPER_A4, 2100, 2970},        {DMPAPER_A4SMALL, 2100, 2970},
            {DMPAPER_A5, 1480, 2100},        {DMPAPER_B4, 2500, 3540},        {DMPAPER_B5, 1820, 2570},
        };
        const Paper* found = nullptr;
        for (const Paper& paper : kPapers)
            if (paper.code == mode->dmPaperSize) found = &paper;
        const bool sized = has(DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperWidth)) && mode->dmPaperLength > 0 &&
                           has(DM_PAPERWIDTH, offsetof(DEVMODEW, dmScale)) && mode->dmPaperWidth > 0;
        assert((found != nullptr || sized) && "CreateDCW: paper size not supported");
        if (found == nullptr && !sized) return false;
        if (found != nullptr) w = found->width, h = found->height;
    }
    if (has(DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperWidth)) && mode->dmPaperLength > 0) h = mode->dmPaperLength;
    if (has(DM_PAPERWIDTH, offsetof(DEVMODEW, dmScale)) && mode->dmPaperWidth > 0) w = mode->dmPaperWidth;
    if (has(DM_ORIENTATION, offsetof(DEVMODEW, dmPaperSize))) {
        const int16_t orientation = mode->dmOrientation;
        assert((orientation == DMORIENT_PORTRAIT || orientation == DMORIENT_LANDSCAPE) &&
               "CreateDCW: orientation not supported");
        if (orientation != DMORIENT_PORTRAIT && orientation != DMORIENT_LANDSCAPE) return false;
        if (orientation == DMORIENT_LANDSCAPE) std::swap(w, h);
    }
    if (has(DM_COPIES, offsetof(DEVMODEW, dmCopies) + sizeof(int16_t))) {
        assert(mode->dmCopies >= 1 && "CreateDCW: copies below 1");
        if (mode->dmCopies < 1) return false;
        copies = mode->dmCopies;
    }
    width = static_cast<int>(std::lround(w * 96 / 254));
    height = static_cast<int>(std::lround(h * 96 / 254));
    return true;
}

} // namespace


void DestroyPrintJob(PrintJob* job)
{
    if (job->surface != nullptr) {
        // An unfinished document is dropped: its bytes go to the buffer freed below.
        cairo_surface_finish(job->surface);
        cairo_surface_destroy(job->surface);
    }
    delete job;
}

bool GetDefaultPrinterW(char16_t* buffer, DWORD* size)
{
    if (size == nullptr) return false;
    const Cups& cups = LoadCups();
    const char* name = cups.loaded ? cups.getDefault() : nullptr;
    std::u16string wide;
    if (name == nullptr || !Utf8ToUtf16(name, wide) || wide.empty()) return false;
    const DWORD needed = static_cast<DWORD>(wide.size() + 1);
    const bool fits = buffer != nullptr && *size >= needed;
    if (fits) std::memcpy(buffer, wide.c_str(), needed * sizeof(char16_t));
    *size = needed;
    return fits;
}

std::vector<std::u16string> EnumPrinterNames()
{
    std::vector<std::u16string> names;
    const Cups& cups = LoadCups();
    if (!cups.loaded || cups.getDests == nullptr || cups.freeDests == nullptr) return names;
    cups_dest_t* dests = nullptr;
    const int count = cups.getDests(&dests);
    for (int i = 0; i < count; ++i) {
        std::u16string wide;
        if (dests[i].instance == nullptr && Utf8ToUtf16(dests[i].name, wide) && !wide.empty()) names.push_back(wide);
    }
    cups.freeDests(count, dests);
    return names;
}

HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* port, const void* devMode)
{
    const bool printer = (driver == nullptr || std::u16string_view(driver) == u"WINSPOOL") && port == nullptr;
    assert(printer && "CreateDCW: only printer DCs are supported");
    if (!printer || device == nullptr || *device == 0) return nullptr;
    std::string name;
    if (!Utf16ToUtf8(device, name)) return nullptr;
    int width = 0, height = 0, copies = 0;
    if (!ReadDevMode(static_cast<const DEVMODEW*>(devMode), width, height, copies)) return nullptr;
    auto* dc = new DeviceContext;
    dc->job = new PrintJob;
    dc->job->device = name;
    dc->job->width = width;
    dc->job->height = height;
    dc->job->copies = copies;
    dc->hasClip = true;
    dc->clip = {0, 0, width, height};
    if (!NewSurface(dc)) {
        DeleteDC(dc);
        return nullptr;
    }
    return dc;
}

int StartDocW(HDC dc, const DOCINFOW* info)
{
    PrintJob* job = JobOf(dc);
    assert((info == nullptr || info->lpszOutput == nullptr) && "StartDocW: an output file is not supported");
    if (job == nullptr || job->inDocument || (info != nullptr && info->lpszOutput != nullptr)) return SP_ERROR;
    if (!NewSurface(dc)) return SP_ERROR;
    job->title.clear();
    if (info != nullptr && info->lpszDocName != nullptr) Utf16ToUtf8(info->lpszDocName, job->title);
    // The name is the CUPS job's title and the PDF's.
    if (!job->title.empty()) cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, job->title.c_str());
    job->inDocument = true;
    return 1;
}

int StartPage(HDC dc)
{
    PrintJob* job = JobOf(dc);
    if (job == nullptr || !job->inDocument || job->inPage) return SP_ERROR;
    job->inPage = true;
    return 1;
}

int EndPage(HDC dc)
{
    PrintJob* job = JobOf(dc);
    if (job == nullptr || !job->inPage) return SP_ERROR;
    cairo_surface_show_page(job->surface);
    job->inPage = false;
    return cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS ? 1 : SP_ERROR;
}

int EndDoc(HDC dc)
{
    PrintJob* job = JobOf(dc);
    if (job == nullptr || !job->inDocument) return SP_ERROR;
    if (job->inPage) EndPage(dc);
    cairo_surface_finish(job->surface);
    const bool made = cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS;
    job->inDocument = false;
    const bool ok = made && Submit(*job);
    job->pdf.clear();
    return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC dc)
{
    PrintJob* job = JobOf(dc);
    if (job == nullptr || !job->inDocument) return SP_ERROR;
    job->inDocument = job->inPage = false;
    cairo_surface_finish(job->surface);
    job->pdf.clear();
    return 1;
}

} // namespace kpl
