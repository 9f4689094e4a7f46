// The notification area: icons with a tip that report clicks to their window as a callback
// message, and balloon messages over them.
//
// Under X11 each icon is a small X window docked to the system tray of the screen (the owner of
// the `_NET_SYSTEM_TRAY_S<screen>` selection) by the XEmbed tray protocol, and docked again when
// a new tray appears; without a tray the icon waits unseen. Headless, icons are only kept.
// Balloons are the layer's own top-most popup at the bottom right of the primary work area, on
// both backends.
#pragma once

#include <string>
#include <vector>

#include "kpl/export.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

// Field order of NOTIFYICONDATAW up to the balloon flags; cbSize is sizeof(NOTIFYICONDATAW).
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char16_t szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    char16_t szInfo[256];
    UINT uTimeout;
    char16_t szInfoTitle[64];
    DWORD dwInfoFlags;
};

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_INFO = 0x10;
inline constexpr DWORD NIIF_NONE = 0;
inline constexpr DWORD NIIF_INFO = 1;
inline constexpr DWORD NIIF_WARNING = 2;
inline constexpr DWORD NIIF_ERROR = 3;
// Callback notices (lParam of the callback message; wParam is the icon's uID).
inline constexpr UINT NIN_BALLOONSHOW = WM_USER + 2;
inline constexpr UINT NIN_BALLOONHIDE = WM_USER + 3;
inline constexpr UINT NIN_BALLOONTIMEOUT = WM_USER + 4;
inline constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;

// Shell_NotifyIconW: NIM_ADD (a new icon of window and uID; false when it exists), NIM_MODIFY
// (changes what uFlags names; false for an unknown icon), NIM_DELETE (false for an unknown icon).
// The icon keeps a copy of the HICON's pixels. Pointer buttons on a docked icon post the callback
// message with wParam uID and lParam WM_LBUTTONDOWN / WM_LBUTTONUP / WM_LBUTTONDBLCLK (a second
// press within the double-click time) and the same for the right button. NIF_INFO with a text
// shows the balloon (replacing a shown one) for uTimeout ms (10 s when 0); a click on it posts
// NIN_BALLOONUSERCLICK, its time running out NIN_BALLOONTIMEOUT; an empty text hides it.
// Notes: the balloon's window belongs to the calling thread, which must run a message loop.
// States (NIF_STATE), focus and version messages are not supported (false).
KPL_API BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data);

// What the notification area holds now, for tests and diagnostics.
struct NotifyIconState {
    HWND hwnd;
    UINT id;
    UINT callbackMessage;
    std::u16string tip;
    int width;
    int height;
    std::vector<uint32_t> argb; // the icon's pixels, 0xAARRGGBB, not premultiplied
    uint32_t xWindow;           // the X window (0 headless)
};
KPL_API std::vector<NotifyIconState> GetNotifyIcons();
// The balloon's window while one shows, else null.
KPL_API HWND GetNotifyBalloon();

} // namespace kpl
