// The bytes as a collection file imported by the user: whatever it holds, nothing may be written
// outside the temporary install.
#include <cstdint>

#include "GalleryFuzzCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GalleryFuzzCore& core = GalleryFuzzCore::Get();
    std::filesystem::create_directories(core.folder + "/input");
    const std::string file = core.folder + "/input/input.kcf";
    GalleryFuzzCore::Write(file, data, size);
    {
        std::unique_ptr<KSAGalleryManager> manager = core.FreshManager();
        manager->ImportContentFiles({kpl::FromUtf8(file)}, false);
    }
    core.CheckNothingOutside();
    return 0;
}
