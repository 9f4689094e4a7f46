#include "KOSEventQueueImpl.h"

#include <mutex>
#include <new>

#include "kpl/event.h"

KOSEventQueueImpl* KOSEventQueueImpl::Create()
{
    kpl::HANDLE wake = kpl::CreateEvent(kpl::EventReset::Auto, false);
    if (wake == nullptr) return nullptr;
    auto* queue = new (std::nothrow) KOSEventQueueImpl(wake);
    if (queue == nullptr) kpl::CloseHandle(wake);
    return queue;
}

KOSEventQueueImpl::~KOSEventQueueImpl()
{
    for (KOSEvent* event : m_events)
        if (event != nullptr) event->Release();
    kpl::CloseHandle(m_wake);
}

bool KOSEventQueueImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEventQueue, IID_KOSInterface);
}

bool KOSEventQueueImpl::Push(KOSEvent* event)
{
    std::lock_guard lock(m_lock);
    if (event != nullptr) event->AddRef();
    m_events.push_back(event);
    kpl::SetEvent(m_wake);
    return true;
}

bool KOSEventQueueImpl::WaitPop(KOSEvent** out)
{
    *out = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_events.empty()) {
            *out = m_events.front();
            m_events.pop_front();
            kpl::ResetEvent(m_wake);
            return *out != nullptr;
        }
    }
    kpl::WaitForSingleObject(m_wake, kpl::INFINITE);
    std::lock_guard lock(m_lock);
    if (!m_events.empty()) {
        *out = m_events.front();
        m_events.pop_front();
    }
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
