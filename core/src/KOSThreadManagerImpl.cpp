#include "KOSThreadManagerImpl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventCasting.h"
#include "KOSListImpl.h"
#include "KOSThreadCoreImpl.h"
#include "kpl/thread.h"

KOSThreadManagerImpl* KOSThreadManagerImpl::Create() { return new (std::nothrow) KOSThreadManagerImpl(); }

bool KOSThreadManagerImpl::SetUp()
{
    KOSEventFactory* factory = kcore::g_eventFactory;
    if (factory == nullptr) return false;
    KOSRef<KOSEventSource> source;
    if (!factory->CreateEventSource(this, nullptr, source.out())) return false;
    std::lock_guard lock(m_lock);
    m_source = std::move(source);
    return true;
}

void KOSThreadManagerImpl::ShutDown()
{
    std::vector<KOSThreadCoreImpl*> threads;
    KOSRef<KOSEventSource> source;
    {
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
        source = std::move(m_source);
    }
    for (KOSThreadCoreImpl* thread : threads) {
        // A thread that loses this race is unregistering itself and drops the references.
        if (!thread->EndRegistration()) continue;
        KOSRef<KOSThreadManagerImpl> self(thread->TakeManager());
        thread->Release();
        thread->Release();
        thread->Release();
    }
}

bool KOSThreadManagerImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSThreadManager, IID_KOSInterface);
}

void KOSThreadManagerImpl::Register(KOSThreadCoreImpl* thread)
{
    std::lock_guard lock(m_lock);
    m_threads.push_back(thread);
    thread->AddRef();
    thread->AddRef();
    thread->AddRef();
    thread->SetRegistered(m_nextId++, this);
    // The event carries a reference of its own, so that its listeners can still read the thread
    // when it has ended and been released before the event reached them.
    thread->AddRef();
    KOSCastThreadManagerEvent(m_source.get(), thread, 0, true);
}

void KOSThreadManagerImpl::Unregister(KOSThreadCoreImpl* thread)
{
    std::lock_guard lock(m_lock);
    auto it = std::find(m_threads.begin(), m_threads.end(), thread);
    if (it != m_threads.end()) m_threads.erase(it);
    thread->Release();
    thread->Release();
    // The third reference goes with the event and is dropped once every listener has seen it.
    KOSCastThreadManagerEvent(m_source.get(), thread, 1, true);
}

std::vector<KOSRef<KOSThreadCoreImpl>> KOSThreadManagerImpl::Snapshot()
{
    std::lock_guard lock(m_lock);
    std::vector<KOSRef<KOSThreadCoreImpl>> threads;
    threads.reserve(m_threads.size());
    for (KOSThreadCoreImpl* thread : m_threads) threads.push_back(KOSRef<KOSThreadCoreImpl>::Hold(thread));
    return threads;
}

bool KOSThreadManagerImpl::GetThreads(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag)
{
    // The states are read outside the manager's lock, so that no thread lock is ever taken inside
    // it.
    *out = nullptr;
    KOSRef<KOSListImpl> list(KOSListImpl::Create());
    if (!list) return false;
    for (const auto& thread : Snapshot()) {
        uint32_t state = thread->GetState();
        if ((state & includeMask) == includeMask && (state & excludeMask) == 0) list->AddTail(thread.get());
    }
    *out = list.release();
    return true;
}

void KOSThreadManagerImpl::Sleep(uint32_t milliseconds) { kpl::Sleep(milliseconds); }

void KOSThreadManagerImpl::Yield(bool sleepOneMillisecond) { kpl::Sleep(sleepOneMillisecond ? 1 : 0); }

bool KOSThreadManagerImpl::GetCurrentThread(KOSThread** out)
{
    *out = nullptr;
    for (auto& thread : Snapshot()) {
        if (thread->IsCurrentThread()) {
            *out = thread.release();
            return true;
        }
    }
    return false;
}

bool KOSThreadManagerImpl::GetEventSource(KOSEventSource** out)
{
    std::lock_guard lock(m_lock);
    *out = m_source.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}
