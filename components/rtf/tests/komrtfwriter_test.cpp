#include <gtest/gtest.h>

#include <string>

#include "krtf/KOMRTFWriter.h"
#include "krtf/RtfDocument.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"

namespace {

// The document of one left-aligned paragraph holding one run, Arial added first.
std::u16string OneRunDocument(const KOMRTFFragment& text, uint32_t color = 0xFF000000, int halfPoints = 24) {
  KOMRTFWriter writer;
  writer.AddFont(u"Arial");
  std::u16string body = writer.FormatParagraphStart(u"left", u"false", u"none");
  body += KOMRTFWriter::FormatRun(writer.AddColor(color), writer.AddFont(u"Arial"), halfPoints, text);
  body += KOMRTFWriter::FormatParagraphEnd();
  return writer.FormatHeader() + writer.FormatFontTable() + writer.FormatColorTable() + body +
         KOMRTFWriter::FormatDocumentEnd();
}

krtf::RtfDocument Read(const std::u16string& rtf) {
  krtf::RtfDocument doc;
  EXPECT_TRUE(krtf::ReadRtf(rtf, doc));
  return doc;
}

TEST(KOMRTFWriterTest, HelloDocumentByteForByte) {
  EXPECT_EQ(OneRunDocument(u"Hello"),
            u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\r\n"
            u"{\\fonttbl{\\f0\\fdecor\\fprq11\\fcharset0 Arial;}}\r\n"
            u"{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
            u"\\viewkind4\\uc1\\pard\\ql \\cf1\\f0\\fs24 Hello\r\n"
            u"\\par }");
  const krtf::RtfDocument doc = Read(OneRunDocument(u"Hello"));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].runs[0].text, u"Hello");
  EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 24);
  EXPECT_EQ(doc.paragraphs[0].runs[0].format.color, 1);
  EXPECT_EQ(doc.fonts.at(0).name, u"Arial");
}

TEST(KOMRTFWriterTest, FontAndColourLists) {
  KOMRTFWriter writer;
  EXPECT_EQ(writer.FormatFontTable(), u"{\\fonttbl}\r\n");
  EXPECT_EQ(writer.FormatColorTable(), u"{\\colortbl ;}\r\n");
  EXPECT_EQ(writer.AddFont(u"Arial"), 0);
  EXPECT_EQ(writer.AddFont(u"arial"), 1);
  EXPECT_EQ(writer.AddFont(u"Arial"), 0);
  EXPECT_EQ(writer.AddColor(0xFF000000), 1);
  EXPECT_EQ(writer.AddColor(0x00000000), 2);
  EXPECT_EQ(writer.AddColor(0xFF000000), 1);
  EXPECT_EQ(writer.FormatColorTable(), u"{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue0;}\r\n");
}

TEST(KOMRTFWriterTest, ParagraphStarts) {
  KOMRTFWriter writer;
  // A bullet paragraph without an alignment ends with the list's group: no space after it, which
  // would be text.
  const std::u16string full = u"\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
  EXPECT_EQ(writer.FormatParagraphStart(u"", u"false", u"bullet1"), full);
  EXPECT_EQ(writer.FormatParagraphStart(u"", u"false", u"bullet1"), u"{\\pntext\\f1\\'B7\\tab}");
  EXPECT_EQ(writer.FormatParagraphStart(u"right", u"false", u"bullet1"), u"{\\pntext\\f1\\'B7\\tab}\\qr ");
  EXPECT_EQ(writer.FormatParagraphStart(u"", u"false", u"none"), u"\\viewkind4\\uc1\\pard ");
  EXPECT_EQ(writer.FormatParagraphStart(u"center", u"true", u"none"), u"\\viewkind4\\uc1\\pard\\qj ");
  EXPECT_EQ(writer.FormatParagraphStart(u"center", u"false", u"none"), u"\\viewkind4\\uc1\\pard\\qc ");
  EXPECT_EQ(writer.FormatParagraphStart(u"justify", u"false", u"none"), u"\\viewkind4\\uc1\\pard ");

  // Three bullet paragraphs and a plain one read back as such, with their alignments.
  KOMRTFWriter list;
  list.AddFont(u"Arial");
  list.AddFont(u"Symbol");
  std::u16string body;
  const char16_t* alignments[] = {u"", u"center", u"", u"left"};
  for (int i = 0; i < 4; ++i) {
    body += list.FormatParagraphStart(alignments[i], u"false", i < 3 ? u"bullet1" : u"none");
    body += KOMRTFWriter::FormatRun(list.AddColor(0xFF000000), 0, 24, std::u16string(1, char16_t(u'a' + i)));
    body += KOMRTFWriter::FormatParagraphEnd();
  }
  const krtf::RtfDocument doc = Read(list.FormatHeader() + list.FormatFontTable() + list.FormatColorTable() + body +
                                     KOMRTFWriter::FormatDocumentEnd());
  ASSERT_EQ(doc.paragraphs.size(), 4u);
  const krtf::RtfAlignment expected[] = {krtf::RtfAlignment::Left, krtf::RtfAlignment::Center,
                                         krtf::RtfAlignment::Center, krtf::RtfAlignment::Left};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(doc.paragraphs[i].Text(), std::u16string(1, char16_t(u'a' + i)));
    EXPECT_EQ(doc.paragraphs[i].format.numbering.kind,
              i < 3 ? krtf::RtfNumberingKind::Bullet : krtf::RtfNumberingKind::None) << i;
    EXPECT_EQ(doc.paragraphs[i].format.alignment, expected[i]) << i;
  }
}

TEST(KOMRTFWriterTest, WrappersNestAndReadBack) {
  EXPECT_EQ(KOMRTFWriter::FormatBold(KOMRTFWriter::FormatItalic(u"Hi")).Rtf(), u"\\b \\i Hi\\i0 \\b0 ");
  EXPECT_EQ(KOMRTFWriter::FormatStrike(u"x").Rtf(), u"\\strike x\\strike0 ");
  EXPECT_EQ(KOMRTFWriter::FormatSuperscript(u"x").Rtf(), u"\\super x\\nosupersub ");
  EXPECT_EQ(KOMRTFWriter::FormatSubscript(u"x").Rtf(), u"\\sub x\\nosupersub ");

  const KOMRTFFragment styled = KOMRTFWriter::FormatBold(
      KOMRTFWriter::FormatItalic(KOMRTFWriter::FormatUnderline(u"Hi")));
  const krtf::RtfDocument doc = Read(OneRunDocument(styled, 0xFFFF0000, 48));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
  const krtf::RtfRun& run = doc.paragraphs[0].runs[0];
  EXPECT_EQ(run.text, u"Hi");
  EXPECT_TRUE(run.format.bold);
  EXPECT_TRUE(run.format.italic);
  EXPECT_EQ(run.format.underline, krtf::RtfUnderline::Single);
  EXPECT_EQ(doc.ColorArgb(run.format.color, 0), 0xFFFF0000u);
  EXPECT_EQ(run.format.halfPoints, 48);
}

// Texts from files may hold RTF's own characters and any Unicode text: they must come back as
// written, without adding control words.
TEST(KOMRTFWriterTest, TextIsEscaped) {
  const std::u16string texts[] = {u"a\\b{c}\u00E9\u20AC", u"\\par}{\\b x", u"\U0001F600 \uFFFF", u"}", u"tab\there\nline\r\x7f"};
  for (const std::u16string& text : texts) {
    const krtf::RtfDocument doc = Read(OneRunDocument(text));
    ASSERT_EQ(doc.paragraphs.size(), 1u) << std::string(text.begin(), text.end());
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text, text);
    EXPECT_FALSE(doc.paragraphs[0].runs[0].format.bold);
  }
  KOMRTFWriter writer;
  writer.AddFont(u"Times {New}; \\ R\u00F6man\t");
  const krtf::RtfDocument doc = Read(writer.FormatHeader() + writer.FormatFontTable() + u"x}");
  ASSERT_EQ(doc.fonts.size(), 1u);
  EXPECT_EQ(doc.fonts[0].name, u"Times {New}; \\ R\u00F6man\t");
}

TEST(KOMRTFWriterTest, LongRunIsWhole) {
  const std::u16string text(10000, u'x');
  const std::u16string run = KOMRTFWriter::FormatRun(1, 0, 24, text);
  EXPECT_EQ(run, u"\\cf1\\f0\\fs24 " + text + u"\r\n");
  const krtf::RtfDocument doc = Read(OneRunDocument(KOMRTFWriter::FormatBold(text)));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].Text(), text);
}

// What a text shows is counted as its layout counts it: each paragraph takes 16 units, text the
// rest, never half a surrogate pair; once spent, nothing more shows.
TEST(KOMRTFWriterTest, ShownTextIsCutWhereTheLayoutStops) {
  KOMRTFWriter writer;
  writer.FormatParagraphStart(u"left", u"false", u"none");
  const std::u16string word(krtf::kRtfMaxLaidOutUnits, u'w');
  EXPECT_EQ(writer.Shown(word).size(), krtf::kRtfMaxLaidOutUnits - krtf::kRtfParagraphCost);
  EXPECT_TRUE(writer.ShowsNoMore());
  EXPECT_TRUE(writer.Shown(u"more").empty());

  krtf::RtfShownBudget pairs;
  pairs.Paragraph();
  std::u16string astral = std::u16string(krtf::kRtfMaxLaidOutUnits - krtf::kRtfParagraphCost - 1, u'x') + u"\U0001D465";
  EXPECT_EQ(pairs.Take(astral).size(), astral.size() - 2) << "the pair is left out whole";

  krtf::RtfShownBudget paragraphs;
  size_t shown = 0;
  while (paragraphs.Paragraph())
    shown += paragraphs.Take(std::u16string(100, u'l')).size();
  EXPECT_EQ(shown, 100 * (krtf::kRtfMaxLaidOutUnits / 116) + (krtf::kRtfMaxLaidOutUnits % 116 - 16));
}

// A document is cut where its layout stops showing it: the paragraphs past it go, the last one
// shown keeps the start of its text.
TEST(KOMRTFWriterTest, DocumentsAreCutToWhatShows) {
  krtf::RtfDocument doc;
  doc.paragraphs.resize(3);
  doc.paragraphs[0].runs = {{std::u16string(40000, u'a'), {}}, {std::u16string(40000, u'b'), {}},
                            {u"c", {}}};
  EXPECT_TRUE(krtf::CutToShown(doc));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 2u);
  EXPECT_EQ(doc.paragraphs[0].runs[1].text.size(), krtf::kRtfMaxLaidOutUnits - 16 - 40000);
  krtf::RtfDocument small;
  small.paragraphs.resize(2);
  small.paragraphs[1].runs = {{u"short", {}}};
  const krtf::RtfDocument before = small;
  EXPECT_FALSE(krtf::CutToShown(small));
  EXPECT_EQ(small, before);
}

} // namespace
