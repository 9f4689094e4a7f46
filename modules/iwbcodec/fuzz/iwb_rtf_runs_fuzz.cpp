// The RTF of a text object, made of arbitrary bytes, through the text element both ways: its runs
// are built from the RTF (FromRTF), written as XML and given back as RTF (ToRTF), which must read
// again as RTF with the same run texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOSBectaRTFParser.h"
#include "KOSIWBObjectFactory.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

KOSIWBObjectFactory* g_factory = nullptr;

std::u16string RunTexts(KOSSVGText* text)
{
    std::u16string out;
    for (const KDKPtr<KOSObject>& item : text->GetContent())
        if (ClassifyTextContent(item->GetTypeId()) == 2) out += static_cast<KOSSVGTSpan*>(item.Get())->GetText();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    g_factory = new KOSIWBObjectFactory;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string rtf =
        kpl::Utf8ToUtf16Lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    KDKPtr<KOSIWBDocument> doc;
    if (!g_factory->CreateIWBDocument(&doc, true)) abort();
    KDKPtr<KOSSVGText> text;
    g_factory->CreateText(&text, 0, 0, 100, 100);
    if (!text->FromRTF(rtf, doc.Get())) return 0;

    KDKPtr<KOSXMLElement> area;
    if (!KDKXMLFactory->CreateElement(u"svg:textarea", &area)) abort();
    text->Serialize(area.Get());

    std::u16string again;
    if (!text->ToRTF(again)) abort();
    KDKPtr<KOSSVGText> back;
    g_factory->CreateText(&back, 0, 0, 100, 100);
    if (!back->FromRTF(again, doc.Get())) abort();
    if (RunTexts(back.Get()) != RunTexts(text.Get())) abort();
    return 0;
}
