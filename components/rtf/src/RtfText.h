// Text helpers shared by the reader, the writer and the layout.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace krtf::detail {

// UTF-16 to UTF-8 for text that may hold lone surrogates (they become U+FFFD), so that the
// result is always well-formed UTF-8. `utf16Index`, when given, receives for every byte of the
// result the index of the UTF-16 unit it came from, plus one final entry for the end.
std::string ToUtf8Lenient(std::u16string_view text, std::basic_string<uint32_t>* utf16Index = nullptr);

// Appends code point `cp` to `out` as UTF-16.
void AppendCodePoint(std::u16string& out, char32_t cp);

// Decodes one well-formed UTF-8 sequence at the start of `bytes`: answers its length and sets
// `cp`, or answers 0 when no well-formed sequence starts there.
size_t DecodeUtf8(std::string_view bytes, char32_t& cp);

// The Windows code page of a font charset (\fcharset); `ansiCodePage` serves the "default"
// charset 1. Symbol fonts answer kSymbolCodePage.
inline constexpr int kSymbolCodePage = 42;
int CodePageOfCharset(int charset, int ansiCodePage);

// Turns bytes in Windows code pages into UTF-16. Keeps one iconv converter per code page for
// its own lifetime; one decoder belongs to one thread at a time.
class CodePageDecoder {
public:
  CodePageDecoder() = default;
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // Appends the text of `bytes` in `codePage` to `out`. A byte that does not decode becomes
  // U+FFFD (a lone lead byte of a double-byte code page included).
  void Decode(int codePage, std::string_view bytes, std::u16string& out);

private:
  iconv_t Converter(int codePage); // (iconv_t)-1 when iconv has none for it
  std::map<int, iconv_t> converters_;
};

} // namespace krtf::detail
