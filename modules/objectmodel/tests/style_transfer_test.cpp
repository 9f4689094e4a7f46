// Style values into an editor's sink, and font sizes of rich text scaled by a factor.
#include <string>
#include <vector>

#include "KOMStyleTransfer.h"
#include "ModelTest.h"
#include "kom/KOMEditor.h"
#include "kom/KOMObjectPen.h"

namespace {

class SinkRecorder final : public KOMEditor {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetSupportedProperties() override { return 0; }
    void SetSupportedProperties(uint32_t mask) override { Note("supported", mask); }
    uint32_t GetValidProperties() override { return 0; }
    void SetValidProperties(uint32_t mask) override { Note("valid", mask); }
    float GetLineWidth() override { return 0; }
    uint32_t GetLineColor() override { return 0; }
    uint32_t GetLineStyle() override { return 0; }
    uint32_t GetLineEnds() override { return 0; }
    void SetLineWidth(float w) override { Note("width", static_cast<uint32_t>(w)); }
    void SetLineColor(uint32_t c) override { Note("line", c); }
    void SetLineStyle(uint32_t s) override { Note("style", s); }
    void SetLineEnds(uint32_t c) override { Note("ends", c); }
    uint32_t GetFillColor() override { return 0; }
    void SetFillColor(uint32_t c) override { Note("fill", c); }
    uint8_t GetTransparency() override { return 0; }
    void SetTransparency(uint8_t t) override { Note("transparency", t); }
    bool GetFontFace(KOSString**) override { return false; }
    float GetFontSize() override { return 0; }
    uint32_t GetTextColor() override { return 0; }
    uint32_t GetTextStyles() override { return 0; }
    uint32_t GetTextStyleMask() override { return 0; }
    uint32_t GetAlignment() override { return 0; }
    uint32_t GetBullet() override { return 0; }
    void SetFontFace(const char16_t* face) override
    {
        calls.push_back("face=" + std::string(face == nullptr ? "null" : std::u16string(face) == u"Serif" ? "Serif" : "?"));
    }
    void SetFontSize(float size) override { Note("size", static_cast<uint32_t>(size)); }
    void SetTextColor(uint32_t c) override { Note("text", c); }
    void SetTextStyles(uint32_t styles, uint32_t mask) override { Note("styles", styles << 8 | mask); }
    void SetAlignment(uint32_t alignment) override { Note("alignment", alignment); }
    void SetBullet(uint32_t bullet) override { Note("bullet", bullet); }
    void Note(const std::string& what, uint32_t value) { calls.push_back(what + "=" + std::to_string(value)); }
    std::vector<std::string> calls;
};

class StyleTransferTest : public ModelTest {
protected:
    std::u16string Scale(const char16_t* text, float factor)
    {
        KDKPtr<KOSString> out;
        EXPECT_TRUE(ScaleRichTextFontSizes(text, factor, &out));
        return out.IsValid() ? std::u16string(out->GetBuffer()) : u"<none>";
    }
};

} // namespace

TEST_F(StyleTransferTest, OnlyDefinedPropertiesReachTheSink)
{
    SinkRecorder sink;
    ApplyStyleToSink(&sink, 0x12, 0xFF, 3, 0xFF112233, 1, 2, 0xFF445566, 200);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"supported=63", "line=4279312947", "fill=4282668390"}));
    sink.calls.clear();
    ApplyStyleToSink(&sink, 0xFF, 0x23, 3, 1, 2, 3, 4, 5);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"supported=35", "width=3", "line=1", "style=2", "ends=3", "fill=4",
                                                    "transparency=5"}));
}

TEST_F(StyleTransferTest, ObjectsReportTheirDefinedStyle)
{
    KDKPtr<KOMObject> stroke;
    const KOS_POINTF points[] = {{0, 0}, {5, 5}};
    ASSERT_TRUE(factory->CreateStroke(points, 2, 4, 0xFF0000FF, 128, 0, nullptr, &stroke));
    SinkRecorder sink;
    stroke->GetStyle(&sink);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"supported=35", "width=4", "line=4278190335", "transparency=128"}));
}

TEST_F(StyleTransferTest, TextPensReportTheirTextSettings)
{
    KDKPtr<KOMObjectPen> pen;
    ASSERT_TRUE(factory->CreateTextPen(u"", u"Serif", 18.0f, 0xFF102030, 0x3, 0x10, &pen));
    SinkRecorder sink;
    pen->GetStyle(&sink);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"supported=7936", "face=Serif", "size=18", "text=4279246896",
                                                    "styles=783", "alignment=16"}));
}

TEST_F(StyleTransferTest, FontSizesAreScaled)
{
    struct Case {
        const char16_t* in;
        float factor;
        const char16_t* out;
    } cases[] = {
        {u"{\\rtf1\\fs24 Hello}", 2.0f, u"{\\rtf1\\fs12 Hello}"},
        {u"{\\fs20 a}", 0.8f, u"{\\fs25 a}"},
        {u"{\\fs20 a}", 3.0f, u"{\\fs7 a}"},
        {u"{\\fs20 a}", 8.0f, u"{\\fs3 a}"},
        {u"{\\fs a}", 1.0f, u"{\\fs24 a}"},
        {u"{\\fs\\b a}", 1.0f, u"{\\fs24\\b a}"},
        {u"{\\fs024 a}", 1.0f, u"{\\fs24 a}"},
        {u"{\\fs-1 a}", 1.0f, u"{\\fs-24 a}"},
        {u"{\\fs-24 a}", 1.0f, u"{\\fs-24 a}"},
        {u"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs30 x{\\fs40 y}}", 2.0f,
         u"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs15 x{\\fs20 y}}"},
        {u"{a\\{b\\}c\\\\d\\fs10 e}", 2.0f, u"{a\\{b\\}c\\\\d\\fs5 e}"},
        {u"{\\uc2\\u8364 EU\\fs40 x}", 2.0f, u"{\\uc2\\u8364 EU\\fs20 x}"},
        {u"{\\u8364\\fs40 x}", 2.0f, u"{\\u8364\\fs40 x}"},
        {u"{{\\uc2 a}\\u8364\\fs40\\fs40 x}", 2.0f, u"{{\\uc2 a}\\u8364\\fs40\\fs20 x}"},
        {u"{\\bin3 }}}\\fs8 x}", 2.0f, u"{\\bin3 }}}\\fs4 x}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Scale(c.in, c.factor), std::u16string(c.out)) << c.factor;
}

// Saving runs every text through the scaling; nothing of the text may be lost on the way.
TEST_F(StyleTransferTest, TextOutsideTheFirstGroupIsKept)
{
    EXPECT_EQ(Scale(u"{\\fs8 a}{\\fs8 b}", 2.0f), u"{\\fs4 a}{\\fs4 b}");
    EXPECT_EQ(Scale(u"plain text", 1.0f), u"plain text");
    EXPECT_EQ(Scale(u"\r\n{\\fs8 a} tail \\{x", 2.0f), u"\r\n{\\fs4 a} tail \\{x");
    EXPECT_EQ(Scale(u"", 1.0f), u"");
}

TEST_F(StyleTransferTest, MalformedTextEndsWithTheText)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"{\\fs8 a{\\fs10 b", u"{\\fs4 a{\\fs5 b"},  // closing braces missing
        {u"{\\bin999 abc}", u"{\\bin999 abc}"},       // data reaching past the end
        {u"{\\bin-5 }\\fs8}", u"{\\bin-5 }\\fs8}"},   // negative count: nothing passed over
        {u"{\\uc99999\\u1 ab", u"{\\uc99999\\u1 ab"}, // fallback reaching past the end
        {u"{\\fs8\\", u"{\\fs4\\"},                   // a backslash at the very end
        {u"}}{\\fs8 a}", u"}}{\\fs4 a}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Scale(c.in, 2.0f), std::u16string(c.out));
    // Deep nesting is scanned without recursion.
    std::u16string deep(200000, u'{');
    deep += u"\\fs8 x";
    std::u16string want(200000, u'{');
    want += u"\\fs4 x";
    EXPECT_EQ(Scale(deep.c_str(), 2.0f), want);
}

TEST_F(StyleTransferTest, ExtremeFactorsKeepNumbersInRange)
{
    EXPECT_EQ(Scale(u"{\\fs24 a}", 0.0f), u"{\\fs24 a}") << "no factor: sizes kept";
    EXPECT_EQ(Scale(u"{\\fs24 a}", -2.0f), u"{\\fs24 a}");
    EXPECT_EQ(Scale(u"{\\fs24 a}", 1e-30f), u"{\\fs2147483647 a}");
}

TEST_F(StyleTransferTest, ControlWordsAreReadWithTheirParameterAndDelimiter)
{
    std::u16string name;
    int64_t parameter = 7;
    const std::u16string_view text = u"\\fs-12 x\\'e9\\b1x";
    EXPECT_EQ(ReadRichTextControlWord(text, 1, &name, &parameter), 7u);
    EXPECT_EQ(name, u"fs");
    EXPECT_EQ(parameter, -12);
    parameter = 7;
    EXPECT_EQ(ReadRichTextControlWord(text, 9, &name, &parameter), 10u);
    EXPECT_EQ(name, u"'");
    EXPECT_EQ(parameter, 7) << "a control symbol leaves the parameter";
    EXPECT_EQ(ReadRichTextControlWord(text, 13, &name, &parameter), 15u) << "no delimiter but a space";
    EXPECT_EQ(parameter, 1);
    const std::u16string longWord = u"\\" + std::u16string(300, u'a');
    EXPECT_EQ(ReadRichTextControlWord(longWord, 1, &name, &parameter), 301u);
    EXPECT_EQ(name.size(), 127u);
}
