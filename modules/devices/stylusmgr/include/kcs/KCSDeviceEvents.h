// The device and pen event families: their ids, codes and records. Records stay inside one
// process, so they are plain structs whose object fields are pointers with their accessors.
#pragma once

#include "kos/KOSEvent.h"

class KCSDevice;
class KCSPen;

KOS_DEFINE_ID(KCS_EVENT_TYPE_DEVICE, "{EDA8D4B1-7E56-4965-8512-72C30E6D059E}");
KOS_DEFINE_ID(KCS_EVENT_TYPE_PEN, "{704187BD-D77F-4B45-B50E-EACE4175D25A}");
KOS_DEFINE_ID(KCS_EVENT_TYPE_WINDOW, "{CC2140E6-0059-4473-A7FA-7E8DA27F73B3}");
KOS_DEFINE_ID(KCS_EVENT_TYPE_LOCAL_STORAGE, "{6D51DAEC-4CC0-4DFF-B014-5B4B8CB84C31}");

// Group and code (the low 16 bits of an event code) of the device events.
inline constexpr uint32_t KCS_DEVICE_ADDED = 0x000;
inline constexpr uint32_t KCS_DEVICE_REMOVED = 0x001;
inline constexpr uint32_t KCS_DEVICE_UNKNOWN = 0x002;
inline constexpr uint32_t KCS_NOTICE_STYLE = 0x100;
inline constexpr uint32_t KCS_NOTICE_NAME = 0x101;
inline constexpr uint32_t KCS_NOTICE_DESCRIPTION = 0x102;
inline constexpr uint32_t KCS_NOTICE_CONNECTION = 0x103;
inline constexpr uint32_t KCS_NOTICE_SHAPE = 0x104;
inline constexpr uint32_t KCS_NOTICE_PLACEMENT = 0x105;
inline constexpr uint32_t KCS_NOTICE_CHILDREN = 0x106;
inline constexpr uint32_t KCS_NOTICE_MOUNTING_STYLE = 0x110;
inline constexpr uint32_t KCS_INPUT_DOWN = 0x200;
inline constexpr uint32_t KCS_INPUT_UP = 0x201;
inline constexpr uint32_t KCS_INPUT_MOVE = 0x202;
inline constexpr uint32_t KCS_INPUT_COMMAND = 0x203;

// Pen events.
inline constexpr uint32_t KCS_PEN_ADDED = 0x000;
inline constexpr uint32_t KCS_PEN_REMOVED = 0x001;
inline constexpr uint32_t KCS_PEN_NOTICE_STYLE = 0x100;
inline constexpr uint32_t KCS_PEN_NOTICE_COLOR = 0x101;
inline constexpr uint32_t KCS_PEN_NOTICE_WIDTH = 0x102;

// Unknown-device reasons.
inline constexpr uint32_t KCS_UNKNOWN_NOT_IDENTIFIED = 0;
inline constexpr uint32_t KCS_UNKNOWN_NO_DEVICE = 1;

// The event code of a device or pen event: the type number the process gave the family, and
// the group and code above.
constexpr uint32_t KCSEventCode(uint32_t typeNumber, uint32_t groupAndCode)
{
    return (typeNumber & 0xFFF) << 16 | (groupAndCode & 0xFFFF);
}

// A device notice, device added and removed (subject the device).
struct KCS_DEVICE_NOTICE_DATA : KOS_EVENT_DATA {
    KCSDevice* device;
    KOSEventAccessorProc deviceAccessor;
};

// A pen down, up or move at a point in the coordinates of `device`.
struct KCS_INPUT_EVENT_DATA : KOS_EVENT_DATA {
    KCSDevice* device;
    KOSEventAccessorProc deviceAccessor;
    KCSPen* pen;
    KOSEventAccessorProc penAccessor;
    float x;
    float y;
    uint32_t flags; // as the protocol reported them with the pen
};

// A button or device command.
struct KCS_COMMAND_EVENT_DATA : KOS_EVENT_DATA {
    KCSDevice* device;
    KOSEventAccessorProc deviceAccessor;
    uint32_t command;
};

// A link whose protocol named no product, or a product no device could be made for.
struct KCS_UNKNOWN_DEVICE_EVENT_DATA : KOS_EVENT_DATA {
    uint32_t reason;          // KCS_UNKNOWN_...
    KOSInterface* protocol;   // the link's protocol object (KBSProtocol)
    KOSEventAccessorProc protocolAccessor;
};

// A pen notice, pen added and removed (subject the pen).
struct KCS_PEN_NOTICE_DATA : KOS_EVENT_DATA {
    KCSPen* pen;
    KOSEventAccessorProc penAccessor;
};
