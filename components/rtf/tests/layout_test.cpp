#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <thread>

#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"


namespace krtf {
namespace {

// DejaVu Sans at \fs24 (12 pt: 16 px) unless a case sets its own size.
RtfDocument Doc(const std::string& body) {
  RtfDocument doc;
  EXPECT_TRUE(ReadRtf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss DejaVu Sans;}}"
                      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}" + body + "}",
                      doc));
  return doc;
}

constexpr const char* kLongText =
    "The quick brown fox jumps over the lazy dog while the teacher writes on the board.";

// Pango's own width of a text in DejaVu Sans at a pixel size, unhinted.
double PangoWidth(const char* text, double pixels) {
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(desc, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text, -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

TEST(Layout, HeightGrowsAsWidthShrinks) {
  const RtfDocument doc = Doc(kLongText);
  const double oneLine = RtfLayout(doc, kRtfNoWrap).Height();
  double previous = 0;
  for (double width : {2000.0, 400.0, 200.0, 100.0, 40.0}) {
    const RtfLayout layout(doc, width);
    EXPECT_GE(layout.Height(), previous) << width;
    EXPECT_LE(layout.Width(), width + 0.01) << width;
    previous = layout.Height();
  }
  EXPECT_DOUBLE_EQ(RtfLayout(doc, 2000).Height(), oneLine);
  EXPECT_GE(RtfLayout(doc, 200).Height(), 3 * oneLine);
  EXPECT_GT(RtfLayout(doc, 40).Height(), RtfLayout(doc, 100).Height());
}

TEST(Layout, NaturalSizeOfOneLineIsItsMeasuredWidth) {
  const RtfLayout layout(Doc("Hello, board"), kRtfNoWrap);
  EXPECT_NEAR(layout.Width(), PangoWidth("Hello, board", 16.0), 0.01);
  const std::vector<RtfLine> lines = layout.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].width, layout.Width(), 0.01);
  EXPECT_NEAR(lines[0].height, layout.Height(), 0.01);
  // A 16-pixel font gives a line between 16 and 24 pixels high.
  EXPECT_GT(layout.Height(), 16.0);
  EXPECT_LT(layout.Height(), 24.0);
  // Laid out exactly at its natural width the text still fits one line; a pixel less wraps.
  EXPECT_DOUBLE_EQ(RtfLayout(Doc("Hello, board"), layout.Width()).Height(), layout.Height());
  EXPECT_GT(RtfLayout(Doc("Hello, board"), layout.Width() - 1).Height(), layout.Height());
}

TEST(Layout, ParagraphsIndentsAndSpacing) {
  const double line = RtfLayout(Doc("x"), kRtfNoWrap).Height();
  // Space before and after add up; \par makes lines.
  const RtfLayout spaced(Doc("\\sb300\\sa150 a\\par b"), kRtfNoWrap);
  EXPECT_NEAR(spaced.Height(), 2 * line + 2 * (20 + 10), 0.01);
  // Left indent moves the line; the natural width counts both indents.
  const RtfLayout indented(Doc("\\li1500\\ri300 x"), kRtfNoWrap);
  const auto lines = indented.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].x, 100, 0.01);
  EXPECT_NEAR(indented.Width(), 100 + lines[0].width + 20, 0.01);
  // First-line and hanging indents, with and without wrapping: the first line starts at the
  // left plus the first indent (never left of the edge), the lines after a break at the left.
  struct IndentCase {
    const char* controls;
    double firstX, nextX;
  };
  for (const IndentCase& c : {IndentCase{"\\li1500\\fi300", 120, 100},
                              IndentCase{"\\li720\\fi-360", 24, 48},
                              IndentCase{"\\li300\\fi-900", 0, 20}}) {
    for (double width : {kRtfNoWrap, 400.0}) {
      const auto indentLines = RtfLayout(Doc(std::string(c.controls) + " a\\line b"), width).Lines();
      ASSERT_EQ(indentLines.size(), 2u) << c.controls;
      EXPECT_NEAR(indentLines[0].x, c.firstX, 0.01) << c.controls << " " << width;
      EXPECT_NEAR(indentLines[1].x, c.nextX, 0.01) << c.controls << " " << width;
    }
  }
  // An empty paragraph is as high as the font of its mark.
  EXPECT_GT(RtfLayout(Doc("\\fs72\\par"), kRtfNoWrap).Height(), 2.5 * line);
  EXPECT_EQ(RtfLayout(Doc(""), 300).Height(), 0.0);
  EXPECT_EQ(RtfLayout(Doc(""), 300).Lines().size(), 0u);
}

TEST(Layout, AlignmentPlacesLines) {
  const double w = RtfLayout(Doc("word"), kRtfNoWrap).Width();
  struct Case {
    const char* control;
    double x;
  };
  for (const Case& c : {Case{"\\ql", 0}, Case{"\\qc", (300 - w) / 2}, Case{"\\qr", 300 - w}}) {
    const auto lines = RtfLayout(Doc(std::string(c.control) + " word"), 300).Lines();
    ASSERT_EQ(lines.size(), 1u) << c.control;
    EXPECT_NEAR(lines[0].x, c.x, 0.5) << c.control;
  }
  // Justified lines fill the width, except the paragraph's last line.
  const auto justified = RtfLayout(Doc(std::string("\\qj ") + kLongText), 300).Lines();
  ASSERT_GE(justified.size(), 2u);
  EXPECT_NEAR(justified[0].width, 300, 0.5);
  EXPECT_LT(justified.back().width, 290);
  // Without wrapping, a centred short line centres within the longest.
  const auto lines = RtfLayout(Doc("\\qc word\\par a much longer line"), kRtfNoWrap).Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].x + lines[0].width / 2, lines[1].width / 2, 0.5);
}

TEST(Layout, HangingBulletAlignsTextAtTheLeftIndent) {
  const RtfDocument doc = Doc("{\\*\\pn\\pnlvlblt{\\pntxtb\\'95}}\\fi-360\\li720 item text that wraps around");
  const auto lines = RtfLayout(doc, 150).Lines();
  ASSERT_GE(lines.size(), 2u);
  ASSERT_GE(lines[0].runs.size(), 2u);
  // The bullet comes first at left + first indent, the text at the left indent (48 px), and
  // the wrapped lines there too.
  EXPECT_EQ(lines[0].runs[0].text.substr(0, 1), u"\u2022");
  EXPECT_NEAR(lines[0].runs[0].x, 24, 0.01);
  const RtfGlyphRun& text = lines[0].runs.back();
  EXPECT_EQ(text.text.substr(0, 4), u"item");
  EXPECT_NEAR(text.x, 48, 0.01);
  EXPECT_NEAR(lines[1].x, 48, 0.01);
}

std::u16string Shown(const RtfLine& line) {
  std::u16string text;
  for (const RtfGlyphRun& run : line.runs)
    text += run.text;
  return text;
}

TEST(Layout, MarkersMadeFromTheNumbering) {
  struct Case {
    const char* pn;
    std::u16string first, third;
  };
  for (const Case& c : {Case{"\\pnlvlblt", u"\u2022\t", u"\u2022\t"},
                        Case{"\\pnlvlblt{\\pntxtb o}", u"o\t", u"o\t"},
                        Case{"\\pnlvlbody\\pndec\\pnstart9{\\pntxta .}", u"9.\t", u"11.\t"},
                        Case{"\\pnlvlbody\\pnucrm\\pnstart3{\\pntxtb (}{\\pntxta )}", u"(III)\t", u"(V)\t"},
                        Case{"\\pnlvlbody\\pnlcltr\\pnstart25", u"y\t", u"aa\t"}}) {
    const std::string para = std::string("\\pard{\\*\\pn") + c.pn + "}\\fi-360\\li360 text\\par";
    const auto lines = RtfLayout(Doc(para + para + para), kRtfNoWrap).Lines();
    ASSERT_EQ(lines.size(), 3u) << c.pn;
    EXPECT_EQ(Shown(lines[0]), c.first + u"text") << c.pn;
    EXPECT_EQ(Shown(lines[2]), c.third + u"text") << c.pn;
  }
  // A \pntext marker is shown as written, instead of one made from the numbering.
  const auto lines =
      RtfLayout(Doc("{\\pntext 7)\\tab}{\\*\\pn\\pnlvlbody\\pndec}item"), kRtfNoWrap).Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Shown(lines[0]), u"7)\titem");
}

TEST(Layout, GlyphRunsCarryFormat) {
  const auto lines =
      RtfLayout(Doc("plain {\\b\\i\\ul\\cf1\\highlight2\\fs48 big}{\\super 2}{\\strike s}"), kRtfNoWrap).Lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].runs.size(), 4u);
  const RtfGlyphRun& plain = lines[0].runs[0];
  const RtfGlyphRun& big = lines[0].runs[1];
  const RtfGlyphRun& sup = lines[0].runs[2];
  const RtfGlyphRun& strike = lines[0].runs[3];
  EXPECT_EQ(plain.text, u"plain ");
  EXPECT_EQ(plain.fontFamily, u"DejaVu Sans");
  EXPECT_NEAR(plain.fontSize, 16, 0.01);
  EXPECT_EQ(plain.color, 0xFF000000u);
  EXPECT_EQ(plain.background, 0u);
  EXPECT_NEAR(plain.x, 0, 0.01);
  EXPECT_EQ(big.text, u"big");
  EXPECT_TRUE(big.bold && big.italic);
  EXPECT_EQ(big.underline, RtfUnderline::Single);
  EXPECT_EQ(big.color, 0xFFFF0000u);
  EXPECT_EQ(big.background, 0xFF0000FFu);
  EXPECT_NEAR(big.fontSize, 32, 0.01);
  EXPECT_NEAR(big.x, plain.x + plain.width, 0.01);
  EXPECT_NEAR(sup.fontSize, 16 * 2.0 / 3.0, 0.01);
  EXPECT_LT(sup.baseline, big.baseline - 1); // raised
  EXPECT_TRUE(strike.strike);
  // Advances add up to the run's width, one per character here.
  double sum = 0;
  for (double a : plain.advances)
    sum += a;
  EXPECT_EQ(plain.advances.size(), plain.text.size());
  EXPECT_NEAR(sum, plain.width, 0.01);
}

// A line's text and the advance of each of its UTF-16 units, over all its runs.
std::pair<std::u16string, std::vector<double>> TextAndAdvances(const RtfLine& line) {
  std::u16string text;
  std::vector<double> advances;
  for (const RtfGlyphRun& run : line.runs) {
    text += run.text;
    advances.insert(advances.end(), run.advances.begin(), run.advances.end());
  }
  return {text, advances};
}

// Letters a font would join into one ligature glyph (fl, fi, ff) keep a glyph and an advance each:
// a text is drawn letter by letter at its advances.
TEST(Layout, LettersOfLigaturesKeepTheirOwnAdvances) {
  const auto lines = RtfLayout(Doc("flamingo office fish"), kRtfNoWrap).Lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto [text, advances] = TextAndAdvances(lines[0]);
  ASSERT_EQ(text, u"flamingo office fish");
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_GT(advances[i], 0) << "letter " << i << " of \"" << std::string(text.begin(), text.end()) << "\"";
}

TEST(Layout, AdvancesOfSurrogatePairsAndLineBreaks) {
  const auto lines = RtfLayout(Doc("a\\u-10179?\\u-8704?b\\line c"), kRtfNoWrap).Lines();
  ASSERT_EQ(lines.size(), 2u);
  const auto [text, advances] = TextAndAdvances(lines[0]);
  ASSERT_EQ(text.substr(0, 4), u"a\U0001F600b");
  EXPECT_GT(advances[1], 0);
  EXPECT_EQ(advances[2], 0); // second unit of the pair
  EXPECT_EQ(lines[1].runs[0].text, u"c");
}

// The ink of text drawn in black on white, as a pixel box.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

Ink Render(const RtfLayout& layout, int width, int height, double x, double y) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  layout.Draw(cr, x, y);
  // Drawing leaves the caller's state alone.
  double r, g, b, a;
  EXPECT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(g, 1.0);
  cairo_surface_flush(surface);
  Ink ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int py = 0; py < height; ++py) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + py * stride);
    for (int px = 0; px < width; ++px) {
      if ((row[px] & 0xFFFFFF) == 0xFFFFFF)
        continue;
      ink.left = std::min(ink.left, px);
      ink.right = std::max(ink.right, px);
      ink.top = std::min(ink.top, py);
      ink.bottom = std::max(ink.bottom, py);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ink;
}

TEST(Layout, DrawnTextCoversTheExpectedPixels) {
  // "H" in DejaVu Sans: the cap height is 0.729 em, the left bearing about 0.1 em.
  for (int halfPoints : {24, 48, 96}) {
    const double em = halfPoints * 2.0 / 3.0;
    const RtfLayout layout(Doc("\\fs" + std::to_string(halfPoints) + " HH"), kRtfNoWrap);
    const double baseline = layout.Lines().at(0).baseline;
    const Ink ink = Render(layout, 400, 200, 20, 30);
    ASSERT_FALSE(ink.Empty()) << halfPoints;
    EXPECT_NEAR(ink.bottom + 1, 30 + baseline, 1.0) << halfPoints;           // stands on the baseline
    EXPECT_NEAR(ink.bottom + 1 - ink.top, 0.729 * em, 1.5) << halfPoints;   // cap height
    EXPECT_NEAR(ink.left, 20 + 0.1 * em, 1.5) << halfPoints;
    EXPECT_LE(ink.right + 1, 20 + layout.Width() + 0.5) << halfPoints;
    EXPECT_GT(ink.right + 1, 20 + 0.8 * layout.Width()) << halfPoints;
  }
}

TEST(Layout, DrawsInTheRunColour) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  RtfLayout(Doc("\\fs96\\cf1 I"), kRtfNoWrap).Draw(cr, 0, 0);
  cairo_surface_flush(surface);
  int red = 0, greenish = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < 100; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < 100; ++x) {
      const uint32_t r = (row[x] >> 16) & 0xFF, g = (row[x] >> 8) & 0xFF, b = row[x] & 0xFF;
      red += r > 200 && g < 40 && b < 40;
      greenish += g > r;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_GT(red, 50);      // the stem of the I, solid red
  EXPECT_EQ(greenish, 0);  // nothing in the caller's source colour
}

TEST(Layout, TwoThreadsMeasureAtOnce) {
  const RtfDocument doc = Doc(std::string(kLongText) + "\\par " + kLongText);
  const double expected = RtfLayout(doc, 180).Height();
  int answered[2] = {0, 0};
  int wrong[2] = {0, 0};
  auto measure = [&](int i) {
    for (int k = 0; k < 20; ++k) {
      const RtfLayout layout(doc, 180);
      ++answered[i];
      if (layout.Height() != expected || layout.Lines().empty())
        ++wrong[i];
    }
  };
  std::thread a(measure, 0), b(measure, 1);
  a.join();
  b.join();
  EXPECT_EQ(answered[0], 20);
  EXPECT_EQ(answered[1], 20);
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

TEST(Layout, HugeValuesStayBounded) {
  const RtfLayout layout(Doc("\\fs2000000000\\li2000000000\\fi-2000000000\\sb2000000000 x"), 300);
  EXPECT_TRUE(std::isfinite(layout.Height()));
  EXPECT_TRUE(std::isfinite(layout.Width()));
  EXPECT_LE(layout.Height(), 1e6);
}

// Text a file may hold without bound (one word of millions of characters, millions of
// paragraphs) is laid out up to the bound only: what is measured and drawn stops there.
TEST(Layout, TextBeyondTheBoundIsNotLaidOut) {
  auto shownUnits = [](const RtfLayout& layout) {
    size_t units = 0;
    for (const RtfLine& line : layout.Lines())
      for (const RtfGlyphRun& run : line.runs)
        units += run.text.size();
    return units;
  };
  const std::string word(2 * kRtfMaxLaidOutUnits, 'w');
  const RtfLayout one(Doc(word), 400);
  const size_t shown = shownUnits(one);
  EXPECT_GT(shown, kRtfMaxLaidOutUnits / 2);
  EXPECT_LE(shown, kRtfMaxLaidOutUnits);
  // Laid out as it would be at the bound: the same height as the word cut there.
  EXPECT_DOUBLE_EQ(one.Height(), RtfLayout(Doc(std::string(shown, 'w')), 400).Height());

  std::string many;
  for (size_t i = 0; i < kRtfMaxLaidOutUnits; ++i)
    many += "p\\par ";
  const RtfLayout paragraphs(Doc(many), 400);
  EXPECT_LT(paragraphs.ParagraphCount(), kRtfMaxLaidOutUnits / 16 + 1);
  EXPECT_GT(paragraphs.ParagraphCount(), 100u);

  // A surrogate pair that straddles the bound is left out whole.
  std::string pairs;
  for (size_t i = 0; i < kRtfMaxLaidOutUnits; ++i)
    pairs += "\\u55348?\\u56677?";
  const RtfLayout astral(Doc("x" + pairs), 400);
  for (const RtfLine& line : astral.Lines())
    for (const RtfGlyphRun& run : line.runs)
      EXPECT_FALSE(!run.text.empty() && (run.text.back() & 0xFC00) == 0xD800);
}

// A word longer than any line breaks inside itself, and its lines still reach nearly to the edge
// (within a short piece of it); a combining mark stays on its letter.
TEST(Layout, LongWordsBreakNearTheEdge) {
  const RtfLayout layout(Doc(std::string(2000, 'w') + "\\u769?" + std::string(2000, 'w')), 400);
  const std::vector<RtfLine> lines = layout.Lines();
  ASSERT_GT(lines.size(), 10u);
  const double piece = PangoWidth(std::string(20, 'w').c_str(), 16);
  size_t units = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].width, 400.01) << i;
    if (i + 1 < lines.size()) {
      EXPECT_GT(lines[i].width, 400 - piece) << i;
    }
    for (const RtfGlyphRun& run : lines[i].runs) {
      units += run.text.size();
      EXPECT_NE(run.text.front(), u'\u0301') << "a mark starts no line";
    }
  }
  EXPECT_EQ(units, 4001u) << "the break chances are no text of the document";
}

// Combining marks carried by spaces, in glyphs wider than the width: laid out (pango aborted on
// these), with the marks kept on their spaces.
TEST(Layout, MarksOnSpacesInTooNarrowAWidth) {
  for (const char* body : {"\\fs4999 x\\u1468? \\u1468?p", "\\fs4999 \\u1468?\\u1468? \\u1468?p",
                           "\\fs3000 a \\u769? \\u769?b", "\\fs4999 x \\u1468? \\u55348?\\u56677?p"}) {
    const RtfLayout layout(Doc(body), 120);
    EXPECT_GE(layout.Lines().size(), 1u) << body;
    EXPECT_GT(layout.Height(), 0) << body;
  }
}

} // namespace
TEST(Layout, CaretsHitsAndLineStartsCountTheParagraphsOwnText) {
  // A bulleted paragraph: its units start after the marker.
  const RtfDocument doc = Doc("\\pard{\\*\\pn\\pnlvlblt{\\pntxtb \\'95}}abc\\par\\pard " + std::string(kLongText) + "\\par");
  const RtfLayout layout(doc, 200);
  ASSERT_EQ(layout.ParagraphCount(), 2u);
  const RtfLayout::Caret start = layout.CaretAt(0, 0);
  const RtfLayout::Caret end = layout.CaretAt(0, 3);
  EXPECT_GT(start.x, 5.0); // after the bullet and its tab
  EXPECT_GT(end.x, start.x);
  EXPECT_GT(start.height, 10.0);
  for (size_t unit : {0u, 1u, 2u, 3u}) {
    const RtfLayout::Caret c = layout.CaretAt(0, unit);
    const RtfLayout::Hit hit = layout.HitTest(c.x + 0.5, c.top + c.height / 2);
    EXPECT_EQ(hit.paragraph, 0u);
    EXPECT_EQ(hit.unit, unit);
  }
  // The second paragraph wraps: every line start lies below the one before.
  const std::vector<size_t> lines = layout.LineStarts(1);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front(), 0u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GT(lines[i], lines[i - 1]);
    EXPECT_GT(layout.CaretAt(1, lines[i]).top, layout.CaretAt(1, lines[i - 1]).top);
  }
  // Far below the text: the last paragraph; far left of a line: its start.
  const RtfLayout::Hit below = layout.HitTest(-50, 10000);
  EXPECT_EQ(below.paragraph, 1u);
  EXPECT_EQ(below.unit, lines.back());
}

} // namespace krtf
