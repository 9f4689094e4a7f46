#include "krtf/RtfWriter.h"

#include <string_view>

namespace krtf {

namespace {

enum class TextKind { Body, Plain }; // Plain: no control words but \uN (font names, numbering)

void AppendNumber(std::string& out, std::string_view word, int value) {
  out += '\\';
  out += word;
  out += std::to_string(value);
}

void AppendUnicode(std::string& out, char16_t unit) {
  // \uN takes a signed 16-bit value.
  const int value = unit > 0x7FFF ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
  AppendNumber(out, "u", value);
  out += '?';
}

void AppendText(std::string& out, std::u16string_view text, TextKind kind) {
  for (char16_t ch : text) {
    if (ch == u'\\' || ch == u'{' || ch == u'}') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch >= 0x20 && ch < 0x7F && !(kind == TextKind::Plain && ch == u';')) {
      out += static_cast<char>(ch);
    } else if (kind == TextKind::Plain) {
      AppendUnicode(out, ch);
    } else if (ch == u'\t') {
      out += "\\tab ";
    } else if (ch == u'\v') {
      out += "\\line ";
    } else if (ch == u'\u00A0') {
      out += "\\~";
    } else if (ch == u'\u00AD') {
      out += "\\-";
    } else if (ch == u'\u2011') {
      out += "\\_";
    } else {
      AppendUnicode(out, ch);
    }
  }
}

// Control words that turn `from` into `to`; answers whether it wrote any.
bool AppendFormatChange(std::string& out, const RtfCharFormat& from, const RtfCharFormat& to) {
  const size_t before = out.size();
  if (from.font != to.font)
    AppendNumber(out, "f", to.font);
  if (from.halfPoints != to.halfPoints)
    AppendNumber(out, "fs", to.halfPoints);
  if (from.color != to.color)
    AppendNumber(out, "cf", to.color);
  if (from.highlight != to.highlight)
    AppendNumber(out, "highlight", to.highlight);
  if (from.background != to.background)
    AppendNumber(out, "cb", to.background);
  if (from.bold != to.bold)
    out += to.bold ? "\\b" : "\\b0";
  if (from.italic != to.italic)
    out += to.italic ? "\\i" : "\\i0";
  if (from.strike != to.strike)
    out += to.strike ? "\\strike" : "\\strike0";
  if (from.underline != to.underline) {
    switch (to.underline) {
    case RtfUnderline::None: out += "\\ulnone"; break;
    case RtfUnderline::Single: out += "\\ul"; break;
    case RtfUnderline::Double: out += "\\uldb"; break;
    }
  }
  if (from.position != to.position) {
    switch (to.position) {
    case RtfVerticalPosition::Normal: out += "\\nosupersub"; break;
    case RtfVerticalPosition::Superscript: out += "\\super"; break;
    case RtfVerticalPosition::Subscript: out += "\\sub"; break;
    }
  }
  return out.size() != before;
}

void AppendRuns(std::string& out, const std::vector<RtfRun>& runs, RtfCharFormat& current) {
  for (const RtfRun& run : runs) {
    if (AppendFormatChange(out, current, run.format))
      out += ' ';
    current = run.format;
    AppendText(out, run.text, TextKind::Body);
  }
}

std::string_view FamilyWord(RtfFontFamily family) {
  switch (family) {
  case RtfFontFamily::Nil: return "fnil";
  case RtfFontFamily::Roman: return "froman";
  case RtfFontFamily::Swiss: return "fswiss";
  case RtfFontFamily::Modern: return "fmodern";
  case RtfFontFamily::Script: return "fscript";
  case RtfFontFamily::Decor: return "fdecor";
  case RtfFontFamily::Tech: return "ftech";
  case RtfFontFamily::Bidi: return "fbidi";
  }
  return "fnil";
}

void AppendNumbering(std::string& out, const RtfNumbering& n) {
  out += "{\\*\\pn";
  switch (n.kind) {
  case RtfNumberingKind::None: out += "\\pnlvlcont"; break;
  case RtfNumberingKind::Bullet: out += "\\pnlvlblt"; break;
  case RtfNumberingKind::Decimal: out += "\\pnlvlbody\\pndec"; break;
  case RtfNumberingKind::LowerLetter: out += "\\pnlvlbody\\pnlcltr"; break;
  case RtfNumberingKind::UpperLetter: out += "\\pnlvlbody\\pnucltr"; break;
  case RtfNumberingKind::LowerRoman: out += "\\pnlvlbody\\pnlcrm"; break;
  case RtfNumberingKind::UpperRoman: out += "\\pnlvlbody\\pnucrm"; break;
  }
  if (n.font >= 0)
    AppendNumber(out, "pnf", n.font);
  AppendNumber(out, "pnindent", n.indent);
  AppendNumber(out, "pnstart", n.start);
  if (!n.textBefore.empty()) {
    out += "{\\pntxtb ";
    AppendText(out, n.textBefore, TextKind::Plain);
    out += '}';
  }
  if (!n.textAfter.empty()) {
    out += "{\\pntxta ";
    AppendText(out, n.textAfter, TextKind::Plain);
    out += '}';
  }
  out += '}';
}

void AppendParagraph(std::string& out, const RtfParagraph& p, RtfCharFormat& current) {
  const RtfParaFormat& f = p.format;
  out += "\\pard";
  switch (f.alignment) {
  case RtfAlignment::Left: break;
  case RtfAlignment::Center: out += "\\qc"; break;
  case RtfAlignment::Right: out += "\\qr"; break;
  case RtfAlignment::Justify: out += "\\qj"; break;
  }
  if (f.leftIndent != 0)
    AppendNumber(out, "li", f.leftIndent);
  if (f.rightIndent != 0)
    AppendNumber(out, "ri", f.rightIndent);
  if (f.firstIndent != 0)
    AppendNumber(out, "fi", f.firstIndent);
  if (f.spaceBefore != 0)
    AppendNumber(out, "sb", f.spaceBefore);
  if (f.spaceAfter != 0)
    AppendNumber(out, "sa", f.spaceAfter);
  if (!p.marker.empty()) {
    // The marker's formatting stays inside its group.
    out += "{\\pntext ";
    RtfCharFormat inMarker = current;
    AppendRuns(out, p.marker, inMarker);
    out += '}';
  }
  if (f.numbering.kind != RtfNumberingKind::None || f.numbering != RtfNumbering{})
    AppendNumbering(out, f.numbering);
  if (out.back() != '}')
    out += ' '; // ends the last control word; after a group a space would be text
  AppendRuns(out, p.runs, current);
  AppendFormatChange(out, current, p.endFormat);
  current = p.endFormat;
  out += "\\par\r\n";
}

} // namespace

std::string WriteRtf(const RtfDocument& doc) {
  std::string out = "{\\rtf1\\ansi";
  AppendNumber(out, "ansicpg", doc.codePage);
  AppendNumber(out, "deff", doc.defaultFont);
  AppendNumber(out, "deftab", doc.defaultTab);
  out += "{\\fonttbl";
  for (const RtfFont& font : doc.fonts) {
    out += '{';
    AppendNumber(out, "f", font.number);
    out += '\\';
    out += FamilyWord(font.family);
    if (font.pitch != 0)
      AppendNumber(out, "fprq", font.pitch);
    AppendNumber(out, "fcharset", font.charset);
    out += ' ';
    AppendText(out, font.name, TextKind::Plain);
    out += ";}";
  }
  out += "}\r\n{\\colortbl";
  for (const RtfColor& color : doc.colors) {
    if (!color.automatic) {
      AppendNumber(out, "red", color.red);
      AppendNumber(out, "green", color.green);
      AppendNumber(out, "blue", color.blue);
    } else if (out.back() != ' ') {
      out += ' ';
    }
    out += ';';
  }
  out += "}\r\n\\uc1";
  RtfCharFormat current;
  current.font = doc.defaultFont;
  for (const RtfParagraph& p : doc.paragraphs)
    AppendParagraph(out, p, current);
  out += "}\r\n";
  return out;
}

std::u16string WriteRtf16(const RtfDocument& doc) {
  const std::string bytes = WriteRtf(doc);
  return std::u16string(bytes.begin(), bytes.end()); // ASCII only
}

} // namespace krtf
