// Message bus packets on the wire and the connection's reader thread over loop-back sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "CoreServicesTestEnv.h"
#include "KOSMessageConnection.h"
#include "KOSMessagePacket.h"
#include "KOSSocketFactoryImpl.h"

namespace {

std::vector<uint8_t> Header(uint32_t size, int32_t source, int32_t target, uint32_t code, uint32_t length)
{
    std::vector<uint8_t> b(20);
    KOSStoreLittleEndianU32(b.data(), size);
    KOSStoreLittleEndianU32(b.data() + 4, static_cast<uint32_t>(source));
    KOSStoreLittleEndianU32(b.data() + 8, static_cast<uint32_t>(target));
    KOSStoreLittleEndianU32(b.data() + 12, code);
    KOSStoreLittleEndianU32(b.data() + 16, length);
    return b;
}

TEST(MessagePacketTest, LayoutIsLittleEndianWithTrailer)
{
    for (uint32_t length : {0u, 136u}) {
        std::vector<uint8_t> payload(length, 0xAB);
        KOSMessageBusPacket* p = KOSMessageBusPacket::Create(-2, 7, 0xFFFF0001u, payload.data(), length);
        ASSERT_NE(p, nullptr);
        const uint8_t* b = p->GetBytes();
        const uint8_t expected[] = {static_cast<uint8_t>(length + 23), 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0,
                                    0x01, 0x00, 0xFF, 0xFF, static_cast<uint8_t>(length), 0, 0, 0};
        EXPECT_EQ(0, std::memcmp(b, expected, 20)) << length;
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), b + 20));
        KOSMessageBusPacket* copy = KOSMessageBusPacket::FromBuffer(b, length + 23);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(0, std::memcmp(copy->GetBytes(), b, length + 23));
        copy->Release();
        p->Release();
    }
    EXPECT_EQ(KOSMessageBusPacket::Create(0, 0, 0, "x", KOS_MESSAGE_BUS_MAX_PAYLOAD + 1), nullptr);
}

TEST(MessagePacketTest, MalformedHeadersAreRefused)
{
    struct Case {
        uint32_t size, length, available;
    } cases[] = {
        {19, 0, 40},                                                  // below the header
        {22, 0, 40},                                                  // no room for the trailer
        {30, 8, 40},                                                  // length beyond the size
        {0xFFFFFFFFu, 0, 40},                                         // beyond the largest packet
        {KOS_MESSAGE_BUS_MAX_PAYLOAD + 24, KOS_MESSAGE_BUS_MAX_PAYLOAD + 1, 40},
        {40, 0, 39},                                                  // buffer shorter than size
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Header(c.size, 1, 2, 3, c.length);
        b.resize(40);
        KOS_MESSAGE_BUS_HEADER h;
        EXPECT_EQ(KOSMessageBusPacket::FromBuffer(b.data(), c.available), nullptr) << c.size << " " << c.length;
        if (c.available >= c.size) {
            EXPECT_FALSE(KOSReadMessageBusHeader(b.data(), 40, &h));
        }
    }
    std::vector<uint8_t> ok = Header(40, 1, 2, 3, 17);
    KOS_MESSAGE_BUS_HEADER h;
    EXPECT_FALSE(KOSReadMessageBusHeader(ok.data(), 19, &h));
    ASSERT_TRUE(KOSReadMessageBusHeader(ok.data(), 20, &h));
    EXPECT_EQ(h.sourceId, 1);
    EXPECT_EQ(h.payloadLength, 17u);
}

class MessagePacketConnectionTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        sockets = KOSSocketFactoryImpl::Create();
        ASSERT_TRUE(eventFactory->CreateEventQueue(&queue));
    }
    void TearDown() override
    {
        KOSSafeRelease(queue);
        KOSSafeRelease(sockets);
        CoreServicesTest::TearDown();
    }
    // A connected pair on 127.0.0.1: the client end as a socket, the server end as a descriptor.
    void Pair(KOSSocket** client, int* server)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_TRUE(sockets->CreateTcpSocket(client));
        ASSERT_TRUE((*client)->Connect(KOS_SOCKET_LOOPBACK_ADDRESS, ntohs(address.sin_port)));
        *server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        ASSERT_GE(*server, 0);
    }
    // The connection owns `fd` from here on.
    KOSMessageBusConnection* Attach(int fd)
    {
        KOSMessageBusConnection* c = KOSMessageBusConnection::Create(fd);
        EXPECT_NE(c, nullptr);
        KOSEventSource* source = nullptr;
        EXPECT_TRUE(c->GetEventSource(&source));
        EXPECT_TRUE(source->AddQueue(queue));
        source->Release();
        return c;
    }
    // The next event, or null after the long wait.
    KOSEvent* Next()
    {
        auto end = std::chrono::steady_clock::now() + kLongWait;
        KOSEvent* e = nullptr;
        while (!queue->Peek(&e)) {
            if (std::chrono::steady_clock::now() > end) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        e->Release();
        EXPECT_TRUE(queue->WaitPop(&e));
        return e;
    }
    static uint32_t Code(KOSEvent* e) { return e->GetType() & 0xFFFF; }
    static void SendRaw(KOSSocket* s, const std::vector<uint8_t>& bytes, size_t from, size_t to)
    {
        uint32_t sent = 0;
        ASSERT_TRUE(s->Send(bytes.data() + from, static_cast<uint32_t>(to - from), &sent));
        ASSERT_EQ(sent, to - from);
    }

    KOSSocketFactoryImpl* sockets = nullptr;
    KOSEventQueue* queue = nullptr;
};

TEST_F(MessagePacketConnectionTest, ReaderCastsWholePacketsThenClosing)
{
    KOSSocket* client = nullptr;
    int server = -1;
    Pair(&client, &server);
    KOSMessageBusConnection* c = Attach(server);
    c->SetId(5);
    ASSERT_TRUE(c->Start());

    KOSMessageBusPacket* a = KOSMessageBusPacket::Create(1, 5, 10, "hello", 5);
    KOSMessageBusPacket* b = KOSMessageBusPacket::Create(2, 5, 11, nullptr, 0);
    std::vector<uint8_t> wire(a->GetBytes(), a->GetBytes() + 28);
    wire.insert(wire.end(), b->GetBytes(), b->GetBytes() + 23);
    SendRaw(client, wire, 0, 51);     // two packets back to back
    SendRaw(client, wire, 0, 3);      // then one split inside its size field
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendRaw(client, wire, 3, 28);

    std::vector<KOSEvent*> events;
    for (int i = 0; i < 3; ++i) {
        KOSEvent* e = Next();
        ASSERT_NE(e, nullptr);
        events.push_back(e);
    }
    const KOSMessageBusPacket* expected[] = {a, b, a};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Code(events[i]), 0x0100u);
        auto* d = reinterpret_cast<KOS_MESSAGE_BUS_EVENT_DATA*>(events[i]->GetData());
        EXPECT_EQ(d->value, 5);
        auto* p = static_cast<KOSMessageBusPacket*>(static_cast<KOSInterface*>(d->subject));
        uint32_t size = KOSLoadLittleEndianU32(expected[i]->GetBytes());
        EXPECT_EQ(0, std::memcmp(p->GetBytes(), expected[i]->GetBytes(), size)) << i;
    }
    for (KOSEvent* e : events) e->Release();

    client->Close();
    KOSEvent* closed = Next();
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(Code(closed), 0x0001u);
    EXPECT_EQ(reinterpret_cast<KOS_OBJECT_EVENT_DATA*>(closed->GetData())->subject, static_cast<KOSInterface*>(c));
    closed->Release();
    EXPECT_FALSE(c->Write(a));
    c->Close();
    KOSEvent* more = nullptr;
    EXPECT_FALSE(queue->Peek(&more)); // closing is cast once
    a->Release();
    b->Release();
    c->Release();
    client->Release();
}

TEST_F(MessagePacketConnectionTest, WriteSendsBytesAndOversizedHeaderCloses)
{
    KOSSocket* client = nullptr;
    int server = -1;
    Pair(&client, &server);
    KOSMessageBusConnection* c = Attach(server);
    ASSERT_TRUE(c->Start());
    KOSMessageBusPacket* p = KOSMessageBusPacket::Create(-2, -4, 0xFFFF0000u, "abc", 3);
    ASSERT_TRUE(c->Write(p));
    uint8_t got[26] = {};
    uint32_t done = 0;
    while (done < 26) {
        uint32_t n = 0;
        ASSERT_TRUE(client->Receive(got + done, 26 - done, &n));
        done += n;
    }
    EXPECT_EQ(0, std::memcmp(got, p->GetBytes(), 26));

    SendRaw(client, Header(0xFFFFFFF0u, 0, 0, 0, 0), 0, 20);
    KOSEvent* closed = Next();
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(Code(closed), 0x0001u);
    closed->Release();
    EXPECT_FALSE(c->IsOpen());
    c->Close();
    p->Release();
    c->Release();
    client->Release();
}

// The reader waits in the kernel for what arrives, and a writer for room in a full socket: the
// connection's closing ends both waits at once, casts the closing once and leaves nothing running.
TEST_F(MessagePacketConnectionTest, CloseEndsAWaitingReaderAndAWriterBlockedOnAFullSocket)
{
    KOSSocket* client = nullptr;
    int server = -1;
    Pair(&client, &server);
    KOSMessageBusConnection* c = Attach(server);
    ASSERT_TRUE(c->Start());
    // The other end never reads: the writer fills the socket and then waits for room.
    const std::vector<uint8_t> big(256 * 1024, 0x5A);
    KOSMessageBusPacket* p = KOSMessageBusPacket::Create(1, 2, 3, big.data(), static_cast<uint32_t>(big.size()));
    std::atomic<uint64_t> written{0};
    auto writer = std::async(std::launch::async, [&] {
        while (c->Write(p)) ++written;
        return written.load();
    });
    // Blocked once the count stops moving for a while.
    const auto end = std::chrono::steady_clock::now() + kLongWait;
    for (uint64_t seen = ~0ull; written.load() != seen && std::chrono::steady_clock::now() < end;) {
        seen = written.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(written.load(), 0u);
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the writer waits for room";

    auto closing = std::async(std::launch::async, [&] { c->Close(); });
    const bool readerEnded = closing.wait_for(kLongWait) == std::future_status::ready;
    const bool writerEnded = writer.wait_for(kLongWait) == std::future_status::ready;
    EXPECT_TRUE(readerEnded) << "the reader's wait did not end";
    EXPECT_TRUE(writerEnded) << "the writer's wait did not end";
    if (!readerEnded || !writerEnded) {
        // The other end's closing ends both, so the test fails instead of hanging.
        client->Close();
        closing.wait();
        writer.wait();
    }
    EXPECT_FALSE(c->IsOpen());
    EXPECT_FALSE(c->Write(p));
    KOSEvent* closed = Next();
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(Code(closed), 0x0001u);
    closed->Release();
    KOSEvent* more = nullptr;
    EXPECT_FALSE(queue->Peek(&more)) << "the closing is cast once";
    p->Release();
    c->Release();
    client->Release();
}
} // namespace
