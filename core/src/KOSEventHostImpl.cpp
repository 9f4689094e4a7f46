#include "KOSEventHostImpl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventQueueImpl.h"
#include "KOSRefCounted.h"
#include "KOSServiceManagerImpl.h"
#include "kpl/interlocked.h"

namespace {

// Starts and stops the threads of every host with the core's services.
class KOSEventHostService final : public KOSServiceCallback {
public:
    bool Start() override;
    bool Stop() override;
};

// The process-wide state of the hosts; it outlives every core of the process.
struct Hosts {
    kpl::CriticalSection lock; // guards the fields below
    std::vector<KOSEventHostImpl*> hosts; // one reference each
    KOSEventHostImpl* defaultHost = nullptr; // the core's reference
    bool started = false;
    KOSEventHostService* service = nullptr;
};

Hosts& State()
{
    static Hosts state;
    return state;
}

bool KOSEventHostService::Start()
{
    Hosts& state = State();
    std::lock_guard lock(state.lock);
    for (KOSEventHostImpl* host : state.hosts) host->StartThread();
    state.started = true;
    return true;
}

bool KOSEventHostService::Stop()
{
    Hosts& state = State();
    std::vector<KOSRef<KOSEventHostImpl>> hosts;
    {
        std::lock_guard lock(state.lock);
        state.started = false;
        for (KOSEventHostImpl* host : state.hosts) hosts.push_back(KOSRef<KOSEventHostImpl>::Hold(host));
    }
    // Joined outside the lock: a listener still running on a host thread may create or release a
    // host, which takes the lock.
    for (const auto& host : hosts) host->StopThread();
    return true;
}

// Attached to a source in place of a host's queue: pushes on only what its test admits. Nothing
// waits on it or peeks into it.
class KOSEventGate final : public KOSRefCounted<KOSEventQueue, KOSAtomicCount> {
public:
    KOSEventGate(KOSEventQueue* target, KOSEventHostImpl::Admit admit)
        : m_target(KOSRef<KOSEventQueue>::Hold(target)), m_admit(std::move(admit))
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSEventQueue*>(this), id, out, IID_KOSEventQueue, IID_KOSInterface);
    }
    bool Push(KOSEvent* event) override { return event != nullptr && !m_admit(event) ? true : m_target->Push(event); }
    bool WaitPop(KOSEvent** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Peek(KOSEvent** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    KOSRef<KOSEventQueue> m_target;
    KOSEventHostImpl::Admit m_admit;
};

} // namespace

bool KOSEventHostImpl::Create(KOSEventHost** out)
{
    *out = nullptr;
    KOSRef<KOSEventHostImpl> host(new (std::nothrow) KOSEventHostImpl());
    if (!host) return false;
    host->m_lock.reset(KOSThreadSyncImpl::Create());
    host->m_queue.reset(KOSEventQueueImpl::Create());
    if (!host->m_lock || !host->m_queue) return false;
    Hosts& state = State();
    {
        std::lock_guard lock(state.lock);
        host->AddRef();
        state.hosts.push_back(host.get());
        kpl::InterlockedExchange(&host->m_listed, 1);
        if (state.started) host->StartThread();
    }
    *out = host.release();
    return true;
}

bool KOSEventHostImpl::SetUpHosts()
{
    Hosts& state = State();
    if (state.service == nullptr) state.service = new (std::nothrow) KOSEventHostService();
    KOSEventHost* host = nullptr;
    if (!Create(&host)) return false;
    {
        std::lock_guard lock(state.lock);
        if (state.defaultHost != nullptr) state.defaultHost->Release();
        state.defaultHost = static_cast<KOSEventHostImpl*>(host);
    }
    if (state.service != nullptr && kcore::g_serviceManager != nullptr)
        kcore::g_serviceManager->AddCallback(state.service);
    return state.service != nullptr;
}

void KOSEventHostImpl::ShutDownHosts()
{
    Hosts& state = State();
    // Removing the callback stops the hosts when the services still run.
    if (state.service != nullptr && kcore::g_serviceManager != nullptr)
        kcore::g_serviceManager->RemoveCallback(state.service);
    KOSEventHostImpl* defaultHost = nullptr;
    std::vector<KOSEventHostImpl*> hosts;
    {
        std::lock_guard lock(state.lock);
        defaultHost = std::exchange(state.defaultHost, nullptr);
        hosts.swap(state.hosts);
        state.started = false;
    }
    // A host that loses this race is taking itself out and drops the array's reference itself.
    std::vector<KOSEventHostImpl*> arrayReferences;
    for (KOSEventHostImpl* host : hosts)
        if (kpl::InterlockedCompareExchange(&host->m_listed, 0, 1) == 1) arrayReferences.push_back(host);
    if (defaultHost != nullptr) defaultHost->Release();
    for (KOSEventHostImpl* host : arrayReferences) host->Release();
    delete state.service;
    state.service = nullptr;
}

bool KOSEventHostImpl::GetDefaultHost(KOSEventHost** out)
{
    Hosts& state = State();
    std::lock_guard lock(state.lock);
    *out = state.defaultHost;
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KOSEventHostImpl::Unlist(KOSEventHostImpl* host)
{
    Hosts& state = State();
    {
        std::lock_guard lock(state.lock);
        std::erase(state.hosts, host);
    }
    // The array's reference, dropped outside the lock: the destruction joins the host's thread.
    host->Release();
}

KOSEventHostImpl::~KOSEventHostImpl()
{
    {
        std::lock_guard lock(m_threadLock);
        // Released by a listener on its own thread: the dispatch loop must not touch the host again.
        if (m_thread && m_thread->IsCurrentThread() && m_runAlive != nullptr) *m_runAlive = false;
    }
    StopThread();
    for (auto& [source, listeners] : m_listeners)
        for (KOSEventListener* listener : listeners) listener->Release();
}

uint32_t KOSEventHostImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSEventHostImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n == 0) {
        delete this;
        return 0;
    }
    if (n == 1 && kpl::InterlockedCompareExchange(&m_listed, 0, 1) == 1) {
        Unlist(this);
        return 0;
    }
    return static_cast<uint32_t>(n);
}

bool KOSEventHostImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || !(*id == IID_KOSEventHost || *id == IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KOSEventHost*>(this);
    return true;
}

bool KOSEventHostImpl::AddListener(KOSEventSource* source, KOSEventListener* listener)
{
    if (source == nullptr || listener == nullptr) return false;
    KOSScopedLock lock(m_lock.get());
    auto [entry, added] = m_listeners.try_emplace(static_cast<void*>(source));
    if (added) source->AddQueue(m_queue.get());
    std::vector<KOSEventListener*>& listeners = entry->second;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listener->AddRef();
        listeners.push_back(listener);
    }
    return true;
}

bool KOSEventHostImpl::AddAdmittedListener(KOSEventSource* source, KOSEventListener* listener, Admit admit)
{
    if (source == nullptr || listener == nullptr || !admit) return false;
    KOSScopedLock lock(m_lock.get());
    void* key = static_cast<void*>(source);
    if (m_listeners.count(key) != 0) return false;
    KOSRef<KOSEventQueue> gate(new (std::nothrow) KOSEventGate(m_queue.get(), std::move(admit)));
    if (!gate) return false;
    listener->AddRef();
    m_listeners[key].push_back(listener);
    source->AddQueue(gate.get());
    m_gates.emplace(key, std::move(gate));
    return true;
}

bool KOSEventHostImpl::RemoveListener(KOSEventSource* source, KOSEventListener* listener)
{
    KOSScopedLock lock(m_lock.get());
    auto entry = m_listeners.find(static_cast<void*>(source));
    if (entry == m_listeners.end()) return true;
    std::vector<KOSEventListener*>& listeners = entry->second;
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end()) return true;
    listeners.erase(it);
    listener->Release();
    if (listeners.empty()) {
        m_listeners.erase(entry);
        auto gate = m_gates.find(static_cast<void*>(source));
        if (gate == m_gates.end()) {
            source->RemoveQueue(m_queue.get());
        } else {
            source->RemoveQueue(gate->second.get());
            m_gates.erase(gate);
        }
    }
    return true;
}

bool KOSEventHostImpl::HasListener(KOSEventSource* source, KOSEventListener* listener)
{
    KOSScopedLock lock(m_lock.get());
    auto entry = m_listeners.find(static_cast<void*>(source));
    if (entry == m_listeners.end()) return false;
    return std::find(entry->second.begin(), entry->second.end(), listener) != entry->second.end();
}

uint32_t KOSEventHostImpl::Run()
{
    bool alive = true;
    m_runAlive = &alive;
    // The loop keeps its own references to the queue and the lock: a listener may release the
    // host's last reference, and the host is then destroyed under the loop.
    auto queue = KOSRef<KOSEventQueue>::Hold(m_queue.get());
    auto lock = KOSRef<KOSThreadSyncImpl>::Hold(m_lock.get());
    for (;;) {
        KOSRef<KOSEvent> event;
        if (!queue->WaitPop(event.out())) break;
        Deliver(event.get(), lock.get());
        if (!alive) return 0;
    }
    m_runAlive = nullptr;
    return 0;
}

void KOSEventHostImpl::Deliver(KOSEvent* event, KOSThreadSync* lock)
{
    KOS_EVENT_DATA* record = event->GetData();
    void* source = record->accessor != nullptr ? record->accessor(record->context, 1) : nullptr;
    KOSScopedLock held(lock);
    auto entry = m_listeners.find(source);
    if (entry == m_listeners.end()) return; // nobody listens to that source: dropped
    // A copy, so that listeners may register and remove listeners (with effect from the next
    // event) and may even destroy the host.
    std::vector<KOSRef<KOSEventListener>> listeners;
    for (KOSEventListener* listener : entry->second) listeners.push_back(KOSRef<KOSEventListener>::Hold(listener));
    for (auto& listener : listeners) {
        listener->OnEvent(event);
        listener.reset();
    }
}

void KOSEventHostImpl::StartThread()
{
    std::lock_guard lock(m_threadLock);
    KOSThreadFactory* factory = kcore::g_threadFactory;
    if (m_thread || factory == nullptr) return;
    if (factory->CreateThread(this, u"Event Host", KOS_THREAD_PRIORITY_NORMAL, 0, m_thread.out())) m_thread->Start();
}

void KOSEventHostImpl::StopThread()
{
    std::lock_guard lock(m_threadLock);
    if (!m_thread) return;
    m_queue->Push(nullptr);
    m_thread->Stop();
    m_thread.reset();
}
