// The recorder window on the headless display over a capture that records its calls: the tool
// bar's enabled items in each state, the notification-area icon only while the window is hidden,
// and the capture's defaults set before the shared settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KSARecorderWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/display.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore windowCore;

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        windowCore.Start("recorderwindow", 56000, {"framekit.so", "paintkit.so"}, 2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager});
        ASSERT_NE(windowCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(windowCore.root, u"app_recorder.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
    }
    void TearDown() override
    {
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        windowCore.Stop();
    }
};

const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);
    return true;
}();

void Drain()
{
    const uint64_t end = kpl::GetTickCount64() + 50;
    while (kpl::GetTickCount64() < end) {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

// A capture that records its calls; a started recording writes its file.
class FakeCapture final : public KSAScreenRecorder {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    void SetDefaultOptions() override { calls.push_back("defaults"); }
    void SetAudioQuality(uint32_t q) override { calls.push_back("audio " + std::to_string(q)); }
    void SetVideoQuality(uint32_t q) override { calls.push_back("video " + std::to_string(q)); }
    void SetVideoFormat(uint32_t f) override { calls.push_back("format " + std::to_string(f)); }
    void DisableDisplayAcceleration() override {}
    void RestoreDisplayAcceleration() override {}
    void Reserved() override {}
    bool StartRecording(float, float, float, float) override
    {
        calls.push_back("start");
        std::ofstream(std::filesystem::path(path())) << "recorded";
        return true;
    }
    void PauseRecording() override { calls.push_back("pause"); }
    void ResumeRecording() override { calls.push_back("resume"); }
    void StopRecording(uint32_t) override { calls.push_back("stop"); }
    std::function<std::u16string()> path;
    std::vector<std::string> calls;
};

class RecorderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.Attach(new KSAMessageSettings(KOS_MESSAGE_OBJECT_CLIENT));
        window = std::make_unique<KSARecorderWindow>(&capture, settings.Get());
        capture.path = [this] { return window->RecordingPath(); };
        ASSERT_NE(window->Window(), nullptr);
        Drain();
    }
    void TearDown() override
    {
        if (window != nullptr) std::filesystem::remove(std::filesystem::path(window->RecordingPath()));
        window.reset();
        settings.Release();
        Drain();
    }
    void Command(const char16_t* name) { Command(window->CommandOf(name)); }
    void Command(uint16_t id)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(window->Window(), id));
        Drain();
    }
    // RECORD, DESKTOP, WINDOW, AREA, PLAY, STOP.
    std::vector<bool> Enabled()
    {
        std::vector<bool> on;
        for (const char16_t* name : {u"TOOLBAR_ITEM_RECORD", u"TOOLBAR_ITEM_RECORD_DESKTOP", u"TOOLBAR_ITEM_RECORD_WINDOW",
                                     u"TOOLBAR_ITEM_RECORD_AREA", u"TOOLBAR_ITEM_PLAY", u"TOOLBAR_ITEM_STOP"})
            on.push_back(window->ToolBar()->IsItemEnabled(window->CommandOf(name)));
        return on;
    }

    FakeCapture capture;
    KDKPtr<KSAMessageSettings> settings;
    std::unique_ptr<KSARecorderWindow> window;
};

} // namespace

TEST_F(RecorderWindow, TheDefaultsComeBeforeTheSharedSettings)
{
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"defaults", "audio 2", "video 3", "format 1"}));
}

TEST_F(RecorderWindow, TheToolBarAndTheIconFollowTheState)
{
    // Idle, nothing recorded; the window is shown, no icon.
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, false, true, false, false}));
    EXPECT_EQ(window->TrayIcon(), 0xFFFF);

    // DESKTOP with one monitor: recording at once, the window hidden behind the icon.
    capture.calls.clear();
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"start"}));
    EXPECT_TRUE(window->IsRecording());
    EXPECT_FALSE(window->Window()->IsVisible());
    EXPECT_NE(window->TrayIcon(), 0xFFFF);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, true, true}));

    // The toggle command pauses and shows the window; the icon goes.
    Command(window->ToggleCommand());
    EXPECT_TRUE(window->IsPaused());
    EXPECT_TRUE(window->Window()->IsVisible());
    EXPECT_EQ(window->TrayIcon(), 0xFFFF);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, true, true}));

    // RECORD while paused resumes and hides the window again.
    Command(u"TOOLBAR_ITEM_RECORD");
    EXPECT_FALSE(window->IsPaused());
    EXPECT_FALSE(window->Window()->IsVisible());

    // Stop: a finished, unsaved recording.
    Command(window->ToggleCommand());
    Command(u"TOOLBAR_ITEM_STOP");
    EXPECT_FALSE(window->IsRecording());
    EXPECT_TRUE(window->IsUnsaved());
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"start", "pause", "resume", "pause", "stop"}));
}
