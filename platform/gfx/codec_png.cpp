// PNG through libpng: any colour type and depth in, 8-bit BGRA (0xAARRGGBB words) out.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "codec_internal.h"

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
void PngWriteSettings(png_structp png)
{
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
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

bool EncodePng(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out)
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
    // An opaque picture is written without its alpha bytes.
    const size_t count = static_cast<size_t>(width) * height;
    uint32_t alpha = 0xFF000000u;
    for (size_t i = 0; i < count; ++i) alpha &= pixels[i];
    const bool opaque = alpha == 0xFF000000u;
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

} // namespace kpl::codecs
