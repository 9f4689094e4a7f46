#include "KOSTimerManager.h"

#include <algorithm>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSServiceManagerImpl.h"
#include "KOSTimerEventSourceImpl.h"
#include "kpl/event.h"
#include "kpl/thread.h"
#include "kpl/time.h"

KOSTimerManager* KOSTimerManager::Create()
{
    auto* manager = new (std::nothrow) KOSTimerManager();
    if (manager == nullptr) return nullptr;
    manager->m_ready.reset(KOSThreadEventImpl::Create(false, false));
    manager->m_wake = kpl::CreateEvent(kpl::EventReset::Auto, false);
    if (!manager->m_ready || manager->m_wake == nullptr) {
        delete manager;
        return nullptr;
    }
    if (kcore::g_serviceManager != nullptr) kcore::g_serviceManager->AddCallback(manager);
    return manager;
}

KOSTimerManager::~KOSTimerManager()
{
    if (kcore::g_serviceManager != nullptr) kcore::g_serviceManager->RemoveCallback(this);
    Stop(); // a thread that is still running without the service manager
    if (m_wake != nullptr) kpl::CloseHandle(m_wake);
}

bool KOSTimerManager::Start()
{
    std::lock_guard lock(m_mutex);
    KOSThreadFactory* factory = kcore::g_threadFactory;
    if (m_thread || factory == nullptr) return false;
    if (!factory->CreateThread(this, u"Timer Manager", KOS_THREAD_PRIORITY_NORMAL, 0, m_thread.out())) return false;
    m_thread->Start();
    return true;
}

bool KOSTimerManager::Stop()
{
    KOSRef<KOSThread> thread;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread) return false;
        thread = std::move(m_thread);
        // Seen by the thread whenever it reaches its loop, also when it has not set up its
        // schedule yet.
        m_closePosted = true;
    }
    kpl::SetEvent(m_wake);
    thread->Stop();
    return true;
}

uint32_t KOSTimerManager::Run()
{
    {
        std::lock_guard lock(m_mutex);
        m_threadId = kpl::GetCurrentThreadId();
        m_scheduleAlive = true;
    }
    m_timers.clear();
    m_ready->Set();
    for (;;) {
        std::deque<Message*> batch;
        bool close = false;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_messages);
            close = m_closePosted;
        }
        if (!batch.empty()) {
            for (Message* message : batch) {
                Handle(*message);
                std::lock_guard lock(m_mutex);
                message->done = true; // the sender may return at once: not touched again
            }
            m_handled.notify_all();
        }
        if (close) break;

        const uint64_t now = kpl::GetTickCount64();
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (next != m_timers.end() && next->second.due <= now) {
            // Ticks do not pile up behind a busy thread: a late timer is next due one interval
            // from now.
            Armed& armed = next->second;
            armed.due += armed.interval;
            if (armed.due <= now) armed.due = now + armed.interval;
            next->first->Tick(); // may kill the timer (and so `next`)
            continue;
        }
        uint32_t wait = kpl::INFINITE;
        if (next != m_timers.end()) wait = static_cast<uint32_t>(std::min<uint64_t>(next->second.due - now, 0x7FFFFFFF));
        kpl::WaitForSingleObject(m_wake, wait);
    }
    m_timers.clear();
    {
        std::lock_guard lock(m_mutex);
        m_scheduleAlive = false;
        m_closePosted = false;
        m_threadId = 0;
        for (Message* message : m_messages) message->done = true;
        m_messages.clear();
    }
    m_handled.notify_all();
    return 0;
}

bool KOSTimerManager::WaitReady()
{
    if (m_ready->IsSet()) return true;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread) return false; // the service has never run: no schedule will come
    }
    return m_ready->Wait(kReadyTimeoutMs);
}

void KOSTimerManager::SetTimer(KOSTimerEventSourceImpl* timer, uint32_t intervalMs)
{
    Message message{MessageKind::SetTimer, timer, intervalMs};
    Send(message);
}

void KOSTimerManager::KillTimer(KOSTimerEventSourceImpl* timer)
{
    Message message{MessageKind::KillTimer, timer, 0};
    Send(message);
}

bool KOSTimerManager::OnTimerThread() const
{
    std::lock_guard lock(m_mutex);
    return m_threadId != 0 && m_threadId == kpl::GetCurrentThreadId();
}

void KOSTimerManager::Send(Message& message)
{
    if (OnTimerThread()) {
        Handle(message);
        return;
    }
    std::unique_lock lock(m_mutex);
    if (!m_scheduleAlive) return;
    m_messages.push_back(&message);
    kpl::SetEvent(m_wake);
    m_handled.wait(lock, [&] { return message.done; });
}

void KOSTimerManager::Handle(const Message& message)
{
    switch (message.kind) {
    case MessageKind::SetTimer: {
        const uint32_t interval = std::max(message.interval, kMinimumInterval);
        m_timers[message.timer] = Armed{interval, kpl::GetTickCount64() + interval};
        break;
    }
    case MessageKind::KillTimer:
        m_timers.erase(message.timer);
        break;
    }
}
