// KGSEmfWriter builds an enhanced metafile in memory record by record: the records the rich-text
// layout emits, and any record given as words. The header's bounds, frame, record count and
// handle count are filled in when the metafile is finished.
//
// Records written here (little-endian; offsets from the record's type field):
//   EMR_EXTCREATEFONTINDIRECTW (82): 8 ihFont, 12 LOGFONTW (height, width, escapement,
//     orientation, weight, italic, underline, strike-out, charset, 4 precision/quality/pitch
//     bytes, 40 face name of 32 UTF-16 units)
//   EMR_EXTTEXTOUTW (84): 8 bounds, 24 graphics mode, 28 x and 32 y scale, 36 EMRTEXT
//     (reference point, chars, offString, options, rectangle, offDx), then the text padded to 4
//     bytes and one i32 advance per unit
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kpl/metafile.h"

class KGSEmfWriter {
public:
    // A metafile of `width` x `height` pixels on the reference device of 1024 x 768 pixels and
    // 320 x 240 mm (the screen reports no physical size).
    KGSEmfWriter(int32_t width, int32_t height);

    // A record of 32-bit words.
    void Record(uint32_t type, std::initializer_list<uint32_t> words);
    static uint32_t Float(float f);
    // EMR_EXTCREATEFONTINDIRECTW into a new handle, answered.
    uint32_t CreateFont(const std::u16string& face, int32_t height, bool bold, bool italic, bool underline,
                        bool strike);
    // The same into a handle the caller names (one below ReserveHandles).
    void CreateFontAt(uint32_t handle, const std::u16string& face, int32_t height, bool bold, bool italic,
                      bool underline, bool strike);
    uint32_t CreateBrush(uint32_t colorref);
    void SelectObject(uint32_t handle) { Record(37, {handle}); }
    void DeleteObject(uint32_t handle) { Record(40, {handle}); }
    // EMR_EXTTEXTOUTW at the reference point with one advance per UTF-16 unit.
    void TextOut(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& advances);
    // A record of raw bytes (the payload after the type and size fields).
    void Raw(uint32_t type, const std::vector<uint8_t>& payload);
    // Object handles below `count` are named by the caller's own records.
    void ReserveHandles(uint32_t count) { m_nextHandle = count > m_nextHandle ? count : m_nextHandle; }
    // The size the header's bounds and frame describe (at least 1 x 1 when finished).
    void SetSize(int32_t width, int32_t height) { m_width = width; m_height = height; }
    // The records written so far, after the header's place (88 bytes), and the handle count.
    std::vector<uint8_t> Records() const { return {m_bytes.begin() + 88, m_bytes.end()}; }
    uint32_t HandleCount() const { return m_nextHandle; }
    // Appends EMR_EOF and makes the metafile; the writer is spent.
    kpl::HENHMETAFILE Finish();

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_records = 0;
    uint32_t m_nextHandle = 1;
    int32_t m_width, m_height;
};
