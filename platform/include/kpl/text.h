// UTF-16 text: conversions between UTF-8, UTF-16 and UTF-32, and the small string helpers
// (length, ordinal and case-insensitive comparison, case mapping) of the Windows wide C library.
//
// UTF-16 is char16_t / std::u16string in machine order. Every function that converts accepts
// embedded NULs as ordinary units; callers holding NUL-terminated text pass a view of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kpl/export.h"

namespace kpl {

// ---- Conversions -------------------------------------------------------------------------------
// The converting functions always rebuild `out` from scratch; on failure it is left empty. A
// measuring caller uses out.size().

// UTF-16 to UTF-8. A high surrogate followed by a low surrogate is combined into one code point;
// every other unit, a lone surrogate included, is encoded unchanged (3 bytes). Fails when the text
// ends in a high surrogate.
KPL_API bool Utf16ToUtf8(std::u16string_view text, std::string& out);

// UTF-8 to UTF-16. Each sequence must be well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no 5- or 6-byte forms); an ill-formed sequence or one cut
// off by the end of the text fails. Code points above U+FFFF become a surrogate pair.
KPL_API bool Utf8ToUtf16(std::string_view text, std::u16string& out);

// UTF-8 to UTF-16 for text that may not be UTF-8 (file names, foreign bytes): never fails; each
// maximal ill-formed subsequence becomes one U+FFFD.
KPL_API std::u16string Utf8ToUtf16Lossy(std::string_view text);

// UTF-16 to UTF-32. Surrogate pairs are combined; an unpaired surrogate becomes a code point of
// its own and the next unit is read normally. Never fails.
KPL_API std::u32string Utf16ToUtf32(std::u16string_view text);

// UTF-32 to UTF-16. Values in 0xD800-0xDFFF or above 0x10FFFF become U+FFFD; values above 0xFFFF
// become a surrogate pair. Never fails.
KPL_API std::u16string Utf32ToUtf16(std::u32string_view text);

// Convenience forms: empty on failure (indistinguishable from an empty input; use the bool forms
// where that matters).
KPL_API std::u16string FromUtf8(std::string_view text);
KPL_API std::string ToUtf8(std::u16string_view text);

// ---- NUL-terminated UTF-16 ---------------------------------------------------------------------

// Units before the terminating 0, as wcslen. Notes: a null pointer counts as an empty text.
KPL_API size_t StrLen16(const char16_t* s);

// Ordinal comparison unit by unit, as wcscmp: negative, 0 or positive.
// Notes: a null pointer compares as an empty text.
KPL_API int Compare16(const char16_t* a, const char16_t* b);
KPL_API int Compare16(std::u16string_view a, std::u16string_view b);

// ---- Case ----------------------------------------------------------------------------------------
// Simple one-to-one case mapping of: ASCII; the Latin-1 letters (U+00C0-U+00DE except U+00D7 and
// their lower-case forms; U+00FF pairs with U+0178); Latin Extended-A (U+0100-U+017F, except the
// dotted/dotless I, kra, n-apostrophe and long s, which map to themselves); basic Greek
// (U+0386-U+03CE, final sigma upper-cases to U+03A3); basic Cyrillic (U+0400-U+045F). Every other
// unit, surrogates included, maps to itself. No mapping changes the length.
KPL_API char16_t ToLower16(char16_t c);
KPL_API char16_t ToUpper16(char16_t c);
KPL_API std::u16string ToLower16(std::u16string_view text);
KPL_API std::u16string ToUpper16(std::u16string_view text);

// Case-insensitive ordinal comparison, as _wcsicmp: both texts are lower-cased unit by unit
// (ToLower16) and compared as unsigned units; negative, 0 or positive.
// Notes: folds the ranges listed above rather than following the current locale; a null
// pointer compares as an empty text.
KPL_API int CompareNoCase16(const char16_t* a, const char16_t* b);
KPL_API int CompareNoCase16(std::u16string_view a, std::u16string_view b);

// Text about to be laid out by pango: every space followed by a combining mark becomes a
// no-break space (the length stays), so that the mark's cluster holds no line break. Pango
// (1.50) aborts on a break it finds inside a cluster that does not fit the layout's width.
KPL_API void JoinMarksToSpaces(std::u16string& text);

} // namespace kpl
