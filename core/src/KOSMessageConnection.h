// One TCP connection of the message bus with its reader thread, which casts what it receives (and
// the connection's closing) as bus events on the connection's event source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "KOSCoreGlobals.h"
#include "KOSMessagePacket.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kos/KOSSocket.h"
#include "kos/KOSThread.h"

// Casts a bus event (group 0 or 1) on `source`. The event keeps a reference to `subject` until
// every queue has dropped it. False when the event cannot be made or the cast fails.
bool KOSCastMessageBusEvent(KOSEventSource* source, uint32_t group, uint32_t code, KOSInterface* subject,
                            int32_t value);

class KOSMessageBusConnection final : public KOSRefCounted<KOSInterface, KOSAtomicCount>, public KOSThreadCallback {
public:
    // Open, not started, id -1, with a reference to `socket` and a new event source. Null when
    // the socket is null or the event factory is missing.
    static KOSMessageBusConnection* Create(KOSSocket* socket);

    bool QueryInterface(const GUID* id, void** out) override;

    // Creates and starts the "Message Bus Thread": in listening mode it accepts clients,
    // otherwise it reads packets. False when a thread exists already or cannot be made. The
    // thread holds a reference to the connection until it ends.
    bool Start(bool listening);
    void SetId(int32_t id);
    int32_t GetId();
    bool IsOpen() const { return m_open.load(); }
    // Bounds the bytes of received packets whose events are still held somewhere: the reader
    // waits before reading on while more are held, so a peer that sends faster than the bus
    // handles its packets is slowed down by TCP instead of filling memory. 0 (the default): no
    // bound. Set before Start.
    void SetReadLimit(uint32_t bytes) { m_readLimit = bytes; }
    // Hands writes to a thread of the connection's own, which sends them in order, so that the
    // writer never waits for the peer; a peer that leaves more than `bytes` unread is closed
    // (with its closing cast). 0 (the default): Write sends in the caller. Set before Start.
    void SetWriteLimit(uint32_t bytes) { m_writeLimit = bytes; }
    // The connection's source with a reference for the caller.
    bool GetEventSource(KOSEventSource** out);
    // Sends every byte of the packet, or queues it for the writing thread. False without an
    // event when no longer open; a failed send or a full queue closes the connection and casts
    // its closing.
    bool Write(KOSMessageBusPacket* packet);
    // Closes the socket and waits for the reader thread to end. Not for the reader thread.
    void Close();

    uint32_t Run() override;

private:
    friend class KOSMessageBusReadTrigger;
    explicit KOSMessageBusConnection(KOSSocket* socket, KOSEventSource* source);
    ~KOSMessageBusConnection() override;

    bool AcceptStep();
    bool ReadStep();
    // Receives exactly `size` bytes into `buffer`.
    bool ReceiveAll(uint8_t* buffer, uint32_t size);
    // Clears open, closes the socket and casts the closing.
    void Fail();
    // Waits while the held bytes exceed the read limit; false when the connection closed meanwhile.
    bool WaitForRoom();
    void ReleaseHeld(uint32_t bytes);
    bool SendAll(KOSMessageBusPacket* packet);
    void WriterLoop();
    // Casts (1, 0) with the packet and the connection's id; its bytes count as held until the
    // event is gone.
    void CastPacket(KOSMessageBusPacket* packet);

    int32_t m_id = KOS_MESSAGE_BUS_ID_NONE;
    std::atomic<bool> m_open{true};
    bool m_listening = false;
    KOSSocket* m_socket;
    KOSEventSource* m_source;
    KOSThread* m_thread = nullptr;
    uint32_t m_readLimit = 0;
    std::mutex m_heldLock;
    std::condition_variable m_heldChanged;
    uint64_t m_heldBytes = 0; // under m_heldLock
    uint32_t m_writeLimit = 0;
    std::thread m_writer;
    std::mutex m_writeLock;
    std::condition_variable m_writeReady;
    std::deque<KOSMessageBusPacket*> m_outgoing; // each holds a reference; under m_writeLock
    uint64_t m_outgoingBytes = 0;                // under m_writeLock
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
