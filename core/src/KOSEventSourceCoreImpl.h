// KOSEventSourceCoreImpl: an event source with an optional filter and hooks. Casting pushes the
// event into every attached queue. The source holds one reference to its owner per attached queue.
#pragma once

#include <vector>

#include "KOSEventQueueSet.h"
#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSEventSourceCoreImpl final : public KOSEventSource, public KOSEventProcessor {
public:
    // Owner and filter are not counted by the source itself.
    static KOSEventSourceCoreImpl* Create(KOSInterface* owner, KOSEventSourceCallback* filter);

    // KOSInterface (both bases)
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventSource
    bool AddQueue(KOSEventQueue* queue) override;
    bool RemoveQueue(KOSEventQueue* queue) override;
    bool HasQueue(KOSEventQueue* queue) override;
    bool Cast(KOSEvent* event) override;
    // KOSEventProcessor
    bool AddHook(KOSEventHook* hook) override;
    bool RemoveHook(KOSEventHook* hook) override;

private:
    KOSEventSourceCoreImpl(KOSInterface* owner, KOSEventSourceCallback* filter) : m_filter(filter), m_queues(owner) {}
    ~KOSEventSourceCoreImpl() override;

    int32_t m_refCount = 1;
    KOSEventSourceCallback* const m_filter;
    // The queue set's lock and the hook lock are taken one after the other, never nested.
    KOSEventQueueSet m_queues;
    kpl::CriticalSection m_hookLock;
    std::vector<KOSEventHook*> m_hooks; // one reference each
};
