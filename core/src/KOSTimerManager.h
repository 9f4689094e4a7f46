// KOSTimerManager: the "Timer Manager" thread that serves every timer of the process. It runs
// while its service runs; timers are armed, killed and ticked only on that thread, so a kill that
// has returned guarantees that no tick of that timer follows.
//
// On Linux the thread keeps a schedule of its own where a hidden window with window timers would
// otherwise be: arming and killing are messages that the caller sends to the thread and waits for
// (as a sent window message), the service stop posts it a close message, and ticks are due times
// on the monotonic clock.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "KOSRef.h"
#include "KOSThreadEventImpl.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"
#include "kpl/handle.h"

class KOSTimerEventSourceImpl;

class KOSTimerManager final : public KOSThreadCallback, public KOSServiceCallback {
public:
    // The smallest interval a timer ticks at; shorter ones are raised to it.
    static constexpr uint32_t kMinimumInterval = 10;
    // How long a timer's start waits for a timer thread that is starting.
    static constexpr uint32_t kReadyTimeoutMs = 5000;

    // Adds its service callback to the service manager. Null when it cannot be made.
    static KOSTimerManager* Create();
    // Removes the service callback (stopping the thread when the services run).
    ~KOSTimerManager() override;

    // KOSServiceCallback: starts and stops the timer thread. False when it already runs / does
    // not run.
    bool Start() override;
    bool Stop() override;
    // KOSThreadCallback: the timer thread.
    uint32_t Run() override;

    // True once the timer thread has set up its schedule (and after it has ended again). False
    // at once when the service never ran, or after a bounded wait for a thread that is starting.
    bool WaitReady();
    // Arms (re-arms) the timer; returns once the timer thread has done so. Does nothing when the
    // thread has ended.
    void SetTimer(KOSTimerEventSourceImpl* timer, uint32_t intervalMs);
    // Disarms the timer; returns once the timer thread has done so, after any tick of it that
    // was being cast. Does nothing when the thread has ended.
    void KillTimer(KOSTimerEventSourceImpl* timer);

private:
    enum class MessageKind { SetTimer, KillTimer };
    struct Message {
        MessageKind kind;
        KOSTimerEventSourceImpl* timer;
        uint32_t interval;
        bool done = false;
    };
    struct Armed {
        uint32_t interval;
        uint64_t due;
    };

    KOSTimerManager() = default;
    void Send(Message& message);
    void Handle(const Message& message);
    bool OnTimerThread() const;

    KOSRef<KOSThreadEventImpl> m_ready; // manual reset; set once the schedule exists, never reset
    kpl::HANDLE m_wake = nullptr;       // automatic reset: a message or a close arrived

    mutable std::mutex m_mutex; // guards the fields below
    std::condition_variable m_handled;
    KOSRef<KOSThread> m_thread;
    bool m_scheduleAlive = false; // the thread serves messages
    bool m_closePosted = false;
    std::deque<Message*> m_messages; // sent messages, each on its sender's stack until done
    uint32_t m_threadId = 0;

    // Touched only on the timer thread.
    std::map<KOSTimerEventSourceImpl*, Armed> m_timers;
};
