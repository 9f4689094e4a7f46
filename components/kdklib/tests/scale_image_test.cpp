// Scaling and fitting images through the graphics module's bitmap contexts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"

namespace {

class ScaleImage : public ::testing::Test {
protected:
    void SetUp() override { KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl()); }
    void TearDown() override { KDKGraphicsFactory.Release(); }

    // A picture whose left half is red and right half blue.
    static KDKPtr<KGSImage> Halves(uint32_t w, uint32_t h)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu;
        auto* image = new KGSBitmapImageImpl(w, h);
        image->SetPixels(pixels.data());
        KDKPtr<KGSImage> held;
        held.Attach(image);
        return held;
    }

    static uint32_t PixelAt(KGSImage* image, uint32_t x, uint32_t y)
    {
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
        EXPECT_TRUE(bitmap->GetPixels(pixels.data()));
        return pixels.at(static_cast<size_t>(y) * image->GetWidth() + x);
    }
};

TEST_F(ScaleImage, DrawsTheImageStretchedAtWholeSizes)
{
    KDKPtr<KGSImage> source = Halves(40, 20);
    KDKPtr<KGSImage> scaled;
    ASSERT_TRUE(KDKScaleImage(source.Get(), 10.9f, 5.2f, &scaled));
    EXPECT_EQ(scaled->GetWidth(), 10u);
    EXPECT_EQ(scaled->GetHeight(), 5u);
    EXPECT_EQ(PixelAt(scaled.Get(), 1, 2), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(scaled.Get(), 8, 2), 0xFF0000FFu);
    EXPECT_EQ(source->GetWidth(), 40u);
}

TEST_F(ScaleImage, FitKeepsTheAspectAndNeverEnlarges)
{
    struct Case {
        uint32_t w, h;
        float maxWidth, maxHeight;
        uint32_t fitWidth, fitHeight;
    };
    const Case cases[] = {
        {100, 50, 40, 40, 40, 20},
        {50, 100, 40, 1000, 40, 80},
        {10, 10, 40, 40, 10, 10},
        {300, 200, 150, 150, 150, 100},
    };
    for (const Case& c : cases) {
        KDKPtr<KGSImage> fitted;
        ASSERT_TRUE(KDKFitImage(Halves(c.w, c.h).Get(), c.maxWidth, c.maxHeight, &fitted)) << c.w << " x " << c.h;
        EXPECT_EQ(fitted->GetWidth(), c.fitWidth);
        EXPECT_EQ(fitted->GetHeight(), c.fitHeight);
    }
}

TEST_F(ScaleImage, FailuresGiveNoImage)
{
    KDKPtr<KGSImage> source = Halves(8, 8);
    KDKPtr<KGSImage> empty;
    empty.Attach(new KGSBitmapImageImpl(0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KGSImage* out = source.Get();
    EXPECT_FALSE(KDKScaleImage(nullptr, 4, 4, &out));
    EXPECT_EQ(out, nullptr);
    for (const auto& [w, h] : {std::pair<float, float>{0.5f, 4}, {4, 0}, {-3, 4}, {nan, 4}, {4, 1e20f}}) {
        out = source.Get();
        EXPECT_FALSE(KDKScaleImage(source.Get(), w, h, &out)) << w << " x " << h;
        EXPECT_EQ(out, nullptr);
    }
    // A box with no room, as a crowded layout's cells get.
    for (const auto& [w, h] : {std::pair<float, float>{0, 40}, {40, -10}, {0.4f, 0.4f}}) {
        out = source.Get();
        EXPECT_FALSE(KDKFitImage(source.Get(), w, h, &out)) << w << " x " << h;
        EXPECT_EQ(out, nullptr);
    }
    out = source.Get();
    EXPECT_FALSE(KDKFitImage(empty.Get(), 10, 10, &out));
    EXPECT_EQ(out, nullptr);
    KDKGraphicsFactory.Release();
    out = source.Get();
    EXPECT_FALSE(KDKScaleImage(source.Get(), 4, 4, &out));
    EXPECT_EQ(out, nullptr);
}

}  // namespace
