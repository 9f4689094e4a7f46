#include "IwbTest.h"
#include "KOSBectaRTFParser.h"

namespace {

class IwbTextTest : public IwbTest {
protected:
    void SetUp() override
    {
        IwbTest::SetUp();
        ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
        ASSERT_TRUE(factory->CreateText(&text, 0, 0, 100, 50));
    }
    KDKPtr<KOSSVGTSpan> Run(const char16_t* content, const KOSSVGTextStyle& style = {})
    {
        KDKPtr<KOSSVGTSpan> run;
        EXPECT_TRUE(factory->CreateTSpan(&run));
        run->SetText(content);
        run->SetStyle(style);
        return run;
    }
    // The runs FromRTF made of `rtf`, as text, "|" for a break and "||" for a list break.
    std::u16string Content(KOSSVGText* t)
    {
        std::u16string out;
        for (auto& item : t->GetContent()) {
            if (ClassifyTextContent(item->GetTypeId()) == 2) {
                auto* run = static_cast<KOSSVGTSpan*>(item.Get());
                out += (run->GetOpensLevel() ? u"^" : u"") + run->GetText();
            } else {
                const std::u16string s = static_cast<KOSString*>(item.Get())->GetBuffer();
                out += s == u"svg:tbreak" ? u"|" : s == u"svg:tbreak-list" ? u"||" : u"?";
            }
        }
        return out;
    }
    KDKPtr<KOSIWBDocument> doc;
    KDKPtr<KOSSVGText> text;
};

TEST_F(IwbTextTest, OneOuterRunHoldsTheContent)
{
    text->AddContent(Run(u"A").Get());
    text->AddContent(String(u"svg:tbreak").Get());
    text->AddContent(Run(u"B").Get());
    text->AddContent(nullptr);
    KDKPtr<KOSXMLElement> area = Written(text.Get());
    auto children = Children(area.Get());
    ASSERT_EQ(children.size(), 1u);
    Attributes outer = Attrs(children[0].Get());
    ASSERT_FALSE(outer.empty());
    outer.erase(outer.begin());
    EXPECT_EQ(outer, (Attributes{{u"font-family", u"Arial"},
                                 {u"font-weight", u"normal"},
                                 {u"text-align", u"start"},
                                 {u"text-decoration", u"none"}}));
    EXPECT_EQ(CharacterData(children[0].Get()), u"");
    auto inner = Children(children[0].Get());
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_EQ(CharacterData(inner[0].Get()), u"A");
    EXPECT_EQ(Tag(inner[1].Get()), u"svg:tbreak");
    EXPECT_EQ(CharacterData(inner[2].Get()), u"B");
    EXPECT_TRUE(text->Serialize(String(u"not an element").Get()));
}

TEST_F(IwbTextTest, ARunThatOpensALevelHoldsTheRunsUpToTheListEnd)
{
    KDKPtr<KOSSVGTSpan> r = Run(u"R");
    r->SetOpensLevel(true);
    text->AddContent(r.Get());
    text->AddContent(Run(u"C").Get());
    text->AddContent(String(u"svg:tbreak-list").Get());
    text->AddContent(Run(u"D").Get());
    KDKPtr<KOSXMLElement> area = Written(text.Get());
    auto outer = Children(Children(area.Get())[0].Get());
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(CharacterData(outer[0].Get()), u"R");
    EXPECT_EQ(CharacterData(outer[1].Get()), u"D");
    auto inR = Children(outer[0].Get());
    ASSERT_EQ(inR.size(), 2u);
    EXPECT_EQ(CharacterData(inR[0].Get()), u"C");
    EXPECT_EQ(Tag(inR[1].Get()), u"svg:tbreak");
}

TEST_F(IwbTextTest, RunAttributes)
{
    struct Case {
        float size;
        int decoration;
        const char16_t* fontSize;
        const char16_t* decorationText;
    } cases[] = {{11.7f, 0, u"11.700", u"none"},
                 {16.0f, 0, u"16", u"none"},
                 {0.4f, 1, u"<none>", u"underline"},
                 {1e30f, 2, u"2147483647", u"<none>"}};
    for (const Case& c : cases) {
        KOSSVGTextStyle style;
        style.SetFontSize(c.size);
        style.SetDecoration(c.decoration);
        style.SetFontStyle(u"italic");
        KDKPtr<KOSXMLElement> parent = Element(), run;
        ASSERT_TRUE(Run(u"", style)->Write(parent.Get(), run));
        EXPECT_EQ(Attr(run.Get(), u"font-size"), c.fontSize);
        EXPECT_EQ(Attr(run.Get(), u"text-decoration"), c.decorationText);
        EXPECT_EQ(Attr(run.Get(), u"font-style"), u"italic");
        EXPECT_FALSE(HasAttr(run.Get(), u"fill"));
        EXPECT_TRUE(Nodes(run.Get(), false).size() == Attrs(run.Get()).size()) << "no CDATA for an empty text";
    }
}

TEST_F(IwbTextTest, FromRtfMakesRunsBreaksAndListRecords)
{
    ASSERT_TRUE(text->FromRTF(u"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard A\\b B\\b0\\par}", doc.Get()));
    EXPECT_EQ(Content(text.Get()), u"AB|");

    KDKPtr<KOSSVGText> list;
    factory->CreateText(&list, 0, 0, 1, 1);
    ASSERT_TRUE(list->FromRTF(u"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}"
                              u"\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'B7}}One\\par"
                              u"\\pard Two\\par}",
                              doc.Get()));
    EXPECT_EQ(Content(list.Get()), u"^One||Two|");
    auto* first = static_cast<KOSSVGTSpan*>(list->GetContent()[0].Get());
    KDKPtr<KOSIWBSvgExtension> record;
    ASSERT_TRUE(doc->GetExtension(KOS_IWB_TSPAN_EXTENSION, first->GetId(), &record));
    KDKPtr<KOSXMLElement> root = Written(doc.Get());
    auto children = Children(root.Get());
    ASSERT_EQ(Tag(children.back().Get()), u"iwb:tspan");
    EXPECT_EQ(Attrs(children.back().Get()),
              (Attributes{{u"ref", first->GetId()}, {u"type", u"list"}, {u"list-style-type", u"circle"}}));

    EXPECT_FALSE(text->FromRTF(u"plain text", doc.Get()));
}

TEST(IwbRtfRunsTest, RunsOfTheReader)
{
    KOSBectaRTFParser parser;
    parser.FeedText(u"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                    u"{\\*\\generator x}\\pard\\qc\\f0\\cf1\\fs48\\b Hi\\b0  you\\par"
                    u"\\pard\\plain\\f1 t\\tab x\\ul y\\ul0 z\\'e9\\u8364?\\par}");
    ASSERT_EQ(parser.Parse(), 0);
    parser.Finish();
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < parser.GetRunCount(); ++i) texts.push_back(parser.IsBreakRun(i) ? u"|" : parser.GetRunText(i));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Hi", u" you", u"|", u"t\tx", u"y", u"z\u00E9\u20AC", u"|"}));

    const KOS_RTF_RUN& hi = parser.GetRun(0);
    EXPECT_TRUE(hi.bold);
    EXPECT_EQ(hi.alignment, 2);
    EXPECT_EQ(hi.color, 0xFFFF0000u);
    EXPECT_EQ(hi.fontName, u"Arial");
    EXPECT_FLOAT_EQ(hi.size, 32);
    EXPECT_FALSE(parser.GetRun(1).bold);
    EXPECT_EQ(parser.GetRun(1).color, 0xFFFF0000u);
    KDKPtr<KOSSVGTextStyle> style = parser.GetRunStyle(0);
    EXPECT_EQ(style->GetAlignment(), u"center");
    EXPECT_EQ(style->GetFont().weight, u"bold");
    EXPECT_EQ(style->GetFillText(), u"rgb(255,0,0)");
    EXPECT_EQ(style->GetSecondColor()->GetPacked(), 0xFFFFFFFFu);

    EXPECT_EQ(parser.GetRun(3).fontName, u"Times New Roman");
    EXPECT_FLOAT_EQ(parser.GetRun(3).size, 16);
    EXPECT_EQ(parser.GetRun(3).color, 0xFF000000u);
    EXPECT_TRUE(parser.GetRun(4).underline);
    EXPECT_FALSE(parser.GetRun(5).underline);

    // Before any \fs RTF's 12 points hold; before any \cf the default colour.
    KOSBectaRTFParser bare;
    bare.FeedText(u"{\\rtf1 x\\par}");
    ASSERT_EQ(bare.Parse(), 0);
    ASSERT_EQ(bare.GetRunCount(), 2u);
    EXPECT_FLOAT_EQ(bare.GetRun(0).size, 16);
    EXPECT_EQ(bare.GetRun(0).color, 0xFF000000u);
    EXPECT_TRUE(bare.IsBreakRun(1));

    KOSBectaRTFParser list;
    list.FeedText(u"{\\rtf1{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}{\\pntext x}a\\par b\\par\\pard c\\par}");
    ASSERT_EQ(list.Parse(), 0);
    std::vector<int> flags;
    for (size_t i = 0; i < list.GetRunCount(); ++i)
        if (!list.IsBreakRun(i)) flags.push_back(list.GetRunListFlag(i));
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(list.GetRunText(0), u"a");
}

// Text read from a file goes to RTF and comes back from it unchanged: text, size, colour, font,
// alignment and the bold, italic and underline flags.
TEST_F(IwbTextTest, StyledRunsSurviveRtfBothWays)
{
    struct Case {
        const char16_t* text;
        float size;
        uint32_t color;
        const char16_t* family;
        const char16_t* alignment;
        bool bold, italic, underline, bullet;
    } cases[] = {
        {u"plain", 16, 0xFF000000, u"Arial", u"left", false, false, false, false},
        {u"bold", 8, 0xFFFF0000, u"Arial", u"right", true, false, false, false},
        {u"italic", 24, 0xFF00FF00, u"Times New Roman", u"center", false, true, false, false},
        {u"under", 72, 0xFF0000FF, u"DejaVu Sans", u"left", true, true, true, false},
        {u"a\\b{c}\u00E9\u20AC", 16, 0xFF123456, u"Sym{bol}", u"right", false, false, true, false},
        {u"bullet", 24, 0xFF000000, u"Arial", u"center", false, false, false, true},
        {u"twenty points", 80.0f / 3, 0xFF000000, u"Arial", u"left", false, false, false, false},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSSVGText> source;
        factory->CreateText(&source, 0, 0, 1, 1);
        KOSSVGTextStyle style;
        style.SetFontSize(c.size);
        KOSSVGColor fill;
        fill.SetPacked(c.color);
        style.SetFill(&fill);
        style.SetFontFamily(c.family);
        style.SetAlignmentAsSide(c.alignment);
        if (c.bold) style.SetFontWeight(u"bold");
        if (c.italic) style.SetFontStyle(u"italic");
        style.SetDecoration(c.underline ? 1 : 0);
        KDKPtr<KOSSVGTSpan> sourceRun = Run(c.text, style);
        if (c.bullet) {
            KDKPtr<KOSIWBTSpanExt> record;
            factory->CreateTSpanExt(&record);
            record->SetParagraphType(u"list");
            sourceRun->SetExtension(record.Get());
        }
        source->AddContent(sourceRun.Get());
        std::u16string rtf;
        ASSERT_TRUE(source->ToRTF(rtf));

        KDKPtr<KOSSVGText> back;
        factory->CreateText(&back, 0, 0, 1, 1);
        ASSERT_TRUE(back->FromRTF(rtf, doc.Get())) << Narrow(rtf);
        ASSERT_EQ(back->GetContent().size(), 2u) << Narrow(rtf);
        ASSERT_EQ(ClassifyTextContent(back->GetContent()[0]->GetTypeId()), 2);
        auto* run = static_cast<KOSSVGTSpan*>(back->GetContent()[0].Get());
        const KOSSVGTextStyle got = run->GetStyle();
        EXPECT_EQ(run->GetText(), c.text) << Narrow(rtf);
        EXPECT_EQ(run->GetOpensLevel(), c.bullet);
        EXPECT_EQ(Content(back.Get()).substr(Content(back.Get()).find(u'|')), c.bullet ? u"||" : u"|");
        EXPECT_FLOAT_EQ(got.GetFontSize(), c.size) << Narrow(rtf);
        ASSERT_NE(got.GetFill(), nullptr);
        EXPECT_EQ(got.GetFill()->GetPacked(), c.color);
        EXPECT_EQ(got.GetFont().family, c.family);
        KOSSVGTextStyle side;
        side.SetAlignmentAsSide(got.GetAlignment());
        EXPECT_EQ(side.GetAlignment(), c.alignment == std::u16string(u"center") ? u"center" : c.alignment);
        EXPECT_EQ(got.GetFont().weight, c.bold ? u"bold" : u"normal");
        EXPECT_EQ(got.GetFontStyle() == 3, c.italic);
        EXPECT_EQ(got.GetDecoration(), c.underline ? 1 : 0);
    }
}

TEST_F(IwbTextTest, ToRtfOfBulletsAndPlainStrings)
{
    KDKPtr<KOSIWBElementExt> record;
    factory->CreateElementExt(&record);
    record->SetParagraphType(u"list");
    text->AttachExtension(record.Get());
    text->AddContent(String(u"one").Get());
    text->AddContent(String(u"svg:tbreak").Get());
    text->AddContent(String(u"two").Get());
    text->AddContent(String(u"svg:tbreak").Get());
    std::u16string rtf;
    ASSERT_TRUE(text->ToRTF(rtf));
    KDKPtr<KOSSVGText> back;
    factory->CreateText(&back, 0, 0, 1, 1);
    ASSERT_TRUE(back->FromRTF(rtf, doc.Get()));
    EXPECT_EQ(Content(back.Get()), u"^one||^two||") << Narrow(rtf);
    EXPECT_NE(rtf.find(u"\\cf1\\f0\\fs15 one"), std::u16string::npos) << Narrow(rtf);
}

} // namespace
