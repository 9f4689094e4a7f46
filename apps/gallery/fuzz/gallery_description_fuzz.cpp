// The bytes as an item's description, read from the gallery's items' folder.
#include <cstdint>

#include "GalleryFuzzCore.h"
#include "KSAGalleryItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GalleryFuzzCore& core = GalleryFuzzCore::Get();
    std::unique_ptr<KSAGalleryManager> manager = core.FreshManager();
    GalleryFuzzCore::Write(core.install + "/gallery-data/input.xml", data, size);
    KDKPtr<KSAGalleryItem> item;
    if (KSAGalleryItem::LoadFromXmlFile(manager.get(), manager->DataFolder(), u"input.xml", &item) && item.IsValid()) {
        manager->AddItem(item.Get(), true);
        item->MatchesText(u"a");
    }
    return 0;
}
