#include "krtf/RtfLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "RtfText.h"
#include "kpl/text.h"

namespace krtf {

namespace {

// Limits that keep pango's 32-bit units and cairo's glyph caches sane whatever the document
// says: sizes from 1 to 1638 points, lengths within +-100000 pixels.
constexpr int kMinHalfPoints = 2;
constexpr int kMaxHalfPoints = 3276;
constexpr double kMaxLength = 100000.0;
constexpr uint32_t kDefaultTextColor = 0xFF000000;
// What one layout hands pango, in UTF-16 units; each paragraph costs its own layout on top. A
// text from a file may hold one word of millions of characters, which pango would take tens of
// seconds and gigabytes to break into lines: the layout shows the text up to the bound and
// leaves the rest out (the document keeps it all).
constexpr size_t kParagraphCost = kRtfParagraphCost;

// Never destroyed, so that layouts outliving static destruction can still take it.
std::mutex& PangoLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The process-wide font map, made once and kept for the life of the process; used only under
// PangoLock.
PangoFontMap* FontMap() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

double TwipsToPixels(int twips) {
  return std::clamp(twips * kRtfPixelsPerInch / 1440.0, -kMaxLength, kMaxLength);
}

int ToUnits(double pixels) { return static_cast<int>(std::lround(pixels * PANGO_SCALE)); }
double ToPixels(int units) { return static_cast<double>(units) / PANGO_SCALE; }

double FontPixels(int halfPoints) {
  return std::clamp(halfPoints, kMinHalfPoints, kMaxHalfPoints) * kRtfPixelsPerInch / 144.0;
}

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
void UnrefObject(PangoLayout* p) { g_object_unref(p); }
void UnrefObject(PangoContext* p) { g_object_unref(p); }
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<PangoLayout, UnrefObject>>;
using ContextPtr = std::unique_ptr<PangoContext, Deleter<PangoContext, UnrefObject>>;
using FontDescPtr =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

std::u16string RomanNumber(int n, bool upper) {
  static constexpr std::pair<int, const char16_t*> kDigits[] = {
    {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"},
    {50, u"l"},   {40, u"xl"},  {10, u"x"},  {9, u"ix"},   {5, u"v"},   {4, u"iv"}, {1, u"i"},
  };
  std::u16string out;
  n = std::clamp(n, 1, 3999);
  for (const auto& [value, digits] : kDigits) {
    for (; n >= value; n -= value)
      out += digits;
  }
  if (upper)
    std::transform(out.begin(), out.end(), out.begin(), [](char16_t c) { return c - 32; });
  return out;
}

std::u16string LetterNumber(int n, bool upper) {
  std::u16string out;
  n = std::max(n, 1);
  for (; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char16_t>((upper ? u'A' : u'a') + (n - 1) % 26));
  return out;
}

std::u16string NumberText(RtfNumberingKind kind, int n) {
  switch (kind) {
  case RtfNumberingKind::Decimal: {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  }
  case RtfNumberingKind::LowerLetter: return LetterNumber(n, false);
  case RtfNumberingKind::UpperLetter: return LetterNumber(n, true);
  case RtfNumberingKind::LowerRoman: return RomanNumber(n, false);
  case RtfNumberingKind::UpperRoman: return RomanNumber(n, true);
  default: return u"";
  }
}

// Pango breaks a word too long for its line character by character, in time that grows with the
// square of the word's length (seconds for 30,000 letters). A word longer than kLongWord
// characters gets a break chance, U+200B (zero width, invisible), every kWordPiece characters
// after that, so that pango breaks it as words. The inserted bytes stand for the character after
// them in `unitOfByte`, so positions in the shown text are unchanged.
constexpr int kLongWord = 256;
constexpr int kWordPiece = 16;

bool EndsWord(gunichar c) {
  return g_unichar_isspace(c) || c == 0x200B || c == 0x2028 || c == '-';
}

void BreakLongWords(std::string& utf8, std::basic_string<uint32_t>& unitOfByte) {
  // Most texts have no such word: find one before copying anything.
  int run = 0;
  bool any = false;
  for (const char* at = utf8.data(); at < utf8.data() + utf8.size() && !any; at = g_utf8_next_char(at)) {
    run = EndsWord(g_utf8_get_char(at)) ? 0 : run + 1;
    any = run > kLongWord;
  }
  if (!any)
    return;
  static constexpr char kZeroWidthSpace[] = "\xE2\x80\x8B";
  std::string out;
  std::basic_string<uint32_t> units;
  out.reserve(utf8.size() + utf8.size() / kWordPiece * 3);
  units.reserve(out.capacity() + 1);
  run = 0;
  for (size_t byte = 0; byte < utf8.size();) {
    const char* at = utf8.data() + byte;
    const gunichar c = g_utf8_get_char(at);
    const size_t length = static_cast<size_t>(g_utf8_next_char(at) - at);
    run = EndsWord(c) ? 0 : run + 1;
    // Never before a combining mark: it stays on its base.
    if (run > kLongWord && (run - kLongWord) % kWordPiece == 1 && !g_unichar_ismark(c)) {
      out.append(kZeroWidthSpace, 3);
      units.append(3, unitOfByte[byte]);
    }
    out.append(at, length);
    units.append(unitOfByte, byte, length);
    byte += length;
  }
  units.push_back(unitOfByte.back());
  utf8 = std::move(out);
  unitOfByte = std::move(units);
}

struct Paragraph {
  LayoutPtr layout;
  double x = 0; // layout origin
  double y = 0;
  double rightIndent = 0;
  std::u16string text;
  std::basic_string<uint32_t> unitOfByte; // UTF-16 index of every UTF-8 byte of the layout text
  size_t markerUnits = 0;                 // the marker's share of `text`
  std::vector<int> runStarts;             // UTF-8 offset of each run
  std::vector<RtfCharFormat> runFormats;
};

} // namespace

struct RtfLayout::Impl {
  ContextPtr context;
  std::vector<Paragraph> paragraphs;
  // Colours and font families resolved from the document, which is not kept.
  std::vector<uint32_t> colors;
  std::unordered_map<int, std::string> families; // font number -> family (UTF-8)
  std::string defaultFamily;
  double width = 0;
  double height = 0;

  void Build(const RtfDocument& doc, double wrapWidth);
  FontDescPtr FontFor(const RtfCharFormat& format) const;
  void AddAttributes(PangoAttrList* list, const RtfCharFormat& format, guint start,
                     guint end) const;
  uint32_t Color(int index, uint32_t fallback) const {
    return index >= 0 && static_cast<size_t>(index) < colors.size() && colors[index] != 0
               ? colors[index]
               : fallback;
  }
  uint32_t Background(const RtfCharFormat& f) const {
    return f.highlight > 0 ? Color(f.highlight, 0) : f.background > 0 ? Color(f.background, 0) : 0;
  }
};

FontDescPtr RtfLayout::Impl::FontFor(const RtfCharFormat& format) const {
  FontDescPtr desc(pango_font_description_new());
  const auto found = families.find(format.font);
  pango_font_description_set_family(
      desc.get(), found != families.end() ? found->second.c_str() : defaultFamily.c_str());
  double size = FontPixels(format.halfPoints);
  if (format.position != RtfVerticalPosition::Normal)
    size = size * 2.0 / 3.0;
  pango_font_description_set_absolute_size(desc.get(), size * PANGO_SCALE);
  pango_font_description_set_weight(desc.get(), format.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(), format.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

void RtfLayout::Impl::AddAttributes(PangoAttrList* list, const RtfCharFormat& format,
                                    guint start, guint end) const {
  auto add = [&](PangoAttribute* attr) {
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(list, attr);
  };
  FontDescPtr desc = FontFor(format);
  add(pango_attr_font_desc_new(desc.get()));
  const uint32_t fg = Color(format.color, kDefaultTextColor);
  add(pango_attr_foreground_new(((fg >> 16) & 0xFF) * 257, ((fg >> 8) & 0xFF) * 257, (fg & 0xFF) * 257));
  if (const uint32_t bg = Background(format))
    add(pango_attr_background_new(((bg >> 16) & 0xFF) * 257, ((bg >> 8) & 0xFF) * 257, (bg & 0xFF) * 257));
  if (format.underline != RtfUnderline::None)
    add(pango_attr_underline_new(format.underline == RtfUnderline::Double ? PANGO_UNDERLINE_DOUBLE
                                                                          : PANGO_UNDERLINE_SINGLE));
  if (format.strike)
    add(pango_attr_strikethrough_new(TRUE));
  if (format.position != RtfVerticalPosition::Normal) {
    const double size = FontPixels(format.halfPoints);
    const double rise = format.position == RtfVerticalPosition::Superscript ? size / 3.0 : -size / 6.0;
    add(pango_attr_rise_new(ToUnits(rise)));
  }
}

void RtfLayout::Impl::Build(const RtfDocument& doc, double wrapWidth) {
  context.reset(pango_font_map_create_context(FontMap()));
  pango_cairo_context_set_resolution(context.get(), kRtfPixelsPerInch);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context.get(), FALSE);

  for (size_t i = 0; i < doc.colors.size(); ++i)
    colors.push_back(doc.ColorArgb(static_cast<int>(i), 0));
  // A font without a name, or not in the table, is the default font; without that, "Sans".
  const RtfFont* defaultFont = doc.FindFont(doc.defaultFont);
  defaultFamily = defaultFont && !defaultFont->name.empty() ? detail::ToUtf8Lenient(defaultFont->name)
                                                            : std::string("Sans");
  for (const RtfFont& font : doc.fonts) {
    if (!font.name.empty())
      families.emplace(font.number, detail::ToUtf8Lenient(font.name));
  }

  const bool wrap = wrapWidth >= 0;
  const double tabWidth = TwipsToPixels(doc.defaultTab > 0 ? doc.defaultTab : 720);
  double y = 0;
  int number = 0; // the running number of consecutive numbered paragraphs
  const RtfParagraph* previous = nullptr;
  size_t budget = kRtfMaxLaidOutUnits;
  for (const RtfParagraph& source : doc.paragraphs) {
    if (budget <= kParagraphCost)
      break;
    budget -= kParagraphCost;
    const RtfParaFormat& pf = source.format;
    Paragraph p;

    // Marker, then text.
    std::vector<RtfRun> runs = source.marker;
    size_t markerRuns = runs.size();
    const RtfNumbering& numbering = pf.numbering;
    if (previous && previous->format.numbering.kind == numbering.kind &&
        numbering.kind != RtfNumberingKind::None)
      ++number;
    else
      number = numbering.start;
    if (runs.empty() && numbering.kind != RtfNumberingKind::None) {
      RtfRun marker;
      marker.format = source.runs.empty() ? source.endFormat : source.runs.front().format;
      if (numbering.font >= 0)
        marker.format.font = numbering.font;
      marker.format.underline = RtfUnderline::None;
      if (numbering.kind == RtfNumberingKind::Bullet)
        marker.text = numbering.textBefore.empty() ? u"\u2022" : numbering.textBefore;
      else
        marker.text = numbering.textBefore + NumberText(numbering.kind, number) + numbering.textAfter;
      marker.text += u'\t';
      runs.push_back(std::move(marker));
      markerRuns = 1;
    }
    previous = &source;
    // Only what the bound lets through is copied (the cut below makes it exact).
    size_t taken = 0;
    for (const RtfRun& run : runs)
      taken += run.text.size();
    for (const RtfRun& run : source.runs) {
      if (taken > budget)
        break;
      RtfRun kept;
      kept.format = run.format;
      kept.text = run.text.substr(0, budget + 1 - taken);
      taken += kept.text.size();
      runs.push_back(std::move(kept));
    }

    std::u16string shown;
    std::vector<size_t> runStart16;
    for (const RtfRun& run : runs) {
      runStart16.push_back(shown.size());
      shown += run.text;
      p.runFormats.push_back(run.format);
      if (runStart16.size() == markerRuns)
        p.markerUnits = shown.size();
    }
    if (shown.size() > budget) {
      // Cut within the bound, never between the two halves of a surrogate pair.
      size_t cut = budget;
      if (cut > 0 && (shown[cut - 1] & 0xFC00) == 0xD800)
        --cut;
      shown.resize(cut);
      p.markerUnits = std::min(p.markerUnits, cut);
      for (size_t& start : runStart16)
        start = std::min(start, cut);
    }
    budget -= shown.size();
    p.text = shown;
    // Line breaks inside a paragraph keep the paragraph's first-line indent on its first line.
    std::replace_if(shown.begin(), shown.end(),
                    [](char16_t c) { return c == u'\v' || c == u'\n' || c == u'\r'; }, u'\u2028');
    kpl::JoinMarksToSpaces(shown);
    std::string utf8 = detail::ToUtf8Lenient(shown, &p.unitOfByte);
    BreakLongWords(utf8, p.unitOfByte);
    for (size_t i = 0, byte = 0; i < runStart16.size(); ++i) {
      while (byte < utf8.size() && p.unitOfByte[byte] < runStart16[i])
        ++byte;
      p.runStarts.push_back(static_cast<int>(byte));
    }

    p.layout.reset(pango_layout_new(context.get()));
    PangoLayout* layout = p.layout.get();
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    FontDescPtr endFont = FontFor(source.endFormat);
    pango_layout_set_font_description(layout, endFont.get());
    PangoAttrList* attrs = pango_attr_list_new();
    // No ligatures: each letter keeps a glyph and an advance of its own, as the text is drawn,
    // hit and edited letter by letter (a joined "fl" would give its "l" no width).
    pango_attr_list_insert(attrs, pango_attr_font_features_new("liga=0, clig=0, dlig=0, hlig=0"));
    for (size_t i = 0; i < runs.size(); ++i) {
      const guint end = i + 1 < runs.size() ? p.runStarts[i + 1] : static_cast<guint>(utf8.size());
      if (static_cast<guint>(p.runStarts[i]) < end)
        AddAttributes(attrs, runs[i].format, p.runStarts[i], end);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    // Indents: lines start at the left indent, the first at the left plus the first-line indent;
    // nothing starts left of the edge.
    const double left = std::max(0.0, TwipsToPixels(pf.leftIndent));
    const double first = std::max(0.0, left + TwipsToPixels(pf.firstIndent));
    p.x = std::min(left, first);
    p.rightIndent = std::max(0.0, TwipsToPixels(pf.rightIndent));
    pango_layout_set_indent(layout, ToUnits(first - left));

    PangoTabArray* tabs = pango_tab_array_new(0, FALSE);
    int tabCount = 0;
    double lastTab = 0;
    if (first < left) {
      lastTab = left - p.x;
      pango_tab_array_resize(tabs, tabCount + 1);
      pango_tab_array_set_tab(tabs, tabCount++, PANGO_TAB_LEFT, ToUnits(lastTab));
    }
    // Default stops from the left edge; pango repeats the last gap past the final stop.
    for (int k = 1, placed = 0; placed < 3 && k < 100000; ++k) {
      const double at = k * tabWidth - p.x;
      if (at <= lastTab + 0.5)
        continue;
      pango_tab_array_resize(tabs, tabCount + 1);
      pango_tab_array_set_tab(tabs, tabCount++, PANGO_TAB_LEFT, ToUnits(at));
      lastTab = at;
      ++placed;
    }
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);

    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (wrap) {
      const double available = std::clamp(wrapWidth - p.rightIndent - p.x, 1.0, kMaxLength);
      pango_layout_set_width(layout, ToUnits(available));
      switch (pf.alignment) {
      case RtfAlignment::Left: break;
      case RtfAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
      case RtfAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
      case RtfAlignment::Justify: pango_layout_set_justify(layout, TRUE); break;
      }
    }

    y += std::clamp(TwipsToPixels(pf.spaceBefore), 0.0, kMaxLength);
    p.y = y;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    y += ToPixels(logical.height);
    y += std::clamp(TwipsToPixels(pf.spaceAfter), 0.0, kMaxLength);
    paragraphs.push_back(std::move(p));
  }
  height = y;

  // Width: the widest line's right edge plus its right indent, in pango units so that a
  // paragraph given this width again fits it exactly.
  int widest = 0;
  for (const Paragraph& p : paragraphs) {
    PangoRectangle logical;
    pango_layout_get_extents(p.layout.get(), nullptr, &logical);
    widest = std::max(widest, ToUnits(p.x) + logical.x + logical.width + ToUnits(p.rightIndent));
  }
  width = ToPixels(widest);

  if (!wrap) {
    // Without wrapping, centred and right-aligned paragraphs align within the natural width.
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      const RtfAlignment alignment = doc.paragraphs[i].format.alignment;
      if (alignment != RtfAlignment::Center && alignment != RtfAlignment::Right)
        continue;
      Paragraph& p = paragraphs[i];
      pango_layout_set_width(p.layout.get(), widest - ToUnits(p.x) - ToUnits(p.rightIndent));
      pango_layout_set_alignment(p.layout.get(), alignment == RtfAlignment::Center
                                                     ? PANGO_ALIGN_CENTER
                                                     : PANGO_ALIGN_RIGHT);
    }
  }
}

RtfLayout::RtfLayout(const RtfDocument& doc, double width) : impl_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> guard(PangoLock());
  impl_->Build(doc, width);
}

RtfLayout::~RtfLayout() {
  if (!impl_)
    return;
  std::lock_guard<std::mutex> guard(PangoLock());
  impl_.reset();
}

RtfLayout::RtfLayout(RtfLayout&&) noexcept = default;
RtfLayout& RtfLayout::operator=(RtfLayout&& other) noexcept {
  if (this != &other) {
    std::lock_guard<std::mutex> guard(PangoLock());
    impl_ = std::move(other.impl_);
  }
  return *this;
}

double RtfLayout::Width() const { return impl_ ? impl_->width : 0; }
double RtfLayout::Height() const { return impl_ ? impl_->height : 0; }

std::vector<RtfLine> RtfLayout::Lines() const {
  std::vector<RtfLine> lines;
  if (!impl_)
    return lines;
  std::lock_guard<std::mutex> guard(PangoLock());
  for (const Paragraph& p : impl_->paragraphs) {
    PangoLayoutIter* iter = pango_layout_get_iter(p.layout.get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      RtfLine line;
      line.x = p.x + ToPixels(logical.x);
      line.top = p.y + ToPixels(logical.y);
      line.width = ToPixels(logical.width);
      line.height = ToPixels(logical.height);
      line.baseline = p.y + ToPixels(pango_layout_iter_get_baseline(iter));
      PangoLayoutLine* pangoLine = pango_layout_iter_get_line_readonly(iter);
      int x = logical.x;
      for (GSList* node = pangoLine->runs; node; node = node->next) {
        const auto* glyphRun = static_cast<const PangoGlyphItem*>(node->data);
        const PangoItem* item = glyphRun->item;
        PangoGlyphString* glyphs = glyphRun->glyphs;
        RtfGlyphRun run;
        const size_t begin16 = p.unitOfByte[item->offset];
        const size_t end16 = p.unitOfByte[item->offset + item->length];
        run.text = p.text.substr(begin16, end16 - begin16);
        const auto formatIndex = static_cast<size_t>(
            std::upper_bound(p.runStarts.begin(), p.runStarts.end(), item->offset) -
            p.runStarts.begin() - 1);
        const RtfCharFormat& f = p.runFormats[std::min(formatIndex, p.runFormats.size() - 1)];
        PangoFontDescription* desc = pango_font_describe_with_absolute_size(item->analysis.font);
        if (const char* family = pango_font_description_get_family(desc))
          run.fontFamily = kpl::Utf8ToUtf16Lossy(family);
        run.fontSize = ToPixels(pango_font_description_get_size(desc));
        pango_font_description_free(desc);
        run.bold = f.bold;
        run.italic = f.italic;
        run.underline = f.underline;
        run.strike = f.strike;
        run.color = impl_->Color(f.color, kDefaultTextColor);
        run.background = impl_->Background(f);
        const int runWidth = pango_glyph_string_get_width(glyphs);
        run.x = p.x + ToPixels(x);
        run.width = ToPixels(runWidth);
        run.baseline = line.baseline - ToPixels(glyphRun->y_offset);
        run.advances.assign(run.text.size(), 0.0);
        for (int g = 0; g < glyphs->num_glyphs; ++g) {
          const size_t unit = p.unitOfByte[item->offset + glyphs->log_clusters[g]] - begin16;
          if (unit < run.advances.size())
            run.advances[unit] += ToPixels(glyphs->glyphs[g].geometry.width);
        }
        x += runWidth;
        line.runs.push_back(std::move(run));
      }
      lines.push_back(std::move(line));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
  return lines;
}

namespace {

// The byte of the layout text where unit `unit` of the shown text starts.
int ByteOfUnit(const Paragraph& p, size_t unit) {
  const auto at = std::lower_bound(p.unitOfByte.begin(), p.unitOfByte.end(), unit);
  return static_cast<int>(at - p.unitOfByte.begin());
}

size_t OwnUnit(const Paragraph& p, size_t shownUnit) {
  return shownUnit > p.markerUnits ? std::min(shownUnit, p.text.size()) - p.markerUnits : 0;
}

} // namespace

size_t RtfLayout::ParagraphCount() const { return impl_ ? impl_->paragraphs.size() : 0; }

RtfLayout::Caret RtfLayout::CaretAt(size_t paragraph, size_t unit) const {
  Caret caret;
  if (!impl_ || impl_->paragraphs.empty())
    return caret;
  std::lock_guard<std::mutex> guard(PangoLock());
  const Paragraph& p = impl_->paragraphs[std::min(paragraph, impl_->paragraphs.size() - 1)];
  const size_t shown = std::min(p.markerUnits + unit, p.text.size());
  PangoRectangle strong;
  pango_layout_get_cursor_pos(p.layout.get(), ByteOfUnit(p, shown), &strong, nullptr);
  caret.x = p.x + ToPixels(strong.x);
  caret.top = p.y + ToPixels(strong.y);
  caret.height = ToPixels(strong.height);
  return caret;
}

RtfLayout::Hit RtfLayout::HitTest(double x, double y) const {
  Hit hit;
  if (!impl_ || impl_->paragraphs.empty())
    return hit;
  std::lock_guard<std::mutex> guard(PangoLock());
  size_t index = 0;
  while (index + 1 < impl_->paragraphs.size() && y >= impl_->paragraphs[index + 1].y)
    ++index;
  const Paragraph& p = impl_->paragraphs[index];
  int byte = 0;
  int trailing = 0;
  pango_layout_xy_to_index(p.layout.get(), ToUnits(x - p.x), ToUnits(y - p.y), &byte, &trailing);
  size_t unit = p.unitOfByte[std::min<size_t>(static_cast<size_t>(std::max(byte, 0)), p.unitOfByte.size() - 1)];
  // `trailing` counts characters after the one hit: step over it (a surrogate pair is two).
  for (int i = 0; i < trailing && unit < p.text.size(); ++i) {
    const bool pair = unit + 1 < p.text.size() && (p.text[unit] & 0xFC00) == 0xD800;
    unit += pair ? 2 : 1;
  }
  hit.paragraph = index;
  hit.unit = OwnUnit(p, unit);
  return hit;
}

std::vector<size_t> RtfLayout::LineStarts(size_t paragraph) const {
  std::vector<size_t> starts;
  if (!impl_ || impl_->paragraphs.empty())
    return starts;
  std::lock_guard<std::mutex> guard(PangoLock());
  const Paragraph& p = impl_->paragraphs[std::min(paragraph, impl_->paragraphs.size() - 1)];
  for (GSList* node = pango_layout_get_lines_readonly(p.layout.get()); node; node = node->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(node->data);
    const size_t unit = OwnUnit(p, p.unitOfByte[std::min<size_t>(line->start_index, p.unitOfByte.size() - 1)]);
    if (starts.empty() || unit > starts.back())
      starts.push_back(starts.empty() ? 0 : unit);
  }
  if (starts.empty())
    starts.push_back(0);
  return starts;
}

void RtfLayout::Draw(cairo_t* cr, double x, double y) const {
  if (!impl_ || !cr)
    return;
  std::lock_guard<std::mutex> guard(PangoLock());
  for (const Paragraph& p : impl_->paragraphs) {
    cairo_save(cr);
    cairo_move_to(cr, x + p.x, y + p.y);
    pango_cairo_show_layout(cr, p.layout.get());
    cairo_restore(cr);
  }
}

} // namespace krtf
