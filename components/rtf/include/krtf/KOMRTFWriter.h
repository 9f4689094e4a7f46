// KOMRTFWriter: builds the RTF of a text object fragment by fragment, collecting the fonts and
// colours that the runs use. The caller builds the body first (paragraph starts, runs, paragraph
// ends), then asks for the header and the two tables and puts the document together:
//   FormatHeader() + FormatFontTable() + FormatColorTable() + body + FormatDocumentEnd().
// Fonts count from 0 (\f0 is the first font added), colours from 1 (\cf0 is the automatic
// colour). A caller that wants a font at index 0 adds it before the body.
//
// Text is escaped: a run text or font name goes into the RTF with \ { } escaped and every
// control character and character above 126 written as \uN? (UTF-16 units, negative above
// 32767; a ';' in a font name too), so that no text
// can break the document or add control words. Style wrappers nest: they take and give
// KOMRTFFragment, which is RTF already; plain text turns into a fragment by being escaped.
// Fragments have no length limit; what a text shows has: a reader passes each run's text through
// Shown before it escapes it, and FormatParagraphStart counts the paragraphs, so that the text is
// cut where its layout would stop showing it (krtf::RtfShownBudget); once ShowsNoMore, further
// paragraphs and runs are left out.
//
// One writer serves one text on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "krtf/RtfLayout.h"

// A piece of RTF. Made from plain text it holds that text escaped; Raw holds RTF as given.
class KOMRTFFragment {
public:
  KOMRTFFragment(std::u16string_view text);
  KOMRTFFragment(const char16_t* text) : KOMRTFFragment(std::u16string_view(text ? text : u"")) {}
  KOMRTFFragment(const std::u16string& text) : KOMRTFFragment(std::u16string_view(text)) {}
  static KOMRTFFragment Raw(std::u16string rtf);

  const std::u16string& Rtf() const { return rtf_; }

private:
  KOMRTFFragment() = default;
  std::u16string rtf_;
};

class KOMRTFWriter {
public:
  KOMRTFWriter() = default;

  // The index of `family` in the font list (from 0), appending it when no entry equals it
  // (exact, case-sensitive).
  int AddFont(std::u16string_view family);
  // The colour table index of `color` (0xAARRGGBB, from 1), appending it when no entry has the
  // same 32 bits. The alpha byte tells entries apart but is never written.
  int AddColor(uint32_t color);

  // "{\rtf1\ansi\ansicpg1252\deff0\deflang1033" CR LF.
  std::u16string FormatHeader() const;
  // "{\fonttbl{\f0\fdecor\fprq11\fcharset0 Name;}...}" CR LF.
  std::u16string FormatFontTable() const;
  // "{\colortbl ;\red..\green..\blue..;...}" CR LF.
  std::u16string FormatColorTable() const;
  static std::u16string FormatColorEntry(uint32_t color);
  // Starts a paragraph. `listStyle` "bullet1" starts or continues a bullet list (the first
  // bullet paragraph carries the list definition, later ones only their bullet, keeping the
  // list's \pard); any other list style ends it. `justify` "true" gives \qj; otherwise
  // `alignment` "right", "center" or "left" gives \qr, \qc or \ql.
  std::u16string FormatParagraphStart(std::u16string_view alignment, std::u16string_view justify,
                                      std::u16string_view listStyle);
  // The start of `text` that still shows, counted against the text's bound.
  std::u16string_view Shown(std::u16string_view text) { return shown_.Take(text); }
  bool ShowsNoMore() const { return shown_.Spent(); }
  // "\cf<color>\f<font>\fs<halfPoints> <text>" CR LF.
  static std::u16string FormatRun(int color, int font, int halfPoints, const KOMRTFFragment& text);
  static std::u16string FormatParagraphEnd() { return u"\\par "; }
  static std::u16string FormatDocumentEnd() { return u"}"; }

  static KOMRTFFragment FormatSuperscript(const KOMRTFFragment& text);
  static KOMRTFFragment FormatSubscript(const KOMRTFFragment& text);
  static KOMRTFFragment FormatStrike(const KOMRTFFragment& text);
  static KOMRTFFragment FormatUnderline(const KOMRTFFragment& text);
  static KOMRTFFragment FormatItalic(const KOMRTFFragment& text);
  static KOMRTFFragment FormatBold(const KOMRTFFragment& text);

  // Appends `text` to `out` with \ { } escaped and control characters and characters above 126
  // as \uN?; in a font name (`fontName`) the ';' that ends it too.
  static void AppendEscaped(std::u16string& out, std::u16string_view text, bool fontName = false);

private:
  std::vector<std::u16string> fonts_;
  std::vector<uint32_t> colors_;
  int bulletRun_ = 0;
  krtf::RtfShownBudget shown_;
};
