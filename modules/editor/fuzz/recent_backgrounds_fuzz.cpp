// The stored recent background list, from arbitrary bytes: records of one tag byte (bit 0 Mode
// or File, bits 1-3 the entry number 0-7), a 16-bit little-endian length and that many bytes
// give the values the store holds. Loading must ask only for File/Mode 0-3, keep at most four
// distinct non-empty paths without a zero unit, and what it keeps must encode and decode back
// to the same path and mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dialogs/KSARecentBackgrounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::map<std::u16string, std::vector<uint8_t>> store;
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t tag = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const char16_t* word = (tag & 1) != 0 ? u"Mode" : u"File";
        store[KSARecentBackgrounds::ValueName(word, (tag >> 1) & 7)].assign(data + at + 3, data + at + 3 + length);
        at += 3 + length;
    }
    KSARecentBackgrounds recent;
    recent.LoadFrom([&](const std::u16string& name, std::vector<uint8_t>& bytes) {
        const char16_t last = name.back();
        if (name.size() != 6 || last < u'0' || last > u'3') std::abort();
        const auto found = store.find(name);
        if (found == store.end()) return false;
        bytes = found->second;
        return true;
    });
    const auto& paths = recent.Paths();
    if (paths.size() > KSARecentBackgrounds::kMaxEntries) std::abort();
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::u16string& path = paths[i];
        if (path.empty() || path.find(u'\0') != std::u16string::npos) std::abort();
        if (std::count(paths.begin(), paths.end(), path) != 1) std::abort();
        std::u16string decoded;
        uint32_t mode = 0;
        if (!KSARecentBackgrounds::DecodePair(KSARecentBackgrounds::EncodeFile(path),
                                              KSARecentBackgrounds::EncodeMode(recent.ModeOf(path)), decoded, mode) ||
            decoded != path || mode != recent.ModeOf(path))
            std::abort();
    }
    recent.RemoveAll();
    if (!recent.Paths().empty()) std::abort();
    return 0;
}
