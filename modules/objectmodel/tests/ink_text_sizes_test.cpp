// Font sizes of texts in notebooks: written out explicitly, and brought to this screen when the
// file comes from a version that stored them for the screen it was written on.
#include "InkTest.h"
#include "KOSRefCounted.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMTextObject.h"

namespace {

// A graphics manager that only knows the screen's scale (96 / its vertical DPI).
class ScreenScale final : public KOSRefCounted<KGSGraphicsManager> {
public:
    explicit ScreenScale(float scale) : scale(scale) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSGraphicsManager, IID_KOSInterface);
    }
    bool GetPrinterSettings(KGS_PRINTER_SETTINGS*) override { return false; }
    bool SetPrinterSettings(KGS_PRINTER_SETTINGS*) override { return false; }
    float GetScreenScale() override { return scale; }

    float scale;
};

class InkTextSizesTest : public InkTest {
protected:
    void TearDown() override
    {
        KDKGraphicsManager.Release();
        InkTest::TearDown();
    }
    // The rich text of the one text object of a hand-made notebook of that version.
    std::u16string LoadedText(const std::string& version, const std::u16string& rtf)
    {
        const std::string versionAttribute = version.empty() ? "" : " VERSION=\"" + version + "\"";
        const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><OBJECTS)" + versionAttribute +
                                R"(><DOCUMENT><PAGE WIDTH="800" HEIGHT="600"><LAYER>)"
                                R"(<TEXT X="10" Y="10" WIDTH="200" HEIGHT="40" RTF="texts/text1.rtf"/>)"
                                R"(</LAYER></PAGE></DOCUMENT></OBJECTS>)";
        std::string entry = "\xFF\xFE";
        for (char16_t c : rtf) {
            entry += static_cast<char>(c & 0xFF);
            entry += static_cast<char>(c >> 8);
        }
        WriteZip(dir / "text.ink", {{u"objects.xml", xml}, {u"texts/text1.rtf", entry}});
        KDKPtr<KOMDocumentObject> loaded;
        if (LoadFrom(dir / "text.ink", loaded) != 0) return u"(not loaded)";
        auto layer = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 0, IID_KOMObject).Get(), 0,
                                           IID_KOMGroupObject);
        auto text = layer.IsValid() ? Child<KOMTextObject>(layer.Get(), 0, IID_KOMTextObject) : KDKPtr<KOMTextObject>();
        KDKPtr<KOSString> rich;
        if (!text.IsValid() || !text->GetText(&rich) || !rich.IsValid()) return u"(no text)";
        return rich->GetBuffer();
    }
};

TEST_F(InkTextSizesTest, OlderFilesHaveTheirSizesBroughtToThisScreen)
{
    const std::u16string rtf = uR"({\rtf1{\fs24 big}{\fs20 small}\fs})";
    struct Case {
        const char* version;
        float scale; // 0: no graphics system
        std::u16string expected;
    } cases[] = {
        {"3.2.0.1", 0.75f, uR"({\rtf1{\fs32 big}{\fs27 small}\fs32})"}, // written at 96 DPI, read at 128
        {"1.0.0.0", 1.25f, uR"({\rtf1{\fs19 big}{\fs16 small}\fs19})"},
        {"", 0.75f, uR"({\rtf1{\fs32 big}{\fs27 small}\fs32})"}, // no VERSION: version 0
        {"4.0.0.0", 0.75f, rtf},                                 // this version's sizes stand
        {"3.0.0.0", 0.0f, rtf},                                  // nothing to scale for
    };
    for (const auto& c : cases) {
        KDKGraphicsManager.Release();
        if (c.scale > 0) KDKGraphicsManager.Attach(new ScreenScale(c.scale));
        const std::string version = c.version;
        EXPECT_EQ(kom_ink::ToUtf8(LoadedText(version, rtf).c_str()), kom_ink::ToUtf8(c.expected.c_str()))
            << "version " << version << " scale " << c.scale;
    }
}

TEST_F(InkTextSizesTest, SavedTextsSpellEveryFontSizeOut)
{
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(factory->CreateRotatedText(10, 10, 210, 50, 0, 1, 0xFF000000, 0, 0, 255, uR"({\rtf1\fs x{\fs y}})",
                                           &text));
    auto document = Document();
    ASSERT_TRUE(CurrentLayer(document.Get())->AddObject(text.Get()));
    ASSERT_EQ(SaveTo(document.Get(), dir / "sizes.ink"), 0u);
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "sizes.ink", loaded), 0u);
    auto page = Child<KOMObject>(loaded.Get(), 0, IID_KOMObject);
    auto back = Child<KOMTextObject>(Child<KOMObject>(page.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMTextObject);
    ASSERT_TRUE(back.IsValid());
    KDKPtr<KOSString> rich;
    ASSERT_TRUE(back->GetText(&rich));
    EXPECT_EQ(kom_ink::ToUtf8(rich->GetBuffer()), R"({\rtf1\fs24 x{\fs24 y}})");
}

} // namespace
