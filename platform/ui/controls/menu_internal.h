// The menu model as the popup tracker sees it.
#pragma once

#include <string>
#include <vector>

#include "kpl/menu.h"

namespace kpl::controls {

struct MenuItem {
    UINT type = MFT_STRING; // MFT_ bits
    UINT state = 0;         // MFS_ bits
    UINT id = 0;
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
    HBITMAP bitmap = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;

    bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
    bool OwnerDraw() const { return (type & MFT_OWNERDRAW) != 0; }
    bool Disabled() const { return (state & MFS_GRAYED) != 0; }
};

// A copy of the menu's items; false for an unknown menu.
bool SnapshotMenu(HMENU menu, std::vector<MenuItem>* items);
// The menu is the system menu of some window.
bool IsSystemMenuHandle(HMENU menu);
// The window has its own system menu and its Close item is grayed or disabled.
bool IsSystemCloseDisabled(HWND hwnd);

} // namespace kpl::controls
