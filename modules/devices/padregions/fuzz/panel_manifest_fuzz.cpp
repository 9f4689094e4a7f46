// Reads arbitrary bytes as a control panel package's manifest.xml: the reader must answer valid
// or invalid without crashing, and what it accepts must hold only what a panel is made of.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KCSControlPanelParser.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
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
    KCSControlPanelParser parser;
    if (parser.ReadDocument(document.Get(), nullptr)) {
        if (parser.systemName.empty() && parser.displayName.size() > 1000000) abort();
        for (const auto& region : parser.regions)
            if (!region.shape.IsValid()) abort();
        if (!parser.handlerName.empty() && !KCSIsPlainFileName(parser.handlerName)) abort();
    }
    // Hexadecimal texts of any length read within their bound.
    const std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
    (void)KCSParseHexText(text);
    return 0;
}
