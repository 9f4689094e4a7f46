// Fuzz target: any bytes given to the XML reader either load into a document that saves and
// reloads, or fail cleanly.
#include <cstddef>
#include <cstdint>

#include "KOSMemoryIOImpl.h"
#include "KOSRef.h"
#include "KOSXMLFactoryImpl.h"
#include "kos/KOSXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KOSXMLFactoryImpl* factory = KOSXMLFactoryImpl::Create();
    KOSRef<KOSIO> input(KOSMemoryIOImpl::Create());
    input->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    uint32_t done = 0;
    input->Write(data, 1, static_cast<uint32_t>(size), &done);
    input->SetPosition(0);

    KOSRef<KOSXMLDocument> document;
    if (!factory->CreateDocument(document.out())) return 0;
    if (!document->Load(input.get())) return 0;

    KOSRef<KOSIO> saved(KOSMemoryIOImpl::Create());
    saved->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    if (!document->Save(saved.get())) __builtin_trap();
    saved->SetPosition(0);
    KOSRef<KOSXMLDocument> again;
    factory->CreateDocument(again.out());
    if (!again->Load(saved.get())) __builtin_trap(); // what was saved must read back
    return 0;
}
