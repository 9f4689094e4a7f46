// The combo box's classes: the control and its popup list.
#pragma once

#include "kpl/window.h"

namespace kpl::controls {

inline constexpr const char16_t* kComboListClass = u"ComboLBox";

LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboListProc(HWND, UINT, WPARAM, LPARAM);

} // namespace kpl::controls
