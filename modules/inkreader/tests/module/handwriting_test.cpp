// The handwriting recognizer over the scripted engine: what reaches the engine, and the text
// object made from its label.
#include <cstdarg>

#include "InkReaderTest.h"
#include "kpl/format.h"

namespace {

// A string table without language resources.
class EmptyStrings final : public KOSStringTable {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetKind(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    const char16_t* GetString(const char16_t*) override { return nullptr; }
    uint32_t refs = 1;
};

// Keeps the texts logged.
class TextLog final : public KOSDebug {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Log(const char*, uint32_t, const char* function, uint32_t, uint32_t, uint32_t, const void*,
             const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        texts.push_back(std::string(function) + ": " + kpl::ToUtf8(kpl::FormatV(format, args)));
        va_end(args);
        return true;
    }
    bool LogText(const char*, uint32_t, const char*, uint32_t, uint32_t, uint32_t, const void*, const char* text) override
    {
        texts.emplace_back(text);
        return true;
    }
    std::vector<std::string> texts;
    uint32_t refs = 1;
};

class HandwritingTest : public InkReaderTest {
protected:
    void SetUp() override
    {
        InkReaderTest::SetUp();
        ASSERT_TRUE(Start());
        script = Script();
        ASSERT_NE(script, nullptr);
        recognizer = Recognizer(0);
        ASSERT_TRUE(recognizer.IsValid());
    }
    bool Recognize(const std::vector<KOMObject*>& objects, KDKPtr<KOSList>& out)
    {
        return recognizer->Recognize(List(objects).Get(), &out, 0, 0);
    }
    // A vertical stroke of that height at x.
    KDKPtr<KOMObject> Bar(float x, float height, uint32_t colour = 0xFF000000)
    {
        return Stroke({{x, 100}, {x + 1, 100 + height / 2}, {x, 100 + height}}, colour);
    }

    KIRScriptedState* script = nullptr;
    KDKPtr<KOMInkRecognizer> recognizer;
};

TEST_F(HandwritingTest, TextAndPicturesAloneReachNoEngineInput)
{
    KDKPtr<KOMObject> text, picture;
    ASSERT_TRUE(Factory()->CreateText(0, 0, 100, 40, 1, 0, 0, 0, 255, u"", &text));
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(2, 2, nullptr, &image));
    ASSERT_TRUE(Factory()->CreateImage(0, 0, 20, 20, 0, image.Get(), 255, &picture));
    KDKPtr<KOSList> out;
    EXPECT_FALSE(Recognize({text.Get(), picture.Get()}, out));
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(script->textInputsMade, 0);
    EXPECT_EQ(script->liveObjects, 2) << "only the character set and the language stay";
}

TEST_F(HandwritingTest, TheTextTakesTheTypicalHeightTheCommonColourAndTheStrokesRectangle)
{
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    auto a = Bar(100, 10, red), b = Bar(120, 10, red), c = Bar(140, 40, blue);
    KOSRECT ra{}, rc{};
    a->GetBoundingRect(&ra);
    c->GetBoundingRect(&rc);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(Recognize({a.Get(), b.Get(), c.Get()}, out));
    const auto made = Objects(out.Get());
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0]->GetType(), uint32_t{KOM_TYPE_TEXT});
    const krtf::RtfDocument rtf = RichText(made[0].Get());
    EXPECT_EQ(rtf.PlainText(), u"hello");
    ASSERT_FALSE(rtf.paragraphs.empty());
    ASSERT_FALSE(rtf.paragraphs[0].runs.empty());
    const krtf::RtfCharFormat& format = rtf.paragraphs[0].runs[0].format;
    // Heights h, h, h + 30 (the pen's width on each): the typical height is the tallest one.
    EXPECT_EQ(format.halfPoints, static_cast<int>((rc.bottom - rc.top) * 0.8f) * 2);
    EXPECT_EQ(rtf.ColorArgb(format.color, 0), red);
    ASSERT_NE(rtf.FindFont(format.font), nullptr);
    EXPECT_EQ(rtf.FindFont(format.font)->name, u"%DEFAULT_FONT%");
    KOS_POINTF p1{}, p2{};
    float rotation = 1;
    made[0]->GetRect(&p1, &p2, &rotation);
    EXPECT_FLOAT_EQ(p1.x, ra.left);
    EXPECT_FLOAT_EQ(p1.y, ra.top);
    EXPECT_FLOAT_EQ(p2.x, rc.right);
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(script->liveObjects, 2) << "every engine object of the call was given back";
}

TEST_F(HandwritingTest, HeightsTenTenFortyGiveSizeThirtyTwo)
{
    // Bounding rectangles of exactly those heights: the points' height less the pen's border.
    auto bar = [&](float x, float h) { return Stroke({{x, 100}, {x, 100 + h}}, 0xFF000000, 1); };
    KOSRECT probe{};
    bar(0, 20)->GetBoundingRect(&probe);
    const float border = probe.bottom - probe.top - 20;
    auto a = bar(100, 10 - border), b = bar(110, 10 - border), c = bar(120, 40 - border);
    KOSRECT r{};
    c->GetBoundingRect(&r);
    ASSERT_FLOAT_EQ(r.bottom - r.top, 40);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(Recognize({a.Get(), b.Get(), c.Get()}, out));
    EXPECT_EQ(RichText(Objects(out.Get())[0].Get()).paragraphs[0].runs[0].format.halfPoints, 64);
}

TEST_F(HandwritingTest, StrokesReachTheEngineWhereThePageShowsThem)
{
    const inktest::Stroke drawn = {{10, 20}, {30, 60}, {50, 40}};
    auto untouched = Stroke(drawn), moved = Stroke(drawn), mirrored = Stroke(drawn);
    moved->Move(100, 50, 0, 0);
    KOS_POINTF a{}, b{};
    float rotation = 0;
    mirrored->GetRect(&a, &b, &rotation);
    mirrored->SetRect(b.x, a.y, a.x, b.y, 0); // first corner right of the second
    KDKPtr<KOSList> out;
    ASSERT_TRUE(Recognize({untouched.Get(), moved.Get(), mirrored.Get()}, out));
    ASSERT_EQ(script->textInput.size(), 3u);
    const auto& u = script->textInput[0];
    const auto& m = script->textInput[1];
    const auto& r = script->textInput[2];
    const float cx = (a.x + b.x) / 2;
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(u.xs[i], drawn[i].x);
        EXPECT_EQ(u.ys[i], drawn[i].y);
        EXPECT_FLOAT_EQ(m.xs[i], drawn[i].x + 100);
        EXPECT_FLOAT_EQ(m.ys[i], drawn[i].y + 50);
        EXPECT_NEAR(r.xs[i], 2 * cx - drawn[i].x, 1e-3);
        EXPECT_NEAR(r.ys[i], drawn[i].y, 1e-3);
    }
}

TEST_F(HandwritingTest, NoCandidateOrAnEmptyLabelMakesNothing)
{
    auto stroke = Bar(100, 30);
    KDKPtr<KOSList> out;
    script->textLabel = "";
    EXPECT_FALSE(Recognize({stroke.Get()}, out));
    EXPECT_FALSE(out.IsValid());
    script->textLabel = "hi";
    script->textCandidate = false;
    EXPECT_FALSE(Recognize({stroke.Get()}, out));
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(script->liveObjects, 2);
}

// Without the graphics system no rich text is made: no empty text object takes the ink's place.
TEST_F(HandwritingTest, NoRichTextMakesNoTextObject)
{
    auto stroke = Bar(100, 30);
    KDKPtr<KGSGraphicsFactory> graphics = KDKGraphicsFactory;
    KDKGraphicsFactory.Release();
    KDKPtr<KOSList> out;
    const bool made = Recognize({stroke.Get()}, out);
    KDKGraphicsFactory = graphics;
    EXPECT_FALSE(made);
    EXPECT_FALSE(out.IsValid());
    EXPECT_TRUE(Recognize({stroke.Get()}, out)) << "with it the word comes back";
}

TEST_F(InkReaderTest, WithoutLanguageResourcesEveryCallLogsAndFails)
{
    ASSERT_TRUE(Start());
    KDKPtr<KOMInkRecognizer> recognizer = Recognizer(0);
    EmptyStrings strings;
    TextLog log;
    KDKPtr<KOSStringTable> keptStrings = KDKModuleStringTable;
    KDKPtr<KOSDebug> keptLog = KDKDebug;
    KDKModuleStringTable = &strings;
    KDKDebug = &log;
    auto stroke = Stroke({{0, 0}, {10, 30}});
    KDKPtr<KOSList> out;
    const bool first = recognizer->Recognize(List({stroke.Get()}).Get(), &out, 0, 0);
    const bool second = recognizer->Recognize(List({stroke.Get()}).Get(), &out, 0, 0);
    KDKModuleStringTable = keptStrings;
    KDKDebug = keptLog;
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    const std::string expected = "KOMInkRecognizerImpl::LoadLanguageResources: No recognition language resources found!\n";
    EXPECT_EQ(log.texts, (std::vector<std::string>{expected, expected}));
    // With the package's table back the set-up succeeds.
    EXPECT_TRUE(recognizer->Recognize(List({stroke.Get()}).Get(), &out, 0, 0));
}

} // namespace
