// KNSServiceAdvertiserImpl: the known services (local and remote), the UDP socket with its
// receiving thread "Service Advertiser", and the 2.5 s timer that sends the local services and
// expires the remote ones. KNSServiceFactoryImpl numbers new local services through it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "KNSServiceImpl.h"
#include "kdk/KDKPtr.h"
#include "kns/KNSNetworkServices.h"
#include "kns/KNSServiceAdvertiser.h"
#include "kos/KOSSocket.h"
#include "kos/KOSThread.h"

// Where the advertiser listens and sends. The defaults are the network's: port 46145, sent to
// the broadcast address. Tests on the loopback (which has no broadcast) name another.
struct KNSAdvertiserSettings {
    uint32_t port = KNS_ADVERTISER_PORT;   // bound on every interface; 0 picks a free one
    uint32_t destination = 0xFFFFFFFFu;    // 255.255.255.255
    uint32_t destinationPort = KNS_ADVERTISER_PORT;
};

class KNSServiceAdvertiserImpl final : public KNSServiceAdvertiser,
                                       public KOSEventListenerCallback,
                                       public KOSThreadCallback {
public:
    // `network` tells the computer's own addresses (its broadcasts come back to it). Null
    // without the core's event services.
    static KNSServiceAdvertiserImpl* Create(KNSNetworkServices* network, KNSAdvertiserSettings settings = {});

    // The reference that brings the count to 3 (the first client's, after the module's and the
    // root's) starts the advertiser.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Advertise(KNSService* service) override;
    bool Withdraw(KNSService* service) override;
    bool GetServices(KOSArray** out) override;
    bool GetEventSource(KOSEventSource** out) override;

    // The next instance number of this process.
    uint32_t NextInstance();
    // Binds the socket, starts the receiving thread and the timer; nothing when started.
    void Start();
    void Stop();
    // The timer's work: expires remote services silent for more than 5 s, sends the local ones.
    void Tick();
    // Where time stamps come from; the core's tick count when unset.
    void SetClock(std::function<uint32_t()> clock);
    // The port the socket is bound to; 0 when it is not.
    uint32_t BoundPort();
    // Takes one received datagram from `sender` (host order).
    void Receive(const uint8_t* bytes, size_t size, uint32_t sender);

    void OnEvent(KOSEvent* event) override;
    uint32_t Run() override;

private:
    explicit KNSServiceAdvertiserImpl(KNSNetworkServices* network, KNSAdvertiserSettings settings)
        : m_network(network), m_settings(settings)
    {
    }
    ~KNSServiceAdvertiserImpl() override;
    uint32_t Now();
    void Cast(uint8_t code, KNSServiceImpl* service);
    void Send(KNSServiceImpl* service);
    void RefreshLocalAddresses();

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KNSNetworkServices> m_network;
    const KNSAdvertiserSettings m_settings;
    uint32_t m_serviceType = 0;
    uint32_t m_timerType = 0;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KOSEventListener> m_listener;
    std::recursive_mutex m_lock; // the services, the counter, the clock, the started state
    std::vector<KNSServiceImpl*> m_services; // one reference each, in the order they became known
    uint32_t m_remoteCount = 0;
    uint32_t m_nextInstance = 0;
    std::function<uint32_t()> m_clock;
    bool m_started = false;
    std::atomic<bool> m_receiving{false};
    KDKPtr<KOSSocket> m_socket;
    KDKPtr<KOSThread> m_thread;
    std::mutex m_addressLock;
    std::vector<uint32_t> m_localAddresses;
    uint32_t m_addressesRead = 0;
};

class KNSServiceFactoryImpl final : public KNSServiceFactory {
public:
    explicit KNSServiceFactoryImpl(KNSServiceAdvertiserImpl* advertiser) : m_advertiser(advertiser) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateService(const char16_t* name, const GUID* serviceId, uint32_t dataSize, const void* data,
                       KNSService** out) override;

private:
    ~KNSServiceFactoryImpl() override = default;
    std::atomic<uint32_t> m_count{1};
    KNSServiceAdvertiserImpl* m_advertiser; // not counted: the module keeps both
};
