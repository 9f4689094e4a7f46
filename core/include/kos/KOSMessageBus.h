// The message bus's wire packet, its ids and the records of the bus events.
//
// A packet on the wire, little-endian, without padding:
//   u32 size (payload length + 23), i32 source id, i32 target id, u32 code, u32 payload length,
//   the payload, then 3 trailer bytes (zero) that only count in the size.
// Packets follow each other on the stream; the size field is the only framing.
#pragma once

#include "kos/KOSEvent.h"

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
