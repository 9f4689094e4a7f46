// kavracapture: the CUPS backend of the virtual printer "kavra Print Capture" (device URI
// kavracapture:/). CUPS runs it as "kavracapture job user title copies options [file]"; it renders
// the job's PDF pages at 96 dpi and sends them to the listener the job's option kavra-listener
// names: the start (1), each page as a 32-bit BMP (8), then the end (4) or a failure (5).
#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KOMCaptureListener.h"
#include "KOMCaptureRender.h"

namespace {

constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;

// Copies standard input (the job when CUPS passes no file) into a private temporary file.
std::string SpoolInput()
{
    const char* tmp = getenv("TMPDIR");
    std::string path = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/kavracapture.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(0, buffer, sizeof buffer)) > 0)
        if (write(fd, buffer, static_cast<size_t>(n)) != n) {
            close(fd);
            unlink(path.c_str());
            return {};
        }
    close(fd);
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        printf("direct kavracapture \"Unknown\" \"kavra Print Capture\"\n");
        return kBackendOk;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: kavracapture job-id user title copies options [file]\n");
        return kBackendFailed;
    }
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(argv[5], 0, &options);
    const char* value = cupsGetOption("kavra-listener", count, options);
    const std::string listener = value != nullptr ? value : "";
    cupsFreeOptions(count, options);
    if (listener.empty()) {
        fprintf(stderr, "ERROR: the job names no listener\n");
        return kBackendFailed;
    }
    const int fd = KOMConnectCaptureListener(listener);
    if (fd < 0) {
        fprintf(stderr, "ERROR: the listener is not there\n");
        return kBackendFailed;
    }
    std::string file = argc == 7 ? argv[6] : SpoolInput();
    const bool spooled = argc != 7;
    // The job's user first: the listener takes only its own user's jobs from the print system.
    const std::string user = argv[2];
    bool ok = !file.empty() &&
              KOMSendCaptureRecord(fd, KOM_KIT_JOB_USER, reinterpret_cast<const uint8_t*>(user.data()), user.size()) &&
              KOMSendCaptureRecord(fd, 1, nullptr, 0);
    ok = ok && KOMRenderPdfPages(file, 96.0, 0, [fd](const KOMCapturePage& page) {
             return KOMSendCaptureRecord(fd, 8, page.header, sizeof page.header, page.pixels, page.pixelBytes);
         });
    KOMSendCaptureRecord(fd, ok ? 4 : 5, nullptr, 0);
    close(fd);
    if (spooled && !file.empty()) unlink(file.c_str());
    if (!ok) fprintf(stderr, "ERROR: the job could not be captured\n");
    return ok ? kBackendOk : kBackendFailed;
}
