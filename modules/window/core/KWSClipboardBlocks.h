// The clipboard's memory blocks: how texts, rich texts, file lists and raw data are laid out in
// global memory blocks on the clipboard and in drag data. Every reader takes the block's size
// from GlobalSize and never reads past it, so a block from another program cannot overrun it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/clipboard.h"

class KOSData;
class KOSList;
class KOSString;

// The clipboard format of "Rich Text Format".
kpl::UINT KWSRichTextFormat();

// A movable, zero-initialised copy of a block; null for a null or stale block.
kpl::HGLOBAL KWSCopyGlobal(kpl::HGLOBAL block);
// A movable block with the data's bytes.
kpl::HGLOBAL KWSGlobalFromData(KOSData* data);
// A new data object with a copy of the block's bytes (the whole block); null for a null block.
bool KWSDataFromGlobal(kpl::HGLOBAL block, KOSData** out);

// A shareable block with the text, a CR put before every LF, and its terminating zero.
kpl::HGLOBAL KWSGlobalFromText(std::u16string_view text);
// The text of a CF_UNICODETEXT block (up to its zero or its end) with every CR removed.
std::u16string KWSTextFromGlobal(kpl::HGLOBAL block);
// A shareable block with the text in UTF-8 and its zero.
kpl::HGLOBAL KWSGlobalFromNarrowText(std::u16string_view text);

// A DROPFILES block: header (files at 20, wide), each path with its zero, one more zero.
kpl::HGLOBAL KWSGlobalFromFileList(const std::vector<std::u16string>& paths);
// The paths of a DROPFILES block, wide or narrow (UTF-8) as its flag says, up to the empty
// entry or the block's end; empty for a malformed header.
std::vector<std::u16string> KWSFileListFromGlobal(kpl::HGLOBAL block);

// For every backslash, the letters after it form a control word: true when one is in `words`.
bool KWSRtfHasControlWord(std::u16string_view rtf, const std::vector<std::u16string_view>& words);
// The RTF of a rich-text block (UTF-8 up to its zero or end), or false when it holds any of the
// words "pict", "object", "do", "shp", "shppict" or "trowd" (pictures, objects, drawings,
// shapes, table rows) or is not UTF-8.
bool KWSScanRtfControlWords(kpl::HGLOBAL block, std::u16string* rtf);
