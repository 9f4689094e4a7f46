// Reads arbitrary bytes as a package's device.xml through the device information reader: it must
// answer valid or invalid without crashing, and a valid package must carry what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KDKMiniDeviceInfo.h"
#include "KOSEventFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    return 0;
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
    KDKPtr<KDKMiniDeviceInfo> info;
    info.Attach(KDKMiniDeviceInfo::CreateEmpty());
    if (!info.IsValid()) abort();
    if (info->ReadDocument(document.Get(), nullptr)) {
        KDKPtr<KOSXMLElement> root;
        KDKPtr<KOSString> productId, name;
        if (!document->GetDocumentElement(&root) || !root->GetAttribute(u"PRODUCTID", &productId) ||
            !root->GetAttribute(u"NAME", &name))
            abort();
        if (info->productId != KDKMiniDeviceInfo::ParseProductId(productId->GetBuffer())) abort();
        if (!info->name->IsEqual(name->GetBuffer())) abort();
    }
    return 0;
}
