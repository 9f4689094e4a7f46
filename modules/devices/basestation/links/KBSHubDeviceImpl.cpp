#include "KBSHubDeviceImpl.h"

#include <algorithm>
#include <new>

#include "kdk/KDKCore.h"
#include "khd/KHDEventCast.h"
#include "kos/KOSDebug.h"
#include "kpl/format.h"

namespace {

constexpr int32_t kHubThreadPriority = 6;
constexpr uint32_t kShared = 0xFFFFFFFF;
// The shared hub's first set-up event waits this long, so that the hub view can show it.
constexpr uint32_t kSetupShowDelayMs = 1000;

void HubLinkLog(uint32_t level, const char* function, const std::u16string& text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("KBSHubDeviceImpl", 0, function, level, KOS_LOG_RING, 0, nullptr, u"%ls", text.c_str());
}

} // namespace

KBSHubEvents::KBSHubEvents(KHDHub* hub, uint32_t eventType) : m_hub(hub), m_eventType(eventType)
{
    if (m_hub.IsValid()) m_hub->GetEventSource(&m_source);
}

void KBSHubEvents::Request(uint32_t kind, uint32_t productId, uint32_t deviceId)
{
    KHD_HUB_REQUEST_EVENT_DATA record{};
    record.hub = m_hub.Get();
    record.hubAccessor = KOSEventAccessor;
    record.productId = productId;
    record.deviceId = deviceId;
    KHDCastEvent(m_source.Get(), &record, sizeof record, KOSMakeEventCode(m_eventType, KHD_GROUP_DEVICE, kind));
}

void KBSHubEvents::Upgrade(uint32_t kind, uint32_t handle, uint32_t productId, uint32_t deviceId, uint32_t percent)
{
    KHD_HUB_UPGRADE_EVENT_DATA record{};
    record.hub = m_hub.Get();
    record.hubAccessor = KOSEventAccessor;
    record.linkId = handle;
    record.productId = productId;
    record.deviceId = deviceId;
    record.percent = percent;
    KHDCastEvent(m_source.Get(), &record, sizeof record, KOSMakeEventCode(m_eventType, KHD_GROUP_DEVICE, kind));
}

KBSHubProtocolSetupCallbackImpl::KBSHubProtocolSetupCallbackImpl(KHDHubFactory* hubFactory, uint32_t eventType,
                                                                 KBSHubOwner* owner)
    : m_hubFactory(hubFactory), m_eventType(eventType), m_owner(owner)
{
}

KBSHubProtocolSetupCallbackImpl::~KBSHubProtocolSetupCallbackImpl()
{
    if (!m_events) return;
    for (auto handle = m_announced.rbegin(); handle != m_announced.rend(); ++handle)
        m_events->Upgrade(KHD_UPGRADE_ENDED, *handle, 0, 0, 100);
}

void KBSHubProtocolSetupCallbackImpl::OnSetupEvent(const void* block)
{
    if (block == nullptr || KBSBlockWord(block, 4) < 24) return;
    if (!m_events && m_hubFactory.IsValid()) {
        KDKPtr<KHDHub> shared;
        if (m_hubFactory->CreateHub(kShared, kShared, nullptr, &shared)) {
            m_events = std::make_unique<KBSHubEvents>(shared.Get(), m_eventType);
            m_owner->HubSleep(kSetupShowDelayMs);
        }
    }
    if (!m_events) return;
    const uint32_t code = KBSBlockWord(block, 0);
    const uint32_t handle = KBSBlockWord(block, 8);
    const uint32_t productId = KBSBlockWord(block, 16), deviceId = KBSBlockWord(block, 20);
    const uint32_t percent = code == KBS_HUB_UPGRADE_PROGRESS && KBSBlockWord(block, 4) >= 28 ? KBSBlockWord(block, 24) : 0;
    const bool announced = std::find(m_announced.begin(), m_announced.end(), handle) != m_announced.end();
    switch (code) {
    case KBS_HUB_UPGRADE_STARTING: m_events->Upgrade(KHD_UPGRADE_STARTING, handle, productId, deviceId, 0); break;
    case KBS_HUB_UPGRADE_BEGUN:
        m_events->Upgrade(KHD_UPGRADE_BEGUN, handle, productId, deviceId, 0);
        if (!announced) m_announced.push_back(handle);
        break;
    case KBS_HUB_UPGRADE_ENDED:
        m_events->Upgrade(KHD_UPGRADE_ENDED, handle, 0, 0, 100);
        std::erase(m_announced, handle);
        if (m_announced.empty()) m_events.reset(); // the next event makes the shared hub's view again
        break;
    case KBS_HUB_UPGRADE_PROGRESS: m_events->Upgrade(KHD_UPGRADE_PROGRESS, handle, productId, deviceId, percent); break;
    case KBS_HUB_UPGRADE_FAILED: m_events->Request(KHD_DEVICE_DEFECTIVE, productId, deviceId); break;
    default: break;
    }
}

bool KBSStartHubDevice(KBSDeviceSource* source, KBSHubOwner* owner, KBSConnection* link, KBSHubProtocol* protocol,
                       KHDHubFactory* hubFactory, uint32_t hubEventType)
{
    if (source == nullptr || owner == nullptr || link == nullptr || protocol == nullptr || hubFactory == nullptr)
        return false;
    int32_t id1 = 0, id2 = 0;
    KDKPtr<KOSInterface> info;
    {
        KBSHubProtocolSetupCallbackImpl callback(hubFactory, hubEventType, owner);
        if (!protocol->Setup(link, &id1, &id2, &info, &callback)) return false;
    }
    // Without a hub object no thread would ever give the link back: the link goes back now, as
    // after a failed set-up.
    KDKPtr<KHDHub> hub;
    if (!hubFactory->CreateHubFromPackage(static_cast<uint32_t>(id1), static_cast<uint32_t>(id2), &hub) ||
        !hub.IsValid()) {
        HubLinkLog(KOS_LOG_FAILURE, "KBSDeviceSourceImpl::StartHubDevice",
                   kpl::Format(u"No hub for product 0x%08x", static_cast<uint32_t>(id1)));
        protocol->Close();
        return false;
    }
    owner->HubLinkInUse(link);
    return KBSHubDeviceImpl::Start(id1, id2, info.Get(), link, protocol, hub.Get(), source, owner, hubFactory,
                                   hubEventType);
}

KBSHubDeviceImpl::KBSHubDeviceImpl(int32_t id1, int32_t id2, KOSInterface* info, KBSConnection* link,
                                   KBSHubProtocol* protocol, KHDHub* hub, KBSDeviceSource* source, KBSHubOwner* owner,
                                   KHDHubFactory* hubFactory, uint32_t eventType)
    : m_id1(id1), m_id2(id2), m_link(link), m_protocol(protocol), m_events(hub, eventType), m_source(source),
      m_owner(owner)
{
    // A hub radio attached directly (not behind another hub) shows in the hub view itself.
    if (link->GetNetID() == -1 || hubFactory == nullptr) return;
    KDKPtr<KHDHub> shared;
    KDKPtr<KOSObject> data;
    if (info != nullptr) info->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&data));
    if (hubFactory->CreateHub(kShared, kShared, nullptr, &shared))
        hubFactory->CreateDevice(shared.Get(), static_cast<uint32_t>(id1), static_cast<uint32_t>(id2), data.Get(),
                                 &m_hubViewEntry);
}

bool KBSHubDeviceImpl::Start(int32_t id1, int32_t id2, KOSInterface* info, KBSConnection* link,
                             KBSHubProtocol* protocol, KHDHub* hub, KBSDeviceSource* source, KBSHubOwner* owner,
                             KHDHubFactory* hubFactory, uint32_t eventType)
{
    auto* object = new (std::nothrow)
        KBSHubDeviceImpl(id1, id2, info, link, protocol, hub, source, owner, hubFactory, eventType);
    if (object == nullptr) {
        owner->GiveBackHub(link, protocol);
        return false;
    }
    if (!KDKThreadFactory.IsValid() ||
        !KDKThreadFactory->CreateThread(object, u"Byte Stream Hub Device", kHubThreadPriority, 0, &object->m_thread) ||
        !object->m_thread->Start()) {
        owner->GiveBackHub(link, protocol);
        delete object;
        return false;
    }
    return true;
}

bool KBSHubDeviceImpl::ConnectDevice(uint32_t productId, uint32_t deviceId)
{
    const uint32_t block[6] = {KBS_HUB_ACCEPT_BIND, 24, 0xFFFFFFFF, 0xFFFFFFFF, productId, deviceId};
    return m_protocol->SendCommand(block);
}

void KBSHubDeviceImpl::Joined(const void* block)
{
    const uint32_t handle = KBSBlockWord(block, 8);
    auto free = std::find_if(std::begin(m_slots), std::end(m_slots), [](const auto& s) { return !s.IsValid(); });
    if (free == std::end(m_slots)) return; // a ninth device gets no link
    const auto slot = static_cast<int32_t>(free - std::begin(m_slots));
    HubLinkLog(KOS_LOG_TRACE, "KBSHubDeviceImpl::Run", kpl::Format(u"Connecting Device %X", handle));
    const std::u16string name = kpl::Format(u"Hub(0x%08x-0x%08x):%d", m_id1, m_id2, slot);
    free->Attach(new (std::nothrow) KBSHubConnectionImpl(
        KBSBlockWord(block, 12), static_cast<int32_t>(KBSBlockWord(block, 16)),
        static_cast<int32_t>(KBSBlockWord(block, 20)), name.c_str(), m_protocol.Get(), handle, m_events.Hub(), m_owner));
    if (free->IsValid()) m_source->AddConnection(free->Get());
}

void KBSHubDeviceImpl::RemoveLink(size_t slot)
{
    KDKPtr<KBSHubConnectionImpl> link = m_slots[slot];
    m_slots[slot].Release();
    link->Detach();
    m_source->RemoveConnection(link.Get());
}

void KBSHubDeviceImpl::Left(uint32_t handle)
{
    HubLinkLog(KOS_LOG_TRACE, "KBSHubDeviceImpl::Run", kpl::Format(u"Disconnecting Device %X", handle));
    if (m_announced.erase(handle) != 0) m_events.Upgrade(KHD_UPGRADE_ENDED, handle, 0, 0, 100);
    for (size_t slot = 0; slot < kSlots; ++slot)
        if (m_slots[slot].IsValid() && m_slots[slot]->Handle() == handle) {
            RemoveLink(slot);
            return;
        }
    HubLinkLog(KOS_LOG_FAILURE, "KBSHubDeviceImpl::Run", kpl::Format(u"DeviceHandle %X has no connection", handle));
}

uint32_t KBSHubDeviceImpl::Run()
{
    KHDHub* hub = m_events.Hub();
    hub->Connect(this, m_protocol.Get());
    for (bool running = true; running;) {
        void* block = nullptr;
        const uint32_t code = m_protocol->ReadEvent(&block);
        if (code != 0 && code != KBS_HUB_LINK_FAILED && block == nullptr) {
            m_owner->HubSleep(1);
            continue;
        }
        const uint32_t handle = block != nullptr ? KBSBlockWord(block, 8) : 0;
        switch (code) {
        case 0: m_owner->HubSleep(1); break;
        case KBS_HUB_DEVICE_JOINED: Joined(block); break;
        case KBS_HUB_DEVICE_GONE: Left(handle); break;
        case KBS_HUB_DEVICE_DATA:
            for (auto& link : m_slots)
                if (link.IsValid() && link->Handle() == handle) {
                    const uint32_t n = KBSBlockWord(block, 12);
                    if (KBSBlockWord(block, 4) >= 16 + n) link->Deliver(static_cast<const uint8_t*>(block) + 16, n);
                    break;
                }
            break;
        case KBS_HUB_BIND_REQUEST:
            m_events.Request(KHD_DEVICE_BIND_REQUEST, KBSBlockWord(block, 16), KBSBlockWord(block, 20));
            break;
        case KBS_HUB_WIRED_UPGRADE:
            m_events.Request(KHD_DEVICE_WIRED_UPGRADE, KBSBlockWord(block, 16), KBSBlockWord(block, 20));
            break;
        case KBS_HUB_UPGRADE_FAILED:
            m_events.Request(KHD_DEVICE_DEFECTIVE, KBSBlockWord(block, 16), KBSBlockWord(block, 20));
            break;
        case KBS_HUB_UPGRADE_BEGUN:
            if (m_announced.insert(handle).second)
                m_events.Upgrade(KHD_UPGRADE_BEGUN, handle, KBSBlockWord(block, 16), KBSBlockWord(block, 20), 0);
            break;
        case KBS_HUB_UPGRADE_ENDED:
            if (m_announced.erase(handle) != 0)
                m_events.Upgrade(KHD_UPGRADE_ENDED, handle, KBSBlockWord(block, 16), KBSBlockWord(block, 20), 100);
            break;
        case KBS_HUB_UPGRADE_PROGRESS:
            if (m_announced.count(handle) != 0 && KBSBlockWord(block, 4) >= 28)
                m_events.Upgrade(KHD_UPGRADE_PROGRESS, handle, KBSBlockWord(block, 16), KBSBlockWord(block, 20),
                                 KBSBlockWord(block, 24));
            break;
        case KBS_HUB_LINK_FAILED: running = false; break;
        default:
            HubLinkLog(KOS_LOG_FAILURE, "KBSHubDeviceImpl::Run", kpl::Format(u"Received Invalid Message Type %d", code));
            break;
        }
        if (block != nullptr) m_protocol->FreeEvent(block);
        m_owner->HubSleep(0);
    }
    for (const uint32_t handle : m_announced) m_events.Upgrade(KHD_UPGRADE_ENDED, handle, 0, 0, 100);
    m_announced.clear();
    for (size_t slot = 0; slot < kSlots; ++slot)
        if (m_slots[slot].IsValid()) RemoveLink(slot);
    hub->Disconnect();

    KBSHubOwner* owner = m_owner;
    KDKPtr<KBSDeviceSource> source = m_source; // the owner lives while this function ends
    KDKPtr<KOSThread> thread = m_thread;
    KDKPtr<KBSConnection> link = m_link;
    KDKPtr<KBSHubProtocol> protocol = m_protocol;
    delete this; // the hub, its hub view entry and the hub radio's view entry go
    owner->GiveBackHub(link.Get(), protocol.Get());
    owner->HubThreadEnded(thread.Get());
    return 0;
}
