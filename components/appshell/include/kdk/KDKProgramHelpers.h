// Helpers that only programs use: 16-byte signatures written as hexadecimal text, four-part
// version numbers, and child elements of an XML node.
#pragma once

#include <cstdint>

#include "kdk/KDKString.h"
#include "kos/KOSCollections.h"
#include "kos/KOSXML.h"

// A version of four parts. Versions are written "a,b,c,d" in the system's files, and the third
// and fourth numbers are kept swapped: the text's third number is part 4.
struct KDK_VERSION {
    uint32_t part1 = 0;
    uint32_t part2 = 0;
    uint32_t part3 = 0;
    uint32_t part4 = 0;
};

// Reads 32 hexadecimal digits into 16 bytes, two digits a byte. A text of any other length
// leaves out unchanged; a pair that does not start with a digit gives 0, a pair whose second
// character is not a digit gives the first digit's value.
void KDKParseHex16(const KDKString& text, uint8_t out[16]);

// Sets out to 0.0.0.0, then reads up to four decimal numbers separated by commas: the first to
// part 1, the second to part 2, the third to part 4, the fourth to part 3. Returns out.
KDK_VERSION* KDKParseVersion(KDK_VERSION* out, const char16_t* text);

// Compares parts 1, 2 and 3 as unsigned numbers: 1, 0 or -1. Part 4 is not compared.
int KDKCompareVersion(KDK_VERSION a, KDK_VERSION b);

// The first child element of parent whose tag name is name, with a reference; null when none.
KOSXMLElement* KDKFindChildElement(KOSXMLNode* parent, const char16_t* name);

// A new list in out (the caller releases it in every case) of parent's child elements, all of
// them when name is null, else those whose tag name is name. True when one was appended.
bool KDKFindChildElements(KOSXMLNode* parent, KOSList** out, const char16_t* name);
