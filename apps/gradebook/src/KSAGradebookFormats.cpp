#include "KSAGradebookFormats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kdk/KDKString.h"

namespace {

std::u16string Wide(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

std::u16string Tenths(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
    return Wide(buffer);
}

bool AllDigits(std::u16string_view text)
{
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

bool ReadFloat(std::u16string_view text, float* out)
{
    char narrow[64];
    size_t n = 0;
    for (char16_t c : text) {
        if (c > 0x7F || n + 1 >= sizeof narrow) break;
        narrow[n++] = static_cast<char>(c);
    }
    narrow[n] = 0;
    char* end = nullptr;
    const float value = std::strtof(narrow, &end);
    if (end == narrow) return false;
    *out = value;
    return true;
}

float RoundTenth(float value)
{
    const float scale = 10.0f;
    return std::floor(value * scale + 0.5f) / scale;
}

std::u16string FormatScore(float value) { return Tenths(RoundTenth(value)); }

std::u16string FormatPair(float earned, float possible)
{
    return Tenths(RoundTenth(earned)) + u"/" + Tenths(RoundTenth(possible));
}

std::u16string FormatScoreOfPossible(float earned, float possible)
{
    std::u16string text = Tenths(earned) + u"/" + Tenths(possible) + u" ";
    if (std::fabs(possible) <= 0.0001f) return text + u"(--)";
    const float percent = earned / possible * 100.0f;
    return text + u"(" + Tenths(percent) + u"%)";
}

std::u16string ResponseLetters(int32_t type, int32_t bits)
{
    std::u16string text;
    if (type == 2) {
        for (int i = 0; i < 5; ++i)
            if ((bits & (1 << i)) != 0) text.push_back(static_cast<char16_t>(u'A' + i));
    } else if (type == 1) {
        if ((bits & 1) != 0) text.push_back(u'T');
        if ((bits & 2) != 0) text.push_back(u'F');
    }
    return text;
}

int32_t LettersToBits(const std::u16string& text)
{
    int32_t bits = 0;
    for (char16_t c : text) {
        const char16_t upper = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        if (upper >= u'A' && upper <= u'E') bits |= 1 << (upper - u'A');
        else if (upper == u'T') bits |= 1;
        else if (upper == u'F') bits |= 2;
    }
    return bits;
}

std::u16string FormatDayHeader(const std::u16string& order, const char16_t* mdy, const char16_t* dmy,
                               const char16_t* ymd, int year, int month, int day)
{
    KDKString text;
    if (order == u"MDY" && mdy != nullptr) text.Format(mdy, month, day, year);
    else if (order == u"DMY" && dmy != nullptr) text.Format(dmy, day, month, year);
    else if (order == u"YMD" && ymd != nullptr) text.Format(ymd, year, month, day);
    else return {};
    return text.GetBuffer() != nullptr ? std::u16string(text.GetBuffer()) : std::u16string();
}

bool ParsePoints(const std::u16string& text, float* out)
{
    if (text.empty()) {
        *out = -1.0f;
        return true;
    }
    float value = 0;
    if (!ReadFloat(text, &value) || !(value >= 0.0f && value <= 1000.0f)) return false;
    *out = value;
    return true;
}

float ParsePercent(std::u16string_view text)
{
    std::u16string_view part = text;
    const size_t open = text.size() > 1 ? text.find(u'(', 1) : std::u16string_view::npos;
    if (open != std::u16string_view::npos) {
        const size_t percent = text.find(u'%', open + 1);
        part = text.substr(open + 1, percent == std::u16string_view::npos ? std::u16string_view::npos : percent - open - 1);
    }
    float value = 0;
    return ReadFloat(part, &value) ? value : -1.0f;
}

int CompareCellText(std::u16string_view a, std::u16string_view b, bool descending)
{
    int order = 0;
    if (AllDigits(a) && AllDigits(b) && a.size() != b.size()) order = a.size() < b.size() ? -1 : 1;
    else order = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -order : order;
}
