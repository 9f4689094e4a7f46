// Carrying values across the system: a style into an editor's style sink, and rich-text (RTF)
// font sizes scaled by a factor. Free functions without state or locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KOMEditor;
class KOSString;

// SetSupportedProperties(supported & 0x3F), then one setter per bit of `defined` in the order
// width, line colour, line style, line ends, fill colour, transparency.
void ApplyStyleToSink(KOMEditor* sink, uint32_t defined, uint32_t supported, float lineWidth, uint32_t lineColor,
                      uint32_t lineStyle, uint32_t lineCaps, uint32_t fillColor, uint8_t transparency);

// Rewrites every "\fsN" of the rich text to floor(N / factor + 0.5) ("\fs" alone or with a
// negative number counts as 24)
// and leaves every other character as it was: text around and between groups included. A group
// whose closing brace is missing ends with the text; "\bin" data and Unicode fallback text never
// reach past the end. A factor that is not above 0 leaves the sizes as they are. `out` receives a
// new string (one reference); false only when none could be made.
bool ScaleRichTextFontSizes(const char16_t* richText, float factor, KOSString** out);

// One group of `text` starting at `*cursor` (which must stand on "{"), nested groups included,
// appended to `out` with its font sizes scaled; `*cursor` ends behind the group's closing brace
// (or at the end of the text). `skip` is the Unicode fallback count in force. False, with
// nothing done, when the cursor is not on an opening brace.
bool ScaleRichTextGroup(std::u16string_view text, size_t* cursor, std::u16string* out, uint32_t skip, float factor);

// Reads the control word behind a backslash at `position`: the run of ASCII letters (the first
// 127 kept in `name`) with an optional signed decimal parameter (-1 when there is none) and its
// delimiting space, or a control symbol (any other single character; the parameter is left as
// it was). Returns the position behind it.
size_t ReadRichTextControlWord(std::u16string_view text, size_t position, std::u16string* name, int64_t* parameter);
