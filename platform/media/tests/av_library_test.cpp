// FFmpeg is loaded by the first media call, not with the platform library, and a machine without
// it gets failures instead of a crash. Each case runs in a fresh process of its own (a death test
// in the "threadsafe" style runs the test program again), as a library once loaded stays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/version.h>
}

#include "kpl/media.h"
#include "kpl/video.h"

namespace {

bool Mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// A quarter of a second of 16-bit mono silence at 8000 samples a second, as a WAV file.
std::vector<uint8_t> Wave()
{
    const uint32_t samples = 2000, data = samples * 2;
    std::vector<uint8_t> bytes;
    auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    auto word = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    text("RIFF");
    word(36 + data, 4);
    text("WAVE");
    text("fmt ");
    word(16, 4);
    word(1, 2);        // PCM
    word(1, 2);        // mono
    word(8000, 4);     // samples a second
    word(16000, 4);    // bytes a second
    word(2, 2);        // bytes a sample
    word(16, 2);       // bits
    text("data");
    word(data, 4);
    bytes.resize(bytes.size() + data, 0);
    return bytes;
}

class MemorySource : public kpl::MediaSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int Read(uint8_t* buffer, int size) override
    {
        const int n = static_cast<int>(std::min<int64_t>(size, static_cast<int64_t>(m_bytes.size()) - m_at));
        if (n <= 0) return 0;
        std::memcpy(buffer, m_bytes.data() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_at : Size();
        if (base + offset < 0 || base + offset > Size()) return -1;
        return m_at = base + offset;
    }
    int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_at = 0;
};

// Decodes the whole sound; the number of samples, or -1 when it does not open.
int64_t DecodedSamples()
{
    MemorySource source(Wave());
    std::unique_ptr<kpl::AudioDecoder> decoder = kpl::AudioDecoder::Open(source, 8000, 1);
    if (!decoder) return -1;
    std::vector<int16_t> samples;
    while (decoder->Decode(samples)) {
    }
    return static_cast<int64_t>(samples.size());
}

TEST(FFmpegLibraries, AreLoadedByTheFirstDecodeNotWithThePlatform)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (Mapped("libavcodec.so")) _exit(2);
            if (DecodedSamples() != 2000) _exit(3);
            _exit(Mapped("libavcodec.so") ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(FFmpegLibraries, WithoutThemEveryOpenFails)
{
    // A file that is no library, found first under the name of FFmpeg's base library.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kpl-no-ffmpeg-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR))) << "not a library";
    const char* before = getenv("LD_LIBRARY_PATH");
    const std::string saved = before != nullptr ? before : "";
    setenv("LD_LIBRARY_PATH", (folder.string() + (saved.empty() ? "" : ":" + saved)).c_str(), 1);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (DecodedSamples() != -1) _exit(2);
            MemorySource source(Wave());
            if (kpl::VideoDecoder::Open(source) != nullptr) _exit(3);
            if (kpl::MediaPlayback::Open(source, kpl::MediaPlayback::Needs::Sound, {}) != nullptr) _exit(4);
            _exit(Mapped("libavcodec.so") ? 5 : 0);
        },
        testing::ExitedWithCode(0), "");

    if (before != nullptr)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    std::filesystem::remove_all(folder);
}

} // namespace
