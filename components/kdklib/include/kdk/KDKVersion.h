// Four-part version numbers as the system's files write them ("a,b,c,d").
#pragma once

#include <cstdint>

// A version of four parts. Versions are written "a,b,c,d" in the system's files, and the third
// and fourth numbers are kept swapped: the text's third number is part 4.
struct KDK_VERSION {
    uint32_t part1 = 0;
    uint32_t part2 = 0;
    uint32_t part3 = 0;
    uint32_t part4 = 0;
};

// Sets out to 0.0.0.0, then reads up to four decimal numbers separated by commas: the first to
// part 1, the second to part 2, the third to part 4, the fourth to part 3. Returns out.
KDK_VERSION* KDKParseVersion(KDK_VERSION* out, const char16_t* text);

// Compares parts 1, 2 and 3 as unsigned numbers: 1, 0 or -1. Part 4 is not compared.
int KDKCompareVersion(KDK_VERSION a, KDK_VERSION b);
