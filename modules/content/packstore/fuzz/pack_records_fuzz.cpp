// One XML entry of a pack read into the records: the first byte chooses the entry ("0.xml",
// "assets.xml", "facts.xml" or a strings file), the rest are its bytes; the other entries are
// small valid ones. The pack is imported into a fresh repository.
#include <cstdint>
#include <cstring>

#include "PackFuzzCore.h"

namespace {

constexpr const char* kEntries[] = {"0.xml", "assets.xml", "facts.xml", "strings[en_us].xml"};
constexpr const char* kValid[] = {
    "<GALLERY VERSION='8'><CONTENTPACK NAME='F' DATE='d' VERSION='1'/></GALLERY>",
    "<ASSETS><DATA><ASSET ID='FUZZ-0000-0000' NAME='N'><TYPE PRIMARY='OBJECT' SECONDARY='IMAGE' "
    "TERTIARY='PICTURE'/><DATA_FILE>d.ink</DATA_FILE><TAGS><TAG>t</TAG></TAGS></ASSET></DATA>"
    "<GROUPS><GROUP NAME='G'><ASSET ID='FUZZ-0000-0000'/></GROUP></GROUPS></ASSETS>",
    "<FACTS><FACT ENTITY='E' ATTR='A' VALUE='V' SUBJECT='SCIENCE'><AGE MIN='5' MAX='7'/></FACT></FACTS>",
    "<STRINGS><STRING NAME='E' VALUE='e'/></STRINGS>",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    PackFuzzCore& core = PackFuzzCore::Get();
    const size_t chosen = data[0] % 4;
    const std::string pack = core.folder + "/records.zip";
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) ||
        !zip->Open(kpl::FromUtf8(pack).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
        return 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i == chosen)
            PackFuzzAddEntry(zip.Get(), kEntries[i], data + 1, static_cast<uint32_t>(size - 1));
        else
            PackFuzzAddEntry(zip.Get(), kEntries[i], kValid[i], static_cast<uint32_t>(std::strlen(kValid[i])));
    }
    PackFuzzAddEntry(zip.Get(), "d.ink", "ink", 3);
    zip->Close();
    zip.Release();
    core.ImportFresh(pack);
    return 0;
}
