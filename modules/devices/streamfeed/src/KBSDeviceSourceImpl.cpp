#include "KBSDeviceSourceImpl.h"

#include <algorithm>

#include "KBSDeviceImpl.h"
#include "KBSHubDeviceImpl.h"
#include "KBSModuleState.h"
#include "KBSVoteDeviceImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kIdleSteps = 10;
constexpr uint32_t kStepMs = 50;
constexpr int32_t kScanPriority = 3;

class ThreadManagerClock final : public KBSClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        if (KDKThreadManager.IsValid()) KDKThreadManager->Sleep(milliseconds);
    }
};

} // namespace

KBSClock* KBSSystemClock()
{
    static ThreadManagerClock clock;
    return &clock;
}

uint32_t KBSDeviceSourceImpl::FactoryEntry::Type() const
{
    if (capture.IsValid()) return capture->GetConnectionType();
    if (vote.IsValid()) return vote->GetConnectionType();
    return hub.IsValid() ? hub->GetConnectionType() : 0;
}

KBSDeviceSourceImpl* KBSDeviceSourceImpl::Create()
{
    auto* source = new KBSDeviceSourceImpl;
    if (!KDKThreadFactory.IsValid() || !KDKThreadFactory->CreateThreadSync(&source->m_listLock) ||
        !KDKThreadFactory->CreateThreadSync(&source->m_attachLock) ||
        !KDKThreadFactory->CreateThreadSync(&source->m_finishedLock)) {
        source->Release();
        return nullptr;
    }
    if (KDKEventFactory.IsValid()) source->m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    return source;
}

KBSDeviceSourceImpl::~KBSDeviceSourceImpl() { ReapFinished(); }

uint32_t KBSDeviceSourceImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KBSDeviceSourceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KBSDeviceSource)) return false;
    *out = static_cast<KBSDeviceSource*>(this);
    AddRef();
    return true;
}

bool KBSDeviceSourceImpl::AddProtocolFactory(KBSProtocolFactory* factory)
{
    if (factory == nullptr) return false;
    KDKThreadSyncLock lock(m_listLock.Get());
    auto entry = std::make_shared<FactoryEntry>();
    entry->capture = factory;
    m_factories.push_back(entry);
    return true;
}

bool KBSDeviceSourceImpl::AddHubProtocolFactory(KBSHubProtocolFactory* factory)
{
    if (factory == nullptr) return false;
    KDKThreadSyncLock lock(m_listLock.Get());
    auto entry = std::make_shared<FactoryEntry>();
    entry->hub = factory;
    m_factories.push_back(entry);
    return true;
}

bool KBSDeviceSourceImpl::AddVoteProtocolFactory(KBSVoteProtocolFactory* factory)
{
    if (factory == nullptr) return false;
    KDKThreadSyncLock lock(m_listLock.Get());
    auto entry = std::make_shared<FactoryEntry>();
    entry->vote = factory;
    m_factories.push_back(entry);
    return true;
}

template <class Member, class Factory>
bool KBSDeviceSourceImpl::RemoveFactory(Member member, Factory* factory)
{
    if (Running()) return false;
    KDKThreadSyncLock lock(m_listLock.Get());
    auto found = std::find_if(m_factories.begin(), m_factories.end(),
                              [&](const auto& entry) { return ((*entry).*member).Get() == factory; });
    if (found != m_factories.end() && factory != nullptr) m_factories.erase(found);
    return true;
}

bool KBSDeviceSourceImpl::RemoveProtocolFactory(KBSProtocolFactory* factory)
{
    return RemoveFactory(&FactoryEntry::capture, factory);
}

bool KBSDeviceSourceImpl::RemoveHubProtocolFactory(KBSHubProtocolFactory* factory)
{
    return RemoveFactory(&FactoryEntry::hub, factory);
}

bool KBSDeviceSourceImpl::RemoveVoteProtocolFactory(KBSVoteProtocolFactory* factory)
{
    return RemoveFactory(&FactoryEntry::vote, factory);
}

bool KBSDeviceSourceImpl::AddConnection(KBSConnection* link)
{
    if (link == nullptr) return false;
    KDKThreadSyncLock lock(m_listLock.Get());
    auto entry = std::make_shared<LinkEntry>();
    entry->link = link;
    m_links.push_back(entry);
    return true;
}

bool KBSDeviceSourceImpl::RemoveConnection(KBSConnection* link)
{
    std::shared_ptr<LinkEntry> entry;
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        auto found = std::find_if(m_links.begin(), m_links.end(), [&](const auto& e) { return e->link.Get() == link; });
        if (found == m_links.end()) return true;
        entry = *found;
        if (Running()) {
            entry->enabled = 0;
            link->Close();
        }
    }
    if (Running())
        while (entry->inUse.load() != 0) m_clock->Sleep(kStepMs);
    KDKThreadSyncLock lock(m_listLock.Get());
    std::erase(m_links, entry);
    return true;
}

bool KBSDeviceSourceImpl::Start()
{
    if (m_thread.IsValid()) return false;
    // The device system of this process; a factory needing it is skipped while it is missing.
    m_deviceManager.Release();
    m_deviceFactory.Release();
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCSDeviceManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KCSDeviceManager, reinterpret_cast<void**>(&m_deviceManager));
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCSDeviceFactory, &service) && service.IsValid())
        service->QueryInterface(&IID_KCSDeviceFactory, reinterpret_cast<void**>(&m_deviceFactory));
    m_state.exchange(1);
    if (!KDKThreadFactory->CreateThread(this, u"Byte Stream Device Source", kScanPriority, 0, &m_thread) ||
        !m_thread->Start()) {
        m_state.exchange(0);
        m_thread.Release();
        return false;
    }
    return true;
}

bool KBSDeviceSourceImpl::Stop()
{
    if (!m_thread.IsValid()) return false;
    m_state.exchange(0);
    {
        KDKThreadSyncLock lock(m_attachLock.Get());
        if (m_attaching.IsValid()) m_attaching->Close(); // a Setup waiting on it gives up
    }
    m_thread->Stop();
    {
        KDKThreadSyncLock lock(m_listLock.Get());
        for (const auto& entry : m_links) {
            entry->enabled = 0;
            entry->link->Close();
        }
    }
    while (AnyInUse()) m_clock->Sleep(kStepMs);
    ReapFinished();
    m_thread.Release();
    m_deviceManager.Release();
    m_deviceFactory.Release();
    return true;
}

bool KBSDeviceSourceImpl::AnyInUse()
{
    KDKThreadSyncLock lock(m_listLock.Get());
    return std::any_of(m_links.begin(), m_links.end(), [](const auto& entry) { return entry->inUse.load() != 0; });
}

uint32_t KBSDeviceSourceImpl::Run()
{
    while (Running()) {
        ReapFinished();
        if (ScanConnections()) continue;
        for (uint32_t step = 0; step < kIdleSteps; ++step) {
            if (!Running()) return 0;
            m_clock->Sleep(kStepMs);
        }
    }
    return 0;
}

bool KBSDeviceSourceImpl::ScanConnections()
{
    KDKThreadSyncLock lock(m_listLock.Get());
    const std::vector<std::shared_ptr<LinkEntry>> links = m_links;
    bool attached = false;
    for (const auto& entry : links) {
        if (!Running()) break;
        if (entry->enabled.load() != 1 || entry->inUse.load() != 0) continue;
        if (!entry->link->Open()) continue;
        if (AttachConnection(entry))
            attached = true;
        else
            entry->link->Close();
    }
    return attached;
}

bool KBSDeviceSourceImpl::MatchType(uint32_t a, uint32_t b)
{
    if (a >= 0xFFFF0000 || b >= 0xFFFF0000) return true;
    if ((a >> 16) != (b >> 16)) return false;
    if ((a & 0xFFFF) == 0xFFFF || (b & 0xFFFF) == 0xFFFF) return true;
    return (a & 0xFFFF) == (b & 0xFFFF);
}

bool KBSDeviceSourceImpl::AttachConnection(const std::shared_ptr<LinkEntry>& entry)
{
    KBSConnection* link = entry->link.Get();
    {
        KDKThreadSyncLock lock(m_attachLock.Get());
        m_attaching = link;
    }
    const std::vector<std::shared_ptr<FactoryEntry>> factories = m_factories;
    bool started = false;
    for (const auto& factory : factories) {
        if (!Running()) break;
        if (!MatchType(factory->Type(), link->GetType())) continue;
        if (!Running()) break;
        if (factory->capture.IsValid()) {
            if (!m_deviceManager.IsValid() || !m_deviceFactory.IsValid()) continue;
            KDKPtr<KBSProtocol> protocol;
            if (!factory->capture->CreateProtocol(&protocol) || !protocol.IsValid()) continue;
            started = StartCaptureDevice(entry, protocol.Get());
        }
        if (factory->hub.IsValid()) started = StartHubDevice(link, factory->hub.Get());
        if (factory->vote.IsValid()) {
            // Skipped while no module of the process provides vote devices.
            KDKPtr<KBSVoteProtocol> protocol;
            if (!KBSModule().voteFactory.IsValid() || !factory->vote->CreateProtocol(&protocol) || !protocol.IsValid())
                continue;
            started = StartVoteDevice(entry, protocol.Get());
        }
        if (started) break;
    }
    KDKThreadSyncLock lock(m_attachLock.Get());
    m_attaching.Release();
    return started;
}

bool KBSDeviceSourceImpl::StartCaptureDevice(const std::shared_ptr<LinkEntry>& entry, KBSProtocol* protocol)
{
    KBSConnection* link = entry->link.Get();
    int32_t productId = -1, deviceId = 0;
    KDKPtr<KOSInterface> info;
    if (!protocol->Setup(link, &productId, &deviceId, &info)) return false;
    entry->inUse = 1;
    link->SetInUse(true);
    uint32_t reason = KCS_UNKNOWN_NOT_IDENTIFIED;
    if (productId != -1) {
        int32_t netId = link->GetNetID();
        if (netId == -1) netId = 0;
        KDKPtr<KCSDevice> device;
        if (m_deviceFactory->CreateDevice(static_cast<uint32_t>(productId), static_cast<uint32_t>(deviceId),
                                          static_cast<uint32_t>(netId), &device) &&
            device.IsValid())
            return KBSDeviceImpl::Start(this, link, protocol, device.Get(), info.Get());
        reason = KCS_UNKNOWN_NO_DEVICE;
    }
    // A thread owns the link until it is lost, so that the link is given back the usual way.
    const bool owned = KBSDeviceImpl::Start(this, link, protocol, nullptr);
    NotifyUnknownDevice(reason, protocol);
    if (owned) link->Close();
    return true;
}

void KBSDeviceSourceImpl::NotifyUnknownDevice(uint32_t reason, KBSProtocol* protocol)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KOSEventSource> source;
    KDKPtr<KOSWaitEvent> event;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KCSDeviceManager, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KCSDeviceManager, reinterpret_cast<void**>(&manager)) ||
        !manager->GetEventSource(&source))
        return;
    KCS_UNKNOWN_DEVICE_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(m_deviceEventType, KCS_DEVICE_UNKNOWN);
    record.context = source.Get();
    record.accessor = KOSEventAccessor;
    record.reason = reason;
    record.protocol = protocol;
    record.protocolAccessor = KOSEventAccessor;
    if (!KDKEventFactory->CreateWaitEvent(&record, &event)) return;
    if (!source->Cast(event.Get())) return;
    // The listeners may call the device source: the scan's hold on the list lock is let go while
    // they run (the scan works on copies of the registries).
    m_listLock->Unlock();
    event->Wait();
    m_listLock->Lock();
}

bool KBSDeviceSourceImpl::StartHubDevice(KBSConnection* link, KBSHubProtocolFactory* factory)
{
    // Skipped while no module of the process provides hubs.
    KDKPtr<KHDHubFactory> hubs;
    KDKPtr<KBSHubProtocol> protocol;
    const KBSModuleState& state = KBSModule();
    if (!state.hubFactory.IsValid() ||
        !state.hubFactory->QueryInterface(&IID_KHDHubFactory, reinterpret_cast<void**>(&hubs)) ||
        !factory->CreateProtocol(&protocol) || !protocol.IsValid())
        return false;
    return KBSStartHubDevice(this, this, link, protocol.Get(), hubs.Get(), state.hubEventType);
}

KDKPtr<KHDDevice> KBSDeviceSourceImpl::RegisterHubViewDevice(KBSConnection* link, uint32_t productId,
                                                            uint32_t deviceId, KOSInterface* info)
{
    KDKPtr<KHDDevice> entry;
    KDKPtr<KHDHubFactory> hubs;
    const KBSModuleState& state = KBSModule();
    if (!state.hubFactory.IsValid() ||
        !state.hubFactory->QueryInterface(&IID_KHDHubFactory, reinterpret_cast<void**>(&hubs)))
        return entry;
    KDKPtr<KHDHub> hub;
    KDKPtr<KBSHubConnection> hubLink;
    if (link->QueryInterface(&IID_KBSHubConnection, reinterpret_cast<void**>(&hubLink)) && hubLink.IsValid())
        hubLink->GetHubDevice(&hub);
    if (!hub.IsValid()) hubs->CreateHub(0xFFFFFFFF, 0xFFFFFFFF, nullptr, &hub);
    KDKPtr<KOSObject> data;
    if (info != nullptr) info->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&data));
    if (hub.IsValid()) hubs->CreateDevice(hub.Get(), productId, deviceId, data.Get(), &entry);
    return entry;
}

void KBSDeviceSourceImpl::HubLinkInUse(KBSConnection* link)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    for (const auto& entry : m_links)
        if (entry->link.Get() == link) entry->inUse = 1;
    link->SetInUse(true);
}

template <class CloseProtocol>
void KBSDeviceSourceImpl::GiveBackLink(KBSConnection* link, CloseProtocol closeProtocol)
{
    KDKThreadSyncLock lock(m_listLock.Get());
    link->Close();
    closeProtocol();
    for (const auto& entry : m_links)
        if (entry->link.Get() == link) entry->inUse = 0;
    link->SetInUse(false);
}

void KBSDeviceSourceImpl::GiveBack(KBSConnection* link, KBSProtocol* protocol)
{
    GiveBackLink(link, [protocol] { protocol->Close(); });
}

bool KBSDeviceSourceImpl::StartVoteDevice(const std::shared_ptr<LinkEntry>& entry, KBSVoteProtocol* protocol)
{
    KBSConnection* link = entry->link.Get();
    uint32_t unitCode = 0, deviceId = 0;
    KDKPtr<KOSList> info;
    KVD_DEVICE_INFO device{};
    if (!protocol->Setup(link, &unitCode, &deviceId, &info, &device)) return false;
    entry->inUse = 1;
    link->SetInUse(true);
    KDKPtr<KVDDeviceFactory> factory;
    KDKPtr<KVDDevice> vote;
    const std::u16string name = kpl::Format(u"0x%08x", deviceId);
    if (KBSModule().voteFactory->QueryInterface(&IID_KVDDeviceFactory, reinterpret_cast<void**>(&factory)) &&
        factory->CreateDevice(name.c_str(), unitCode, deviceId, &device, &vote) && vote.IsValid())
        return KBSVoteDeviceImpl::Start(this, link, protocol, vote.Get(), info.Get(), KBSModule().voteEventType);
    // Without a device no thread would ever give the link back: it goes back now, as after a
    // failed set-up.
    GiveBackVote(link, protocol);
    return false;
}

void KBSDeviceSourceImpl::GiveBackVote(KBSConnection* link, KBSVoteProtocol* protocol)
{
    GiveBackLink(link, [protocol] { protocol->Close(); });
}

void KBSDeviceSourceImpl::GiveBackHub(KBSConnection* link, KBSHubProtocol* protocol)
{
    GiveBackLink(link, [protocol] { protocol->Close(); });
}

void KBSDeviceSourceImpl::Finished(KOSThread* thread)
{
    KDKThreadSyncLock lock(m_finishedLock.Get());
    m_finished.emplace_back(thread);
}

void KBSDeviceSourceImpl::ReapFinished()
{
    std::vector<KDKPtr<KOSThread>> finished;
    {
        KDKThreadSyncLock lock(m_finishedLock.Get());
        finished.swap(m_finished);
    }
    for (const auto& thread : finished) thread->Stop();
}
