// TIFF through libtiff over memory: the first directory read as RGBA; written as 8-bit RGBA
// with unassociated alpha, one strip per row group, no compression.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "codec_internal.h"

namespace kpl::codecs {

namespace {

struct Memory {
    const uint8_t* data = nullptr; // reading
    std::vector<uint8_t>* out = nullptr; // writing
    size_t size = 0;
    size_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t length)
{
    auto* m = static_cast<Memory*>(h);
    if (length < 0 || m->position > m->size) return -1;
    const size_t n = std::min(static_cast<size_t>(length), m->size - m->position);
    const uint8_t* src = m->out != nullptr ? m->out->data() : m->data;
    std::memcpy(buffer, src + m->position, n);
    m->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t length)
{
    auto* m = static_cast<Memory*>(h);
    if (m->out == nullptr || length < 0) return -1;
    const size_t end = m->position + static_cast<size_t>(length);
    if (end > m->out->size()) m->out->resize(end);
    std::memcpy(m->out->data() + m->position, buffer, static_cast<size_t>(length));
    m->position = end;
    m->size = m->out->size();
    return length;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<Memory*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->size;
    const uint64_t target = base + offset;
    if (m->out == nullptr && target > m->size) return static_cast<toff_t>(-1);
    m->position = static_cast<size_t>(target);
    return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Memory*>(h)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

void QuietHandler(const char*, const char*, va_list) {}

struct Silence {
    TIFFErrorHandler error = TIFFSetErrorHandler(QuietHandler);
    TIFFErrorHandler warning = TIFFSetWarningHandler(QuietHandler);
};

} // namespace

bool DecodeTiff(const uint8_t* data, size_t size, DecodedImage& out, std::string* error)
{
    static Silence silence;
    Memory m;
    m.data = data;
    m.size = size;
    TIFF* tiff = TIFFClientOpen("memory", "rm", &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
    if (tiff == nullptr) return Fail(error, "not a TIFF file");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (!SizeAcceptable(width, height)) {
        TIFFClose(tiff);
        return Fail(error, "bad or too large size");
    }
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits == 8 && samples == 4 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
        extraCount == 1 && extra != nullptr && extra[0] == EXTRASAMPLE_UNASSALPHA && !TIFFIsTiled(tiff) &&
        TIFFScanlineSize(tiff) == static_cast<tmsize_t>(width) * 4) {
        // Straight RGBA rows read as they are, so unassociated alpha loses nothing.
        std::vector<uint8_t> row(size_t{width} * 4);
        out.pixels.resize(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
                TIFFClose(tiff);
                out = DecodedImage{};
                return Fail(error, "unreadable TIFF image");
            }
            for (uint32_t x = 0; x < width; ++x)
                out.pixels[size_t{y} * width + x] = uint32_t{row[x * 4 + 3]} << 24 | uint32_t{row[x * 4]} << 16 |
                                                    uint32_t{row[x * 4 + 1]} << 8 | row[x * 4 + 2];
        }
        TIFFClose(tiff);
        out.width = width;
        out.height = height;
        return true;
    }
    std::vector<uint32_t> rgba(size_t{width} * height);
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message) ||
        !TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        TIFFClose(tiff);
        return Fail(error, "unreadable TIFF image");
    }
    TIFFClose(tiff);
    out.width = width;
    out.height = height;
    out.pixels.resize(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = rgba[i];
        const uint32_t a = TIFFGetA(p);
        uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
        // The RGBA interface hands out associated (premultiplied) colours.
        if (a != 0 && a != 255) {
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        out.pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}

bool EncodeTiff(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out)
{
    static Silence silence;
    Memory m;
    m.out = &out;
    TIFF* tiff = TIFFClientOpen("memory", "w", &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
    if (tiff == nullptr) return false;
    uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> row(size_t{width} * 4);
    bool ok = true;
    for (uint32_t y = 0; ok && y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t{y} * width + x];
            row[x * 4] = static_cast<uint8_t>(p >> 16);
            row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(p);
            row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    TIFFClose(tiff);
    if (!ok) out.clear();
    return ok;
}

} // namespace kpl::codecs
