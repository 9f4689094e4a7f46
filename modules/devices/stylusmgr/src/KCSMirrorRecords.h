// The records that mirror the system process's capture devices in every other process, as they
// travel over the message bus. Integers are little-endian u32, floats IEEE 32-bit (the mounting
// style's matrix 64-bit), text UTF-16 little-endian; offsets are from the start of the record.
//
// Device table (value 0, from the host):
// | 0 | u32 count n |
// | 4 + 28 i | device i: product id, device id, net id, u32 style, has storage, capacity, used |
// The table is 4 + 28 n bytes, never less than 32.
//
// Notification record:
// | 0 | u32 kind: 0 device, 1 pen, 2 storage |
// | 4 | u32 event code: code in bits 0-7, group in bits 8-15 (the sender's type number above is ignored) |
// | 8 | key: product id, device id, net id (kinds 0, 2) or pen kind, owner id, third value (kind 1) |
// | 20 | payload, by kind, group and code:
// | device 1,0 | 24 | +20 style |
// | device 1,1 / 1,2 | 28 + 2n | +20 n characters; +24 the text and a zero character |
// | device 1,3 | 36 | +20 u8 connected; +24 has storage, capacity, used |
// | device 1,4 | 40 | +24 left, top, right, bottom (f32) |
// | device 1,5 | 24 | - |
// | device 1,16 | 224 + 16n (240 for n = 0) | +20 n; +24 six f64; +72 alignment; +76 max w, h; +84 min w, h; +92 64 UTF-16 name; +220 shape index; +224 n rectangles |
// | device 2,0..2 | 44 | +20 pen flags; +24 pen key; +36 x; +40 y |
// | device 2,3 | 24 | +20 command |
// | pen 1,0..2 | 24 | +20 style, colour or width (f32) |
// | storage 1,0 | 24 | +20 command |
// | storage 1,1 | 48, or 40 + 8n when n > 1 | +24 pen key; +36 n; +40 n points (x, y f32) |
// | storage 3,1 / 3,2 / 255,0 / 255,1 | 24 | - |
// Invariant: a record shorter than its kind, group and code need, or whose count or length runs
// past its end, is refused whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kos/KOSGeometry.h"

inline constexpr uint32_t KCS_RECORD_DEVICE = 0;
inline constexpr uint32_t KCS_RECORD_PEN = 1;
inline constexpr uint32_t KCS_RECORD_STORAGE = 2;

// A device across processes: product id (0 for a virtual device), device id, net id.
struct KCS_DEVICE {
    uint32_t productId = 0;
    uint32_t deviceId = 0;
    uint32_t netId = 0;
    bool operator==(const KCS_DEVICE&) const = default;
    auto operator<=>(const KCS_DEVICE&) const = default;
};

// A pen across processes: kind (0 pen, 1 stylus, 2 eraser), owner id, and the stylus id or the
// eraser's width (as the bits of an f32).
struct KCS_PEN_KEY {
    uint32_t kind = 0;
    uint32_t ownerId = 0;
    uint32_t third = 0;
};

struct KCS_STORAGE_INFO {
    uint32_t hasStorage = 0;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

struct KCSDeviceTableEntry {
    KCS_DEVICE key;
    uint32_t style = 0;
    KCS_STORAGE_INFO storage;
};

std::vector<uint8_t> KCSEncodeDeviceTable(const std::vector<KCSDeviceTableEntry>& entries);
std::optional<std::vector<KCSDeviceTableEntry>> KCSDecodeDeviceTable(const uint8_t* data, size_t size);

// A notification record, decoded; only the fields of its kind, group and code are meaningful.
struct KCSMirrorRecord {
    uint32_t kind = 0;
    uint32_t group = 0;
    uint32_t code = 0;
    std::array<uint32_t, 3> key{};
    uint32_t value = 0; // style, command, colour, pen flags; a width's bits
    std::u16string text;
    bool connected = false;
    KCS_STORAGE_INFO storage;
    KOSRECT rect{};
    KCS_PEN_KEY pen;
    float x = 0;
    float y = 0;
    // Mounting style.
    std::array<double, 6> matrix{};
    uint32_t alignment = 0;
    float maxWidth = 0, maxHeight = 0, minWidth = 0, minHeight = 0;
    uint32_t shapeIndex = 0;
    std::vector<KOSRECT> shapes;
    // Stored stroke.
    std::vector<KOS_POINTF> points;
};

// The bytes of a record; empty for a kind, group and code that is never sent.
std::vector<uint8_t> KCSEncodeRecord(const KCSMirrorRecord& record);
std::optional<KCSMirrorRecord> KCSDecodeRecord(const uint8_t* data, size_t size);

// Whether a pen of that key matches: kinds and owners equal; a stylus by its id, an eraser by a
// width strictly within 0.0001; a generic pen by kind and owner alone.
bool KCSPenKeyMatches(const KCS_PEN_KEY& key, const KCS_PEN_KEY& pen);
