// Small helpers the vote view's windows share.
#pragma once

#include <algorithm>
#include <string>

#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"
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

// `image` scaled down (never up) into `rect` with its proportions, centred; nothing for a null or
// empty image.
inline void KVMDrawImageFitted(KGSGraphics* graphics, KGSImage* image, const KOSRECT& rect)
{
    if (graphics == nullptr || image == nullptr) return;
    const auto w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    if (w <= 0 || h <= 0) return;
    const float left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    const float top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    const float scale = std::min({1.0f, (right - left) / w, (bottom - top) / h});
    const float dw = w * scale, dh = h * scale;
    const float x = left + (right - left - dw) * 0.5f, y = top + (bottom - top - dh) * 0.5f;
    graphics->DrawImage(image, 0, 0, w, h, x, y, x + dw, y + dh);
}
