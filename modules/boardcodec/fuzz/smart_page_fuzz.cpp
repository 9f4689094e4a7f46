// The bytes as the one page of a lesson package, loaded through the serializer with the object
// model's factory: whatever they hold, the load ends with a result and a bounded document.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMSMARTSerializerImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KDKPtr<KOMObjectFactoryImpl> factory;
    static KDKPtr<KOMSMARTSerializerImpl> serializer;
    static std::u16string path;
    if (!serializer.IsValid()) {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KOMResolveEventTypes();
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        serializer.Attach(new KOMSMARTSerializerImpl(factory.Get(), nullptr));
        path = kpl::Utf8ToUtf16Lossy(
            (std::filesystem::temp_directory_path() / ("kavra-smart-fuzz-" + std::to_string(::getpid()) + ".notebook"))
                .string());
    }
    static const std::string manifest =
        "<manifest><resources><resource identifier=\"pages\"><file href=\"page.svg\"/><file href=\"page.svg\"/>"
        "</resource></resources></manifest>";
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return 0;
    uint32_t done = 0;
    zip->OpenEntry(u"imsmanifest.xml");
    zip->Write(manifest.data(), 1, static_cast<uint32_t>(manifest.size()), &done);
    zip->CloseEntry();
    zip->OpenEntry(u"page.svg");
    if (size > 0) zip->Write(data, 1, static_cast<uint32_t>(size), &done);
    zip->CloseEntry();
    zip->Close();
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    serializer->Load(documents.Get(), path.c_str(), nullptr, nullptr, 1);
    return 0;
}
