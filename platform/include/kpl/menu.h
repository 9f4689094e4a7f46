// Menus: menu handles with string, separator, owner-drawn and sub-menu items, the system menu of
// a window, and popup menus tracked in a nested loop.
//
// A menu belongs to the process (any thread of it may change it). A popup menu is shown by
// TrackPopupMenu(Ex) in a top-most popup window of class "#32768" (one per open level) owned by
// the tracking window; the call returns when an item is chosen or the menu is dismissed.
// Owner-drawn items are measured (WM_MEASUREITEM) and drawn (WM_DRAWITEM, CtlType ODT_MENU) by
// the window that tracks the menu.
#pragma once

#include <cstdint>

#include "kpl/controls.h"
#include "kpl/export.h"
#include "kpl/window.h"

namespace kpl {

// ---- Messages ----------------------------------------------------------------------------------
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117; // wParam the HMENU, lParam MAKELPARAM(position, is system menu)
constexpr UINT WM_MENUSELECT = 0x011F;    // wParam MAKEWPARAM(id or position, MF_ flags), lParam the HMENU
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_UNINITMENUPOPUP = 0x0125;
constexpr UINT WM_MENUCOMMAND = 0x0126;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;

// ---- Item flags (AppendMenuW, InsertMenuW, EnableMenuItem, CheckMenuItem, GetMenuState) --------
constexpr UINT MF_INSERT = 0x00000000;
constexpr UINT MF_CHANGE = 0x00000080;
constexpr UINT MF_APPEND = 0x00000100;
constexpr UINT MF_DELETE = 0x00000200;
constexpr UINT MF_REMOVE = 0x00001000;
constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_BYPOSITION = 0x00000400;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
constexpr UINT MF_UNCHECKED = 0x00000000;
constexpr UINT MF_CHECKED = 0x00000008;
constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_BITMAP = 0x00000004;
constexpr UINT MF_OWNERDRAW = 0x00000100;
constexpr UINT MF_POPUP = 0x00000010;
constexpr UINT MF_MENUBARBREAK = 0x00000020;
constexpr UINT MF_MENUBREAK = 0x00000040;
constexpr UINT MF_UNHILITE = 0x00000000;
constexpr UINT MF_HILITE = 0x00000080;
constexpr UINT MF_DEFAULT = 0x00001000;
constexpr UINT MF_SYSMENU = 0x00002000;
constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
constexpr UINT MF_MOUSESELECT = 0x00008000;

// ---- MENUITEMINFOW -----------------------------------------------------------------------------
constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFT_RADIOCHECK = 0x00000200;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RIGHTORDER = 0x00002000;
constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;

constexpr UINT MFS_GRAYED = 0x00000003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_UNHILITE = MF_UNHILITE;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;

constexpr UINT MIIM_STATE = 0x00000001;
constexpr UINT MIIM_ID = 0x00000002;
constexpr UINT MIIM_SUBMENU = 0x00000004;
constexpr UINT MIIM_CHECKMARKS = 0x00000008;
constexpr UINT MIIM_TYPE = 0x00000010;
constexpr UINT MIIM_DATA = 0x00000020;
constexpr UINT MIIM_STRING = 0x00000040;
constexpr UINT MIIM_BITMAP = 0x00000080;
constexpr UINT MIIM_FTYPE = 0x00000100;

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    char16_t* dwTypeData; // the text (MIIM_STRING / MIIM_TYPE with MFT_STRING)
    UINT cch;             // in: the buffer's size in units; out: the text's length
    HBITMAP hbmpItem;
};

// ---- MENUINFO ----------------------------------------------------------------------------------
constexpr DWORD MIM_MAXHEIGHT = 0x00000001;
constexpr DWORD MIM_BACKGROUND = 0x00000002;
constexpr DWORD MIM_HELPID = 0x00000004;
constexpr DWORD MIM_MENUDATA = 0x00000008;
constexpr DWORD MIM_STYLE = 0x00000010;
constexpr DWORD MIM_APPLYTOSUBMENUS = 0x80000000;

constexpr DWORD MNS_NOCHECK = 0x80000000;
constexpr DWORD MNS_MODELESS = 0x40000000;
constexpr DWORD MNS_DRAGDROP = 0x20000000;
constexpr DWORD MNS_AUTODISMISS = 0x10000000;
constexpr DWORD MNS_NOTIFYBYPOS = 0x08000000;
constexpr DWORD MNS_CHECKORBMP = 0x04000000;

struct MENUINFO {
    DWORD cbSize;
    DWORD fMask;
    DWORD dwStyle;
    UINT cyMax;
    HBRUSH hbrBack;
    DWORD dwContextHelpID;
    ULONG_PTR dwMenuData;
};

// ---- TrackPopupMenu(Ex) flags -------------------------------------------------------------------
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RECURSE = 0x0001;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_HORIZONTAL = 0x0000;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_NOANIMATION = 0x4000;

// The rectangle (screen coordinates) the menu must not cover.
struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

// The class of the popup windows that show tracked menus.
inline constexpr const char16_t* POPUPMENU_CLASS = u"#32768";

// ---- Menus -------------------------------------------------------------------------------------

// CreateMenu / CreatePopupMenu: an empty menu bar or popup menu.
KPL_API HMENU CreateMenu();
KPL_API HMENU CreatePopupMenu();
// DestroyMenu: destroys the menu and its sub-menus. False with ERROR_INVALID_MENU_HANDLE for an
// unknown handle. Destroying a menu while it is tracked dismisses it.
KPL_API bool DestroyMenu(HMENU menu);
KPL_API bool IsMenu(HMENU menu);

// AppendMenuW / InsertMenuW: a string (MF_STRING, `item` the text), separator (MF_SEPARATOR),
// owner-drawn (MF_OWNERDRAW, `item` the item data) or sub-menu (MF_POPUP, `id` the HMENU) item,
// with the MF_ state flags. InsertMenuW inserts before the item named by `position` (by command
// or MF_BYPOSITION); position -1 by position appends.
// Notes: MF_BITMAP items are not supported (false, ERROR_NOT_SUPPORTED). The menu keeps its
// own copy of the text.
KPL_API bool AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const char16_t* item);
KPL_API bool InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char16_t* item);

// InsertMenuItemW: inserts the item described by `info` before `item` (a command id, or a
// position when byPosition; a position at or beyond the count appends).
// Notes: MIIM_BITMAP, MIIM_CHECKMARKS and MFT_BITMAP are kept but not drawn.
KPL_API bool InsertMenuItemW(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info);
// GetMenuItemInfoW / SetMenuItemInfoW: the fields named by fMask (cbSize the whole record or
// the record without hbmpItem). Get copies the text into dwTypeData (cut to cch - 1 units,
// terminated) and sets cch to the units copied; with a null dwTypeData or cch 0 it sets cch to
// the text's length.
KPL_API bool GetMenuItemInfoW(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW* info);
KPL_API bool SetMenuItemInfoW(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info);

// RemoveMenu: removes the item (a sub-menu is kept, not destroyed). DeleteMenu: removes it and
// destroys its sub-menu.
KPL_API bool RemoveMenu(HMENU menu, UINT position, UINT flags);
KPL_API bool DeleteMenu(HMENU menu, UINT position, UINT flags);

// GetMenuItemCount: the number of items, -1 with ERROR_INVALID_MENU_HANDLE.
KPL_API int GetMenuItemCount(HMENU menu);
// GetMenuItemID: the id of the item at a position; -1 (0xFFFFFFFF) for an item that opens a
// sub-menu, an item whose id is 0 (separators as a rule) or a position with no item.
KPL_API UINT GetMenuItemID(HMENU menu, int position);
// GetSubMenu: the sub-menu of the item at a position, or null.
KPL_API HMENU GetSubMenu(HMENU menu, int position);
// GetMenuState: the item's MF_ type and state flags (for an item that opens a sub-menu: its
// item count in the high byte); -1 when there is no such item.
KPL_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// GetMenuStringW: copies the item's text (cut to fit, terminated); returns its length without
// the terminator. With a null buffer or size 0: the length.
KPL_API int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int size, UINT flags);

// EnableMenuItem: MF_ENABLED, MF_GRAYED or MF_DISABLED for the item; returns the previous state
// (MF_ENABLED, MF_GRAYED, MF_DISABLED or both), -1 when there is no such item.
KPL_API int EnableMenuItem(HMENU menu, UINT item, UINT flags);
// CheckMenuItem: MF_CHECKED or MF_UNCHECKED; returns the previous one, -1 when there is none.
KPL_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);

// SetMenuDefaultItem / GetMenuDefaultItem: the one item shown as the default (-1: none). Get
// answers -1 when there is none. Notes: the GMDI_ flags of Get are accepted and ignored.
KPL_API bool SetMenuDefaultItem(HMENU menu, UINT item, bool byPosition);
KPL_API UINT GetMenuDefaultItem(HMENU menu, bool byPosition, UINT flags);

// SetMenuInfo / GetMenuInfo: the menu's style (MNS_), menu data and maximum height
// (MIM_APPLYTOSUBMENUS passes the setting on to every sub-menu).
// Notes: the background brush and help id are kept but not used.
KPL_API bool SetMenuInfo(HMENU menu, const MENUINFO* info);
KPL_API bool GetMenuInfo(HMENU menu, MENUINFO* info);

// ---- Menu bars and the system menu -------------------------------------------------------------

// SetMenu / GetMenu: the menu bar of a top-level window (null removes it). SetMenu fails with
// ERROR_INVALID_PARAMETER for a child window. The bar is drawn in a strip at the top of the
// window's non-client area, its items in one row from the left (owner-drawn items measured and
// drawn by the window: WM_MEASUREITEM / WM_DRAWITEM, the item being opened drawn with
// ODS_SELECTED and ODA_SELECT before its popup is created). The strip is SM_CYMENU high, or as
// high as the tallest item. A press on an item, F10, a lone Alt, or Alt with an item's mnemonic
// (WM_SYSCOMMAND SC_KEYMENU from DefWindowProc) opens the item's popup right below it, tracked
// as TrackPopupMenuEx does; Left and Right (and the pointer over another item) move to the
// neighbouring items' popups. An item without a sub-menu is chosen when clicked or by its
// mnemonic (WM_COMMAND). A window made with a menu handle (CreateWindowEx) has it as its bar.
// Notes: items do not wrap to a second row (those past the right edge are cut off); a destroyed
// window leaves the menu alone, as on Windows.
KPL_API bool SetMenu(HWND hwnd, HMENU menu);
KPL_API HMENU GetMenu(HWND hwnd);
// DrawMenuBar: lays the window's bar out again (its height may change) and redraws it.
KPL_API bool DrawMenuBar(HWND hwnd);
// GetMenuItemRect: the screen rectangle of an item (by position) of the window's menu bar or of
// a level of the menu being tracked on the calling thread; false when it is not shown.
KPL_API bool GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, RECT* rect);

// GetSystemMenu: the window's own copy of the system menu (Restore, Move, Size, Minimize,
// Maximize, a separator, Close, with the SC_ ids), made on first use; revert = true discards a
// changed copy and answers null. The window's changes stay with the window and end with it.
// Notes: the system menu is tracked like any popup menu (WM_SYSCOMMAND goes to the window when
// an item is chosen); the window manager's own window menu is not replaced by it.
KPL_API HMENU GetSystemMenu(HWND hwnd, bool revert);

// ---- Popup tracking ----------------------------------------------------------------------------

// TrackPopupMenuEx: shows the popup menu at (x, y) (screen) aligned by the TPM_ flags, flipped
// to the other side of the point when it would leave the monitor, kept on the monitor and, with
// `params`, off params->rcExclude (below or above it with TPM_VERTICAL, else beside it). A
// nested message loop runs on the calling thread until an item is chosen (a release of the left
// button over it, or of either button with TPM_RIGHTBUTTON; Enter; its mnemonic) or the menu is
// dismissed (Escape at the top level, Alt or F10, a press outside every level, EndMenu, the
// owner's deactivation or destruction, DestroyMenu of the menu). Other messages are dispatched
// as usual meanwhile; mouse and key messages belong to the menu. Up and Down move among the
// items but separators, Right opens and Left closes a sub-menu; a sub-menu also opens as soon
// as the pointer is over its item or it is clicked. Unless TPM_NONOTIFY, the owner gets
// WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP before each level opens (and may change the
// items then), WM_MENUSELECT as the selection moves, WM_UNINITMENUPOPUP as each level closes and
// WM_EXITMENULOOP. WM_MEASUREITEM and WM_DRAWITEM go to the owner in every case.
// Result: with TPM_RETURNCMD the chosen item's id, 0 when none; otherwise non-zero when the menu
// was shown, and a chosen item's WM_COMMAND (WM_SYSCOMMAND for a system menu) is posted to the
// owner unless TPM_NONOTIFY. Disabled and greyed items, separators and sub-menu items are never
// chosen.
// Notes: each level is a "#32768" window made with CreateWindowEx (hooks see its WM_CREATE);
// its own procedure keeps nothing in the user data. TPM_RECURSE allows a tracking inside a
// tracking; without it a second one on the thread fails (ERROR_POPUP_ALREADY_ACTIVE).
// TPM_NOANIMATION is accepted (nothing is animated). The owner must be a window of the calling
// thread (ERROR_INVALID_WINDOW_HANDLE); keys reach the menu when that thread has the focus.
KPL_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
// TrackPopupMenu: TrackPopupMenuEx without an excluded rectangle. `reserved` must be 0 and
// `rect` is ignored, as on Windows.
KPL_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// EndMenu: dismisses the menu tracked on the calling thread.
KPL_API bool EndMenu();

constexpr uint32_t ERROR_INVALID_MENU_HANDLE = 1401;
constexpr uint32_t ERROR_MENU_ITEM_NOT_FOUND = 1456;
constexpr uint32_t ERROR_POPUP_ALREADY_ACTIVE = 1446;

} // namespace kpl
