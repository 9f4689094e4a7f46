#include <gtest/gtest.h>

#include <string>

#include "krtf/RtfReader.h"
#include "krtf/RtfWriter.h"

namespace krtf {
namespace {

RtfDocument RoundTrip(const RtfDocument& doc) {
  RtfDocument again;
  EXPECT_TRUE(ReadRtf(WriteRtf(doc), again));
  return again;
}

// A document with every property the model holds, built by hand.
RtfDocument FullDocument() {
  RtfDocument doc;
  doc.codePage = 1250;
  doc.defaultFont = 3;
  doc.defaultTab = 500;
  doc.fonts = {{3, RtfFontFamily::Swiss, 0, 2, u"DejaVu Sans"},
               {7, RtfFontFamily::Nil, 2, 0, u"Sym;bol {x} \\ \u00E9"},
               {-2, RtfFontFamily::Bidi, 204, 1, u""}};
  doc.colors = {{true, 0, 0, 0}, {false, 255, 0, 0}, {false, 1, 2, 3}, {true, 0, 0, 0}};

  RtfParagraph bullet;
  bullet.format.alignment = RtfAlignment::Justify;
  bullet.format.leftIndent = 720;
  bullet.format.firstIndent = -360;
  bullet.format.rightIndent = 10;
  bullet.format.spaceBefore = 20;
  bullet.format.spaceAfter = 30;
  bullet.format.numbering = {RtfNumberingKind::Bullet, 7, 1, 5, u"\u2022;\t", u"{}"};
  RtfCharFormat markerFormat;
  markerFormat.font = 7;
  bullet.marker = {{u"\u2022\t", markerFormat}};
  RtfCharFormat fancy;
  fancy.font = 3;
  fancy.halfPoints = 37;
  fancy.color = 1;
  fancy.highlight = 2;
  fancy.background = 3;
  fancy.bold = fancy.italic = fancy.strike = true;
  fancy.underline = RtfUnderline::Double;
  fancy.position = RtfVerticalPosition::Superscript;
  RtfCharFormat plain;
  plain.font = 3;
  RtfCharFormat sub = plain;
  sub.position = RtfVerticalPosition::Subscript;
  sub.underline = RtfUnderline::Single;
  bullet.runs = {{u" leading space, {braces} \\ and\ttab\vline", fancy},
                 {u"\u00A0\u00AD\u2011\u20AC\U0001F600\uFFFF\u0001\r\n?", plain},
                 {u"123 digits after escapes \u00E9" u"9", sub}};
  bullet.endFormat = fancy;

  RtfParagraph empty;
  empty.format.alignment = RtfAlignment::Center;
  empty.endFormat.halfPoints = 48;
  empty.endFormat.font = 7;

  RtfParagraph numbered;
  numbered.format.numbering = {RtfNumberingKind::LowerLetter, -1, 4, 0, u"(", u")"};
  numbered.runs = {{u"numbered", plain}};
  numbered.endFormat = plain;

  RtfParagraph contOnly;
  contOnly.format.numbering.font = 3; // no kind, other fields set
  contOnly.runs = {{u"x", markerFormat}};
  contOnly.endFormat = markerFormat;

  doc.paragraphs = {bullet, empty, numbered, contOnly, empty};
  return doc;
}

TEST(Writer, RoundTripKeepsEveryProperty) {
  const RtfDocument doc = FullDocument();
  EXPECT_EQ(RoundTrip(doc), doc);
}

TEST(Writer, RoundTripOfReadDocuments) {
  for (const char* rtf : {
           "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}"
           "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1"
           "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720"
           "\\cf1\\b\\f0\\fs28 Bold red\\b0\\cf0  item\\par{\\pntext\\f1\\'B7\\tab}two\\par"
           "\\pard\\qc\\i centred {\\ul under}\\par}",
           "{\\rtf1 }",
           "{\\rtf1 \\par\\par\\par}",
           "{\\rtf1\\deff5{\\fonttbl{\\f5 A;}} x{\\f9 y}\\plain z}",
       }) {
    RtfDocument doc;
    ASSERT_TRUE(ReadRtf(std::string(rtf), doc)) << rtf;
    EXPECT_EQ(RoundTrip(doc), doc) << rtf << "\n" << WriteRtf(doc);
  }
}

TEST(Writer, OutputIsSevenBitAndUtf16FormMatches) {
  const RtfDocument doc = FullDocument();
  const std::string rtf = WriteRtf(doc);
  for (char c : rtf)
    ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  const std::u16string wide = WriteRtf16(doc);
  EXPECT_EQ(wide, std::u16string(rtf.begin(), rtf.end()));
  RtfDocument again;
  ASSERT_TRUE(ReadRtf(wide, again));
  EXPECT_EQ(again, doc);
}

TEST(Writer, EmptyDocument) {
  const RtfDocument doc;
  EXPECT_EQ(RoundTrip(doc), doc);
}

} // namespace
} // namespace krtf
