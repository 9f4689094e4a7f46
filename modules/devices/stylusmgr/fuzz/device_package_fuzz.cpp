// Reads arbitrary bytes as a package's device.xml: the reader must answer valid or invalid
// without crashing, and a valid package must hold what a class is made of.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KCSDeviceFactoryImpl.h"
#include "KCSDeviceParser.h"
#include "KCSModuleState.h"
#include "KCSPenImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KCSModuleState& state = KCSModule();
    state.deviceFactory = new KCSDeviceFactoryImpl;
    state.penManager = KCSPenManagerImpl::Create();
    state.penFactory = new KCSPenFactoryImpl;
    return state.penManager != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    KDKPtr<KOSIO> stream;
    KDKPtr<KOSXMLDocument> document;
    uint32_t written = 0;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, 7) ||
        !stream->Write(data, 1, static_cast<uint32_t>(size), &written) || !stream->SetPosition(0) ||
        !KDKXMLFactory->CreateDocument(&document))
        abort();
    if (!document->Load(stream.Get())) return 0;
    KCSDeviceParser package(0x00010002, static_cast<uint32_t>(size & 1));
    if (package.ReadDocument(document.Get(), nullptr)) {
        if (!package.mountingStyles.IsValid() || !package.pens.IsValid()) abort();
        if (package.mountingStyles->GetCount() != 0 && package.defaultMountingStyle >= package.mountingStyles->GetCount())
            abort();
    }
    return 0;
}
