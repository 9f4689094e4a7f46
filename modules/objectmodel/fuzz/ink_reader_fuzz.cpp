// Opens arbitrary bytes as a notebook file: the reader must answer a result code without crashing,
// and whatever it loads must save again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../src/serializer/KOMInkSerializerImpl.h"
#include "../src/serializer/KOMInkText.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

KDKPtr<KOMObjectFactoryImpl> factory;
KDKPtr<KOMSerializer> serializer;
std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KOMResolveEventTypes();
    factory.Attach(KOMObjectFactoryImpl::Create());
    KOMModuleFactory = factory.Get();
    serializer.Attach(KOMInkSerializerImpl::Create());
    path = "/tmp/kavra-ink-fuzz-" + std::to_string(::getpid()) + ".ink";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string name = kom_ink::ToUtf16(path);
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    const uint32_t result = serializer->Load(documents.Get(), name.c_str(), nullptr, nullptr, 1);
    if (result != 0 && result != 1 && result != 4 && result != 5) abort();
    if (result == 0) {
        if (documents->GetCount() != 1) abort();
        if (serializer->Save(documents.Get(), name.c_str(), 0, 0, nullptr, nullptr, 1) != 0) abort();
    }
    return 0;
}
