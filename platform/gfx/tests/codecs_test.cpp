#include "kpl/codecs.h"

#include <gtest/gtest.h>
#include <png.h>
#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#include <cstring>
#include <thread>
#include <vector>

using kpl::codecs::DecodedImage;
using kpl::codecs::ImageFormat;

namespace {

// Writes a PNG of the given colour type and depth whose samples come from `samples` (one row
// after another, each sample as many bytes as the depth needs), with optional palette and tRNS.
std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, int depth, int colour, const std::vector<uint8_t>& samples,
                             const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {})
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = samples.size() / h;
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, samples.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

uint32_t Crc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void PutBE(std::vector<uint8_t>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

bool Decode(ImageFormat f, const std::vector<uint8_t>& bytes, DecodedImage& out, std::string* error = nullptr)
{
    return kpl::codecs::DecodeImage(f, bytes.data(), bytes.size(), out, error);
}

} // namespace

TEST(PngCodec, PaletteWithTransparencyKeepsItsAlpha)
{
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}};
    const auto png = MakePng(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1}, palette, {0x40});
    DecodedImage image;
    ASSERT_TRUE(Decode(ImageFormat::Png, png, image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x40FF0000, 0xFF0000FF}));
}

TEST(PngCodec, SixteenBitGreyAndLowDepthImagesBecomeFourBytesPerPixel)
{
    DecodedImage image;
    // 16-bit RGB: the high bytes are kept.
    ASSERT_TRUE(Decode(ImageFormat::Png, MakePng(2, 1, 16, PNG_COLOR_TYPE_RGB, {0x12, 0x99, 0x34, 0x99, 0x56, 0x99, 0xAB, 0, 0xCD, 0, 0xEF, 0}), image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF123456, 0xFFABCDEF}));
    // 16-bit grey with alpha.
    ASSERT_TRUE(Decode(ImageFormat::Png, MakePng(1, 2, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {0x80, 0, 0x40, 0, 0xFF, 0xFF, 0xFF, 0xFF}), image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0x40808080, 0xFFFFFFFF}));
    // 1-bit grey, 9 pixels wide: the row ends inside a byte.
    ASSERT_TRUE(Decode(ImageFormat::Png, MakePng(9, 1, 1, PNG_COLOR_TYPE_GRAY, {0b10100000, 0b10000000}), image));
    ASSERT_EQ(image.pixels.size(), 9u);
    EXPECT_EQ(image.pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(image.pixels[1], 0xFF000000u);
    EXPECT_EQ(image.pixels[8], 0xFFFFFFFFu);
    // RGB without alpha reads opaque.
    ASSERT_TRUE(Decode(ImageFormat::Png, MakePng(1, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}), image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF010203}));
}

TEST(PngCodec, WriteThenReadIsIdentical)
{
    std::vector<uint32_t> pixels(7 * 5);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 0x01030507u + 0x10000000u * (i % 16));
    std::vector<uint8_t> png;
    ASSERT_TRUE(kpl::codecs::EncodeImage(ImageFormat::Png, pixels.data(), 7, 5, png));
    DecodedImage image;
    ASSERT_TRUE(Decode(ImageFormat::Png, png, image));
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.pixels, pixels);
}

TEST(PngCodec, OpaquePicturesAreWrittenAsRgbAndReadBackIdentically)
{
    // Colour type, byte 25 of the file (the header chunk's data starts at byte 16).
    auto colourType = [](const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; };
    std::vector<uint32_t> page(64 * 48, 0xFFFFFFFFu);
    for (size_t i = 0; i < page.size(); i += 7) page[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    std::vector<uint8_t> png;
    ASSERT_TRUE(kpl::codecs::EncodeImage(ImageFormat::Png, page.data(), 64, 48, png));
    EXPECT_EQ(colourType(png), PNG_COLOR_TYPE_RGB);
    DecodedImage image;
    ASSERT_TRUE(Decode(ImageFormat::Png, png, image));
    EXPECT_EQ(image.pixels, page);
    // One pixel short of opaque keeps the alpha channel.
    page[page.size() - 1] = 0xFE123456u;
    ASSERT_TRUE(kpl::codecs::EncodeImage(ImageFormat::Png, page.data(), 64, 48, png));
    EXPECT_EQ(colourType(png), PNG_COLOR_TYPE_RGB_ALPHA);
    ASSERT_TRUE(Decode(ImageFormat::Png, png, image));
    EXPECT_EQ(image.pixels, page);
}

namespace {

// The image data of a PNG file: its IDAT chunks' data joined, and whether every chunk's CRC holds.
std::vector<uint8_t> JoinedImageData(const std::vector<uint8_t>& png, bool& crcsHold)
{
    std::vector<uint8_t> data;
    crcsHold = true;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (at + 12 + length > png.size()) break;
        const uint8_t* c = png.data() + at + 8 + length;
        const uint32_t crc = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
        crcsHold = crcsHold && crc == crc32(0, png.data() + at + 4, length + 4);
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), png.data() + at + 8, png.data() + at + 8 + length);
        at += 12 + length;
    }
    return data;
}

} // namespace

// Pictures large enough to be deflated in parts on several threads read back identically, make
// one zlib stream whose check value holds, and are the same file on one core.
TEST(PngCodec, LargePicturesDeflatedInPartsReadBackIdentically)
{
    struct Case {
        uint32_t width, height;
        bool opaque;
    };
    for (const Case& c : {Case{1920, 1080, true}, Case{1000, 700, false}, Case{3, 200001, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint32_t> page(size_t{c.width} * c.height, 0xFFFFFFFFu);
        uint32_t seed = 99;
        for (size_t i = 0; i < page.size(); i += 1 + (seed >> 27)) {
            seed = seed * 1103515245u + 12345u;
            page[i] = (c.opaque ? 0xFF000000u : (seed & 0xFF000000u)) | (seed >> 8);
        }
        std::vector<uint8_t> png;
        ASSERT_TRUE(kpl::codecs::EncodeImage(ImageFormat::Png, page.data(), c.width, c.height, png));
        EXPECT_EQ(png[25], c.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
        DecodedImage image;
        ASSERT_TRUE(Decode(ImageFormat::Png, png, image));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(image.pixels == page);

        bool crcsHold = false;
        const std::vector<uint8_t> stream = JoinedImageData(png, crcsHold);
        EXPECT_TRUE(crcsHold);
        const size_t rawSize = size_t{c.height} * (1 + size_t{c.width} * (c.opaque ? 3 : 4));
        std::vector<uint8_t> raw(rawSize + 1);
        uLongf got = raw.size();
        EXPECT_EQ(uncompress(raw.data(), &got, stream.data(), stream.size()), Z_OK);
        EXPECT_EQ(got, rawSize);

        std::vector<uint8_t> onOneCore;
        std::thread narrowed([&] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
            ASSERT_TRUE(kpl::codecs::EncodeImage(ImageFormat::Png, page.data(), c.width, c.height, onOneCore));
        });
        narrowed.join();
        EXPECT_TRUE(onOneCore == png);
    }
}

TEST(PngCodec, AHugeStatedSizeIsRefusedBeforeAllocating)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
    PutBE(ihdr, 60000);
    PutBE(ihdr, 60000);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutBE(png, 13);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    PutBE(png, Crc(ihdr.data(), ihdr.size()));
    for (const char* empty : {"IDAT", "IEND"}) {
        PutBE(png, 0);
        png.insert(png.end(), empty, empty + 4);
        PutBE(png, Crc(reinterpret_cast<const uint8_t*>(empty), 4));
    }
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(Decode(ImageFormat::Png, png, image, &error));
    EXPECT_EQ(error, "image too large");
    EXPECT_TRUE(image.pixels.empty());
}

struct RoundTrip {
    ImageFormat format;
    int tolerance; // per channel, for lossy formats
    bool keepsAlpha;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, EncodesDecodesAndRejectsEveryTruncation)
{
    const RoundTrip c = GetParam();
    // Quadrants of 16 x 16, so that JPEG's blocks each hold one colour.
    const uint32_t w = 32, h = 32;
    std::vector<uint32_t> pixels(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = (x < 16 ? 0x80000000u : 0xFF000000u) | (y < 16 ? 0xC02010u : 0x2040E0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kpl::codecs::EncodeImage(c.format, pixels.data(), w, h, bytes));
    DecodedImage image;
    ASSERT_TRUE(Decode(c.format, bytes, image));
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Lossy formats blur colours across the quadrants' edges: compare their insides.
        const auto nearEdge = [](size_t v) { return v >= 13 && v < 19; };
        if (c.tolerance > 0 && (nearEdge(i % w) || nearEdge(i / w))) continue;
        const uint32_t want = c.keepsAlpha ? pixels[i] : (pixels[i] | 0xFF000000u);
        for (int shift = 0; shift < 32; shift += 8)
            ASSERT_NEAR(static_cast<int>((image.pixels[i] >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF),
                        shift == 24 ? 0 : c.tolerance)
                << "pixel " << i;
    }
    // Cut anywhere, the file is refused or read without touching memory it does not own (the
    // sanitizer build checks the latter); a header-only cut is always refused.
    for (size_t cut = 0; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 64)) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        DecodedImage partial;
        const bool ok = kpl::codecs::DecodeImage(c.format, part.data(), part.size(), partial);
        if (cut < 16) {
            EXPECT_FALSE(ok) << "cut at " << cut;
        }
        if (!ok) {
            EXPECT_TRUE(partial.pixels.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTrip,
                         ::testing::Values(RoundTrip{ImageFormat::Png, 0, true}, RoundTrip{ImageFormat::Bmp, 0, false},
                                           RoundTrip{ImageFormat::Tiff, 0, true}, RoundTrip{ImageFormat::Jpeg, 24, false},
                                           RoundTrip{ImageFormat::Gif, 8, false}));

TEST(BmpCodec, ReadsPaletteAndTopDownFilesAndRefusesRleAndShortData)
{
    // A 2 x 2 4-bit file with a two-colour table, bottom-up, rows padded to 4 bytes.
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                                40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0,
                                0x01, 0, 0, 0,  // bottom row: colour 0, colour 1
                                0x10, 0, 0, 0}; // top row: colour 1, colour 0
    DecodedImage image;
    ASSERT_TRUE(Decode(ImageFormat::Bmp, bmp, image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF}));

    auto topDown = bmp;
    topDown[22] = 0xFE; // height -2
    topDown[23] = topDown[24] = topDown[25] = 0xFF;
    ASSERT_TRUE(Decode(ImageFormat::Bmp, topDown, image));
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000}));

    auto rle = bmp;
    rle[30] = 2; // BI_RLE4
    std::string error;
    EXPECT_FALSE(Decode(ImageFormat::Bmp, rle, image, &error));
    EXPECT_EQ(error, "compressed BMP not supported");

    auto huge = bmp;
    huge[18] = huge[19] = huge[20] = 0xFF;
    huge[21] = 0x7F;
    EXPECT_FALSE(Decode(ImageFormat::Bmp, huge, image, &error));

    auto farOffset = bmp;
    farOffset[10] = 0xF0; // pixel rows beyond the end
    EXPECT_FALSE(Decode(ImageFormat::Bmp, farOffset, image, &error));
    EXPECT_EQ(error, "truncated pixel data");
}

TEST(Codecs, EncodersAreFoundByExactMimeType)
{
    EXPECT_EQ(kpl::codecs::FindEncoder(u"image/jpeg"), ImageFormat::Jpeg);
    EXPECT_EQ(kpl::codecs::FindEncoder(u"image/png"), ImageFormat::Png);
    EXPECT_FALSE(kpl::codecs::FindEncoder(u"image/JPEG").has_value());
    EXPECT_FALSE(kpl::codecs::FindEncoder(u"image/emf").has_value());
}
