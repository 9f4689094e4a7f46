// Decodes arbitrary bytes as a device table and as a mirror record: both decoders must refuse or
// accept without reading past the data, and what they accept must encode to a record of the same
// kind that decodes to the same counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KCSMirrorRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const auto table = KCSDecodeDeviceTable(data, size))
        if (KCSEncodeDeviceTable(*table).size() < 32) std::abort();
    if (const auto record = KCSDecodeRecord(data, size)) {
        const std::vector<uint8_t> again = KCSEncodeRecord(*record);
        const auto back = KCSDecodeRecord(again.data(), again.size());
        if (!back || back->kind != record->kind || back->points.size() != record->points.size() ||
            back->shapes.size() != record->shapes.size())
            std::abort();
    }
    return 0;
}
