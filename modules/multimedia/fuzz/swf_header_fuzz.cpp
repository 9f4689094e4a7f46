// The first block of a Flash movie through the header reader (plain and compressed forms).
#include <cstddef>
#include <cstdint>

#include "KMSGeckoPluginPlayerImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KMSSwfHeader header;
    if (KMSParseSwfHeader(data, size > 1024 ? 1024 : size, &header)) KMSFrameInterval(header.rate);
    return 0;
}
