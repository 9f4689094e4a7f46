// Feeds arbitrary text to the firmware image readers: the first line as a file name, the rest as
// an Intel HEX image. Both must stay inside their input, and an image, when read, must be whole
// 64-byte blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "KBSFirmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    if (const auto parsed = KBSParseFirmwareName(name)) {
        if (name.size() != 34) std::abort();
    }
    const std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);
    if (const auto blocks = KBSParseHexImage(text)) {
        for (const KBSFirmwareBlock& block : *blocks)
            if (block.size() != KBS_FIRMWARE_BLOCK) std::abort();
    }
    return 0;
}
