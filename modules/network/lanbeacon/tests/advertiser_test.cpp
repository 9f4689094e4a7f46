// The advertiser on the loopback over a core started like a program's, with the destination
// injected (the loopback has no broadcast) and the computer's own addresses given by a stand-in
// of the network services. Times of expiry are driven by an injected clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KNSAdvertisement.h"
#include "KNSServiceAdvertiserImpl.h"
#include "KOSModuleImpl.h"
#include "kdk/KDKCore.h"

namespace {

HeadlessTestCore lanbeaconCore;

class LanbeaconEnvironment : public ::testing::Environment {
public:
    void SetUp() override { lanbeaconCore.Start("lanbeacon", 55600, {}, 2, {}); }
    void TearDown() override { lanbeaconCore.Stop(); }
};
const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LanbeaconEnvironment);
    return true;
}();

constexpr GUID kMeeting = kpl::MakeGuid("{7C1E2F30-4A5B-4C6D-8E9F-A0B1C2D3E4F5}");

// Network services whose only own address is the one the test names.
class OwnAddresses final : public KNSNetworkServices {
public:
    explicit OwnAddresses(std::vector<uint32_t> addresses) : m_addresses(std::move(addresses)) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t left = --m_count;
        if (left == 0) delete this;
        return left;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KNSNetworkServices || *id == IID_KOSInterface) {
            AddRef();
            *out = static_cast<KNSNetworkServices*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool ResolveAddress(const char16_t*, uint32_t*) override { return false; }
    bool AddressToString(uint32_t, KOSString**) override { return false; }
    bool GetLocalAddresses(KOSArray** out, bool) override
    {
        if (!KDKObjectFactory->CreateArray(out)) return false;
        for (uint32_t a : m_addresses) {
            KDKPtr<KOSData> data;
            KDKObjectFactory->CreateData(&a, 4, true, &data);
            (*out)->Add(data.Get());
        }
        return true;
    }
    bool GetHostName(KOSString**) override { return false; }
    bool ResolveUrlHost(const char16_t*, uint32_t*) override { return false; }
    uint8_t TestConnection(const char16_t*, uint16_t, uint32_t) override { return 1; }

private:
    ~OwnAddresses() = default;
    std::atomic<uint32_t> m_count{1};
    std::vector<uint32_t> m_addresses;
};

// A UDP socket of the test on 127.0.0.1 with a free port.
struct TestSocket {
    TestSocket()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~TestSocket() { close(fd); }
    void SendTo(uint32_t to, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(to));
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::vector<uint8_t> Receive() const
    {
        std::vector<uint8_t> buffer(65536);
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }
    int fd = -1;
    uint16_t port = 0;
};

// A free UDP port of the loopback, for the advertiser to bind.
uint16_t FreePort()
{
    TestSocket probe;
    return probe.port;
}

class AdvertiserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lanbeaconCore.root, nullptr);
        module = new KOSModuleImpl(lanbeaconCore.root); // connects this program's SDK to the core
    }
    void TearDown() override
    {
        if (advertiser.IsValid()) advertiser->Stop();
        advertiser.Release();
        module->Release();
    }
    // An advertiser bound to a free port that sends to `destination` on the loopback.
    void Make(uint16_t destination, std::vector<uint32_t> own = {})
    {
        KDKPtr<KNSNetworkServices> network;
        network.Attach(new OwnAddresses(std::move(own)));
        port = FreePort();
        advertiser.Attach(KNSServiceAdvertiserImpl::Create(network.Get(), {port, KNS_LOOPBACK_ADDRESS, destination}));
        ASSERT_TRUE(advertiser.IsValid());
        advertiser->SetClock([this] { return now.load(); });
        advertiser->Start();
        ASSERT_EQ(advertiser->BoundPort(), port);
        factory.Attach(new KNSServiceFactoryImpl(advertiser.Get()));
    }
    std::vector<KDKPtr<KNSService>> Services()
    {
        std::vector<KDKPtr<KNSService>> out;
        KDKPtr<KOSArray> array;
        if (!advertiser->GetServices(&array)) return out;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            array->GetAt(i, &item);
            KDKPtr<KNSService> service;
            item->QueryInterface(&IID_KNSService, reinterpret_cast<void**>(&service));
            out.push_back(service);
        }
        return out;
    }
    size_t Count() { return Services().size(); }
    std::vector<uint8_t> Datagram(const char16_t* name, uint32_t instance, const std::string& payload = {})
    {
        return KNSEncodeAdvertisement(kMeeting, instance, name, payload.data(), static_cast<uint32_t>(payload.size()));
    }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KNSServiceAdvertiserImpl> advertiser;
    KDKPtr<KNSServiceFactoryImpl> factory;
    uint16_t port = 0;
    std::atomic<uint32_t> now{100000};
};

} // namespace

TEST_F(AdvertiserTest, LocalServicesAreNumberedAdvertisedOnceAndSentAtEachTick)
{
    TestSocket listener;
    Make(listener.port);
    KDKPtr<KNSService> a, b;
    ASSERT_TRUE(factory->CreateService(u"Lesson", &kMeeting, 0, nullptr, &a));
    ASSERT_TRUE(factory->CreateService(u"Quiz", &kMeeting, 3, "xyz", &b));
    EXPECT_EQ(b->GetInstance(), a->GetInstance() + 1);
    EXPECT_TRUE(a->IsLocal());
    EXPECT_EQ(b->GetDataSize(), 3u);
    KDKPtr<KNSService> bad;
    EXPECT_FALSE(factory->CreateService(u"x", &kMeeting, 4, nullptr, &bad));

    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(advertiser->GetEventSource(&source));
    KDKPtr<KOSEventQueue> queue;
    ASSERT_TRUE(KDKEventFactory->CreateEventQueue(&queue));
    source->AddQueue(queue.Get());

    EXPECT_TRUE(advertiser->Advertise(a.Get()));
    EXPECT_FALSE(advertiser->Advertise(a.Get()));
    EXPECT_EQ(Count(), 1u);
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(queue->Peek(&event));
    EXPECT_EQ(KOSEventCodeOf(event->GetType()), KNS_SERVICE_ADDED);

    // Nothing is sent before the tick; the tick sends the datagram of the table.
    advertiser->Tick();
    EXPECT_EQ(listener.Receive(), KNSEncodeAdvertisement(kMeeting, a->GetInstance(), u"Lesson", nullptr, 0));

    EXPECT_TRUE(advertiser->Withdraw(a.Get()));
    EXPECT_FALSE(advertiser->Withdraw(a.Get()));
    EXPECT_EQ(Count(), 0u);
    source->RemoveQueue(queue.Get());
}

TEST_F(AdvertiserTest, ARemoteServiceStaysWhileHeardAndGoesWithinFiveToSevenAndAHalfSeconds)
{
    Make(FreePort());
    TestSocket sender;
    sender.SendTo(port, Datagram(u"Room 12", 4, "0123456789"));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }, 10));
    KDKPtr<KNSService> heard = Services()[0];
    EXPECT_FALSE(heard->IsLocal());
    EXPECT_EQ(heard->GetAddress(), KNS_LOOPBACK_ADDRESS);
    EXPECT_EQ(heard->GetInstance(), 4u);
    EXPECT_EQ(std::string(static_cast<const char*>(heard->GetData()), heard->GetDataSize()), "0123456789");

    // Heard every 2.5 s, ticks between the datagrams: it stays.
    const uint32_t start = now;
    for (int i = 1; i <= 3; ++i) {
        now = start + 2500 * i - 1250;
        advertiser->Tick();
        now = start + 2500 * i;
        const std::vector<uint8_t> again = Datagram(u"Room 12", 4, "0123456789");
        advertiser->Receive(again.data(), again.size(), KNS_LOOPBACK_ADDRESS);
        EXPECT_EQ(Count(), 1u);
    }
    // Its last datagram came at `last`; the ticks go on every 2.5 s.
    const uint32_t last = now;
    uint32_t gone = 0;
    for (uint32_t tick = last + 1250; tick <= last + 10000 && gone == 0; tick += 2500) {
        now = tick;
        advertiser->Tick();
        if (Count() == 0) gone = tick - last;
    }
    EXPECT_GT(gone, 5000u);
    EXPECT_LE(gone, 7500u);
}

TEST_F(AdvertiserTest, DatagramsFromTheComputersOwnAddressAreDropped)
{
    Make(FreePort(), {KNS_LOOPBACK_ADDRESS});
    TestSocket sender;
    sender.SendTo(port, Datagram(u"Mine", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(), 0u);
    const std::vector<uint8_t> other = Datagram(u"Other", 1);
    advertiser->Receive(other.data(), other.size(), 0x0A000002u);
    EXPECT_EQ(Count(), 1u);
}

TEST_F(AdvertiserTest, HostileDatagramsAreDroppedOneByOneAndReceptionGoesOn)
{
    Make(FreePort());
    TestSocket sender;
    std::vector<uint8_t> format2 = Datagram(u"A", 1);
    format2[3] = 2;
    std::vector<uint8_t> wrongLength = Datagram(u"B", 2);
    wrongLength[7] = 0x30;
    std::vector<uint8_t> noZero = Datagram(u"C", 3);
    noZero[544] = 7;
    std::vector<uint8_t> emptyName = Datagram(u"D", 4);
    emptyName[29] = 0;
    std::vector<uint8_t> unterminated = Datagram(u"E", 5);
    for (size_t i = 28; i < 540; i += 2) unterminated[i + 1] = 'e';
    for (const auto& bytes : {format2, wrongLength, noZero, emptyName, unterminated, std::vector<uint8_t>{}})
        sender.SendTo(port, bytes);
    // Two valid datagrams sent back to back stay two services: each datagram stands alone.
    sender.SendTo(port, Datagram(u"Valid", 6));
    sender.SendTo(port, Datagram(u"Also valid", 7));
    ASSERT_TRUE(WaitUntil([&] { return Count() == 2; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto services = Services();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]->GetInstance(), 6u);
    EXPECT_EQ(services[1]->GetInstance(), 7u);
}

TEST_F(AdvertiserTest, AtMost1024RemoteServicesAreKeptUntilTheyExpire)
{
    Make(FreePort());
    for (uint32_t i = 0; i < 2000; ++i) {
        const std::vector<uint8_t> d = Datagram(u"Flood", i);
        advertiser->Receive(d.data(), d.size(), 0x0A000001u);
    }
    EXPECT_EQ(Count(), KNS_MAX_REMOTE_SERVICES);
    // Local services are not counted against the limit.
    KDKPtr<KNSService> local;
    ASSERT_TRUE(factory->CreateService(u"Local", &kMeeting, 0, nullptr, &local));
    EXPECT_TRUE(advertiser->Advertise(local.Get()));
    now = now + KNS_SERVICE_EXPIRY_MS + 1;
    advertiser->Tick();
    EXPECT_EQ(Count(), 1u);
    const std::vector<uint8_t> d = Datagram(u"Late", 5000);
    advertiser->Receive(d.data(), d.size(), 0x0A000001u);
    EXPECT_EQ(Count(), 2u);
}

TEST_F(AdvertiserTest, TheModuleNeedsTheNetworkServicesAndRegistersItsTwoServices)
{
    EXPECT_FALSE(module->Initialize()); // no network services in the root

    KDKPtr<KNSNetworkServices> network;
    network.Attach(new OwnAddresses({}));
    ASSERT_TRUE(lanbeaconCore.root->RegisterService(&IID_KNSNetworkServices, network.Get()));
    KOSModuleImpl* loaded = module;
    ASSERT_TRUE(loaded->Initialize());
    KDKPtr<KNSServiceFactory> serviceFactory = RootService<KNSServiceFactory>(lanbeaconCore.root, IID_KNSServiceFactory);
    KDKPtr<KNSServiceAdvertiser> rootAdvertiser =
        RootService<KNSServiceAdvertiser>(lanbeaconCore.root, IID_KNSServiceAdvertiser);
    ASSERT_TRUE(serviceFactory.IsValid());
    ASSERT_TRUE(rootAdvertiser.IsValid());
    KDKPtr<KNSService> first, second;
    ASSERT_TRUE(serviceFactory->CreateService(u"a", &kMeeting, 0, nullptr, &first));
    ASSERT_TRUE(serviceFactory->CreateService(u"b", &kMeeting, 0, nullptr, &second));
    EXPECT_EQ(first->GetInstance(), 0u); // instances start at 0 in each process's advertiser
    EXPECT_EQ(second->GetInstance(), 1u);
    EXPECT_TRUE(rootAdvertiser->Advertise(first.Get()));
    EXPECT_FALSE(rootAdvertiser->Advertise(first.Get()));
    serviceFactory.Release();
    rootAdvertiser.Release();
    loaded->Stop();
    loaded->Uninitialize();
    lanbeaconCore.root->UnregisterService(&IID_KNSNetworkServices);
}
