// A template package read as the template scan reads it: the first byte chooses the entry the
// rest of the input becomes (template.xml or resource.xml); the other entry is a small valid one.
// The template is loaded with the package's string table and its page objects bound.
#include <cstdint>
#include <cstring>

#include "PackFuzzCore.h"
#include "kic/KICTemplateInfo.h"
#include "kos/KOSResource.h"

namespace {

constexpr const char* kValid[] = {
    "<T VERSION='1'><ID>f</ID><NAME>STR_N</NAME><CHOICEPOOL OBJECT_INDEX='2'/><TOPIC NAME='STR_T'>"
    "<CATEGORY OBJECT_INDEX='0'><AREA OBJECT_INDEX='1' FLAGS='0x1'/></CATEGORY></TOPIC></T>",
    "<RESOURCE><STRINGTABLE><STRING NAME='STR_N'>Name</STRING></STRINGTABLE></RESOURCE>",
};
constexpr const char* kEntries[] = {"template.xml", "resource.xml"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    PackFuzzCore& core = PackFuzzCore::Get();
    const size_t chosen = data[0] % 2;
    const std::u16string path = kpl::FromUtf8(core.folder + "/fuzz.kwt");
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return 0;
    for (size_t i = 0; i < 2; ++i) {
        if (i == chosen) PackFuzzAddEntry(zip.Get(), kEntries[i], data + 1, static_cast<uint32_t>(size - 1));
        else PackFuzzAddEntry(zip.Get(), kEntries[i], kValid[i], static_cast<uint32_t>(std::strlen(kValid[i])));
    }
    zip->Close();
    zip.Release();

    KDKPtr<KOSZipFileIO> reader;
    if (!KDKIOFactory->CreateZipFileIO(&reader) || !reader->Open(path.c_str(), KOS_IO_READ)) return 0;
    KDKPtr<KOSResourceFactory> resources;
    KDKPtr<KOSResource> resource;
    KDKPtr<KOSResourceProperty> strings;
    if (KDKRoot->GetService(&IID_KOSResourceFactory, reinterpret_cast<KOSInterface**>(&resources)) &&
        resources->OpenResource(path.c_str(), KOS_RESOURCE_DOCUMENT, &resource))
        resource->GetProperty(KOS_RESOURCE_STRINGTABLE, &strings);
    KDKPtr<KICTemplateInfo> info;
    info.Attach(new KICTemplateInfo());
    info->Load(reader.Get(), static_cast<KOSStringTable*>(strings.Get()), nullptr);
    for (uint16_t index = 0; index < 4; ++index) info->SetObjectBounds(index, 0, 0, 10, 10, KDKPtr<KOMObject>());
    return 0;
}
