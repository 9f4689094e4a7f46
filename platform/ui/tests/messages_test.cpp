// Message queues: sending across threads, posting order, filters, WM_QUIT and timers.
#include <atomic>
#include <thread>

#include "kpl/error.h"
#include "kpl/event.h"
#include "kpl/display.h"
#include "kpl/thread.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

// A thread that owns one window of `cls` and pumps its messages until WM_QUIT.
class WindowThread {
public:
    explicit WindowThread(TestClass& cls)
    {
        m_thread = std::thread([this, &cls] {
            m_tid = GetCurrentThreadId();
            m_hwnd = cls.Create(u"worker");
            m_ready = true;
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
            if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
        });
        while (!m_ready) std::this_thread::yield();
    }
    ~WindowThread()
    {
        PostThreadMessage(m_tid, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Hwnd() const { return m_hwnd; }
    DWORD Tid() const { return m_tid; }

private:
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    DWORD m_tid = 0;
    HWND m_hwnd = nullptr;
};

HWND g_back = nullptr;           // where BounceProc sends back to
HANDLE g_release = nullptr;      // StallProc waits for it on WM_USER

// WM_USER: sends WM_USER + 1 back to g_back and returns its answer plus one.
LRESULT BounceProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER) return SendMessage(g_back, WM_USER + 1, w, 0) + 1;
    return DefWindowProc(h, m, w, l);
}

// WM_USER + 1: answers wParam + 100.
std::atomic<bool> g_answered{false};
LRESULT AnswerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 1) {
        g_answered = true;
        return static_cast<LRESULT>(w + 100);
    }
    return RecordingProc(h, m, w, l);
}

// WM_USER: blocks until g_release is set, then answers 5; logs the rest.
LRESULT StallProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER) {
        WaitForSingleObject(g_release, 10000);
        return 5;
    }
    return RecordingProc(h, m, w, l);
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override { Log().Clear(); }
    void TearDown() override
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    }
};

TEST_F(Messages, SendToAnotherThreadReturnsTheProcedureResult)
{
    TestClass cls;
    WindowThread worker(cls);
    EXPECT_EQ(SendMessage(worker.Hwnd(), WM_USER, 21, 0), 42);

    uintptr_t result = 0;
    EXPECT_NE(SendMessageTimeout(worker.Hwnd(), WM_USER, 4, 0, SMTO_BLOCK, 5000, &result), 0);
    EXPECT_EQ(result, 8u);
    // The procedure ran on the window's own thread.
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(worker.Hwnd(), &pid), worker.Tid());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

TEST_F(Messages, SenderServesMessagesSentBackWhileItWaits)
{
    TestClass bounce(BounceProc);
    TestClass answer(AnswerProc);
    HWND mine = answer.Create();
    g_back = mine;
    WindowThread worker(bounce);
    // main -> worker -> main: the main thread answers WM_USER + 1 while blocked in SendMessage.
    EXPECT_EQ(SendMessage(worker.Hwnd(), WM_USER, 5, 0), 106);
    DestroyWindow(mine);
}

TEST_F(Messages, SendMessageTimeoutGivesUp)
{
    TestClass stall(StallProc);
    UniqueHandle release(CreateEvent(EventReset::Manual, false));
    g_release = release.get();
    WindowThread worker(stall);

    // The first send is being handled (stalled), the second is still queued when it gives up.
    std::thread first([&] {
        uintptr_t r = 0;
        SetLastError(0);
        EXPECT_EQ(SendMessageTimeout(worker.Hwnd(), WM_USER, 0, 0, SMTO_NORMAL, 50, &r), 0);
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    });
    first.join();
    uintptr_t r = 0;
    EXPECT_EQ(SendMessageTimeout(worker.Hwnd(), WM_USER + 7, 0, 0, SMTO_BLOCK, 20, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    SetEvent(release.get());
    // The given-up message that was still queued is never delivered.
    EXPECT_EQ(SendMessage(worker.Hwnd(), WM_USER + 8, 0, 0), 0);
    auto seen = Log().Filter({WM_USER + 7, WM_USER + 8});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, WM_USER + 8);
}

TEST_F(Messages, AbortIfHungFailsAtOnceForAThreadThatStoppedLookingAtItsQueue)
{
    TestClass cls;
    UniqueHandle go(CreateEvent(EventReset::Manual, false));
    std::atomic<HWND> hwnd{nullptr};
    std::thread busy([&] {
        hwnd = cls.Create();
        WaitForSingleObject(go.get(), 20000); // busy: not looking at its queue
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        DestroyWindow(hwnd);
    });
    while (!hwnd) std::this_thread::yield();
    SetVirtualClock(true);
    AdvanceVirtualClock(5001);
    uintptr_t r = 0;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeout(hwnd, WM_USER, 1, 0, SMTO_ABORTIFHUNG, 20000, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    SetVirtualClock(false);
    SetEvent(go.get());
    busy.join();
}

TEST_F(Messages, BlockedSenderDoesNotServe)
{
    TestClass bounce(BounceProc);
    TestClass answer(AnswerProc);
    HWND mine = answer.Create();
    g_back = mine;
    WindowThread worker(bounce);
    // With SMTO_BLOCK the main thread does not answer the worker's send back, so it times out.
    uintptr_t r = 0;
    g_answered = false;
    EXPECT_EQ(SendMessageTimeout(worker.Hwnd(), WM_USER, 5, 0, SMTO_BLOCK, 100, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_FALSE(g_answered);
    // The worker is still waiting for its answer: serve it, so that it can end.
    EXPECT_TRUE(PumpUntil([] { return g_answered.load(); }));
    DestroyWindow(mine);
}

TEST_F(Messages, SendErrors)
{
    TestClass cls;
    HWND w = cls.Create();
    DestroyWindow(w);
    SetLastError(0);
    EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessage(w, WM_USER, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

    // Messages that carry a pointer are sent, never posted.
    HWND live = cls.Create();
    for (UINT m : {WM_SETTEXT, WM_GETTEXT, WM_WINDOWPOSCHANGED, WM_NOTIFY}) {
        SetLastError(0);
        EXPECT_FALSE(PostMessage(live, m, 0, 1));
        EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
        EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), m, 0, 1));
    }
    EXPECT_TRUE(PostMessage(live, WM_CLOSE, 0, 0));
    DestroyWindow(live);
}

TEST_F(Messages, RetrievalOrderAndQuit)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE); // a paint is pending
    Log().Clear();
    PostMessage(w, WM_USER + 1, 1, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 2, 0);
    PostQuitMessage(3);
    PostMessage(nullptr, WM_USER + 3, 3, 0); // posted after the quit, still retrieved before it

    // A message sent from another thread meanwhile is handled inside GetMessage, first.
    std::thread sender([w] { SendMessage(w, WM_USER + 9, 0, 0); });
    while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE)) std::this_thread::yield();

    std::vector<UINT> order;
    MSG msg;
    BOOL r;
    while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0) {
        order.push_back(msg.message);
        if (msg.message == WM_USER + 1) {
            auto sent = Log().Filter({WM_USER + 9});
            EXPECT_EQ(sent.size(), 1u) << "the sent message comes before any posted one";
        }
        DispatchMessage(&msg);
    }
    sender.join();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    // The pending paint did not hold the quit back, and comes now.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, w);
    DestroyWindow(w);
}

TEST_F(Messages, PeekFiltersAndNoRemove)
{
    TestClass cls;
    HWND a = cls.Create();
    HWND b = cls.Create();
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    PostMessage(a, WM_USER + 3, 0, 0);
    MSG msg;
    // By range: the second message, left in place.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // By window: b's only message, removed.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Messages, PostThreadMessageReachesAnotherThread)
{
    std::atomic<DWORD> tid{0};
    std::atomic<bool> ready{false};
    MSG got{};
    std::thread t([&] {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        tid = GetCurrentThreadId();
        ready = true;
        GetMessage(&got, nullptr, 0, 0);
    });
    while (!ready) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessage(tid, WM_APP + 4, 7, -9));
    t.join();
    EXPECT_EQ(got.message, WM_APP + 4);
    EXPECT_EQ(got.hwnd, nullptr);
    EXPECT_EQ(got.wParam, 7u);
    EXPECT_EQ(got.lParam, -9);
    // The thread has ended: its queue is gone.
    EXPECT_FALSE(PostThreadMessage(tid, WM_APP, 0, 0));
}

std::atomic<int> g_timerProcCalls{0};
void CountingTimerProc(HWND, UINT m, UINT_PTR, DWORD)
{
    if (m == WM_TIMER) ++g_timerProcCalls;
}

TEST_F(Messages, WindowAndThreadTimersFireOnTheOwningThread)
{
    TestClass cls;
    HWND w = cls.Create();
    ASSERT_EQ(SetTimer(w, 77, 10, nullptr), 77u);
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, CountingTimerProc);
    ASSERT_NE(threadTimer, 0u);
    g_timerProcCalls = 0;
    Log().Clear();
    ASSERT_TRUE(PumpUntil([&] { return !Log().Filter({WM_TIMER}).empty() && g_timerProcCalls >= 2; }));
    for (const Logged& e : Log().Take()) {
        if (e.message == WM_TIMER) {
            EXPECT_EQ(e.wParam, 77u);
        }
    }

    // A posted WM_TIMER cannot make DispatchMessage call a function of its choosing.
    g_timerProcCalls = 0;
    PostMessage(nullptr, WM_TIMER, threadTimer, reinterpret_cast<LPARAM>(&CountingTimerProc) + 1);
    MSG posted;
    ASSERT_TRUE(PeekMessage(&posted, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    while (posted.lParam == reinterpret_cast<LPARAM>(&CountingTimerProc))
        ASSERT_TRUE(PeekMessage(&posted, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)); // a real tick
    EXPECT_EQ(DispatchMessage(&posted), 0);
    EXPECT_TRUE(KillTimer(w, 77));
    EXPECT_FALSE(KillTimer(w, 77));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_EQ(GetQueueStatus(QS_TIMER), 0u);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // A timer cannot be set on another thread's window.
    WindowThread worker(cls);
    EXPECT_EQ(SetTimer(worker.Hwnd(), 1, 10, nullptr), 0u);
    DestroyWindow(w);
}

TEST_F(Messages, MsgWaitForMultipleObjectsWakesOnHandleOrMessage)
{
    UniqueHandle event(CreateEvent(EventReset::Manual, false));
    HANDLE h = event.get();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, false, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(h);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, false, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(h);

    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessage(self, WM_USER, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, false, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    poster.join();
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

} // namespace
