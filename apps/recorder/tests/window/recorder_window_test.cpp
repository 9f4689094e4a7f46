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
#include <unistd.h>
#include <vector>

#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSARecorderWindow.h"
#include "KSAWindowSelectionImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kcm/KCMComponentManager.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore windowCore;

const bool kEnvironment = HeadlessWindowEnvironment::Add(
    windowCore,
    [](HeadlessTestCore& core) {
        core.Start("recorderwindow", 56000, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
    },
    u"app_recorder.krf", true);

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

// The component manager's about box: it records its parent and, while it is open, runs `whileOpen`.
class FakeComponents final : public KCMComponentManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (id != nullptr && *id == IID_KCMComponentManager) ? this : nullptr;
        return *out != nullptr;
    }
    void ShowAbout(KWSWindow* parent, uint32_t option, bool option2) override
    {
        abouts.push_back({parent, option, option2});
        if (whileOpen) whileOpen();
    }
    void ShowSplash(int32_t) override {}
    void CheckForUpdates() override {}
    bool GetComponents(uint32_t, KOSList**, bool) override { return false; }
    bool InstallComponents(KOSList*, bool) override { return false; }
    bool InstallComponent(KCMComponent*) override { return false; }
    bool CancelInstall() override { return false; }
    uint32_t GetUpdateFrequency() override { return 0; }
    bool SetUpdateFrequency(uint32_t) override { return false; }
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override { return out; }
    bool GetEventSource(KOSEventSource**) override { return false; }

    struct About {
        KWSWindow* parent;
        uint32_t option;
        bool option2;
    };
    std::vector<About> abouts;
    std::function<void()> whileOpen;
};

class FakeHelp final : public KDKHelpService {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.emplace_back(topic);
        return true;
    }
    std::vector<std::u16string> topics;
};

class RecorderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.Attach(new KSAMessageSettings(KOS_MESSAGE_OBJECT_CLIENT));
        window = std::make_unique<KSARecorderWindow>(&capture, settings.Get());
        capture.path = [this] { return window->RecordingPath(); };
        ASSERT_NE(window->Window(), nullptr);
        // Recordings an earlier test of this process left would move the numbers on.
        const std::filesystem::path folder = std::filesystem::path(window->RecordingPath()).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".avi") std::filesystem::remove(entry.path());
        Drain();
    }
    void TearDown() override
    {
        kpl::SetMessageBoxScript(nullptr);
        kpl::SetCommonDialogScript(nullptr);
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

    // Message boxes are answered `answer` and their texts kept in `questions`.
    void AnswerQuestions(int answer)
    {
        kpl::SetMessageBoxScript([this, answer](const kpl::MessageBoxRequest& r) {
            questions.push_back(r.text);
            return answer;
        });
    }
    std::string RecordingName() { return std::filesystem::path(window->RecordingPath()).filename().string(); }

    FakeCapture capture;
    std::vector<std::u16string> questions;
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

TEST_F(RecorderWindow, ASaveCopiesTheFileAndNewAfterItAsksNothingAndNumbersTheNextFile)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("recorder-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    Command(u"TOOLBAR_ITEM_STOP");
    ASSERT_TRUE(window->RecordingExists());
    EXPECT_EQ(RecordingName(), "recording-1.avi");

    // Unsaved: New asks, and Cancel keeps the file.
    AnswerQuestions(kpl::IDCANCEL);
    Command(u"MENU_ITEM_NEW");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(window->RecordingExists());

    // Save As: the file is copied, the folder kept as "Last Path", the recording stays. The type
    // list names the extension once.
    std::vector<std::string> types;
    kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest& r) {
        const kpl::HWND list = kpl::GetDlgItem(r.dialog, kpl::cmb1);
        const auto count = kpl::SendMessage(list, kpl::CB_GETCOUNT, 0, 0);
        for (kpl::LRESULT i = 0; i < count; ++i) {
            char16_t text[256] = {};
            kpl::SendMessage(list, kpl::CB_GETLBTEXT, static_cast<kpl::WPARAM>(i), reinterpret_cast<kpl::LPARAM>(text));
            types.push_back(kpl::ToUtf8(text));
        }
        kpl::SetWindowText(kpl::GetDlgItem(r.dialog, kpl::edt1), kpl::FromUtf8((folder / "lesson.avi").string()).c_str());
        return kpl::IDOK;
    });
    Command(u"MENU_ITEM_SAVE");
    EXPECT_EQ(types, std::vector<std::string>{"Video (*.avi)"});
    std::ifstream copy(folder / "lesson.avi");
    std::string content;
    std::getline(copy, content);
    EXPECT_EQ(content, "recorded");
    EXPECT_FALSE(window->IsUnsaved());
    EXPECT_TRUE(window->RecordingExists());
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Recorder");
    ASSERT_TRUE(key.IsValid());
    char16_t stored[512] = {};
    EXPECT_TRUE(KDKReadSettingBytes(key.Get(), u"Last Path", stored, 2 * (folder.string().size() + 1)));
    EXPECT_TRUE(std::filesystem::equivalent(kpl::ToUtf8(stored), folder)) << kpl::ToUtf8(stored);

    // Saved: New asks nothing and deletes the file; the next recording has the next number.
    Command(u"MENU_ITEM_NEW");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(window->RecordingExists());
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    EXPECT_TRUE(window->RecordingExists());
    EXPECT_EQ(RecordingName(), "recording-2.avi");
    Command(u"TOOLBAR_ITEM_STOP");
    key->RemoveValue(u"Last Path");
    std::filesystem::remove_all(folder);
}

TEST_F(RecorderWindow, TheCloseWordLeavesAHiddenIdleWindowHiddenAndRestoresAMinimisedOne)
{
    AnswerQuestions(kpl::IDCANCEL);
    window->Window()->SetVisible(false);
    Drain();
    Command(window->ToggleCommand());
    EXPECT_FALSE(window->Window()->IsVisible());
    EXPECT_NE(window->TrayIcon(), 0xFFFF);

    window->Window()->SetVisible(true);
    window->Window()->SetShowState(1);
    Drain();
    ASSERT_EQ(window->Window()->GetShowState(), 1u);
    Command(window->ToggleCommand());
    EXPECT_EQ(window->Window()->GetShowState(), 0u);
    EXPECT_TRUE(window->Window()->IsVisible());

    // With a recorded, unsaved file the window is closed, which asks to save first; Cancel keeps it.
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    Command(window->ToggleCommand());
    Command(u"TOOLBAR_ITEM_STOP");
    Command(window->ToggleCommand());
    EXPECT_EQ(questions, std::vector<std::u16string>{KDKGetString(u"STR_ASK_SAVE_VIDEO")});
    EXPECT_TRUE(window->Window()->IsVisible());
    EXPECT_TRUE(window->RecordingExists());
}

TEST_F(RecorderWindow, AboutShowsTheComponentsBoxOverTheWindowAndAToggleWaitsForIt)
{
    FakeComponents components;
    ASSERT_TRUE(windowCore.root->RegisterService(&IID_KCMComponentManager, &components));
    // Paused: a toggle would resume and hide the window under the box.
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    Command(window->ToggleCommand());
    ASSERT_TRUE(window->IsPaused());
    components.whileOpen = [&] {
        EXPECT_TRUE(window->IsAboutOpen());
        Command(window->ToggleCommand());
    };
    Command(u"MENU_ITEM_ABOUT");
    windowCore.root->UnregisterService(&IID_KCMComponentManager);
    ASSERT_EQ(components.abouts.size(), 1u);
    EXPECT_EQ(components.abouts[0].parent, window->Window());
    EXPECT_EQ(components.abouts[0].option, 0u);
    EXPECT_FALSE(components.abouts[0].option2);
    EXPECT_FALSE(window->IsAboutOpen());
    EXPECT_TRUE(window->IsPaused());
    EXPECT_TRUE(window->Window()->IsVisible());
    // Closed, the toggle works again.
    Command(window->ToggleCommand());
    EXPECT_FALSE(window->IsPaused());
    Command(u"TOOLBAR_ITEM_STOP");
}

TEST_F(RecorderWindow, HelpTopicsAndTheHelpCommandOpenTheIntroduction)
{
    ASSERT_FALSE(KDKHelpSystem.IsValid());
    FakeHelp help;
    KDKHelpSystem.Attach(&help);
    Command(u"MENU_ITEM_HELP_TOPICS");
    Command(uint16_t{4});
    KDKHelpSystem.Release();
    EXPECT_EQ(help.topics, std::vector<std::u16string>(2, u"kavraRecorder/Using Recorder Intro.htm"));
}

TEST_F(RecorderWindow, DesktopWithTwoMonitorsAsksWhichAndRecordsThePickedOne)
{
    struct TwoMonitors {
        TwoMonitors()
        {
            kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}});
        }
        ~TwoMonitors() { kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}); }
    } two;
    capture.calls.clear();
    Command(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    KSAScreenAreaWindow* picker = window->AreaPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->IsActive());
    EXPECT_EQ(picker->Mode(), KSA_AREA_MODE_MONITOR);
    EXPECT_TRUE(capture.calls.empty()) << "nothing records before the pick";
    EXPECT_FALSE(window->Window()->IsVisible());

    // A click on the right monitor records that monitor.
    float x = 0, y = 0;
    picker->GetWindow()->GetPosition(&x, &y);
    const kpl::HWND handle = kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 5, static_cast<int>(y) + 5});
    kpl::PostMessage(handle, kpl::WM_MOUSEMOVE, 0, kpl::MAKELPARAM(1, 1));
    Drain();
    kpl::PostMessage(handle, kpl::WM_LBUTTONDOWN, kpl::MK_LBUTTON, kpl::MAKELPARAM(2500, 500));
    Drain();
    EXPECT_FALSE(picker->IsActive());
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"start"}));
    EXPECT_EQ(capture.region.left, 1920);
    EXPECT_EQ(capture.region.top, 0);
    EXPECT_EQ(capture.region.right, 3840);
    EXPECT_EQ(capture.region.bottom, 1080);
    EXPECT_TRUE(window->IsRecording());
    Command(u"TOOLBAR_ITEM_STOP");
}
