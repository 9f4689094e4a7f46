// Reading a whole text file: UTF-16 with its byte-order mark, or UTF-8 without one.
#pragma once

#include "kdk/KDKString.h"

// Reads the file at `path` into `out`. FF FE starts UTF-16 little-endian text, FE FF big-endian
// (the mark is not part of the text, an odd last byte is dropped); any other file is UTF-8 from
// its first byte. False (out unchanged) when the file cannot be opened or is empty.
bool KDKReadTextFile(const char16_t* path, KDKString& out);
