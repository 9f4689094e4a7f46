// KBSDeviceSourceImpl: registries of links and protocol factories, and the "Byte Stream Device
// Source" thread that opens every free link and offers it to the factories whose connection
// type matches, in registration order. A capture protocol that accepts a link gets a device
// thread (KBSDeviceImpl), which gives the link back when it ends; a hub protocol gets a hub
// thread (KBSHubDeviceImpl of the hub links), which does the same.
//
// Locks: the list lock guards the registries and is held for a whole scan, protocol set-ups
// included; the attach lock guards only the link being attached, so that Stop can close it
// while a Setup waits on it. The scan works on copies of the registries, so that the list lock
// may be let go while the scan waits for the listeners of an unknown device.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "KBSClock.h"
#include "KBSHubOwner.h"
#include "kbs/KBSDeviceSource.h"
#include "kcs/KCSDevice.h"
#include "khd/KHDHub.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"

class KBSDeviceSourceImpl final : public KBSDeviceSource,
                                  public KOSThreadCallback,
                                  public KOSServiceCallback,
                                  public KBSHubOwner {
public:
    static KBSDeviceSourceImpl* Create();

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool AddProtocolFactory(KBSProtocolFactory* factory) override;
    bool RemoveProtocolFactory(KBSProtocolFactory* factory) override;
    bool AddHubProtocolFactory(KBSHubProtocolFactory* factory) override;
    bool RemoveHubProtocolFactory(KBSHubProtocolFactory* factory) override;
    bool AddVoteProtocolFactory(KBSVoteProtocolFactory* factory) override;
    bool RemoveVoteProtocolFactory(KBSVoteProtocolFactory* factory) override;
    bool AddConnection(KBSConnection* link) override;
    bool RemoveConnection(KBSConnection* link) override;

    // KOSServiceCallback: the scan thread.
    bool Start() override;
    bool Stop() override;
    // KOSThreadCallback: the scan loop.
    uint32_t Run() override;

    // Tests: the clock of every sleep of the source and its device threads (not counted; it
    // must outlive the source's use of it). Null restores the system clock.
    void SetClock(KBSClock* clock) { m_clock = clock != nullptr ? clock : KBSSystemClock(); }
    KBSClock* Clock() const { return m_clock; }

    // One pass over the free links; true when one was attached.
    bool ScanConnections();
    // Whether a factory of type `factoryType` serves a link of type `linkType`.
    static bool MatchType(uint32_t factoryType, uint32_t linkType);

    // Used by the device threads.
    uint32_t DeviceEventType() const { return m_deviceEventType; }
    // Gives a link back: closes it and its protocol and frees it for the next scan.
    void GiveBack(KBSConnection* link, KBSProtocol* protocol);
    void GiveBackVote(KBSConnection* link, KBSVoteProtocol* protocol);
    // A device thread's object whose thread has ended; the source joins it later.
    void Finished(KOSThread* thread);

    // The device's entry in the hub view: on the hub of a hub link, else on the shared hub of
    // directly attached devices. Null while no module provides hubs.
    KDKPtr<KHDDevice> RegisterHubViewDevice(KBSConnection* link, uint32_t productId, uint32_t deviceId,
                                            KOSInterface* info);

    // KBSHubOwner: what the hub threads need.
    void HubLinkInUse(KBSConnection* link) override;
    void GiveBackHub(KBSConnection* link, KBSHubProtocol* protocol) override;
    void HubThreadEnded(KOSThread* thread) override { Finished(thread); }
    void HubSleep(uint32_t milliseconds) override { m_clock->Sleep(milliseconds); }

private:
    struct LinkEntry {
        KDKPtr<KBSConnection> link;
        std::atomic<uint8_t> enabled{1};
        std::atomic<uint8_t> inUse{0};
    };
    struct FactoryEntry {
        KDKPtr<KBSProtocolFactory> capture;
        KDKPtr<KBSHubProtocolFactory> hub;
        KDKPtr<KBSVoteProtocolFactory> vote;
        uint32_t Type() const;
    };

    KBSDeviceSourceImpl() = default;
    ~KBSDeviceSourceImpl() override;
    bool Running() const { return m_state.load() == 1; }
    bool AttachConnection(const std::shared_ptr<LinkEntry>& entry);
    bool StartCaptureDevice(const std::shared_ptr<LinkEntry>& entry, KBSProtocol* protocol);
    bool StartHubDevice(KBSConnection* link, KBSHubProtocolFactory* factory);
    bool StartVoteDevice(const std::shared_ptr<LinkEntry>& entry, KBSVoteProtocol* protocol);
    // Closes the link and its protocol (`closeProtocol`) and frees the link for the next scan.
    template <class CloseProtocol>
    void GiveBackLink(KBSConnection* link, CloseProtocol closeProtocol);
    void NotifyUnknownDevice(uint32_t reason, KBSProtocol* protocol);
    bool AnyInUse();
    void ReapFinished();
    template <class Member, class Factory>
    bool RemoveFactory(Member member, Factory* factory);

    std::atomic<int32_t> m_refCount{1};
    std::atomic<int32_t> m_state{0};
    KDKPtr<KOSThreadSync> m_listLock;
    KDKPtr<KOSThread> m_thread;
    std::vector<std::shared_ptr<LinkEntry>> m_links;
    std::vector<std::shared_ptr<FactoryEntry>> m_factories;
    KDKPtr<KOSThreadSync> m_attachLock;
    KDKPtr<KBSConnection> m_attaching;
    KDKPtr<KOSThreadSync> m_finishedLock;
    std::vector<KDKPtr<KOSThread>> m_finished;
    KBSClock* m_clock = KBSSystemClock();
    uint32_t m_deviceEventType = 0;
    // The device system, taken at Start (the device module may initialize after this one).
    KDKPtr<KCSDeviceManager> m_deviceManager;
    KDKPtr<KCSDeviceFactory> m_deviceFactory;
};
