// The window layer's process-wide state: classes, windows, per-thread queues and timers.
//
// One lock (State::lock) guards all of it. Window procedures, hooks and timer procedures are
// never called with the lock held. A window lives in State::windows from creation until its
// WM_NCDESTROY has been handled; callers that run procedures hold a shared_ptr to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <cairo.h>

#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/window.h"
#include "scroll_model.h"

namespace kpl::ui {

struct Queue;

struct Class {
    std::u16string name;
    ATOM atom = 0;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    std::vector<uint8_t> classExtra;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0; // live windows of the class
};

enum class Life { Creating, Alive, Destroying, Dead };

struct Window {
    uint32_t serial = 0;
    HWND hwnd = nullptr;
    std::shared_ptr<Class> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<LONG_PTR> extra;
    Window* parent = nullptr;          // not counted; cleared before the parent goes
    Window* owner = nullptr;           // not counted; owned windows die before their owner
    std::vector<Window*> children;     // z-order, top first
    std::shared_ptr<Queue> queue;      // the owning thread's queue
    uint32_t tid = 0;
    RECT rect{};                       // in the parent's client coordinates (screen for top-level)
    Life life = Life::Creating;
    // Invalidation: the update region is kept as its bounding rectangle.
    bool updatePending = false;
    bool eraseNeeded = false;
    RECT update{};
    bool internalPaint = false;
    bool noRedraw = false;             // WM_SETREDRAW FALSE
    // Top-level windows: the image the window and its children paint into.
    cairo_surface_t* surface = nullptr;
    RECT normalRect{};                 // the restored rectangle while minimized or maximized
    uint32_t backendId = 0;            // the backend's window (an X window id)
    BYTE alpha = 255;                  // layered top-level windows: their opacity
    // SetWindowRgn: the window's shape as rectangles in window coordinates; `shaped` false: the
    // whole window. `shapeSerial` counts the changes for the backend.
    bool shaped = false;
    std::vector<RECT> shape;
    uint32_t shapeSerial = 0;
    HICON smallIcon = nullptr;         // WM_SETICON
    HICON bigIcon = nullptr;
    ScrollModel hScroll;               // the window's own bars (WS_HSCROLL, WS_VSCROLL)
    ScrollModel vScroll;
    RECT nc{};                         // non-client widths (left, top, right, bottom) around the client
    bool ncPending = false;            // the non-client area waits for WM_NCPAINT
    LONG menuBar = 0;                  // the menu bar's strip at the top of the non-client area
    // The strip the default WM_NCCALCSIZE found while the non-client area is worked out again: it
    // becomes menuBar together with the new widths, so that the pointer's hit test (on the input
    // thread) never sees the old widths without their strip.
    LONG menuBarNext = 0;
    bool ncActive = false;             // the caption is drawn active (WM_NCACTIVATE)
    // The non-client area below the client is room that a popup opens into (a combo box's list):
    // a point there belongs to the windows beneath.
    bool roomBelowClient = false;
    // The window answers a hit test as transparent (a group box): a point over it belongs to the
    // siblings beneath it, or else to its parent.
    bool hitTransparent = false;
};

// The pixels of an icon or cursor made by CreateIconIndirect: 0xAARRGGBB, not premultiplied.
struct IconData {
    bool icon = true;
    POINT hot{};
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
    bool failed = false; // the window was gone or its thread ended
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    int64_t due = 0;
};

// An input message with the character its key produced (0 when unknown).
struct InputMessage {
    MSG msg;
    char16_t ch = 0;
};

struct Hook {
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC proc = nullptr;
};

struct Queue {
    uint32_t tid = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable cv;
    int64_t lastLook = 0;  // when the thread last looked at its queue
    bool waiting = false;  // blocked in GetMessage (or a wait for messages)
    HANDLE wakeEvent = nullptr;
    std::vector<Timer> timers;
    LONG messageTime = 0;
    POINT messagePos{};
    // Input state of the thread.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND trackLeave = nullptr;   // TrackMouseEvent(TME_LEAVE)
    HWND trackHover = nullptr;   // TrackMouseEvent(TME_HOVER): one WM_MOUSEHOVER to come
    DWORD hoverTime = 0;         // its wait in ms
    int64_t hoverDue = 0;        // when the pointer will have rested long enough
    RECT hoverRect{};            // screen pixels the pointer may move within meanwhile
    uint8_t keyState[256] = {};  // 0x80 down, 0x01 toggled, as of the last input retrieved
    InputMessage lastKey{};      // the last key message retrieved, for TranslateMessage
    std::vector<Hook> hooks;     // newest first
};

struct State {
    std::mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
    std::vector<std::shared_ptr<Class>> classes;
    std::vector<Window*> topLevel; // z-order, top first
    uint32_t nextSerial = 1;
    UINT_PTR nextThreadTimer = 1;
    uintptr_t nextHook = 1;
    // Process-wide input state.
    HWND capture = nullptr;
    HWND foreground = nullptr;
    POINT cursorPos{};
    uint8_t asyncKeys[256] = {}; // 0x80 down, 0x01 pressed since the last query, 0x02 toggled
    HCURSOR cursor = nullptr;
    int cursorCount = 0;
    UINT doubleClickTime = 500;
    int doubleClickWidth = 4;
    int doubleClickHeight = 4;
    struct LastClick {
        HWND hwnd = nullptr;
        UINT button = 0;
        int64_t time = -1000000;
        POINT pt{};
    } lastClick;
    struct MovePoint {
        int x, y;
        DWORD time;
    };
    std::deque<MovePoint> movePoints; // newest last, at most MOUSE_MOVE_POINTS_MAX
    // Clock.
    bool virtualClock = false;
    int64_t virtualNow = 0;
};

// The display backend: headless (memory only) or X11. Calls come with State::lock held, except
// where noted; a backend never calls back into the layer from inside them.
class Backend {
public:
    virtual ~Backend() = default;
    virtual DisplayBackend Kind() const = 0;
    // A top-level window was made, changed (rectangle, visibility, text, z-order, styles), or is
    // going away.
    virtual void Created(Window&) {}
    virtual void Changed(Window&) {}
    virtual void Destroyed(Window&) {}
    // A new back buffer (ARGB32, cleared) of `width` x `height` for a top-level window; by
    // default its pixels come from the kernel (CreatePixelSurface). Called with the lock held.
    virtual cairo_surface_t* CreateSurface(Window&, int width, int height);
    // A top-level window's back buffer is about to be drawn on (a DC on it, or the old picture
    // copied into a new buffer): a backend may give it its pages now. Called with the lock held.
    virtual void WillDraw(cairo_surface_t*) {}
    // The part `area` (window coordinates) of a top-level window's surface changed.
    virtual void Present(Window&, const RECT&) {}
    virtual void ShowCursorShape(HCURSOR) {}
    // The layer activated a top-level window: the display's keyboard focus follows.
    virtual void Activated(Window&) {}
    // Whether a display's focus notice, marked by `mark` when it was posted, came before the
    // layer's latest activation and so must not take the activation back.
    virtual bool FocusNoticeIsStale(uint32_t mark) { return false; }
    // Injects one input event as a device would; false when the backend leaves it to the layer.
    virtual bool Inject(const INPUT&) { return false; }
    virtual void WarpPointer(POINT) {}
    // ClipCursor while `top` (a top-level window) holds the capture: keeps the pointer inside
    // `rect` (screen coordinates); null frees it.
    virtual void ConfinePointer(Window* /*top*/, const RECT* /*rect*/) {}
    // A popup menu (a top-level window) opened: the display's pointer and keyboard go to this
    // program while it is open, wherever they are, so that a press outside the program's
    // windows or a key closes it; null when it closed. Called with the lock held.
    virtual void GrabForMenu(Window* /*menu*/) {}
    // Whether a compositing manager runs (translucent windows show as such).
    virtual bool Compositing() { return false; }
    // The pointer's position on the display, wherever it is (over windows of other programs too);
    // false when the backend knows only what reached the layer's own windows.
    virtual bool QueryPointer(POINT*) { return false; }
    virtual std::vector<HeadlessMonitor> Monitors() = 0;
    // A new picture of the screen's `area` (screen coordinates); the caller owns it. By default
    // the layer's own top-level windows over the desktop colour.
    virtual cairo_surface_t* CaptureScreen(const RECT& area);
};

// The backend in use (made on first call). With or without the lock.
Backend& TheBackend();
// The display's pointer and keyboard held for the open popup menu `menu`; null lets them go.
void GrabInputForMenu(HWND menu);
// The X11 backend, or null when no display can be opened.
std::unique_ptr<Backend> MakeX11Backend();
// Tells the process's handler, if any, that the display's connection is gone.
void NotifyDisplayLost();
// The monitors now (primary first; never empty).
std::vector<HeadlessMonitor> MonitorsLocked();

// Never destroyed: threads may still post while the process exits.
State& S();

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();

// Milliseconds on the clock that timers and message times use.
int64_t NowMs();

// HWND = (pid << 32) | serial.
uint32_t SelfPid();
inline uint32_t PidOf(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd) >> 32); }
inline uint32_t SerialOf(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
inline bool IsRemote(HWND hwnd) { return PidOf(hwnd) != 0 && PidOf(hwnd) != SelfPid(); }
HWND MakeHwnd(uint32_t serial);
// GetDesktopWindow's handle.
constexpr uint32_t kDesktopSerial = 0xFFFFFFFFu;
inline bool IsDesktopHwnd(HWND hwnd) { return hwnd && !IsRemote(hwnd) && SerialOf(hwnd) == kDesktopSerial; }

// The live window of this process behind a handle (not Dead), or null. With the lock held.
Window* FindLocked(HWND hwnd);
// The same as a counted reference, taking the lock; sets ERROR_INVALID_WINDOW_HANDLE when none.
std::shared_ptr<Window> Lookup(HWND hwnd);

// Wakes the queue's thread. With the lock held.
void WakeLocked(Queue& queue);
// Appends a posted message for a window of this process or a thread message; with the lock
// held. False when the window does not exist.
bool PostLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Takes back the messages `message` with `wParam` posted to `hwnd` and not yet taken; with the
// lock held.
void UnpostLocked(HWND hwnd, UINT message, WPARAM wParam);

// Calls the window's procedure (after the call-window-procedure hooks) on the current thread.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Handles every message sent to the calling thread's queue. Returns true when it handled one.
bool ServeSentMessages(Queue& queue);

// The thread's queue is going away: pending sends fail, windows and timers are dropped.
void DetachQueue(const std::shared_ptr<Queue>& queue);

// Directory publication of a top-level window (its class, text and styles changed).
void PublishLocked(const Window& window);

// Shows or hides a window of this process (ShowWindow's core, also used by creation and
// destruction).
void ShowWindowInternal(HWND hwnd, bool show);
// A window is going away: focus, capture, activation and the like let go of it. Lock held.
void WindowGoneLocked(Window* w);
// The default handling of messages window.cpp leaves to the rest of the layer.
LRESULT DefWindowProcMore(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Geometry helpers, with the lock held.
POINT ScreenOriginLocked(const Window* w);      // the client origin in screen coordinates
POINT WindowOriginLocked(const Window* w);      // the window's top-left corner in screen coordinates
RECT ClientRectOf(const Window* w);             // the client rectangle in client coordinates
// The non-client area (nonclient.cpp): WM_NCCALCSIZE asked again after a size or style change
// (true when the client area's size changed); the hit code of a screen point; the default
// handling of the non-client messages (handled false for the others).
bool RecalcNonClient(HWND hwnd);
// Sizes of the drawn frames (GetSystemMetrics).
constexpr LONG kCaptionHeight = 20;      // SM_CYCAPTION
constexpr LONG kSmallCaptionHeight = 18; // SM_CYSMCAPTION
constexpr LONG kFixedFrameWidth = 3;     // SM_CXFIXEDFRAME
constexpr LONG kSizingFrameWidth = 4;    // SM_CXFRAME
constexpr LONG kCloseBoxSize = 14;       // SM_CXSMSIZE
// The caption and frame the layer draws itself: top-level tool windows (WS_EX_TOOLWINDOW) with
// WS_CAPTION, which X11 leaves undecorated. All 0 for every other window.
struct DrawnFrame {
    LONG border = 0;       // on each side: SM_CXFRAME with WS_THICKFRAME, else SM_CXFIXEDFRAME
    LONG caption = 0;      // below the top border: SM_CYSMCAPTION
    bool sizing = false;   // WS_THICKFRAME: the edges and corners resize
    bool closeBox = false; // WS_SYSMENU: the caption ends in a close box
};
DrawnFrame DrawnFrameOf(DWORD style, DWORD exStyle);
LRESULT NonClientHitLocked(const Window* w, POINT screen);
LRESULT NonClientDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// A DC on the whole window (non-client area included), origin at its top-left corner.
HDC MakeWholeWindowDC(HWND hwnd);
Window* TopLevelOf(Window* w);
bool IsVisibleLocked(const Window* w);           // the window and every ancestor visible
bool IsEnabledLocked(const Window* w);
Window* WindowFromPointLocked(POINT screen);     // deepest visible, enabled window
void EnsureSurfaceLocked(Window* top);           // makes or resizes a top-level window's surface
// Whether a top-level window is in the top-most band: it is top-most, or a window it belongs to is
// (a top-most window's dialogs stand, and take the pointer, above it).
bool InTopMostBandLocked(const Window* w);
void InsertTopLevelLocked(Window* w);            // into the z-order, above its band's others
void RaiseLocked(Window* top);                   // to the top of its band (owned windows above it)
void InvalidateLocked(Window* w, const RECT* rect, UINT flags);

// Input (input.cpp). Raw device events: positions in screen pixels.
// `time`: when the device reported it, on the NowMs clock (-1: now; a later time counts as now).
void DeviceMouse(POINT screen, DWORD flags, DWORD mouseData, bool moved, int64_t time = -1);
// `received`: the top-level window the display delivered the key to, where it knows one; the key
// goes there while no window of the process is active yet (its activation is still on its way).
void DeviceKey(WORD vk, WORD scan, bool up, bool extended, char16_t ch, HWND received = nullptr);
// Runs before an input message is handed out by GetMessage / PeekMessage (click activation,
// WM_SETCURSOR); false when the message is eaten. Without the lock.
bool PrepareInputMessage(const MSG& msg);
// The thread retrieved an input message: update its key state. Lock held.
void NoteInputRetrievedLocked(Queue& q, const InputMessage& m);
// The thread's WM_MOUSEHOVER when its wait is over (the request stays until taken), else false.
// Lock held.
bool DueHoverLocked(Queue& q, MSG* msg);
// Activates another window after `w` was hidden or is going away. Without the lock.
void ActivateOtherThan(HWND hwnd);
// The icon behind a handle made by CreateIconIndirect, or null (system cursors). Lock held.
std::shared_ptr<const IconData> IconPixelsLocked(HICON icon);
// A 32-bit top-down DIB section holding width * height pixels (rows top first); null on failure.
HBITMAP MakeDib(int width, int height, const std::vector<uint32_t>& pixels);

// A request the display backend posts to a window's thread (never returned to callers of
// GetMessage / PeekMessage): wParam 1 activates the window, 0 deactivates it when it is active.
constexpr UINT kActivateRequest = 0x7FFF0001;
void HandleActivateRequest(const MSG& msg);
// A request the display backend posts to a top-level window's thread after the server changed
// the window's size (a window manager, another client): the non-client area is laid out for the
// new size and drawn again, and the window gets WM_SIZE with its client area's size.
constexpr UINT kResizedRequest = 0x7FFF0002;
void HandleResizedRequest(HWND hwnd);
// Calls the thread's hooks of a kind; WH_GETMESSAGE may change *msg. Without the lock.
void CallGetMessageHooks(Queue& q, MSG* msg, UINT removeFlag);
void CallWndProcHooks(Queue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sentByThisThread);
void WakeAllQueuesLocked();

// System messages whose wParam or lParam points at memory of the sender: they can only be sent
// within a process, never posted (ERROR_MESSAGE_SYNC_ONLY) nor carried to another process.
inline bool CarriesPointer(UINT message)
{
    switch (message) {
    case WM_CREATE: case WM_NCCREATE: case WM_SETTEXT: case WM_GETTEXT: case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING: case WM_WINDOWPOSCHANGED: case WM_STYLECHANGING: case WM_STYLECHANGED:
    case WM_HELP: case WM_NOTIFY: case WM_NCCALCSIZE: case WM_SIZING: case WM_MOVING:
    case 0x002B: /* WM_DRAWITEM */ case 0x002C: /* WM_MEASUREITEM */ case 0x002D: /* WM_DELETEITEM */
    case 0x0039: /* WM_COMPAREITEM */ case 0x004A: /* WM_COPYDATA */
        return true;
    default:
        return false;
    }
}

// remote.cpp: posting to another process, and this process's listening socket.
bool RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
enum class RemoteSendResult { Ok, Failed, TimedOut };
RemoteSendResult RemoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            LRESULT* result);
void EnsureListener();

// Registers the system dialog class "#32770" once; it exists before any window, as the
// control classes do.
void EnsureSystemDialogClass();

} // namespace kpl::ui
