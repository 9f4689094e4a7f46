#include "KOSEventListenerCoreImpl.h"

#include <mutex>
#include <new>

KOSEventListenerCoreImpl* KOSEventListenerCoreImpl::Create(KOSEventListenerCallback* callback, bool locked)
{
    if (callback == nullptr) return nullptr;
    auto* listener = new (std::nothrow) KOSEventListenerCoreImpl(callback);
    if (listener != nullptr && locked) {
        listener->m_lock.reset(new (std::nothrow) kpl::CriticalSection());
        if (!listener->m_lock) {
            listener->Release();
            return nullptr;
        }
    }
    return listener;
}

bool KOSEventListenerCoreImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEventListener, IID_KOSInterface);
}

void KOSEventListenerCoreImpl::OnEvent(KOSEvent* event)
{
    if (m_lock) {
        std::lock_guard lock(*m_lock);
        m_callback->OnEvent(event);
    } else {
        m_callback->OnEvent(event);
    }
}
