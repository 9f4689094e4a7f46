// printf-style formatting into UTF-16 with the meanings of the Windows wide formatting functions
// (swprintf family), which every wide format string of the system assumes:
//
//   %s %ls %ws %lS %wS  const char16_t*  UTF-16 text
//   %hs %S %hS          const char*      narrow text, read as UTF-8; ill-formed bytes become U+FFFD
//   %c %lc %wc %lC %wC  int              one UTF-16 unit (char16_t promoted)
//   %hc %C %hC          int              one narrow byte (a byte above 0x7F becomes U+FFFD)
//   %d %i %u %x %X %o   int / unsigned; with h short, hh char, l or I32 32 bits (Windows' long),
//                       ll or I64 64 bits, I z t j pointer-sized
//   %p                  void*, upper-case hex zero-padded to 16 digits, no prefix
//   %f %F %e %E %g %G %a %A  double (L: long double), always with '.' as decimal point
//   %%                  a '%'
//
// Flags - + space # 0, width and precision (both may be '*', taken from an int argument) as in
// C. A null string argument prints "(null)". String precision counts UTF-16 units for wide text
// and limits the bytes read for narrow text (never cutting a UTF-8 sequence in two).
// Width counts UTF-16 units.
//
// Notes: a malformed format (an unknown conversion, a lone '%' at the end, or %n, which would
// write through an argument) stops formatting there, since the arguments after it cannot be
// located: FormatV answers the text up to that point, FormatToV answers -1. Infinity and NaN print as "inf"/"nan" (with
// sign, upper case for the upper-case conversions). %a without a precision prints the shortest
// exact hex digits. Floating-point output does not depend on the process locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "kpl/export.h"

namespace kpl {

// Formats into a new string, as vswprintf without a size limit. `args` is not consumed (it is
// copied), so the caller may reuse it.
KPL_API std::u16string FormatV(const char16_t* format, va_list args);
KPL_API std::u16string Format(const char16_t* format, ...);

// Bounded formatting, as _vsnwprintf.
// Writes at most `count` units to `buffer`. When the text fits it returns its length and adds a
// terminating 0 if there is room for it (a text of exactly `count` units is not terminated).
// When it does not fit, `buffer` holds its first `count` units, unterminated, and -1 is returned.
// With a null buffer and a count of 0 it returns the length the text needs.
// Notes: -1 also when the length does not fit an int, and for a malformed format (with `buffer`
// holding the text before the bad directive, unterminated); a null buffer then measures -1 too.
KPL_API int FormatToV(char16_t* buffer, size_t count, const char16_t* format, va_list args);
KPL_API int FormatTo(char16_t* buffer, size_t count, const char16_t* format, ...);

} // namespace kpl
