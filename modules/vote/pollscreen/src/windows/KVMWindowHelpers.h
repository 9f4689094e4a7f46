// Small helpers the vote view's windows share.
#pragma once

#include <string>

#include "kws/KWSWindow.h"

// Whether two windows are the same window (by window number); false for a null one.
inline bool KVMSameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

// `text` with A to Z lowered, the way the class list and the tiles compare names.
inline std::u16string KVMLowered(const std::u16string& text)
{
    std::u16string lowered = text;
    for (char16_t& c : lowered)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return lowered;
}
