// The bitmap the camera's preview paints: kept across pictures, refreshed only by a newer one.
#include "CamFeedTest.h"
#include "KDCPreviewPicture.h"

namespace {

KDKPtr<KGSGraphicsFactory> Graphics()
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KGSGraphicsFactory> factory;
    if (camFeedCore.root != nullptr && camFeedCore.root->GetService(&IID_KGSGraphicsFactory, &service) &&
        service.IsValid())
        service->QueryInterface(&IID_KGSGraphicsFactory, reinterpret_cast<void**>(&factory));
    return factory;
}

std::vector<uint32_t> PixelsOf(KGSBitmapImage* image)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
    EXPECT_TRUE(image->GetPixels(pixels.data()));
    return pixels;
}

TEST(PreviewPicture, FollowsTheNewestPictureInOneBitmap)
{
    const KDKPtr<KGSGraphicsFactory> graphics = Graphics();
    ASSERT_TRUE(graphics.IsValid());
    KDCFrameSink sink(nullptr);
    ASSERT_EQ(sink.Connect({KDC_FOURCC_YUY2, 3, 2}, -1), KDCConnectResult::Ok);
    sink.Run();
    KDCPreviewPicture preview;
    KDKPtr<KGSBitmapImage> none;
    EXPECT_FALSE(preview.Update(sink, graphics.Get(), &none));
    EXPECT_FALSE(none.IsValid());

    // Width 3: two pairs a row, of which the bitmap keeps three pixels.
    constexpr uint32_t B = 0xFF000000, W = 0xFFFFFFFF;
    const std::vector<uint8_t> first = {16, 128, 235, 128, 235, 128, 16, 128, 235, 128, 16, 128, 16, 128, 235, 128};
    sink.Receive(first.data(), first.size());
    KDKPtr<KGSBitmapImage> shown;
    ASSERT_TRUE(preview.Update(sink, graphics.Get(), &shown));
    ASSERT_EQ(shown->GetWidth(), 3u);
    ASSERT_EQ(shown->GetHeight(), 2u);
    EXPECT_EQ(PixelsOf(shown.Get()), (std::vector<uint32_t>{B, W, W, W, B, B}));

    // No newer picture: the same bitmap, not written again (marked here to tell).
    const uint32_t marked[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(shown->SetPixels(marked));
    KDKPtr<KGSBitmapImage> again;
    ASSERT_TRUE(preview.Update(sink, graphics.Get(), &again));
    EXPECT_EQ(again.Get(), shown.Get());
    EXPECT_EQ(PixelsOf(again.Get()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    // A newer picture refreshes the same bitmap.
    const std::vector<uint8_t> second(first.rbegin(), first.rend());
    sink.Receive(second.data(), second.size());
    KDKPtr<KGSBitmapImage> newer;
    ASSERT_TRUE(preview.Update(sink, graphics.Get(), &newer));
    EXPECT_EQ(newer.Get(), shown.Get());
    std::vector<uint32_t> expected(8);
    KDCFrameSink::Convert(second.data(), expected.data(), 3, 2);
    EXPECT_EQ(PixelsOf(newer.Get()), (std::vector<uint32_t>{expected[0], expected[1], expected[2], expected[4],
                                                            expected[5], expected[6]}));

    // Another sink's picture of another size: a bitmap of that size.
    KDCFrameSink wide(nullptr);
    ASSERT_EQ(wide.Connect({KDC_FOURCC_YUY2, 4, 1}, -1), KDCConnectResult::Ok);
    wide.Run();
    const std::vector<uint8_t> row = {235, 128, 235, 128, 16, 128, 16, 128};
    wide.Receive(row.data(), row.size());
    KDKPtr<KGSBitmapImage> resized;
    ASSERT_TRUE(preview.Update(wide, graphics.Get(), &resized));
    EXPECT_EQ(resized->GetWidth(), 4u);
    EXPECT_EQ(PixelsOf(resized.Get()), (std::vector<uint32_t>{W, W, B, B}));
}

} // namespace
