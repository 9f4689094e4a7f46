// Lays a rich-text document out with pango, measures it and draws it with cairo.
//
// Units are pixels of a 96-dpi screen: a 12-point font is 16 pixels high, 15 twips are one
// pixel. Each paragraph is laid out at the given width less its indents, wrapping at word
// boundaries (inside a word when the word alone is too wide); with kRtfNoWrap lines end only at
// paragraph and line breaks, and the layout's width is the natural width of the text.
//
// Bullets and numbers: a paragraph's marker runs come first, followed by its text; without
// marker runs a numbered paragraph shows its bullet (the numbering's text, else U+2022) or its
// number, then a tab. The left indent is a tab stop of a paragraph with a hanging first line;
// further tab stops lie every \deftab twips from the left edge.
//
// Threads: every layout, measurement and drawing in the process goes through one process-wide
// pango font map under one lock, so any thread may make, draw and destroy layouts; work from
// several threads is serialised (as on one text-layout thread). One RtfLayout object is used by
// one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "krtf/RtfDocument.h"

typedef struct _cairo cairo_t;

namespace krtf {

inline constexpr double kRtfNoWrap = -1.0;
// At most this many UTF-16 units of a document are laid out (each paragraph counts 16 more):
// text past the bound is neither measured nor drawn, so that no document, however long its
// words, costs more than a bounded time and memory to measure and draw.
inline constexpr size_t kRtfMaxLaidOutUnits = 65536;
inline constexpr size_t kRtfParagraphCost = 16;

// What a layout shows of a text, counted as the layout counts it: a reader of another program's
// file cuts each text with it while it builds the text's RTF, so that a text of millions of
// characters is neither copied, escaped nor parsed past what can show.
class RtfShownBudget {
public:
  // Counts a paragraph; false once no further paragraph shows.
  bool Paragraph() {
    if (left_ <= kRtfParagraphCost) {
      left_ = 0;
      return false;
    }
    left_ -= kRtfParagraphCost;
    return true;
  }
  // The start of `text` that still shows (never half a surrogate pair), counted.
  std::u16string_view Take(std::u16string_view text) {
    size_t n = std::min(text.size(), left_);
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
      --n;
    left_ = n < text.size() ? 0 : left_ - n;
    return text.substr(0, n);
  }
  bool Spent() const { return left_ == 0; }
  // How many units may still show.
  size_t Left() const { return left_; }

private:
  size_t left_ = kRtfMaxLaidOutUnits;
};
inline constexpr double kRtfPixelsPerInch = 96.0;

// Text of one font and format on one line, for callers that emit their own text records.
struct RtfGlyphRun {
  std::u16string text;
  std::u16string fontFamily;   // the family pango chose: the run's font or its fallback
  double fontSize = 0;         // em size in pixels, after super/subscript scaling
  bool bold = false;
  bool italic = false;
  RtfUnderline underline = RtfUnderline::None;
  bool strike = false;
  uint32_t color = 0xFF000000; // 0xAARRGGBB
  uint32_t background = 0;     // 0xAARRGGBB; 0 for none
  double x = 0;                // left edge, layout coordinates
  double baseline = 0;         // y of the run's baseline (raised or lowered for super/subscript)
  double width = 0;
  // For each UTF-16 unit of `text`, the distance from its left edge to the next character's;
  // units inside a cluster or a surrogate pair after its first unit have 0.
  std::vector<double> advances;
};

struct RtfLine {
  double x = 0;        // left edge of the line's text
  double top = 0;
  double width = 0;
  double height = 0;
  double baseline = 0; // y
  std::vector<RtfGlyphRun> runs; // in visual order
};

class RtfLayout {
public:
  // Lays `doc` out `width` pixels wide (at least one pixel for the text of each line), or
  // without wrapping for kRtfNoWrap or any other negative width. The document is not kept.
  RtfLayout(const RtfDocument& doc, double width);
  ~RtfLayout();
  RtfLayout(RtfLayout&&) noexcept;
  RtfLayout& operator=(RtfLayout&&) noexcept;
  RtfLayout(const RtfLayout&) = delete;
  RtfLayout& operator=(const RtfLayout&) = delete;

  // The extent of the widest line from the left edge, plus its paragraph's right indent.
  double Width() const;
  // The height of all paragraphs with their spacing. An empty document is 0 by 0.
  double Height() const;

  // The lines of every paragraph, top to bottom, with their runs. Made on each call.
  std::vector<RtfLine> Lines() const;

  // Caret placement and hit testing for editors. A unit counts the UTF-16 units of a
  // paragraph's own text (the text of its runs, its marker left out); the unit after the last
  // is the paragraph's end. Paragraph indexes out of range, or units past the end, are clamped.
  struct Caret {
    double x = 0;
    double top = 0;
    double height = 0;
  };
  Caret CaretAt(size_t paragraph, size_t unit) const;
  struct Hit {
    size_t paragraph = 0;
    size_t unit = 0;
  };
  // The paragraph and the unit boundary nearest to (x, y) in layout coordinates; a point
  // above or below the text goes to its first or last line. {0, 0} for an empty layout.
  Hit HitTest(double x, double y) const;
  // The first unit of each display line of a paragraph, in order (the first is 0).
  std::vector<size_t> LineStarts(size_t paragraph) const;
  size_t ParagraphCount() const;

  // Draws the text with its top-left corner at (x, y) in the user space of `cr`. The state of
  // `cr` is the same afterwards.
  void Draw(cairo_t* cr, double x, double y) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace krtf
