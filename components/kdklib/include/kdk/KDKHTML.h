// Text written into HTML.
#pragma once

#include <string>
#include <string_view>

// `text` as HTML character data or as a quoted attribute value: & < > " ' become references.
std::u16string KDKEscapeHTML(std::u16string_view text);
