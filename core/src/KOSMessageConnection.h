// One TCP connection of the message bus with its reader thread, which casts what it receives (and
// the connection's closing) as bus events on the connection's event source.
#pragma once

#include <atomic>
#include <cstdint>

#include "KOSMessagePacket.h"
#include "KOSRefCounted.h"
#include "kos/KOSSocket.h"
#include "kos/KOSThread.h"

class KOSMessageBusConnection final : public KOSRefCounted<KOSInterface, KOSAtomicCount>, public KOSThreadCallback {
public:
    // Open, not started, id -1, with a reference to `socket` and a new event source. Null when
    // the socket is null or the event factory is missing.
    static KOSMessageBusConnection* Create(KOSSocket* socket);

    bool QueryInterface(const GUID* id, void** out) override;

    // Creates and starts the "Message Bus Thread": in listening mode it accepts clients,
    // otherwise it reads packets. False when a thread exists already or cannot be made.
    bool Start(bool listening);
    void SetId(int32_t id);
    int32_t GetId();
    bool IsOpen() const { return m_open.load(); }
    // The connection's source with a reference for the caller.
    bool GetEventSource(KOSEventSource** out);
    // Sends every byte of the packet. False without an event when no longer open; a failed send
    // closes the connection and casts its closing.
    bool Write(KOSMessageBusPacket* packet);
    // Closes the socket and waits for the reader thread to end. Not for the reader thread.
    void Close();

    uint32_t Run() override;

private:
    explicit KOSMessageBusConnection(KOSSocket* socket, KOSEventSource* source);
    ~KOSMessageBusConnection() override;

    bool AcceptStep();
    bool ReadStep();
    // Receives exactly `size` bytes into `buffer`.
    bool ReceiveAll(uint8_t* buffer, uint32_t size);
    // Clears open, closes the socket and casts the closing.
    void Fail();
    void CastEvent(uint32_t group, uint32_t code, KOSInterface* subject, int32_t value);

    int32_t m_id = KOS_MESSAGE_BUS_ID_NONE;
    std::atomic<bool> m_open{true};
    bool m_listening = false;
    KOSSocket* m_socket;
    KOSEventSource* m_source;
    KOSThread* m_thread = nullptr;
};
