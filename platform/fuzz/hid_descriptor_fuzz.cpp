// Feeds arbitrary bytes to the report descriptor parser: it must stay inside the bytes, and the
// lengths it gives are at most 64 KiB and the report id byte.
#include <cstddef>
#include <cstdint>

#include "kpl/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kpl::HidReportLengths lengths;
    if (!kpl::ParseHidReportDescriptor(data, size, &lengths)) return 0;
    for (const uint32_t n : {lengths.input, lengths.output, lengths.feature})
        if (n > 64 * 1024 + 1) __builtin_trap();
    return 0;
}
