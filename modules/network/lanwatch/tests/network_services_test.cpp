// The network services over a core started like a program's: address texts, name resolution
// that skips the loopback, and connection tests against listening, closed and silent ports on
// 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KOSModuleImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

HeadlessTestCore lanwatchCore;

class LanwatchEnvironment : public ::testing::Environment {
public:
    void SetUp() override { lanwatchCore.Start("lanwatch", 55200, {}, 2, {}); }
    void TearDown() override { lanwatchCore.Stop(); }
};
const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LanwatchEnvironment);
    return true;
}();

// A TCP socket on 127.0.0.1 with a free port; listening (with `backlog`) or only bound.
struct LoopbackPort {
    explicit LoopbackPort(bool listening, int backlog = 8)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (listening) ::listen(fd, backlog);
    }
    ~LoopbackPort()
    {
        for (int c : clients) ::close(c);
        ::close(fd);
    }
    // Fills the accept queue of a port listening with backlog 0, so that further connection
    // requests are dropped and their connects hang.
    void FillQueue()
    {
        for (int i = 0; i < 4; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            clients.push_back(c);
        }
        usleep(100000);
    }
    int fd = -1;
    uint16_t port = 0;
    std::vector<int> clients;
};

class NetworkServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lanwatchCore.root, nullptr);
        module = new KOSModuleImpl(lanwatchCore.root);
        ASSERT_TRUE(module->Initialize());
        services = RootService<KNSNetworkServices>(lanwatchCore.root, IID_KNSNetworkServices);
        ASSERT_TRUE(services.IsValid());
    }
    void TearDown() override
    {
        services.Release();
        module->Uninitialize();
        module->Release();
    }
    std::u16string Text(uint32_t address)
    {
        KDKPtr<KOSString> text;
        return services->AddressToString(address, &text) ? std::u16string(text->GetBuffer()) : u"<none>";
    }
    // The result of a test and how long it took, in ms.
    std::pair<uint8_t, long> Timed(const char16_t* host, uint16_t port, uint32_t timeout)
    {
        const auto begin = std::chrono::steady_clock::now();
        const uint8_t result = services->TestConnection(host, port, timeout);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        return {result, static_cast<long>(ms.count())};
    }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KNSNetworkServices> services;
};

} // namespace

TEST_F(NetworkServicesTest, AddressesAreWrittenMostSignificantByteFirst)
{
    EXPECT_EQ(Text(0xC0A8010Au), u"192.168.1.10");
    EXPECT_EQ(Text(0), u"0.0.0.0");
    EXPECT_EQ(Text(0xFFFFFFFFu), u"255.255.255.255");
    EXPECT_EQ(Text(KNS_LOOPBACK_ADDRESS), u"127.0.0.1");
}

TEST_F(NetworkServicesTest, ResolutionTakesDottedTextAndSkipsTheLoopbackOfNames)
{
    struct Case {
        const char16_t* host;
        bool resolves;
        uint32_t address;
    };
    const Case cases[] = {
        {u"127.0.0.1", true, 0x7F000001u},
        {u"10.1.2.3", true, 0x0A010203u},
        {u"localhost", false, 0}, // a name resolving only to 127.0.0.1
        {u"", false, 0},
        {u"no-such-host.invalid", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0xDEADBEEFu;
        EXPECT_EQ(services->ResolveAddress(c.host, &address), c.resolves) << kpl::ToUtf8(c.host);
        EXPECT_EQ(address, c.resolves ? c.address : 0xDEADBEEFu) << kpl::ToUtf8(c.host);
    }

    uint32_t address = 1;
    EXPECT_TRUE(services->ResolveUrlHost(u"http://127.0.0.1:8080/files/a.xml", &address));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_FALSE(services->ResolveUrlHost(u"no host here", &address));
    EXPECT_EQ(address, 0u);
}

TEST_F(NetworkServicesTest, LocalAddressesLeaveTheLoopbackOut)
{
    KDKPtr<KOSArray> addresses;
    ASSERT_TRUE(services->GetLocalAddresses(&addresses, false));
    for (uint32_t i = 0; i < addresses->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(addresses->GetAt(i, &item));
        KDKPtr<KOSData> data;
        ASSERT_TRUE(item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)));
        ASSERT_EQ(data->GetSize(), 4u);
        uint32_t address = 0;
        std::memcpy(&address, data->GetBuffer(), 4);
        EXPECT_NE(address, KNS_LOOPBACK_ADDRESS);
    }
    KDKPtr<KOSString> name;
    ASSERT_TRUE(services->GetHostName(&name));
    char expected[1024] = {};
    gethostname(expected, sizeof expected - 1);
    EXPECT_EQ(kpl::ToUtf8(name->GetBuffer()), expected);
}

TEST_F(NetworkServicesTest, ConnectionTestsAnswerOpenClosedAndSilentPorts)
{
    LoopbackPort open(true);
    LoopbackPort closed(false);
    EXPECT_EQ(services->TestConnection(u"127.0.0.1", open.port, 2000), KNS_CONNECTION_MADE);
    EXPECT_EQ(services->TestConnection(u"127.0.0.1", closed.port, 2000), KNS_CONNECTION_FAILED);
    EXPECT_EQ(services->TestConnection(u"no-such-host.invalid", open.port, 2000), KNS_CONNECTION_FAILED);

    LoopbackPort silent(true, 0);
    silent.FillQueue();
    const auto [result, ms] = Timed(u"127.0.0.1", silent.port, 300);
    EXPECT_EQ(result, KNS_CONNECTION_CUT_OFF);
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 300 + 1000);
}

TEST_F(NetworkServicesTest, AHandlerEndingAfterItsTestGaveUpDoesNotEndTheNextTest)
{
    LoopbackPort silent(true, 0);
    silent.FillQueue();
    // The first test gives up; its thread ends afterwards and signals.
    EXPECT_EQ(Timed(u"127.0.0.1", silent.port, 200).first, KNS_CONNECTION_CUT_OFF);
    // The next one still waits its whole time-out.
    const auto [result, ms] = Timed(u"127.0.0.1", silent.port, 600);
    EXPECT_EQ(result, KNS_CONNECTION_CUT_OFF);
    EXPECT_GE(ms, 590);
}
