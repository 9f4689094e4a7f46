#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krtf/RtfReader.h"

namespace krtf {
namespace {

// Builds the character formats the cases expect.
struct F {
  RtfCharFormat f;
  F& Font(int n) { f.font = n; return *this; }
  F& Size(int halfPoints) { f.halfPoints = halfPoints; return *this; }
  F& Color(int i) { f.color = i; return *this; }
  F& Highlight(int i) { f.highlight = i; return *this; }
  F& Background(int i) { f.background = i; return *this; }
  F& Bold() { f.bold = true; return *this; }
  F& Italic() { f.italic = true; return *this; }
  F& Strike() { f.strike = true; return *this; }
  F& Underline(RtfUnderline u = RtfUnderline::Single) { f.underline = u; return *this; }
  F& Super() { f.position = RtfVerticalPosition::Superscript; return *this; }
  F& Sub() { f.position = RtfVerticalPosition::Subscript; return *this; }
  operator RtfCharFormat() const { return f; }
};

constexpr const char* kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fnil\\fcharset204 Cyr;}{\\f3\\fnil\\fcharset128 Jp;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";

struct RunCase {
  const char* name;
  std::string body; // after kHead, before the closing brace
  std::vector<RtfRun> runs; // of the first paragraph
};

class ReaderRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ReaderRuns, ProducesRuns) {
  const RunCase& c = GetParam();
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string(kHead) + c.body + "}", doc));
  ASSERT_FALSE(doc.paragraphs.empty());
  EXPECT_EQ(doc.paragraphs[0].runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderRuns,
    testing::Values(
        RunCase{"Plain", "Hello world\\par", {{u"Hello world", F()}}},
        RunCase{"FontSizeColour", "\\f0\\fs32\\cf1 Red {\\cf2 blue}\\par",
                {{u"Red ", F().Size(32).Color(1)}, {u"blue", F().Size(32).Color(2)}}},
        RunCase{"Toggles",
                "\\b B\\b0\\i I\\i0\\ul U\\ulnone\\uldb D\\ul0\\strike S\\strike0 N\\par",
                {{u"B", F().Bold()},
                 {u"I", F().Italic()},
                 {u"U", F().Underline()},
                 {u"D", F().Underline(RtfUnderline::Double)},
                 {u"S", F().Strike()},
                 {u"N", F()}}},
        RunCase{"UnderlineColourIsNoUnderline", "\\ulc2 x\\par", {{u"x", F()}}},
        RunCase{"SuperSub", "x{\\super 2}{\\sub i}\\nosupersub y\\par",
                {{u"x", F()}, {u"2", F().Super()}, {u"i", F().Sub()}, {u"y", F()}}},
        RunCase{"HighlightAndBackground", "{\\highlight1 h}{\\cb2 b}\\par",
                {{u"h", F().Highlight(1)}, {u"b", F().Background(2)}}},
        RunCase{"NestedGroupsRestore", "\\b a{\\i b{\\plain c}d}e\\par",
                {{u"a", F().Bold()},
                 {u"b", F().Bold().Italic()},
                 {u"c", F()},
                 {u"d", F().Bold().Italic()},
                 {u"e", F().Bold()}}},
        RunCase{"PlainKeepsDefaultFont", "\\f1\\b x\\plain y\\par",
                {{u"x", F().Font(1).Bold()}, {u"y", F()}}},
        RunCase{"UnicodeSkipsOneByDefault", "a\\u8364?b\\par", {{u"a\u20ACb", F()}}},
        RunCase{"UnicodeNegative", "\\u-4064?\\u-10179?\\u-8704?\\par",
                {{u"\uF020\U0001F600", F()}}},
        RunCase{"UnicodeSkipCount", "\\uc2\\u233\\'e9xy\\uc0\\u233 z\\par", {{u"\u00E9y\u00E9z", F()}}},
        RunCase{"SkipCountIsPerGroup", "{\\uc3\\u233 abc}\\u233 ab\\par", {{u"\u00E9\u00E9b", F()}}},
        RunCase{"SkipEndsAtGroupEnd", "{\\uc3\\u233 a}b\\par", {{u"\u00E9b", F()}}},
        RunCase{"SkipCountsControlWordAsOne", "\\uc2\\u233\\'e9\\b x\\par", {{u"\u00E9x", F()}}},
        RunCase{"Cp1252Bytes", "\\'93q\\'94 \\'80\\'e9\\par", {{u"\u201Cq\u201D \u20AC\u00E9", F()}}},
        RunCase{"SymbolBullet", "{\\f1\\'b7}\\par", {{u"\u2022", F().Font(1)}}},
        RunCase{"CyrillicCodePage", "{\\f2\\'cf\\'f0\\'e8}\\par", {{u"\u041F\u0440\u0438", F().Font(2)}}},
        RunCase{"ShiftJisPairs", "{\\f3\\'93\\'fa\\'96\\'7b}\\par", {{u"\u65E5\u672C", F().Font(3)}}},
        RunCase{"RawUtf8", "caf\xC3\xA9 \xE2\x82\xAC\\par", {{u"caf\u00E9 \u20AC", F()}}},
        RunCase{"RawByteNotUtf8IsCodePage", "\xE9t\xE9\\par", {{u"\u00E9t\u00E9", F()}}},
        RunCase{"SpecialCharacters",
                "a\\tab b\\line c\\~d\\-e\\_f\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\par",
                {{u"a\tb\vc\u00A0d\u00ADe\u2011f\u2014\u2013\u2022\u2018\u2019\u201C\u201D", F()}}},
        RunCase{"EscapedBraces", "\\{x\\}\\\\\\par", {{u"{x}\\", F()}}},
        RunCase{"IgnorableDestinations",
                "{\\*\\generator Foo;}a{\\*\\unknown {nested} text}b{\\stylesheet{\\s0 Normal;}}c"
                "{\\pict\\wmetafile8 0102}d{\\info{\\title T}}e\\par",
                {{u"abcde", F()}}},
        RunCase{"UnknownWordsIgnored", "\\frobnicate12 a\\zzz b\\par", {{u"ab", F()}}},
        RunCase{"FieldShowsResult", "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}\\par",
                {{u"link", F()}}},
        RunCase{"BinarySkipped", "a\\bin3 {}\\b\\par", {{u"ab", F()}}},
        RunCase{"CrLfIgnored", "a\r\nb\n\\par", {{u"ab", F()}}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Reader, DocumentCodePageServesTheDefaultCharset) {
  struct Case {
    const char* rtf;
    std::u16string text;
  };
  for (const Case& c : {
           Case{"{\\rtf1\\ansi\\ansicpg1253 \\'e1}", u"\u03B1"},
           Case{"{\\rtf1\\mac \\'8e}", u"\u00E9"},
           Case{"{\\rtf1\\pc \\'82}", u"\u00E9"},
           // A code page iconv does not know reads as Latin-1.
           Case{"{\\rtf1\\ansi\\ansicpg99999 \\'e9\\'80}", u"\u00E9\u0080"},
           // Charset 1 follows the document; charset 0 is always Windows-1252.
           Case{"{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset1 A;}{\\f1\\fcharset0 B;}}\\'e1{\\f1\\'e1}}",
                u"\u0431\u00E1"},
       }) {
    RtfDocument doc;
    ASSERT_TRUE(ReadRtf(std::string(c.rtf), doc)) << c.rtf;
    EXPECT_EQ(doc.PlainText(), c.text) << c.rtf;
  }
}

TEST(Reader, TablesAndDocumentProperties) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string(
      "{\\rtf1\\ansi\\ansicpg1251\\deff1\\deftab360{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
      "\\f1\\fswiss\\fcharset204 \\'cf\\'f0;}{\\colortbl;\\red1\\green2\\blue3;\\blue9;}x}"), doc));
  EXPECT_EQ(doc.codePage, 1251);
  EXPECT_EQ(doc.defaultFont, 1);
  EXPECT_EQ(doc.defaultTab, 360);
  ASSERT_EQ(doc.fonts.size(), 2u);
  EXPECT_EQ(doc.fonts[0], (RtfFont{0, RtfFontFamily::Roman, 0, 2, u"Times New Roman"}));
  EXPECT_EQ(doc.fonts[1], (RtfFont{1, RtfFontFamily::Swiss, 204, 0, u"\u041F\u0440"}));
  ASSERT_EQ(doc.colors.size(), 3u);
  EXPECT_TRUE(doc.colors[0].automatic);
  EXPECT_EQ(doc.colors[1], (RtfColor{false, 1, 2, 3}));
  EXPECT_EQ(doc.colors[2], (RtfColor{false, 0, 0, 9}));
  EXPECT_EQ(doc.ColorArgb(1, 0), 0xFF010203u);
  EXPECT_EQ(doc.ColorArgb(0, 7), 7u);
  EXPECT_EQ(doc.ColorArgb(3, 7), 7u);
  // Text without \f uses the default font.
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].runs[0].format.font, 1);
}

TEST(Reader, ParagraphsAndTheirProperties) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string(kHead) +
                          "\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240 one\\par two\\par"
                          "\\pard\\qr three\\par\\qj\\fs40\\par\\pard\\ql last}",
                      doc));
  ASSERT_EQ(doc.paragraphs.size(), 5u);
  const RtfParaFormat& f = doc.paragraphs[0].format;
  EXPECT_EQ(f.alignment, RtfAlignment::Center);
  EXPECT_EQ(f.leftIndent, 720);
  EXPECT_EQ(f.rightIndent, 360);
  EXPECT_EQ(f.firstIndent, -180);
  EXPECT_EQ(f.spaceBefore, 120);
  EXPECT_EQ(f.spaceAfter, 240);
  // Paragraph properties carry over \par until \pard.
  EXPECT_EQ(doc.paragraphs[1].format, f);
  EXPECT_EQ(doc.paragraphs[1].Text(), u"two");
  EXPECT_EQ(doc.paragraphs[2].format.alignment, RtfAlignment::Right);
  EXPECT_EQ(doc.paragraphs[2].format.leftIndent, 0);
  // An empty paragraph keeps the format of its mark.
  EXPECT_TRUE(doc.paragraphs[3].runs.empty());
  EXPECT_EQ(doc.paragraphs[3].format.alignment, RtfAlignment::Justify);
  EXPECT_EQ(doc.paragraphs[3].endFormat.halfPoints, 40);
  // The last paragraph needs no \par.
  EXPECT_EQ(doc.paragraphs[4].Text(), u"last");
  EXPECT_EQ(doc.PlainText(), u"one\rtwo\rthree\r\rlast");
}

TEST(Reader, FinalParMakesNoEmptyParagraph) {
  for (const char* rtf : {"{\\rtf1 a\\par}", "{\\rtf1 a\\par }", "{\\rtf1 a}", "{\\rtf1 a\\par"}) {
    RtfDocument doc;
    ASSERT_TRUE(ReadRtf(std::string(rtf), doc)) << rtf;
    ASSERT_EQ(doc.paragraphs.size(), 1u) << rtf;
    EXPECT_EQ(doc.paragraphs[0].Text(), u"a") << rtf;
  }
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string("{\\rtf1 a\\par\\par}"), doc));
  EXPECT_EQ(doc.paragraphs.size(), 2u);
  ASSERT_TRUE(ReadRtf(std::string("{\\rtf1 }"), doc));
  EXPECT_TRUE(doc.paragraphs.empty());
}

TEST(Reader, BulletsAndNumbering) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string(kHead) +
                          "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
                          "\\fi-360\\li720 first\\par{\\pntext\\f1\\'B7\\tab}second\\par"
                          "\\pard{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart3\\pnucrm{\\pntxta.}}num\\par"
                          "\\pard plain\\par}",
                      doc));
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  const RtfParagraph& first = doc.paragraphs[0];
  EXPECT_EQ(first.marker, (std::vector<RtfRun>{{u"\u2022\t", F().Font(1)}}));
  EXPECT_EQ(first.runs, (std::vector<RtfRun>{{u"first", F()}}));
  EXPECT_EQ(first.format.numbering, (RtfNumbering{RtfNumberingKind::Bullet, 1, 1, 0, u"\u2022", u""}));
  EXPECT_EQ(first.format.firstIndent, -360);
  EXPECT_EQ(first.format.leftIndent, 720);
  EXPECT_EQ(doc.paragraphs[1].marker, first.marker);
  EXPECT_EQ(doc.paragraphs[1].format, first.format);
  EXPECT_EQ(doc.paragraphs[2].format.numbering,
            (RtfNumbering{RtfNumberingKind::UpperRoman, 0, 3, 0, u"", u"."}));
  EXPECT_TRUE(doc.paragraphs[2].marker.empty());
  EXPECT_EQ(doc.paragraphs[3].format.numbering, RtfNumbering{});
}

TEST(Reader, Utf16Input) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::u16string(u"{\\rtf1 \u00E9\u4E2D\U0001F600\\u233?\xD800x}"), doc));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].Text(), u"\u00E9\u4E2D\U0001F600\u00E9\uFFFDx");
}

TEST(Reader, RejectsInputThatIsNotRtf) {
  for (const char* text : {"", "{\\rt", "plain text", " {\\rtf1 x}", "{\\RTF1 x}"}) {
    RtfDocument doc;
    doc.defaultTab = 1;
    EXPECT_FALSE(ReadRtf(std::string(text), doc)) << text;
    EXPECT_EQ(doc, RtfDocument{}) << text;
  }
}

// Malformed input: the read completes and keeps what can be kept.
struct MalformedCase {
  const char* name;
  std::string rtf;
  std::u16string text; // expected plain text
};

class ReaderMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ReaderMalformed, ReadsWhatIsThere) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(GetParam().rtf, doc));
  EXPECT_EQ(doc.PlainText(), GetParam().text);
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderMalformed,
    testing::Values(
        MalformedCase{"MissingClosingBraces", "{\\rtf1 a{\\b b{\\i c", u"abc"},
        MalformedCase{"ExtraClosingBraces", "{\\rtf1 a}}}b", u"a"},
        MalformedCase{"TextAfterEnd", "{\\rtf1 a}{\\rtf1 b}", u"a"},
        MalformedCase{"HugeBin", "{\\rtf1 a\\bin999999999999 xyz}", u"a"},
        MalformedCase{"NegativeBin", "{\\rtf1 a\\bin-5 b}", u"ab"},
        MalformedCase{"BinAtEnd", "{\\rtf1 a\\bin", u"a"},
        MalformedCase{"DeepNesting", "{\\rtf1 " + Repeat("{", 100000) + "x" + Repeat("}", 100000) + "y}", u"xy"},
        MalformedCase{"DeepNestingUnclosed", "{\\rtf1 " + Repeat("{\\b ", 100000) + "x", u"x"},
        MalformedCase{"HugeNumbers", "{\\rtf1 \\fs99999999999999999999 a\\u99999999999 b\\uc-7\\u65 c\\li-99999999999}",
                      u"a\uFFFDAc"},
        MalformedCase{"TruncatedHexEscape", "{\\rtf1 a\\'4", u"a"},
        MalformedCase{"BadHexEscape", "{\\rtf1 a\\'zzb\\'4zc}", u"azzbzc"},
        MalformedCase{"LoneBackslash", "{\\rtf1 a\\", u"a"},
        MalformedCase{"TruncatedUnicodeSkip", "{\\rtf1 a\\uc5\\u66", u"aB"},
        MalformedCase{"LongControlWord", "{\\rtf1 \\" + Repeat("b", 1000) + " x}", u"x"},
        MalformedCase{"UnterminatedFontTable", "{\\rtf1{\\fonttbl{\\f0 Arial", u""},
        MalformedCase{"DoubleByteLeadAtEnd", "{\\rtf1{\\fonttbl{\\f0\\fcharset128 J;}}\\f0 a\\'93}", u"a\uFFFD"},
        MalformedCase{"NulBytes", std::string("{\\rtf1 a\0b}", 11), u"ab"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(Reader, HugeNumbersSaturate) {
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(std::string("{\\rtf1 \\fs99999999999999999999\\li-99999999999 a}"), doc));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 2147483647);
  EXPECT_EQ(doc.paragraphs[0].format.leftIndent, -2147483647 - 1);
}

TEST(Reader, NestingBeyondTheCapSharesTheDeepestState) {
  // Formatting inside groups beyond the cap is not undone by their closing braces, but the
  // braces still balance: the text after them is back at the outer level.
  const int extra = 10;
  std::string rtf = "{\\rtf1 " + Repeat("{", kRtfMaxGroupDepth - 1 + extra) + "\\b x" +
                    Repeat("}", kRtfMaxGroupDepth - 1 + extra) + "y}";
  RtfDocument doc;
  ASSERT_TRUE(ReadRtf(rtf, doc));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].runs, (std::vector<RtfRun>{{u"x", F().Bold()}, {u"y", F()}}));
}

} // namespace
} // namespace krtf
