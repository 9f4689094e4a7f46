// Takes the events cast on an event source through a queue of its own.
#pragma once

#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"

class SourceTap {
public:
    explicit SourceTap(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventQueue(&m_queue);
        m_source->AddQueue(m_queue.Get());
    }
    ~SourceTap() { m_source->RemoveQueue(m_queue.Get()); }
    SourceTap(const SourceTap&) = delete;
    SourceTap& operator=(const SourceTap&) = delete;

    // The codes of every event cast so far.
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (KDKPtr<KOSEvent> e = Next(); e.IsValid(); e = Next()) codes.push_back(e->GetType());
        return codes;
    }
    // The oldest event not taken yet; null when there is none.
    KDKPtr<KOSEvent> Next()
    {
        KDKPtr<KOSEvent> event;
        if (m_queue->Peek(&event)) {
            KDKPtr<KOSEvent> taken;
            m_queue->WaitPop(&taken);
        }
        return event;
    }

private:
    KOSEventSource* m_source;
    KDKPtr<KOSEventQueue> m_queue;
};
