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

// ---- Menu bars ---------------------------------------------------------------------------------

constexpr LONG kMenuBarHeight = 20; // SM_CYMENU

// A window's menu bar: items left to right in rows of one height (the tallest item, at least
// SM_CYMENU); an item that does not fit in the rest of a row starts the next one. Rectangles
// are in window coordinates (from the window's top-left corner, below a drawn caption).
struct MenuBarLayout {
    HMENU menu = nullptr;
    std::vector<MenuItem> items;
    std::vector<RECT> rects;
    RECT strip{}; // the whole bar, every row
    LONG height = 0; // strip.bottom - strip.top
};
// The bar of `owner` (GetMenu) at the window's present width; false when it has none.
// Owner-drawn items are measured by it.
bool LayOutMenuBar(HWND owner, MenuBarLayout* out);
// Paints the bar of `owner` into `dc`, whose (0, 0) is the window's top-left corner.
void PaintMenuBar(HWND owner, HDC dc);
// Records `menu` as the bar of a window being created (its frame is worked out next).
void AttachMenuBar(HWND hwnd, HMENU menu);
// Opens the bar item under the screen point (a press on the bar).
void TrackMenuBarAt(HWND owner, POINT screen);
// Opens the bar item with the mnemonic `ch`, or the first item for 0 (SC_KEYMENU).
void TrackMenuBarByKey(HWND owner, char16_t ch);

} // namespace kpl::controls
