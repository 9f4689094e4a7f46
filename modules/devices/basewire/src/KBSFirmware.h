// Firmware images of hubs and radio devices: Intel HEX files in the module's folder, named
//   CC_PPPP_NN_VVVVVVVV_KKKKKKKK_M.dat
// (hexadecimal: class byte of the product id, its low 16 bits or 0000 for the whole class,
// component index, version major << 24 | minor << 16 | build, check value, mode). Mode F takes
// the image whenever its version differs from the running one; any other mode only when newer.
//
// An image is sent as 64-byte blocks: the data records' bytes in file order, the last block
// padded with 0xFF. A record whose checksum, length or digits are wrong makes the whole image
// unavailable, so a damaged file is never sent to a device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KOSRefCounted.h"

inline constexpr uint32_t KBS_FIRMWARE_BLOCK = 64;
using KBSFirmwareBlock = std::array<uint8_t, KBS_FIRMWARE_BLOCK>;

struct KBSFirmwareName {
    uint8_t productClass = 0;
    uint16_t product = 0;
    uint8_t component = 0;
    uint32_t version = 0;
    uint32_t checkValue = 0;
    bool forced = false; // mode F
};

// The fields of an image's file name; nullopt for any other name.
std::optional<KBSFirmwareName> KBSParseFirmwareName(std::string_view name);

// The blocks of an Intel HEX text; nullopt when a record is damaged.
std::optional<std::vector<KBSFirmwareBlock>> KBSParseHexImage(std::string_view text);

// Version in the wire format: major, minor (a byte each), build (16-bit little-endian).
void KBSPutWireVersion(uint8_t* out, uint32_t version);
uint32_t KBSWireVersion(const uint8_t* in);

class KBSFirmware final : public KOSRefCounted<KOSInterface, KOSAtomicCount> {
public:
    explicit KBSFirmware(uint32_t component) : index(component) {}

    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }

    // Picks the image of this component for `productId` in `folder` against the running
    // `currentVersion` and reads it; the result is also left in `available`.
    bool FindImage(const std::string& folder, uint32_t productId, uint32_t currentVersion);
    // FindImage for the product, else for its whole class (the low 16 bits cleared).
    bool FindProductImage(const std::string& folder, uint32_t productId, uint32_t currentVersion);
    // Reads the file's blocks into `blocks`; false when the file cannot be read or a record is
    // damaged (the blocks are then empty).
    bool ReadHexFile(const std::string& path, std::vector<KBSFirmwareBlock>* blocks);

    // The payload of block `i`'s frame: its 16-bit index (little-endian), then its bytes.
    using BlockPayload = std::array<uint8_t, 2 + KBS_FIRMWARE_BLOCK>;
    BlockPayload BlockFrame(uint32_t i) const;
    // The payload of the closing frame: the check value (little-endian), then the wire version.
    using FinishPayload = std::array<uint8_t, 8>;
    FinishPayload FinishFrame() const;

    const uint32_t index;
    bool available = false;
    uint32_t version = 0;
    uint32_t checkValue = 0;
    uint32_t currentBlock = 0;
    std::vector<KBSFirmwareBlock> blocks;

private:
    ~KBSFirmware() override = default;
};
