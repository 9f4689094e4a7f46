// The advertisement datagram. Every number is big-endian; each datagram stands alone.
//
//   offset  bytes  field
//   0       4      format number, always 1
//   4       4      length of the whole datagram: 544 + n when n > 0, 545 when n = 0
//   8       4      service id, first 32-bit part
//   12      2      service id, second part
//   14      2      service id, third part
//   16      8      service id, last eight bytes in their order
//   24      4      instance
//   28      512    name, UTF-16 big-endian, zero-terminated within its 256 units (at most 255
//                  characters); the bytes after the terminator are zero
//   540     4      payload size n
//   544     n      the payload when n > 0; a single zero byte when n = 0
//
// A datagram is accepted only when its format is 1, its length field equals its size, its
// payload size agrees with the length (and the byte at 544 is zero when n = 0), and its name is
// terminated and not empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kos/KOSTypes.h"

inline constexpr size_t KNS_ADVERTISEMENT_HEADER = 544;
inline constexpr size_t KNS_ADVERTISEMENT_NAME_UNITS = 256;
inline constexpr uint32_t KNS_ADVERTISEMENT_FORMAT = 1;

struct KNSAdvertisement {
    GUID serviceId{};
    uint32_t instance = 0;
    std::u16string name;
    std::vector<uint8_t> payload;
};

// The datagram of a service; a name longer than 255 units is cut to its first 255.
std::vector<uint8_t> KNSEncodeAdvertisement(const GUID& serviceId, uint32_t instance, std::u16string_view name,
                                            const void* payload, uint32_t payloadSize);
// False for a datagram that is not accepted (see above).
bool KNSDecodeAdvertisement(const uint8_t* bytes, size_t size, KNSAdvertisement& out);
