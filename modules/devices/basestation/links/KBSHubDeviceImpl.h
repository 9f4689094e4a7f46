// The hub start and the hub thread. KBSStartHubDevice sets a hub radio up on its HID link, finds
// its hub object and starts one KBSHubDeviceImpl, whose thread "Byte Stream Hub Device" reads the
// hub protocol's events for as long as the hub lives: every device that joins becomes a hub link
// of its own ("Hub(0x%08x-0x%08x):%d", at most eight at once) registered with the device source,
// its data goes into that link's stream, and bind requests, firmware upgrades and defects are
// cast on the hub's event source. When the hub's link fails the thread removes every link it
// made, disconnects the hub and gives the hub's link back.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "KBSHubConnectionImpl.h"
#include "KBSHubOwner.h"
#include "kbs/KBSDeviceSource.h"
#include "kbs/KBSHubProtocol.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kos/KOSThread.h"

// Runs the hub protocol's Setup on `link` and starts the hub thread. False, with the link not in
// use and the protocol closed, when the set-up fails or the hub has no hub object (no package):
// the device source then closes the link and offers it again later.
bool KBSStartHubDevice(KBSDeviceSource* source, KBSHubOwner* owner, KBSConnection* link, KBSHubProtocol* protocol,
                       KHDHubFactory* hubFactory, uint32_t hubEventType);

// Casts the group 2 events of the hub links on a hub's source.
class KBSHubEvents {
public:
    KBSHubEvents(KHDHub* hub, uint32_t eventType);
    // Kinds 0, 3 and 8: a device asking to bind, needing a wired upgrade, or defective.
    void Request(uint32_t kind, uint32_t productId, uint32_t deviceId);
    // Kinds 4 to 7: a device's firmware upgrade.
    void Upgrade(uint32_t kind, uint32_t handle, uint32_t productId, uint32_t deviceId, uint32_t percent);
    KHDHub* Hub() const { return m_hub.Get(); }

private:
    KDKPtr<KHDHub> m_hub;
    KDKPtr<KOSEventSource> m_source;
    uint32_t m_eventType;
};

// Shows the hub radio's own firmware upgrade during Setup, under the shared hub.
class KBSHubProtocolSetupCallbackImpl final : public KBSHubProtocolSetupCallback {
public:
    KBSHubProtocolSetupCallbackImpl(KHDHubFactory* hubFactory, uint32_t eventType, KBSHubOwner* owner);
    // Reports every upgrade still announced as ended.
    ~KBSHubProtocolSetupCallbackImpl() override;
    void OnSetupEvent(const void* block) override;

private:
    KDKPtr<KHDHubFactory> m_hubFactory;
    uint32_t m_eventType;
    KBSHubOwner* m_owner;
    std::unique_ptr<KBSHubEvents> m_events;
    std::vector<uint32_t> m_announced;
};

class KBSHubDeviceImpl final : public KOSThreadCallback, public KHDHubCallback {
public:
    static constexpr size_t kSlots = 8;

    // Keeps everything it is given and starts the thread; the object deletes itself when the
    // thread ends. False (the object gone, the link given back) when no thread could be started.
    static bool Start(int32_t id1, int32_t id2, KOSInterface* info, KBSConnection* link, KBSHubProtocol* protocol,
                      KHDHub* hub, KBSDeviceSource* source, KBSHubOwner* owner, KHDHubFactory* hubFactory,
                      uint32_t eventType);

    uint32_t Run() override;
    // Accepts a device's bind request: the connect-device block to the hub protocol.
    bool ConnectDevice(uint32_t productId, uint32_t deviceId) override;

private:
    KBSHubDeviceImpl(int32_t id1, int32_t id2, KOSInterface* info, KBSConnection* link, KBSHubProtocol* protocol,
                     KHDHub* hub, KBSDeviceSource* source, KBSHubOwner* owner, KHDHubFactory* hubFactory,
                     uint32_t eventType);
    ~KBSHubDeviceImpl() override = default;
    void Joined(const void* block);
    void Left(uint32_t handle);
    void RemoveLink(size_t slot);

    const int32_t m_id1;
    const int32_t m_id2;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KBSConnection> m_link;
    KDKPtr<KBSHubProtocol> m_protocol;
    KBSHubEvents m_events;
    KDKPtr<KHDDevice> m_hubViewEntry;
    KDKPtr<KBSDeviceSource> m_source;
    KBSHubOwner* m_owner;
    // Local to the thread.
    KDKPtr<KBSHubConnectionImpl> m_slots[kSlots];
    std::set<uint32_t> m_announced;
};
