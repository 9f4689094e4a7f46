#include "KOSEventQueueImpl.h"

#include <new>

KOSEventQueueImpl* KOSEventQueueImpl::Create() { return new (std::nothrow) KOSEventQueueImpl(); }

KOSEventQueueImpl::~KOSEventQueueImpl()
{
    for (KOSEvent* event : m_events)
        if (event != nullptr) event->Release();
}

bool KOSEventQueueImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEventQueue, IID_KOSInterface);
}

bool KOSEventQueueImpl::Push(KOSEvent* event)
{
    if (event != nullptr) event->AddRef();
    bool wake;
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(event);
        wake = m_waiting != 0;
    }
    if (wake) m_ready.notify_one();
    return true;
}

bool KOSEventQueueImpl::WaitPop(KOSEvent** out)
{
    std::unique_lock lock(m_lock);
    if (m_events.empty()) {
        ++m_waiting;
        m_ready.wait(lock, [&] { return !m_events.empty(); });
        --m_waiting;
    }
    *out = m_events.front();
    m_events.pop_front();
    return *out != nullptr;
}

bool KOSEventQueueImpl::Peek(KOSEvent** out)
{
    std::lock_guard lock(m_lock);
    *out = nullptr;
    if (m_events.empty()) return false;
    *out = m_events.front();
    if (*out != nullptr) (*out)->AddRef();
    return true;
}
