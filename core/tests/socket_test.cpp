// Sockets over the loop-back interface: connections, datagrams, closing from another thread, the
// error codes, and the socket stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "KOSSocketFactoryImpl.h"
#include "KOSSocketIOImpl.h"
#include "KOSSocketImpl.h"
#include "TestObjects.h"
#include "kos/KOSSocket.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kLoopback = KOS_SOCKET_LOOPBACK_ADDRESS;

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { factory = KOSSocketFactoryImpl::Create(); ASSERT_NE(factory, nullptr); }
    void TearDown() override { KOSSafeRelease(factory); }

    Held<KOSSocket> Tcp()
    {
        Held<KOSSocket> s;
        EXPECT_TRUE(factory->CreateTcpSocket(s.out()));
        return s;
    }
    Held<KOSSocket> Udp()
    {
        Held<KOSSocket> s;
        EXPECT_TRUE(factory->CreateUdpSocket(s.out()));
        return s;
    }
    // A TCP socket listening on 127.0.0.1 at a free port, which `port` receives.
    Held<KOSSocket> Listener(uint32_t* port)
    {
        Held<KOSSocket> s;
        ListenInto(s, port);
        return s;
    }
    void ListenInto(Held<KOSSocket>& s, uint32_t* port)
    {
        ASSERT_TRUE(factory->CreateTcpSocket(s.out()));
        EXPECT_TRUE(s->Bind(kLoopback, 0));
        EXPECT_TRUE(s->Listen(-1));
        EXPECT_TRUE(s->GetLocalPort(port));
    }
    // A connected pair over the loop-back interface.
    void Connect(Held<KOSSocket>& client, Held<KOSSocket>& server)
    {
        uint32_t port = 0;
        Held<KOSSocket> listener = Listener(&port);
        ASSERT_TRUE(factory->CreateTcpSocket(client.out()));
        ASSERT_TRUE(client->Connect(kLoopback, port));
        uint32_t address = 0, peerPort = 0, clientPort = 0;
        ASSERT_TRUE(listener->Accept(&address, &peerPort, server.out()));
        EXPECT_EQ(address, kLoopback);
        ASSERT_TRUE(client->GetLocalPort(&clientPort));
        EXPECT_EQ(peerPort, clientPort);
    }
    Held<KOSIO> Stream(KOSSocket* s)
    {
        Held<KOSIO> io;
        EXPECT_TRUE(factory->CreateSocketIO(s, io.out()));
        return io;
    }
    static void SendAll(KOSSocket* s, const std::string& bytes)
    {
        uint32_t sent = 0;
        ASSERT_TRUE(s->Send(bytes.data(), static_cast<uint32_t>(bytes.size()), &sent));
        ASSERT_EQ(sent, bytes.size());
    }
    static std::string ReceiveExactly(KOSSocket* s, size_t size)
    {
        std::string out;
        char buffer[256];
        while (out.size() < size) {
            uint32_t got = 0;
            if (!s->Receive(buffer, static_cast<uint32_t>(std::min(sizeof buffer, size - out.size())), &got)) break;
            out.append(buffer, got);
        }
        return out;
    }

    KOSSocketFactoryImpl* factory = nullptr;
};

TEST_F(SocketTest, QueryInterfaceAnswersItsIds)
{
    Held<KOSSocket> s = Tcp();
    void* p = nullptr;
    ASSERT_TRUE(s->QueryInterface(&IID_KOSSocket, &p));
    static_cast<KOSInterface*>(p)->Release();
    EXPECT_FALSE(s->QueryInterface(&IID_KOSIO, &p));
    ASSERT_TRUE(factory->QueryInterface(&IID_KOSSocketFactory, &p));
    static_cast<KOSInterface*>(p)->Release();
    Held<KOSIO> io = Stream(s.get());
    ASSERT_TRUE(io->QueryInterface(&IID_KOSIO, &p));
    static_cast<KOSInterface*>(p)->Release();
    EXPECT_FALSE(io->QueryInterface(&IID_KOSSocket, &p));
}

TEST_F(SocketTest, TcpConnectionCarriesDataBothWaysAndReportsAddresses)
{
    Held<KOSSocket> client, server;
    Connect(client, server);
    uint32_t address = 0, port = 0, serverPort = 0;
    ASSERT_TRUE(client->GetPeerAddress(&address, &port));
    ASSERT_TRUE(server->GetLocalAddress(nullptr, &serverPort));
    EXPECT_EQ(address, kLoopback);
    EXPECT_EQ(port, serverPort);

    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::thread writer([&] {
        size_t off = 0;
        while (off < big.size()) {
            uint32_t sent = 0;
            if (!client->Send(big.data() + off, static_cast<uint32_t>(big.size() - off), &sent)) break;
            off += sent;
        }
    });
    EXPECT_EQ(ReceiveExactly(server.get(), big.size()), big);
    writer.join();

    SendAll(server.get(), "reply");
    EXPECT_EQ(ReceiveExactly(client.get(), 5), "reply");
}

TEST_F(SocketTest, BindToAHeldPortFailsAndLeavesTheSocketUsable)
{
    uint32_t held = 0;
    Held<KOSSocket> first = Listener(&held);
    Held<KOSSocket> second = Tcp();
    EXPECT_FALSE(second->Bind(kLoopback, held));
    EXPECT_EQ(second->GetLastError(), KOS_SOCKET_ERROR_ADDRESS_IN_USE);
    // The next port of a search succeeds on the same socket.
    uint32_t port = held;
    while (!second->Bind(kLoopback, ++port)) ASSERT_LT(port, held + 50);
    uint32_t bound = 0;
    ASSERT_TRUE(second->GetLocalPort(&bound));
    EXPECT_EQ(bound, port);
    EXPECT_EQ(second->GetLastError(), KOS_SOCKET_ERROR_ADDRESS_IN_USE) << "kept until the next failure";
}

TEST_F(SocketTest, ReceiveAfterThePeerClosedFailsNotConnected)
{
    Held<KOSSocket> client, server;
    Connect(client, server);
    SendAll(client.get(), "ab");
    ASSERT_TRUE(client->Close());
    EXPECT_EQ(ReceiveExactly(server.get(), 2), "ab");
    char b[4];
    uint32_t got = 99;
    EXPECT_FALSE(server->Receive(b, sizeof b, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(server->GetLastError(), KOS_SOCKET_ERROR_NOT_CONNECTED);
}

TEST_F(SocketTest, SendToAClosedPeerFailsWithoutASignal)
{
    Held<KOSSocket> client, server;
    Connect(client, server);
    ASSERT_TRUE(server->Close());
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        uint32_t sent = 0;
        failed = !client->Send("x", 1, &sent);
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(failed);
    const uint32_t e = client->GetLastError();
    EXPECT_TRUE(e == KOS_SOCKET_ERROR_SHUT_DOWN || e == KOS_SOCKET_ERROR_RESET) << e;
}

TEST_F(SocketTest, CloseFromAnotherThreadEndsABlockedWait)
{
    struct Case {
        const char* name;
        bool accept;
    };
    for (const Case& c : {Case{"accept", true}, Case{"receive", false}}) {
        SCOPED_TRACE(c.name);
        Held<KOSSocket> client, server, listener;
        uint32_t port = 0;
        if (c.accept) ListenInto(listener, &port);
        else Connect(client, server);
        KOSSocket* waiting = c.accept ? listener.get() : server.get();

        bool result = true;
        std::chrono::steady_clock::time_point ended;
        std::thread t([&] {
            if (c.accept) {
                Held<KOSSocket> accepted;
                result = waiting->Accept(nullptr, nullptr, accepted.out());
            } else {
                char b[8];
                uint32_t got = 0;
                result = waiting->Receive(b, sizeof b, &got);
            }
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto closed = std::chrono::steady_clock::now();
        EXPECT_TRUE(waiting->Close());
        t.join();
        EXPECT_FALSE(result);
        EXPECT_EQ(waiting->GetLastError(), KOS_SOCKET_ERROR_NOT_CONNECTED);
        EXPECT_LT(ended - closed, std::chrono::seconds(2));
        EXPECT_TRUE(waiting->Close()) << "closing again succeeds";
    }
}

TEST_F(SocketTest, OperationsOnAClosedSocketFail)
{
    Held<KOSSocket> s = Udp();
    ASSERT_TRUE(s->Close());
    char b[4] = {};
    uint32_t n = 0;
    struct Case {
        const char* name;
        std::function<bool()> call;
        uint32_t error;
    };
    const Case cases[] = {
        {"Bind", [&] { return s->Bind(kLoopback, 0); }, KOS_SOCKET_ERROR_NOT_SOCKET},
        {"GetLocalPort", [&] { return s->GetLocalPort(&n); }, KOS_SOCKET_ERROR_NOT_SOCKET},
        {"SendTo", [&] { return s->SendTo(b, 4, &n, kLoopback, 9); }, KOS_SOCKET_ERROR_NOT_CONNECTED},
        {"Receive", [&] { return s->Receive(b, 4, &n); }, KOS_SOCKET_ERROR_NOT_CONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(s->GetLastError(), c.error);
    }
}

TEST_F(SocketTest, ConnectErrors)
{
    // A port bound but not listening refuses connections.
    Held<KOSSocket> holder = Tcp();
    ASSERT_TRUE(holder->Bind(kLoopback, 0));
    uint32_t closedPort = 0;
    ASSERT_TRUE(holder->GetLocalPort(&closedPort));

    struct Case {
        std::u16string host;
        uint32_t error;
    };
    const Case cases[] = {
        {u"127.0.0.1", KOS_SOCKET_ERROR_REFUSED},
        {u"255.255.255.255", KOS_SOCKET_ERROR_BAD_ADDRESS},
        {std::u16string(256, u'a'), KOS_SOCKET_ERROR_BAD_ADDRESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.host.size()));
        Held<KOSSocket> s = Tcp();
        EXPECT_FALSE(s->ConnectHost(c.host.c_str(), closedPort));
        EXPECT_EQ(s->GetLastError(), c.error);
    }

    uint32_t port = 0;
    Held<KOSSocket> listener = Listener(&port);
    Held<KOSSocket> s = Tcp();
    EXPECT_TRUE(s->ConnectHost(u"127.0.0.1", port));
    EXPECT_FALSE(s->Connect(kLoopback, port));
    EXPECT_EQ(s->GetLastError(), KOS_SOCKET_ERROR_ALREADY_CONNECTED);
}

TEST_F(SocketTest, UdpDatagramsCarryTheSender)
{
    Held<KOSSocket> a = Udp(), b = Udp();
    ASSERT_TRUE(a->Bind(kLoopback, 0));
    ASSERT_TRUE(b->Bind(kLoopback, 0));
    uint32_t portA = 0, portB = 0;
    ASSERT_TRUE(a->GetLocalPort(&portA));
    ASSERT_TRUE(b->GetLocalPort(&portB));

    uint32_t sent = 0;
    ASSERT_TRUE(a->SendTo("one", 3, &sent, kLoopback, portB));
    ASSERT_TRUE(a->SendTo("second", 6, &sent, kLoopback, portB));
    EXPECT_EQ(sent, 6u);

    char buffer[16];
    uint32_t got = 0, from = 0, fromPort = 0;
    ASSERT_TRUE(b->ReceiveFrom(buffer, sizeof buffer, &got, &from, &fromPort));
    EXPECT_EQ(std::string(buffer, got), "one");
    EXPECT_EQ(from, kLoopback);
    EXPECT_EQ(fromPort, portA);
    ASSERT_TRUE(b->ReceiveFrom(buffer, sizeof buffer, &got, &from, &fromPort));
    EXPECT_EQ(std::string(buffer, got), "second");
}

TEST_F(SocketTest, ErrnoMapping)
{
    const std::pair<int, uint32_t> cases[] = {
        {EINTR, 1},         {EWOULDBLOCK, 1},   {ENOTSOCK, 3},   {ENETDOWN, 4},      {EINPROGRESS, 5},
        {ENOTCONN, 6},      {ETIMEDOUT, 7},     {EOPNOTSUPP, 8}, {EAFNOSUPPORT, 8},  {EMSGSIZE, 9},
        {EADDRINUSE, 10},   {EHOSTUNREACH, 11}, {EMFILE, 12},    {ENOBUFS, 12},      {EADDRNOTAVAIL, 13},
        {EISCONN, 16},      {ECONNREFUSED, 17}, {EPIPE, 18},     {ECONNABORTED, 19}, {ENETRESET, 20},
        {EINVAL, 21},       {EALREADY, 21},     {ECONNRESET, 22}, {ENOENT, 1},
    };
    for (auto [error, code] : cases) EXPECT_EQ(KOSSocketImpl::MapErrno(error), code) << error;
}

TEST_F(SocketTest, StreamErrorFromSocketError)
{
    for (uint32_t code = 0; code <= 23; ++code) {
        uint32_t expected = KOS_IO_ERROR_NOT_OPEN;
        if (code == 0) expected = KOS_IO_ERROR_NONE;
        else if (code == 5 || code == 7) expected = KOS_IO_ERROR_TIMEOUT;
        else if (code == 8) expected = KOS_IO_ERROR_NOT_ALLOWED;
        else if (code == 1 || code == 9 || code == 14 || code == 15 || code == 23) expected = KOS_IO_ERROR_SYSTEM;
        EXPECT_EQ(KOSSocketIOImpl::MapSocketError(code), expected) << code;
    }
}

TEST_F(SocketTest, StreamNameIsTheLocalAddress)
{
    uint32_t port = 0;
    Held<KOSSocket> listener = Listener(&port);
    Held<KOSIO> io = Stream(listener.get());
    Held<KOSString> name;
    ASSERT_TRUE(io->GetName(name.out()));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"127.0.0.1:" + kpl::FromUtf8(std::to_string(port)));
    EXPECT_EQ(io->GetMode(), KOS_IO_READ | KOS_IO_WRITE);

    ASSERT_TRUE(io->Close());
    EXPECT_FALSE(io->IsOpen());
    ASSERT_TRUE(io->GetName(name.out()));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"");

    Held<KOSIO> none;
    EXPECT_FALSE(factory->CreateSocketIO(nullptr, none.out()));
    EXPECT_FALSE(none);
}

TEST_F(SocketTest, StreamReadsWholeElementsAndKeepsTheRest)
{
    Held<KOSSocket> client, server;
    Connect(client, server);
    Held<KOSIO> in = Stream(server.get());
    Held<KOSIO> out = Stream(client.get());

    uint32_t done = 0;
    ASSERT_TRUE(out->Write("ABCDEFG", 7, 1, &done));
    EXPECT_EQ(done, 1u);
    // Make sure all seven bytes arrived before the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buffer[12] = {};
    ASSERT_TRUE(in->Read(buffer, 4, 3, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(std::string(buffer, 4), "ABCD");

    // The three bytes left over lead the next read.
    ASSERT_TRUE(out->Write("HIJKL", 1, 5, &done));
    EXPECT_EQ(done, 5u);
    std::string got;
    while (got.size() < 8) {
        ASSERT_TRUE(in->Read(buffer, 4, 3, &done));
        got.append(buffer, done * 4);
    }
    EXPECT_EQ(got, "EFGHIJKL");

    // The peer goes away: the stream reports it as not open.
    ASSERT_TRUE(out->Close());
    ASSERT_TRUE(client->Close());
    EXPECT_FALSE(in->Read(buffer, 1, 4, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(in->GetLastError(), KOS_IO_ERROR_NOT_OPEN);
}

TEST_F(SocketTest, StreamUnsupportedOperationsAndClosedStream)
{
    Held<KOSSocket> s = Tcp();
    Held<KOSIO> io = Stream(s.get());
    uint32_t v = 0;
    struct Case {
        const char* name;
        std::function<bool()> call;
        uint32_t error;
    };
    char b[4] = {};
    const Case cases[] = {
        {"Open", [&] { return io->Open(u"x", KOS_IO_READ); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"SetTimeout", [&] { return io->SetTimeout(10); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"GetTimeout", [&] { return io->GetTimeout(&v); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"SeekForward", [&] { return io->SeekForward(1, &v); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"SeekBackward", [&] { return io->SeekBackward(1, &v); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"GetPosition", [&] { return io->GetPosition(&v); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"SetPosition", [&] { return io->SetPosition(0); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"Flush", [&] { return io->Flush(); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"GetSize", [&] { return io->GetSize(&v); }, KOS_IO_ERROR_NOT_ALLOWED},
        {"Close", [&] { return io->Close(); }, KOS_IO_ERROR_NONE},
        {"Close again", [&] { return io->Close(); }, KOS_IO_ERROR_NOT_OPEN},
        {"Read closed", [&] { return io->Read(b, 1, 4, &v); }, KOS_IO_ERROR_NOT_OPEN},
        {"Write closed", [&] { return io->Write(b, 1, 4, &v); }, KOS_IO_ERROR_NOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.error == KOS_IO_ERROR_NONE);
        if (c.error != KOS_IO_ERROR_NONE) {
            EXPECT_EQ(io->GetLastError(), c.error);
        }
    }
    // The stream's reference went with Close; the socket is still the caller's.
    uint32_t port = 0;
    EXPECT_TRUE(s->Bind(kLoopback, 0));
    EXPECT_TRUE(s->GetLocalPort(&port));
}

} // namespace
