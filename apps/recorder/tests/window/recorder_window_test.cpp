// The recorder window on the headless display over a capture that records its calls: the tool
// bar's enabled items in each state, the notification-area icon only while the window is hidden,
// and the capture's defaults set before the shared settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTestCore.h"
#include "KSARecorderWindow.h"
#include "KSAWindowSelectionImpl.h"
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
    bool StartRecording(float left, float top, float right, float bottom) override
    {
        calls.push_back("start");
        region = {left, top, right, bottom};
        std::ofstream(std::filesystem::path(path())) << "recorded";
        return true;
    }
    void PauseRecording() override { calls.push_back("pause"); }
    void ResumeRecording() override { calls.push_back("resume"); }
    void StopRecording(uint32_t) override { calls.push_back("stop"); }
    std::function<std::u16string()> path;
    std::vector<std::string> calls;
    KOSRECT region{};
};

// A window selection whose answer comes from a thread of its own, as the picker's does.
class FakeSelection final : public KSAWindowSelection {
public:
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    void CreateSelectionWindow(KSAWindowSelectionCallback* c) override { callback = c; }
    void DestroySelectionWindow() override
    {
        if (picker.joinable()) picker.join();
        callback = nullptr;
    }
    void StartSelection() override
    {
        ++starts;
        if (picker.joinable()) picker.join();
        picker = std::thread([this] {
            if (pick) callback->OnWindowSelected();
            else callback->OnSelectionCancelled();
        });
    }
    KOSRECT GetSelectedRect() override { return {500, 350, 100, 50}; }

    std::atomic<uint32_t> count{1};
    KSAWindowSelectionCallback* callback = nullptr;
    bool pick = true;
    int starts = 0;
    std::thread picker;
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
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, false}));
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
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"start", "pause", "resume", "pause", "stop"}));
}

TEST_F(RecorderWindow, AWindowPickedOnTheSelectionThreadIsRecordedFromTheWindowsThread)
{
    FakeSelection selection;
    window.reset();
    window = std::make_unique<KSARecorderWindow>(&capture, settings.Get(), &selection);
    ASSERT_NE(selection.callback, nullptr);
    Drain();
    capture.calls.clear();

    // A right click: nothing records and the window comes back.
    selection.pick = false;
    Command(u"TOOLBAR_ITEM_RECORD_WINDOW");
    selection.picker.join();
    Drain();
    EXPECT_EQ(selection.starts, 1);
    EXPECT_TRUE(capture.calls.empty());
    EXPECT_TRUE(window->Window()->IsVisible());
    EXPECT_FALSE(window->IsRecording());

    // A left click: the picked window's rectangle, normalised, is recorded.
    selection.pick = true;
    Command(u"TOOLBAR_ITEM_RECORD_WINDOW");
    selection.picker.join();
    Drain();
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"start"}));
    EXPECT_EQ(capture.region.left, 100);
    EXPECT_EQ(capture.region.top, 50);
    EXPECT_EQ(capture.region.right, 500);
    EXPECT_EQ(capture.region.bottom, 350);
    EXPECT_TRUE(window->IsRecording());
    EXPECT_FALSE(window->Window()->IsVisible());
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, true, true}));
    Command(u"TOOLBAR_ITEM_STOP");
    window.reset();
    EXPECT_EQ(selection.callback, nullptr) << "the picker ends with the window";
    EXPECT_EQ(selection.count.load(), 1u);
}

TEST(WindowSelection, WithoutItsLibraryEveryOperationDoesNothing)
{
    KDKPtr<KSAWindowSelectionImpl> selection;
    selection.Attach(new KSAWindowSelectionImpl(u"/nonexistent/screengrab.so"));
    EXPECT_FALSE(selection->IsLoaded());
    selection->CreateSelectionWindow(nullptr);
    selection->StartSelection();
    const KOSRECT r = selection->GetSelectedRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    selection->DestroySelectionWindow();
}
