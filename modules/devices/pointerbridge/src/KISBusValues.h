// The message object "KISManager" that carries the interactive manager's state from the system
// process to every other process: its values (fixed sizes, little-endian) and its 4-byte
// notifications (selector << 16 | group << 8 | code).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kdk/KDKInteractiveDeclarations.h"

inline constexpr char16_t KIS_MESSAGE_OBJECT_NAME[] = u"KISManager";

// Value ids.
inline constexpr uint32_t KIS_VALUE_FLAGS = 0;         // u32
inline constexpr uint32_t KIS_VALUE_CLICK_COMMAND = 1; // u8
inline constexpr uint32_t KIS_VALUE_SCALE = 2;         // f32
inline constexpr uint32_t KIS_VALUE_DEVICE = 3;        // i32 class product id, device id, net id
inline constexpr uint32_t KIS_VALUE_MONITOR = 4;       // i32
inline constexpr uint32_t KIS_VALUE_COUNT = 5;

// Notification selectors: the manager's event type and the internal request type.
inline constexpr uint32_t KIS_SELECTOR_MANAGER = 0;
inline constexpr uint32_t KIS_SELECTOR_REQUEST = 1;
// Requests of a client (selector 1, group 1).
inline constexpr uint32_t KIS_CLIENT_REQUEST_GROUP = 1;
inline constexpr uint32_t KIS_CLIENT_REQUEST_ENABLE = 0;
inline constexpr uint32_t KIS_CLIENT_REQUEST_DISABLE = 1;
inline constexpr uint32_t KIS_CLIENT_REQUEST_CALIBRATE = 2;

// The state the values carry, with the defaults of a process that has heard nothing yet.
struct KISBusState {
    uint32_t flags = 0;
    uint8_t clickCommand = KIS_CLICK_LEFT;
    float scale = 0;
    std::array<int32_t, 3> device{0, 0, 0};
    int32_t monitor = -1;
};

// A device as value 3 names it: its class product id (0 without class), device id and net id.
std::array<int32_t, 3> KISDeviceTriple(KCSDevice* device);

// The size of value `id` in bytes; 0 for an id that is not a value.
uint32_t KISValueSize(uint32_t id);
// The bytes of value `id`; empty for an id that is not a value.
std::vector<uint8_t> KISEncodeValue(uint32_t id, const KISBusState& state);
// Reads value `id` into `state`. False, `state` untouched, for an unknown id or when `size` is not
// the value's own size.
bool KISDecodeValue(uint32_t id, const void* data, uint32_t size, KISBusState& state);
// The payload of a notification; 4 bytes.
std::array<uint8_t, 4> KISEncodeNotification(uint32_t selector, uint32_t group, uint32_t code);
// False when the payload is not 4 bytes or its top four bits are set.
bool KISDecodeNotification(const void* data, uint32_t size, uint32_t* selector, uint32_t* group, uint32_t* code);
