// The capture bar's byte formats, without any link: packet framing, pen and point decoding,
// button codes, the CRC its updates carry and the two update files of the module folder.
//
// Packet (both directions):
// | offset | field |
// |---|---|
// | 0 | type; the whole packet is (type & 0x0F) + 2 bytes (2..17) |
// | 1.. | content, multi-byte numbers big-endian |
// | last | XOR of every byte before it |
//
// Configuration block file "0x%08X.dat" (text, one byte per line):
// | per line | the first four characters as hexadecimal ("%x"), low byte taken; the rest skipped |
// | end | the first line shorter than four characters (or the end of the file) |
// Invariant: a block shorter than 8 bytes is refused (its version at n-6 and CRC at n-4 would
// not fit beside the device id at 0).
//
// Firmware file "firmware.dat" (text, lines ending in CR LF):
// | optional header | '{', pairs of hex digits up to '}', then the line end; bytes 0-1 the version |
// | sections | a line with the byte count (hex), a line with the load address (hex), one line per byte |
// The image starts at the first section's address; later sections follow without a gap. It is
// cut into 4096-byte blocks (block k at start + 4096 k), the last padded with 0xFF.
// Invariant: a header shorter than 2 bytes, a count past the end of the file, a line that is not
// hexadecimal, or an image larger than 16 MiB refuses the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr uint32_t KBS_FIRMWARE_BLOCK_SIZE = 4096;
// Stored-ink capacity of the bar's memory in bytes.
inline constexpr int32_t KBS_STORAGE_CAPACITY = 0x68000;

// Button command codes.
inline constexpr int32_t KBS_BUTTON_HOLD = 0x40000;
inline constexpr int32_t KBS_BUTTON_HELD = 0x30001;
inline constexpr int32_t KBS_STATUS_ONE = 0xFF0000;

constexpr uint32_t KBSPacketLength(uint8_t type) { return (type & 0x0Fu) + 2; }
uint8_t KBSCheckByte(const uint8_t* bytes, uint32_t count);

// A pen byte of a pen-state packet (or a stored pen change): pen number and tool flags, or
// pen -1 for no pen.
struct KBSPen {
    int32_t pen = -1;
    int32_t flags = -1;
};
KBSPen KBSPenFromByte(uint32_t byte);

// A point's raw bytes to the bar's units: x = X / 100; y = Y / 100, and above 327 it is negative
// (two's complement in hundredths).
void KBSPointFromBytes(const uint8_t bytes[4], float* x, float* y);

// 0x1E answer byte to the button's command code.
int32_t KBSButtonCode(uint8_t value);

// The PM version from the third byte of the version answer: major and minor.
std::array<int32_t, 2> KBSPMVersion(uint8_t value);

// The board's angle in degrees (0..360) from the two receiver positions.
double KBSBoardAngle(double x1, double y1, double x2, double y2);

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial 0xFFFFFFFF, MSB first, no final XOR; 0 for an
// empty input.
uint32_t KBSCrc32(const uint8_t* data, size_t length);

std::optional<std::vector<uint8_t>> KBSParseConfigurationBlock(std::string_view text);

struct KBSFirmwareBlock {
    uint32_t size = KBS_FIRMWARE_BLOCK_SIZE;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};
struct KBSFirmwareImage {
    std::vector<uint8_t> header;
    std::vector<KBSFirmwareBlock> blocks;
};
std::optional<KBSFirmwareImage> KBSParseFirmware(std::string_view text);
