#include "krtf/KOMRTFWriter.h"

#include <algorithm>

namespace {

void AppendNumber(std::u16string& out, long value) {
  const std::string digits = std::to_string(value);
  out.append(digits.begin(), digits.end());
}

KOMRTFFragment Wrap(std::u16string_view on, const KOMRTFFragment& text, std::u16string_view off) {
  std::u16string rtf;
  rtf.reserve(on.size() + text.Rtf().size() + off.size());
  rtf.append(on).append(text.Rtf()).append(off);
  return KOMRTFFragment::Raw(std::move(rtf));
}

} // namespace

KOMRTFFragment::KOMRTFFragment(std::u16string_view text) {
  KOMRTFWriter::AppendEscaped(rtf_, text);
}

KOMRTFFragment KOMRTFFragment::Raw(std::u16string rtf) {
  KOMRTFFragment fragment;
  fragment.rtf_ = std::move(rtf);
  return fragment;
}

void KOMRTFWriter::AppendEscaped(std::u16string& out, std::u16string_view text, bool fontName) {
  out.reserve(out.size() + text.size());
  for (char16_t ch : text) {
    if (ch == u'\\' || ch == u'{' || ch == u'}') {
      out += u'\\';
      out += ch;
    } else if (ch < 0x20 || ch >= 0x7F || (fontName && ch == u';')) {
      out += u"\\u";
      AppendNumber(out, ch > 32767 ? static_cast<long>(ch) - 65536 : static_cast<long>(ch));
      out += u'?';
    } else {
      out += ch;
    }
  }
}

int KOMRTFWriter::AddFont(std::u16string_view family) {
  const auto found = std::find(fonts_.begin(), fonts_.end(), family);
  if (found != fonts_.end())
    return static_cast<int>(found - fonts_.begin());
  fonts_.emplace_back(family);
  return static_cast<int>(fonts_.size()) - 1;
}

int KOMRTFWriter::AddColor(uint32_t color) {
  const auto found = std::find(colors_.begin(), colors_.end(), color);
  if (found != colors_.end())
    return static_cast<int>(found - colors_.begin()) + 1;
  colors_.push_back(color);
  return static_cast<int>(colors_.size());
}

std::u16string KOMRTFWriter::FormatHeader() const {
  return u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\r\n";
}

std::u16string KOMRTFWriter::FormatFontTable() const {
  std::u16string out = u"{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    out += u"{\\f";
    AppendNumber(out, static_cast<long>(i));
    out += u"\\fdecor\\fprq11\\fcharset0 ";
    AppendEscaped(out, fonts_[i], true);
    out += u";}";
  }
  out += u"}\r\n";
  return out;
}

std::u16string KOMRTFWriter::FormatColorEntry(uint32_t color) {
  std::u16string out = u"\\red";
  AppendNumber(out, (color >> 16) & 255);
  out += u"\\green";
  AppendNumber(out, (color >> 8) & 255);
  out += u"\\blue";
  AppendNumber(out, color & 255);
  out += u';';
  return out;
}

std::u16string KOMRTFWriter::FormatColorTable() const {
  std::u16string out = u"{\\colortbl ;";
  for (uint32_t color : colors_)
    out += FormatColorEntry(color);
  out += u"}\r\n";
  return out;
}

std::u16string KOMRTFWriter::FormatParagraphStart(std::u16string_view alignment, std::u16string_view justify,
                                                  std::u16string_view listStyle) {
  shown_.Paragraph();
  bulletRun_ = listStyle == u"bullet1" ? bulletRun_ + 1 : 0;
  std::u16string out;
  if (bulletRun_ == 0)
    out = u"\\viewkind4\\uc1\\pard";
  else if (bulletRun_ == 1)
    out = u"\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
  else
    out = u"{\\pntext\\f1\\'B7\\tab}";
  if (justify == u"true")
    out += u"\\qj";
  else if (alignment == u"right")
    out += u"\\qr";
  else if (alignment == u"center")
    out += u"\\qc";
  else if (alignment == u"left")
    out += u"\\ql";
  // The space ends a control word; after a group's closing brace it would be text.
  if (out.back() != u'}')
    out += u' ';
  return out;
}

std::u16string KOMRTFWriter::FormatRun(int color, int font, int halfPoints, const KOMRTFFragment& text) {
  std::u16string out = u"\\cf";
  AppendNumber(out, color);
  out += u"\\f";
  AppendNumber(out, font);
  out += u"\\fs";
  AppendNumber(out, halfPoints);
  out += u' ';
  out += text.Rtf();
  out += u"\r\n";
  return out;
}

KOMRTFFragment KOMRTFWriter::FormatSuperscript(const KOMRTFFragment& text) {
  return Wrap(u"\\super ", text, u"\\nosupersub ");
}
KOMRTFFragment KOMRTFWriter::FormatSubscript(const KOMRTFFragment& text) {
  return Wrap(u"\\sub ", text, u"\\nosupersub ");
}
KOMRTFFragment KOMRTFWriter::FormatStrike(const KOMRTFFragment& text) {
  return Wrap(u"\\strike ", text, u"\\strike0 ");
}
KOMRTFFragment KOMRTFWriter::FormatUnderline(const KOMRTFFragment& text) {
  return Wrap(u"\\ul ", text, u"\\ul0 ");
}
KOMRTFFragment KOMRTFWriter::FormatItalic(const KOMRTFFragment& text) {
  return Wrap(u"\\i ", text, u"\\i0 ");
}
KOMRTFFragment KOMRTFWriter::FormatBold(const KOMRTFFragment& text) {
  return Wrap(u"\\b ", text, u"\\b0 ");
}
