// The message bus across processes on 127.0.0.1: the host and its rendezvous, registration and
// names, named message objects, the application manager on the bus, and a host's answers to
// peers that send malformed packets or floods. Each bus participant is a buspeer process with a
// whole core; each test uses a rendezvous name of its own, so tests never meet each other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BusPeer.h"
#include "KOSBusRendezvous.h"
#include "KOSMessagePacket.h"
#include "KOSRef.h"
#include "KOSSocketFactoryImpl.h"
#include "KOSZipFileIOImpl.h"
#include "TemporaryInstall.h"
#include "kpl/named.h"
#include "kpl/text.h"

namespace {

using namespace std::chrono_literals;

// Polls `probe` until it is true or the limit is reached.
template <class F>
bool Eventually(F probe, std::chrono::milliseconds limit = BusPeer::kWait)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class BusProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> serial{0};
        rendezvous = "kavra-bus-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        name.emplace("KAVRA_BUS_RENDEZVOUS", rendezvous);
        // Tests share base ports harmlessly: a host takes the first free port from its base.
        port.emplace("KAVRA_BUS_PORT", std::to_string(20000 + (getpid() % 2000) * 10));
        install = std::make_unique<TemporaryInstall>("bus", KAVRA_STAGE_DIR);
    }
    void TearDown() override
    {
        install.reset();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
    }

    std::string Install() const { return install->Install(); }

    void Manifest(const std::string& file, const std::string& xml)
    {
        const std::string path = Install() + "/apps/" + file;
        std::filesystem::create_directories(Install() + "/apps");
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"manifest.xml"));
        ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }

    // A started peer.
    std::unique_ptr<BusPeer> Peer(const std::string& role)
    {
        auto peer = std::make_unique<BusPeer>(role, Install());
        peer->Ask("start", "started");
        return peer;
    }

    std::string rendezvous;
    std::optional<EnvGuard> name, port;
    std::unique_ptr<TemporaryInstall> install;
};

// ---- host and rendezvous ----

TEST_F(BusProcessTest, HostTakesTheNextFreePortAndTheRendezvousForgetsAHostThatIsGone)
{
    // The real base port, held here so that the host must move on (when another program holds
    // it already, the host moves on all the same).
    port.reset();
    port.emplace("KAVRA_BUS_PORT", std::nullopt);
    KOSRef<KOSSocketFactoryImpl> sockets(KOSSocketFactoryImpl::Create());
    KOSRef<KOSSocket> blocker;
    ASSERT_TRUE(sockets->CreateTcpSocket(blocker.out()));
    if (blocker->Bind(KOS_SOCKET_LOOPBACK_ADDRESS, 46146)) {
        ASSERT_TRUE(blocker->Listen(-1));
    }
    EXPECT_EQ(KOSReadBusPort(), -1);

    auto host = Peer("host");
    const int32_t published = KOSReadBusPort();
    EXPECT_GT(published, 46146);
    EXPECT_LT(published, 46146 + static_cast<int32_t>(KOS_BUS_PORT_COUNT));
    KOSRef<KOSSocket> probe;
    ASSERT_TRUE(sockets->CreateTcpSocket(probe.out()));
    EXPECT_FALSE(probe->Bind(KOS_SOCKET_LOOPBACK_ADDRESS, static_cast<uint32_t>(published))) << "the host holds it";

    auto client = Peer("client");
    EXPECT_GE(std::stoi(client->Ask("id", "id")), 0) << "the client found the host through the rendezvous";

    host->Kill();
    EXPECT_EQ(KOSReadBusPort(), -1) << "a published process that is gone reads as no host";

    auto second = Peer("host");
    EXPECT_GT(KOSReadBusPort(), 0);
    second->Ask("stop", "stopped");
    EXPECT_EQ(KOSReadBusPort(), -1) << "an orderly stop withdraws the port";
}

// ---- registration, names and ids ----

TEST_F(BusProcessTest, NamesHaveOneIdEverywhereAndADroppedClientIsAnnouncedWithItsIds)
{
    auto host = Peer("host");
    auto a = Peer("client");
    auto b = Peer("client");
    const int aId = std::stoi(a->Ask("id", "id"));
    const int bId = std::stoi(b->Ask("id", "id"));
    EXPECT_GE(aId, 0);
    EXPECT_GE(bId, 0);
    EXPECT_NE(aId, bId);

    const std::string shared = a->Ask("lookup Pointer 0", "lookup");
    EXPECT_GE(std::stoi(shared), 0);
    EXPECT_EQ(b->Ask("lookup Pointer 0", "lookup"), shared);
    EXPECT_EQ(host->Ask("lookup Pointer 0", "lookup"), shared);
    const int anonymous1 = std::stoi(b->Ask("lookup - 1", "lookup"));
    const int anonymous2 = std::stoi(b->Ask("lookup - 1", "lookup"));
    EXPECT_GE(anonymous1, 0);
    EXPECT_NE(anonymous1, anonymous2);
    EXPECT_EQ(a->Ask("lookup " + std::string(64, 'n') + " 0", "lookup"), "-1") << "a name beyond 63 characters";
    EXPECT_GE(std::stoi(a->Ask("lookup " + std::string(63, 'n') + " 0", "lookup")), 0);

    // A packet to a name reaches every process, the sender included.
    a->Ask("watch", "watching");
    b->Ask("watch", "watching");
    host->Ask("watch", "watching");
    EXPECT_EQ(a->Ask("send " + shared + " 77 hi", "sent"), "1");
    const std::string relayed = "event " + std::to_string(aId) + " " + shared + " 77 2";
    for (BusPeer* p : {a.get(), b.get(), host.get()}) EXPECT_TRUE(p->Expect(relayed)) << relayed;

    b->Kill();
    // Every other process learns the connection's id first, then each id it owned.
    for (BusPeer* p : {a.get(), host.get()}) {
        std::optional<std::string> first = p->Expect("gone");
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, "gone " + std::to_string(bId));
        std::vector<std::string> rest = p->Collect("gone", 500ms);
        EXPECT_NE(std::find(rest.begin(), rest.end(), "gone " + std::to_string(anonymous1)), rest.end());
        EXPECT_NE(std::find(rest.begin(), rest.end(), "gone " + std::to_string(anonymous2)), rest.end());
    }
    EXPECT_EQ(a->Ask("send " + shared + " 78 x", "sent"), "1") << "the bus carries on";
    EXPECT_TRUE(a->Expect("event " + std::to_string(aId) + " " + shared + " 78 1"));
}

} // namespace
