// The bytes as the "points" of a polyline and a polygon in content.xml: every list gives finite
// points within the model's range, or none.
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
            (std::filesystem::temp_directory_path() / ("kavra-iwb-points-" + std::to_string(::getpid()) + ".xml"))
                .string());
    }
    // Characters that would end the attribute are left as they are: the parser refuses them.
    std::string points(reinterpret_cast<const char*>(data), size);
    const std::string content = "<iwb><svg:svg viewbox=\"0 0 800 600\"><svg:polyline points=\"" + points +
                                "\" stroke=\"#000000\"/><svg:polygon points=\"" + points + "\"/></svg:svg></iwb>";
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return 0;
    uint32_t done = 0;
    file->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done);
    file->Close();
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    serializer->Load(documents.Get(), path.c_str(), nullptr, nullptr, 1);
    return 0;
}
