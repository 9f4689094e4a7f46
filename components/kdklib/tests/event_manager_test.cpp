// KDKEventManager: events of attached sources reach the target on the window thread, one long
// operation runs on a worker that calls back into the window thread, and the window is disabled
// and given back around it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "CoreServicesTestEnv.h"
#include "FakeWindow.h"
#include "SdkTest.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"

namespace {

// The program's window thread: runs posted tasks one at a time, in posting order.
class WindowThread {
public:
    WindowThread() : m_thread([this] { Loop(); }) {}
    ~WindowThread()
    {
        Post({});
        m_thread.join();
    }
    void Post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_changed.notify_all();
    }
    // Runs `task` on the window thread and waits for it.
    void Run(const std::function<void()>& task)
    {
        if (IsCurrent()) return task();
        Gate done;
        Post([&] {
            task();
            done.Open();
        });
        ASSERT_TRUE(done.Wait());
    }
    bool IsCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    void Loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!task) return;
            task();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
};

// What the window thread did with one command the window system delivered.
struct Delivery {
    uint16_t command;
    bool handled;
};

// The window system's command ids and command delivery: a command sent from the window thread is
// delivered at once, from any other thread it is posted to the window thread. Delivering casts
// the owner's command event, which the owner first hands to the manager.
class FakeWindowSystem final : public KOSRefCounted<KWSWindowSystem, KOSAtomicCount> {
public:
    explicit FakeWindowSystem(WindowThread& thread) : m_thread(thread) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSWindowSystem, IID_KOSInterface);
    }
    uint16_t AllocateCommandID() override
    {
        std::lock_guard lock(m_mutex);
        m_allocated.push_back(static_cast<uint16_t>(255 + m_allocated.size()));
        return m_allocated.back();
    }
    void FreeCommandID(uint16_t id) override
    {
        std::lock_guard lock(m_mutex);
        m_freed.push_back(id);
    }
    bool SendCommand(KWSWindow* window, uint16_t id, uint32_t flags) override
    {
        EXPECT_EQ(flags, 3u);
        {
            std::lock_guard lock(m_mutex);
            ++m_sent;
            m_changed.notify_all();
        }
        KDKPtr<KWSWindow> held(window);
        auto deliver = [this, held, id] {
            KDKEventManager* target = manager;
            if (target == nullptr) return;
            KWS_COMMAND_EVENT_DATA record{};
            record.size = sizeof record;
            record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW), KWS_FAMILY_COMMAND,
                                           KWS_COMMAND_COMMAND);
            record.window = held.Get();
            record.windowAccessor = KOSEventAccessor;
            record.command = id;
            KDKPtr<KOSEvent> event;
            ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
            const bool handled = KDKEventManager::HandleWindowEvent(event.Get(), target);
            std::lock_guard lock(m_mutex);
            m_delivered.push_back(Delivery{id, handled});
            m_changed.notify_all();
        };
        if (m_thread.IsCurrent())
            deliver();
        else
            m_thread.Post(deliver);
        return true;
    }

    std::vector<uint16_t> Allocated()
    {
        std::lock_guard lock(m_mutex);
        return m_allocated;
    }
    std::vector<uint16_t> Freed()
    {
        std::lock_guard lock(m_mutex);
        return m_freed;
    }
    std::vector<Delivery> Delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    bool WaitForSent(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLongWait, [&] { return m_sent >= count; });
    }
    bool WaitForDelivered(const std::function<bool(const std::vector<Delivery>&)>& done)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLongWait, [&] { return done(m_delivered); });
    }

    std::atomic<KDKEventManager*> manager{nullptr};

    uint32_t GetMonitorCount() override { return {}; }
    uint32_t GetPrimaryMonitor() override { return {}; }
    uint32_t GetSystemColor(uint32_t) override { return {}; }
    KOSPOINT GetSystemSize(uint32_t) override { return {}; }
    KOSRECT GetMonitorRect(uint32_t, int32_t) override { return {}; }
    bool GetFontFamilies(KOSList** a0, uint32_t) override { *a0 = nullptr; return false; }
    bool GetForegroundWindow(KWSWindow** a0) override { *a0 = nullptr; return false; }
    bool GetSystemWindow(KWSSystemWindow** a0) override { *a0 = nullptr; return false; }
    bool GetClipboard(KWSClipboard** a0) override { *a0 = nullptr; return false; }
    bool PostCommand(KWSWindow*, uint16_t) override { return false; }
    void SendMouseDown(uint8_t, float, float) override {}
    void SendMouseMove(uint8_t, float, float) override {}
    void SendMouseUp(uint8_t, float, float) override {}
    void SendKeyDown(uint8_t) override {}
    void SendKeyUp(uint8_t) override {}
    KOSPOINT GetCursorPosition() override { return {}; }
    uint32_t GetKeyState(uint8_t) override { return {}; }
    uint32_t GetDoubleClickTime() override { return {}; }
    bool SetDoubleClickTime(uint32_t) override { return false; }
    KOSPOINT GetDoubleClickSize() override { return {}; }
    void SetDoubleClickSize(float, float) override {}
    bool CaptureScreenBehindWindows(float, float, float, float, KGSImage** a4) override { *a4 = nullptr; return false; }
    bool CaptureMonitorBehindWindows(int32_t, KGSImage** a1) override { *a1 = nullptr; return false; }
    bool CaptureScreen(float, float, float, float, KGSImage** a4) override { *a4 = nullptr; return false; }
    bool CaptureMonitor(int32_t, KGSImage** a1) override { *a1 = nullptr; return false; }
    bool IsMailAvailable() override { return false; }
    bool SendMail(KOSCollection*, const char16_t*, const char16_t*, KOSCollection*, uint8_t) override { return false; }
    bool OpenDocument(const char16_t*) override { return false; }
    bool OpenDocumentEx(const char16_t*) override { return false; }
    bool ShowCursor(uint8_t) override { return false; }
    uint8_t IsCursorShown() override { return {}; }
    int32_t GetDefaultMonitor() override { return {}; }
    bool SetDefaultMonitor(int32_t) override { return false; }
    bool GetSystemTrayWindow(KWSSystemTrayWindow** a0) override { *a0 = nullptr; return false; }
    uint32_t GetAsyncKeyState(uint8_t) override { return {}; }
    KOSPOINT ClientToScreen(KWSWindow*, float, float) override { return {}; }
    bool GetWindowFont(KWSWindow*, KOSString** a1, float*) override { *a1 = nullptr; return false; }
    bool GetFileIcon(const char16_t*, KGSImage** a1) override { *a1 = nullptr; return false; }
    bool GetEventCaster(KOSEventCasterControl** a0) override { *a0 = nullptr; return false; }

private:
    WindowThread& m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint16_t> m_allocated, m_freed;
    std::vector<Delivery> m_delivered;
    int m_sent = 0;
};

// The system object's activity count and the main thread the application messages run on.
class FakeSystem final : public KOSRefCounted<KOSSystem, KOSAtomicCount> {
public:
    explicit FakeSystem(WindowThread& thread) : m_thread(thread) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSSystem, IID_KOSInterface);
    }
    bool SendApplicationMessage(KOSApplicationFunction function, void* argument) override
    {
        bool result = false;
        m_thread.Run([&] { result = function(argument); });
        return result;
    }
    bool BeginActivity() override
    {
        ++activities;
        return true;
    }
    void EndActivity() override { --activities; }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetRegistry(uint32_t, KOSRegistry** a1) override { *a1 = nullptr; return false; }
    bool GetFileSystem(KOSFileSystem** a0) override { *a0 = nullptr; return false; }
    uint32_t GetTickCount() override { return 0; }
    void GetLocalTime(KOS_DATETIME*) override {}
    void TimeToDateTime(int64_t, KOS_DATETIME*) override {}
    int64_t DateTimeToTime(const KOS_DATETIME*) override { return 0; }
    int32_t GetByteOrder() override { return 0; }
    char16_t GetPathSeparator() override { return 0; }
    void GetOSVersion(KOS_VERSION*) override {}
    uint32_t GetOSFamily() override { return 0; }
    bool IsAdministrator() override { return false; }
    void HostToBigEndian(void*, const void*, uint32_t, uint32_t) override {}
    int16_t HostToBigEndianI16(int16_t) override { return 0; }
    uint16_t HostToBigEndianU16(uint16_t) override { return 0; }
    int32_t HostToBigEndianI32(int32_t) override { return 0; }
    uint32_t HostToBigEndianU32(uint32_t) override { return 0; }
    void HostToLittleEndian(void*, const void*, uint32_t, uint32_t) override {}
    int16_t HostToLittleEndianI16(int16_t) override { return 0; }
    uint16_t HostToLittleEndianU16(uint16_t) override { return 0; }
    int32_t HostToLittleEndianI32(int32_t) override { return 0; }
    uint32_t HostToLittleEndianU32(uint32_t) override { return 0; }
    void BigEndianToHost(void*, const void*, uint32_t, uint32_t) override {}
    int16_t BigEndianToHostI16(int16_t) override { return 0; }
    uint16_t BigEndianToHostU16(uint16_t) override { return 0; }
    int32_t BigEndianToHostI32(int32_t) override { return 0; }
    uint32_t BigEndianToHostU32(uint32_t) override { return 0; }
    void LittleEndianToHost(void*, const void*, uint32_t, uint32_t) override {}
    int16_t LittleEndianToHostI16(int16_t) override { return 0; }
    uint16_t LittleEndianToHostU16(uint16_t) override { return 0; }
    int32_t LittleEndianToHostI32(int32_t) override { return 0; }
    uint32_t LittleEndianToHostU32(uint32_t) override { return 0; }
    uint32_t ToUTF32(uint32_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t ToUTF16(char16_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t ToUTF8(char*, const char16_t*) override { return 0; }
    uint32_t FromUTF32(char16_t*, const uint32_t*, int32_t) override { return 0; }
    uint32_t FromUTF16(char16_t*, const char16_t*, int32_t) override { return 0; }
    uint32_t FromUTF8(char16_t*, const char*) override { return 0; }
    bool RequestShutdown(uint8_t) override { return false; }
    bool IsIdle() override { return false; }
    bool IsUserActive() override { return false; }
    uint32_t GetProcessId() override { return 0; }
    bool IsWow64() override { return false; }
    bool IsShuttingDown() override { return false; }
    bool SetLocale(const char16_t*) override { return false; }
    bool GetLocale(KOSString** a0) override { *a0 = nullptr; return false; }
    bool IsDefaultLocale() override { return false; }

    std::atomic<int> activities{0};

private:
    WindowThread& m_thread;
};

// The listener the manager hands its queued events to: records each code and whether it ran on
// the window thread.
class Target final : public KOSEventListenerCallback {
public:
    explicit Target(WindowThread& thread) : m_thread(thread)
    {
        EXPECT_TRUE(KDKEventFactory->CreateEventListener(this, false, &listener));
    }
    void OnEvent(KOSEvent* event) override { codes.Add(m_thread.IsCurrent() ? KOSEventCodeOf(event->GetType()) : 0xBAD); }
    KDKPtr<KOSEventListener> listener;
    Recorder<uint32_t> codes;

private:
    WindowThread& m_thread;
};

class EventManagerTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        StartServices();
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory = eventFactory;
        KDKThreadFactory = threadFactory;
        ASSERT_TRUE(threadFactory->CreateThreadExchange(&KDKThreadExchange));
        windowSystem = new FakeWindowSystem(thread);
        KDKWindowSystem.Attach(windowSystem);
        system = new FakeSystem(thread);
        KDKSystem.Attach(system);
        KDKEventManager::Startup();
        ASSERT_TRUE(eventFactory->CreateEventSource(nullptr, nullptr, &source));

        root.Attach(new FakeWindow(1));
        owner.Attach(new FakeWindow(2, root.Get()));
        target = std::make_unique<Target>(thread);
        manager = new KDKEventManager(owner.Get(), target->listener.Get());
        windowSystem->manager = manager;
    }
    void TearDown() override
    {
        windowSystem->manager = nullptr;
        thread.Run([&] { manager->Release(); });
        target.reset();
        source.Release();
        KDKEventManager::Shutdown();
        KDKSystem.Release();
        KDKWindowSystem.Release();
        KDKThreadExchange.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKObjectFactory.Release();
        CoreServicesTest::TearDown();
    }

    void CastOnSource(uint32_t code)
    {
        KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(eventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM), 7, code),
                              source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(eventFactory->CreateEvent(&record, &event));
        ASSERT_TRUE(source->Cast(event.Get()));
    }

    // A command event of `window`, as the window casts it when the window system sends a command.
    static KDKPtr<KOSEvent> CommandEvent(KWSWindow* window, uint16_t command)
    {
        KWS_COMMAND_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW), KWS_FAMILY_COMMAND,
                                       KWS_COMMAND_COMMAND);
        record.window = window;
        record.windowAccessor = KOSEventAccessor;
        record.command = command;
        KDKPtr<KOSEvent> event;
        EXPECT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        return event;
    }

    WindowThread thread;
    FakeWindowSystem* windowSystem = nullptr;
    FakeSystem* system = nullptr;
    KDKPtr<KOSEventSource> source;
    KDKPtr<FakeWindow> root, owner;
    std::unique_ptr<Target> target;
    KDKEventManager* manager = nullptr;
};

TEST_F(EventManagerTest, StartupAllocatesThreeCommandIdsAndShutdownFreesThemInTheSameOrder)
{
    EXPECT_EQ(windowSystem->Allocated(), (std::vector<uint16_t>{255, 256, 257}));
    KDKEventManager::Shutdown();
    EXPECT_EQ(windowSystem->Freed(), (std::vector<uint16_t>{255, 256, 257}));
    KDKEventManager::Startup();
}

TEST_F(EventManagerTest, EventsCastWhileTheWindowThreadIsBusyArriveInOrderOnTheWindowThread)
{
    ASSERT_TRUE(manager->Attach(source.Get()));
    Gate busy;
    thread.Post([&] { busy.Wait(); });
    CastOnSource(1);
    CastOnSource(2);
    ASSERT_TRUE(windowSystem->WaitForSent(2)) << "each event asks for the queue command";
    EXPECT_EQ(target->codes.Count(), 0u);
    busy.Open();
    ASSERT_TRUE(target->codes.WaitFor(2));
    EXPECT_EQ(target->codes.Values(), (std::vector<uint32_t>{1, 2}));
    // The first queue command delivers both; the second finds the queue empty and is still the
    // manager's. (A call run on the window thread may overtake the posted second command: its
    // delivery is waited for.)
    windowSystem->WaitForDelivered([](const std::vector<Delivery>& d) { return d.size() >= 2; });
    const std::vector<Delivery> delivered = windowSystem->Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    for (const Delivery& d : delivered) {
        EXPECT_EQ(d.command, 255);
        EXPECT_TRUE(d.handled);
    }

    ASSERT_TRUE(manager->Detach(source.Get()));
    CastOnSource(3);
    thread.Run([] {});
    EXPECT_EQ(target->codes.Count(), 2u) << "a detached source reaches the manager no more";
}

TEST_F(EventManagerTest, CommandsThatAreNotTheManagersAreLeftToTheWindow)
{
    FakeWindow other(5);
    thread.Run([&] {
        EXPECT_FALSE(KDKEventManager::HandleWindowEvent(CommandEvent(&other, 255).Get(), manager))
            << "another window's queue command";
        EXPECT_FALSE(KDKEventManager::HandleWindowEvent(CommandEvent(owner.Get(), 300).Get(), manager));
        EXPECT_TRUE(KDKEventManager::HandleWindowEvent(CommandEvent(owner.Get(), 255).Get(), manager))
            << "a queue command with an empty queue";
        EXPECT_TRUE(KDKEventManager::HandleWindowEvent(CommandEvent(owner.Get(), 256).Get(), manager))
            << "a call command with no call pending";
        EXPECT_FALSE(KDKEventManager::HandleWindowEvent(CommandEvent(owner.Get(), 257).Get(), manager))
            << "the done command is the owner's too";
    });
    EXPECT_EQ(target->codes.Count(), 0u);
}

// What the worker does in the processing test.
struct Work {
    Work(KDKEventManager* m, WindowThread* t, Gate* r) : manager(m), thread(t), release(r) {}
    KDKEventManager* manager;
    WindowThread* thread;
    Gate* release;
    std::vector<int> order;          // written on the window thread by the posted calls
    std::vector<bool> onWindowThread;
    bool heldAfterIncrement = false, zeroAfterDecrement = false, processingSeen = false;
};

struct CallArgument {
    Work* work;
    int number;
};

bool RecordCall(void* data)
{
    auto* a = static_cast<CallArgument*>(data);
    a->work->order.push_back(a->number);
    a->work->onWindowThread.push_back(a->work->thread->IsCurrent());
    return true;
}

bool DoWork(void* data)
{
    auto* w = static_cast<Work*>(data);
    w->processingSeen = w->manager->IsProcessing();
    CallArgument first{w, 1}, second{w, 2}, third{w, 3};
    KDKEventManager::PostCall(w->manager, RecordCall, &first);
    KDKEventManager::PostCall(w->manager, RecordCall, &second);
    EXPECT_TRUE(w->manager->WaitForCall(KDKEventManager::PostCall(w->manager, RecordCall, &third)));
    w->manager->AdjustHoldCount(false);
    w->heldAfterIncrement = !w->manager->IsHoldCountZero();
    w->manager->AdjustHoldCount(true);
    w->zeroAfterDecrement = w->manager->IsHoldCountZero();
    w->release->Wait();
    return true;
}

TEST_F(EventManagerTest, OneOperationRunsOnTheWorkerAndCallsBackIntoTheWindowThread)
{
    Gate release;
    Work work{manager, &thread, &release};
    bool started = false, second = true;
    thread.Run([&] {
        started = manager->StartProcessing(DoWork, &work, true);
        second = manager->StartProcessing(DoWork, &work, false);
    });
    ASSERT_TRUE(started);
    EXPECT_FALSE(second) << "one operation at a time";
    EXPECT_TRUE(manager->IsProcessing());
    EXPECT_EQ(system->activities, 1);
    EXPECT_EQ(root->Calls(), std::vector<std::string>{"SetEnabled(false)"}) << "the top-level window is disabled";

    // The calls run in posting order, one per call command, on the window thread.
    release.Open();
    ASSERT_TRUE(windowSystem->WaitForDelivered([](const std::vector<Delivery>& d) {
        return !d.empty() && d.back().command == 257;
    }));
    thread.Run([] {});
    EXPECT_TRUE(work.processingSeen);
    EXPECT_EQ(work.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(work.onWindowThread, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(work.heldAfterIncrement);
    EXPECT_TRUE(work.zeroAfterDecrement);

    std::vector<uint16_t> callCommands;
    for (const Delivery& d : windowSystem->Delivered()) {
        if (d.command == 256) {
            EXPECT_TRUE(d.handled);
            callCommands.push_back(d.command);
        }
        if (d.command == 257) {
            EXPECT_FALSE(d.handled) << "the done command goes on to the owner";
        }
    }
    EXPECT_EQ(callCommands.size(), 5u) << "three calls and two hold-count changes";

    // The done command ended the processing on the window thread.
    EXPECT_FALSE(manager->IsProcessing());
    EXPECT_EQ(system->activities, 0);
    EXPECT_EQ(root->Calls(),
              (std::vector<std::string>{"SetEnabled(false)", "SetEnabled(true)", "BringToForeground", "SetFocus"}));
    EXPECT_EQ(owner->Calls(), std::vector<std::string>{"Redraw(1, null)"});

    // Idle again: a new operation may start.
    Gate none;
    none.Open();
    Work again{manager, &thread, &none};
    thread.Run([&] { EXPECT_TRUE(manager->StartProcessing(DoWork, &again, false)); });
    ASSERT_TRUE(windowSystem->WaitForDelivered([](const std::vector<Delivery>& d) {
        return std::count_if(d.begin(), d.end(), [](const Delivery& x) { return x.command == 257; }) == 2;
    }));
    EXPECT_EQ(root->Calls().size(), 4u) << "without disabling, the window is left alone";
}

TEST_F(EventManagerTest, CancelClearsTheFlagTheOperationPolls)
{
    struct Poll {
        explicit Poll(KDKEventManager* m) : manager(m) {}
        KDKEventManager* manager;
        Gate started;
        bool sawCancel = false;
    } poll(manager);
    thread.Run([&] {
        ASSERT_TRUE(manager->StartProcessing(
            [](void* data) {
                auto* p = static_cast<Poll*>(data);
                p->started.Open();
                for (int i = 0; i < 10000 && p->manager->IsProcessing(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                p->sawCancel = !p->manager->IsProcessing();
                return true;
            },
            &poll, false));
    });
    ASSERT_TRUE(poll.started.Wait());
    manager->Cancel();
    ASSERT_TRUE(windowSystem->WaitForDelivered([](const std::vector<Delivery>& d) {
        return !d.empty() && d.back().command == 257;
    }));
    EXPECT_TRUE(poll.sawCancel);
}

TEST_F(EventManagerTest, AnswersOnlyTheInterfaceIdAndCountsReferences)
{
    void* out = nullptr;
    ASSERT_TRUE(manager->QueryInterface(&IID_KOSInterface, &out));
    EXPECT_EQ(out, static_cast<KOSInterface*>(manager));
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_FALSE(manager->QueryInterface(&IID_KOSEventListener, &out));
    EXPECT_EQ(out, nullptr);
}

} // namespace
