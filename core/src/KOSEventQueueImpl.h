// KOSEventQueueImpl: an unbounded FIFO of events (one reference per entry, null entries allowed)
// with a wake-up signal for its consumer.
#pragma once

#include <deque>

#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kpl/critsec.h"
#include "kpl/handle.h"

class KOSEventQueueImpl final : public KOSRefCounted<KOSEventQueue, KOSAtomicCount> {
public:
    static KOSEventQueueImpl* Create();
    ~KOSEventQueueImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool Push(KOSEvent* event) override;
    bool WaitPop(KOSEvent** out) override;
    bool Peek(KOSEvent** out) override;

private:
    explicit KOSEventQueueImpl(kpl::HANDLE wake) : m_wake(wake) {}

    kpl::CriticalSection m_lock;
    std::deque<KOSEvent*> m_events;
    const kpl::HANDLE m_wake; // automatic reset
};
