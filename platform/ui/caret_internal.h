// The caret's part in painting: EndPaint draws the thread's caret over what the window painted.
#pragma once

#include "kpl/gdi.h"
#include "kpl/window.h"

namespace kpl::internal {
void DrawCaretOver(HWND hwnd, HDC dc);
} // namespace kpl::internal
