// The message bus's wire packet, its ids and the records of the bus events.
//
// A packet on the wire, little-endian, without padding:
//   u32 size (payload length + 23), i32 source id, i32 target id, u32 code, u32 payload length,
//   the payload, then 3 trailer bytes (zero) that only count in the size.
// Packets follow each other on the stream; the size field is the only framing.
//
// The bus: every process has one KOSMessageBus. In the system process it is the host, which
// listens on 127.0.0.1, issues ids and relays every packet to every connected process; in every
// other process it is a client with one connection to the host. What arrives is cast as a
// message-object event (KOS_MESSAGE_OBJECT_EVENT_DATA) on the bus's event source.
#pragma once

#include "kos/KOSEvent.h"

KOS_DEFINE_ID(IID_KOSMessageBus, "{B96A578E-739E-4D1A-AA8D-8DFFAF9E1DC3}");

// The system program's application identifier: the client asks the application manager to
// launch it while no bus host answers.
inline constexpr char16_t SYSTEM_APP_ID[] = u"KavraSystem";

// Ids in the source and target fields. 0 and up are issued by the system process's bus.
inline constexpr int32_t KOS_MESSAGE_BUS_ID_NONE = -1;
inline constexpr int32_t KOS_MESSAGE_BUS_ID_BUS = -2;
inline constexpr int32_t KOS_MESSAGE_BUS_ID_SELF = -3;
inline constexpr int32_t KOS_MESSAGE_BUS_ID_ALL = -4;

// Bytes of the five header fields, and of header plus trailer (the size of an empty packet).
inline constexpr uint32_t KOS_MESSAGE_BUS_HEADER_SIZE = 20;
inline constexpr uint32_t KOS_MESSAGE_BUS_OVERHEAD = 23;
// The largest payload a packet may carry; a received header announcing more is refused.
inline constexpr uint32_t KOS_MESSAGE_BUS_MAX_PAYLOAD = 16u * 1024u * 1024u;

// Groups and codes of the bus event type (KOS_EVENT_TYPE_MESSAGE_BUS).
inline constexpr uint32_t KOS_MESSAGE_BUS_GROUP_CONNECTION = 0;
inline constexpr uint32_t KOS_MESSAGE_BUS_CODE_CONNECTED = 0; // subject: the new connection
inline constexpr uint32_t KOS_MESSAGE_BUS_CODE_CLOSED = 1;    // subject: the closed connection
inline constexpr uint32_t KOS_MESSAGE_BUS_GROUP_PACKET = 1;
inline constexpr uint32_t KOS_MESSAGE_BUS_CODE_RECEIVED = 0;  // subject: the packet, value: connection id
inline constexpr uint32_t KOS_MESSAGE_BUS_CODE_WRITE = 1;     // subject: the packet, value: target id
inline constexpr uint32_t KOS_MESSAGE_BUS_GROUP_TIMER = 2;
inline constexpr uint32_t KOS_MESSAGE_BUS_CODE_RETRY = 0;

// The record of group 1 bus events; group 0 events use KOS_OBJECT_EVENT_DATA alone.
struct KOS_MESSAGE_BUS_EVENT_DATA : KOS_OBJECT_EVENT_DATA {
    int32_t value;
};

// The header fields of a packet, in host byte order.
struct KOS_MESSAGE_BUS_HEADER {
    uint32_t size;
    int32_t sourceId;
    int32_t targetId;
    uint32_t code;
    uint32_t payloadLength;
};

// Codes the bus uses itself; every other code belongs to the message objects.
inline constexpr uint32_t KOS_MESSAGE_BUS_LOST = 0;        // local only: the client lost its host
inline constexpr uint32_t KOS_MESSAGE_BUS_CONNECTED = 1;   // local only: the client is (re)registered
inline constexpr uint32_t KOS_MESSAGE_BUS_ID_GONE = 2;     // payload i32: the id's connection closed
inline constexpr uint32_t KOS_MESSAGE_BUS_REGISTER = 0xFFFF0000u;
inline constexpr uint32_t KOS_MESSAGE_BUS_REGISTERED = 0xFFFF0001u;

// The registration request (payload of KOS_MESSAGE_BUS_REGISTER), 136 bytes:
//   0 u32 tag (echoed), 4 name: 64 UTF-16 units NUL-terminated and zero-filled (at most 63
//   characters), 132 u8 owned, 133 3 bytes unused.
// The answer (KOS_MESSAGE_BUS_REGISTERED) carries 8 bytes: u32 tag, i32 id.
inline constexpr uint32_t KOS_MESSAGE_BUS_REQUEST_SIZE = 136;
inline constexpr uint32_t KOS_MESSAGE_BUS_NAME_UNITS = 64;
// The name that asks for the requesting connection's own id.
inline constexpr char16_t KOS_MESSAGE_BUS_CLIENT_ID_NAME[] = u"MessageBusClientID";

// The record of a message-object event (type KOS_EVENT_TYPE_MESSAGE_OBJECT, group 0, code 0): one
// packet's fields with its payload behind the fixed part and 4 unused bytes after the payload;
// size = sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA) + payload length + 4.
struct KOS_MESSAGE_OBJECT_EVENT_DATA : KOS_EVENT_DATA {
    int32_t sourceId;
    int32_t targetId;
    uint32_t messageCode;
    uint32_t payloadLength;
};

// The payload of a message-object event record.
inline const uint8_t* KOSMessageObjectPayload(const KOS_MESSAGE_OBJECT_EVENT_DATA* record)
{
    return reinterpret_cast<const uint8_t*>(record) + sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA);
}

class KOSEventSource;

class KOSMessageBus : public KOSInterface {
public:
    // The id of a name, the same in every process for the host's life; null or empty asks for a
    // fresh anonymous id. With `owned` the id belongs to the caller's connection and is announced
    // gone when it closes. -1 when it cannot be had. Not on the bus's own threads.
    virtual int32_t LookupId(const char16_t* name, bool owned) = 0;
    // The process's own id: -2 in the host, the connection's id in a client (-1 before).
    virtual int32_t GetClientId() = 0;
    // Sends a packet for every process (the sender's included), from the calling thread. A client
    // replaces source -3 with its own id. False for source or target -1, while the bus is not
    // connected or when the connection fails; true says only that the packet went out.
    virtual bool Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code) = 0;
    // The source that message-object events are cast on; one reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
