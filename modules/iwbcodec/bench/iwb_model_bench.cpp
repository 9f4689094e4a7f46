// The IWB model's two heavy paths in a save: writing a page of N shapes into the core's XML
// model, and a text object's RTF of N styled runs through FromRTF and back through ToRTF. The
// time per element stays the same from 1,000 to 10,000 when both are linear.
#include <benchmark/benchmark.h>

#include <string>

#include "KOSIWBObjectFactory.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "krtf/KOMRTFWriter.h"

namespace {

struct Connected {
    Connected()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    }
};

void BM_SerializePage(benchmark::State& state)
{
    static Connected connected;
    KDKPtr<KOSIWBObjectFactory> factory;
    factory.Attach(new KOSIWBObjectFactory);
    for (auto _ : state) {
        KDKPtr<KOSIWBDocument> doc;
        factory->CreateIWBDocument(&doc, true);
        KDKPtr<KOSSVGPage> page;
        factory->CreatePage(&page, nullptr);
        doc->AddPage(page.Get());
        for (int64_t i = 0; i < state.range(0); ++i) {
            KDKPtr<KOSSVGRectangle> rect;
            factory->CreateRectangle(&rect, float(i), float(i), 10, 20);
            rect->SetFill(u"rgb(10,20,30)", u"0.5");
            rect->SetRotation(15);
            page->AddChild(rect.Get());
        }
        KDKPtr<KOSXMLElement> root;
        KDKXMLFactory->CreateElement(u"iwb:iwb", &root);
        benchmark::DoNotOptimize(doc->Serialize(root.Get()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SerializePage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TextRtfBothWays(benchmark::State& state)
{
    static Connected connected;
    KOMRTFWriter writer;
    writer.AddFont(u"Arial");
    std::u16string body;
    for (int64_t i = 0; i < state.range(0); ++i) {
        body += writer.FormatParagraphStart(u"left", u"false", i % 3 == 0 ? u"bullet1" : u"none");
        body += KOMRTFWriter::FormatRun(writer.AddColor(0xFF000000u + uint32_t(i % 7)), writer.AddFont(u"Arial"), 24,
                                        KOMRTFWriter::FormatBold(u"run text \u00E9"));
        body += KOMRTFWriter::FormatParagraphEnd();
    }
    const std::u16string rtf = writer.FormatHeader() + writer.FormatFontTable() + writer.FormatColorTable() + body +
                               KOMRTFWriter::FormatDocumentEnd();
    KDKPtr<KOSIWBObjectFactory> factory;
    factory.Attach(new KOSIWBObjectFactory);
    for (auto _ : state) {
        KDKPtr<KOSIWBDocument> doc;
        factory->CreateIWBDocument(&doc, true);
        KDKPtr<KOSSVGText> text;
        factory->CreateText(&text, 0, 0, 100, 100);
        text->FromRTF(rtf, doc.Get());
        std::u16string again;
        text->ToRTF(again);
        benchmark::DoNotOptimize(again.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextRtfBothWays)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
