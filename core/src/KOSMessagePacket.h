// A message bus packet: the bytes as they travel on the wire, owned by a reference-counted object.
#pragma once

#include <cstdint>
#include <memory>

#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"

// Reads the header from `bytes`, of which `available` are there (at least 4 for the size alone).
// False when fewer than 20 bytes are there, the size is below 23 or beyond the largest packet,
// or the payload does not fit within the size.
bool KOSReadMessageBusHeader(const uint8_t* bytes, uint32_t available, KOS_MESSAGE_BUS_HEADER* out);
// Checks a size field alone: at least 23 and at most the largest packet.
bool KOSIsValidMessageBusSize(uint32_t size);
uint32_t KOSLoadLittleEndianU32(const uint8_t* bytes);
void KOSStoreLittleEndianU32(uint8_t* bytes, uint32_t value);

class KOSMessageBusPacket final : public KOSRefCounted<KOSInterface, KOSAtomicCount> {
public:
    // A packet of payload length + 23 bytes with the five header fields, the payload and a zero
    // trailer. Null when the payload is larger than the limit or `payload` is null with a length.
    static KOSMessageBusPacket* Create(int32_t sourceId, int32_t targetId, uint32_t code, const void* payload,
                                       uint32_t payloadLength);
    // A copy of the packet at the head of a received buffer of `available` bytes. Null when the
    // header does not check out (KOSReadMessageBusHeader) or the buffer is shorter than the size.
    static KOSMessageBusPacket* FromBuffer(const uint8_t* buffer, uint32_t available);

    bool QueryInterface(const GUID* id, void** out) override;

    // The packet's bytes; their count is the first field.
    const uint8_t* GetBytes() const { return m_bytes.get(); }
    // The header fields (checked when the packet was made) and the payload.
    KOS_MESSAGE_BUS_HEADER GetHeader() const;
    const uint8_t* GetPayload() const { return m_bytes.get() + KOS_MESSAGE_BUS_HEADER_SIZE; }

private:
    explicit KOSMessageBusPacket(std::unique_ptr<uint8_t[]> bytes) : m_bytes(std::move(bytes)) {}
    ~KOSMessageBusPacket() override = default;

    std::unique_ptr<uint8_t[]> m_bytes;
};

class KOSEventSource;

// How a message-object event is cast: plainly, or as a wait event that the caster waits on
// until every holder (every event host listening to the source) has let go of it.
enum class KOSMessageObjectCast { Plain, Wait };

// Casts a message-object event with these packet fields on `source`. False when the event
// cannot be made or the cast fails.
bool KOSCastMessageObjectEvent(KOSEventSource* source, int32_t sourceId, int32_t targetId, uint32_t code,
                               const void* payload, uint32_t payloadLength,
                               KOSMessageObjectCast how = KOSMessageObjectCast::Plain);
// The same for a received packet.
bool KOSCastMessageObjectEvent(KOSEventSource* source, const KOSMessageBusPacket* packet);
// The message-object record of an event, or null when the event is not one (type, group, code
// or a size that does not hold its payload).
const KOS_MESSAGE_OBJECT_EVENT_DATA* KOSGetMessageObjectRecord(KOSEvent* event);
