// The bytes as a content pack, imported into a fresh repository in a temporary folder.
#include <cstdint>
#include <fstream>

#include "PackFuzzCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PackFuzzCore& core = PackFuzzCore::Get();
    const std::string pack = core.folder + "/input.zip";
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    core.ImportFresh(pack);
    return 0;
}
