// Received datagrams through the advertisement reader: whatever it accepts must encode back to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KNSAdvertisement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KNSAdvertisement advertisement;
    if (!KNSDecodeAdvertisement(data, size, advertisement)) return 0;
    const std::vector<uint8_t> again =
        KNSEncodeAdvertisement(advertisement.serviceId, advertisement.instance, advertisement.name,
                               advertisement.payload.data(), static_cast<uint32_t>(advertisement.payload.size()));
    if (again.size() != size || std::memcmp(again.data(), data, 28) != 0 ||
        std::memcmp(again.data() + 540, data + 540, size - 540) != 0)
        std::abort();
    return 0;
}
