#include "KOSXMLCharacters.h"

#include <expat.h>

#include <string>

namespace {

bool IsAsciiNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
}

bool IsAsciiNameChar(char16_t c)
{
    return IsAsciiNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// Which characters beyond ASCII may stand in names depends on the reader's own character
// tables, so such a name is put to the reader itself as an empty element.
bool ReaderTakesName(std::u16string_view name)
{
    std::u16string probe;
    probe.reserve(name.size() + 4);
    probe += u'\uFEFF';
    probe += u'<';
    probe += name;
    probe += u"/>";
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    const bool taken = XML_Parse(parser, reinterpret_cast<const char*>(probe.data()),
                                 static_cast<int>(probe.size() * sizeof(char16_t)), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return taken;
}

} // namespace

bool KOSXMLIsText(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\r') return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool KOSXMLIsName(std::u16string_view name)
{
    if (name.empty()) return false;
    bool ascii = IsAsciiNameStart(name[0]) || name[0] >= 0x80;
    if (!ascii) return false;
    ascii = name[0] < 0x80;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] >= 0x80) {
            ascii = false;
        } else if (!IsAsciiNameChar(name[i])) {
            return false;
        }
    }
    // An ASCII name is decided here; the probe decides the others (and only for text it can
    // carry: an unpaired surrogate would be taken as half of a pair by the UTF-16 decoder).
    return ascii || (KOSXMLIsText(name) && ReaderTakesName(name));
}

bool KOSXMLIsTarget(std::u16string_view target)
{
    if (!KOSXMLIsName(target)) return false;
    if (target.size() != 3) return true;
    return !((target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l');
}
