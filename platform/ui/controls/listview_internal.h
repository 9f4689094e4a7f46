// The list view's classes: the list and its column header.
#pragma once

#include "kpl/window.h"

namespace kpl::controls {

LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT HeaderProc(HWND, UINT, WPARAM, LPARAM);

// The sum of the header's column widths.
int HeaderTotalWidth(HWND header);
// The header's titles follow the list scrolled `offset` pixels sideways.
void HeaderSetOffset(HWND header, int offset);

} // namespace kpl::controls
