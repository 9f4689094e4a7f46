#include "KOSTimerEventSourceImpl.h"

#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSTimerManager.h"
#include "kpl/interlocked.h"

KOSTimerEventSourceImpl* KOSTimerEventSourceImpl::Create(KOSInterface* owner, uint32_t intervalMs, bool repeating,
                                                         KOSEvent* tickEvent)
{
    auto* timer = new (std::nothrow) KOSTimerEventSourceImpl(owner, intervalMs, repeating);
    if (timer != nullptr) timer->m_tickEvent = KOSRef<KOSEvent>::Hold(tickEvent);
    return timer;
}

KOSTimerEventSourceImpl::~KOSTimerEventSourceImpl()
{
    // The timer thread must forget the timer before it is freed.
    Stop();
}

uint32_t KOSTimerEventSourceImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSTimerEventSourceImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOSTimerEventSourceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr ||
        !(*id == IID_KOSTimerEventSource || *id == IID_KOSEventSource || *id == IID_KOSInterface))
        return false;
    AddRef();
    *out = static_cast<KOSTimerEventSource*>(this);
    return true;
}

bool KOSTimerEventSourceImpl::AddQueue(KOSEventQueue* queue) { return m_queues.Add(queue); }

bool KOSTimerEventSourceImpl::RemoveQueue(KOSEventQueue* queue) { return m_queues.Remove(queue); }

bool KOSTimerEventSourceImpl::HasQueue(KOSEventQueue* queue) { return m_queues.Has(queue); }

bool KOSTimerEventSourceImpl::Cast(KOSEvent* event)
{
    std::lock_guard lock(m_lock);
    return m_queues.Cast(event);
}

uint32_t KOSTimerEventSourceImpl::GetInterval()
{
    std::lock_guard lock(m_lock);
    return m_interval;
}

bool KOSTimerEventSourceImpl::SetInterval(uint32_t milliseconds)
{
    std::lock_guard control(m_control);
    const bool running = IsRunning();
    bool result = running ? Stop() : true;
    {
        std::lock_guard lock(m_lock);
        m_interval = milliseconds;
    }
    if (running && result) result = Start();
    return result;
}

bool KOSTimerEventSourceImpl::IsRepeating()
{
    std::lock_guard lock(m_lock);
    return m_repeating;
}

bool KOSTimerEventSourceImpl::SetRepeating(bool repeating)
{
    std::lock_guard control(m_control);
    const bool running = IsRunning();
    bool result = running ? Stop() : true;
    {
        std::lock_guard lock(m_lock);
        m_repeating = repeating;
    }
    if (running && result) result = Start();
    return result;
}

bool KOSTimerEventSourceImpl::Start()
{
    std::lock_guard control(m_control);
    uint32_t interval = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_running) return true;
        m_running = true;
    }
    KOSTimerManager* manager = kcore::g_timerManager;
    if (manager == nullptr || !manager->WaitReady()) {
        // No timer thread will come: the timer stays stopped.
        KOS_LOG("KOSTimerEventSourceImpl", __LINE__, "KOSTimerEventSourceImpl::Start", KOS_LOG_FAILURE, this,
                u"The timer service does not run; the timer is not started.");
        std::lock_guard lock(m_lock);
        m_running = false;
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        interval = m_interval;
    }
    manager->SetTimer(this, interval);
    return true;
}

bool KOSTimerEventSourceImpl::Stop()
{
    std::lock_guard control(m_control);
    {
        std::lock_guard lock(m_lock);
        if (!m_running) return false;
        m_running = false;
    }
    if (KOSTimerManager* manager = kcore::g_timerManager) manager->KillTimer(this);
    return true;
}

bool KOSTimerEventSourceImpl::IsRunning()
{
    std::lock_guard lock(m_lock);
    return m_running;
}

bool KOSTimerEventSourceImpl::SetTickEvent(KOSEvent* event)
{
    auto incoming = KOSRef<KOSEvent>::Hold(event);
    KOSRef<KOSEvent> old;
    {
        std::lock_guard lock(m_lock);
        old = std::move(m_tickEvent);
        m_tickEvent = std::move(incoming);
    }
    return true;
}

bool KOSTimerEventSourceImpl::GetTickEvent(KOSEvent** out)
{
    std::lock_guard lock(m_lock);
    *out = m_tickEvent.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KOSTimerEventSourceImpl::Tick()
{
    KOSRef<KOSEvent> event;
    {
        std::lock_guard lock(m_lock);
        if (!m_repeating) {
            if (KOSTimerManager* manager = kcore::g_timerManager) manager->KillTimer(this);
            m_running = false;
        }
        if (m_tickEvent) {
            event = KOSRef<KOSEvent>::Hold(m_tickEvent.get());
            KOS_EVENT_DATA* record = event->GetData();
            // Every tick writes the same values; a copy still queued from an earlier tick is never
            // written again.
            void* self = static_cast<KOSEventSource*>(this);
            if (record->context != self) record->context = self;
            if (record->accessor != &KOSEventAccessor) record->accessor = &KOSEventAccessor;
            Cast(event.get());
        }
    }
    // The timer's reference to the event goes outside its lock: a trigger event may run its
    // callback here.
}
