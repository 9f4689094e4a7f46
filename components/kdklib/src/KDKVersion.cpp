#include "kdk/KDKVersion.h"

#include <cstdio>
#include <string>

#include "kpl/text.h"

KDK_VERSION* KDKParseVersion(KDK_VERSION* out, const char16_t* text)
{
    *out = KDK_VERSION{};
    if (text == nullptr) return out;
    std::string narrow = kpl::ToUtf8(text);
    int numbers[4] = {0, 0, 0, 0};
    // Numbers that are missing keep their 0: sscanf stops at the first that does not match.
    std::sscanf(narrow.c_str(), "%d,%d,%d,%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
    out->part1 = static_cast<uint32_t>(numbers[0]);
    out->part2 = static_cast<uint32_t>(numbers[1]);
    out->part4 = static_cast<uint32_t>(numbers[2]);
    out->part3 = static_cast<uint32_t>(numbers[3]);
    return out;
}

int KDKCompareVersion(KDK_VERSION a, KDK_VERSION b)
{
    const uint32_t left[3] = {a.part1, a.part2, a.part3};
    const uint32_t right[3] = {b.part1, b.part2, b.part3};
    for (int i = 0; i < 3; ++i) {
        if (left[i] > right[i]) return 1;
        if (left[i] < right[i]) return -1;
    }
    return 0;
}
