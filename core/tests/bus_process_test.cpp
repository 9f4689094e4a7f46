// The message bus across processes on 127.0.0.1: the host and its rendezvous, registration and
// names, named message objects, the application manager on the bus, and a host's answers to
// peers that send malformed packets or floods. Each bus participant is a buspeer process with a
// whole core; each test uses a rendezvous name of its own, so tests never meet each other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <thread>

#include "BusPeer.h"
#include "KOSBusRendezvous.h"
#include "KOSMessageBusHost.h"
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

// Waits until each of `peers` has tallied `expected` (see the peer's "tallied").
void ExpectTallied(std::initializer_list<BusPeer*> peers, const std::string& expected)
{
    for (BusPeer* p : peers) {
        std::string last;
        EXPECT_TRUE(Eventually([&] { return (last = p->Ask("tallied", "tallied")) == expected; }, 60s))
            << p->Pid() << ": " << last;
    }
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

    // The install's system program becomes a script that adds a line to the file named here at
    // each launch.
    std::string CountSystemProgramLaunches()
    {
        const std::string count = install->Root() + "/launches";
        const std::string script = Install() + "/launch.sh";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\necho x >> '" << count << "'\n";
        }
        chmod(script.c_str(), 0755);
        Manifest("system.kmf", "<APPLICATION SYSNAME=\"" + kpl::ToUtf8(SYSTEM_APP_ID) +
                                   "\" NAME=\"System\" SYSINSTANCE=\"yes\" TARGET=\"" + script + "\"/>");
        return count;
    }

    // A package in the apps folder of `folder`, the test's install unless named.
    void Manifest(const std::string& file, const std::string& xml, std::string folder = {})
    {
        if (folder.empty()) folder = Install();
        const std::string path = folder + "/apps/" + file;
        std::filesystem::create_directories(folder + "/apps");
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
    second->Stop();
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
    const int ownedName = std::stoi(b->Ask("lookup Mine 1", "lookup"));
    EXPECT_GE(anonymous1, 0);
    EXPECT_NE(anonymous1, anonymous2);
    EXPECT_EQ(a->Ask("lookup " + std::string(64, 'n') + " 0", "lookup"), "-1") << "a name beyond 63 characters";
    EXPECT_GE(std::stoi(a->Ask("lookup " + std::string(63, 'n') + " 0", "lookup")), 0);

    EXPECT_EQ(a->Ask("send -1 77 x", "sent"), "0") << "no packet goes to id -1";
    EXPECT_EQ(host->Ask("id", "id"), "-2");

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
        EXPECT_NE(std::find(rest.begin(), rest.end(), "gone " + std::to_string(ownedName)), rest.end());
    }
    EXPECT_EQ(a->Ask("send " + shared + " 78 x", "sent"), "1") << "the bus carries on";
    EXPECT_TRUE(a->Expect("event " + std::to_string(aId) + " " + shared + " 78 1"));
}

} // namespace

namespace {

// ---- named message objects ----

TEST_F(BusProcessTest, MessageObjectsShareValuesInBatchesAndFollowTheirHost)
{
    auto host = Peer("host");
    host->Ask("host Board", "object");
    host->Ask("value 0 red", "valued");
    host->Ask("value 1 blue", "valued");

    // A peer that comes and goes first gives the client a bus id that the next host does not
    // give it again.
    auto early = Peer("client");
    early->Ask("client Board", "object");
    auto client = Peer("client");
    // The host's values reach the client before its creation returns.
    const std::string created = client->Ask("client Board", "object");
    early->Stop();
    EXPECT_NE(created.find(" red blue"), std::string::npos) << created;
    const int objectId = std::stoi(created);
    EXPECT_GE(objectId, 0);

    // Two changes under one lock travel as one batch: begin, two values, commit, with nothing of
    // this object in between; the client's own callback sees them only when the host's batch
    // comes back.
    host->Ask("watch", "watching");
    client->Ask("batch 0 green 1 yellow", "batched");
    EXPECT_TRUE(host->Expect("set 0 green"));
    EXPECT_TRUE(host->Expect("set 1 yellow"));
    EXPECT_TRUE(client->Expect("set 0 green"));
    EXPECT_TRUE(client->Expect("set 1 yellow"));
    // The watcher hears the packets on a thread of its own: its lines are read up to the commit.
    std::vector<std::string> codes;
    while (codes.empty() || codes.back() != "2") {
        const std::optional<std::string> line = host->Expect("event");
        if (!line) break;
        std::istringstream in(*line);
        std::string word;
        int source, target;
        uint32_t code;
        in >> word >> source >> target >> code;
        if (target == objectId && code < 3) codes.push_back(std::to_string(code));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"0", "1", "1", "2"}));

    // The host goes: the client is told; a new host process serves the name again: the client
    // registers with it under the id that host gives and greets it, and is connected again.
    host->Kill();
    EXPECT_TRUE(client->Expect("disconnected"));
    auto second = Peer("host");
    second->Ask("host Board", "object");
    EXPECT_TRUE(client->Expect("connected"));
    second->Ask("value 1 violet", "valued");
    EXPECT_TRUE(client->Expect("set 1 violet"));
}

TEST_F(BusProcessTest, AClientWaitsForALateHostButNotForOneThatNeverComes)
{
    auto host = Peer("host");
    auto client = Peer("client");
    // A host object made while the client greets in vain answers it.
    client->Send("client Late");
    std::this_thread::sleep_for(2s);
    host->Ask("host Late", "object");
    host->Ask("value 0 red", "valued");
    const std::optional<std::string> late = client->Expect("object", 20s);
    ASSERT_TRUE(late);
    // The host may answer the greeting before its value is set: the value then follows as a
    // change.
    if (late->find(" red") == std::string::npos) {
        EXPECT_TRUE(client->Expect("set 0 red")) << *late;
    }

    // No host object of the name ever: creation gives up and says so, and the peer goes on.
    client->Send("client Absent");
    const std::optional<std::string> absent = client->Expect("object", 30s);
    ASSERT_TRUE(absent) << "the client's creation still waits for a host";
    EXPECT_EQ(*absent, "object failed");
    client->Ask("client Late", "object");
}

// ---- the application manager on the bus ----

TEST_F(BusProcessTest, EveryProcessSeesWhatRunsAndAKilledProcessDropsOut)
{
    Manifest("alpha.kmf", R"(<APPLICATION SYSNAME="alpha" NAME="Alpha" TARGET="/bin/true"/>)");
    Manifest("beta.kmf", R"(<APPLICATION SYSNAME="beta" NAME="Beta" TARGET="/bin/true"/>)");
    auto host = Peer("host");
    auto client = Peer("client");
    auto other = Peer("client");
    EXPECT_EQ(host->Ask("register alpha", "registered"), "1");
    EXPECT_EQ(client->Ask("register beta", "registered"), "1");
    const std::string both =
        "alpha:" + std::to_string(host->Pid()) + ",beta:" + std::to_string(client->Pid());
    for (BusPeer* p : {host.get(), client.get(), other.get()})
        EXPECT_TRUE(Eventually([&] { return p->Ask("apps", "apps") == both; })) << p->Pid();

    client->Kill();
    const std::string alone = "alpha:" + std::to_string(host->Pid());
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return host->Ask("apps", "apps") == alone; }));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 3s) << "the sweep runs every second";
    EXPECT_TRUE(Eventually([&] { return other->Ask("apps", "apps") == alone; }));
}

TEST_F(BusProcessTest, ASystemProcessWithoutApplicationPackagesStillHostsTheManager)
{
    // The host's install has no apps folder: its manager reads nothing and serves the bus all the
    // same. A program of another install, which has a package, starts its manager as a client of
    // the host's, which waits for the host's answer: ten seconds when none comes.
    const std::string other = install->Root() + "/other";
    std::filesystem::copy(Install(), other, std::filesystem::copy_options::recursive);
    Manifest("beta.kmf", R"(<APPLICATION SYSNAME="beta" NAME="Beta" TARGET="/bin/true"/>)", other);
    const auto host = Peer("host");
    BusPeer program("client", other);
    const auto begun = std::chrono::steady_clock::now();
    program.Ask("start", "started");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 8s) << "the program's manager found no host";
}

// ---- the system program's launch while no host answers ----

TEST_F(BusProcessTest, TheClientLaunchesTheSystemProgramAtGrowingIntervals)
{
    const std::string count = CountSystemProgramLaunches();
    auto client = Peer("client");
    // Attempts run every 10 ms for 5 s after a launch (then every 500 ms); launches at 0 s and 2 s
    // only, not at every attempt.
    std::this_thread::sleep_for(3s);
    size_t launches = 0;
    std::ifstream in(count);
    for (std::string line; std::getline(in, line);) ++launches;
    EXPECT_GE(launches, 1u);
    EXPECT_LE(launches, 2u);
}

TEST_F(BusProcessTest, AClientThatReachesAHostLaunchesNoSystemProgram)
{
    const std::string count = CountSystemProgramLaunches();
    auto host = Peer("host");
    host->Ask("host Here", "object");
    auto client = Peer("client");
    client->Send("client Here");
    ASSERT_TRUE(client->Expect("object", 20s)) << "the client did not reach the host";
    // A launch would have started the script by now.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(std::filesystem::exists(count)) << "a system program was launched while the host answered";
}

// ---- peers that send what they should not ----

class RawPeer {
public:
    explicit RawPeer(int32_t port)
    {
        sockets.reset(KOSSocketFactoryImpl::Create());
        EXPECT_TRUE(sockets->CreateTcpSocket(socket.out()));
        EXPECT_TRUE(socket->Connect(KOS_SOCKET_LOOPBACK_ADDRESS, static_cast<uint32_t>(port)));
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        uint32_t done = 0;
        while (done < bytes.size()) {
            uint32_t sent = 0;
            if (!socket->Send(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done), &sent)) return;
            done += sent;
        }
    }
    // The next packet's header and payload; false when the host closed the connection.
    bool Read(KOS_MESSAGE_BUS_HEADER* header, std::vector<uint8_t>* payload)
    {
        uint8_t size[4];
        if (!ReadAll(size, 4)) return false;
        std::vector<uint8_t> bytes(KOSLoadLittleEndianU32(size));
        if (bytes.size() < KOS_MESSAGE_BUS_OVERHEAD) return false;
        std::memcpy(bytes.data(), size, 4);
        if (!ReadAll(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 4))) return false;
        if (!KOSReadMessageBusHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), header)) return false;
        payload->assign(bytes.begin() + 20, bytes.begin() + 20 + header->payloadLength);
        return true;
    }
    KOSRef<KOSSocketFactoryImpl> sockets;
    KOSRef<KOSSocket> socket;

private:
    bool ReadAll(uint8_t* at, uint32_t size)
    {
        while (size > 0) {
            uint32_t n = 0;
            if (!socket->Receive(at, size, &n)) return false;
            at += n;
            size -= n;
        }
        return true;
    }
};

std::vector<uint8_t> Packet(int32_t source, int32_t target, uint32_t code, const std::vector<uint8_t>& payload)
{
    KOSRef<KOSMessageBusPacket> p(KOSMessageBusPacket::Create(source, target, code, payload.data(),
                                                              static_cast<uint32_t>(payload.size())));
    return std::vector<uint8_t>(p->GetBytes(), p->GetBytes() + payload.size() + KOS_MESSAGE_BUS_OVERHEAD);
}

std::vector<uint8_t> Request(uint32_t tag, const std::u16string& name, bool owned = false)
{
    std::vector<uint8_t> payload(KOS_MESSAGE_BUS_REQUEST_SIZE, 0);
    KOSStoreLittleEndianU32(payload.data(), tag);
    payload[132] = owned ? 1 : 0;
    for (size_t i = 0; i < name.size(); ++i) {
        payload[4 + 2 * i] = static_cast<uint8_t>(name[i]);
        payload[5 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
    }
    return payload;
}

// The answer to the registration with `tag`, skipping anything else the host relays.
std::optional<int32_t> Answer(RawPeer& peer, uint32_t tag)
{
    KOS_MESSAGE_BUS_HEADER header;
    std::vector<uint8_t> payload;
    while (peer.Read(&header, &payload))
        if (header.code == KOS_MESSAGE_BUS_REGISTERED && payload.size() == 8 && KOSLoadLittleEndianU32(payload.data()) == tag)
            return static_cast<int32_t>(KOSLoadLittleEndianU32(payload.data() + 4));
    return std::nullopt;
}

sockaddr_in LoopbackAddress(int32_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(KOS_SOCKET_LOOPBACK_ADDRESS);
    return address;
}

long ResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(BusProcessTest, HostReadsSplitAndJoinedPacketsAndDropsMalformedOnes)
{
    auto host = Peer("host");
    const int32_t port = KOSReadBusPort();
    ASSERT_GT(port, 0);
    RawPeer raw(port);

    // One request split over three writes, then two requests in one write.
    const std::vector<uint8_t> own = Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME));
    raw.Write({own.begin(), own.begin() + 3});
    std::this_thread::sleep_for(20ms);
    raw.Write({own.begin() + 3, own.begin() + 90});
    std::this_thread::sleep_for(20ms);
    raw.Write({own.begin() + 90, own.end()});
    const std::optional<int32_t> id = Answer(raw, 1);
    ASSERT_TRUE(id);
    EXPECT_GE(*id, 0);
    std::vector<uint8_t> two = Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, Request(2, u"Pen"));
    const std::vector<uint8_t> second = Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, Request(3, u"Pen"));
    two.insert(two.end(), second.begin(), second.end());
    raw.Write(two);
    const std::optional<int32_t> pen = Answer(raw, 2);
    ASSERT_TRUE(pen);
    EXPECT_EQ(Answer(raw, 3), pen);

    // A request shorter than its record, and one whose name does not end within its field, get
    // no answer; the connection stays and the next good request is answered.
    std::vector<uint8_t> longName = Request(5, u"");
    std::fill(longName.begin() + 4, longName.begin() + 132, 'a');
    raw.Write(Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, std::vector<uint8_t>(10, 0)));
    raw.Write(Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, longName));
    raw.Write(Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, Request(6, u"Pen")));
    KOS_MESSAGE_BUS_HEADER header;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(raw.Read(&header, &payload));
    EXPECT_EQ(header.code, KOS_MESSAGE_BUS_REGISTERED);
    EXPECT_EQ(KOSLoadLittleEndianU32(payload.data()), 6u) << "the malformed requests were not answered";

    // Size fields that cannot be a packet close the connection; the host carries on.
    struct Case {
        const char* what;
        uint32_t size, length;
    } cases[] = {{"below the header", 19, 0}, {"length beyond the size", 40, 30}, {"beyond the largest packet", 0xFFFFFFF0u, 0}};
    for (const Case& c : cases) {
        RawPeer bad(port);
        std::vector<uint8_t> bytes(40, 0);
        KOSStoreLittleEndianU32(bytes.data(), c.size);
        KOSStoreLittleEndianU32(bytes.data() + 16, c.length);
        bad.Write(bytes);
        while (bad.Read(&header, &payload)) {
        }
        SUCCEED() << c.what << ": closed";
    }
    raw.Write(Packet(*id, -2, KOS_MESSAGE_BUS_REGISTER, Request(7, u"Pen")));
    EXPECT_EQ(Answer(raw, 7), pen);
}

// A process speaks only for itself and the ids it registered: a packet that names another
// process as its sender is not relayed, and "no id" is a sender only for the request that asks
// for one.
TEST_F(BusProcessTest, APacketNamingAnotherSenderIsDropped)
{
    auto host = Peer("host");
    auto a = Peer("client");
    const int aId = std::stoi(a->Ask("id", "id"));
    a->Ask("watch", "watching");
    RawPeer raw(KOSReadBusPort());
    raw.Write(Packet(aId, -4, 88, {1}));
    raw.Write(Packet(-1, -4, 89, {1}));
    raw.Write(Packet(-1, 12345, 90, {1}));
    raw.Write(Packet(-1, -2, 91, {1}));
    raw.Write(Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME)));
    const std::optional<int32_t> rawId = Answer(raw, 1);
    ASSERT_TRUE(rawId) << "a request without an id is still answered";
    raw.Write(Packet(*rawId, -4, 92, {1}));
    std::optional<std::string> first = a->Expect("event");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "event " + std::to_string(*rawId) + " -4 92 1");
    EXPECT_GE(std::stoi(a->Ask("lookup Pen 0", "lookup")), 0) << "the host serves the others";
}

// An owned name is the voice of its owner alone: another connection that registers it, owned or
// not, learns its id but cannot send as it, and its leaving does not announce the name gone.
TEST_F(BusProcessTest, AnOwnedNameGivesOthersItsIdButNoVoice)
{
    auto host = Peer("host");
    auto owner = Peer("client");
    auto watcher = Peer("client");
    const int boardId = std::stoi(owner->Ask("host Board", "object"));
    ASSERT_GE(boardId, 0);
    const int hostOwnedId = std::stoi(host->Ask("lookup HostBoard 1", "lookup"));
    watcher->Ask("watch", "watching");

    std::optional<RawPeer> raw(KOSReadBusPort());
    raw->Write(Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME)));
    const std::optional<int32_t> rawId = Answer(*raw, 1);
    ASSERT_TRUE(rawId);
    struct Name {
        std::u16string name;
        bool owned;
        int32_t id; // the id every process knows it by; -1 for one the raw peer makes
    } names[] = {{u"Board", false, boardId}, {u"Board", true, boardId}, {u"HostBoard", true, hostOwnedId},
                 {u"Mine", true, -1}};
    std::vector<int32_t> ids;
    for (uint32_t tag = 0; tag < std::size(names); ++tag) {
        raw->Write(Packet(*rawId, -2, KOS_MESSAGE_BUS_REGISTER, Request(10 + tag, names[tag].name, names[tag].owned)));
        const std::optional<int32_t> id = Answer(*raw, 10 + tag);
        ASSERT_TRUE(id);
        if (names[tag].id >= 0) {
            EXPECT_EQ(*id, names[tag].id) << "an owned name still answers its id";
        }
        ids.push_back(*id);
    }
    // Only the name it owns itself speaks: of these packets the watcher sees that one alone.
    constexpr uint32_t kCode = 777;
    for (int32_t id : ids) raw->Write(Packet(id, id, kCode, {1}));
    const std::string own = "event " + std::to_string(ids.back()) + " " + std::to_string(ids.back()) + " 777 1";
    std::vector<std::string> seen;
    while (seen.empty() || seen.back() != own) {
        std::optional<std::string> line = watcher->Expect("event");
        ASSERT_TRUE(line) << "the name it owns did not speak";
        if (line->find(" 777 ") != std::string::npos) seen.push_back(*line);
    }
    EXPECT_EQ(seen, std::vector<std::string>{own});

    // Leaving, it is announced gone with the name it owns, not with the owner's.
    raw.reset();
    ASSERT_EQ(watcher->Expect("gone"), "gone " + std::to_string(*rawId));
    const std::vector<std::string> rest = watcher->Collect("gone", 500ms);
    EXPECT_NE(std::find(rest.begin(), rest.end(), "gone " + std::to_string(ids.back())), rest.end());
    EXPECT_EQ(std::find(rest.begin(), rest.end(), "gone " + std::to_string(boardId)), rest.end());
    // The owner still speaks for its name.
    owner->Ask("value 0 red", "valued");
    EXPECT_TRUE(watcher->Expect("event " + std::to_string(boardId) + " " + std::to_string(boardId)));
}

// Each connection has a share of ids the registry makes for it, and the names kept in all are
// bounded: a request beyond either gets no id, while names that exist answer as before.
TEST_F(BusProcessTest, NamesAreBoundedPerConnectionAndInAll)
{
    constexpr uint32_t kShare = KOSMessageBusHost::kIdsPerConnection;
    auto host = Peer("host");
    auto client = Peer("client");
    const std::string pen = client->Ask("lookup Pen 0", "lookup");
    // Registers `count` names (or anonymous ids) made from `prefix` at once, and returns the ids
    // answered, in order.
    const auto registerAll = [](RawPeer& raw, int32_t self, const std::string& prefix, uint32_t count) {
        std::vector<uint8_t> requests;
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string name = prefix == "-" ? u"" : kpl::FromUtf8(prefix + std::to_string(i));
            const std::vector<uint8_t> one = Packet(self, -2, KOS_MESSAGE_BUS_REGISTER, Request(100 + i, name));
            requests.insert(requests.end(), one.begin(), one.end());
        }
        raw.Write(requests);
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < count; ++i) ids.push_back(Answer(raw, 100 + i).value_or(-5));
        return ids;
    };
    const auto self = [](RawPeer& raw) {
        raw.Write(Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME)));
        return Answer(raw, 1).value_or(-1);
    };

    {
        RawPeer raw(KOSReadBusPort());
        const int32_t id = self(raw);
        ASSERT_GE(id, 0);
        // Half the share in names, the other half and one more in anonymous ids.
        std::vector<int32_t> named = registerAll(raw, id, "a", kShare / 2);
        std::vector<int32_t> anonymous = registerAll(raw, id, "-", kShare / 2 + 1);
        EXPECT_EQ(std::count(named.begin(), named.end(), -1), 0);
        EXPECT_EQ(std::count(anonymous.begin(), anonymous.end(), -1), 1);
        EXPECT_EQ(anonymous.back(), -1) << "the request beyond the share";
        EXPECT_EQ(registerAll(raw, id, "a", 1), std::vector<int32_t>{named.front()}) << "a known name still answers";
    }
    // The names stay after their connection; other connections make more up to the bound of all
    // (the host's and the client's own names count too).
    size_t names = kShare / 2 + 1; // and "Pen"
    bool refused = false;
    std::vector<std::unique_ptr<RawPeer>> peers;
    while (!refused && names <= KOSMessageBusHost::kNamesInAll + kShare) {
        peers.push_back(std::make_unique<RawPeer>(KOSReadBusPort()));
        const int32_t id = self(*peers.back());
        ASSERT_GE(id, 0);
        const std::vector<int32_t> ids = registerAll(*peers.back(), id, "b" + std::to_string(peers.size()) + "-", kShare);
        const size_t made = std::find(ids.begin(), ids.end(), -1) - ids.begin();
        ASSERT_EQ(std::count(ids.begin() + made, ids.end(), -1), ids.end() - ids.begin() - made) << "refused for good";
        names += made;
        refused = made < ids.size();
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(names, KOSMessageBusHost::kNamesInAll);
    EXPECT_GT(names, KOSMessageBusHost::kNamesInAll - 64) << "names the processes made themselves";
    RawPeer last(KOSReadBusPort());
    const int32_t lastId = self(last);
    ASSERT_GE(lastId, 0);
    EXPECT_EQ(registerAll(last, lastId, "c", 1), std::vector<int32_t>{-1}) << "a name beyond the bound of all";
    EXPECT_GE(registerAll(last, lastId, "-", 1).front(), 0) << "anonymous ids are not names";
    EXPECT_EQ(client->Ask("lookup Pen 0", "lookup"), pen);
    EXPECT_EQ(client->Ask("lookup Other 0", "lookup"), "-1");
}

TEST_F(BusProcessTest, AFloodingPeerThatDoesNotReadIsDroppedWhileTheOthersAreServed)
{
    auto host = Peer("host");
    auto client = Peer("client");
    const int32_t port = KOSReadBusPort();
    ASSERT_GT(port, 0);
    const long before = ResidentKilobytes(host->Pid());
    ASSERT_GT(before, 0);

    // A peer that sends packets for every process as fast as it can and never reads what the
    // host relays back to it.
    int flood = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(port);
    ASSERT_EQ(::connect(flood, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // It takes its id first: the host relays nothing from a process without one.
    const std::vector<uint8_t> request = Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME));
    ASSERT_EQ(::send(flood, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    int32_t floodId = -1;
    while (floodId < 0) {
        uint8_t head[KOS_MESSAGE_BUS_HEADER_SIZE];
        ASSERT_EQ(::recv(flood, head, sizeof head, MSG_WAITALL), static_cast<ssize_t>(sizeof head));
        std::vector<uint8_t> rest(KOSLoadLittleEndianU32(head) - sizeof head);
        ASSERT_EQ(::recv(flood, rest.data(), rest.size(), MSG_WAITALL), static_cast<ssize_t>(rest.size()));
        if (KOSLoadLittleEndianU32(head + 12) == KOS_MESSAGE_BUS_REGISTERED && rest.size() >= 8)
            floodId = static_cast<int32_t>(KOSLoadLittleEndianU32(rest.data() + 4));
    }
    fcntl(flood, F_SETFL, O_NONBLOCK);
    const std::vector<uint8_t> packet = Packet(floodId, 54321, 99, std::vector<uint8_t>(60000, 7));
    size_t sent = 0;
    bool dropped = false, served = false;
    long most = 0;
    const auto start = std::chrono::steady_clock::now();
    // A loaded machine (or a sanitizer build) relays slowly: the limit only keeps a fault from
    // hanging the test.
    while (!dropped && std::chrono::steady_clock::now() - start < 60s) {
        const size_t at = sent % packet.size();
        const ssize_t n = ::send(flood, packet.data() + at, packet.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            dropped = true;
        } else {
            std::this_thread::sleep_for(1ms);
        }
        if (!served && sent >= 8u << 20) {
            // Far more than the sockets buffer is on its way back to the flooding peer: another
            // process is still answered meanwhile.
            served = true;
            EXPECT_GE(std::stoi(client->Ask("lookup Pen 0", "lookup")), 0);
        }
        most = std::max(most, ResidentKilobytes(host->Pid()) - before);
    }
    ::close(flood);
    EXPECT_TRUE(served) << "the flood ended after " << sent << " bytes";
    EXPECT_TRUE(dropped) << "the host keeps a peer that has left " << sent << " bytes' worth unread";
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks in quarantine: the host's size then says nothing of
    // what it holds, and only the plain build measures it.
    (void)most;
#else
    EXPECT_LT(most, 96 * 1024) << "kB held by the host at most";
#endif
    EXPECT_GE(std::stoi(client->Ask("lookup Pen 0", "lookup")), 0);
}

// Two processes send at once: each receives every packet of the other and its own, each
// sender's in the order sent.
TEST_F(BusProcessTest, TwoSendersAtOnceReachEveryProcessInOrder)
{
    constexpr int kEach = 50000;
    auto host = Peer("host");
    auto a = Peer("client");
    auto b = Peer("client");
    const std::string aId = a->Ask("id", "id"), bId = b->Ask("id", "id");
    const std::string name = a->Ask("lookup Stream 0", "lookup");
    for (BusPeer* p : {a.get(), b.get(), host.get()}) p->Ask("tally 600", "tallying");
    a->Send("burst " + name + " 600 " + std::to_string(kEach));
    b->Send("burst " + name + " 600 " + std::to_string(kEach));
    EXPECT_EQ(a->Expect("burst", 60s), "burst " + std::to_string(kEach));
    EXPECT_EQ(b->Expect("burst", 60s), "burst " + std::to_string(kEach));
    const std::string both = aId + ":" + std::to_string(kEach) + ":1," + bId + ":" + std::to_string(kEach) + ":1";
    ExpectTallied({a.get(), b.get(), host.get()}, both);
}

// Hooks of the bus's source run on the thread that receives the packet: an echo answers from there,
// and what it writes while a read's packets are handed on still leaves whole and in order.
TEST_F(BusProcessTest, HooksAnswerFromTheReceivingThreadInOrder)
{
    constexpr int kCount = 20000;
    auto host = Peer("host");
    auto echo = Peer("client");
    auto sender = Peer("client");
    const std::string echoId = echo->Ask("id", "id");
    const std::string name = echo->Ask("hookecho Echoed", "hookechoing");
    echo->Ask("hooklookup", "hooked");
    for (BusPeer* p : {sender.get(), host.get()}) p->Ask("tally 501", "tallying");
    sender->Send("burst " + name + " 500 " + std::to_string(kCount));
    EXPECT_EQ(sender->Expect("burst", 60s), "burst " + std::to_string(kCount));
    const std::string echoed = echoId + ":" + std::to_string(kCount) + ":1";
    ExpectTallied({sender.get(), host.get()}, echoed);
    // A hook on the reader cannot wait for the answer to a registration, which only the reader
    // could bring: the lookup fails at once, and the connection goes on serving.
    sender->Ask("send " + name + " 503 x", "sent");
    EXPECT_EQ(echo->Expect("hooklookup"), "hooklookup -1");
    EXPECT_NE(echo->Ask("lookup Another 0", "lookup"), "-1");
}

// The host process's own hooks answer from where the packets are cast, while another thread of
// that process sends at the same time: every process, the host's listeners included, gets every
// answer and every packet of that thread in order.
TEST_F(BusProcessTest, HostHooksAnswerInOrderWhileTheHostProcessSends)
{
    constexpr int kCount = 20000;
    auto host = Peer("host");
    auto sender = Peer("client");
    auto other = Peer("client");
    const std::string name = host->Ask("hookecho Echoed", "hookechoing");
    for (BusPeer* p : {sender.get(), host.get()}) p->Ask("tally 501", "tallying");
    other->Ask("tally 502", "tallying");
    sender->Send("burst " + name + " 500 " + std::to_string(kCount));
    host->Send("burst " + name + " 502 " + std::to_string(kCount));
    EXPECT_EQ(sender->Expect("burst", 60s), "burst " + std::to_string(kCount));
    EXPECT_EQ(host->Expect("burst", 60s), "burst " + std::to_string(kCount));
    // Packets the host process sends keep the source they name, -3.
    const std::string fromHost = std::to_string(KOS_MESSAGE_BUS_ID_SELF) + ":" + std::to_string(kCount) + ":1";
    ExpectTallied({sender.get(), host.get(), other.get()}, fromHost);
}

// A reader slower than the senders: the host queues what its socket does not take and the host
// thread sends that queue (the client's packets it relays, and what queued behind them) while a
// thread of the host process goes on sending to the same connection. What that thread sends
// meanwhile queues behind, so the reader gets each sender's packets in the order sent.
TEST_F(BusProcessTest, ASlowReaderGetsEachSendersPacketsInOrderWhileTheHostSendsItsQueue)
{
    constexpr uint32_t kEach = 60000;
    auto host = Peer("host");
    auto client = Peer("client");
    const int32_t clientId = std::stoi(client->Ask("id", "id"));
    ASSERT_GE(clientId, 0);
    const std::string name = client->Ask("lookup Stream 0", "lookup");

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const sockaddr_in address = LoopbackAddress(KOSReadBusPort());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Answered once the host serves the connection: the bursts reach it from their first packet.
    const std::vector<uint8_t> request = Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME));
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    std::vector<uint8_t> pending;
    std::map<int32_t, uint32_t> next; // by sender, the number each one's next packet must carry
    std::vector<std::string> faults;
    bool registered = false, burstsSent = false;
    const auto done = [&] { return next[KOS_MESSAGE_BUS_ID_SELF] == kEach && next[clientId] == kEach; };
    const auto end = std::chrono::steady_clock::now() + 60s;
    uint8_t chunk[512];
    for (size_t reads = 0; !done() && faults.empty() && std::chrono::steady_clock::now() < end;) {
        if (registered && !burstsSent) {
            host->Send("burst " + name + " 600 " + std::to_string(kEach));
            client->Send("burst " + name + " 600 " + std::to_string(kEach));
            burstsSent = true;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            faults.push_back("the host dropped the reader");
            break;
        }
        pending.insert(pending.end(), chunk, chunk + n);
        size_t at = 0;
        while (pending.size() - at >= 4 && pending.size() - at >= KOSLoadLittleEndianU32(pending.data() + at)) {
            const uint32_t size = KOSLoadLittleEndianU32(pending.data() + at);
            KOS_MESSAGE_BUS_HEADER header;
            if (!KOSReadMessageBusHeader(pending.data() + at, size, &header)) {
                faults.push_back("a malformed packet");
                break;
            }
            const uint8_t* payload = pending.data() + at + KOS_MESSAGE_BUS_HEADER_SIZE;
            if (header.code == KOS_MESSAGE_BUS_REGISTERED) registered = true;
            if (header.code == 600 && header.payloadLength == 4) {
                uint32_t& expected = next[header.sourceId];
                const uint32_t number = KOSLoadLittleEndianU32(payload);
                if (number != expected)
                    faults.push_back(std::to_string(header.sourceId) + ": " + std::to_string(number) + " where " +
                                     std::to_string(expected) + " was due");
                expected = number + 1;
            }
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        // Slower than the senders: the host's queue for this connection keeps filling.
        if (++reads % 16 == 0) std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(next[KOS_MESSAGE_BUS_ID_SELF], kEach) << "the host process's packets";
    EXPECT_EQ(next[clientId], kEach) << "the client's packets";
    EXPECT_EQ(host->Expect("burst", 60s), "burst " + std::to_string(kEach));
    EXPECT_EQ(client->Expect("burst", 60s), "burst " + std::to_string(kEach));
}

long HostThreads(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// Enough descriptors for `count` more sockets here and in the peers started afterwards.
bool RoomForDescriptors(rlim_t count)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= count + 256) return true;
    if (limit.rlim_max < count + 256) return false;
    limit.rlim_cur = count + 256;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// 100 peers each announce a packet of the largest size and send its first 8 bytes: the host
// holds what arrived, not what was announced.
TEST_F(BusProcessTest, AnnouncedPacketsCostTheHostOnlyWhatArrived)
{
    auto host = Peer("host");
    auto client = Peer("client");
    const int32_t port = KOSReadBusPort();
    ASSERT_GT(port, 0);
    const long before = ResidentKilobytes(host->Pid());
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 100; ++i) {
        peers.push_back(std::make_unique<RawPeer>(port));
        std::vector<uint8_t> start(8, 0);
        KOSStoreLittleEndianU32(start.data(), KOS_MESSAGE_BUS_MAX_PAYLOAD + KOS_MESSAGE_BUS_OVERHEAD);
        peers.back()->Write(start);
    }
    // The host has read every start once a later request of another process is answered.
    for (int i = 0; i < 3; ++i) EXPECT_GE(std::stoi(client->Ask("lookup Pen 0", "lookup")), 0);
    const long grown = ResidentKilobytes(host->Pid()) - before;
#if defined(__SANITIZE_ADDRESS__)
    (void)grown; // the sanitizer's own bookkeeping makes the size say nothing; the plain build measures it
#else
    EXPECT_LT(grown, 64 * 1024) << "kB the host took for 100 announced packets";
#endif
}

// A packet whose rest never comes is dropped with its connection after the time-out.
TEST_F(BusProcessTest, AHalfSentPacketIsDroppedWithItsConnection)
{
    EnvGuard timeout("KAVRA_BUS_PACKET_TIMEOUT_MS", "300");
    auto host = Peer("host");
    auto client = Peer("client");
    client->Ask("watch", "watching");
    RawPeer raw(KOSReadBusPort());
    raw.Write(Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME)));
    const std::optional<int32_t> rawId = Answer(raw, 1);
    ASSERT_TRUE(rawId);
    const std::vector<uint8_t> packet = Packet(*rawId, -4, 93, std::vector<uint8_t>(100, 1));
    raw.Write({packet.begin(), packet.begin() + 60});
    ASSERT_TRUE(client->Expect("gone " + std::to_string(*rawId))) << "the connection was announced gone";
    KOS_MESSAGE_BUS_HEADER header;
    std::vector<uint8_t> payload;
    while (raw.Read(&header, &payload)) { // ends when the host has closed the connection
    }
    EXPECT_FALSE(client->Expect("event " + std::to_string(*rawId) + " -4 93", 0ms));
}

// Idle connections cost the host no threads of their own, and the others are served in full.
TEST_F(BusProcessTest, IdleConnectionsTakeNoThreadsAndOthersGetEveryPacket)
{
    constexpr int kIdle = 1000;
    if (!RoomForDescriptors(2 * kIdle)) GTEST_SKIP() << "the descriptor limit is below " << 2 * kIdle;
    auto host = Peer("host");
    auto a = Peer("client");
    auto b = Peer("client");
    const long threads = HostThreads(host->Pid());
    ASSERT_GT(threads, 0);
    const int32_t port = KOSReadBusPort();
    std::vector<int> idle;
    sockaddr_in address = LoopbackAddress(port);
    for (int i = 0; i < kIdle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        idle.push_back(fd);
    }
    const std::string name = a->Ask("lookup Idle 0", "lookup");
    EXPECT_LE(HostThreads(host->Pid()), threads + 2);
    b->Ask("tally 601", "tallying");
    EXPECT_EQ(a->Ask("burst " + name + " 601 1000", "burst"), "1000");
    const std::string expected = a->Ask("id", "id") + ":1000:1";
    std::string last;
    EXPECT_TRUE(Eventually([&] { return (last = b->Ask("tallied", "tallied")) == expected; })) << last;
    for (int fd : idle) ::close(fd);
}

// A burst of processes connecting at once all get through without a retry: no connection
// attempt was dropped for want of room in the host's queue of waiting connections.
TEST_F(BusProcessTest, ABurstOfConnectsIsTakenAtOnce)
{
    constexpr int kBurst = 400;
    if (!RoomForDescriptors(2 * kBurst)) GTEST_SKIP() << "the descriptor limit is below " << 2 * kBurst;
    auto host = Peer("host");
    auto client = Peer("client");
    const int32_t port = KOSReadBusPort();
    sockaddr_in address = LoopbackAddress(port);
    std::vector<pollfd> burst;
    for (int i = 0; i < kBurst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << i;
        burst.push_back({fd, POLLOUT, 0});
    }
    int connected = 0;
    for (pollfd& p : burst) {
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        ASSERT_EQ(::getsockopt(p.fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength), 0);
        if (error == 0 && info.tcpi_total_retrans == 0) ++connected;
    }
    EXPECT_EQ(connected, kBurst) << "connections that needed no second attempt";
    EXPECT_GE(std::stoi(client->Ask("lookup Pen 0", "lookup")), 0);
    for (pollfd& p : burst) ::close(p.fd);
}

// A connection of this process's own on plain descriptors, for waits with a limit: connects,
// asks for its id and answers it, or nothing when `limit` passes first. `fd` keeps the socket.
std::optional<int32_t> Join(int32_t port, std::chrono::milliseconds limit, int* fd)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
    };
    // Connected as the client connects.
    *fd = KOSConnectBusHost(port, left());
    if (*fd < 0) return std::nullopt;
    pollfd wait{};
    const std::vector<uint8_t> request = Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME));
    if (::send(*fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    std::vector<uint8_t> in;
    for (;;) {
        while (in.size() >= 4 && in.size() >= KOSLoadLittleEndianU32(in.data())) {
            const uint32_t size = KOSLoadLittleEndianU32(in.data());
            KOS_MESSAGE_BUS_HEADER header;
            if (!KOSReadMessageBusHeader(in.data(), size, &header)) return std::nullopt;
            if (header.code == KOS_MESSAGE_BUS_REGISTERED && header.payloadLength == 8)
                return static_cast<int32_t>(KOSLoadLittleEndianU32(in.data() + 24));
            in.erase(in.begin(), in.begin() + size);
        }
        wait = {*fd, POLLIN, 0};
        if (::poll(&wait, 1, left()) != 1) return std::nullopt;
        uint8_t buffer[4096];
        const ssize_t n = ::recv(*fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        in.insert(in.end(), buffer, buffer + n);
    }
}

// Processes of another user connect and close as fast as they can: the host refuses every one of
// them (none becomes a peer, closed or not) and the own user's processes still join at once.
TEST_F(BusProcessTest, AnotherUsersConnectionChurnDoesNotHoldUpOwnJoins)
{
    if (::geteuid() != 0) GTEST_SKIP() << "connections of another user need root to make (setuid in a child)";
    constexpr int kChurners = 4;
    constexpr uid_t kOther = 54321; // a user id of no account
    constexpr auto kChurn = 3s;
    auto host = Peer("host");
    const int32_t port = KOSReadBusPort();
    ASSERT_GT(port, 0);
    int counts[2];
    ASSERT_EQ(::pipe(counts), 0);
    const auto end = std::chrono::steady_clock::now() + kChurn;
    std::vector<pid_t> churners;
    for (int i = 0; i < kChurners; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(2);
            const sockaddr_in address = LoopbackAddress(port);
            uint64_t made = 0;
            while (std::chrono::steady_clock::now() < end) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) ++made;
                ::close(fd);
            }
            ::_exit(::write(counts[1], &made, sizeof made) == sizeof made ? 0 : 3);
        }
        churners.push_back(pid);
    }
    ::close(counts[1]);
    std::this_thread::sleep_for(300ms); // the churn is under way
    std::vector<int32_t> ids;
    std::chrono::milliseconds slowest{0};
    while (std::chrono::steady_clock::now() < end) {
        const auto start = std::chrono::steady_clock::now();
        int fd = -1;
        const std::optional<int32_t> id = Join(port, 10s, &fd);
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
        ::close(fd);
        ASSERT_TRUE(id) << "a join of the own user failed during the churn, after " << ids.size();
        ids.push_back(*id);
        std::this_thread::sleep_for(50ms);
    }
    uint64_t total = 0;
    for (pid_t pid : churners) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a churner could not become user " << kOther;
        uint64_t made = 0;
        if (::read(counts[0], &made, sizeof made) == sizeof made) total += made;
    }
    ::close(counts[0]);
    EXPECT_GT(total, 1000u) << "connections of the other user";
    ASSERT_GE(ids.size(), 10u);
    // Every id went to one of these joins: no connection of the other user was served.
    EXPECT_EQ(ids.back() - ids.front(), static_cast<int32_t>(ids.size()) - 1);
    // A join takes about a millisecond. The churn keeps the host's queue of waiting connections
    // full for moments, and a join then waits behind the queue (it holds 512) or has its first
    // attempt dropped and makes another within tens of milliseconds (bus_bench measures it); a
    // join held up by the churn would wait for the kernel's repeat of a dropped attempt, a second
    // later. The bound leaves room for a loaded machine (209 ms seen beside a full build).
    EXPECT_LT(slowest.count(), 750) << "ms of the slowest of " << ids.size() << " joins during "
                                   << total << " connections of the other user";
}

// A client whose connection attempt finds the host's queue of waiting connections full (the
// kernel drops it and would repeat it only a second later) joins as soon as there is room again.
// The host here is a listening socket of this process, published as the bus host, whose queue
// holds one connection.
TEST_F(BusProcessTest, AClientWhoseAttemptFindsTheHostsQueueFullJoinsOnceThereIsRoom)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int32_t port = ntohs(address.sin_port);
    // Waiting connections fill the queue: the first is queued, the others are dropped.
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(50ms);
    KOSPublishBusPort(port);
    // The client's service start gives up waiting for its connection after half a second.
    auto client = Peer("client");
    for (int fd : fillers) ::close(fd);
    const auto room = std::chrono::steady_clock::now();
    // Room: every waiting connection is taken. The client's is the one that sends a registration.
    std::chrono::milliseconds joined{-1};
    for (const auto end = room + 5s; joined.count() < 0 && std::chrono::steady_clock::now() < end;) {
        pollfd wait{listener, POLLIN, 0};
        if (::poll(&wait, 1, 100) != 1) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const auto accepted = std::chrono::steady_clock::now();
        uint8_t header[KOS_MESSAGE_BUS_OVERHEAD];
        pollfd data{fd, POLLIN, 0};
        if (::poll(&data, 1, 1000) == 1 && ::recv(fd, header, sizeof header, MSG_WAITALL) == sizeof header &&
            KOSLoadLittleEndianU32(header + 12) == KOS_MESSAGE_BUS_REGISTER)
            joined = std::chrono::duration_cast<std::chrono::milliseconds>(accepted - room);
        ::close(fd);
    }
    KOSPublishBusPort(-1);
    ::close(listener);
    ASSERT_GE(joined.count(), 0) << "the client never connected";
    // The kernel alone would repeat the dropped attempt a second after the first, half a second
    // from here.
    EXPECT_LT(joined.count(), 100) << "ms from room in the queue to the client's connection";
}

// Peers that each send half of a packet of the largest size and stop cost the host at most the
// bound of all unfinished packets together; a peer held back meanwhile gets its whole packet
// through once the others are dropped.
TEST_F(BusProcessTest, UnfinishedPacketsOfAllPeersAreBoundedTogether)
{
    EnvGuard timeout("KAVRA_BUS_PACKET_TIMEOUT_MS", "1500");
    constexpr int kStallers = 16;
    constexpr size_t kHalf = KOS_MESSAGE_BUS_MAX_PAYLOAD / 2;
    auto host = Peer("host");
    auto client = Peer("client");
    client->Ask("watch", "watching");
    const int32_t port = KOSReadBusPort();
    ASSERT_GT(port, 0);
    const long before = ResidentKilobytes(host->Pid());
    struct Sender {
        int fd = -1;
        int32_t id = -1;
        std::vector<uint8_t> bytes; // what it sends
        size_t sent = 0;
    };
    std::vector<Sender> senders(kStallers + 1);
    for (size_t i = 0; i < senders.size(); ++i) {
        const std::optional<int32_t> id = Join(port, 10s, &senders[i].fd);
        ASSERT_TRUE(id);
        senders[i].id = *id;
        // The stallers announce the largest packet and send half of it; the last one sends a
        // whole packet of that half's size.
        const bool whole = i == kStallers;
        senders[i].bytes = Packet(*id, -4, 94, std::vector<uint8_t>(kHalf - KOS_MESSAGE_BUS_OVERHEAD, 5));
        if (!whole) KOSStoreLittleEndianU32(senders[i].bytes.data(), KOS_MESSAGE_BUS_MAX_PAYLOAD + KOS_MESSAGE_BUS_OVERHEAD);
        ::fcntl(senders[i].fd, F_SETFL, O_NONBLOCK);
    }
    long most = 0;
    // First the stallers, until the host takes no more of what they send; then the whole one.
    const auto sendSome = [&](Sender& s) {
        if (s.sent == s.bytes.size()) return false;
        const ssize_t n = ::send(s.fd, s.bytes.data() + s.sent, s.bytes.size() - s.sent, MSG_NOSIGNAL);
        if (n > 0) s.sent += static_cast<size_t>(n);
        return n > 0;
    };
    for (auto progress = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - progress < 500ms;) {
        for (int i = 0; i < kStallers; ++i)
            if (sendSome(senders[i])) progress = std::chrono::steady_clock::now();
        most = std::max(most, ResidentKilobytes(host->Pid()) - before);
        std::this_thread::sleep_for(1ms);
    }
    // The stallers are dropped in turns, each a packet timeout after the host last read it: the
    // one holding the most first, then the next once it holds the most. On a loaded machine with
    // two cores that took more than a minute.
    bool through = false;
    const auto start = std::chrono::steady_clock::now();
    const std::string event = "event " + std::to_string(senders.back().id) + " -4 94";
    while (!through && std::chrono::steady_clock::now() - start < 180s) {
        sendSome(senders.back());
        most = std::max(most, ResidentKilobytes(host->Pid()) - before);
        through = client->Expect(event, 20ms).has_value();
    }
    for (Sender& s : senders) ::close(s.fd);
    EXPECT_TRUE(through) << "the whole packet held back was not relayed in "
                         << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
                         << " s; " << senders.back().sent << " of its bytes sent";
#if defined(__SANITIZE_ADDRESS__)
    (void)most; // the sanitizer's quarantine makes the size say nothing; the plain build measures it
#else
    // 16 halves are 128 MiB, which a host without a bound holds all of; the bound of all is 64
    // MiB, and the whole packet relayed beside them adds its read buffer and the client's queue.
    EXPECT_LT(most, 120 * 1024) << "kB held by the host at most";
#endif
    EXPECT_GE(std::stoi(client->Ask("lookup Pen 0", "lookup")), 0);
}

} // namespace

namespace {

std::vector<uint8_t> InstanceRecord(const std::u16string& name, uint32_t processId, size_t size = 260)
{
    std::vector<uint8_t> record(260, 0);
    for (size_t i = 0; i < name.size(); ++i) {
        record[2 * i] = static_cast<uint8_t>(name[i]);
        record[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    KOSStoreLittleEndianU32(record.data() + 256, processId);
    record.resize(size);
    return record;
}

std::vector<uint8_t> ValueRecord(uint32_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> record(8, 0);
    KOSStoreLittleEndianU32(record.data(), id);
    KOSStoreLittleEndianU32(record.data() + 4, static_cast<uint32_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    record.resize(record.size() + 3);
    return record;
}

TEST_F(BusProcessTest, ApplicationRecordsOfTheWrongSizeAreRefused)
{
    Manifest("alpha.kmf", R"(<APPLICATION SYSNAME="alpha" NAME="Alpha" TARGET="/bin/true"/>)");
    Manifest("beta.kmf", R"(<APPLICATION SYSNAME="beta" NAME="Beta" TARGET="/bin/true"/>)");
    auto host = Peer("host");
    auto other = Peer("client");
    EXPECT_EQ(host->Ask("register alpha", "registered"), "1");
    const std::string alpha = "alpha:" + std::to_string(host->Pid());
    ASSERT_TRUE(Eventually([&] { return other->Ask("apps", "apps") == alpha; }));

    RawPeer raw(KOSReadBusPort());
    raw.Write(Packet(-1, -2, KOS_MESSAGE_BUS_REGISTER, Request(1, KOS_MESSAGE_BUS_CLIENT_ID_NAME)));
    const std::optional<int32_t> self = Answer(raw, 1);
    ASSERT_TRUE(self);
    raw.Write(Packet(*self, -2, KOS_MESSAGE_BUS_REGISTER, Request(2, u"KOSApplicationManager")));
    const std::optional<int32_t> object = Answer(raw, 2);
    ASSERT_TRUE(object);
    const uint32_t running = static_cast<uint32_t>(getpid()); // a process that runs

    // To the host: a client's announcement of "beta" 60 bytes short of its record.
    raw.Write(Packet(*self, *object, 0, {}));
    raw.Write(Packet(*self, *object, 1, ValueRecord(1, InstanceRecord(u"beta", running, 200))));
    raw.Write(Packet(*self, *object, 2, {}));
    // To every client, as if from the host: a table that names one instance in 265 bytes, and a
    // record whose size field runs beyond its payload. The name is the host process's own, so the
    // bus does not relay them at all.
    std::vector<uint8_t> table(4, 0);
    KOSStoreLittleEndianU32(table.data(), 1);
    const std::vector<uint8_t> entry = InstanceRecord(u"beta", running);
    table.insert(table.end(), entry.begin(), entry.end());
    table.resize(table.size() + 1);
    std::vector<uint8_t> overlong = ValueRecord(0, {1, 0, 0, 0});
    KOSStoreLittleEndianU32(overlong.data() + 4, 1000);
    raw.Write(Packet(*object, *object, 0x10000, {}));
    raw.Write(Packet(*object, *object, 0x10001, ValueRecord(0, table)));
    raw.Write(Packet(*object, *object, 0x10001, overlong));
    raw.Write(Packet(*object, *object, 0x10002, {}));

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host->Ask("apps", "apps"), alpha);
    EXPECT_EQ(other->Ask("apps", "apps"), alpha);
}

} // namespace
