// Per-thread message queues: posting, sending across threads, retrieval in Windows order,
// dispatch, thread messages, timers and waits.
#include <algorithm>
#include <cassert>
#include <chrono>

#include <unistd.h>

#include "kpl/error.h"
#include "kpl/event.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "shared_table.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {
namespace {

// A thread's queue lives as long as the thread; its end detaches it.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder()
    {
        if (queue) DetachQueue(queue);
    }
};
thread_local QueueHolder t_holder;

constexpr int64_t kHungMs = 5000;

bool InRange(UINT message, UINT low, UINT high)
{
    if (low == 0 && high == 0) return true;
    return message >= low && message <= high;
}

bool WindowMatches(HWND filter, HWND hwnd)
{
    return filter == nullptr || filter == hwnd;
}

// Kinds of messages waiting in the queue (QS_ bits).
UINT StatusLocked(Queue& q)
{
    UINT bits = 0;
    if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
    if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const InputMessage& im : q.input) {
        const MSG& m = im.msg;
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) bits |= QS_KEY;
        else if (m.message == WM_MOUSEMOVE) bits |= QS_MOUSEMOVE;
        else bits |= QS_MOUSEBUTTON;
    }
    const int64_t now = NowMs();
    for (const Timer& t : q.timers)
        if (t.due <= now) bits |= QS_TIMER;
    if (q.trackHover && q.hoverDue <= now) bits |= QS_TIMER;
    for (auto& [serial, w] : S().windows)
        if (w->queue.get() == &q && w->life == Life::Alive && (w->updatePending || w->internalPaint)) {
            bits |= QS_PAINT;
            break;
        }
    return bits;
}

// Takes the next message of the queue that passes the filter, in Windows order after sent
// messages: posted, input, quit, paint, timer.
bool TakeLocked(Queue& q, MSG* msg, HWND filter, UINT low, UINT high, bool remove, bool* input = nullptr)
{
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (WindowMatches(filter, it->hwnd) && InRange(it->message, low, high)) {
            *msg = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
    }
    for (auto it = q.input.begin(); it != q.input.end(); ++it) {
        if (WindowMatches(filter, it->msg.hwnd) && InRange(it->msg.message, low, high)) {
            *msg = it->msg;
            if (input) *input = true;
            if (remove) {
                NoteInputRetrievedLocked(q, *it);
                q.input.erase(it);
            }
            return true;
        }
    }
    if (q.quit && InRange(WM_QUIT, low, high)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(NowMs()), q.messagePos};
        if (remove) q.quit = false;
        return true;
    }
    if (InRange(WM_PAINT, low, high)) {
        for (Window* w : S().topLevel) {
            // Parents paint before their children: walk each tree top-down.
            std::vector<Window*> stack{w};
            while (!stack.empty()) {
                Window* cur = stack.back();
                stack.pop_back();
                if (cur->queue.get() == &q && cur->updatePending && !IsVisibleLocked(cur)) {
                    // Invalidated, then hidden with its parent (a page of settings left while one
                    // of its check boxes lost the focus): a hidden window has nothing to paint, or
                    // it would draw over the windows shown in its place now.
                    cur->updatePending = cur->eraseNeeded = false;
                }
                if (cur->queue.get() == &q && cur->life == Life::Alive && (cur->updatePending || cur->internalPaint) &&
                    WindowMatches(filter, cur->hwnd)) {
                    *msg = MSG{cur->hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), q.messagePos};
                    return true;
                }
                for (auto c = cur->children.rbegin(); c != cur->children.rend(); ++c) stack.push_back(*c);
            }
        }
    }
    if (q.trackHover && InRange(WM_MOUSEHOVER, low, high) && DueHoverLocked(q, msg) &&
        WindowMatches(filter, msg->hwnd)) {
        if (remove) q.trackHover = nullptr;
        return true;
    }
    if (InRange(WM_TIMER, low, high)) {
        const int64_t now = NowMs();
        for (Timer& t : q.timers) {
            if (t.due <= now && WindowMatches(filter, t.hwnd)) {
                *msg = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now),
                           q.messagePos};
                if (remove) t.due = now + t.elapse;
                return true;
            }
        }
    }
    return false;
}

int64_t NextTimerDueLocked(const Queue& q)
{
    int64_t next = INT64_MAX;
    for (const Timer& t : q.timers) next = std::min(next, t.due);
    if (q.trackHover) next = std::min(next, q.hoverDue);
    return next;
}

// Retrieval shared by GetMessage and PeekMessage.
bool Retrieve(MSG* msg, HWND filter, UINT low, UINT high, bool remove, bool wait)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    State& s = S();
    for (;;) {
        ServeSentMessages(*q);
        bool input = false;
        {
            std::unique_lock lk(s.lock);
            q->lastLook = NowMs();
            if (!q->sent.empty()) continue;
            if (!TakeLocked(*q, msg, filter, low, high, remove, &input)) {
                if (!wait) return false;
                const int64_t due = NextTimerDueLocked(*q);
                q->waiting = true;
                if (due == INT64_MAX || s.virtualClock) {
                    q->cv.wait(lk);
                } else {
                    const int64_t delay = std::max<int64_t>(0, due - NowMs());
                    q->cv.wait_for(lk, std::chrono::milliseconds(delay));
                }
                q->waiting = false;
                continue;
            }
            q->messageTime = static_cast<LONG>(msg->time);
            q->messagePos = msg->pt;
        }
        if (msg->message == kActivateRequest || msg->message == kResizedRequest) {
            if (!remove) {
                // Handled (and removed) now, so that a look without removing never shows it.
                std::lock_guard lk(s.lock);
                auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) {
                    return m.message == msg->message && m.hwnd == msg->hwnd;
                });
                if (it != q->posted.end()) q->posted.erase(it);
            }
            if (msg->message == kActivateRequest)
                HandleActivateRequest(*msg);
            else
                HandleResizedRequest(msg->hwnd);
            continue;
        }
        if (input && remove && !PrepareInputMessage(*msg)) continue;
        CallGetMessageHooks(*q, msg, remove ? PM_REMOVE : PM_NOREMOVE);
        return true;
    }
}

bool ValidFilterWindow(HWND hwnd)
{
    if (hwnd == nullptr) return true;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    return w && w->tid == GetCurrentThreadId();
}

// Waits for a sent message's answer, serving messages sent to this thread unless `block`.
bool AwaitAnswer(Queue& self, const std::shared_ptr<SentMessage>& sm, Queue& target, bool block,
                 int64_t deadline)
{
    State& s = S();
    for (;;) {
        std::unique_lock lk(s.lock);
        if (sm->done) return true;
        if (!block && !self.sent.empty()) {
            lk.unlock();
            ServeSentMessages(self);
            continue;
        }
        if (deadline == INT64_MAX) {
            self.cv.wait(lk);
            continue;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            // Not handled in time: when it is still queued it never will be.
            auto it = std::find(target.sent.begin(), target.sent.end(), sm);
            if (it != target.sent.end()) target.sent.erase(it);
            sm->failed = true;
            return false;
        }
        self.cv.wait_for(lk, std::chrono::milliseconds(left));
    }
}

enum class SendResult { Ok, Failed, TimedOut };

SendResult SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                        LRESULT* result)
{
    *result = 0;
    if (IsRemote(hwnd)) {
        switch (RemoteSend(hwnd, message, wParam, lParam, flags, timeout, result)) {
        case RemoteSendResult::Ok: return SendResult::Ok;
        case RemoteSendResult::TimedOut: return SendResult::TimedOut;
        case RemoteSendResult::Failed: return SendResult::Failed;
        }
    }
    std::shared_ptr<Queue> self = CurrentQueue();
    std::shared_ptr<Queue> target;
    auto sm = std::make_shared<SentMessage>();
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return SendResult::Failed;
        }
        if (w->queue != self) {
            target = w->queue;
            const int64_t now = NowMs();
            const bool hung = !target->waiting && now - target->lastLook > kHungMs;
            if ((flags & SMTO_ABORTIFHUNG) && hung) {
                SetLastError(ERROR_TIMEOUT);
                return SendResult::TimedOut;
            }
            sm->hwnd = hwnd;
            sm->message = message;
            sm->wParam = wParam;
            sm->lParam = lParam;
            sm->sender = self;
            target->sent.push_back(sm);
            WakeLocked(*target);
        }
    }
    if (!target) {
        CallWndProcHooks(*self, hwnd, message, wParam, lParam, true);
        *result = CallProcedure(hwnd, message, wParam, lParam);
        return SendResult::Ok;
    }
    const bool noTimeout = timeout == INFINITE || (flags & SMTO_NOTIMEOUTIFNOTHUNG);
    const int64_t deadline = noTimeout ? INT64_MAX : NowMs() + timeout;
    if (!AwaitAnswer(*self, sm, *target, (flags & SMTO_BLOCK) != 0, deadline)) {
        SetLastError(ERROR_TIMEOUT);
        return SendResult::TimedOut;
    }
    std::lock_guard lk(S().lock);
    if (sm->failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return SendResult::Failed;
    }
    *result = sm->result;
    return SendResult::Ok;
}

} // namespace

std::shared_ptr<Queue> CurrentQueue()
{
    if (t_holder.queue) return t_holder.queue;
    auto q = std::make_shared<Queue>();
    q->tid = GetCurrentThreadId();
    q->lastLook = NowMs();
    {
        std::lock_guard lk(S().lock);
        S().queues[q->tid] = q;
    }
    t_holder.queue = q;
    return q;
}

int64_t NowMs()
{
    State& s = S();
    // Read without the lock: a torn read cannot happen for an aligned 64-bit value on the
    // platforms we build for, and the flag only changes in tests.
    if (__atomic_load_n(&s.virtualClock, __ATOMIC_ACQUIRE)) return __atomic_load_n(&s.virtualNow, __ATOMIC_ACQUIRE);
    return static_cast<int64_t>(GetTickCount64());
}

void WakeAllQueuesLocked()
{
    for (auto& [tid, q] : S().queues) WakeLocked(*q);
}

void CallGetMessageHooks(Queue& q, MSG* msg, UINT removeFlag)
{
    std::vector<Hook> hooks;
    {
        std::lock_guard lk(S().lock);
        for (const Hook& h : q.hooks)
            if (h.kind == WH_GETMESSAGE) {
                hooks.push_back(h);
                break;
            }
    }
    if (!hooks.empty()) hooks[0].proc(HC_ACTION, removeFlag, reinterpret_cast<LPARAM>(msg));
}

void CallWndProcHooks(Queue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sentByThisThread)
{
    HOOKPROC first = nullptr;
    {
        std::lock_guard lk(S().lock);
        for (const Hook& h : q.hooks)
            if (h.kind == WH_CALLWNDPROC) {
                first = h.proc;
                break;
            }
    }
    if (!first) return;
    CWPSTRUCT cwp{lParam, wParam, message, hwnd};
    first(HC_ACTION, sentByThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp));
}

void WakeLocked(Queue& queue)
{
    queue.cv.notify_all();
    if (queue.wakeEvent) SetEvent(queue.wakeEvent);
}

bool PostLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Queue> q;
    if (hwnd) {
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        q = w->queue;
    } else {
        q = t_holder.queue;
        if (!q) return false;
    }
    if (!q->alive) return false;
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(NowMs()), q->messagePos});
    WakeLocked(*q);
    return true;
}

void UnpostLocked(HWND hwnd, UINT message, WPARAM wParam)
{
    Window* w = FindLocked(hwnd);
    if (w == nullptr || !w->queue) return;
    std::erase_if(w->queue->posted, [&](const MSG& m) {
        return m.hwnd == hwnd && m.message == message && m.wParam == wParam;
    });
}

bool ServeSentMessages(Queue& queue)
{
    bool served = false;
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard lk(S().lock);
            if (queue.sent.empty()) return served;
            sm = queue.sent.front();
            queue.sent.pop_front();
            sm->started = true;
        }
        served = true;
        const bool exists = Lookup(sm->hwnd) != nullptr;
        if (exists) CallWndProcHooks(queue, sm->hwnd, sm->message, sm->wParam, sm->lParam, false);
        LRESULT result = exists ? CallProcedure(sm->hwnd, sm->message, sm->wParam, sm->lParam) : 0;
        std::lock_guard lk(S().lock);
        sm->result = result;
        sm->failed = sm->failed || !exists;
        sm->done = true;
        if (sm->sender) WakeLocked(*sm->sender);
    }
}

void DetachQueue(const std::shared_ptr<Queue>& queue)
{
    State& s = S();
    std::vector<std::shared_ptr<Window>> dropped;
    {
        std::lock_guard lk(s.lock);
        queue->alive = false;
        for (auto& sm : queue->sent) {
            sm->failed = true;
            sm->done = true;
            if (sm->sender) WakeLocked(*sm->sender);
        }
        queue->sent.clear();
        queue->posted.clear();
        queue->timers.clear();
        queue->hooks.clear();
        s.queues.erase(queue->tid);
        // The thread's windows go without messages: nobody is left to handle them.
        for (auto it = s.windows.begin(); it != s.windows.end();) {
            if (it->second->queue == queue) {
                dropped.push_back(it->second);
                it = s.windows.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& w : dropped) {
            WindowGoneLocked(w.get());
            w->life = Life::Dead;
            if (w->cls) --w->cls->windows;
            s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), w.get()), s.topLevel.end());
            if (w->parent) {
                auto& siblings = w->parent->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), w.get()), siblings.end());
            }
            for (Window* c : w->children) c->parent = nullptr;
            for (auto& [serial, other] : s.windows)
                if (other->owner == w.get()) other->owner = nullptr;
        }
        if (queue->wakeEvent) {
            CloseHandle(queue->wakeEvent);
            queue->wakeEvent = nullptr;
        }
    }
    for (auto& w : dropped)
        if (!w->parent) DirectoryRemove(reinterpret_cast<uintptr_t>(w->hwnd));
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        KPL_UI_UNSUPPORTED("PostMessage to HWND_BROADCAST");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (CarriesPointer(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    if (hwnd && IsRemote(hwnd)) return RemotePost(hwnd, message, wParam, lParam);
    if (!hwnd) CurrentQueue();
    std::lock_guard lk(S().lock);
    if (!PostLocked(hwnd, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CarriesPointer(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    std::lock_guard lk(S().lock);
    auto it = S().queues.find(threadId);
    if (it == S().queues.end() || !it->second->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    Queue& q = *it->second;
    q.posted.push_back(MSG{nullptr, message, wParam, lParam, static_cast<DWORD>(NowMs()), q.messagePos});
    WakeLocked(q);
    return true;
}

void PostQuitMessage(int exitCode)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    q->quit = true;
    q->quitCode = exitCode;
    WakeLocked(*q);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    SendInternal(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           uintptr_t* result)
{
    constexpr UINT known = SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG;
    if (flags & ~known) {
        KPL_UI_UNSUPPORTED("SendMessageTimeout flag");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LRESULT value = 0;
    SendResult r = SendInternal(hwnd, message, wParam, lParam, flags, timeout, &value);
    if (result) *result = r == SendResult::Ok ? static_cast<uintptr_t>(value) : 0;
    return r == SendResult::Ok ? 1 : 0;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg || !ValidFilterWindow(hwnd)) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    Retrieve(msg, hwnd, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (removeFlags & ~(PM_REMOVE | PM_NOYIELD)) {
        KPL_UI_UNSUPPORTED("PeekMessage flag");
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    if (!msg || !ValidFilterWindow(hwnd)) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return false;
    }
    return Retrieve(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false);
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        {
            // Only a live timer's own procedure is called: a timer killed after its message was
            // retrieved does not fire, and a posted WM_TIMER cannot name a function to run.
            std::shared_ptr<Queue> q = CurrentQueue();
            std::lock_guard lk(S().lock);
            auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
                return t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam;
            });
            if (it == q->timers.end()) return 0;
        }
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(NowMs()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    if (!Lookup(msg->hwnd)) return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetQueueStatus(UINT flags)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    const UINT bits = StatusLocked(*q) & flags;
    return (static_cast<DWORD>(bits) << 16) | bits;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                                DWORD wakeMask)
{
    if (waitAll) {
        KPL_UI_UNSUPPORTED("MsgWaitForMultipleObjects wait-all");
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<Queue> q = CurrentQueue();
    HANDLE wake;
    const int64_t deadline = milliseconds == INFINITE ? INT64_MAX : NowMs() + milliseconds;
    for (;;) {
        int64_t timerDue;
        {
            std::lock_guard lk(S().lock);
            q->lastLook = NowMs();
            if (StatusLocked(*q) & wakeMask) return WAIT_OBJECT_0 + count;
            if (!q->wakeEvent) q->wakeEvent = CreateEvent(EventReset::Auto, false);
            wake = q->wakeEvent;
            ResetEvent(wake);
            timerDue = (wakeMask & QS_TIMER) ? NextTimerDueLocked(*q) : INT64_MAX;
        }
        std::vector<HANDLE> all(handles, handles + count);
        all.push_back(wake);
        const int64_t until = std::min(deadline, timerDue);
        const DWORD wait = until == INT64_MAX ? INFINITE : static_cast<DWORD>(std::max<int64_t>(0, until - NowMs()));
        const DWORD r = WaitForMultipleObjects(static_cast<uint32_t>(all.size()), all.data(), false, wait);
        if (r == WAIT_FAILED) return WAIT_FAILED;
        if (r < WAIT_OBJECT_0 + count) return r;
        if (r == WAIT_TIMEOUT && NowMs() >= deadline) {
            std::lock_guard lk(S().lock);
            return (StatusLocked(*q) & wakeMask) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
        }
    }
}

LONG GetMessageTime() { return CurrentQueue()->messageTime; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    std::shared_ptr<Queue> self = CurrentQueue();
    std::lock_guard lk(S().lock);
    std::shared_ptr<Queue> q = self;
    if (hwnd) {
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->queue != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    } else {
        // Thread timers get fresh ids; the given one only names a timer to replace.
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; });
        if (id == 0 || it == q->timers.end()) {
            auto used = [&](UINT_PTR candidate) {
                return std::any_of(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == nullptr && t.id == candidate; });
            };
            do {
                id = S().nextThreadTimer++;
                if (S().nextThreadTimer > 0x7FFF) S().nextThreadTimer = 1;
            } while (used(id));
        }
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    Timer timer{hwnd, id, elapse, proc, NowMs() + elapse};
    if (it != q->timers.end()) *it = timer;
    else q->timers.push_back(timer);
    WakeLocked(*q);
    return hwnd ? (id ? id : 1) : id;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    q->timers.erase(it);
    return true;
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC) {
        KPL_UI_UNSUPPORTED("hook kind");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (threadId == 0) {
        KPL_UI_UNSUPPORTED("global hook");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (threadId == GetCurrentThreadId()) CurrentQueue();
    std::lock_guard lk(S().lock);
    auto it = S().queues.find(threadId);
    if (it == S().queues.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Hook h{reinterpret_cast<HHOOK>(S().nextHook++), idHook, proc};
    it->second->hooks.insert(it->second->hooks.begin(), h);
    return h.handle;
}

bool UnhookWindowsHookEx(HHOOK hook)
{
    std::lock_guard lk(S().lock);
    for (auto& [tid, q] : S().queues) {
        auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it != q->hooks.end()) {
            q->hooks.erase(it);
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return false;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HOOKPROC next = nullptr;
    {
        std::shared_ptr<Queue> q = CurrentQueue();
        std::lock_guard lk(S().lock);
        auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it != q->hooks.end()) {
            const int kind = it->kind;
            for (++it; it != q->hooks.end(); ++it)
                if (it->kind == kind) {
                    next = it->proc;
                    break;
                }
        }
    }
    return next ? next(code, wParam, lParam) : 0;
}

} // namespace kpl
