// The command lines of programs: parsed into arguments and bracket arguments, and read for the
// start flags.
#pragma once

#include <cstdint>

#include "kos/KOSCore.h"

// Start flags (KOSCore::GetStartFlags).
inline constexpr uint32_t KOS_START_FLAG_INSTALL = 0x1;
inline constexpr uint32_t KOS_START_FLAG_SILENT = 0x2;

// Parses a command line: arguments separated by spaces, double quotes around parts with spaces,
// switches ('-' first) left out, "<x>" tokens as bracket arguments. Inside double quotes \" is a
// literal quote and backslashes before a quote are doubled (2n backslashes and a quote give n
// and close the part, 2n+1 give n and a literal quote); backslashes anywhere else are text. A
// line without \" keeps every backslash as text. Null for a null or empty text or one
// without any argument. Free it with KOSFreeCommandLine.
KOS_COMMAND_LINE* KOSParseCommandLine(const char16_t* text);
void KOSFreeCommandLine(KOS_COMMAND_LINE* line);

// The start flags of a command line: "-install" and "-silent" count only as whole switches
// outside double quotes, so a document path that contains either text changes nothing.
uint32_t KOSReadStartFlags(const char16_t* text);
