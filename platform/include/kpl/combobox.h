// The "ComboBox" control: a field (an edit field, or a plain box for CBS_DROPDOWNLIST) with a list
// that drops down in a top-most popup window. Class names compare case-insensitively, so
// "COMBOBOX" names it too.
//
// The control keeps its items in the popup list ("ComboLBox", a list box). Its edit field is a
// real child window of class "Edit" (FindWindowEx finds it); the control subclasses it for the
// keys that work the list (F4, Up, Down, Return, Escape).
//
// The control's window keeps the height it was given; its client area is the field (the height
// of one line and a frame) and the rest of the window is an empty, unpainted non-client area, as
// the space the opened list may take. The opened list is as tall as that space (or eight lines
// when the window is no taller than its field) and as wide as the window or the dropped width.
//
// Notifications (WM_COMMAND to the parent): CBN_SELCHANGE when the user changes the selection;
// CBN_EDITUPDATE and CBN_EDITCHANGE when the user changes the field's text (never for WM_SETTEXT
// or the messages); CBN_DROPDOWN before the list opens; when the user picks an item from the
// opened list CBN_SELCHANGE (when it changed), CBN_CLOSEUP, CBN_SELENDOK; when the list closes
// without a choice CBN_CLOSEUP, CBN_SELENDCANCEL; CBN_SETFOCUS / CBN_KILLFOCUS as the focus
// enters and leaves the control and its field.
#pragma once

#include "kpl/controls.h"

namespace kpl {

inline constexpr const char16_t* WC_COMBOBOX = u"ComboBox";

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_OEMCONVERT = 0x0080;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;
constexpr DWORD CBS_UPPERCASE = 0x2000;
constexpr DWORD CBS_LOWERCASE = 0x4000;

constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_SETEDITSEL = 0x0142;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;

constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

} // namespace kpl
