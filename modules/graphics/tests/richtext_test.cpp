// Rich text laid out on the rich-text thread into metafiles, measured, and drawn on a context.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "krtf/RtfReader.h"
#include "metafile/KGSMetafileConverter.h"
#include "metafile/KGSRichTextHandler.h"

namespace {

// The text runs a metafile draws: text, face, style, colour and reference point.
struct TextRun {
    std::u16string text, face;
    uint32_t style, colour;
    float x, y;
};
class Runs final : public KGSMetafileConverter {
public:
    std::vector<TextRun> runs;

protected:
    void SetTransform(KOSTransform*) override {}
    void DrawPolyline(const KOS_POINTF*, uint32_t) override {}
    void DrawRectangle(float, float, float, float) override {}
    void DrawEllipse(float, float, float, float) override {}
    void DrawPolygon(const KOS_POINTF*, uint32_t) override {}
    void DrawBezier(const KOS_POINTF*, uint32_t) override {}
    void DrawImage(KGSBitmapImage*, float, float, float, float, float, float, float, float) override {}
    void DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing) override
    {
        EXPECT_EQ(spacing.size(), text.size());
        runs.push_back({text, CurrentFont()->face, CurrentFont()->style, TextColour(), x, y});
    }
};

std::vector<TextRun> RunsOf(const char16_t* rtf, int32_t width = 400)
{
    kpl::HENHMETAFILE mf = KGSRichTextHandler::RenderToMetafile(rtf, width, 300);
    EXPECT_NE(mf, nullptr);
    Runs walk;
    walk.Convert(mf);
    kpl::DeleteEnhMetaFile(mf);
    return walk.runs;
}

TEST(RichText, InputsBecomeTextRuns)
{
    struct Case {
        const char16_t* rtf;
        std::vector<std::u16string> texts;
        std::vector<uint32_t> styles;
        std::vector<uint32_t> colours;
    };
    const Case cases[] = {
        {uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 Hello})", {u"Hello"}, {0}, {0xFF000000}},
        {uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 a {\b bold} {\i\ul it}})", {u"a ", u"bold", u" ", u"it"},
         {0, 1, 0, 6}, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
        {uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}{\colortbl;\red255\green0\blue0;}\f0\cf1 red\cf0  plain})",
         {u"red", u" plain"}, {0, 0}, {0xFFFF0000, 0xFF000000}},
        {uR"({\rtf1 not closed)", {u"not closed"}, {0}, {0xFF000000}},
        {u"plain text, not RTF", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<TextRun> runs = RunsOf(c.rtf);
        std::vector<std::u16string> texts;
        std::vector<uint32_t> styles, colours;
        for (const TextRun& r : runs) texts.push_back(r.text), styles.push_back(r.style), colours.push_back(r.colour);
        EXPECT_EQ(texts, c.texts) << std::string(c.rtf, c.rtf + 12);
        EXPECT_EQ(styles, c.styles);
        EXPECT_EQ(colours, c.colours);
    }
    // Two paragraphs: two lines, one below the other, both at the left edge.
    const auto lines = RunsOf(uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 one\par two})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].face, u"DejaVu Sans");
    EXPECT_NEAR(lines[0].x, 0, 1);
    EXPECT_NEAR(lines[1].y - lines[0].y, 18.6f, 1.5f);
}

TEST(RichText, HeightGrowsAsWidthShrinks)
{
    const char16_t* rtf = uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 the quick brown fox jumps over the lazy dog})";
    const int32_t wide = KGSRichTextHandler::GetHeight(rtf, 1000);
    const int32_t narrow = KGSRichTextHandler::GetHeight(rtf, 120);
    const int32_t narrower = KGSRichTextHandler::GetHeight(rtf, 40);
    EXPECT_GT(wide, 10);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(narrower, narrow);
    int32_t w = 0, h = 0;
    KGSRichTextHandler::GetNaturalSize(rtf, &w, &h);
    EXPECT_GT(w, 200);
    EXPECT_EQ(h, wide);
    EXPECT_EQ(KGSRichTextHandler::RenderToMetafile(rtf, 0, 10), nullptr);
}

TEST(RichText, ThreadsMeasuringAtOnceAllGetAnswers)
{
    const char16_t* rtf = uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 some words to wrap around a few times})";
    const int32_t expected = KGSRichTextHandler::GetHeight(rtf, 80);
    std::vector<int32_t> answers(8, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) answers[i] = KGSRichTextHandler::GetHeight(rtf, 80);
        });
    for (auto& t : threads) t.join();
    for (int32_t a : answers) EXPECT_EQ(a, expected);
}

TEST(RichText, MalformedInputIsLaidOutWithoutHarm)
{
    std::u16string deep = u"{\\rtf1 ";
    for (int i = 0; i < 5000; ++i) deep += u"{\\b ";
    deep += u"x";
    const std::u16string inputs[] = {
        u"{\\rtf1 }}}}} text {{{",
        u"{\\rtf1 a\\bin2147483647 b}",
        u"{\\rtf1 a\\bin-5 b\\fs-99999999 c\\fs99999999 d}",
        deep,
        u"",
    };
    for (const std::u16string& rtf : inputs) {
        int32_t w = -1, h = -1;
        KGSRichTextHandler::GetNaturalSize(rtf.c_str(), &w, &h);
        EXPECT_GE(w, 0);
        EXPECT_GE(h, 0);
        kpl::HENHMETAFILE mf = KGSRichTextHandler::RenderToMetafile(rtf.c_str(), 200, 100);
        EXPECT_NE(mf, nullptr);
        kpl::DeleteEnhMetaFile(mf);
    }
    // A new handler is made after the old one is released.
    KGSRichTextHandler::ReleaseInstance();
    EXPECT_GT(KGSRichTextHandler::GetHeight(u"{\\rtf1 x}", 100), 0);
}

struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas(uint32_t w, uint32_t h) : w(w), h(h)
    {
        image.Attach(new KGSBitmapImageImpl(w, h));
        g = KGSGraphicsImpl::CreateOnImage(image.Get());
    }
    ~Canvas()
    {
        if (g != nullptr) static_cast<KGSPrinterGraphics*>(g)->Release();
    }
    KGSGraphics* G() { return static_cast<KGSPrinterGraphics*>(g); }
    // The box of drawn pixels {left, top, right, bottom}, or all -1.
    std::vector<int> Ink()
    {
        static_cast<KGSPrinterGraphics*>(g)->Release();
        g = nullptr;
        std::vector<uint32_t> p(w * h);
        image->GetPixels(p.data());
        std::vector<int> box{-1, -1, -1, -1};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (p[y * w + x] != 0) {
                    if (box[0] < 0 || static_cast<int>(x) < box[0]) box[0] = static_cast<int>(x);
                    if (box[1] < 0) box[1] = static_cast<int>(y);
                    box[2] = std::max(box[2], static_cast<int>(x) + 1);
                    box[3] = static_cast<int>(y) + 1;
                }
        return box;
    }
    uint32_t w, h;
};

TEST(RichText, IsDrawnAndMeasuredOnAContext)
{
    const char16_t* rtf = uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 Hello world})";
    Canvas c(200, 100);
    c.G()->DrawRichText(rtf, 10, 20, 110, 70);
    const std::vector<int> ink = c.Ink();
    EXPECT_GE(ink[0], 10);
    EXPECT_LT(ink[0], 14);
    EXPECT_GE(ink[1], 20);
    EXPECT_LT(ink[1], 26);
    EXPECT_LE(ink[2], 111);
    EXPECT_LE(ink[3], 71);

    Canvas flat(50, 50);
    flat.G()->DrawRichText(rtf, 0, 0, 40, 0.00005f);
    EXPECT_EQ(flat.Ink(), (std::vector<int>{-1, -1, -1, -1}));

    Canvas m(1, 1);
    EXPECT_FLOAT_EQ(m.G()->GetRichTextHeight(rtf, 100.4f), static_cast<float>(KGSRichTextHandler::GetHeight(rtf, 100)));
    // A width no integer holds is laid out at the widest size a layout takes.
    EXPECT_FLOAT_EQ(m.G()->GetRichTextHeight(rtf, 1e30f), static_cast<float>(KGSRichTextHandler::GetHeight(rtf, 1000)));
    // Through the context, the height only grows as the width shrinks, whatever the order asked.
    const char16_t* text = uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 the quick brown fox jumps over the lazy dog\par})";
    float last = 0;
    for (float width : {592.0f, 300.0f, 200.0f, 150.0f, 92.0f, 50.0f}) {
        const float height = m.G()->GetRichTextHeight(text, width);
        EXPECT_GE(height, last) << width;
        EXPECT_LT(height, 1000.0f) << width;
        last = height;
    }
    EXPECT_FLOAT_EQ(m.G()->GetRichTextHeight(text, 92.0f), m.G()->GetRichTextHeight(text, 92.0f));
    const KOSSIZE natural = m.G()->MeasureRichText(rtf);
    EXPECT_GT(natural.width, 60);
    EXPECT_NEAR(natural.height, 19, 1.5);
}

TEST(RichText, FactoryWritesTextAsRtfWithOneFormat)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KOSString> out;
    ASSERT_TRUE(factory->CreateRichText(u"first\r\nsecond", u"DejaVu Sans", 10.5f, 0xFF102030, 0x5, 16, &out));
    krtf::RtfDocument doc;
    ASSERT_TRUE(krtf::ReadRtf(std::u16string_view(out->GetBuffer()), doc));
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    const krtf::RtfRun& run = doc.paragraphs[1].runs.at(0);
    EXPECT_EQ(run.text, u"second");
    EXPECT_EQ(run.format.halfPoints, 20);
    EXPECT_TRUE(run.format.bold);
    EXPECT_EQ(run.format.underline, krtf::RtfUnderline::Single);
    EXPECT_FALSE(run.format.italic);
    EXPECT_EQ(doc.ColorArgb(run.format.color, 0), 0xFF102030u);
    EXPECT_EQ(doc.paragraphs[0].format.alignment, krtf::RtfAlignment::Center);
    EXPECT_EQ(doc.FindFont(run.format.font)->name, u"DejaVu Sans");
}

} // namespace
