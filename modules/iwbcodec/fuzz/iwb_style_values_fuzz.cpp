// Attribute texts of an IWB file, made of arbitrary bytes (UTF-16 from pairs of bytes, cut into
// pieces at each 0x0A unit): each piece is read as a colour with an opacity, a stroke, a dash
// list, a transform, a view box and a link target, and the elements holding them are written.
// Reading must end and every value must stay in its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOSIWBObjectFactory.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

KOSIWBObjectFactory* g_factory = nullptr;

std::vector<std::u16string> Pieces(const uint8_t* data, size_t size)
{
    std::vector<std::u16string> pieces(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\n')
            pieces.emplace_back();
        else if (unit != 0)
            pieces.back() += unit;
    }
    while (pieces.size() < 4) pieces.emplace_back();
    return pieces;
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
    const std::vector<std::u16string> pieces = Pieces(data, size);
    KDKPtr<KOSIWBDocument> doc;
    if (!g_factory->CreateIWBDocument(&doc, true)) abort();
    KDKPtr<KOSSVGPage> page;
    g_factory->CreatePage(&page, nullptr);
    doc->AddPage(page.Get());

    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::u16string& text = pieces[i];
        const std::u16string& next = pieces[i + 1];

        KOSSVGColor color;
        color.Parse(text.c_str(), next.c_str());

        KDKPtr<KOSSVGRectangle> rect;
        g_factory->CreateRectangle(&rect, 0, 0, 10, 10);
        rect->SetFill(text.c_str(), next.c_str());
        std::u16string width, stroke = text, opacity = next;
        rect->SetStrokeFromText(static_cast<float>(text.size()) - 3, width, stroke, opacity, next, text, text);
        const int dashKind = rect->GetDashKind();
        if (dashKind < 0 || dashKind > 4) abort();
        rect->SetTransform(text);
        page->AddChild(rect.Get());

        KDKPtr<KOSSVGLink> link;
        g_factory->CreateLink(&link, text.c_str(), nullptr);
        const int kind = link->GetTargetKind();
        if (kind != 2 && kind != 3 && kind != 5 && kind != 6 && kind != 7) abort();
        if (kind == 5 && doc->FindPage(link->GetTarget()) < -1) abort();
        KDKPtr<KOSIWBLinkExt> record;
        g_factory->CreateLinkExt(&record, next.c_str(), link->GetId().c_str());
        link->SetLinkExtension(record.Get());
        page->AddChild(link.Get());

        doc->GetSVGDocument()->SetViewBox(text);
        KOSIWBDecodeBase64(text.c_str());
    }
    KDKPtr<KOSXMLElement> root;
    if (!KDKXMLFactory->CreateElement(u"iwb:iwb", &root)) abort();
    doc->Serialize(root.Get());
    return 0;
}
