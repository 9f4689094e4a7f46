// Writing the document model as RTF, in the dialect the reader reads: reading the output gives
// back an equal document (the reader's documents never hold runs without text; a run without
// text that a caller made is not kept).
//
// The output is 7-bit ASCII: every character outside printable ASCII is written as a Unicode
// escape (\uN with \uc1 and '?' as the fallback), except tabs (\tab), line breaks (\line),
// no-break spaces (\~), soft hyphens (\-) and no-break hyphens (\_). Every paragraph is written
// with \pard and its own properties, then its runs as changes of format, then \par.
#pragma once

#include <string>

#include "krtf/RtfDocument.h"

namespace krtf {

std::string WriteRtf(const RtfDocument& doc);

// The same text as UTF-16, the form in which the system passes RTF around.
std::u16string WriteRtf16(const RtfDocument& doc);

} // namespace krtf
