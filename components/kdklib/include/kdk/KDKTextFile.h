// Reading whole text files and text streams: UTF-16 with its byte-order mark, or UTF-8 without one.
//
// Every reader stops at KDK_TEXT_MAX_BYTES: a longer text is refused rather than cut short or
// held in memory whole. A reader that fails leaves its `out` as it was.
#pragma once

#include <cstdint>

#include "kdk/KDKString.h"
#include "kos/KOSIO.h"

// The most bytes of text a reader takes in (16 MiB).
inline constexpr uint32_t KDK_TEXT_MAX_BYTES = 16u << 20;

// Reads the file at `path` into `out`. FF FE starts UTF-16 little-endian text, FE FF big-endian
// (the mark is not part of the text, an odd last byte is dropped); any other file is UTF-8 from
// its first byte. False (out unchanged) when the file cannot be opened, is empty, is longer than
// KDK_TEXT_MAX_BYTES, or cannot be read to its end.
bool KDKReadTextFile(const char16_t* path, KDKString& out);

// Appends to `out` the 16-bit units from the stream's position to its end, in the given byte
// order; an odd last byte is dropped. False (out unchanged) when a read fails before the end or
// more than KDK_TEXT_MAX_BYTES remain.
bool KDKReadUTF16Text(KOSIO* stream, bool littleEndian, KDKString& out);

// Replaces `out` with the whole stream, from offset 0, taken as UTF-8 (a UTF-8 byte-order mark
// stays in the text; ill-formed UTF-8 gives the empty text). False (out unchanged) when the size
// is unknown or above KDK_TEXT_MAX_BYTES, or when the stream delivers fewer bytes than its size.
bool KDKReadUTF8Text(KOSIO* stream, KDKString& out);
