// Reads arbitrary text as firmware.dat and as a configuration block: both readers must refuse or
// accept without reading out of bounds, and what they accept keeps the formats' invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "KBSBarFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto image = KBSParseFirmware(text)) {
        if (!image->header.empty() && image->header.size() < 2) std::abort();
        for (const KBSFirmwareBlock& block : image->blocks)
            if (block.data.size() != KBS_FIRMWARE_BLOCK_SIZE) std::abort();
    }
    if (const auto block = KBSParseConfigurationBlock(text))
        if (block->size() < 8) std::abort();
    return 0;
}
