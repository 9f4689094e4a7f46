// kavracapture: the CUPS backend of the virtual printer "kavra Print Capture" (device URI
// kavracapture:/). CUPS runs it as "kavracapture job user title copies options [file]"; it claims
// the job at the listener the job's option kavra-listener names (the job's id and its user),
// renders the job's PDF pages at 96 dpi and sends them: the start (1), each page as a 32-bit BMP
// (8), then the end (4) or a failure (5). A job it cannot carry out ends as cancelled, so that the
// scheduler never runs it again.
#include <cups/backend.h>
#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KOMCaptureListener.h"
#include "KOMCaptureRender.h"

namespace {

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
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: kavracapture job-id user title copies options [file]\n");
        return CUPS_BACKEND_FAILED;
    }
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(argv[5], 0, &options);
    const char* value = cupsGetOption("kavra-listener", count, options);
    const std::string listener = value != nullptr ? value : "";
    cupsFreeOptions(count, options);
    char* end = nullptr;
    const unsigned long job = strtoul(argv[1], &end, 10);
    if (listener.empty() || end == argv[1] || *end != 0 || job == 0 || job > 0xFFFFFFFFul) {
        fprintf(stderr, "ERROR: the job names no listener\n");
        return CUPS_BACKEND_CANCEL;
    }
    const int fd = KOMConnectCaptureListener(listener);
    if (fd < 0) {
        fprintf(stderr, "ERROR: the listener is not there\n");
        return CUPS_BACKEND_CANCEL;
    }
    // The claim first: the listener gives a connection only a few seconds to make it.
    bool ok = KOMSendCaptureClaim(fd, static_cast<uint32_t>(job), argv[2]);
    std::string file = argc == 7 ? argv[6] : SpoolInput();
    const bool spooled = argc != 7;
    ok = ok && !file.empty() && KOMSendCaptureRecord(fd, KOM_KIT_JOB_STARTED, nullptr, 0);
    bool encrypted = false;
    ok = ok && KOMRenderPdfPages(
                   file, 96.0, 0,
                   [fd](const KOMCapturePage& page) {
                       return KOMSendCaptureRecord(fd, KOM_KIT_PAGE, page.header, sizeof page.header, page.pixels,
                                                   page.pixelBytes);
                   },
                   &encrypted);
    if (ok) {
        KOMSendCaptureRecord(fd, KOM_KIT_JOB_FINISHED, nullptr, 0);
    } else {
        const uint8_t reason[4] = {KOM_KIT_FAILURE_PASSWORD, 0, 0, 0};
        KOMSendCaptureRecord(fd, KOM_KIT_JOB_FAILED, encrypted ? reason : nullptr, encrypted ? sizeof reason : 0);
    }
    close(fd);
    if (spooled && !file.empty()) unlink(file.c_str());
    if (!ok) fprintf(stderr, encrypted ? "ERROR: the job could not be captured: it is protected by a password\n"
                                       : "ERROR: the job could not be captured\n");
    return ok ? CUPS_BACKEND_OK : CUPS_BACKEND_CANCEL;
}
