// The program's start, stop and command-line handling against fake services behind a root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KDKApplicationCallbackImpl.h"
#include "KSANotebookIds.h"
#include "NotebookTest.h"
#include "OverlayRoot.h"
#include "PumpMessages.h"
#include "kos/KOSApplication.h"

namespace {

// A started program that can be asked to close only after `refusals` tries (its application
// window is not there yet).
class CallbackFakeInstance final : public KOSApplicationInstance {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetApplication(KOSApplication**) override { return false; }
    uint32_t GetProcessId() override { return processId; }
    bool Activate(const char16_t*) override { return false; }
    bool Close(bool) override
    {
        ++closes;
        return closes > refusals;
    }
    bool WaitForExit(uint32_t) override { return ended; }
    uint32_t processId = 4242;
    int refusals = 0;
    int closes = 0;
    bool ended = false;
};

// An application whose running-instance count the test sets.
class CallbackFakeApplication final : public KOSApplication {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return 0; }
    bool GetSystemName(KOSString**) override { return false; }
    bool GetName(KOSString**) override { return false; }
    bool GetManifestPath(KOSString**) override { return false; }
    bool GetTarget(KOSString**) override { return false; }
    bool GetAttribute(const char16_t*, KOSString**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    // `running` instances in the order they announced themselves: this process at `ownPlace`
    // among others.
    bool GetInstances(KOSList** out) override
    {
        {
            // Held answers wait (as the system program's list does while it starts), for 3 s at most.
            std::unique_lock lock(gate);
            gateOpened.wait_for(lock, std::chrono::seconds(3), [this] { return !held; });
        }
        if (!KDKObjectFactory->CreateList(out)) return false;
        while (instances.size() < running) instances.push_back(std::make_unique<CallbackFakeInstance>());
        for (uint32_t i = 0; i < running; ++i) {
            instances[i]->processId = i == std::min(ownPlace, running - 1) ? static_cast<uint32_t>(getpid()) : 4242 + i;
            (*out)->AddTail(instances[i].get());
        }
        return true;
    }
    bool RemoveInstances(bool) override
    {
        ++removals;
        return true;
    }
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override
    {
        launches.emplace_back(commandLine != nullptr ? commandLine : u"(none)");
        ++launchCount;
        *out = started;
        return started != nullptr;
    }
    void HoldAnswers()
    {
        std::lock_guard lock(gate);
        held = true;
    }
    void ReleaseAnswers()
    {
        {
            std::lock_guard lock(gate);
            held = false;
        }
        gateOpened.notify_all();
    }
    std::mutex gate;
    std::condition_variable gateOpened;
    bool held = false;
    KOSApplicationInstance* started = nullptr; // what Launch hands out
    uint32_t running = 1;
    uint32_t ownPlace = 1; // after the first, unless the test says otherwise
    std::vector<std::unique_ptr<CallbackFakeInstance>> instances;
    int removals = 0;
    std::vector<std::u16string> launches;
    std::atomic<size_t> launchCount{0}; // the launches, read while another thread may launch
};

class CallbackFakeApplicationManager final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (id != nullptr && *id == IID_KOSApplicationManager) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList**, uint32_t) override { return false; }
    bool GetApplication(const char16_t* name, KOSApplication** out) override
    {
        const std::u16string id(name);
        *out = id == NOTEBOOK_APP_ID ? &notebook : id == TOOLS_APP_ID && toolsRegistered ? &tools : nullptr;
        return *out != nullptr;
    }
    bool GetCurrentApplication(KOSApplicationInstance**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool RemoveInstances(bool) override { return false; }
    CallbackFakeApplication notebook;
    CallbackFakeApplication tools;
    bool toolsRegistered = true;
};

class CallbackFakeComponents final : public KCMComponentManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (id != nullptr && *id == IID_KCMComponentManager) ? this : nullptr;
        return *out != nullptr;
    }
    void ShowSplash(int32_t monitor) override { splashes.push_back(monitor); }
    void ShowAbout(KWSWindow*, uint32_t, bool) override {}
    void CheckForUpdates() override {}
    bool GetComponents(uint32_t, KOSList**, bool) override { return false; }
    bool InstallComponents(KOSList*, bool) override { return false; }
    bool InstallComponent(KCMComponent*) override { return false; }
    bool CancelInstall() override { return false; }
    uint32_t GetUpdateFrequency() override { return 0; }
    bool SetUpdateFrequency(uint32_t) override { return false; }
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override { return out; }
    bool GetEventSource(KOSEventSource**) override { return false; }
    std::vector<int32_t> splashes;
};

// Stands for the object factory: only its presence counts.
class CallbackFakeService final : public KOSInterface {
public:
    explicit CallbackFakeService(const GUID& id) : m_id(id) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (id != nullptr && *id == m_id) ? this : nullptr;
        return *out != nullptr;
    }

private:
    GUID m_id;
};

class CallbackFakeMainWindow final : public KSANotebookMainWindow {
public:
    CallbackFakeMainWindow() : manager(new RecordingDocumentManager(nullptr)) {}
    ~CallbackFakeMainWindow() override { manager->Release(); }
    KOMDocumentManager* Manager() override { return manager; }
    void Show() override { ++shows; }
    RecordingDocumentManager* manager;
    int shows = 0;
};

struct MadeWindow {
    std::u16string path;
    uint32_t flags = 0;
    bool withDevice = false;
    KOM_DEVICE_KEY device{};
    RecordingDocumentManager* manager = nullptr;
    size_t toolsLaunchesBefore = 0; // the palette's launches by the end of the window's build
};

class NotebookCallbackTest : public NotebookTest {
protected:
    void SetUp() override
    {
        root = new OverlayRoot(notebookCore.root);
        root->Set(IID_KOSApplicationManager, &applications);
        root->Set(IID_KCMComponentManager, &components);
        root->Set(IID_KOMObjectFactory, &objects);
        root->Set(IID_KOMObjectViewFactory, &views);
        Connect(root);
    }
    void TearDown() override
    {
        callback.reset();
        NotebookTest::TearDown();
        root->Release();
    }
    KDKApplicationCallbackImpl& Callback()
    {
        callback = std::make_unique<KDKApplicationCallbackImpl>(
            [this](KOMObjectViewFactory* factory, const char16_t* path, uint32_t flags, const KOM_DEVICE_KEY* device,
                   KSANotebookLauncher*) {
                EXPECT_EQ(factory, &views);
                auto window = std::make_unique<CallbackFakeMainWindow>();
                // A build that takes a while: long enough for a palette started while the window
                // is built to be launched before the build ends (answers held by a test stay held).
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (buildWaitsForPalette && applications.tools.launchCount == 0 &&
                       std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                made.push_back({path != nullptr ? path : u"(none)", flags, device != nullptr,
                                device != nullptr ? *device : KOM_DEVICE_KEY{}, window->manager,
                                applications.tools.launchCount});
                windows.push_back(window.get());
                return std::unique_ptr<KSANotebookMainWindow>(std::move(window));
            });
        return *callback;
    }
    // Serves the window thread's messages until the callback's start has finished (the answer
    // whether it is the first notebook taken up by its timer), for 10 s at most.
    static void UntilStarted(KDKApplicationCallbackImpl& callback)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!callback.StartFinished() && std::chrono::steady_clock::now() < end) PumpWindowMessages(5);
        EXPECT_TRUE(callback.StartFinished());
    }
    CallbackFakeMainWindow& Window(size_t i) { return *static_cast<CallbackFakeMainWindow*>(windows.at(i)); }
    static bool Start(KDKApplicationCallbackImpl& callback, std::vector<std::u16string> files,
                      std::vector<std::u16string> commands)
    {
        std::vector<char16_t*> f, c;
        for (auto& s : files) f.push_back(s.data());
        for (auto& s : commands) c.push_back(s.data());
        KOS_COMMAND_LINE line{static_cast<uint32_t>(f.size()), f.data(), static_cast<uint32_t>(c.size()), c.data()};
        return callback.OnAppStart(&line);
    }

    CallbackFakeApplicationManager applications;
    CallbackFakeComponents components;
    CallbackFakeService objects{IID_KOMObjectFactory};
    NotebookFakeViewFactory views;
    std::vector<MadeWindow> made;
    std::vector<KSANotebookMainWindow*> windows; // borrowed: the callbacks own them
    bool buildWaitsForPalette = false; // the window's build waits up to 2 s for the palette's launch
    std::unique_ptr<KDKApplicationCallbackImpl> callback;
    OverlayRoot* root = nullptr;
};

} // namespace

TEST_F(NotebookCallbackTest, FirstFileGoesToTheWindowAndTheOthersToOpen)
{
    KDKApplicationCallbackImpl& callback = Callback();
    ASSERT_TRUE(Start(callback, {u"/tmp/a.ink", u"/tmp/b.ink", u"/tmp/c.ink"},
                      {u"CLEAR_FILENAME", u"CONNECT=0X00000001-0X00000002-0X00000003"}));
    UntilStarted(callback);
    ASSERT_TRUE(callback.MainWindowShown());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, u"/tmp/a.ink");
    EXPECT_EQ(made[0].flags, KSA_START_CONNECT | KSA_START_CLEAR_FILENAME);
    ASSERT_TRUE(made[0].withDevice);
    EXPECT_EQ(made[0].device.productId, 1);
    EXPECT_EQ(made[0].device.deviceId, 2);
    EXPECT_EQ(made[0].device.netId, 3);
    using Open = std::pair<std::u16string, uint32_t>;
    EXPECT_EQ(made[0].manager->opens, (std::vector<Open>{{u"/tmp/b.ink", 1}, {u"/tmp/c.ink", 1}}));
    EXPECT_NE(callback.DocumentEventType(), 0u);

    // A command line handed over later opens every file the same way; none opens nothing.
    std::u16string d = u"/tmp/d.ink";
    char16_t* files[] = {d.data()};
    KOS_COMMAND_LINE line{1, files, 0, nullptr};
    EXPECT_TRUE(callback.OnAppCommand(&line));
    EXPECT_TRUE(callback.OnAppCommand(nullptr));
    EXPECT_EQ(made[0].manager->opens.back(), (Open{u"/tmp/d.ink", 1}));
    EXPECT_EQ(made[0].manager->opens.size(), 3u);
    EXPECT_TRUE(callback.OnAppStop());
}

TEST_F(NotebookCallbackTest, NoArgumentsStartAnUntitledDocumentWithoutDevice)
{
    KDKApplicationCallbackImpl& callback = Callback();
    ASSERT_TRUE(callback.OnAppStart(nullptr));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, u"(none)");
    EXPECT_EQ(made[0].flags, 0u);
    EXPECT_FALSE(made[0].withDevice);
    EXPECT_TRUE(made[0].manager->opens.empty());
    callback.OnAppStop();
}

// The tools palette lives from the first notebook's start to the last notebook's stop.
TEST_F(NotebookCallbackTest, FirstNotebookStartsToolsAndLastClosesThem)
{
    applications.notebook.running = 1;
    buildWaitsForPalette = true;
    KDKApplicationCallbackImpl& first = Callback();
    ASSERT_TRUE(first.OnAppStart(nullptr));
    UntilStarted(first);
    EXPECT_EQ(components.splashes, std::vector<int32_t>{-1});
    EXPECT_EQ(applications.tools.launches, std::vector<std::u16string>{u"(none)"});
    // The palette starts while the notebook's window is built, not once it is made.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].toolsLaunchesBefore, 1u);
    buildWaitsForPalette = false;

    applications.notebook.running = 2;
    KDKApplicationCallbackImpl& second = Callback();
    ASSERT_TRUE(second.OnAppStart(nullptr));
    UntilStarted(second);
    EXPECT_EQ(components.splashes.size(), 1u);
    EXPECT_EQ(applications.tools.launches.size(), 1u);
    second.OnAppStop();
    EXPECT_EQ(applications.tools.removals, 0);

    applications.notebook.running = 1;
    KDKApplicationCallbackImpl& last = Callback();
    ASSERT_TRUE(last.OnAppStart(nullptr));
    UntilStarted(last);
    last.OnAppStop();
    EXPECT_EQ(applications.tools.removals, 1);

    // Without a registered tools application nothing is started or closed.
    applications.toolsRegistered = false;
    KDKApplicationCallbackImpl& alone = Callback();
    ASSERT_TRUE(alone.OnAppStart(nullptr));
    UntilStarted(alone);
    alone.OnAppStop();
    EXPECT_EQ(applications.tools.launches.size(), 2u);
    EXPECT_EQ(applications.tools.removals, 1);
}

// Of notebooks started together, each of which lists the other running, the one that announced
// itself first shows the splash and starts the palette.
TEST_F(NotebookCallbackTest, OfNotebooksStartedTogetherTheFirstShowsTheSplashAndStartsThePalette)
{
    applications.notebook.running = 2;
    applications.notebook.ownPlace = 0;
    KDKApplicationCallbackImpl& first = Callback();
    ASSERT_TRUE(first.OnAppStart(nullptr));
    UntilStarted(first);
    EXPECT_EQ(components.splashes, std::vector<int32_t>{-1});
    EXPECT_EQ(applications.tools.launches, std::vector<std::u16string>{u"(none)"});
    first.OnAppStop();
}

// In a cold start the system program, started with the notebook, lists the running notebooks
// only once it runs: the window is built meanwhile; the palette follows the answer at once, the
// splash on the window thread. A notebook stopped before the answer ends without either.
TEST_F(NotebookCallbackTest, TheWindowIsBuiltWhileTheSystemProgramHasNotListedTheNotebookYet)
{
    applications.notebook.running = 1;
    applications.notebook.HoldAnswers();
    KDKApplicationCallbackImpl& first = Callback();
    ASSERT_TRUE(first.OnAppStart(nullptr));
    EXPECT_EQ(made.size(), 1u) << "the window waited for the answer";
    EXPECT_TRUE(components.splashes.empty());
    EXPECT_FALSE(first.StartFinished());
    PumpWindowMessages(50);
    EXPECT_TRUE(components.splashes.empty()) << "the splash came before the answer";
    applications.notebook.ReleaseAnswers();
    UntilStarted(first);
    EXPECT_EQ(components.splashes, std::vector<int32_t>{-1});
    EXPECT_EQ(applications.tools.launches, std::vector<std::u16string>{u"(none)"});
    first.OnAppStop();

    applications.notebook.HoldAnswers();
    KDKApplicationCallbackImpl& stopped = Callback();
    ASSERT_TRUE(stopped.OnAppStart(nullptr));
    applications.notebook.ReleaseAnswers();
    callback.reset();
    EXPECT_EQ(components.splashes.size(), 1u);
    EXPECT_EQ(applications.tools.launches.size(), 1u);
}

// A palette started a moment before the last notebook stops has no instance to ask yet: the one
// this notebook started is asked until it can be, and not once the process has ended.
TEST_F(NotebookCallbackTest, ThePaletteStartedByThisNotebookIsAskedOnceItCanBe)
{
    CallbackFakeInstance palette;
    palette.refusals = 3;
    applications.tools.started = &palette;
    applications.tools.running = 0;
    applications.notebook.running = 1;
    KDKApplicationCallbackImpl& first = Callback();
    ASSERT_TRUE(first.OnAppStart(nullptr));
    first.OnAppStop();
    EXPECT_EQ(palette.closes, 4) << "asked until the palette's window was there";
    EXPECT_EQ(applications.tools.removals, 0) << "no registered instance";

    CallbackFakeInstance ended;
    ended.refusals = 100;
    ended.ended = true;
    applications.tools.started = &ended;
    KDKApplicationCallbackImpl& again = Callback();
    ASSERT_TRUE(again.OnAppStart(nullptr));
    again.OnAppStop();
    EXPECT_EQ(ended.closes, 0) << "a palette that has ended is not asked";

    // A registered palette that was asked is not asked again through the started instance.
    CallbackFakeInstance asked;
    applications.tools.started = &asked;
    applications.tools.running = 1;
    KDKApplicationCallbackImpl& last = Callback();
    ASSERT_TRUE(last.OnAppStart(nullptr));
    last.OnAppStop();
    EXPECT_EQ(applications.tools.removals, 1);
    EXPECT_EQ(asked.closes, 0);
}

// The window is built hidden. It shows as soon as the answer is there unless this notebook is the
// first and has started a palette that was not running: then it waits for that palette's window.
TEST_F(NotebookCallbackTest, OnlyTheFirstNotebookWaitsForThePaletteItStarted)
{
    struct Case {
        const char* what;
        uint32_t notebooks, ownPlace; // the running notebooks and this one's place among them
        bool launched;                // the palette's launch gives an instance
        uint32_t palettes;            // palettes registered before the launch
        bool paletteEnded;            // the launched palette's process has ended
        bool waits;
    };
    const Case cases[] = {
        {"a second notebook", 2, 1, true, 0, false, false},
        {"the first, whose palette's launch failed", 1, 0, false, 0, false, false},
        {"the first, beside a running palette", 1, 0, true, 1, false, false},
        {"the first, whose palette's process ended (it handed over or failed)", 1, 0, true, 0, true, false},
        {"the first, whose palette runs and shows no window", 1, 0, true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallbackFakeInstance palette;
        palette.processId = static_cast<uint32_t>(getpid()); // this process shows no window
        palette.ended = c.paletteEnded;
        applications.notebook.running = c.notebooks;
        applications.notebook.ownPlace = c.ownPlace;
        applications.tools.running = c.palettes;
        applications.tools.started = c.launched ? &palette : nullptr;
        KDKApplicationCallbackImpl& callback = Callback();
        ASSERT_TRUE(Start(callback, {u"/tmp/a.ink", u"/tmp/b.ink"}, {}));
        UntilStarted(callback);
        EXPECT_EQ(callback.MainWindowShown(), !c.waits);
        EXPECT_EQ(Window(windows.size() - 1).shows, c.waits ? 0 : 1);
        // The files of the command line open with the window's show.
        EXPECT_EQ(made.back().manager->opens.size(), c.waits ? 0u : 1u);
        callback.OnAppStop();
        applications.tools.started = nullptr;
    }
}

// The first notebook's window shows once the palette it started shows a window, and the files
// of the command line open then; a palette that never shows one holds it kPaletteWait at most.
TEST_F(NotebookCallbackTest, TheFirstNotebooksWindowShowsWithThePalettesWindow)
{
    CallbackFakeInstance palette;
    palette.processId = static_cast<uint32_t>(getpid());
    applications.notebook.running = 1;
    applications.notebook.ownPlace = 0;
    applications.tools.running = 0;
    applications.tools.started = &palette;
    // A start that a busy machine kept from looking before the wait was over shows its window
    // rightly; it is made again (three times at the most) until one is looked at while it waits.
    KDKApplicationCallbackImpl* started = nullptr;
    for (int attempt = 0; attempt < 3 && started == nullptr; ++attempt) {
        const auto began = std::chrono::steady_clock::now();
        KDKApplicationCallbackImpl& start = Callback();
        ASSERT_TRUE(Start(start, {u"/tmp/a.ink", u"/tmp/b.ink"}, {}));
        UntilStarted(start);
        PumpWindowMessages(50);
        if (!start.MainWindowShown()) {
            started = &start;
            break;
        }
        ASSERT_GE(std::chrono::steady_clock::now() - began, KDKApplicationCallbackImpl::kPaletteWait)
            << "the window showed before the palette's and before the wait was over";
        start.OnAppStop();
    }
    ASSERT_NE(started, nullptr) << "no start was looked at within the wait";
    KDKApplicationCallbackImpl& first = *started;
    const size_t firstWindow = windows.size() - 1, firstMade = made.size() - 1;
    // A second start's files wait with those of the first.
    std::u16string c = u"/tmp/c.ink";
    char16_t* files[] = {c.data()};
    KOS_COMMAND_LINE line{1, files, 0, nullptr};
    first.OnAppCommand(&line);
    EXPECT_TRUE(made[firstMade].manager->opens.empty());

    KDKPtr<KWSWindow> paletteWindow;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Palette", 0, 0, 40, 40, 0, 0, nullptr, &paletteWindow));
    PumpWindowMessages(50);
    EXPECT_FALSE(first.MainWindowShown()) << "a hidden palette window counts";
    paletteWindow->SetVisible(true);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return first.MainWindowShown(); }, 500));
    EXPECT_EQ(Window(firstWindow).shows, 1);
    using Open = std::pair<std::u16string, uint32_t>;
    EXPECT_EQ(made[firstMade].manager->opens, (std::vector<Open>{{u"/tmp/b.ink", 1}, {u"/tmp/c.ink", 1}}));
    paletteWindow->Close();
    paletteWindow.Release();
    first.OnAppStop();

    // Without a palette window the window shows all the same, once the wait is over.
    const auto began = std::chrono::steady_clock::now();
    KDKApplicationCallbackImpl& held = Callback();
    ASSERT_TRUE(held.OnAppStart(nullptr));
    UntilStarted(held);
    EXPECT_TRUE(!held.MainWindowShown() ||
                std::chrono::steady_clock::now() - began >= KDKApplicationCallbackImpl::kPaletteWait)
        << "shown before the wait was over";
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return held.MainWindowShown(); },
                                        3 * static_cast<uint32_t>(KDKApplicationCallbackImpl::kPaletteWait.count())));
    EXPECT_EQ(Window(windows.size() - 1).shows, 1);
    held.OnAppStop();
}

TEST_F(NotebookCallbackTest, MissingFactoryRefusesTheStart)
{
    root->Set(IID_KOMObjectViewFactory, nullptr);
    EXPECT_FALSE(Callback().OnAppStart(nullptr));
    EXPECT_EQ(callback->MainWindow(), nullptr);
    root->Set(IID_KOMObjectViewFactory, &views);
    root->Set(IID_KOMObjectFactory, nullptr);
    EXPECT_FALSE(Callback().OnAppStart(nullptr));
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(applications.tools.launches.empty());
}
