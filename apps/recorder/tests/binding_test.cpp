// The recorder's screen capture over a capture library that records its calls: the settings'
// calls, the start's file, device and region, its failure messages, and the bounded stop.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KSAScreenRecorderImpl.h"
#include "RecordingLog.h"
#include "kdk/KDKCore.h"

namespace {

namespace fs = std::filesystem;
using Devices = std::vector<std::string>;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = dlopen(FAKECAP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        calls = reinterpret_cast<const char* (*)()>(dlsym(library, "FakeCapCalls"));
        reset = reinterpret_cast<void (*)(const char*, int)>(dlsym(library, "FakeCapReset"));
        ASSERT_TRUE(calls != nullptr && reset != nullptr);
        reset(nullptr, 0);
        log.Attach(new RecordingLog());
        savedLog = KDKDebug;
        KDKDebug = log.Get();
        file = (fs::temp_directory_path() / ("kavra-binding-" + std::to_string(getpid()) + ".avi")).string();
    }
    void TearDown() override
    {
        KDKDebug = savedLog;
        fs::remove(file);
        if (library != nullptr) dlclose(library);
    }
    // A recorder on the fake library (or `path`) with the given devices; the calls of its
    // construction are forgotten.
    KSAScreenRecorderImpl* Recorder(Devices devices = {"default"}, std::chrono::milliseconds stop = std::chrono::seconds(30),
                                    const std::string& path = FAKECAP_PATH)
    {
        auto* recorder = new KSAScreenRecorderImpl(
            path, [this] { return fs::path(file).u16string(); }, [devices] { return devices; }, stop);
        Forget();
        return recorder;
    }
    void Forget(const char* failing = nullptr, int neverDone = 0) { reset(failing, neverDone); }
    std::string Calls() const { return calls(); }
    std::vector<std::string> Logged() const
    {
        std::vector<std::string> texts;
        for (const LogEntry& e : log->entries) texts.push_back(e.text);
        return texts;
    }

    void* library = nullptr;
    const char* (*calls)() = nullptr;
    void (*reset)(const char*, int) = nullptr;
    KDKPtr<RecordingLog> log;
    KDKPtr<KOSDebug> savedLog;
    std::string file;
};

} // namespace

TEST_F(BindingTest, EachSettingMakesItsLibraryCalls)
{
    const struct {
        const char* name;
        void (*apply)(KSAScreenRecorder*);
        const char* failing;
        std::string calls;
    } cases[] = {
        {"defaults", [](KSAScreenRecorder* r) { r->SetDefaultOptions(); }, nullptr,
         "CamSetFileSaveDialog(7,0)\nCamSetCaptureLayeredWindows(7,1)\nCamSetOptimalCaptureFrameRate(7,1)\n"},
        {"audio 0", [](KSAScreenRecorder* r) { r->SetAudioQuality(0); }, nullptr, "CamSetAudioSource(7,0)\n"},
        {"audio 1", [](KSAScreenRecorder* r) { r->SetAudioQuality(1); }, nullptr,
         "CamSetAudioSource(7,1)\nCamSetCaptureAppAudioFormat(7,1,1,11025,11025,1,8,0)\n"},
        {"audio 2", [](KSAScreenRecorder* r) { r->SetAudioQuality(2); }, nullptr,
         "CamSetAudioSource(7,1)\nCamSetCaptureAppAudioFormat(7,1,1,22050,22050,1,8,0)\n"},
        {"audio 3", [](KSAScreenRecorder* r) { r->SetAudioQuality(3); }, nullptr,
         "CamSetAudioSource(7,1)\nCamSetCaptureAppAudioFormat(7,1,2,44100,176400,4,16,0)\n"},
        {"audio 4", [](KSAScreenRecorder* r) { r->SetAudioQuality(4); }, nullptr, ""},
        {"audio source fails", [](KSAScreenRecorder* r) { r->SetAudioQuality(2); }, "CamSetAudioSource",
         "CamSetAudioSource(7,1)\nCamGetLastError(7)\nCamSetCaptureAppAudioFormat(7,1,1,22050,22050,1,8,0)\n"},
        {"video 0", [](KSAScreenRecorder* r) { r->SetVideoQuality(0); }, nullptr,
         "CamSetOptimalCaptureFrameRate(7,0)\nCamSetCaptureFrameRate(7,1,1,1)\n"},
        {"video 1", [](KSAScreenRecorder* r) { r->SetVideoQuality(1); }, nullptr,
         "CamSetOptimalCaptureFrameRate(7,0)\nCamSetCaptureFrameRate(7,3,1,1)\n"},
        {"video 2", [](KSAScreenRecorder* r) { r->SetVideoQuality(2); }, nullptr,
         "CamSetOptimalCaptureFrameRate(7,0)\nCamSetCaptureFrameRate(7,5,1,1)\n"},
        {"video 3", [](KSAScreenRecorder* r) { r->SetVideoQuality(3); }, nullptr, "CamSetOptimalCaptureFrameRate(7,1)\n"},
        {"video 4", [](KSAScreenRecorder* r) { r->SetVideoQuality(4); }, nullptr, ""},
        {"format 0", [](KSAScreenRecorder* r) { r->SetVideoFormat(0); }, nullptr, "CamSetAviVideoCodec(7,1667462004)\n"},
        {"format 1", [](KSAScreenRecorder* r) { r->SetVideoFormat(1); }, nullptr, "CamSetAviVideoCodec(7,1668707181)\n"},
        {"format 2", [](KSAScreenRecorder* r) { r->SetVideoFormat(2); }, nullptr, ""},
        {"pause fails", [](KSAScreenRecorder* r) { r->PauseRecording(); }, "CamPauseCapture",
         "CamPauseCapture(7)\nCamGetLastError(7)\n"},
        {"resume", [](KSAScreenRecorder* r) { r->ResumeRecording(); }, nullptr, "CamResumeCapture(7)\n"},
        {"acceleration", [](KSAScreenRecorder* r) { r->DisableDisplayAcceleration(), r->RestoreDisplayAcceleration(); },
         nullptr, "CamDisableDisplayAccel(7)\nCamRestoreDisplayAccel(7)\n"},
    };
    for (const auto& c : cases) {
        KSAScreenRecorderImpl* recorder = Recorder();
        Forget(c.failing);
        c.apply(recorder);
        EXPECT_EQ(Calls(), c.calls) << c.name;
        Forget();
        recorder->Release();
        EXPECT_EQ(Calls(), "CamDestroyCapture(7)\n") << c.name;
    }
}

TEST_F(BindingTest, StartSetsTheFileTheDeviceAndTheRegionCutToWholePixels)
{
    const struct {
        const char* name;
        Devices devices;
        std::string deviceCall;
    } cases[] = {
        {"one device, used as it is", {"hw:Loopback"}, "CamSetAudioCaptureDevice(7,0)\n"},
        {"the default among several", {"null", "hw:0", "default"}, "CamSetAudioCaptureDevice(7,2)\n"},
        {"several without a default", {"null", "hw:0"}, ""},
        {"none", {}, ""},
    };
    for (const auto& c : cases) {
        KSAScreenRecorderImpl* recorder = Recorder(c.devices);
        EXPECT_TRUE(recorder->StartRecording(10.9f, 20.5f, 300.99f, 400.2f)) << c.name;
        EXPECT_EQ(Calls(), "CamSetFileNameW(7," + file + ")\n" + c.deviceCall +
                               "CamSetInput(7,2,0,10,20,300,400)\nCamStartCapture(7)\n")
            << c.name;
        EXPECT_TRUE(Logged().empty()) << c.name;
        recorder->Release();
    }
}

TEST_F(BindingTest, AFailedStartLogsWhyAndAnswersFalse)
{
    // The file name refused: the region is not set and nothing starts.
    KSAScreenRecorderImpl* recorder = Recorder();
    Forget("CamSetFileNameW");
    EXPECT_FALSE(recorder->StartRecording(0, 0, 100, 100));
    EXPECT_EQ(Calls(), "CamSetFileNameW(7," + file + ")\nCamSetAudioCaptureDevice(7,0)\n");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Failed to set capture file name to '" + file + "'",
                                                  "Failed to set capture region", "Failed to start capture"}));
    ASSERT_FALSE(log->entries.empty());
    EXPECT_EQ(log->entries[0].source, "KSAScreenRecorderWinImpl");
    EXPECT_EQ(log->entries[0].function, "KSAScreenRecorderImpl::StartRecording");
    EXPECT_EQ(log->entries[0].level, 2u);
    EXPECT_EQ(log->entries[0].object, static_cast<const void*>(recorder));

    // The start refused.
    log->entries.clear();
    Forget("CamStartCapture");
    EXPECT_FALSE(recorder->StartRecording(0, 0, 100, 100));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Failed to start capture"}));
    recorder->Release();

    // Without the library every call is skipped.
    log->entries.clear();
    KSAScreenRecorderImpl* missing = Recorder({}, std::chrono::seconds(30), "/nonexistent/screencap.so");
    missing->SetDefaultOptions();
    missing->SetAudioQuality(3);
    EXPECT_FALSE(missing->StartRecording(0, 0, 100, 100));
    missing->StopRecording(0);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Failed to set capture file name to '" + file + "'",
                                                  "Failed to set capture region", "Failed to start capture"}));
    missing->Release();
}

TEST_F(BindingTest, StopWaitsForTheFileButNotForever)
{
    // A capture that finishes: stopped, asked once, the file kept.
    KSAScreenRecorderImpl* recorder = Recorder({}, std::chrono::milliseconds(400));
    ASSERT_TRUE(recorder->StartRecording(0, 0, 10, 10));
    std::ofstream(file) << "recorded";
    Forget();
    recorder->StopRecording(0);
    EXPECT_EQ(Calls(), "CamStopCapture(7)\nCamGetCaptureState(7)\n");
    EXPECT_TRUE(fs::exists(file));

    // One that never does: given up after the limit, polled about every 50 ms, the file deleted.
    Forget(nullptr, 1);
    const auto start = std::chrono::steady_clock::now();
    recorder->StopRecording(0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(3));
    const std::string calls = Calls();
    size_t polls = 0;
    for (size_t at = calls.find("CamGetCaptureState"); at != std::string::npos; at = calls.find("CamGetCaptureState", at + 1))
        ++polls;
    EXPECT_GE(polls, 5u);
    EXPECT_LE(polls, 10u);
    EXPECT_FALSE(fs::exists(file)) << "an unfinished recording stays";
    recorder->Release();
}
