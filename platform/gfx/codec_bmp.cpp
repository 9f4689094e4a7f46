// BMP files, our own reader and writer.
//
// File layout (little-endian):
//   offset size  field
//   0      2     "BM"
//   2      4     file size (not trusted)
//   6      4     reserved
//   10     4     offset of the pixel rows from the start of the file
//   14     4     header size: 12 (OS/2 core: u16 width, u16 height, u16 planes, u16 bit count),
//                40, 52, 56, 108 or 124 (s32 width, s32 height, u16 planes, u16 bit count,
//                u32 compression, u32 image size, s32 x/y resolution, u32 colours used,
//                u32 important; then from 52 the R, G, B masks, from 56 the A mask)
//   then   the colour table (4-byte entries, 3-byte for the core header) up to the pixel rows.
// Rows are padded to 4 bytes and stored bottom-up unless the height is negative. Supported: 1, 4
// and 8 bits with a palette, 16 bits (5-5-5 or bit fields), 24 bits, 32 bits (BI_RGB: opaque;
// bit fields with an alpha mask: that alpha). RLE and embedded JPEG/PNG are refused.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec_internal.h"

namespace kpl::codecs {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

uint32_t Read16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Extracts the field of `mask` from `value`, scaled to 0..255.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Field(uint32_t m) : mask(m)
    {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint32_t Get(uint32_t value) const
    {
        if (mask == 0) return 0;
        return ((value & mask) >> shift) * 255 / max;
    }
};

} // namespace

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out, std::string* error)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
    const uint32_t pixelOffset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    int64_t width, height;
    uint32_t bits, compression = kBiRgb, coloursUsed = 0;
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        width = Read16(data + 18);
        height = static_cast<int16_t>(Read16(data + 20));
        bits = Read16(data + 24);
        paletteEntry = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (size < 14 + size_t{headerSize}) return Fail(error, "truncated header");
        width = static_cast<int32_t>(Read32(data + 18));
        height = static_cast<int32_t>(Read32(data + 22));
        bits = Read16(data + 28);
        compression = Read32(data + 30);
        coloursUsed = Read32(data + 46);
    } else {
        return Fail(error, "unsupported header");
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeAcceptable(static_cast<uint64_t>(std::max<int64_t>(width, 0)), static_cast<uint64_t>(height)))
        return Fail(error, "bad or too large size");

    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    const size_t headerEnd = 14 + size_t{headerSize};
    size_t paletteStart = headerEnd;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bits != 16 && bits != 32) return Fail(error, "bit fields need 16 or 32 bits");
        // With a 40-byte header the masks follow it; larger headers hold them.
        const size_t masks = headerSize == 40 ? headerEnd : 54;
        const size_t count = compression == kBiAlphaBitfields || headerSize >= 56 ? 4 : 3;
        if (size < masks + count * 4) return Fail(error, "truncated masks");
        redMask = Read32(data + masks);
        greenMask = Read32(data + masks + 4);
        blueMask = Read32(data + masks + 8);
        if (count == 4) alphaMask = Read32(data + masks + 12);
        if (headerSize == 40) paletteStart = masks + (compression == kBiAlphaBitfields ? 16 : 12);
    } else if (compression != kBiRgb) {
        return Fail(error, "compressed BMP not supported");
    } else if (bits == 16) {
        redMask = 0x7C00;
        greenMask = 0x03E0;
        blueMask = 0x001F;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(error, "unsupported bit count");

    std::vector<uint32_t> palette;
    if (bits <= 8) {
        const uint32_t maxColours = 1u << bits;
        const uint32_t colours = coloursUsed == 0 || coloursUsed > maxColours ? maxColours : coloursUsed;
        for (uint32_t i = 0; i < colours; ++i) {
            const size_t at = paletteStart + i * paletteEntry;
            if (at + 3 > size) break;
            palette.push_back(0xFF000000u | uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 1]} << 8 | data[at]);
        }
        if (palette.empty()) return Fail(error, "missing colour table");
    }

    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    if (pixelOffset > size || stride * static_cast<uint64_t>(height) > size - pixelOffset)
        return Fail(error, "truncated pixel data");

    const Field red(redMask), green(greenMask), blue(blueMask), alpha(alphaMask);
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = data + pixelOffset + stride * static_cast<uint64_t>(row);
        const int64_t y = topDown ? row : height - 1 - row;
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int64_t x = 0; x < width; ++x) {
            uint32_t p;
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const uint64_t bit = static_cast<uint64_t>(x) * bits;
                const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                p = index < palette.size() ? palette[index] : 0xFF000000u;
                break;
            }
            case 16: {
                const uint32_t v = Read16(src + x * 2);
                p = 0xFF000000u | red.Get(v) << 16 | green.Get(v) << 8 | blue.Get(v);
                break;
            }
            case 24:
                p = 0xFF000000u | uint32_t{src[x * 3 + 2]} << 16 | uint32_t{src[x * 3 + 1]} << 8 | src[x * 3];
                break;
            default: {
                const uint32_t v = Read32(src + x * 4);
                if (redMask == 0 && greenMask == 0 && blueMask == 0)
                    p = 0xFF000000u | (v & 0xFFFFFF);
                else
                    p = (alphaMask != 0 ? alpha.Get(v) << 24 : 0xFF000000u) | red.Get(v) << 16 | green.Get(v) << 8 |
                        blue.Get(v);
                break;
            }
            }
            dst[x] = p;
        }
    }
    return true;
}

bool EncodeBmp(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out)
{
    const uint64_t imageSize = uint64_t{width} * height * 4;
    if (imageSize + 54 > 0xFFFFFFFFu) return false;
    out.reserve(static_cast<size_t>(imageSize) + 54);
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(imageSize + 54));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, kBiRgb);
    Put32(out, static_cast<uint32_t>(imageSize));
    Put32(out, 3780); // 96 DPI in pixels per metre
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    for (uint32_t row = height; row-- > 0;)
        for (uint32_t x = 0; x < width; ++x) Put32(out, pixels[static_cast<size_t>(row) * width + x]);
    return true;
}

} // namespace kpl::codecs
