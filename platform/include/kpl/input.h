// Keyboard and mouse input: focus, activation, capture, key state, the cursor, mouse-leave
// tracking, accelerators and input injection.
//
// Input arrives from the display backend (or from SendInput) and is queued, in arrival order,
// to the thread of the window it is for: mouse messages to the window under the pointer (or the
// capture window), key messages to the focus window (or the active window when nothing has the
// focus). Focus, activation and capture are kept per thread, as on Windows.
#pragma once

#include "kpl/export.h"
#include "kpl/window.h"

namespace kpl {

// ---- Virtual keys ------------------------------------------------------------------------------
constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_RBUTTON = 0x02;
constexpr BYTE VK_CANCEL = 0x03;
constexpr BYTE VK_MBUTTON = 0x04;
constexpr BYTE VK_XBUTTON1 = 0x05;
constexpr BYTE VK_XBUTTON2 = 0x06;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_CLEAR = 0x0C;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_HELP = 0x2F;
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SEPARATOR = 0x6C;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F4 = 0x73;
constexpr BYTE VK_F10 = 0x79;
constexpr BYTE VK_F24 = 0x87;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_SCROLL = 0x91;
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_LMENU = 0xA4;
constexpr BYTE VK_RMENU = 0xA5;
constexpr BYTE VK_OEM_1 = 0xBA;
constexpr BYTE VK_OEM_PLUS = 0xBB;
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_MINUS = 0xBD;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF;
constexpr BYTE VK_OEM_3 = 0xC0;
constexpr BYTE VK_OEM_4 = 0xDB;
constexpr BYTE VK_OEM_5 = 0xDC;
constexpr BYTE VK_OEM_6 = 0xDD;
constexpr BYTE VK_OEM_7 = 0xDE;
constexpr BYTE VK_PACKET = 0xE7;

// Mouse key flags in the wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;

constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr short WHEEL_DELTA = 120;

// WM_ACTIVATE.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_MOUSEACTIVATE answers.
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_ACTIVATEANDEAT = 2;
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// Hit-test codes (WM_NCHITTEST, WM_SETCURSOR).
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTMENU = 5;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;

// ---- Focus, activation and capture -------------------------------------------------------------

// SetFocus: gives the keyboard focus to a window of the calling thread: WM_KILLFOCUS (wParam the
// new focus) to the old focus window, then WM_SETFOCUS (wParam the old one) to the new. When the
// window's top-level window is not active it is activated first. Null takes the focus away.
// Returns the previous focus window; null with ERROR_ACCESS_DENIED for another thread's window.
KPL_API HWND SetFocus(HWND hwnd);
KPL_API HWND GetFocus();

// SetActiveWindow: activates a top-level window of the calling thread: the old active window
// gets WM_NCACTIVATE(FALSE) and WM_ACTIVATE(WA_INACTIVE), then the new one WM_ACTIVATEAPP(TRUE)
// to every top-level window of the thread when none was active, WM_NCACTIVATE(TRUE) and
// WM_ACTIVATE(WA_ACTIVE), whose default handling gives it the focus; the deactivated thread's
// windows get WM_ACTIVATEAPP(FALSE) when nothing is active any more. Returns the previous one.
KPL_API HWND SetActiveWindow(HWND hwnd);
KPL_API HWND GetActiveWindow();
// SetForegroundWindow: activates the window (in its own thread) and raises it to the top.
// Notes: never refused (Windows refuses programs that are not in the foreground).
KPL_API bool SetForegroundWindow(HWND hwnd);
// GetForegroundWindow: the active window of the process's foreground thread; null when no
// window of this process is active.
KPL_API HWND GetForegroundWindow();

// SetCapture: mouse input goes to the window wherever the pointer is, until ReleaseCapture; a
// window losing the capture gets WM_CAPTURECHANGED (lParam the new capture window). Returns the
// previous capture window of the thread.
KPL_API HWND SetCapture(HWND hwnd);
KPL_API bool ReleaseCapture();
KPL_API HWND GetCapture();

// TrackMouseEvent: TME_LEAVE posts WM_MOUSELEAVE once the pointer leaves the window (at once
// when it is not over it now). TME_HOVER makes one WM_MOUSEHOVER (wParam the MK_ keys, lParam the
// client point) once the pointer has rested dwHoverTime ms (HOVER_DEFAULT: 400) within a 4 x 4
// pixel rectangle around where it was at the request; moving out of the rectangle starts the wait
// again around the new place. A request for a window the pointer is not over arms no hover, and
// leaving the window ends both requests. TME_CANCEL with either flag ends that request. TME_QUERY
// fills the structure with the calling thread's requests (the window, the flags, the hover time
// in ms), or with no window and no flags.
// Notes: TME_NONCLIENT is not supported (false, ERROR_NOT_SUPPORTED).
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
KPL_API bool TrackMouseEvent(TRACKMOUSEEVENT* track);

// ---- Key state and the pointer -----------------------------------------------------------------

// GetKeyState: the key's state as of the last input message the calling thread retrieved:
// bit 15 (negative) while down, bit 0 while toggled. GetAsyncKeyState: its state now: bit 15
// while down, bit 0 when it was pressed since the previous query.
KPL_API short GetKeyState(int virtualKey);
KPL_API short GetAsyncKeyState(int virtualKey);

KPL_API bool GetCursorPos(POINT* point);
// SetCursorPos: moves the pointer, which produces mouse-move input as a real move would.
KPL_API bool SetCursorPos(int x, int y);

// The pointer's shape. A cursor is one of the system's shapes (LoadCursor with a null instance
// and an IDC_ value) or an icon made by the graphics side.
inline const char16_t* MAKEINTRESOURCE(WORD id)
{
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}
constexpr WORD IDC_ARROW = 32512;
constexpr WORD IDC_IBEAM = 32513;
constexpr WORD IDC_WAIT = 32514;
constexpr WORD IDC_CROSS = 32515;
constexpr WORD IDC_SIZENWSE = 32642;
constexpr WORD IDC_SIZENESW = 32643;
constexpr WORD IDC_SIZEWE = 32644;
constexpr WORD IDC_SIZENS = 32645;
constexpr WORD IDC_SIZEALL = 32646;
constexpr WORD IDC_NO = 32648;
constexpr WORD IDC_HAND = 32649;
constexpr WORD IDC_APPSTARTING = 32650;
constexpr WORD IDC_HELP = 32651;
// LoadCursor: a system cursor (null instance, MAKEINTRESOURCE(IDC_x)).
// Notes: cursors of modules (a non-null instance) are not supported (null, ERROR_NOT_SUPPORTED).
KPL_API HCURSOR LoadCursor(HINSTANCE instance, const char16_t* name);
// SetCursor: the pointer's shape now; returns the previous one. GetCursor: the current one.
KPL_API HCURSOR SetCursor(HCURSOR cursor);
KPL_API HCURSOR GetCursor();
// ShowCursor: the display counter; the pointer shows while it is 0 or more.
KPL_API int ShowCursor(bool show);

// GetDoubleClickTime / SetDoubleClickTime: the longest time between the clicks of a double
// click (500 ms at start; 0 resets to 500). The clicks must also be within SM_CXDOUBLECLK by
// SM_CYDOUBLECLK pixels of each other (4 by 4).
KPL_API UINT GetDoubleClickTime();
KPL_API bool SetDoubleClickTime(UINT milliseconds);

// GetMouseMovePointsEx: up to `count` of the pointer positions recorded before the given one
// (newest first, starting with the one matching `in`'s position and, when not 0, its time).
// Returns the number of points, or -1 with ERROR_POINT_NOT_FOUND when `in` is not among the
// last MOUSE_MOVE_POINTS_MAX positions.
// Notes: GMMP_USE_DISPLAY_POINTS only; positions are screen pixels. Each point's time is when the
// display reported the move (the server's time stamp on the GetTickCount clock), as is the time of
// the WM_MOUSEMOVE it made. The history keeps MOUSE_MOVE_POINTS_MAX positions (Windows keeps 64)
// and `count` may be as large: a program that could not read its input for a while (a busy
// machine stalls it for seconds) still finds every move made meanwhile. 32,768 positions of 12
// bytes (384 KiB) hold 32 s of a 1,000 Hz mouse and over two minutes of a 200 Hz pen.
constexpr DWORD GMMP_USE_DISPLAY_POINTS = 1;
constexpr DWORD GMMP_USE_HIGH_RESOLUTION_POINTS = 2;
constexpr uint32_t ERROR_POINT_NOT_FOUND = 1171;
constexpr int MOUSE_MOVE_POINTS_MAX = 32768;
struct MOUSEMOVEPOINT {
    int x;
    int y;
    DWORD time;
    uintptr_t dwExtraInfo;
};
KPL_API int GetMouseMovePointsEx(UINT size, const MOUSEMOVEPOINT* in, MOUSEMOVEPOINT* out, int count, DWORD mode);

// ---- Input injection ---------------------------------------------------------------------------

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr DWORD MOUSEEVENTF_XDOWN = 0x0080;
constexpr DWORD MOUSEEVENTF_XUP = 0x0100;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;
constexpr DWORD MOUSEEVENTF_VIRTUALDESK = 0x4000;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    uintptr_t dwExtraInfo;
};

struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    uintptr_t dwExtraInfo;
};

struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
    };
};

// SendInput: injects mouse and keyboard events as if the user made them; returns how many were
// injected. Absolute mouse positions are 0..65535 across the primary monitor (the virtual
// screen with MOUSEEVENTF_VIRTUALDESK); relative ones are pixels. KEYEVENTF_UNICODE sends the
// character in wScan as VK_PACKET, which TranslateMessage turns into WM_CHAR. A mouse event's
// `time`, when not 0, is when it happened (GetTickCount clock, no later than now); 0 stamps it now.
// Notes: under X11 the events go through the XTest extension and come back as real input;
// KEYEVENTF_SCANCODE is not supported (the event is refused, ERROR_NOT_SUPPORTED).
KPL_API UINT SendInput(UINT count, const INPUT* inputs, int size);

// ---- Accelerators ------------------------------------------------------------------------------

struct AcceleratorTable__;
using HACCEL = AcceleratorTable__*;

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// CreateAcceleratorTable / DestroyAcceleratorTable / CopyAcceleratorTable (the entries, or
// their count when `out` is null).
KPL_API HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
KPL_API bool DestroyAcceleratorTable(HACCEL table);
KPL_API int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count);

// TranslateAccelerator: a WM_KEYDOWN / WM_SYSKEYDOWN (virtual-key entries, with exactly the
// entry's Shift, Ctrl and Alt state) or WM_CHAR / WM_SYSCHAR (character entries) that matches
// an entry is sent to `hwnd` as WM_COMMAND (high word 1, low word the command); true then.
KPL_API bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

} // namespace kpl
