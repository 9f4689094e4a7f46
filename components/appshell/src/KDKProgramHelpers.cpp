#include "kdk/KDKProgramHelpers.h"

#include <cstdio>
#include <string>

#include "kdk/KDKXML.h"
#include "kpl/text.h"

void KDKParseHex16(const KDKString& text, uint8_t out[16])
{
    const char16_t* buffer = text.GetBuffer();
    std::string narrow = buffer != nullptr ? kpl::ToUtf8(std::u16string_view(buffer, text.GetLength())) : std::string();
    if (narrow.size() != 32) return;
    for (size_t i = 0; i < 16; ++i) {
        char pair[3] = {narrow[2 * i], narrow[2 * i + 1], '\0'};
        unsigned int value = 0;
        if (std::sscanf(pair, "%x", &value) != 1) value = 0;
        out[i] = static_cast<uint8_t>(value & 0xFF);
    }
}

bool KDKFindChildElements(KOSXMLNode* parent, KOSList** out, const char16_t* name)
{
    *out = nullptr;
    return KDKXMLGetChildElements(parent, name, out);
}
