// Reading RTF into the document model.
//
// The dialect is the one rich-edit controls write: a font table with charsets, a colour table,
// paragraphs with alignment, indents and spacing, bullets and simple numbering (\pntext and
// {\*\pn ...}), character formatting, Unicode escapes and code-page bytes. Everything else is
// skipped as RTF allows: unknown control words are ignored, ignorable destinations
// ({\*\...}) and the known non-text destinations (style sheet, info, pictures, headers...) are
// skipped with their content.
//
// Text bytes: 7-bit text is ASCII; a raw byte of 0x80 or more starts a UTF-8 sequence when one
// is well formed there, and is otherwise a byte in the code page of the current font's
// charset, like every \'hh escape (Windows-1252 built in, other Windows code pages through
// iconv, Latin-1 when iconv lacks one; symbol fonts keep their byte as U+F0hh, except the
// bullet 0xB7, which becomes U+2022).
//
// Malformed input never fails the read once the "{\rtf" signature is there: unbalanced braces
// end the document at the end of the input, text after the closing brace is ignored, groups
// nested deeper than kRtfMaxGroupDepth share the deepest state, \bin skips at most the rest of
// the input, numbers saturate at the limits of int32_t, control words are cut to 32 letters,
// and a truncated escape is dropped. Memory use grows linearly with the input.
#pragma once

#include <string_view>

#include "krtf/RtfDocument.h"

namespace krtf {

inline constexpr int kRtfMaxGroupDepth = 512;

// Reads RTF from bytes. Answers false, with an empty document, when the input does not start
// with "{\rtf"; otherwise true with whatever the input holds.
bool ReadRtf(std::string_view rtf, RtfDocument& out);

// Reads RTF held as UTF-16 text: the text is taken as UTF-8 (lone surrogates become U+FFFD),
// so characters outside ASCII in it stand for themselves.
bool ReadRtf(std::u16string_view rtf, RtfDocument& out);

} // namespace krtf
