// GUID: the 16-byte interface and type identifier in the Windows memory layout
// (u32, u16, u16, eight bytes), as it appears in files, on the wire and in registries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kpl/export.h"

namespace kpl {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

namespace detail {
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr uint64_t HexField(const char* s, int digits)
{
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(s[i]);
        if (d < 0) throw "malformed GUID literal"; // compile-time error in constant evaluation
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}
} // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
consteval GUID MakeGuid(const char (&s)[39])
{
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "malformed GUID literal";
    GUID g{};
    g.Data1 = static_cast<uint32_t>(detail::HexField(s + 1, 8));
    g.Data2 = static_cast<uint16_t>(detail::HexField(s + 10, 4));
    g.Data3 = static_cast<uint16_t>(detail::HexField(s + 15, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::HexField(s + 20, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::HexField(s + 22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<uint8_t>(detail::HexField(s + 25 + 2 * i, 2));
    return g;
}

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Orders ids by their 16-byte memory image, byte by byte as unsigned values.
inline int CompareGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
KPL_API std::string GuidToString(const GUID& g);
KPL_API std::u16string GuidToString16(const GUID& g);
// Accepts the braced form and the bare 36-character form, in either case.
KPL_API bool GuidFromString(std::string_view text, GUID& out);
KPL_API bool GuidFromString16(std::u16string_view text, GUID& out);

} // namespace kpl
