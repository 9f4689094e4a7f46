// The bytes as a print job's PDF, its first page drawn at 10 dpi as the backend draws it: a page
// picture is a whole 32-bit BMP within the size limit, or the job fails.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMCaptureRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char name[] = "/tmp/capture-backend-fuzz.XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    KOMRenderPdfPages(path, 10.0, 1, [](const KOMCapturePage& page) {
        const std::vector<uint8_t> bmp = page.Bmp();
        if (bmp.size() < 54) abort();
        const uint32_t w = bmp[18] | (bmp[19] << 8) | (bmp[20] << 16) | (uint32_t{bmp[21]} << 24);
        const uint32_t h = bmp[22] | (bmp[23] << 8) | (bmp[24] << 16) | (uint32_t{bmp[25]} << 24);
        if (uint64_t{w} * h > KOM_CAPTURE_MAX_PAGE_PIXELS || bmp.size() != 54 + uint64_t{w} * h * 4) abort();
        return true;
    });
    return 0;
}
