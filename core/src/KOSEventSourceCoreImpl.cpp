#include "KOSEventSourceCoreImpl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KOSRef.h"
#include "kpl/interlocked.h"

KOSEventSourceCoreImpl* KOSEventSourceCoreImpl::Create(KOSInterface* owner, KOSEventSourceCallback* filter)
{
    return new (std::nothrow) KOSEventSourceCoreImpl(owner, filter);
}

KOSEventSourceCoreImpl::~KOSEventSourceCoreImpl()
{
    // Only a source that its owner does not hold can go with queues attached.
    m_queues.Clear();
    for (KOSEventHook* hook : m_hooks) hook->Release();
}

uint32_t KOSEventSourceCoreImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSEventSourceCoreImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOSEventSourceCoreImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSEventSource || *id == IID_KOSInterface)
        *out = static_cast<KOSEventSource*>(this);
    else if (*id == IID_KOSEventProcessor)
        *out = static_cast<KOSEventProcessor*>(this);
    else
        return false;
    AddRef();
    return true;
}

bool KOSEventSourceCoreImpl::AddQueue(KOSEventQueue* queue) { return m_queues.Add(queue); }

bool KOSEventSourceCoreImpl::RemoveQueue(KOSEventQueue* queue) { return m_queues.Remove(queue); }

bool KOSEventSourceCoreImpl::HasQueue(KOSEventQueue* queue) { return m_queues.Has(queue); }

bool KOSEventSourceCoreImpl::Cast(KOSEvent* event)
{
    if (m_filter != nullptr && !m_filter->FilterEvent(event)) return false;
    {
        // The hooks are called from a copy, so that a hook may add or remove hooks.
        std::vector<KOSRef<KOSEventHook>> hooks;
        {
            std::lock_guard lock(m_hookLock);
            for (KOSEventHook* hook : m_hooks) hooks.push_back(KOSRef<KOSEventHook>::Hold(hook));
        }
        for (const auto& hook : hooks)
            if (!hook->OnEvent(event)) return false;
    }
    return m_queues.Cast(event);
}

bool KOSEventSourceCoreImpl::AddHook(KOSEventHook* hook)
{
    if (hook == nullptr) return false;
    std::lock_guard lock(m_hookLock);
    if (std::find(m_hooks.begin(), m_hooks.end(), hook) == m_hooks.end()) {
        hook->AddRef();
        m_hooks.push_back(hook);
    }
    return true;
}

bool KOSEventSourceCoreImpl::RemoveHook(KOSEventHook* hook)
{
    KOSRef<KOSEventHook> removed;
    std::lock_guard lock(m_hookLock);
    auto it = std::find(m_hooks.begin(), m_hooks.end(), hook);
    if (it != m_hooks.end()) {
        removed.reset(*it);
        m_hooks.erase(it);
    }
    return true;
}
