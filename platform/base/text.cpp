#include "kpl/text.h"

#include <cstdint>

namespace kpl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char32_t CombineSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends a code point as UTF-16; surrogate values and values past U+10FFFF become U+FFFD.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Standard UTF-8 bit layout for any value up to 0x1FFFFF (lone surrogates included).
void AppendUtf8(std::string& out, char32_t cp)
{
    auto byte = [&](char32_t b) { out.push_back(static_cast<char>(static_cast<uint8_t>(b))); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

struct Utf8Step {
    char32_t cp;    // the decoded value when ok
    size_t length;  // bytes consumed: the sequence, or its maximal ill-formed prefix (>= 1)
    bool ok;
};

// Decodes the sequence starting at text[i] (i < text.size()) under the well-formedness table of
// the Unicode standard.
Utf8Step DecodeUtf8(std::string_view text, size_t i)
{
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) return {b0, 1, true};

    size_t trail;
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trail = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trail = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trail = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false}; // continuation byte, C0/C1 overlong lead, F5-FF
    }

    for (size_t k = 1; k <= trail; ++k) {
        if (i + k >= text.size()) return {0, k, false};
        const auto b = static_cast<uint8_t>(text[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, trail + 1, true};
}

} // namespace

bool Utf16ToUtf8(std::u16string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (IsHighSurrogate(u)) {
            if (i + 1 == text.size()) {
                out.clear();
                return false;
            }
            if (IsLowSurrogate(text[i + 1])) u = CombineSurrogates(u, text[++i]);
        }
        AppendUtf8(out, u);
    }
    return true;
}

bool Utf8ToUtf16(std::string_view text, std::u16string& out)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Utf8Step s = DecodeUtf8(text, i);
        if (!s.ok) {
            out.clear();
            return false;
        }
        AppendUtf16(out, s.cp);
        i += s.length;
    }
    return true;
}

std::u16string Utf8ToUtf16Lossy(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Utf8Step s = DecodeUtf8(text, i);
        AppendUtf16(out, s.ok ? s.cp : kReplacement);
        i += s.length;
    }
    return out;
}

std::u32string Utf16ToUtf32(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            u = CombineSurrogates(u, text[++i]);
        out.push_back(u);
    }
    return out;
}

std::u16string Utf32ToUtf16(std::u32string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t cp : text) AppendUtf16(out, cp);
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

size_t StrLen16(const char16_t* s)
{
    if (!s) return 0;
    return std::char_traits<char16_t>::length(s);
}

namespace {

template <typename Fold>
int CompareFolded(std::u16string_view a, std::u16string_view b, Fold fold)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = fold(a[i]);
        const int cb = fold(b[i]);
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::u16string_view ViewOf(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

int Identity(char16_t c) { return c; }
int Lower(char16_t c) { return ToLower16(c); }

} // namespace

int Compare16(std::u16string_view a, std::u16string_view b) { return CompareFolded(a, b, Identity); }
int Compare16(const char16_t* a, const char16_t* b) { return Compare16(ViewOf(a), ViewOf(b)); }

int CompareNoCase16(std::u16string_view a, std::u16string_view b) { return CompareFolded(a, b, Lower); }
int CompareNoCase16(const char16_t* a, const char16_t* b) { return CompareNoCase16(ViewOf(a), ViewOf(b)); }

namespace {

// Latin Extended-A alternates upper/lower case in pairs; in these stretches the upper-case
// letter sits at the odd position.
bool ExtAUpperIsOdd(char16_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }
bool ExtAHasCase(char16_t c)
{
    return c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178;
}

} // namespace

char16_t ToLower16(char16_t c)
{
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c == 0x178) return 0xFF;
    if (ExtAHasCase(c)) {
        const bool upper = ((c & 1) != 0) == ExtAUpperIsOdd(c);
        return upper ? static_cast<char16_t>(c + 1) : c;
    }
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return static_cast<char16_t>(c + 0x20);
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

char16_t ToUpper16(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (ExtAHasCase(c)) {
        const bool upper = ((c & 1) != 0) == ExtAUpperIsOdd(c);
        return upper ? c : static_cast<char16_t>(c - 1);
    }
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return static_cast<char16_t>(c - 0x20);
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

std::u16string ToLower16(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) c = ToLower16(c);
    return out;
}

std::u16string ToUpper16(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) c = ToUpper16(c);
    return out;
}

} // namespace kpl
