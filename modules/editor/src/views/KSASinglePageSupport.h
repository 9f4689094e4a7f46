// The page view's use of its scroll window, kept in one place: creating it, making the page
// window its content and reading and setting its two attached scroll bars.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

class KWSRangeWindow;

// The scroll window of `layout` under `parent`, held through its window face; false when the
// window system makes none.
bool KSACreateScrollWindow(const char16_t* layout, uint32_t style, KWSWindow* parent, KWSWindow** out);
// Makes `content` (null: none) the scrolled content of the scroll window.
void KSASetScrollContent(KWSWindow* scrollWindow, KWSWindow* content);
// The attached bar (KWS_SCROLL_BAR_VERTICAL or the horizontal one) when it exists.
KDKPtr<KWSRangeWindow> KSAScrollBar(KWSWindow* scrollWindow, uint32_t which);
// The positions of the horizontal and the vertical bar; `missing` for a bar that does not exist
// or is hidden.
KOS_POINTF KSAScrollBarPositions(KWSWindow* scrollWindow, float missing);
// Sets each bar that exists and is visible to its position.
void KSASetScrollBarPositions(KWSWindow* scrollWindow, int32_t x, int32_t y);
