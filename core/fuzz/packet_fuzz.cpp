// Fuzz target: any bytes arriving on a message-bus connection are read as whole packets or end
// the connection, and the payload readers of the message objects refuse records that do not fit.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "KOSCoreGlobals.h"
#include "KOSEventFactoryImpl.h"
#include "KOSMessageConnection.h"
#include "KOSMessageObjectBase.h"
#include "KOSRefCounted.h"

namespace {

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

    // The connection reads one end of a socket pair; the other end gets the input in pieces of up
    // to 7 bytes from a thread of its own, then is closed.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    KOSRef<KOSMessageBusConnection> connection(KOSMessageBusConnection::Create(ends[0]));
    if (!connection) {
        ::close(ends[1]);
        return 0;
    }
    std::thread peer([fd = ends[1], data, size] {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::send(fd, data + at, std::min<size_t>(size - at, 7), MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    KOSRef<KOSEventQueue> queue;
    KOSRef<KOSEventSource> source;
    kcore::g_eventFactory->CreateEventQueue(queue.out());
    connection->GetEventSource(source.out());
    source->AddQueue(queue.get());
    // The reader's body on this thread; it drops one reference when it ends, as a started
    // thread's would.
    connection->AddRef();
    connection->Run();
    peer.join();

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
