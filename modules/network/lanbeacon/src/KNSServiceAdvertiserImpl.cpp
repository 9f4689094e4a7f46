#include "KNSServiceAdvertiserImpl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "KNSAdvertisement.h"
#include "kdk/KDKCore.h"

namespace {

constexpr uint32_t kReceiveBuffer = 32768;
constexpr uint32_t kAddressRefreshMs = 10000;

// Holds a service until an event about it has reached every listener.
class ServiceTrigger final : public KOSEventTriggerCallback {
public:
    explicit ServiceTrigger(KNSServiceImpl* service) : m_service(service) { m_service->AddRef(); }
    void OnTriggered() override
    {
        m_service->Release();
        delete this;
    }

private:
    KNSServiceImpl* m_service;
};

KNSServiceImpl* Known(const std::vector<KNSServiceImpl*>& services, KNSService* service)
{
    for (KNSServiceImpl* known : services)
        if (known->SameAs(service)) return known;
    return nullptr;
}

} // namespace

KNSServiceAdvertiserImpl* KNSServiceAdvertiserImpl::Create(KNSNetworkServices* network, KNSAdvertiserSettings settings)
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* advertiser = new (std::nothrow) KNSServiceAdvertiserImpl(network, settings);
    if (advertiser == nullptr) return nullptr;
    advertiser->m_serviceType = KDKEventFactory->GetEventType(&KNS_EVENT_TYPE_SERVICE);
    advertiser->m_timerType = KDKEventFactory->GetEventType(&KNS_EVENT_TYPE_ADVERTISER_TIMER);
    const KOS_EVENT_DATA tick{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(advertiser->m_timerType, 0, 0), nullptr, nullptr};
    KDKPtr<KOSEvent> tickEvent;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &advertiser->m_source) ||
        !KDKEventFactory->CreateEvent(&tick, &tickEvent) ||
        !KDKEventFactory->CreateTimerEventSource(nullptr, KNS_ADVERTISE_PERIOD_MS, true, tickEvent.Get(),
                                                 &advertiser->m_timer) ||
        !KDKEventFactory->CreateEventListener(advertiser, false, &advertiser->m_listener)) {
        delete advertiser;
        return nullptr;
    }
    return advertiser;
}

KNSServiceAdvertiserImpl::~KNSServiceAdvertiserImpl()
{
    Stop();
    for (KNSServiceImpl* service : m_services) service->Release();
}

uint32_t KNSServiceAdvertiserImpl::AddRef()
{
    const uint32_t count = ++m_count;
    if (count == 3) Start();
    return count;
}

uint32_t KNSServiceAdvertiserImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSServiceAdvertiserImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSServiceAdvertiser || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSServiceAdvertiser*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KNSServiceAdvertiserImpl::Now()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_clock) return m_clock();
    return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
}

void KNSServiceAdvertiserImpl::SetClock(std::function<uint32_t()> clock)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_clock = std::move(clock);
}

uint32_t KNSServiceAdvertiserImpl::NextInstance()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_nextInstance++;
}

void KNSServiceAdvertiserImpl::Cast(uint8_t code, KNSServiceImpl* service)
{
    KOS_OBJECT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_serviceType, 0, code);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.subject = static_cast<KNSService*>(service);
    record.subjectAccessor = KOSEventAccessor;
    auto* trigger = new (std::nothrow) ServiceTrigger(service);
    if (trigger == nullptr) return;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateTriggerEvent(&record, trigger, &event) || !event.IsValid()) {
        trigger->OnTriggered();
        return;
    }
    m_source->Cast(event.Get());
}

bool KNSServiceAdvertiserImpl::Advertise(KNSService* service)
{
    if (service == nullptr) return false;
    // Descriptions come from the factory of this module.
    KDKPtr<KNSServiceImpl> held(static_cast<KNSServiceImpl*>(service));
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (KNSServiceImpl* known = Known(m_services, service)) {
        if (!known->IsLocal()) known->SetTimeStamp(Now());
        return false;
    }
    // A flood of made-up services must not grow the table without end.
    if (!held->IsLocal() && m_remoteCount >= KNS_MAX_REMOTE_SERVICES) return false;
    try {
        m_services.push_back(held.Get());
    } catch (const std::bad_alloc&) {
        return false;
    }
    held->AddRef();
    if (!held->IsLocal()) ++m_remoteCount;
    Cast(KNS_SERVICE_ADDED, held.Get());
    return true;
}

bool KNSServiceAdvertiserImpl::Withdraw(KNSService* service)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = std::find_if(m_services.begin(), m_services.end(),
                                 [&](KNSServiceImpl* known) { return known->SameAs(service); });
    if (it == m_services.end()) return false;
    KNSServiceImpl* removed = *it;
    m_services.erase(it);
    if (!removed->IsLocal()) --m_remoteCount;
    Cast(KNS_SERVICE_REMOVED, removed);
    removed->Release(); // the trigger keeps it until every listener has had the event
    return true;
}

bool KNSServiceAdvertiserImpl::GetServices(KOSArray** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out) || *out == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (KNSServiceImpl* service : m_services) (*out)->Add(static_cast<KNSService*>(service));
    return true;
}

bool KNSServiceAdvertiserImpl::GetEventSource(KOSEventSource** out)
{
    m_source.Get()->AddRef();
    *out = m_source.Get();
    return true;
}

void KNSServiceAdvertiserImpl::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_started || !KDKSocketFactory.IsValid()) return;
    if (!KDKSocketFactory->CreateUdpSocket(&m_socket) || !m_socket.IsValid()) return;
    m_started = true;
    if (m_socket->BindPort(m_settings.port) && KDKThreadFactory.IsValid() &&
        KDKThreadFactory->CreateThread(this, u"Service Advertiser", KOS_THREAD_PRIORITY_NORMAL, 0, &m_thread) &&
        m_thread.IsValid()) {
        m_receiving = true;
        m_thread->Start();
    } else {
        m_thread.Release();
        m_socket.Release();
    }
    m_timer->Start();
    KDKPtr<KOSEventHost> host;
    if (KDKEventFactory->GetEventHost(&host) && host.IsValid()) host->AddListener(m_timer.Get(), m_listener.Get());
}

void KNSServiceAdvertiserImpl::Stop()
{
    KDKPtr<KOSThread> thread;
    KDKPtr<KOSSocket> socket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_started) return;
        m_started = false;
        m_receiving = false;
        thread = m_thread;
        m_thread.Release();
        socket = m_socket;
        if (socket.IsValid()) socket->Close(); // ends a pending receive
    }
    // Outside the lock: the receiving thread takes it to add what it heard.
    if (thread.IsValid()) thread->Stop();
    KDKPtr<KOSEventHost> host;
    if (KDKEventFactory.IsValid() && KDKEventFactory->GetEventHost(&host) && host.IsValid())
        host->RemoveListener(m_timer.Get(), m_listener.Get());
    m_timer->Stop();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_socket.Release();
}

uint32_t KNSServiceAdvertiserImpl::BoundPort()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    uint32_t port = 0;
    return m_socket.IsValid() && m_socket->GetLocalPort(&port) ? port : 0;
}

void KNSServiceAdvertiserImpl::OnEvent(KOSEvent* event)
{
    if (event != nullptr && KOSEventTypeOf(event->GetType()) == (m_timerType & 0xFFF)) Tick();
}

void KNSServiceAdvertiserImpl::Tick()
{
    std::vector<KDKPtr<KNSServiceImpl>> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        copy.assign(m_services.begin(), m_services.end());
    }
    const uint32_t now = Now();
    for (const KDKPtr<KNSServiceImpl>& service : copy) {
        if (!service->IsLocal()) {
            if (now - service->TimeStamp() > KNS_SERVICE_EXPIRY_MS) Withdraw(service.Get());
        } else {
            Send(service.Get());
        }
    }
}

void KNSServiceAdvertiserImpl::Send(KNSServiceImpl* service)
{
    KDKPtr<KOSSocket> socket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        socket = m_socket;
    }
    if (!socket.IsValid()) return;
    const std::vector<uint8_t> datagram = KNSEncodeAdvertisement(*service->GetServiceId(), service->GetInstance(),
                                                                 service->Name(), service->GetData(),
                                                                 service->GetDataSize());
    uint32_t sent = 0;
    // A failed send is tried again at the next tick.
    socket->SendTo(datagram.data(), static_cast<uint32_t>(datagram.size()), &sent, m_settings.destination,
                   m_settings.destinationPort);
}

void KNSServiceAdvertiserImpl::RefreshLocalAddresses()
{
    std::vector<uint32_t> addresses;
    KDKPtr<KOSArray> list;
    if (m_network.IsValid() && m_network->GetLocalAddresses(&list, false) && list.IsValid()) {
        for (uint32_t i = 0; i < list->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            KDKPtr<KOSData> data;
            if (!list->GetAt(i, &item) || item == nullptr ||
                !item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || data->GetSize() != 4)
                continue;
            uint32_t address = 0;
            std::memcpy(&address, data->GetBuffer(), 4);
            addresses.push_back(address);
        }
    }
    std::lock_guard<std::mutex> lock(m_addressLock);
    m_localAddresses = std::move(addresses);
    m_addressesRead = Now();
}

void KNSServiceAdvertiserImpl::Receive(const uint8_t* bytes, size_t size, uint32_t sender)
{
    KNSAdvertisement advertisement;
    // Anybody on the network can send anything: a datagram that is not a whole, valid
    // advertisement is dropped on its own and reception goes on.
    if (!KNSDecodeAdvertisement(bytes, size, advertisement)) return;
    {
        std::lock_guard<std::mutex> lock(m_addressLock);
        if (std::find(m_localAddresses.begin(), m_localAddresses.end(), sender) != m_localAddresses.end()) return;
    }
    KDKPtr<KNSServiceImpl> service;
    service.Attach(KNSServiceImpl::Create(std::move(advertisement.name), advertisement.serviceId,
                                          advertisement.instance, sender, advertisement.payload.data(),
                                          static_cast<uint32_t>(advertisement.payload.size()), Now()));
    if (service.IsValid()) Advertise(service.Get());
}

uint32_t KNSServiceAdvertiserImpl::Run()
{
    KDKPtr<KOSSocket> socket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        socket = m_socket;
    }
    if (!socket.IsValid()) return 0;
    RefreshLocalAddresses();
    std::vector<uint8_t> buffer(kReceiveBuffer);
    while (m_receiving) {
        uint32_t received = 0, sender = 0;
        if (!socket->ReceiveFrom(buffer.data(), kReceiveBuffer, &received, &sender, nullptr)) {
            if (!m_receiving) break;
            // A transient failure (an ICMP error reported on the socket): go on listening.
            if (KDKThreadManager.IsValid()) KDKThreadManager->Sleep(10);
            continue;
        }
        if (Now() - m_addressesRead > kAddressRefreshMs) RefreshLocalAddresses();
        Receive(buffer.data(), received, sender);
    }
    return 0;
}

uint32_t KNSServiceFactoryImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSServiceFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSServiceFactory || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSServiceFactory*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KNSServiceFactoryImpl::CreateService(const char16_t* name, const GUID* serviceId, uint32_t dataSize,
                                          const void* data, KNSService** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (serviceId == nullptr || (data == nullptr && dataSize != 0)) return false;
    std::u16string text = name != nullptr ? name : u"";
    *out = KNSServiceImpl::Create(std::move(text), *serviceId, m_advertiser->NextInstance(), 0, data, dataSize, 0);
    return *out != nullptr;
}
