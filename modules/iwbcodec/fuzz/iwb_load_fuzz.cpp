// The bytes as content.xml of an IWB package, loaded through the serializer with the object
// model's factory: whatever they hold, the load ends with a result and a bounded document.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "KOMBECTASerializerImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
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
    static KDKPtr<KOMBECTASerializerImpl> serializer;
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
        serializer.Attach(new KOMBECTASerializerImpl(factory.Get(), nullptr, KOMObjectModelEventType));
        path = kpl::Utf8ToUtf16Lossy(
            (std::filesystem::temp_directory_path() / ("kavra-iwb-fuzz-" + std::to_string(::getpid()) + ".iwb")).string());
    }
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return 0;
    uint32_t done = 0;
    zip->OpenEntry(u"content.xml");
    if (size > 0) zip->Write(data, 1, static_cast<uint32_t>(size), &done);
    zip->CloseEntry();
    zip->Close();
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    serializer->Load(documents.Get(), path.c_str(), nullptr, nullptr, 1);
    return 0;
}
