// The sound and video decoders on bytes they must not trust: stated rates and channel counts out
// of any real range, streams that change their rate and channels between frames, and pictures
// stating sizes beyond any real video.
#include <unistd.h>

#include "MediaKitTest.h"
#include "kpl/media.h"
#include "kpl/video.h"

using namespace mediakit_test;

namespace {

class BytesSource final : public kpl::MediaSource {
public:
    explicit BytesSource(std::string bytes) : m_bytes(std::move(bytes)) {}
    int Read(uint8_t* buffer, int size) override
    {
        const size_t count = std::min(static_cast<size_t>(size), m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, count);
        m_at += count;
        return static_cast<int>(count);
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(m_at) : whence == SEEK_END ? Size() : 0;
        if (base + offset < 0 || base + offset > Size()) return -1;
        m_at = static_cast<size_t>(base + offset);
        return static_cast<int64_t>(m_at);
    }
    int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

// A 16-bit PCM wave file stating that rate and channel count, holding `frames` frames of a ramp.
std::string Wave(uint32_t rate, uint16_t channels, uint32_t frames)
{
    std::string bytes;
    auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = frames * channels * 2u;
    bytes += "RIFF";
    put32(36 + data);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2u);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    bytes += "data";
    put32(data);
    for (uint32_t i = 0; i < frames * channels; ++i) put16(static_cast<uint16_t>(i * 97));
    return bytes;
}

// Every sample the decoder hands out, at 44.1 kHz stereo.
size_t DecodeAll(kpl::AudioDecoder& decoder)
{
    std::vector<int16_t> samples;
    while (decoder.Decode(samples)) {
    }
    return samples.size() / 2;
}

// A YUV4MPEG2 stream of that size holding `frames` frames of one 4:2:0 colour.
std::string Y4m(const std::string& width, const std::string& height, int frames, int y, int u, int v)
{
    std::string bytes = "YUV4MPEG2 W" + width + " H" + height + " F25:1 Ip A1:1 C420jpeg\n";
    const size_t luma = static_cast<size_t>(std::atoi(width.c_str())) * std::atoi(height.c_str());
    for (int f = 0; f < frames && luma <= 4096; ++f) {
        bytes += "FRAME\n";
        bytes += std::string(luma, static_cast<char>(y));
        bytes += std::string(luma / 4, static_cast<char>(u));
        bytes += std::string(luma / 4, static_cast<char>(v));
    }
    return bytes;
}

} // namespace

TEST(DecoderTest, VideoFramesComeScaledToOpaquePixelsAtTheStatedSize)
{
    BytesSource source(Y4m("8", "6", 3, 76, 84, 255)); // red
    auto decoder = kpl::VideoDecoder::Open(source);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Width(), 8);
    EXPECT_EQ(decoder->Height(), 6);
    std::vector<uint32_t> pixels;
    int64_t at = -1;
    int frames = 0;
    std::vector<int64_t> times;
    while (decoder->Next(pixels, &at)) {
        ++frames;
        times.push_back(at);
        ASSERT_EQ(pixels.size(), 48u);
        for (uint32_t pixel : pixels) {
            EXPECT_EQ(pixel >> 24, 0xFFu);
            EXPECT_GT(pixel >> 16 & 0xFF, 200u);
            EXPECT_LT(pixel & 0xFF, 60u);
        }
    }
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 40, 80}));
}

TEST(DecoderTest, PicturesStatingSizesBeyondAnyRealVideoAreRefused)
{
    for (const auto& [width, height] : std::vector<std::pair<std::string, std::string>>{
             {"100000", "8"}, {"8", "9000"}, {"8000", "8000"}, {"0", "8"}}) {
        SCOPED_TRACE(width + "x" + height);
        BytesSource source(Y4m(width, height, 1, 16, 128, 128));
        EXPECT_EQ(kpl::VideoDecoder::Open(source), nullptr);
    }
    BytesSource sound(Wave(44100, 1, 4410));
    EXPECT_EQ(kpl::VideoDecoder::Open(sound), nullptr); // no video at all
}

TEST(DecoderTest, StatedRatesAndChannelsOutsideRealSoundsAreRefused)
{
    struct Case {
        uint32_t rate;
        uint16_t channels;
        bool opens;
    } const cases[] = {
        {8000, 1, true},        {44100, 2, true},      {768000, 2, true},
        {768001, 2, false},     {2143922800u, 1, false}, {44100, 65, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        BytesSource source(Wave(c.rate, c.channels, 4000));
        auto decoder = kpl::AudioDecoder::Open(source, 44100, 2);
        EXPECT_EQ(decoder != nullptr, c.opens);
        if (decoder) {
            // 4000 frames at the stated rate last that long at 44.1 kHz, give or take the
            // resampler's edges.
            const double expected = 4000.0 * 44100 / c.rate;
            EXPECT_NEAR(static_cast<double>(DecodeAll(*decoder)), expected, expected * 0.02 + 64);
        }
    }
}

TEST(DecoderTest, AStreamThatChangesRateAndChannelsMidwayDecodesWhole)
{
    const std::string folder = testing::TempDir() + "decoder_test_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string first = folder + "/mono.mp3", second = folder + "/stereo.mp3";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "1"}, first));
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=22050", "-ac", "2"}, second));
    // MP3 frames each state their own rate and mode, so the two files joined are one stream
    // whose second half is stereo at half the rate.
    BytesSource source(ReadFile(first) + ReadFile(second));
    auto decoder = kpl::AudioDecoder::Open(source, 44100, 2);
    ASSERT_NE(decoder, nullptr);
    EXPECT_NEAR(static_cast<double>(DecodeAll(*decoder)), 2 * 44100.0, 44100 * 0.1);
    std::filesystem::remove_all(folder);
}
