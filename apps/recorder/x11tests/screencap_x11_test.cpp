// The capture library on an X display: a region recorded at 5 frames a second reads back with
// ffprobe as MPEG-4 of the region's size and the recorded time; a region partly off the screen
// is recorded as far as it is on it; sound ends with the pictures, and a machine whose only ALSA
// device is "null" records none; a pause leaves no gap; the lossless codec keeps the screen's
// pixels exactly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "KSARecordingDevices.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"
#include "screencap.h"

namespace {

namespace fs = std::filesystem;

class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v ffprobe && command -v ffmpeg && command -v xsetroot && command -v xwd"), 0)
            << "ffprobe, ffmpeg, xsetroot or xwd is missing";
        library = dlopen(SCREENCAP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        std::string root = (fs::temp_directory_path() / "kavra-screencap.XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        folder = root;
        handle = Call<uint32_t (*)()>("CamCreateCaptureW")();
        ASSERT_NE(handle, 0u);
        RunCommand("xsetroot -mod 7 5 -fg '#204080' -bg '#F0E0C0'");
    }
    void TearDown() override
    {
        if (library != nullptr) {
            if (handle != 0) Call<int32_t (*)(uint32_t)>("CamDestroyCapture")(handle);
            dlclose(library);
        }
        RunCommand("xsetroot -def");
        unsetenv("ALSA_CONFIG_PATH");
        if (!folder.empty()) fs::remove_all(folder);
    }
    template <class F>
    F Call(const char* name)
    {
        auto f = reinterpret_cast<F>(dlsym(library, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    int32_t Simple(const char* name)
    {
        const int32_t answer = Call<int32_t (*)(uint32_t)>(name)(handle);
        if (std::string(name) == "CamStartCapture" && answer == 1) started = std::chrono::steady_clock::now();
        return answer;
    }
    // Sets up a capture of `region` into `name` at `rate` frames a second with `codec`.
    void Prepare(const std::string& name, CAM_RECT region, int32_t rate, uint32_t codec)
    {
        file = folder + "/" + name;
        const std::u16string path = fs::path(file).u16string();
        ASSERT_EQ(Call<int32_t (*)(uint32_t, const char16_t*)>("CamSetFileNameW")(handle, path.c_str()), 1);
        ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t)>("CamSetOptimalCaptureFrameRate")(handle, 0), 1);
        ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t, int32_t, int32_t)>("CamSetCaptureFrameRate")(handle, rate, 1, 1), 1);
        ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t)>("CamSetAudioSource")(handle, 0), 1);
        ASSERT_EQ(Call<int32_t (*)(uint32_t, uint32_t)>("CamSetAviVideoCodec")(handle, codec), 1);
        ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t, int32_t, const CAM_RECT*)>("CamSetInput")(handle, 2, 0, &region), 1);
    }
    // Stops and waits for the complete file.
    void Stop()
    {
        ASSERT_EQ(Simple("CamStopCapture"), 1);
        ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(WaitUntil([&] { return Simple("CamGetCaptureState") == CAM_STATE_DONE; }, 10));
    }
    std::string Probe(const std::string& entries)
    {
        std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                     " -of default=noprint_wrappers=1 '" + file + "'");
        return out;
    }
    // The recording is as long as it was asked to run, within 0.3 s; a loaded machine can take
    // the stop late, and the recording then runs on until the stop's answer, no longer.
    void ExpectLength(double asked)
    {
        const double length = Duration();
        EXPECT_GE(length, asked - 0.3);
        EXPECT_LE(length, std::max(asked, ran) + 0.3) << "the stop was answered " << ran << " s after the start";
    }
    double Duration()
    {
        const std::string out = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'");
        return std::atof(out.c_str());
    }
    // Where the first stream of a kind ("v" or "a") ends: its last packet's time and duration;
    // -1 without one.
    double StreamEnd(const std::string& kind)
    {
        const std::string out = RunCommand("ffprobe -v error -select_streams " + kind +
                                           ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file +
                                           "' | tail -n 1");
        double time = 0, duration = 0;
        return std::sscanf(out.c_str(), "%lf,%lf", &time, &duration) == 2 ? time + duration : -1;
    }
    // Sound as the recorder asks for it: on, in CD quality, from the device it chooses (none
    // when it finds none).
    void AskForSound()
    {
        ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t)>("CamSetAudioSource")(handle, 1), 1);
        const CAM_WAVE_FORMAT cd{1, 2, 44100, 176400, 4, 16, 0};
        ASSERT_EQ(Call<int32_t (*)(uint32_t, const CAM_WAVE_FORMAT*)>("CamSetCaptureAppAudioFormat")(handle, &cd), 1);
        const int device = KSAFindRecordingDevice(KSACaptureDevices());
        if (device >= 0) {
            ASSERT_EQ(Call<int32_t (*)(uint32_t, int32_t)>("CamSetAudioCaptureDevice")(handle, device), 1);
        }
    }

    void* library = nullptr;
    uint32_t handle = 0;
    std::string folder, file;
    std::chrono::steady_clock::time_point started; // when the last start was answered
    double ran = 0;                                 // seconds from then to the stop's answer
};

} // namespace

TEST_F(ScreenCapture, ARegionAtFiveFramesASecondReadsBackAsCompactVideoOfItsSizeAndTime)
{
    Prepare("region.avi", {100, 100, 740, 580}, 5, CAM_CODEC_COMPACT);
    ASSERT_EQ(Simple("CamStartCapture"), 1);
    EXPECT_EQ(Simple("CamGetCaptureState"), CAM_STATE_RECORDING);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Stop();
    EXPECT_EQ(Probe("stream=codec_name,width,height,r_frame_rate"),
              "codec_name=mpeg4\nwidth=640\nheight=480\nr_frame_rate=5/1\n");
    ExpectLength(3.0);
}

TEST_F(ScreenCapture, SoundFromTheDefaultDeviceIsRecordedBesideTheScreen)
{
    // ALSA's default capture device reads a generated tone (the "file" plugin over "null").
    const std::string tone = folder + "/tone.raw";
    {
        std::ofstream out(tone, std::ios::binary);
        for (int i = 0; i < 44100 * 6; ++i) {
            const int16_t v = static_cast<int16_t>(8000 * ((i / 50) % 2 ? 1 : -1));
            out.write(reinterpret_cast<const char*>(&v), 2).write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    std::ofstream(folder + "/.asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                          << "  infile \"" << tone << "\"\n  format \"raw\"\n}\n";
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/";
    setenv("HOME", folder.c_str(), 1);
    Prepare("sound.avi", {100, 100, 740, 580}, 5, CAM_CODEC_COMPACT);
    AskForSound();
    ASSERT_EQ(Simple("CamStartCapture"), 1) << Simple("CamGetLastError");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Stop();
    EXPECT_EQ(Probe("stream=codec_name,width,height,r_frame_rate"),
              "codec_name=mpeg4\nwidth=640\nheight=480\nr_frame_rate=5/1\n");
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,sample_rate "
                         "-of default=noprint_wrappers=1 '" + file + "'"),
              "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\n");
    ExpectLength(3.0);
    // The tone comes faster than time passes (the plugin has no clock): the sound still ends
    // with the pictures.
    EXPECT_NEAR(StreamEnd("a"), StreamEnd("v"), 0.01);
    // The tone, not silence.
    const std::string samples = RunCommand("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le - | head -c 40000");
    int loud = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        loud += std::abs(int16_t(uint8_t(samples[i]) | (uint8_t(samples[i + 1]) << 8))) > 4000;
    EXPECT_GT(loud, 1000);
    setenv("HOME", home.c_str(), 1);
}

// Without a sound card ALSA lists only "null" (it gives silence without a clock): that is no
// microphone, and the recording has pictures only.
TEST_F(ScreenCapture, WhenTheOnlySoundDeviceIsNullTheRecordingHasNoSound)
{
    std::ofstream(folder + "/alsa.conf") << "pcm.null {\n  type null\n  hint {\n    show on\n"
                                            "    description \"Discard all samples\"\n  }\n}\n";
    setenv("ALSA_CONFIG_PATH", (folder + "/alsa.conf").c_str(), 1);
    Prepare("nosound.avi", {100, 100, 420, 340}, 5, CAM_CODEC_COMPACT);
    AskForSound();
    ASSERT_EQ(Simple("CamStartCapture"), 1) << Simple("CamGetLastError");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Stop();
    EXPECT_EQ(Probe("stream=width,height"), "width=320\nheight=240\n");
    EXPECT_EQ(StreamEnd("a"), -1) << "a sound track";
    ExpectLength(2.0);
}

// A region that runs past the screen's edges is recorded as far as it is on the screen; one
// wholly off it does not start.
TEST_F(ScreenCapture, ARegionIsClippedToTheScreen)
{
    const std::string root = RunCommand("xwininfo -root");
    const int width = XInfoNumber(root, "Width:"), height = XInfoNumber(root, "Height:");
    ASSERT_GT(width, 200);
    const struct {
        const char* name;
        CAM_RECT region;
        const char* size; // "" when the capture does not start
    } cases[] = {
        {"past the bottom right", {width - 100, height - 60, width + 150, height + 100}, "width=100\nheight=60\n"},
        {"before the top left", {-50, -30, 70, 50}, "width=70\nheight=50\n"},
        {"3 x 3 at the corner", {width - 3, height - 3, width + 2, height + 2}, "width=2\nheight=2\n"},
        {"beyond the right edge", {width + 10, 0, width + 50, 40}, ""},
    };
    for (const auto& c : cases) {
        Prepare(std::string(c.name) + ".avi", c.region, 5, CAM_CODEC_COMPACT);
        if (*c.size == 0) {
            EXPECT_EQ(Simple("CamStartCapture"), 0) << c.name;
            continue;
        }
        ASSERT_EQ(Simple("CamStartCapture"), 1) << c.name << ": " << Simple("CamGetLastError");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Stop();
        EXPECT_EQ(Probe("stream=width,height"), c.size) << c.name;
    }
}

TEST_F(ScreenCapture, APauseLeavesNoGap)
{
    Prepare("paused.avi", {0, 0, 320, 240}, 5, CAM_CODEC_COMPACT);
    ASSERT_EQ(Simple("CamStartCapture"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(Simple("CamPauseCapture"), 1);
    EXPECT_EQ(Simple("CamGetCaptureState"), CAM_STATE_PAUSED);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(Simple("CamResumeCapture"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Stop();
    EXPECT_NEAR(Duration(), 3.0, 0.3);
}

TEST_F(ScreenCapture, TheLosslessCodecKeepsTheScreensPixels)
{
    const std::string rootId = RunCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    const XWindowShot screen = TakeXWindowShot(rootId.substr(0, rootId.find('\n')), folder);
    ASSERT_TRUE(screen.Valid());
    Prepare("lossless.avi", {30, 20, 190, 140}, 5, CAM_CODEC_LOSSLESS);
    ASSERT_EQ(Simple("CamStartCapture"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Stop();
    EXPECT_EQ(Probe("stream=codec_name,width,height"), "codec_name=zmbv\nwidth=160\nheight=120\n");
    const std::string raw = folder + "/frame.rgb";
    RunCommand("ffmpeg -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 160u * 120u * 3u);
    int differences = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const size_t at = (size_t(y) * 160 + x) * 3;
            const uint32_t pixel = (uint32_t(uint8_t(bytes[at])) << 16) | (uint32_t(uint8_t(bytes[at + 1])) << 8) |
                                   uint8_t(bytes[at + 2]);
            differences += pixel != screen.Pixel(30 + x, 20 + y);
        }
    EXPECT_EQ(differences, 0);
}

TEST_F(ScreenCapture, RefusedSettingsAndStatesAnswerZero)
{
    const CAM_RECT empty{10, 10, 10, 50};
    EXPECT_EQ(Call<int32_t (*)(uint32_t, int32_t, int32_t, const CAM_RECT*)>("CamSetInput")(handle, 2, 0, &empty), 0);
    EXPECT_EQ(Call<int32_t (*)(uint32_t, uint32_t)>("CamSetAviVideoCodec")(handle, 0x30355844), 0);
    const CAM_WAVE_FORMAT odd{1, 2, 44100, 176400, 3, 16, 0};
    EXPECT_EQ(Call<int32_t (*)(uint32_t, const CAM_WAVE_FORMAT*)>("CamSetCaptureAppAudioFormat")(handle, &odd), 0);
    EXPECT_NE(Simple("CamGetLastError"), 0);
    // Nothing set up: no start; nothing running: no pause or stop.
    EXPECT_EQ(Simple("CamStartCapture"), 0);
    EXPECT_EQ(Simple("CamPauseCapture"), 0);
    EXPECT_EQ(Simple("CamStopCapture"), 0);
    EXPECT_EQ(Call<int32_t (*)(uint32_t)>("CamGetCaptureState")(12345), CAM_STATE_IDLE);
    EXPECT_EQ(Call<int32_t (*)(uint32_t)>("CamStartCapture")(12345), 0);
}
