// KOSXMLCharacters: what XML 1.0 text can hold, as the core's reader (Expat) accepts it.
//
// The writer relies on these so that every document it writes reads back: a name or a text it
// cannot represent is refused before anything is written, and the factory refuses such names
// when nodes are made.
#pragma once

#include <string_view>

// A character that may stand in XML text (raw or as a reference): TAB, LF, CR, U+0020 to
// U+D7FF, U+E000 to U+FFFD and the pairs of surrogates. Control characters, U+FFFE, U+FFFF and
// surrogates without their partner are not.
bool KOSXMLIsText(std::u16string_view text);

// A name the reader takes for an element or an attribute (no namespace processing, so colons
// are ordinary name characters). Not empty.
bool KOSXMLIsName(std::u16string_view name);

// A processing-instruction target: a name other than "xml" in any case.
bool KOSXMLIsTarget(std::u16string_view target);
