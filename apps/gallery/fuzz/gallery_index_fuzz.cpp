// The bytes as the gallery index: read as a whole (with the count it states) and record by record.
#include <cstdint>

#include "GalleryFuzzCore.h"
#include "KSAGalleryItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GalleryFuzzCore& core = GalleryFuzzCore::Get();
    std::unique_ptr<KSAGalleryManager> manager = core.FreshManager();
    std::filesystem::create_directories(core.install + "/system/app_gallery");
    const std::string index = core.install + "/system/app_gallery/gallery.dat";
    GalleryFuzzCore::Write(index, data, size);
    {
        KDKPtr<KOSIO> stream;
        stream.Attach(KSAOpenFile(kpl::FromUtf8(index), KOS_IO_READ));
        KDKPtr<KSAGalleryItem> item;
        while (stream.IsValid() && KSAGalleryItem::ReadIndexRecord(manager.get(), stream.Get(), &item)) item.Release();
    }
    // The count the header states, so that the records are read as an index too.
    uint32_t units = size >= 4 ? data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24 : 0;
    uint32_t count = 0;
    if (units < size / 2 && 4 + 2 * static_cast<size_t>(units) + 4 <= size) {
        const uint8_t* at = data + 4 + 2 * units;
        count = at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
    }
    manager->LoadIndex(count);
    return 0;
}
