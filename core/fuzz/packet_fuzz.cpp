// Fuzz target: any bytes arriving on a message-bus connection are read as whole packets or end
// the connection, and the payload readers of the message objects refuse records that do not fit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KOSCoreGlobals.h"
#include "KOSEventFactoryImpl.h"
#include "KOSMessageConnection.h"
#include "KOSMessageObjectBase.h"
#include "KOSRefCounted.h"
#include "kos/KOSSocket.h"

namespace {

// A socket whose peer sends the fuzz input in pieces of up to 7 bytes, then closes.
class StreamSocket final : public KOSRefCounted<KOSSocket, KOSAtomicCount> {
public:
    StreamSocket(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetPeerAddress(uint32_t*, uint32_t*) override { return false; }
    bool GetLocalAddress(uint32_t*, uint32_t*) override { return false; }
    bool GetLocalPort(uint32_t*) override { return false; }
    bool Bind(uint32_t, uint32_t) override { return false; }
    bool BindPort(uint32_t) override { return false; }
    bool ConnectHost(const char16_t*, uint32_t) override { return false; }
    bool Connect(uint32_t, uint32_t) override { return false; }
    bool Listen(int32_t) override { return false; }
    bool Accept(uint32_t*, uint32_t*, KOSSocket**) override { return false; }
    bool Close() override { return true; }
    bool Receive(void* buffer, uint32_t size, uint32_t* received) override
    {
        const size_t n = std::min<size_t>({size, m_size - m_at, 7});
        if (n == 0) return false;
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        *received = static_cast<uint32_t>(n);
        return true;
    }
    bool ReceiveFrom(void*, uint32_t, uint32_t*, uint32_t*, uint32_t*) override { return false; }
    bool Send(const void*, uint32_t size, uint32_t* sent) override
    {
        *sent = size;
        return true;
    }
    bool SendTo(const void*, uint32_t, uint32_t*, uint32_t, uint32_t) override { return false; }
    uint32_t GetLastError() override { return 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Reads every packet cast by the reader with the message objects' record readers.
class PacketReader final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KOSEventFactoryImpl* events = [] {
        KOSEventFactoryImpl* factory = KOSEventFactoryImpl::Create();
        kcore::g_eventFactory = factory;
        kcore::g_messageBusEventType = factory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
        return factory;
    }();
    (void)events;

    KOSRef<StreamSocket> socket(new StreamSocket(data, size));
    KOSRef<KOSMessageBusConnection> connection(KOSMessageBusConnection::Create(socket.get()));
    if (!connection) return 0;
    KOSRef<KOSEventQueue> queue;
    KOSRef<KOSEventSource> source;
    kcore::g_eventFactory->CreateEventQueue(queue.out());
    connection->GetEventSource(source.out());
    source->AddQueue(queue.get());
    // The reader's body on this thread; it drops one reference when it ends, as a started
    // thread's would.
    connection->AddRef();
    connection->Run();

    KOSEvent* raw = nullptr;
    while (queue->Peek(&raw)) {
        raw->Release();
        queue->WaitPop(&raw);
        KOSRef<KOSEvent> event(raw);
        if (KOSEventGroupOf(event->GetType()) != KOS_MESSAGE_BUS_GROUP_PACKET) continue;
        auto* record = static_cast<const KOS_MESSAGE_BUS_EVENT_DATA*>(event->GetData());
        auto* packet = static_cast<KOSMessageBusPacket*>(static_cast<KOSInterface*>(record->subject));
        const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
        if (header.payloadLength + KOS_MESSAGE_BUS_OVERHEAD > header.size) __builtin_trap();
        KOSMessageValue value;
        if (KOSReadValueRecord(packet->GetPayload(), header.payloadLength, &value) &&
            value.data + value.size > packet->GetPayload() + header.payloadLength)
            __builtin_trap();
        const uint8_t* note = nullptr;
        uint32_t noteSize = 0;
        if (KOSReadNotificationRecord(packet->GetPayload(), header.payloadLength, &note, &noteSize) &&
            note + noteSize > packet->GetPayload() + header.payloadLength)
            __builtin_trap();
    }
    source->RemoveQueue(queue.get());
    return 0;
}
