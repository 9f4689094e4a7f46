// Button faces drawn through the graphics module's bitmap contexts: sizes computed from the text
// and the icon, the alpha mask of the text, the icon drawn over it, and a given size.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKTextImage.h"

namespace {

constexpr char16_t kFont[] = u"Sans";

class TextImage : public ::testing::Test {
protected:
    void SetUp() override { KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl()); }
    void TearDown() override { KDKGraphicsFactory.Release(); }

    static KDKPtr<KGSImage> Solid(uint32_t w, uint32_t h, uint32_t argb)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, argb);
        auto* image = new KGSBitmapImageImpl(w, h);
        image->SetPixels(pixels.data());
        KDKPtr<KGSImage> held;
        held.Attach(image);
        return held;
    }
    static std::vector<uint32_t> Pixels(KGSImage* image)
    {
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
        EXPECT_TRUE(bitmap->GetPixels(pixels.data()));
        return pixels;
    }
};

TEST_F(TextImage, ComputedSizeIsTheContentAndTheMargins)
{
    const KOSSIZE text = KDKMeasureTextLine(u"Hello", kFont, 16);
    ASSERT_GT(text.width, 10);
    ASSERT_GT(text.height, 5);
    const auto w = static_cast<uint32_t>(std::ceil(text.width)), h = static_cast<uint32_t>(std::ceil(text.height));

    KDKPtr<KGSImage> plain;
    ASSERT_TRUE(KDKCreateTextImage(u"Hello", nullptr, kFont, 16, 0xFF000000u, 0x10, -1, -1, &plain));
    EXPECT_EQ(plain->GetWidth(), w + 10);
    EXPECT_EQ(plain->GetHeight(), h + 10);

    // A left icon adds its width and 5; a tall icon sets the height.
    KDKPtr<KGSImage> icon = Solid(12, h + 20, 0xFF00FF00u), faced;
    ASSERT_TRUE(KDKCreateTextImage(u"Hello", icon.Get(), kFont, 16, 0xFF000000u, 0, -1, -1, &faced));
    EXPECT_EQ(faced->GetWidth(), w + 12 + 5 + 10);
    EXPECT_EQ(faced->GetHeight(), h + 20 + 10);

    // Above: the wider of icon and text, the heights added.
    ASSERT_TRUE(KDKCreateTextImage(u"Hello", icon.Get(), kFont, 16, 0xFF000000u, 0x2, -1, -1, &faced));
    EXPECT_EQ(faced->GetWidth(), std::max(w, 12u) + 10);
    EXPECT_EQ(faced->GetHeight(), h + 20 + h + 10);

    // Two lines stand one above the other; a final line feed adds no line.
    KDKPtr<KGSImage> two, trailing;
    ASSERT_TRUE(KDKCreateTextImage(u"Hello\nHello", nullptr, kFont, 16, 0xFF000000u, 0x2, -1, -1, &two));
    EXPECT_EQ(two->GetWidth(), w + 10);
    EXPECT_GE(two->GetHeight(), 2 * h + 10 - 1);
    ASSERT_TRUE(KDKCreateTextImage(u"Hello\n", nullptr, kFont, 16, 0xFF000000u, 0x2, -1, -1, &trailing));
    EXPECT_EQ(trailing->GetHeight(), h + 10);

    KDKPtr<KGSImage> empty;
    EXPECT_FALSE(KDKCreateTextImage(u"Hello", nullptr, kFont, 16, 0xFF000000u, 0, 0, 20, &empty));
    EXPECT_FALSE(empty.IsValid());
}

TEST_F(TextImage, TextBecomesABlackAlphaMaskAndTheIconIsDrawnOverIt)
{
    KDKPtr<KGSImage> icon = Solid(10, 10, 0xFF00FF00u), face;
    // Red text: the mask makes it black whatever its colour.
    ASSERT_TRUE(KDKCreateTextImage(u"Mask", icon.Get(), kFont, 20, 0xFFFF0000u, 0, -1, -1, &face));
    const std::vector<uint32_t> pixels = Pixels(face.Get());
    const uint32_t width = face->GetWidth(), height = face->GetHeight();
    int inked = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[y * width + x];
            const bool inIcon = x >= 5 && x < 15 && y >= (height - 10) / 2 && y < (height - 10) / 2 + 10;
            if (inIcon) {
                EXPECT_EQ(p, 0xFF00FF00u) << x << "," << y;
                continue;
            }
            EXPECT_EQ(p & 0x00FFFFFFu, 0u) << x << "," << y;
            if (x < 5 || y < 5 || x >= width - 5 || y >= height - 5) {
                EXPECT_EQ(p >> 24, 0u) << x << "," << y;
            }
            // Red on white is (255, r, r): the alpha is 255 - (255 + 2r) / 3, at most 170.
            EXPECT_LE(p >> 24, 170u) << x << "," << y;
            if ((p >> 24) > 100) ++inked;
        }
    }
    EXPECT_GT(inked, 20);
}

TEST_F(TextImage, AGivenSizeShrinksALargeIcon)
{
    KDKPtr<KGSImage> icon = Solid(100, 100, 0xFF0000FFu), face;
    ASSERT_TRUE(KDKCreateTextImage(u"", icon.Get(), kFont, 12, 0xFF000000u, 0x2, 40, 30, &face));
    EXPECT_EQ(face->GetWidth(), 40u);
    EXPECT_EQ(face->GetHeight(), 30u);
    const std::vector<uint32_t> pixels = Pixels(face.Get());
    // The icon, 20 by 20, centred across and 5 from the top.
    EXPECT_EQ(pixels[15 * 40 + 20], 0xFF0000FFu);
    EXPECT_EQ(pixels[15 * 40 + 5] >> 24, 0u);
    EXPECT_EQ(pixels[27 * 40 + 20] >> 24, 0u);
}

} // namespace
