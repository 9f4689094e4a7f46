#include "kpl/guid.h"

#include <cstdio>

namespace kpl {

std::string GuidToString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::u16string GuidToString16(const GUID& g)
{
    std::string s = GuidToString(g);
    return std::u16string(s.begin(), s.end());
}

bool GuidFromString(std::string_view text, GUID& out)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    auto field = [&](size_t pos, int digits, uint64_t& v) {
        v = 0;
        for (int i = 0; i < digits; ++i) {
            int d = detail::HexDigit(text[pos + static_cast<size_t>(i)]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t v;
    GUID g{};
    if (!field(0, 8, v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!field(9, 4, v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!field(14, 4, v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!field(19 + 2 * static_cast<size_t>(i), 2, v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!field(24 + 2 * static_cast<size_t>(i), 2, v)) return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    out = g;
    return true;
}

bool GuidFromString16(std::u16string_view text, GUID& out)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        narrow.push_back(static_cast<char>(c));
    }
    return GuidFromString(narrow, out);
}

} // namespace kpl
