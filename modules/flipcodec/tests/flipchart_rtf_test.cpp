// A text annotation's HTML written as RTF: paragraphs, alignment, bullets, fonts, colours, sizes
// and the nesting of style wrappers, exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "KPSRtfText.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"

namespace {

class FlipchartRtf : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KPSEnsureGuiApplication()); }
    static std::string Rtf(const QString& html) { return QString::fromStdU16String(CreateRtfFromHtml(html)).toStdString(); }
    // The body after the colour table.
    static std::string Body(const QString& html)
    {
        const std::string rtf = Rtf(html);
        const size_t colours = rtf.find("{\\colortbl");
        return rtf.substr(rtf.find("\r\n", colours) + 2);
    }
};

} // namespace

TEST_F(FlipchartRtf, AnEmptyTextIsOneEmptyParagraph)
{
    EXPECT_EQ(Rtf(""), "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\r\n"
                       "{\\fonttbl{\\f0\\fdecor\\fprq11\\fcharset0 Arial;}}\r\n"
                       "{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
                       "\\viewkind4\\uc1\\pard\\ql \\cf1\\f0\\fs24 \r\n"
                       "\\par }");
}

TEST_F(FlipchartRtf, AlignmentAndLists)
{
    struct Case {
        const char* html;
        std::string body;
    };
    const Case cases[] = {
        {"<p align=\"center\">x</p>", "\\viewkind4\\uc1\\pard\\qc \\cf1\\f0\\fs24 x\r\n\\par }"},
        {"<p align=\"right\">x</p>", "\\viewkind4\\uc1\\pard\\qr \\cf1\\f0\\fs24 x\r\n\\par }"},
        {"<p align=\"justify\">x</p>", "\\viewkind4\\uc1\\pard\\ql \\cf1\\f0\\fs24 x\r\n\\par }"},
        {"<ol><li>a</li><li>b</li><li>c</li></ol>",
         "\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\ql "
         "\\cf1\\f0\\fs24 a\r\n\\par {\\pntext\\f1\\'B7\\tab}\\ql \\cf1\\f0\\fs24 b\r\n\\par "
         "{\\pntext\\f1\\'B7\\tab}\\ql \\cf1\\f0\\fs24 c\r\n\\par }"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(c.html), c.body) << c.html;
}

TEST_F(FlipchartRtf, RunsKeepTheirStylesSizesFontsAndColours)
{
    struct Case {
        const char* html;
        std::string run; // the run fragment of the one paragraph
    };
    const Case cases[] = {
        {"<span style=\"font-weight:600\">x</span>", "\\cf1\\f0\\fs24 \\b x\\b0 \r\n"},
        {"<span style=\"font-weight:504\">x</span>", "\\cf1\\f0\\fs24 x\r\n"},
        {"<span style=\"font-weight:700\">x</span>", "\\cf1\\f0\\fs24 x\r\n"},
        {"<span style=\"font-size:10pt\">x</span>", "\\cf1\\f0\\fs20 x\r\n"},
        {"<span style=\"font-size:12px\">x</span>", "\\cf1\\f0\\fs18 x\r\n"},
        {"<span style=\"font-weight:600; font-style:italic; text-decoration:underline\">x</span>",
         "\\cf1\\f0\\fs24 \\b \\ul \\i x\\i0 \\ul0 \\b0 \r\n"},
        {"<sub style=\"font-style:italic; text-decoration:line-through\">x</sub>",
         "\\cf1\\f0\\fs24 \\sub \\strike \\i x\\i0 \\strike0 \\nosupersub \r\n"},
        {"<span style=\"color:#336699\">x</span>", "\\cf1\\f0\\fs24 x\r\n"},
    };
    for (const Case& c : cases) {
        const std::string body = Body(c.html);
        const size_t start = body.find(' ') + 1; // after the paragraph start
        EXPECT_EQ(body.substr(start, body.rfind("\\par ") - start), c.run) << c.html;
    }
    EXPECT_NE(Rtf("<span style=\"color:#336699\">x</span>").find("\\red51\\green102\\blue153;"), std::string::npos);
    // Two runs of one family and colour share their indexes; a colour that differs in alpha only
    // is another entry; another family is another font.
    const std::string shared = Body("<span style=\"color:#ff0000\">a</span><b style=\"color:#ff0000\">b</b>"
                                    "<span style=\"color:rgba(255,0,0,50%)\">c</span>"
                                    "<span style=\"font-family:Courier\">d</span>");
    EXPECT_NE(shared.find("\\cf1\\f0\\fs24 a"), std::string::npos) << shared;
    EXPECT_NE(shared.find("\\cf1\\f0\\fs24 \\b b"), std::string::npos) << shared;
    EXPECT_NE(shared.find("\\cf2\\f0\\fs24 c"), std::string::npos) << shared;
    EXPECT_NE(shared.find("\\cf3\\f1\\fs24 d"), std::string::npos) << shared;
}

TEST_F(FlipchartRtf, RunTextsAreEscapedAndReadBackUnchanged)
{
    const std::u16string rtf = CreateRtfFromHtml("a{b}\\c &lt;&#233;");
    krtf::RtfDocument document;
    ASSERT_TRUE(krtf::ReadRtf(rtf, document));
    EXPECT_EQ(QString::fromStdU16String(document.PlainText()).trimmed(), QString::fromUtf8("a{b}\\c <\xC3\xA9"));
}

// A text of one word far longer than any layout shows is converted up to the layout's bound
// only (Qt's walk of it would take minutes and gigabytes); a surrogate pair is never cut.
TEST_F(FlipchartRtf, TextsBeyondTheLayoutBoundAreCutThere)
{
    const int bound = static_cast<int>(krtf::kRtfMaxLaidOutUnits);
    const std::string rtf = Rtf("<p>" + QString(4 * bound, 'w') + "</p>");
    const std::string one = Rtf("<p>w</p>"); // the header has a "w" or two of its own
    const size_t letters = std::count(rtf.begin(), rtf.end(), 'w') - (std::count(one.begin(), one.end(), 'w') - 1);
    EXPECT_LE(letters, static_cast<size_t>(bound));
    EXPECT_GE(letters, static_cast<size_t>(bound - 2));

    QString pairs = "x";
    for (int i = 0; i < bound; ++i) pairs += QString::fromUcs4(U"\U0001D465");
    // U+1D465 is the pair D835 DC65, written as signed units: as many high halves as low ones.
    const std::string astral = Rtf("<p>" + pairs + "</p>");
    size_t high = 0, low = 0;
    for (size_t at = astral.find("\\u-10187?"); at != std::string::npos; at = astral.find("\\u-10187?", at + 1)) ++high;
    for (size_t at = astral.find("\\u-9115?"); at != std::string::npos; at = astral.find("\\u-9115?", at + 1)) ++low;
    EXPECT_GT(high, static_cast<size_t>(bound / 4));
    EXPECT_EQ(high, low);
}

// Before Qt parses a text's HTML, it is cut after twice the characters its layout shows, counted
// as HTML shows them: markup, entities and runs of blanks do not use up the text that shows.
TEST_F(FlipchartRtf, HtmlIsCutBeforeItIsParsed)
{
    const int bound = static_cast<int>(krtf::kRtfMaxLaidOutUnits);
    const QString word(30 << 20, 'w');
    const QString cut = KPSCutHtmlPastShown("<p>" + word + "</p>");
    EXPECT_EQ(cut.size(), 3 + 2 * bound) << "the tag and twice the bound";
    const struct {
        const char* name;
        QString html;
    } kept[] = {
        {"short", "<p>a &amp; b</p>"},
        {"a long style", "<p style=\"" + QString(4 * bound, 'x') + "\">a</p>"},
        {"entities", "<p>" + QString("&lt;").repeated(bound) + "</p>"},
        {"blanks", "<p>a" + QString(8 * bound, ' ') + "b</p>"},
    };
    for (const auto& c : kept) EXPECT_EQ(KPSCutHtmlPastShown(c.html), c.html) << c.name;
    // A cut never leaves half an entity.
    const QString entities = KPSCutHtmlPastShown("<p>" + QString("&amp;").repeated(3 * bound) + "</p>");
    EXPECT_EQ(entities, "<p>" + QString("&amp;").repeated(2 * bound));
    // The 30 MB word gives what its first part gives.
    EXPECT_EQ(CreateRtfFromHtml("<p>" + word + "</p>"), CreateRtfFromHtml("<p>" + word.left(bound + 100) + "</p>"));
}
