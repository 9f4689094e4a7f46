#include "KOSEventCasterControlImpl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KOSRefCounted.h"
#include "kpl/interlocked.h"

KOSEventCasterControlImpl* KOSEventCasterControlImpl::Create() { return new (std::nothrow) KOSEventCasterControlImpl(); }

KOSEventCasterControlImpl::~KOSEventCasterControlImpl()
{
    for (KOSEventListener* listener : m_listeners) listener->Release();
}

uint32_t KOSEventCasterControlImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSEventCasterControlImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n != 0) return static_cast<uint32_t>(n);
    {
        // A cast on another thread holds the lock until it has ended.
        std::lock_guard lock(m_lock);
        if (m_castDepth > 0) {
            m_destroyPending = true;
            return 0;
        }
    }
    delete this;
    return 0;
}

bool KOSEventCasterControlImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KOSEventCasterControlImpl::IsPending(KOSEventListener* listener) const
{
    return std::find(m_pendingRemovals.begin(), m_pendingRemovals.end(), listener) != m_pendingRemovals.end();
}

bool KOSEventCasterControlImpl::IsListed(KOSEventListener* listener) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

bool KOSEventCasterControlImpl::AddListener(KOSEventListener* listener)
{
    if (listener == nullptr) return false;
    std::lock_guard lock(m_lock);
    if (m_castDepth > 0 && IsPending(listener)) {
        std::erase(m_pendingRemovals, listener); // it is still listed
        return true;
    }
    if (!IsListed(listener)) {
        listener->AddRef();
        m_listeners.push_back(listener);
    }
    return true;
}

bool KOSEventCasterControlImpl::RemoveListener(KOSEventListener* listener)
{
    KOSEventListener* removed = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_castDepth > 0) {
            if (IsPending(listener)) return false;
            if (IsListed(listener)) m_pendingRemovals.push_back(listener);
            return true;
        }
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it != m_listeners.end()) {
            removed = *it;
            m_listeners.erase(it);
        }
    }
    if (removed != nullptr) removed->Release();
    return true;
}

bool KOSEventCasterControlImpl::HasListener(KOSEventListener* listener)
{
    std::lock_guard lock(m_lock);
    if (m_castDepth > 0 && IsPending(listener)) return false;
    return IsListed(listener);
}

bool KOSEventCasterControlImpl::Cast(KOSEvent* event)
{
    std::vector<KOSEventListener*> removed;
    bool destroy = false;
    {
        std::lock_guard lock(m_lock);
        ++m_castDepth;
        // Listeners added during this cast are not called by it; removals wait for its end, so
        // the first `count` entries stay where they are.
        const size_t count = m_listeners.size();
        for (size_t i = 0; i < count; ++i) {
            KOSEventListener* listener = m_listeners[i];
            if (!IsPending(listener)) listener->OnEvent(event);
        }
        if (--m_castDepth == 0) {
            for (KOSEventListener* listener : m_pendingRemovals) {
                auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
                if (it != m_listeners.end()) {
                    removed.push_back(*it);
                    m_listeners.erase(it);
                }
            }
            m_pendingRemovals.clear();
            destroy = m_destroyPending;
        }
    }
    for (KOSEventListener* listener : removed) listener->Release();
    if (destroy) delete this;
    return true;
}
