// The document model of rich text: what the RTF reader produces, the writer saves and the
// layout draws. Plain values; copies are deep and comparisons compare content.
//
// Units are those of RTF: lengths in twips (1/1440 inch), font sizes in half-points. Fonts and
// colours are referred to by their number in the document's tables, as RTF does, so that a
// document read and written again keeps its tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krtf {

// The family a font table entry declares (\fnil, \froman, \fswiss, \fmodern, \fscript,
// \fdecor, \ftech, \fbidi).
enum class RtfFontFamily : uint8_t { Nil, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct RtfFont {
  int number = 0;                      // the N of \fN
  RtfFontFamily family = RtfFontFamily::Nil;
  int charset = 0;                     // \fcharset (0 ANSI, 1 default, 2 symbol, 128 Shift-JIS...)
  int pitch = 0;                       // \fprq (0 default, 1 fixed, 2 variable)
  std::u16string name;

  bool operator==(const RtfFont&) const = default;
};

// One colour table entry. Entry 0 is usually "automatic" (written as a bare ';'), which means
// the default text colour for \cf and no colour for \highlight and \cb.
struct RtfColor {
  bool automatic = false;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  bool operator==(const RtfColor&) const = default;
};

enum class RtfUnderline : uint8_t { None, Single, Double };
enum class RtfVerticalPosition : uint8_t { Normal, Superscript, Subscript };

// Character formatting. Colour fields are indices into the colour table; 0 is the default.
struct RtfCharFormat {
  int font = 0;                        // font number (\f); the document's default font after \plain
  int halfPoints = 24;                 // \fs: 24 is 12 pt
  int color = 0;                       // \cf
  int highlight = 0;                   // \highlight
  int background = 0;                  // \cb
  bool bold = false;
  bool italic = false;
  bool strike = false;
  RtfUnderline underline = RtfUnderline::None;
  RtfVerticalPosition position = RtfVerticalPosition::Normal;

  bool operator==(const RtfCharFormat&) const = default;
};

// A stretch of text in one character format. Tabs are U+0009, manual line breaks (\line)
// U+000B; paragraph breaks are never part of a run.
struct RtfRun {
  std::u16string text;
  RtfCharFormat format;

  bool operator==(const RtfRun&) const = default;
};

enum class RtfAlignment : uint8_t { Left, Center, Right, Justify };

// The numbering of a bulleted or numbered paragraph ({\*\pn ...}).
enum class RtfNumberingKind : uint8_t {
  None, Bullet, Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman
};

struct RtfNumbering {
  RtfNumberingKind kind = RtfNumberingKind::None;
  int font = -1;                       // \pnf: font of the number; -1 when not given
  int start = 1;                       // \pnstart
  int indent = 0;                      // \pnindent, twips
  std::u16string textBefore;           // \pntxtb (for a bullet: the bullet character)
  std::u16string textAfter;            // \pntxta

  bool operator==(const RtfNumbering&) const = default;
};

struct RtfParaFormat {
  RtfAlignment alignment = RtfAlignment::Left;
  int leftIndent = 0;                  // \li, twips
  int rightIndent = 0;                 // \ri, twips
  int firstIndent = 0;                 // \fi, twips, relative to the left indent (negative hangs)
  int spaceBefore = 0;                 // \sb, twips
  int spaceAfter = 0;                  // \sa, twips
  RtfNumbering numbering;

  bool operator==(const RtfParaFormat&) const = default;
};

struct RtfParagraph {
  RtfParaFormat format;
  // The text shown before the paragraph's own text for a bulleted or numbered paragraph, as
  // written in its {\pntext ...} group (for example a bullet and a tab). Empty when there is
  // none; the layout then makes one from the numbering.
  std::vector<RtfRun> marker;
  std::vector<RtfRun> runs;
  // The format of the paragraph mark: sets the height of an empty paragraph.
  RtfCharFormat endFormat;

  bool operator==(const RtfParagraph&) const = default;

  // The paragraph's text without its marker.
  std::u16string Text() const;
};

struct RtfDocument {
  int codePage = 1252;                 // \ansicpg: bytes of fonts whose charset is "default"
  int defaultFont = 0;                 // \deff
  int defaultTab = 720;                // \deftab, twips
  std::vector<RtfFont> fonts;
  std::vector<RtfColor> colors;
  std::vector<RtfParagraph> paragraphs;

  bool operator==(const RtfDocument&) const = default;

  // The table entry of font number `number`, or null. Borrowed: valid while the table is
  // unchanged.
  const RtfFont* FindFont(int number) const;
  // The colour at `index` as 0xAARRGGBB (opaque), or `fallback` when the index is outside the
  // table or the entry is automatic.
  uint32_t ColorArgb(int index, uint32_t fallback) const;
  // The text of all paragraphs (markers left out), each paragraph ended by U+000D except the
  // last.
  std::u16string PlainText() const;
};
// Cuts the document where its layout stops showing it (RtfShownBudget of krtf/RtfLayout.h:
// paragraphs, then their text, counted as the layout counts them; markers are kept and not
// counted). True when anything was cut.
bool CutToShown(RtfDocument& doc);


} // namespace krtf
