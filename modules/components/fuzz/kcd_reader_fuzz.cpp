// Reads arbitrary bytes as a component descriptor: the reader must answer a component or none
// without crashing, and a component must answer its fields and implementations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KCMComponentImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KDKSystem.Attach(KOSSystemImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KDKPtr<KOSIO> stream;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    uint32_t written = 0;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, 7) ||
        (size != 0 && !stream->Write(data, 1, static_cast<uint32_t>(size), &written)) || !stream->SetPosition(0) ||
        !KDKXMLFactory->CreateDocument(&document))
        abort();
    if (!document->Load(stream.Get()) || !document->GetDocumentElement(&root) || !root.IsValid()) return 0;
    KDKPtr<KOSList> known;
    KDKObjectFactory->CreateList(&known);
    KDKPtr<KCMComponentImpl> first;
    first.Attach(KCMComponentImpl::FromElement(root.Get(), u"fuzz.kcd", nullptr, KCM_STATE_INSTALLED));
    if (!first.IsValid()) return 0;
    known->AddTail(first.Get());
    // The same descriptor against itself as known: equal versions keep the default.
    KDKPtr<KCMComponentImpl> second;
    second.Attach(KCMComponentImpl::FromElement(root.Get(), u"fuzz.kcd", known.Get(), KCM_STATE_AVAILABLE));
    if (!second.IsValid() || second->GetInstallState() != KCM_STATE_AVAILABLE) abort();
    KDKPtr<KOSList> implementations;
    if (!second->GetImplementations(&implementations, true)) abort();
    second->HasImplementation();
    KCMResolveDependencies(second.Get(), known.Get());
    KCMResolveDependencies(first.Get(), known.Get());
    // A descriptor may depend on itself: the resolved references form a cycle until let go.
    first->ReleaseDependencies();
    second->ReleaseDependencies();
    return 0;
}
