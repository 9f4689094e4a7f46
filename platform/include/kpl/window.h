// Windows and messages: window classes and procedures, creation and destruction, per-thread
// message queues (posted and sent messages, thread messages, timers), lookup of the windows of
// every process of the user, and the default window procedure.
//
// A window belongs to the thread that created it; its procedure always runs on that thread.
// Messages are posted into, and sent through, that thread's queue, which the thread empties
// with GetMessage / PeekMessage and DispatchMessage.
//
// HWND is an opaque value that names a window across the processes of the user: it encodes the
// owning process id and a number that is never reused in that process. A window of another
// process can be found (FindWindow), asked about (IsWindow, GetWindowThreadProcessId,
// GetWindowText, IsWindowVisible) and posted to (PostMessage); only integer payloads cross.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/handle.h"
#include "kpl/types.h"

namespace kpl {

struct WindowHandle__;
struct InstanceHandle__;
struct MenuHandle__;
struct IconObject;
struct GdiObject;

using HWND = WindowHandle__*;
using HINSTANCE = InstanceHandle__*;
using HMENU = MenuHandle__*;
using HICON = IconObject*;
using HCURSOR = IconObject*;
using HBRUSH = GdiObject*;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;

struct HookHandle__;
using HHOOK = HookHandle__*;
using INT_PTR = intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- Error codes of the window layer --------------------------------------------------------
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_INVALID_HOOK_HANDLE = 1404;
constexpr uint32_t ERROR_TLW_WITH_WSCHILD = 1406;
constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr uint32_t ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr uint32_t ERROR_INVALID_INDEX = 1413;
constexpr uint32_t ERROR_INVALID_THREAD_ID = 1444;
constexpr uint32_t ERROR_MESSAGE_SYNC_ONLY = 1159;

// ---- Messages --------------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_CHILDACTIVATE = 0x0022;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
// Pointer messages over the non-client area: wParam the hit code, lParam the screen point.
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_UNICHAR = 0x0109;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// ---- Window styles ---------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;
constexpr UINT CS_DROPSHADOW = 0x00020000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Special window handles of SetWindowPos and PostMessage.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(static_cast<intptr_t>(0));
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF));

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// SendMessageTimeout.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;

// Queue status bits (GetQueueStatus, MsgWaitForMultipleObjects).
constexpr UINT QS_KEY = 0x0001;
constexpr UINT QS_MOUSEMOVE = 0x0002;
constexpr UINT QS_MOUSEBUTTON = 0x0004;
constexpr UINT QS_POSTMESSAGE = 0x0008;
constexpr UINT QS_TIMER = 0x0010;
constexpr UINT QS_PAINT = 0x0020;
constexpr UINT QS_SENDMESSAGE = 0x0040;
constexpr UINT QS_HOTKEY = 0x0080;
constexpr UINT QS_ALLPOSTMESSAGE = 0x0100;
constexpr UINT QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr UINT QS_INPUT = QS_MOUSE | QS_KEY;
constexpr UINT QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr UINT QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

// GetWindowLongPtr / SetWindowLongPtr indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// ---- Records ---------------------------------------------------------------------------------
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEX {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
    HICON hIconSm;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
};

// WM_NCCREATE and WM_CREATE carry a pointer to this record in lParam.
struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char16_t* lpszName;
    const char16_t* lpszClass;
    DWORD dwExStyle;
};

// A class name given as an atom (RegisterClassEx's result) instead of a text.
inline const char16_t* MAKEINTATOM(ATOM atom)
{
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(atom));
}

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high)
{
    return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

// WM_HELP carries a pointer to this record in lParam.
constexpr int HELPINFO_WINDOW = 1;
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    void* hItemHandle;
    uintptr_t dwContextId;
    POINT MousePos;
};

// ---- Modules and classes ---------------------------------------------------------------------

// GetModuleHandle(nullptr): the instance handle of the program itself.
// Notes: only the null form exists; any name fails with ERROR_NOT_SUPPORTED. Instance handles
// only tag classes here: any value may be passed to RegisterClassEx and CreateWindowEx.
KPL_API HINSTANCE GetModuleHandle(const char16_t* moduleName);

// RegisterClassEx: registers a window class for this process; returns its atom, or 0 with the
// last error set (ERROR_CLASS_ALREADY_EXISTS, ERROR_INVALID_PARAMETER for a missing procedure
// or name, a wrong cbSize or negative extra sizes).
// Notes: classes are per process (as on Windows); a class is found by name (case-insensitive)
// and instance, a CS_GLOBALCLASS class by name alone. The atom stands for the class name in this
// process for as long as it runs; another process may give the name another atom.
// The class extra bytes are kept but nothing reads them yet.
KPL_API ATOM RegisterClassEx(const WNDCLASSEX* wc);
// RegisterClass: RegisterClassEx without the small icon.
KPL_API ATOM RegisterClass(const WNDCLASS* wc);

// UnregisterClass: removes the class; ERROR_CLASS_DOES_NOT_EXIST when unknown,
// ERROR_CLASS_HAS_WINDOWS while windows of it exist. The class may be named by its atom.
KPL_API bool UnregisterClass(const char16_t* className, HINSTANCE instance);

// GetClassName: copies the window's class name (cut to fit, always terminated); returns the
// units copied, 0 with the last error set on failure.
// Notes: works for windows of other processes found in the window directory.
KPL_API int GetClassName(HWND hwnd, char16_t* buffer, int size);

// ---- Windows ---------------------------------------------------------------------------------

// CreateWindowEx: creates a window of a registered class on the calling thread: WM_NCCREATE and
// WM_CREATE (both with a CREATESTRUCT), then WM_SIZE and WM_MOVE; with WS_VISIBLE it is shown
// afterwards. WM_NCCREATE answering FALSE or WM_CREATE answering -1 destroys it again and
// returns null. A WS_CHILD window needs a parent (ERROR_TLW_WITH_WSCHILD); a top-level window
// given a parent is owned by that parent's top-level window. For a child window hMenu is its id.
// Notes: windows have no non-client area: the client rectangle is the window rectangle.
// CW_USEDEFAULT places an overlapped window on a cascade on the primary work area and gives it
// three quarters of the work area's size; for other windows it means 0. Class names may be
// atoms (MAKEINTATOM).
KPL_API HWND CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            void* param);

// DestroyWindow: destroys the window, the windows it owns and its children: WM_DESTROY goes to
// the window and then to each of its descendants, WM_NCDESTROY to each descendant (innermost
// first) and last to the window itself. Afterwards the handle is invalid. Only the owning thread
// may destroy a window (ERROR_ACCESS_DENIED otherwise).
KPL_API bool DestroyWindow(HWND hwnd);

// IsWindow: the handle names an existing window.
// Notes: for another process's window, true while its entry is in the window directory and its
// process lives (top-level windows only).
KPL_API bool IsWindow(HWND hwnd);

// FindWindow: the first top-level window whose class name and text match (case-insensitively;
// a null argument matches anything); null with no last error when none does.
// Notes: searches this process's windows in z-order, then the top-level windows of the user's
// other processes through the per-user window directory (entries of ended processes are
// skipped and removed). Texts longer than the directory keeps (511 units) are only matched in
// their own process.
KPL_API HWND FindWindow(const char16_t* className, const char16_t* windowName);

// FindWindowEx: as FindWindow, among the children of `parent` (null: top-level windows) after
// `childAfter` (null: from the first).
// Notes: a parent of another process is not searched (null, ERROR_NOT_SUPPORTED).
KPL_API HWND FindWindowEx(HWND parent, HWND childAfter, const char16_t* className, const char16_t* windowName);

// EnumWindows: calls `proc` for every top-level window, top of the z-order first, until it
// returns FALSE; that stops the enumeration and the call returns false.
// Notes: this process's windows come first, in z-order, then the top-level windows of the
// user's other processes from the window directory (in no particular order). The list is taken
// before the first call, so windows created or destroyed meanwhile do not disturb it (this
// process's destroyed ones are skipped).
KPL_API bool EnumWindows(WNDENUMPROC proc, LPARAM lParam);

// EnumChildWindows: every descendant of `parent`, depth first in z-order.
KPL_API bool EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// GetWindowThreadProcessId: the id of the thread that created the window, and its process id
// in *processId when given; 0 for an unknown window.
KPL_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// IsWindowVisible: the window and all its ancestors have WS_VISIBLE.
KPL_API bool IsWindowVisible(HWND hwnd);

// GetParent: the parent of a child window, the owner of a WS_POPUP top-level window, else null.
KPL_API HWND GetParent(HWND hwnd);

// SetWindowText / GetWindowText / GetWindowTextLength: through WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH for windows of this process; DefWindowProc keeps the text.
// Notes: for a window of another process the text kept in the window directory is read,
// without sending a message (as Windows reads the stored text of other processes' windows);
// setting it fails with ERROR_NOT_SUPPORTED.
KPL_API bool SetWindowText(HWND hwnd, const char16_t* text);
KPL_API int GetWindowText(HWND hwnd, char16_t* buffer, int size);
KPL_API int GetWindowTextLength(HWND hwnd);

// GetWindowLongPtr / SetWindowLongPtr: GWLP_WNDPROC, GWLP_HINSTANCE, GWLP_HWNDPARENT, GWLP_ID,
// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA and offsets into the window's extra bytes (aligned
// LONG_PTR slots). Set returns the previous value; 0 with ERROR_INVALID_INDEX for a bad index.
// Setting GWL_STYLE or GWL_EXSTYLE sends WM_STYLECHANGING (whose handler may change the new
// value in the STYLESTRUCT) and WM_STYLECHANGED.
// Notes: setting works on windows of this process only; of another process's top-level window
// GetWindowLongPtr reads GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA from the window directory
// (other indexes fail with ERROR_ACCESS_DENIED). Setting GWLP_WNDPROC subclasses the window; the
// previous procedure is called with CallWindowProc. GWLP_HWNDPARENT cannot be set
// (ERROR_NOT_SUPPORTED). Changing styles does not move or redraw anything by itself.
KPL_API LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
KPL_API LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
// GetWindowLong / SetWindowLong: the same, cut to 32 bits (for styles, ids and extra bytes).
KPL_API LONG GetWindowLong(HWND hwnd, int index);
KPL_API LONG SetWindowLong(HWND hwnd, int index, LONG value);

// Layered windows: a top-level window with WS_EX_LAYERED shown with one opacity (LWA_ALPHA).
// Notes: LWA_COLORKEY is not supported (false, ERROR_NOT_SUPPORTED). Under X11 the opacity is
// the window's _NET_WM_WINDOW_OPACITY, which a compositing window manager applies; the headless
// display only keeps the value. Removing WS_EX_LAYERED makes the window opaque again.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
KPL_API bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
KPL_API bool GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// CallWindowProc: calls a (previous) window procedure.
KPL_API LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// DefWindowProc: the default handling: WM_NCCREATE TRUE (stores the text), WM_CLOSE destroys
// the window, WM_QUERYENDSESSION TRUE, WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH on the stored
// text, WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE (not for a CS_NOCLOSE class), SC_MINIMIZE,
// SC_MAXIMIZE and SC_RESTORE show the window so, WM_PAINT validates, WM_ERASEBKGND fills with a system-colour class brush, WM_ACTIVATE
// takes the focus, WM_WINDOWPOSCHANGED sends WM_SIZE / WM_MOVE; WM_RBUTTONUP, Shift+F10 and the
// context-menu key send WM_CONTEXTMENU, F1 sends WM_HELP, WM_SETREDRAW FALSE stops collecting
// invalidations until WM_SETREDRAW TRUE; child windows pass WM_CONTEXTMENU,
// WM_HELP, WM_SETCURSOR and WM_MOUSEACTIVATE to their parent first; a tool window's drawn
// caption and frame move, size and close it (kpl/frame.h); everything else 0.
KPL_API LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages and queues ---------------------------------------------------------------------

// PostMessage: appends the message to the queue of the window's thread and returns at once.
// A null window posts a thread message to the calling thread. System messages that carry a
// pointer (WM_SETTEXT, WM_GETTEXT, WM_CREATE, WM_WINDOWPOSCHANGED, WM_NOTIFY, ...) cannot be
// posted: false with ERROR_MESSAGE_SYNC_ONLY, as on Windows.
// Notes: a window of another process is posted to through that process's socket; the call
// returns once the receiving process has queued it (false with ERROR_INVALID_WINDOW_HANDLE when
// it has no such window or cannot be reached). Only the four integers cross: a pointer in
// wParam or lParam means nothing there. HWND_BROADCAST is not supported.
KPL_API bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// PostThreadMessage: posts a message with no window to a thread of this process that has a
// message queue (ERROR_INVALID_THREAD_ID otherwise).
// Notes: a thread gets its queue with its first call into this layer.
KPL_API bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// PostQuitMessage: makes GetMessage return WM_QUIT (wParam exitCode) once no posted or input
// message is left.
// Notes: pending paints and timers do not hold the quit back.
KPL_API void PostQuitMessage(int exitCode);

// SendMessage: calls the window's procedure and returns its result. On the window's own thread
// the call is direct; otherwise the message joins that thread's queue and the caller waits,
// still serving messages sent to its own thread meanwhile (so two threads sending to each
// other do not deadlock).
// Notes: a window of another process gets the message through that process's socket, where a
// helper thread sends it on; only the four integers cross, so system messages that carry a
// pointer fail with ERROR_NOT_SUPPORTED (Windows copies the few it knows).
KPL_API LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// SendMessageTimeout: SendMessage that gives up after `timeout` ms (ERROR_TIMEOUT; the window
// may still handle the message later). SMTO_BLOCK: the caller serves nothing while it waits.
// SMTO_ABORTIFHUNG: fails at once when the receiving thread has not looked at its queue for
// 5 seconds. SMTO_NOTIMEOUTIFNOTHUNG: the time-out only applies while the receiver is hung.
// The result goes to *result when given. Returns non-zero on success.
// Notes: for a window of another process the time-out applies at both ends; a receiving
// process already busy with 16 such requests answers as if timed out.
KPL_API LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                                   uintptr_t* result);

// GetMessage: waits for the next message for the calling thread (or only for `hwnd`, when not
// null) within [filterMin, filterMax] (both 0: all) and removes it. Sent messages are handled
// inside the call. Order: posted messages, input, then WM_QUIT, then WM_PAINT, then WM_TIMER.
// Returns 0 for WM_QUIT, -1 for a window that is not the calling thread's, else non-zero.
KPL_API BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);

// PeekMessage: GetMessage without waiting; true when a message was retrieved. PM_REMOVE
// removes it, PM_NOREMOVE leaves it (WM_PAINT is never removed by retrieval: validating the
// window removes it).
KPL_API bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);

// TranslateMessage: turns key messages into character messages (later part of this layer);
// returns true for a key message.
KPL_API bool TranslateMessage(const MSG* msg);

// DispatchMessage: calls the procedure of the message's window and returns its result. WM_TIMER
// with a timer procedure in lParam calls that procedure instead, when it is the procedure of a
// live timer of the thread (a posted WM_TIMER naming any other function calls nothing).
KPL_API LRESULT DispatchMessage(const MSG* msg);

// GetQueueStatus: high word: the kinds (QS_) of messages in the queue; low word: the same.
// Notes: Windows' low word holds only kinds added since the last call; here both words say
// what is waiting now.
KPL_API DWORD GetQueueStatus(UINT flags);

// MsgWaitForMultipleObjects: waits for one of the handles or for a message of the kinds in
// `wakeMask`; WAIT_OBJECT_0 + count when a message is waiting.
// Notes: waitAll is not supported (WAIT_FAILED, ERROR_NOT_SUPPORTED). A message counts when it
// is in the queue, whether or not the queue was looked at since it arrived. Sent messages are
// not handled by the wait; the caller's PeekMessage does.
KPL_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                                        DWORD wakeMask);

// GetMessageTime: the time (GetTickCount) of the last message retrieved.
KPL_API LONG GetMessageTime();

// RegisterWindowMessage: a message number in 0xC000..0xFFFF that every process of the user
// gets for the same name (case-insensitive); 0 with the last error set for an empty name or one
// over 255 units, or when the table is full.
KPL_API UINT RegisterWindowMessage(const char16_t* name);

// ---- Timers ----------------------------------------------------------------------------------

// SetTimer: a timer that posts WM_TIMER (wParam id, lParam the procedure) every `elapse` ms to
// the window's thread; a window's timer replaces one with the same id. Without a window it is
// a thread timer with a new id, which is returned. Returns 0 with the last error on failure.
// Notes: elapse is clamped to 10 ms .. 0x7FFFFFFF ms as on Windows. WM_TIMER is generated when
// the queue is otherwise empty and only one is pending per timer.
KPL_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// KillTimer: stops the timer; pending WM_TIMER messages of it are not retrieved any more.
KPL_API bool KillTimer(HWND hwnd, UINT_PTR id);

// ---- Geometry, visibility and z-order --------------------------------------------------------

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_DEFERERASE = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_KEYMENU = 0xF100; // lParam: the mnemonic character, 0 for the first menu

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// GetWindow.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// GetAncestor.
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

// WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED carry a pointer to this record in lParam.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

// WM_STYLECHANGING / WM_STYLECHANGED (wParam GWL_STYLE or GWL_EXSTYLE).
struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// GetDesktopWindow: the window that stands for the whole virtual screen; parent of every
// top-level window (GetAncestor GA_PARENT).
// Notes: it has no procedure of its own: messages sent to it are not handled (0).
KPL_API HWND GetDesktopWindow();

// GetWindowRect: the window's rectangle in screen coordinates. GetClientRect: (0, 0, width,
// height). Notes: windows have no non-client area, so both have the same size. For a window of
// another process, false with ERROR_NOT_SUPPORTED.
KPL_API bool GetWindowRect(HWND hwnd, RECT* rect);
KPL_API bool GetClientRect(HWND hwnd, RECT* rect);

// SetWindowPos: moves, sizes, re-orders, shows or hides the window in one step: WM_WINDOWPOSCHANGING
// (whose handler may change the record, unless SWP_NOSENDCHANGING), then WM_WINDOWPOSCHANGED,
// whose default handling sends WM_MOVE and WM_SIZE when they changed. Unless SWP_NOACTIVATE, a
// top-level window is activated. The insert-after window may be HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST or a sibling.
// Notes: SWP_ASYNCWINDOWPOS and SWP_DEFERERASE act as if not given; SWP_FRAMECHANGED only sends
// the two messages (there is no frame). Owned top-level windows stay above their owner.
KPL_API bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// MoveWindow: SetWindowPos without z-order change or activation; repaint invalidates the window.
KPL_API bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);

// ShowWindow: shows, hides, minimizes, maximizes or restores; WM_SHOWWINDOW when the visibility
// changes, then SetWindowPos. Returns whether the window was visible before.
// Notes: a maximized window covers the work area of its monitor; a minimized one keeps its
// rectangle, is not shown and is not active. SW_SHOWDEFAULT acts as SW_SHOWNORMAL.
KPL_API bool ShowWindow(HWND hwnd, int command);

KPL_API bool IsIconic(HWND hwnd);
KPL_API bool IsZoomed(HWND hwnd);

// GetWindowPlacement / SetWindowPlacement: the show state (SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED,
// SW_SHOWNORMAL, or SW_HIDE for a hidden window) and the restored rectangle.
// Notes: the minimized and maximized positions are reported as (0, 0) and ignored when set.
KPL_API bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
KPL_API bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// BringWindowToTop: SetWindowPos(HWND_TOP) without moving or sizing.
KPL_API bool BringWindowToTop(HWND hwnd);

// GetWindow: z-order neighbours (GW_HWNDFIRST/LAST/NEXT/PREV among siblings), GW_OWNER,
// GW_CHILD (the top child). GetTopWindow: the top child (top-level window for null).
KPL_API HWND GetWindow(HWND hwnd, UINT command);
KPL_API HWND GetTopWindow(HWND hwnd);
// GetAncestor: GA_PARENT (the desktop window for a top-level window), GA_ROOT, GA_ROOTOWNER.
KPL_API HWND GetAncestor(HWND hwnd, UINT flags);
// IsChild: `child` is a descendant of `parent`.
KPL_API bool IsChild(HWND parent, HWND child);

// SetParent: moves a window under a new parent (null: the desktop, making it top-level);
// returns the old parent. Its rectangle keeps its numbers, now relative to the new parent.
// Notes: the WS_CHILD / WS_POPUP style bits are not changed by it (as on Windows); set them
// with SetWindowLongPtr. A parent of another thread is not supported.
KPL_API HWND SetParent(HWND child, HWND newParent);

// EnableWindow: enables or disables mouse and keyboard input to the window (WM_ENABLE).
// Returns whether it was disabled before. A disabled window loses the focus.
KPL_API bool EnableWindow(HWND hwnd, bool enable);
KPL_API bool IsWindowEnabled(HWND hwnd);

// Coordinate mapping. MapWindowPoints returns MAKELONG(dx, dy) of the shift applied.
KPL_API bool ClientToScreen(HWND hwnd, POINT* point);
KPL_API bool ScreenToClient(HWND hwnd, POINT* point);
KPL_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// WindowFromPoint: the deepest visible, enabled window under a screen point (top-level windows
// in z-order). ChildWindowFromPoint: the child of `parent` under a client point (hidden and
// disabled ones included), `parent` itself when no child is there, null outside.
// Notes: windows of this process only.
KPL_API HWND WindowFromPoint(POINT point);
KPL_API HWND ChildWindowFromPoint(HWND parent, POINT point);
// ChildWindowFromPointEx: ChildWindowFromPoint that skips hidden (CWP_SKIPINVISIBLE) or disabled
// (CWP_SKIPDISABLED) children. Notes: CWP_SKIPTRANSPARENT is not supported (null).
constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
constexpr UINT CWP_SKIPDISABLED = 0x0002;
constexpr UINT CWP_SKIPTRANSPARENT = 0x0004;
KPL_API HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

// AdjustWindowRectEx: the window rectangle for a client rectangle: a top-level tool window with
// a caption grows by the frame and caption the layer draws (kpl/frame.h); a top-level window
// with a menu (`menu` true) grows by one row of menu bar (SM_CYMENU) below that.
// Notes: the window manager's frame of other windows is not counted; a bar whose owner-drawn
// items are taller than SM_CYMENU, or that wraps to more rows, is taller than this accounts for.
KPL_API bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD exStyle);

// ---- Painting --------------------------------------------------------------------------------

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

// InvalidateRect: adds the rectangle (client coordinates; null: the whole client area) to the
// window's update region; the window then gets one WM_PAINT for everything invalidated. With
// erase, BeginPaint sends WM_ERASEBKGND first. Children are invalidated too unless the window
// has WS_CLIPCHILDREN. A null window invalidates every top-level window.
// Notes: the update region is kept as its bounding rectangle, so several invalidations merge
// into one rectangle that may be larger than their union. Hidden windows collect nothing.
KPL_API bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// ValidateRect: removes the rectangle (null: everything) from the update region.
// Notes: a rectangle that does not cover the update rectangle across its full width or height
// leaves it as it is.
KPL_API bool ValidateRect(HWND hwnd, const RECT* rect);
// RedrawWindow: the RDW_ flags above on a rectangle of the window (null: all of it).
// Notes: a region is not supported (fails); RDW_FRAME / RDW_NOFRAME change nothing.
KPL_API bool RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// UpdateWindow: sends WM_PAINT at once when the window has something to paint.
KPL_API bool UpdateWindow(HWND hwnd);
// GetUpdateRect: the update rectangle; false when it is empty.
KPL_API bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase);

// BeginPaint: a DC clipped to the update rectangle, which is validated; sends WM_ERASEBKGND
// when erasing was asked (fErase says the background still needs erasing when the handler did
// not erase it). EndPaint releases the DC and shows what was drawn.
// Notes: the DC draws on the top-level window's surface with its origin at the window's client
// origin; a WS_CLIPCHILDREN parent's paint invalidates the children it covers, which then paint
// over it (they are not cut out of its DC).
KPL_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
KPL_API bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// GetDC: a DC on the window's client area (visible part); ReleaseDC releases it and shows what
// was drawn. A null window (or the desktop window) gives a DC on the screen in screen
// coordinates, to copy from.
// Notes: the screen DC holds a picture of the screen taken by GetDC (under X11 the root
// window's contents; headless, the layer's windows over the desktop colour); drawing on it shows
// nothing.
KPL_API HDC GetDC(HWND hwnd);
KPL_API int ReleaseDC(HWND hwnd, HDC dc);
// GetWindowDC: a DC on the whole window, non-client area included, origin at the window's
// top-left corner; released with ReleaseDC.
KPL_API HDC GetWindowDC(HWND hwnd);

// A system colour as a class background: (HBRUSH)(COLOR_x + 1), as Windows allows.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// GetSysColor: the colours of the light theme the layer draws with.
KPL_API DWORD GetSysColor(int index);

// ---- Hooks -----------------------------------------------------------------------------------

constexpr int WH_GETMESSAGE = 3;
constexpr int WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;

// WH_CALLWNDPROC hooks get a pointer to this record in lParam.
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// SetWindowsHookEx: WH_GETMESSAGE (called with HC_ACTION, the PM_ removal flag and the MSG,
// which it may change, after GetMessage / PeekMessage retrieved a message and before the
// caller sees it) and WH_CALLWNDPROC (called with HC_ACTION, whether the current thread sent
// it, and a CWPSTRUCT before SendMessage delivers a message to a procedure) on one thread of this
// process. The newest hook is called first; each passes on with CallNextHookEx.
// Notes: only those two kinds, and only with a thread id of this process: a global hook
// (thread 0) or another kind fails with ERROR_NOT_SUPPORTED (assert in debug builds). The module
// handle is not used. Hooks of a thread end with it.
KPL_API HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
KPL_API bool UnhookWindowsHookEx(HHOOK hook);
KPL_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- Dialogs ---------------------------------------------------------------------------------

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFONT = 0x40;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Dialog window data (GetWindowLongPtr on a dialog).
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));

// The in-memory template of a dialog box (followed by menu, class and title texts, word-aligned).
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)

// CreateDialogIndirectParam: a modeless dialog box of the system dialog class "#32770" (or the
// template's class) from a template; the dialog procedure gets WM_INITDIALOG with `initParam`,
// and when it answers TRUE the focus goes to the first tab stop. Sizes are dialog units.
// Notes: templates with items or DS_SETFONT are not supported (null, ERROR_NOT_SUPPORTED); with
// no font a dialog unit is 2 pixels across and 2 down (the system font's 8 x 16 base units).
KPL_API HWND CreateDialogIndirectParam(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent,
                                       DLGPROC proc, LPARAM initParam);
// DialogBoxIndirectParam: the same as a modal dialog box: the owner is disabled, the dialog runs
// its own message loop (nested loops are fine) until EndDialog, then the owner is enabled
// again, the dialog destroyed and EndDialog's result returned; -1 when it cannot be created.
// A WM_QUIT met by the loop ends it and is posted again for the outer loop.
KPL_API INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner,
                                       DLGPROC proc, LPARAM initParam);
// EndDialog: ends a modal dialog box with `result` (once its procedure returns).
KPL_API bool EndDialog(HWND dialog, INT_PTR result);
// DefDlgProc: the procedure of the dialog class: the dialog procedure first, then the dialog
// manager's defaults (DM_GETDEFID / DM_SETDEFID, WM_CLOSE as IDCANCEL, focus kept across
// activation), then DefWindowProc.
KPL_API LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// IsDialogMessage: the dialog manager's keys for a message aimed at the dialog or a window in
// it: Tab / Shift+Tab move among the tab stops, arrows within a group, Enter presses the
// default button (DM_GETDEFID, else IDOK), Escape sends IDCANCEL, each unless the focused
// window's WM_GETDLGCODE asks for the key; every other message of the dialog is translated and
// dispatched. True when the message was the dialog's.
KPL_API bool IsDialogMessage(HWND dialog, MSG* msg);
// GetNextDlgTabItem / GetNextDlgGroupItem: the next (or previous) visible, enabled tab stop,
// looking into WS_EX_CONTROLPARENT children; the next control of the same group (WS_GROUP
// starts a group), wrapping around.
KPL_API HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
KPL_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
// GetDialogBaseUnits: MAKELONG(8, 16), the system font's average character size, which dialog
// templates without a font are measured in.
KPL_API LONG GetDialogBaseUnits();
// GetDlgItem / GetDlgCtrlID: a child by its id, and a child's id.
KPL_API HWND GetDlgItem(HWND dialog, int id);
KPL_API int GetDlgCtrlID(HWND hwnd);

} // namespace kpl
