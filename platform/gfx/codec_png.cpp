// PNG through libpng: any colour type and depth in, 8-bit BGRA (0xAARRGGBB words) out.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <system_error>
#include <thread>

#include "codec_internal.h"
#include "kpl/thread.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "pixel words are laid out as B, G, R, A bytes");

namespace kpl::codecs {

namespace {

struct ReadSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (length > src->size - src->position) png_error(png, "Read Error");
    std::memcpy(out, src->data + src->position, length);
    src->position += length;
}

void WriteBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Quiet(png_structp, png_const_charp) {}

// Measured on full-HD page images (a flat background with antialiased ink): zlib level 2 without
// row filters writes them about five times faster than level 6 with adaptive filters, and
// smaller (the filters turn the flat background's runs into noise around every stroke).
constexpr int kDeflateLevel = 2;

void PngWriteSettings(png_structp png)
{
    png_set_compression_level(png, kDeflateLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
}

// Large pictures are deflated in parts of about this many bytes of rows, each part on its own
// thread: a part starts a fresh deflate stream and ends on a byte boundary (a sync flush, the last
// one finishes the stream), so that the parts joined make one zlib stream. The parts depend on the
// picture alone, so the file is the same whatever the number of threads.
constexpr size_t kPartBytes = 512 * 1024;
constexpr unsigned kMaxThreads = 8;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk of `type` whose data is the pieces one after the other.
void PutChunk(std::vector<uint8_t>& out, const char* type, std::initializer_list<std::pair<const uint8_t*, size_t>> pieces)
{
    size_t length = 0;
    for (const auto& piece : pieces) length += piece.second;
    PutBigEndian(out, static_cast<uint32_t>(length));
    const size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto& piece : pieces) out.insert(out.end(), piece.first, piece.first + piece.second);
    PutBigEndian(out, static_cast<uint32_t>(crc32_z(0, out.data() + from, out.size() - from)));
}

struct DeflatedPart {
    std::vector<uint8_t> bytes;
    uLong adler = 1;
    size_t rawSize = 0;
    bool ok = false;
};

// Rows [first, last) filtered with no filter (a 0 byte before each row) as R, G, B (A) bytes,
// deflated raw at the writer's level.
void DeflatePart(const uint32_t* pixels, uint32_t width, uint32_t first, uint32_t last, bool opaque, bool final,
                 DeflatedPart& part)
{
    const size_t rowBytes = 1 + size_t{width} * (opaque ? 3 : 4);
    std::vector<uint8_t> raw(rowBytes * (last - first));
    uint8_t* o = raw.data();
    for (uint32_t y = first; y < last; ++y) {
        *o++ = 0;
        const uint32_t* row = pixels + size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            *o++ = static_cast<uint8_t>(p >> 16);
            *o++ = static_cast<uint8_t>(p >> 8);
            *o++ = static_cast<uint8_t>(p);
            if (!opaque) *o++ = static_cast<uint8_t>(p >> 24);
        }
    }
    part.rawSize = raw.size();
    part.adler = adler32_z(adler32_z(0, nullptr, 0), raw.data(), raw.size());
    z_stream z{};
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    part.bytes.resize(deflateBound(&z, raw.size()) + 16);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = part.bytes.data();
    z.avail_out = static_cast<uInt>(part.bytes.size());
    const int result = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    part.ok = final ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0 && z.avail_out != 0);
    part.bytes.resize(z.total_out);
    deflateEnd(&z);
}

// The whole file, its image data deflated in parts on up to as many threads as there are parts.
bool EncodePngInParts(const uint32_t* pixels, uint32_t width, uint32_t height, bool opaque, uint32_t rowsPerPart,
                      std::vector<uint8_t>& out)
{
    const size_t count = (size_t{height} + rowsPerPart - 1) / rowsPerPart;
    std::vector<DeflatedPart> parts(count);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < count;) {
            const uint32_t first = static_cast<uint32_t>(k * rowsPerPart);
            const uint32_t last = static_cast<uint32_t>(std::min<size_t>(height, first + size_t{rowsPerPart}));
            DeflatePart(pixels, width, first, last, opaque, k + 1 == count, parts[k]);
        }
    };
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(std::min(kpl::UsableCores(), kMaxThreads), count));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer helpers do the work
        }
    }
    work();
    for (std::thread& t : helpers) t.join();

    uLong adler = adler32_z(0, nullptr, 0);
    size_t total = 0;
    for (const DeflatedPart& part : parts) {
        if (!part.ok) return false;
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.rawSize));
        total += part.bytes.size();
    }
    // The zlib header: deflate with a 32 KiB window, "fast" compression, the check bits.
    uint16_t header = (0x78 << 8) | (1 << 6);
    header = static_cast<uint16_t>(header + 31 - header % 31);
    const uint8_t zlibHeader[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    out.clear();
    out.reserve(total + count * 12 + 64);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA), 0, 0, 0});
    PutChunk(out, "IHDR", {{ihdr.data(), ihdr.size()}});
    for (size_t k = 0; k < count; ++k) {
        const std::vector<uint8_t>& bytes = parts[k].bytes;
        PutChunk(out, "IDAT",
                 {{zlibHeader, k == 0 ? 2 : 0}, {bytes.data(), bytes.size()}, {trailer, k + 1 == count ? 4 : 0}});
    }
    PutChunk(out, "IEND", {});
    return true;
}

[[noreturn]] void Raise(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

} // namespace

bool DecodePng(const uint8_t* data, size_t size, DecodedImage& out, std::string* error)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return Fail(error, "not a PNG file");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Raise, Quiet);
    if (png == nullptr) return Fail(error, "Error Creating Read Struct");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Fail(error, "Error Creating Info Struct");
    }
    ReadSource source{data, size, 0};
    std::vector<png_bytep> rows;
    // Everything that must survive a longjmp lives outside this scope or is volatile-free state.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        out = DecodedImage{};
        return Fail(error, "Internal PNG Error");
    }
    png_set_read_fn(png, &source, ReadBytes);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (!SizeAcceptable(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Fail(error, "image too large");
    }
    // Every colour type and depth to 8-bit B, G, R, A bytes: the little-endian word 0xAARRGGBB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Fail(error, "unexpected row layout");
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.pixels.data() + static_cast<size_t>(y) * width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

namespace {

// The file through libpng's writer, in one deflate stream.
bool EncodePngWhole(const uint32_t* pixels, uint32_t width, uint32_t height, bool opaque, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Raise, Quiet);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(height);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return false;
    }
    png_set_write_fn(png, &out, WriteBytes, nullptr);
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    PngWriteSettings(png);
    png_write_info(png, info);
    png_set_bgr(png);
    if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + static_cast<size_t>(y) * width));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool EncodePng(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out)
{
    // An opaque picture is written without its alpha bytes.
    const size_t count = static_cast<size_t>(width) * height;
    uint32_t alpha = 0xFF000000u;
    for (size_t i = 0; i < count; ++i) alpha &= pixels[i];
    const bool opaque = alpha == 0xFF000000u;
    const size_t rowBytes = 1 + size_t{width} * (opaque ? 3 : 4);
    const size_t rowsPerPart = std::max<size_t>(1, kPartBytes / rowBytes);
    if (height > rowsPerPart)
        return EncodePngInParts(pixels, width, height, opaque, static_cast<uint32_t>(rowsPerPart), out);
    return EncodePngWhole(pixels, width, height, opaque, out);
}

} // namespace kpl::codecs

