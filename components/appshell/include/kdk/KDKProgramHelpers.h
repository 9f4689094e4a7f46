// Helpers that only programs use: 16-byte signatures written as hexadecimal text, four-part
// version numbers, and child elements of an XML node.
#pragma once

#include <cstdint>

#include "kdk/KDKString.h"
#include "kdk/KDKVersion.h"
#include "kos/KOSCollections.h"
#include "kos/KOSXML.h"


// Reads 32 hexadecimal digits into 16 bytes, two digits a byte. A text of any other length
// leaves out unchanged; a pair that does not start with a digit gives 0, a pair whose second
// character is not a digit gives the first digit's value.
void KDKParseHex16(const KDKString& text, uint8_t out[16]);

// The first child element of parent whose tag name is name, with a reference; null when none.
KOSXMLElement* KDKFindChildElement(KOSXMLNode* parent, const char16_t* name);

// A new list in out (the caller releases it in every case) of parent's child elements, all of
// them when name is null, else those whose tag name is name. True when one was appended.
bool KDKFindChildElements(KOSXMLNode* parent, KOSList** out, const char16_t* name);
