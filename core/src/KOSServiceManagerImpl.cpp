#include "KOSServiceManagerImpl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventCasting.h"
#include "KOSListImpl.h"
#include "KOSServiceCoreImpl.h"

KOSServiceManagerImpl* KOSServiceManagerImpl::Create() { return new (std::nothrow) KOSServiceManagerImpl(); }

bool KOSServiceManagerImpl::SetUp()
{
    KOSEventFactory* factory = kcore::g_eventFactory;
    if (factory != nullptr) {
        KOSRef<KOSEventSource> source;
        if (!factory->CreateEventSource(static_cast<KOSServiceManager*>(this), nullptr, source.out())) return false;
        std::lock_guard lock(m_serviceLock);
        m_source = std::move(source);
    }
    // The first service of the process: id 0. Its state bit 1 means nothing to the core.
    KOSRef<KOSService> systemServices;
    if (!KOSServiceCoreImpl::Create(u"System Services", u"This service manages system and module services.", this,
                                    0x2, systemServices.out()))
        return false;
    std::lock_guard lock(m_callbackLock);
    m_systemServices = std::move(systemServices);
    return true;
}

void KOSServiceManagerImpl::ShutDown()
{
    KOSRef<KOSService> systemServices;
    {
        std::lock_guard lock(m_callbackLock);
        systemServices = std::move(m_systemServices);
        m_callbacks.clear();
        m_started = false;
    }
    systemServices.reset();

    std::vector<KOSServiceCoreImpl*> services;
    KOSRef<KOSEventSource> source;
    {
        std::lock_guard lock(m_serviceLock);
        services.swap(m_services);
        source = std::move(m_source);
    }
    for (KOSServiceCoreImpl* service : services) {
        // A service that loses this race is unregistering itself and drops the references.
        if (!service->EndRegistration()) continue;
        KOSRef<KOSServiceManagerImpl> self(service->TakeManager());
        service->Release();
        service->Release();
        service->Release();
    }
}

bool KOSServiceManagerImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSServiceManager, IID_KOSInterface);
}

void KOSServiceManagerImpl::Register(KOSServiceCoreImpl* service)
{
    std::lock_guard lock(m_serviceLock);
    m_services.push_back(service);
    service->AddRef();
    service->AddRef();
    service->AddRef();
    service->SetRegistered(m_nextId++, this);
    // The event carries a reference of its own (see the thread manager).
    service->AddRef();
    KOSCastServiceManagerEvent(m_source.get(), service, 0, true);
}

void KOSServiceManagerImpl::Unregister(KOSServiceCoreImpl* service)
{
    std::lock_guard lock(m_serviceLock);
    std::erase(m_services, service);
    service->Release();
    service->Release();
    KOSCastServiceManagerEvent(m_source.get(), service, 1, true);
}

bool KOSServiceManagerImpl::GetServices(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag)
{
    *out = nullptr;
    std::vector<KOSRef<KOSServiceCoreImpl>> services;
    {
        std::lock_guard lock(m_serviceLock);
        for (KOSServiceCoreImpl* service : m_services) services.push_back(KOSRef<KOSServiceCoreImpl>::Hold(service));
    }
    // The states are read outside the list lock: a service's lock is held while its callback
    // runs, and a callback may create a service.
    KOSRef<KOSListImpl> list(KOSListImpl::Create());
    if (!list) return false;
    for (const auto& service : services) {
        uint32_t state = service->GetState();
        if ((state & includeMask) == includeMask && (state & excludeMask) == 0) list->AddTail(service.get());
    }
    *out = list.release();
    return true;
}

bool KOSServiceManagerImpl::GetEventSource(KOSEventSource** out)
{
    std::lock_guard lock(m_serviceLock);
    *out = m_source.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KOSServiceManagerImpl::Start()
{
    std::lock_guard lock(m_callbackLock);
    if (m_started) return true;
    // By index: a callback may add callbacks while it starts, and they are started in turn.
    for (size_t i = 0; i < m_callbacks.size(); ++i) m_callbacks[i]->Start();
    m_started = true;
    return true;
}

bool KOSServiceManagerImpl::Stop()
{
    std::lock_guard lock(m_callbackLock);
    if (!m_started) return true;
    for (size_t i = m_callbacks.size(); i-- > 0;)
        if (i < m_callbacks.size()) m_callbacks[i]->Stop();
    m_started = false;
    return true;
}

bool KOSServiceManagerImpl::AddCallback(KOSServiceCallback* callback)
{
    if (callback == nullptr) return false;
    std::lock_guard lock(m_callbackLock);
    if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) != m_callbacks.end()) return false;
    m_callbacks.push_back(callback);
    if (m_started) callback->Start();
    return true;
}

void KOSServiceManagerImpl::RemoveCallback(KOSServiceCallback* callback)
{
    std::lock_guard lock(m_callbackLock);
    auto it = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    if (it == m_callbacks.end()) return;
    m_callbacks.erase(it);
    if (m_started) callback->Stop();
}
