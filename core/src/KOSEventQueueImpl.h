// KOSEventQueueImpl: an unbounded FIFO of events (one reference per entry, null entries allowed)
// for one consumer thread. A push wakes the consumer only when it is waiting, so a burst of
// events costs one wake-up and the consumer then takes them one after another without waiting.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"

class KOSEventQueueImpl final : public KOSRefCounted<KOSEventQueue, KOSAtomicCount> {
public:
    static KOSEventQueueImpl* Create();
    ~KOSEventQueueImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Push(KOSEvent* event) override;
    bool WaitPop(KOSEvent** out) override;
    bool Peek(KOSEvent** out) override;

private:
    KOSEventQueueImpl() = default;

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<KOSEvent*> m_events; // under m_lock
    unsigned m_waiting = 0;         // under m_lock: threads in WaitPop's wait
};
