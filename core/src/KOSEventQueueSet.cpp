#include "KOSEventQueueSet.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "KOSRef.h"

KOSEventQueueSet::~KOSEventQueueSet() { Clear(); }

bool KOSEventQueueSet::Add(KOSEventQueue* queue)
{
    if (queue == nullptr) return false;
    std::lock_guard lock(m_lock);
    if (std::find(m_queues.begin(), m_queues.end(), queue) != m_queues.end()) return true;
    queue->AddRef();
    m_queues.push_back(queue);
    if (m_owner != nullptr) m_owner->AddRef();
    return true;
}

bool KOSEventQueueSet::Remove(KOSEventQueue* queue)
{
    KOSRef<KOSEventQueue> removed;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find(m_queues.begin(), m_queues.end(), queue);
        if (it == m_queues.end()) return true;
        removed.reset(*it);
        m_queues.erase(it);
    }
    if (m_owner != nullptr) m_owner->Release();
    return true;
}

bool KOSEventQueueSet::Has(KOSEventQueue* queue)
{
    std::lock_guard lock(m_lock);
    return std::find(m_queues.begin(), m_queues.end(), queue) != m_queues.end();
}

void KOSEventQueueSet::Clear()
{
    std::vector<KOSEventQueue*> queues;
    {
        std::lock_guard lock(m_lock);
        queues = std::exchange(m_queues, {});
    }
    for (KOSEventQueue* queue : queues) {
        queue->Release();
        if (m_owner != nullptr) m_owner->Release();
    }
}

bool KOSEventQueueSet::Cast(KOSEvent* event)
{
    bool all = true;
    std::lock_guard lock(m_lock);
    for (KOSEventQueue* queue : m_queues)
        if (!queue->Push(event)) all = false;
    if (event != nullptr) {
        KOS_EVENT_DATA* record = event->GetData();
        if (record->accessor != nullptr) record->accessor(record->context, 1);
    }
    return all;
}
