// One TCP connection of the message bus with its reader thread, which casts what it receives (and
// the connection's closing) as bus events on the connection's event source. A client process holds
// one to the host; the host serves its own connections without such threads (KOSMessageBusHost).
// The connection owns the descriptor: the reader waits in a plain blocking read, which the
// connection's closing (a shutdown) ends, and the descriptor is closed only with the connection
// itself, when no thread can be using it any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSMessageFramer.h"
#include "KOSMessagePacket.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"

// Casts a bus event (group 0 or 1) on `source`. The event keeps a reference to `subject` until
// every queue has dropped it. False when the event cannot be made or the cast fails.
bool KOSCastMessageBusEvent(KOSEventSource* source, uint32_t group, uint32_t code, KOSInterface* subject,
                            int32_t value);

class KOSMessageBusConnection final : public KOSRefCounted<KOSInterface, KOSAtomicCount>, public KOSThreadCallback {
public:
    // Open, not started, id -1, owning the connected stream socket `fd` (blocking), with a new
    // event source. Null (and `fd` closed) when `fd` is negative or the event factory or memory
    // is missing.
    static KOSMessageBusConnection* Create(int fd);

    bool QueryInterface(const GUID* id, void** out) override;

    // Creates and starts the "Message Bus Thread", which reads packets. False when a thread
    // exists already or cannot be made. The thread holds a reference to the connection until it
    // ends.
    bool Start();
    void SetId(int32_t id);
    int32_t GetId();
    bool IsOpen() const { return m_open.load(); }
    // Called on the reader thread for every packet received, in place of the cast of (1, 0),
    // which the handler may still make (KOSCastReceivedPacket). Set before Start.
    using PacketHandler = std::function<void(KOSMessageBusConnection*, KOSMessageBusPacket*)>;
    void SetPacketHandler(PacketHandler handler) { m_handler = std::move(handler); }
    // Casts (1, 0) with the packet and the connection's id on the connection's source.
    void CastReceived(KOSMessageBusPacket* packet);
    // The connection's source with a reference for the caller.
    bool GetEventSource(KOSEventSource** out);
    // Sends every byte of the packet from the calling thread; packets written by several threads
    // go out whole, one after the other. False without an event when no longer open; a failed
    // send closes the connection and casts its closing. What the reader thread writes while it
    // hands on the packets of one read is held and sent in one go after them (before anything
    // another thread writes meanwhile).
    bool Write(KOSMessageBusPacket* packet);
    // True on the connection's reader thread.
    bool IsReaderThread() const { return m_reader.load() == std::this_thread::get_id(); }
    // Shuts the socket down and waits for the reader thread to end. Not for the reader thread.
    void Close();

    uint32_t Run() override;

private:
    explicit KOSMessageBusConnection(int fd, KOSEventSource* source);
    ~KOSMessageBusConnection() override;

    // Receives what the socket holds and casts every whole packet in it.
    bool ReadStep();
    // Clears open, shuts the socket down and casts the closing (once).
    void Fail();
    bool SendAll(const uint8_t* bytes, size_t size);
    // Under m_writeLock: sends what the reader held back; false when the send failed.
    bool SendHeld();

    int32_t m_id = KOS_MESSAGE_BUS_ID_NONE;
    std::atomic<bool> m_open{true};
    std::atomic<bool> m_closingCast{false};
    int m_fd; // closed by the destructor
    KOSEventSource* m_source;
    KOSThread* m_thread = nullptr;
    std::mutex m_writeLock; // one packet on the wire at a time
    bool m_holding = false;    // under m_writeLock: the reader is handing on a read's packets
    std::vector<uint8_t> m_held; // under m_writeLock: what the reader wrote meanwhile
    std::atomic<std::thread::id> m_reader{};
    PacketHandler m_handler;
    KOSMessageFramer m_framer; // the reader thread's
    std::unique_ptr<uint8_t[]> m_readBuffer; // the reader thread's
};

// The loop of a bus thread: takes events from `queue` until it yields null (the stop) and hands
// each message-bus event's group, code and record to `handle`; other events are passed over.
template <class Handler>
void KOSForEachBusEvent(KOSEventQueue* queue, Handler&& handle)
{
    for (;;) {
        KOSEvent* raw = nullptr;
        if (!queue->WaitPop(&raw) || raw == nullptr) break;
        KOSRef<KOSEvent> event(raw);
        const uint32_t type = event->GetType();
        if (KOSEventTypeOf(type) != kcore::g_messageBusEventType) continue;
        handle(KOSEventGroupOf(type), KOSEventCodeOf(type), event->GetData());
    }
}
