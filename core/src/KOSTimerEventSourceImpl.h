// KOSTimerEventSourceImpl: an event source that casts its tick event from the timer thread of the
// process (KOSTimerManager) at its interval, once or repeatedly.
#pragma once

#include "KOSEventQueueSet.h"
#include "KOSRef.h"
#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSTimerEventSourceImpl final : public KOSTimerEventSource {
public:
    static KOSTimerEventSourceImpl* Create(KOSInterface* owner, uint32_t intervalMs, bool repeating,
                                          KOSEvent* tickEvent);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventSource: no filter and no hooks.
    bool AddQueue(KOSEventQueue* queue) override;
    bool RemoveQueue(KOSEventQueue* queue) override;
    bool HasQueue(KOSEventQueue* queue) override;
    bool Cast(KOSEvent* event) override;
    // KOSTimerEventSource
    uint32_t GetInterval() override;
    bool SetInterval(uint32_t milliseconds) override;
    bool IsRepeating() override;
    bool SetRepeating(bool repeating) override;
    bool Start() override;
    bool Stop() override;
    bool IsRunning() override;
    bool SetTickEvent(KOSEvent* event) override;
    bool GetTickEvent(KOSEvent** out) override;

    // One tick, on the timer thread. A one-shot timer is stopped before its tick is cast, so
    // that a listener may start it again at once.
    void Tick();

private:
    KOSTimerEventSourceImpl(KOSInterface* owner, uint32_t intervalMs, bool repeating)
        : m_interval(intervalMs), m_repeating(repeating), m_queues(owner)
    {
    }
    ~KOSTimerEventSourceImpl();

    int32_t m_refCount = 1;
    // Orders Start, Stop, SetInterval and SetRepeating of concurrent callers; never taken by the
    // timer thread, so it may be held while they wait for that thread.
    kpl::CriticalSection m_control;
    kpl::CriticalSection m_lock; // guards the four fields below; held by a tick while it casts
    uint32_t m_interval;
    bool m_repeating;
    KOSRef<KOSEvent> m_tickEvent;
    bool m_running = false;
    // Its own lock is taken inside m_lock when the timer casts, never the other way round.
    // Declared last, so that the queues go before the tick event when the timer is destroyed.
    KOSEventQueueSet m_queues;
};
