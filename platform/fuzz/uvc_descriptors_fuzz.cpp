// Feeds arbitrary bytes, as sysfs's USB "descriptors" file could hold them, to the search for the
// camera's extension unit: it must stay inside the bytes and answer -1 or a one-byte unit id.
#include <cstddef>
#include <cstdint>

#include "kpl/camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int unit = kpl::FindCameraExtensionUnit(data, size);
    if (unit < -1 || unit > 255) __builtin_trap();
    return 0;
}
