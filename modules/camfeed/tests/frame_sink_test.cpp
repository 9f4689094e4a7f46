// The camera's frame sink: the YUYV conversion, the format rank, the connection rules and what
// a picture of the wrong length does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include "KDCFrameSink.h"

namespace {

struct CountingCallback : KDCFrameSinkCallback {
    int frames = 0;
    void OnFrame() override { ++frames; }
};

// One picture of width x height with every pair set to (y0, u, y1, v).
std::vector<uint8_t> Picture(int width, int height, uint8_t y0, uint8_t u, uint8_t y1, uint8_t v)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < KDCFrameSink::PictureBytes(width, height) / 4; ++i) bytes.insert(bytes.end(), {y0, u, y1, v});
    return bytes;
}

TEST(FrameSinkConversion, Bt601VideoRange)
{
    const struct {
        const char* name;
        uint8_t y, u, v;
        uint32_t pixel;
    } cases[] = {
        {"black", 16, 128, 128, 0xFF000000},
        {"below black", 0, 128, 128, 0xFF000000},
        {"white", 235, 128, 128, 0xFFFFFFFF},
        {"above white", 255, 128, 128, 0xFFFFFFFF},
        // 75 + 178, 75 + 14 - 91 and 75 - 76, clamped.
        {"red", 81, 90, 240, 0xFFFD0000},
        // U past the limit counts as 0.5: 126 + 0, 126 - 43 and 126 + 225, clamped.
        {"blue", 125, 255, 128, 0xFF7E53FF},
    };
    for (const auto& c : cases) {
        const uint8_t source[4] = {c.y, c.u, c.y, c.v};
        uint32_t target[2] = {};
        KDCFrameSink::Convert(source, target, 2, 1);
        EXPECT_EQ(target[0], c.pixel) << c.name;
        EXPECT_EQ(target[1], c.pixel) << c.name;
    }
}

TEST(FrameSinkConversion, OddWidthConvertsWholePairsAndRowsFollowEachOther)
{
    // Width 3: two pairs a row; the second row's first pair follows the first row's last one.
    const std::vector<uint8_t> source = {16, 128, 235, 128, 235, 128, 16, 128,  // row 0
                                         235, 128, 235, 128, 16, 128, 16, 128}; // row 1
    EXPECT_EQ(KDCFrameSink::PictureBytes(3, 2), source.size());
    std::vector<uint32_t> target(8, 0);
    KDCFrameSink::Convert(source.data(), target.data(), 3, 2);
    const std::vector<uint32_t> expected = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000,
                                            0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000};
    EXPECT_EQ(target, expected);
}

// The BT.601 video-range formula the conversion's tables hold, evaluated directly.
uint32_t Bt601(int y, int u, int v)
{
    auto luma = [](int i) { return static_cast<int>(std::trunc(255.0 * std::clamp((i - 16) / 219.0, 0.0, 1.0))); };
    auto chroma = [](int i, double k) {
        return static_cast<int>(std::trunc(255.0 * k * std::clamp((i - 128) / 224.0, -0.5, 0.5)));
    };
    auto byte = [](int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); };
    const int l = luma(y);
    return 0xFF000000u | byte(l + chroma(v, 1.402)) << 16 | byte(l + chroma(u, -0.344136) + chroma(v, -0.714136)) << 8 |
           byte(l + chroma(u, 1.772));
}

// Every (Y, U, V) there is, in long odd-width rows (so that whole rows run through the same path
// as a picture's and each row ends with a part-pair), against the formula.
TEST(FrameSinkConversion, EveryInputMatchesTheFormula)
{
    constexpr int kPairs = 65536, kWidth = 2 * kPairs - 1;
    std::vector<uint8_t> source(KDCFrameSink::PictureBytes(kWidth, 2));
    std::vector<uint32_t> target(source.size() / 2);
    for (int first = 0; first < 256; first += 2) {
        for (int row = 0; row < 2; ++row)
            for (int pair = 0; pair < kPairs; ++pair) {
                uint8_t* p = source.data() + (static_cast<size_t>(row) * kPairs + pair) * 4;
                p[0] = static_cast<uint8_t>(first + row);
                p[1] = static_cast<uint8_t>(pair & 0xFF);
                p[2] = static_cast<uint8_t>(255 - first - row + pair / 7);
                p[3] = static_cast<uint8_t>(pair >> 8);
            }
        KDCFrameSink::Convert(source.data(), target.data(), kWidth, 2);
        for (size_t pair = 0; pair < source.size() / 4; ++pair) {
            const uint8_t* p = source.data() + pair * 4;
            ASSERT_EQ(target[pair * 2], Bt601(p[0], p[1], p[3])) << "Y " << +p[0] << " U " << +p[1] << " V " << +p[3];
            ASSERT_EQ(target[pair * 2 + 1], Bt601(p[2], p[1], p[3])) << "Y " << +p[2] << " U " << +p[1] << " V " << +p[3];
        }
    }
}

TEST(FrameSinkRank, TableAndBestType)
{
    const struct {
        int width, height, rank;
    } cases[] = {{640, 480, 0}, {320, 240, 1}, {176, 144, 2}, {160, 120, 3}, {384, 288, 4},
                 {704, 576, 6}, {768, 576, 7}, {640, 360, 8}, {1600, 1200, 1000}, {0, 480, -1}};
    for (const auto& c : cases) EXPECT_EQ(KDCFrameSink::Rank({KDC_FOURCC_YUY2, c.width, c.height}), c.rank) << c.width;
    EXPECT_EQ(KDCFrameSink::Rank({0x3231564E /* NV12 */, 640, 480}), -1);

    const std::vector<KDCVideoType> offered = {{KDC_FOURCC_YUY2, 1920, 1080},
                                               {KDC_FOURCC_YUY2, 320, 240},
                                               {KDC_FOURCC_YUY2, 640, 480},
                                               {0x47504A4D /* MJPG */, 640, 480}};
    EXPECT_EQ(KDCFrameSink::BestIndex(offered), 2);
    EXPECT_EQ(KDCFrameSink::BestRank(offered), 0);
    EXPECT_EQ(KDCFrameSink::BestIndex({{0x47504A4D, 640, 480}}), -1);

    // A connector offering 640 x 480 and 320 x 240 connects only with 640 x 480.
    KDCFrameSink sink(nullptr);
    EXPECT_EQ(sink.Connect({KDC_FOURCC_YUY2, 320, 240}, 0), KDCConnectResult::TypeNotAccepted);
    EXPECT_EQ(sink.Connect({0x47504A4D, 640, 480}, -1), KDCConnectResult::TypeNotAccepted);
    EXPECT_EQ(sink.Connect({KDC_FOURCC_YUY2, 640, 480}, 0), KDCConnectResult::Ok);
}

TEST(FrameSinkConnection, OnlyWhileStoppedAndOnce)
{
    KDCFrameSink sink(nullptr);
    EXPECT_FALSE(sink.Disconnect()); // not connected
    sink.Run();
    EXPECT_EQ(sink.GetState(), KDCFrameSink::Running);
    EXPECT_EQ(sink.Connect({KDC_FOURCC_YUY2, 640, 480}, -1), KDCConnectResult::NotStopped);
    sink.Pause();
    EXPECT_EQ(sink.Connect({KDC_FOURCC_YUY2, 640, 480}, -1), KDCConnectResult::NotStopped);
    sink.Stop();
    ASSERT_EQ(sink.Connect({KDC_FOURCC_YUY2, 640, 480}, -1), KDCConnectResult::Ok);
    EXPECT_EQ(sink.Connect({KDC_FOURCC_YUY2, 640, 480}, -1), KDCConnectResult::AlreadyConnected);
    sink.Run();
    EXPECT_FALSE(sink.Disconnect()); // running
    sink.Stop();
    EXPECT_TRUE(sink.Disconnect());
    EXPECT_FALSE(sink.IsConnected());
}

TEST(FrameSinkReceive, ConvertsWithTheAgreedSizeAndDropsShortPictures)
{
    CountingCallback callback;
    KDCFrameSink sink(&callback);
    // Nothing is taken before a type is agreed.
    const std::vector<uint8_t> white = Picture(320, 240, 235, 128, 235, 128);
    sink.Receive(white.data(), white.size());
    EXPECT_EQ(callback.frames, 0);

    ASSERT_EQ(sink.Connect({KDC_FOURCC_YUY2, 320, 240}, -1), KDCConnectResult::Ok);
    sink.Run();
    sink.Receive(white.data(), white.size());
    ASSERT_EQ(callback.frames, 1);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0, stride = 0;
    ASSERT_TRUE(sink.CopyPicture(&pixels, &width, &height, &stride));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(stride, 320);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels.back(), 0xFFFFFFFFu);

    // A picture one byte short (a smaller format, a cut transfer) is dropped: not read, not
    // announced, and the last whole picture stays.
    const std::vector<uint8_t> black = Picture(320, 240, 16, 128, 16, 128);
    sink.Receive(black.data(), black.size() - 1);
    const std::vector<uint8_t> small = Picture(160, 120, 16, 128, 16, 128);
    sink.Receive(small.data(), small.size());
    EXPECT_EQ(callback.frames, 1);
    ASSERT_TRUE(sink.CopyPicture(&pixels, &width, &height, &stride));
    EXPECT_EQ(pixels.back(), 0xFFFFFFFFu);

    // A longer one converts its first width x height pixels.
    std::vector<uint8_t> longer = black;
    longer.resize(longer.size() + 100, 235);
    sink.Receive(longer.data(), longer.size());
    EXPECT_EQ(callback.frames, 2);
    ASSERT_TRUE(sink.CopyPicture(&pixels, &width, &height, &stride));
    EXPECT_EQ(pixels.back(), 0xFF000000u);
}

// A painter reading the newest picture holds up neither the capture nor itself: pictures that
// arrive while it reads become the newest at once, and the one it reads stays as it was.
TEST(FrameSink, PicturesArriveWhileAReaderUsesTheNewest)
{
    CountingCallback callback;
    KDCFrameSink sink(&callback);
    ASSERT_EQ(sink.Connect({KDC_FOURCC_YUY2, 320, 240}, -1), KDCConnectResult::Ok);
    sink.Run();
    const std::vector<uint8_t> white = Picture(320, 240, 235, 128, 235, 128);
    const std::vector<uint8_t> black = Picture(320, 240, 16, 128, 16, 128);
    sink.Receive(white.data(), white.size());

    std::promise<void> reading, done;
    std::shared_future<void> finish = done.get_future().share();
    uint64_t seen = 0;
    uint32_t firstWhileReading = 0, lastWhileReading = 0;
    std::thread painter([&] {
        sink.UseNewerPicture(&seen, [&](const uint32_t* pixels, int, int, int) {
            firstWhileReading = pixels[0];
            reading.set_value();
            finish.wait();
            lastWhileReading = pixels[320 * 240 - 1];
        });
    });
    reading.get_future().wait();
    // Two pictures while the painter reads: both arrive without waiting for it.
    auto capture = std::async(std::launch::async, [&] {
        sink.Receive(black.data(), black.size());
        sink.Receive(black.data(), black.size());
    });
    const bool arrived = capture.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(arrived) << "the capture waited for the painter";
    if (arrived) {
        EXPECT_EQ(callback.frames, 3);
        std::vector<uint32_t> pixels;
        int width = 0, height = 0, stride = 0;
        ASSERT_TRUE(sink.CopyPicture(&pixels, &width, &height, &stride));
        EXPECT_EQ(pixels.back(), 0xFF000000u);
    }
    done.set_value();
    painter.join();
    capture.wait();
    EXPECT_EQ(firstWhileReading, 0xFFFFFFFFu);
    EXPECT_EQ(lastWhileReading, 0xFFFFFFFFu) << "the picture changed under its reader";
    // The painter's next look takes the newest, once.
    int calls = 0;
    sink.UseNewerPicture(&seen, [&](const uint32_t* pixels, int, int, int) {
        ++calls;
        EXPECT_EQ(pixels[0], 0xFF000000u);
    });
    sink.UseNewerPicture(&seen, [&](const uint32_t*, int, int, int) { ++calls; });
    EXPECT_EQ(calls, 1);
}

} // namespace
