#include "krtf/RtfReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "RtfText.h"

namespace krtf {

namespace {

constexpr size_t kMaxWordLength = 32;

// Where the text of a group goes.
enum class Destination : uint8_t {
  Text,            // the document body
  Skip,            // ignored with everything inside
  FontTable,
  ColorTable,
  Marker,          // \pntext / \listtext: the shown bullet or number
  Numbering,       // {\*\pn ...}
  NumberingBefore, // \pntxtb
  NumberingAfter,  // \pntxta
};

struct GroupState {
  Destination destination = Destination::Text;
  RtfCharFormat chars;
  RtfParaFormat para;
  int unicodeSkip = 1;
};

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Destinations that hold no body text although they are not marked ignorable.
constexpr std::string_view kSkippedDestinations[] = {
  "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer", "footerl",
  "footerr", "footerf", "footnote", "annotation", "filetbl", "revtbl", "listtable",
  "listoverridetable", "rsidtbl", "nonshppict", "xe", "tc", "txe", "rxe", "fontemb", "fontfile",
};

// Underline words that draw a single line (\ulc, the underline colour, is not one of them).
constexpr std::string_view kSingleUnderlines[] = {
  "ul", "uld", "uldash", "uldashd", "uldashdd", "ulw", "ulwave", "ulth", "ulthd", "ulthdash",
  "ulthdashd", "ulthdashdd", "ulthldash", "ulhwave", "ulldash", "ululdbwave",
};

struct SpecialChar {
  std::string_view word;
  char16_t ch;
};
constexpr SpecialChar kSpecialChars[] = {
  {"tab", u'\t'},         {"line", u'\v'},        {"emdash", u'\u2014'},  {"endash", u'\u2013'},
  {"emspace", u'\u2003'}, {"enspace", u'\u2002'}, {"qmspace", u'\u2005'}, {"bullet", u'\u2022'},
  {"lquote", u'\u2018'},  {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'},
  {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'},   {"zwnj", u'\u200C'},    {"zwbo", u'\u200B'},
  {"ltrmark", u'\u200E'}, {"rtlmark", u'\u200F'},
};

class Parser {
public:
  Parser(std::string_view input, RtfDocument& doc) : in_(input), doc_(doc) {}

  void Run();

private:
  GroupState& State() { return stack_.back(); }

  void OpenGroup();
  void CloseGroup();
  void ControlSequence();
  void ControlWord(std::string_view word, bool hasParam, int param);
  bool CharFormatWord(std::string_view word, bool hasParam, int param);
  bool ParaFormatWord(std::string_view word, bool hasParam, int param);
  void FontTableWord(std::string_view word, bool hasParam, int param);
  void NumberingWord(std::string_view word, bool hasParam, int param);
  void TextByte(unsigned char byte, bool raw);
  void FlushBytes();
  void EmitText(std::u16string_view text);
  void EndParagraph(const GroupState& state, bool last);
  int CurrentCodePage();
  static void AppendRun(std::vector<RtfRun>& runs, std::u16string_view text,
                        const RtfCharFormat& format);

  std::string_view in_;
  size_t pos_ = 0;
  RtfDocument& doc_;
  std::vector<GroupState> stack_;
  int overflowDepth_ = 0;      // groups opened beyond kRtfMaxGroupDepth
  int skipCount_ = 0;          // characters still to skip after \uN
  bool ignorableNext_ = false; // after \*
  bool done_ = false;

  std::string bytes_;          // code-page bytes not yet decoded
  int bytesCodePage_ = 1252;
  detail::CodePageDecoder decoder_;

  RtfParagraph paragraph_;     // the paragraph being read
  int fontEntry_ = -1;         // index in doc_.fonts of the entry being read
  std::unordered_map<int, size_t> fontByNumber_; // first entry of each font number
  bool fontNameDone_ = false;
  bool colorSeen_ = false;
  RtfColor color_;
  RtfNumbering numbering_;     // the {\*\pn ...} being read
};

void Parser::Run() {
  stack_.push_back(GroupState{});
  pos_ = 1; // past the opening brace of {\rtf
  while (pos_ < in_.size() && !done_) {
    const auto c = static_cast<unsigned char>(in_[pos_]);
    if (c == '{') {
      ++pos_;
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      CloseGroup();
    } else if (c == '\\') {
      ++pos_;
      ControlSequence();
    } else if (c == '\r' || c == '\n' || (c < 0x20 && c != '\t')) {
      ++pos_;
    } else if (c >= 0x80) {
      // A well-formed UTF-8 sequence stands for its character; any other byte is a code-page
      // byte.
      char32_t cp;
      const size_t len = detail::DecodeUtf8(in_.substr(pos_), cp);
      if (len == 0) {
        ++pos_;
        TextByte(c, true);
      } else {
        pos_ += len;
        if (skipCount_ > 0) {
          --skipCount_;
        } else {
          FlushBytes();
          std::u16string text;
          detail::AppendCodePoint(text, cp);
          EmitText(text);
        }
      }
    } else if (c != '\t' && c != ';' && skipCount_ == 0 && bytes_.empty() &&
               (State().destination == Destination::Text || State().destination == Destination::Marker)) {
      // A stretch of plain ASCII text goes to its run at once rather than a character at a time.
      size_t end = pos_ + 1;
      while (end < in_.size()) {
        const auto next = static_cast<unsigned char>(in_[end]);
        if (next < 0x20 || next >= 0x80 || next == '{' || next == '}' || next == '\\' || next == ';')
          break;
        ++end;
      }
      ignorableNext_ = false;
      std::u16string text(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(end));
      pos_ = end;
      EmitText(text);
    } else {
      ++pos_;
      if (c == '\t') {
        if (skipCount_ > 0) {
          --skipCount_;
        } else {
          FlushBytes();
          EmitText(u"\t");
        }
      } else {
        TextByte(c, true);
      }
    }
  }
  FlushBytes();
  if (!done_)
    EndParagraph(State(), true); // unbalanced: the input ended inside the document
}

void Parser::OpenGroup() {
  FlushBytes();
  skipCount_ = 0;
  ignorableNext_ = false;
  if (stack_.size() >= static_cast<size_t>(kRtfMaxGroupDepth)) {
    ++overflowDepth_;
    return;
  }
  GroupState inner = State();
  stack_.push_back(std::move(inner));
}

void Parser::CloseGroup() {
  FlushBytes();
  skipCount_ = 0;
  ignorableNext_ = false;
  if (overflowDepth_ > 0) {
    --overflowDepth_;
    return;
  }
  if (stack_.size() == 1) {
    EndParagraph(State(), true);
    done_ = true;
    return;
  }
  const Destination closing = State().destination;
  stack_.pop_back();
  if (closing == Destination::Numbering && State().destination != Destination::Numbering)
    State().para.numbering = numbering_;
}

void Parser::ControlSequence() {
  if (pos_ >= in_.size())
    return; // a lone backslash at the end
  const auto c = static_cast<unsigned char>(in_[pos_]);
  if (IsLetter(c)) {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_])))
      ++pos_;
    const std::string_view word = in_.substr(start, std::min(pos_ - start, kMaxWordLength));
    bool hasParam = false;
    bool negative = false;
    int64_t value = 0;
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() &&
        IsDigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && IsDigit(static_cast<unsigned char>(in_[pos_]))) {
      hasParam = true;
      value = std::min<int64_t>(value * 10 + (in_[pos_] - '0'),
                                int64_t{std::numeric_limits<int32_t>::max()} + 1);
      ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ')
      ++pos_;
    if (negative)
      value = -value;
    value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
    const int param = static_cast<int>(value);

    if (word == "bin") {
      // Binary data: skipped wherever it is, never longer than what is left.
      FlushBytes();
      const size_t length = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      pos_ += std::min(length, in_.size() - pos_);
      if (skipCount_ > 0)
        --skipCount_;
      return;
    }
    if (skipCount_ > 0) {
      --skipCount_;
      return;
    }
    FlushBytes();
    ControlWord(word, hasParam, param);
    return;
  }

  ++pos_;
  if (c == '\'') {
    // \'hh: a byte in the current code page. A truncated or malformed escape is dropped.
    const int hi = pos_ < in_.size() ? HexValue(static_cast<unsigned char>(in_[pos_])) : -1;
    const int lo = pos_ + 1 < in_.size() ? HexValue(static_cast<unsigned char>(in_[pos_ + 1])) : -1;
    if (hi < 0 || lo < 0) {
      if (hi >= 0)
        ++pos_;
      return;
    }
    pos_ += 2;
    TextByte(static_cast<unsigned char>(hi * 16 + lo), false);
    return;
  }
  if (skipCount_ > 0) {
    --skipCount_;
    return;
  }
  switch (c) {
  case '\\':
  case '{':
  case '}':
    TextByte(c, false);
    break;
  case '~':
    FlushBytes();
    EmitText(u"\u00A0");
    break;
  case '-':
    FlushBytes();
    EmitText(u"\u00AD");
    break;
  case '_':
    FlushBytes();
    EmitText(u"\u2011");
    break;
  case '*':
    ignorableNext_ = true;
    break;
  case '\r':
  case '\n':
    FlushBytes();
    ControlWord("par", false, 0);
    break;
  default:
    break; // \: \| and unknown symbols
  }
}

void Parser::ControlWord(std::string_view word, bool hasParam, int param) {
  GroupState& state = State();
  const bool ignorable = ignorableNext_;
  ignorableNext_ = false;
  if (state.destination == Destination::Skip)
    return;

  // Destinations.
  if (word == "pn") {
    state.destination = Destination::Numbering;
    numbering_ = RtfNumbering{};
    return;
  }
  if (ignorable) {
    state.destination = Destination::Skip;
    return;
  }
  if (word == "fonttbl") {
    state.destination = Destination::FontTable;
    fontEntry_ = -1;
    return;
  }
  if (word == "colortbl") {
    state.destination = Destination::ColorTable;
    colorSeen_ = false;
    color_ = RtfColor{};
    return;
  }
  if (word == "pntext" || word == "listtext") {
    state.destination = Destination::Marker;
    paragraph_.marker.clear();
    return;
  }
  if (std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
      std::end(kSkippedDestinations)) {
    state.destination = Destination::Skip;
    return;
  }

  switch (state.destination) {
  case Destination::FontTable:
    FontTableWord(word, hasParam, param);
    return;
  case Destination::ColorTable: {
    const uint8_t v = static_cast<uint8_t>(std::clamp(param, 0, 255));
    if (word == "red")
      color_.red = v, colorSeen_ = true;
    else if (word == "green")
      color_.green = v, colorSeen_ = true;
    else if (word == "blue")
      color_.blue = v, colorSeen_ = true;
    return;
  }
  case Destination::Numbering:
  case Destination::NumberingBefore:
  case Destination::NumberingAfter:
    NumberingWord(word, hasParam, param);
    return;
  case Destination::Marker:
    if (CharFormatWord(word, hasParam, param))
      return;
    if (word == "u" || word == "uc")
      break; // handled below
    for (const SpecialChar& special : kSpecialChars) {
      if (word == special.word)
        EmitText(std::u16string_view(&special.ch, 1));
    }
    return;
  case Destination::Text:
    break;
  case Destination::Skip:
    return;
  }

  // Document properties.
  if (word == "ansi") {
    doc_.codePage = 1252;
  } else if (word == "mac") {
    doc_.codePage = 10000;
  } else if (word == "pc") {
    doc_.codePage = 437;
  } else if (word == "pca") {
    doc_.codePage = 850;
  } else if (word == "ansicpg") {
    if (hasParam && param > 0)
      doc_.codePage = param;
  } else if (word == "deff") {
    doc_.defaultFont = hasParam ? param : 0;
    state.chars.font = doc_.defaultFont;
  } else if (word == "deftab") {
    doc_.defaultTab = hasParam && param > 0 ? param : 720;
  } else if (word == "u") {
    // \uN: a UTF-16 unit, negative values counting down from 65536; then the fallback
    // characters that follow are skipped.
    char16_t unit = u'\uFFFD';
    if (hasParam && param >= -32768 && param <= 65535)
      unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
    EmitText(std::u16string_view(&unit, 1));
    skipCount_ = state.unicodeSkip;
  } else if (word == "uc") {
    state.unicodeSkip = hasParam ? std::max(param, 0) : 1;
  } else if (word == "par") {
    EndParagraph(state, false);
  } else if (CharFormatWord(word, hasParam, param) || ParaFormatWord(word, hasParam, param)) {
    // applied
  } else {
    for (const SpecialChar& special : kSpecialChars) {
      if (word == special.word) {
        EmitText(std::u16string_view(&special.ch, 1));
        break;
      }
    }
  }
}

bool Parser::CharFormatWord(std::string_view word, bool hasParam, int param) {
  RtfCharFormat& cf = State().chars;
  const bool on = !hasParam || param != 0;
  if (word == "plain") {
    cf = RtfCharFormat{};
    cf.font = doc_.defaultFont;
  } else if (word == "f") {
    cf.font = hasParam ? param : 0;
  } else if (word == "fs") {
    cf.halfPoints = hasParam && param > 0 ? param : 24;
  } else if (word == "cf") {
    cf.color = std::max(param, 0);
  } else if (word == "highlight") {
    cf.highlight = std::max(param, 0);
  } else if (word == "cb") {
    cf.background = std::max(param, 0);
  } else if (word == "b") {
    cf.bold = on;
  } else if (word == "i") {
    cf.italic = on;
  } else if (word == "strike" || word == "striked") {
    cf.strike = on;
  } else if (word == "ulnone") {
    cf.underline = RtfUnderline::None;
  } else if (word == "uldb") {
    cf.underline = on ? RtfUnderline::Double : RtfUnderline::None;
  } else if (std::find(std::begin(kSingleUnderlines), std::end(kSingleUnderlines), word) !=
             std::end(kSingleUnderlines)) {
    cf.underline = on ? RtfUnderline::Single : RtfUnderline::None;
  } else if (word == "super") {
    cf.position = RtfVerticalPosition::Superscript;
  } else if (word == "sub") {
    cf.position = RtfVerticalPosition::Subscript;
  } else if (word == "nosupersub") {
    cf.position = RtfVerticalPosition::Normal;
  } else {
    return false;
  }
  return true;
}

bool Parser::ParaFormatWord(std::string_view word, bool hasParam, int param) {
  RtfParaFormat& pf = State().para;
  if (word == "pard") {
    pf = RtfParaFormat{};
  } else if (word == "ql") {
    pf.alignment = RtfAlignment::Left;
  } else if (word == "qc") {
    pf.alignment = RtfAlignment::Center;
  } else if (word == "qr") {
    pf.alignment = RtfAlignment::Right;
  } else if (word == "qj" || word == "qd") {
    pf.alignment = RtfAlignment::Justify;
  } else if (word == "li") {
    pf.leftIndent = param;
  } else if (word == "ri") {
    pf.rightIndent = param;
  } else if (word == "fi") {
    pf.firstIndent = param;
  } else if (word == "sb") {
    pf.spaceBefore = param;
  } else if (word == "sa") {
    pf.spaceAfter = param;
  } else {
    return false;
  }
  return true;
}

void Parser::FontTableWord(std::string_view word, bool hasParam, int param) {
  if (word == "f") {
    RtfFont font;
    font.number = hasParam ? param : 0;
    doc_.fonts.push_back(font);
    fontEntry_ = static_cast<int>(doc_.fonts.size()) - 1;
    fontByNumber_.emplace(font.number, doc_.fonts.size() - 1);
    fontNameDone_ = false;
    return;
  }
  if (fontEntry_ < 0)
    return;
  RtfFont& font = doc_.fonts[static_cast<size_t>(fontEntry_)];
  static constexpr std::pair<std::string_view, RtfFontFamily> kFamilies[] = {
    {"fnil", RtfFontFamily::Nil},       {"froman", RtfFontFamily::Roman},
    {"fswiss", RtfFontFamily::Swiss},   {"fmodern", RtfFontFamily::Modern},
    {"fscript", RtfFontFamily::Script}, {"fdecor", RtfFontFamily::Decor},
    {"ftech", RtfFontFamily::Tech},     {"fbidi", RtfFontFamily::Bidi},
  };
  for (const auto& [name, family] : kFamilies) {
    if (word == name) {
      font.family = family;
      return;
    }
  }
  if (word == "fcharset")
    font.charset = std::max(param, 0);
  else if (word == "fprq")
    font.pitch = std::max(param, 0);
  else if (word == "u" && !fontNameDone_) {
    char16_t unit = u'\uFFFD';
    if (hasParam && param >= -32768 && param <= 65535)
      unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
    font.name += unit;
    skipCount_ = State().unicodeSkip;
  } else if (word == "uc") {
    State().unicodeSkip = hasParam ? std::max(param, 0) : 1;
  }
}

void Parser::NumberingWord(std::string_view word, bool hasParam, int param) {
  if (word == "pntxtb") {
    State().destination = Destination::NumberingBefore;
  } else if (word == "pntxta") {
    State().destination = Destination::NumberingAfter;
  } else if (word == "pnlvlblt") {
    numbering_.kind = RtfNumberingKind::Bullet;
  } else if (word == "pnlvlbody") {
    if (numbering_.kind == RtfNumberingKind::None)
      numbering_.kind = RtfNumberingKind::Decimal;
  } else if (word == "pnlvlcont") {
    numbering_.kind = RtfNumberingKind::None;
  } else if (word == "pnf") {
    numbering_.font = hasParam ? param : 0;
  } else if (word == "pnstart") {
    numbering_.start = hasParam ? param : 1;
  } else if (word == "pnindent") {
    numbering_.indent = param;
  } else if (word == "u" && State().destination != Destination::Numbering) {
    char16_t unit = u'\uFFFD';
    if (hasParam && param >= -32768 && param <= 65535)
      unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
    EmitText(std::u16string_view(&unit, 1));
    skipCount_ = State().unicodeSkip;
  } else if (numbering_.kind != RtfNumberingKind::Bullet) {
    static constexpr std::pair<std::string_view, RtfNumberingKind> kStyles[] = {
      {"pndec", RtfNumberingKind::Decimal},      {"pnlcltr", RtfNumberingKind::LowerLetter},
      {"pnucltr", RtfNumberingKind::UpperLetter}, {"pnlcrm", RtfNumberingKind::LowerRoman},
      {"pnucrm", RtfNumberingKind::UpperRoman},
    };
    for (const auto& [name, kind] : kStyles) {
      if (word == name)
        numbering_.kind = kind;
    }
  }
}

int Parser::CurrentCodePage() {
  const GroupState& state = State();
  int fontNumber = state.chars.font;
  if (state.destination == Destination::FontTable) {
    if (fontEntry_ < 0)
      return doc_.codePage;
    return detail::CodePageOfCharset(doc_.fonts[static_cast<size_t>(fontEntry_)].charset,
                                     doc_.codePage);
  }
  if ((state.destination == Destination::NumberingBefore ||
       state.destination == Destination::NumberingAfter) &&
      numbering_.font >= 0)
    fontNumber = numbering_.font;
  const auto found = fontByNumber_.find(fontNumber);
  return found != fontByNumber_.end()
             ? detail::CodePageOfCharset(doc_.fonts[found->second].charset, doc_.codePage)
             : doc_.codePage;
}

void Parser::TextByte(unsigned char byte, bool raw) {
  ignorableNext_ = false; // \* only marks a control word that follows it at once
  if (skipCount_ > 0) {
    --skipCount_;
    return;
  }
  const Destination dest = State().destination;
  if (dest == Destination::Skip)
    return;
  if (raw && byte == ';') {
    if (dest == Destination::FontTable) {
      FlushBytes();
      fontNameDone_ = true;
      return;
    }
    if (dest == Destination::ColorTable) {
      RtfColor entry = color_;
      entry.automatic = !colorSeen_;
      doc_.colors.push_back(entry);
      color_ = RtfColor{};
      colorSeen_ = false;
      return;
    }
  }
  if (dest == Destination::ColorTable || dest == Destination::Numbering)
    return;
  if (byte < 0x80 && bytes_.empty()) {
    const char16_t ch = byte;
    EmitText(std::u16string_view(&ch, 1));
    return;
  }
  const int codePage = CurrentCodePage();
  if (!bytes_.empty() && codePage != bytesCodePage_)
    FlushBytes();
  bytesCodePage_ = codePage;
  bytes_ += static_cast<char>(byte);
}

void Parser::FlushBytes() {
  if (bytes_.empty())
    return;
  std::u16string text;
  decoder_.Decode(bytesCodePage_, bytes_, text);
  bytes_.clear();
  EmitText(text);
}

void Parser::EmitText(std::u16string_view text) {
  if (text.empty())
    return;
  GroupState& state = State();
  switch (state.destination) {
  case Destination::Text:
    AppendRun(paragraph_.runs, text, state.chars);
    break;
  case Destination::Marker:
    AppendRun(paragraph_.marker, text, state.chars);
    break;
  case Destination::FontTable:
    if (fontEntry_ >= 0 && !fontNameDone_)
      doc_.fonts[static_cast<size_t>(fontEntry_)].name += text;
    break;
  case Destination::NumberingBefore:
    numbering_.textBefore += text;
    break;
  case Destination::NumberingAfter:
    numbering_.textAfter += text;
    break;
  default:
    break;
  }
}

void Parser::AppendRun(std::vector<RtfRun>& runs, std::u16string_view text,
                       const RtfCharFormat& format) {
  if (!runs.empty() && runs.back().format == format)
    runs.back().text += text;
  else
    runs.push_back(RtfRun{std::u16string(text), format});
}

void Parser::EndParagraph(const GroupState& state, bool last) {
  // The final paragraph needs no \par of its own; an empty one after the last \par is none.
  if (last && paragraph_.runs.empty() && paragraph_.marker.empty())
    return;
  paragraph_.format = state.para;
  paragraph_.endFormat = state.chars;
  doc_.paragraphs.push_back(std::move(paragraph_));
  paragraph_ = RtfParagraph{};
}

} // namespace

bool ReadRtf(std::string_view rtf, RtfDocument& out) {
  out = RtfDocument{};
  if (rtf.size() < 5 || rtf.substr(0, 5) != "{\\rtf")
    return false;
  Parser(rtf, out).Run();
  return true;
}

bool ReadRtf(std::u16string_view rtf, RtfDocument& out) {
  const std::string bytes = detail::ToUtf8Lenient(rtf);
  return ReadRtf(std::string_view(bytes), out);
}

} // namespace krtf
