// Input: device events become queued input messages; focus, activation, capture, mouse-leave
// tracking, key state, the cursor, character translation, accelerators and SendInput.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/thread.h"
#include "kpl/region.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {
namespace {

constexpr size_t kMovePoints = MOUSE_MOVE_POINTS_MAX;

bool Down(const uint8_t* keys, int vk) { return (keys[vk] & 0x80) != 0; }

WPARAM MouseKeysLocked()
{
    const uint8_t* k = S().asyncKeys;
    WPARAM w = 0;
    if (Down(k, VK_LBUTTON)) w |= MK_LBUTTON;
    if (Down(k, VK_RBUTTON)) w |= MK_RBUTTON;
    if (Down(k, VK_MBUTTON)) w |= MK_MBUTTON;
    if (Down(k, VK_XBUTTON1)) w |= MK_XBUTTON1;
    if (Down(k, VK_XBUTTON2)) w |= MK_XBUTTON2;
    if (Down(k, VK_SHIFT)) w |= MK_SHIFT;
    if (Down(k, VK_CONTROL)) w |= MK_CONTROL;
    return w;
}

LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// `time`: when the input happened, on the NowMs clock (-1: now).
void PostInputLocked(Window* target, UINT message, WPARAM wParam, LPARAM lParam, char16_t ch = 0, int64_t time = -1)
{
    Queue& q = *target->queue;
    if (!q.alive) return;
    const DWORD when = static_cast<DWORD>(time < 0 ? NowMs() : time);
    InputMessage im{MSG{target->hwnd, message, wParam, lParam, when, S().cursorPos}, ch};
    if (message == WM_MOUSEMOVE && !q.input.empty() && q.input.back().msg.message == WM_MOUSEMOVE &&
        q.input.back().msg.hwnd == target->hwnd) {
        q.input.back() = im; // moves not yet retrieved merge, as on Windows
    } else {
        q.input.push_back(im);
    }
    WakeLocked(q);
}

Window* ForegroundLocked() { return FindLocked(S().foreground); }

constexpr DWORD kDefaultHoverTime = 400;
constexpr int kHoverWidth = 4, kHoverHeight = 4;

bool Within(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Starts the hover wait around where the pointer is now.
void ArmHoverLocked(Queue& q, DWORD time)
{
    const POINT p = S().cursorPos;
    q.hoverTime = time;
    q.hoverDue = NowMs() + time;
    q.hoverRect = {p.x - kHoverWidth / 2, p.y - kHoverHeight / 2, p.x + kHoverWidth / 2, p.y + kHoverHeight / 2};
}

// Keyboard input goes to the focus window of the foreground thread, else its active window.
Window* KeyTargetLocked()
{
    Window* fg = ForegroundLocked();
    if (!fg) return nullptr;
    if (Window* focus = FindLocked(fg->queue->focus)) return focus;
    return fg;
}

struct ButtonInfo {
    DWORD down, up;
    int vk;
    UINT downMsg, upMsg, dblMsg;
    WORD xbutton;
};
constexpr ButtonInfo kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 0},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 0},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 0},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, VK_XBUTTON1, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, XBUTTON1},
};

void SetKeyDown(uint8_t* keys, int vk, bool down, bool async)
{
    if (down) {
        if (!(keys[vk] & 0x80)) keys[vk] ^= async ? 0x02 : 0x01; // toggles on each press
        keys[vk] |= 0x80;
        if (async) keys[vk] |= 0x01;
    } else {
        keys[vk] &= static_cast<uint8_t>(~0x80);
    }
}

// Keeps the generic Shift, Ctrl and Alt entries in step with their left and right keys.
void SyncGeneric(uint8_t* keys, int vk, bool down, bool async)
{
    int generic = 0, left = 0, right = 0;
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: generic = VK_SHIFT; left = VK_LSHIFT; right = VK_RSHIFT; break;
    case VK_LCONTROL: case VK_RCONTROL: generic = VK_CONTROL; left = VK_LCONTROL; right = VK_RCONTROL; break;
    case VK_LMENU: case VK_RMENU: generic = VK_MENU; left = VK_LMENU; right = VK_RMENU; break;
    default: return;
    }
    SetKeyDown(keys, generic, down || Down(keys, left) || Down(keys, right), async);
}

bool IsButtonDown(UINT m)
{
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
           m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK || m == WM_XBUTTONDBLCLK;
}

// The character a key gives on a US keyboard with the thread's key state (0 when none).
char16_t UsCharacter(WPARAM vk, const uint8_t* keys)
{
    const bool shift = Down(keys, VK_SHIFT);
    const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
    const bool ctrl = Down(keys, VK_CONTROL);
    const bool alt = Down(keys, VK_MENU);
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl && !alt) return static_cast<char16_t>(vk - 'A' + 1);
        return static_cast<char16_t>((shift != caps) ? vk : vk - 'A' + 'a');
    }
    if (ctrl && !alt) return 0;
    if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
    struct Pair { WPARAM vk; char16_t plain, shifted; };
    static constexpr Pair table[] = {
        {VK_SPACE, u' ', u' '},     {VK_RETURN, u'\r', u'\r'},   {VK_TAB, u'\t', u'\t'},
        {VK_BACK, 8, 8},            {VK_ESCAPE, 0x1B, 0x1B},     {VK_OEM_1, u';', u':'},
        {VK_OEM_PLUS, u'=', u'+'},  {VK_OEM_COMMA, u',', u'<'},  {VK_OEM_MINUS, u'-', u'_'},
        {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},
        {VK_OEM_4, u'[', u'{'},     {VK_OEM_5, u'\\', u'|'},     {VK_OEM_6, u']', u'}'},
        {VK_OEM_7, u'\'', u'"'},    {VK_MULTIPLY, u'*', u'*'},   {VK_ADD, u'+', u'+'},
        {VK_SUBTRACT, u'-', u'-'},  {VK_DECIMAL, u'.', u'.'},    {VK_DIVIDE, u'/', u'/'},
    };
    for (const Pair& p : table)
        if (p.vk == vk) return shift ? p.shifted : p.plain;
    return 0;
}

// The core of SetActiveWindow; `how` is WA_ACTIVE or WA_CLICKACTIVE.
HWND Activate(HWND hwnd, WORD how)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    HWND old;
    bool oldAlive;
    std::vector<HWND> threadTops;
    {
        std::lock_guard lk(S().lock);
        if (hwnd) {
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            w = TopLevelOf(w);
            if (w->queue != q) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            hwnd = w->hwnd;
        }
        old = q->active;
        oldAlive = FindLocked(old) != nullptr;
        if (old == hwnd && (oldAlive || !hwnd)) {
            if (hwnd) S().foreground = hwnd;
            return old;
        }
        for (Window* t : S().topLevel)
            if (t->queue == q && t->life == Life::Alive) threadTops.push_back(t->hwnd);
    }
    if (oldAlive) {
        SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        SendMessage(old, WM_ACTIVATE, MAKELPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
    }
    HWND oldFocus = nullptr;
    {
        std::lock_guard lk(S().lock);
        q->active = hwnd;
        if (hwnd) {
            S().foreground = hwnd;
            if (Window* w = FindLocked(hwnd)) {
                RaiseLocked(w);
                TheBackend().Activated(*w);
            }
        } else {
            if (S().foreground == old) S().foreground = nullptr;
            oldFocus = q->focus;
            q->focus = nullptr;
        }
    }
    if (hwnd) {
        if (!oldAlive)
            for (HWND t : threadTops) SendMessage(t, WM_ACTIVATEAPP, TRUE, 0);
        SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessage(hwnd, WM_ACTIVATE, MAKELPARAM(how, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    } else {
        if (oldFocus && IsWindow(oldFocus)) SendMessage(oldFocus, WM_KILLFOCUS, 0, 0);
        for (HWND t : threadTops) SendMessage(t, WM_ACTIVATEAPP, FALSE, 0);
    }
    return oldAlive ? old : nullptr;
}

std::unordered_set<HACCEL>& Tables()
{
    static auto* tables = new std::unordered_set<HACCEL>;
    return *tables;
}

// The window a button was pressed on while no window had the capture, until every button is up
// again. The display server reports the pointer to that window for as long (its implicit grab): a
// move or the release over no window of this process (a window's cut-out hole, another program's
// window) goes to it rather than nowhere. A window that takes the capture on the press takes it
// only once it reads the press, which a busy program may do after the whole drag has come in.
HWND g_pressWindow = nullptr;

} // namespace

void DeviceMouse(POINT pt, DWORD flags, DWORD mouseData, bool moved, int64_t time)
{
    std::lock_guard lk(S().lock);
    State& s = S();
    // The time the device reported the input, not the time it is handled here: a move read late
    // (the process was stopped, the machine busy) keeps its place in time, and so do the double
    // click's and the moves' history's measures.
    const int64_t now = time < 0 ? NowMs() : std::min(time, NowMs());
    // A move to where the pointer already is produces no message.
    moved = moved && (pt.x != s.cursorPos.x || pt.y != s.cursorPos.y);
    if (moved) {
        s.cursorPos = pt;
        s.movePoints.push_back({pt.x, pt.y, static_cast<DWORD>(now)});
        if (s.movePoints.size() > kMovePoints) s.movePoints.pop_front();
    }
    pt = s.cursorPos;
    Window* hit = WindowFromPointLocked(pt);
    for (auto& [tid, q] : s.queues) {
        if (q->trackLeave && (!hit || hit->hwnd != q->trackLeave)) {
            PostLocked(q->trackLeave, WM_MOUSELEAVE, 0, 0);
            q->trackLeave = nullptr;
        }
        if (q->trackHover && (!hit || hit->hwnd != q->trackHover)) q->trackHover = nullptr;
        else if (q->trackHover && moved && !Within(q->hoverRect, pt)) ArmHoverLocked(*q, q->hoverTime);
    }
    Window* capture = FindLocked(s.capture);
    Window* pressed = capture || hit ? nullptr : FindLocked(g_pressWindow);
    Window* target = capture ? capture : hit ? hit : pressed;
    if (target && !capture && !IsEnabledLocked(target)) target = nullptr; // a disabled window gets no mouse input
    auto client = [&](Window* w) {
        const POINT o = ScreenOriginLocked(w);
        return POINT{pt.x - o.x, pt.y - o.y};
    };
    // Over a window's non-client area (its own scroll bars) the pointer makes WM_NC* messages
    // with the hit code and the screen point, unless a window has the capture.
    const LRESULT area = target && !capture && !pressed ? NonClientHitLocked(target, pt) : HTCLIENT;
    const bool nonClient = area != HTCLIENT;
    if (moved && target) {
        if (nonClient) PostInputLocked(target, WM_NCMOUSEMOVE, static_cast<WPARAM>(area), PointParam(pt), 0, now);
        else PostInputLocked(target, WM_MOUSEMOVE, MouseKeysLocked(), PointParam(client(target)), 0, now);
    }
    for (const ButtonInfo& b : kButtons) {
        for (bool down : {true, false}) {
            if (!(flags & (down ? b.down : b.up))) continue;
            int vk = b.vk;
            WORD xbutton = b.xbutton;
            if (xbutton && mouseData == XBUTTON2) {
                vk = VK_XBUTTON2;
                xbutton = XBUTTON2;
            }
            SetKeyDown(s.asyncKeys, vk, down, true);
            if (!target) continue;
            UINT message = down ? b.downMsg : b.upMsg;
            if (down) {
                auto& last = s.lastClick;
                // Double clicks on the non-client area need no CS_DBLCLKS, as on Windows.
                const bool dbl = (nonClient || (target->cls->style & CS_DBLCLKS)) && last.hwnd == target->hwnd &&
                                 last.button == b.downMsg + xbutton && now - last.time <= s.doubleClickTime &&
                                 std::abs(pt.x - last.pt.x) <= s.doubleClickWidth / 2 &&
                                 std::abs(pt.y - last.pt.y) <= s.doubleClickHeight / 2;
                if (dbl) {
                    message = b.dblMsg;
                    last = State::LastClick{};
                } else {
                    last = State::LastClick{target->hwnd, b.downMsg + xbutton, now, pt};
                }
            }
            if (nonClient) {
                if (b.vk != VK_LBUTTON) continue;
                const UINT nc = message == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN
                                : message == WM_LBUTTONUP ? WM_NCLBUTTONUP
                                                          : WM_NCLBUTTONDBLCLK;
                PostInputLocked(target, nc, static_cast<WPARAM>(area), PointParam(pt), 0, now);
                continue;
            }
            WPARAM w = MouseKeysLocked() | (static_cast<WPARAM>(xbutton) << 16);
            PostInputLocked(target, message, w, PointParam(client(target)), 0, now);
        }
    }
    constexpr WPARAM kButtonKeys = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
    constexpr DWORD kDowns = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_XDOWN;
    if ((MouseKeysLocked() & kButtonKeys) == 0) g_pressWindow = nullptr;
    else if ((flags & kDowns) && !FindLocked(g_pressWindow) && target && !capture && !nonClient)
        g_pressWindow = target->hwnd;
    if (flags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL)) {
        if (Window* kt = KeyTargetLocked()) {
            const WPARAM w = MouseKeysLocked() | (static_cast<WPARAM>(static_cast<WORD>(mouseData)) << 16);
            PostInputLocked(kt, (flags & MOUSEEVENTF_WHEEL) ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, w, PointParam(pt), 0, now);
        }
    }
}

// The window that takes a key the display delivered to the top-level window `received` while no
// window of the process is active: its focus window, else itself; none when it could not be
// activated (hidden, disabled, never activated).
static Window* ReceivingWindowLocked(HWND received)
{
    Window* w = FindLocked(received);
    if (w == nullptr || w->parent != nullptr || !(w->style & WS_VISIBLE) || !IsEnabledLocked(w) ||
        (w->exStyle & WS_EX_NOACTIVATE))
        return nullptr;
    if (Window* focus = FindLocked(w->queue->focus)) {
        Window* top = focus;
        while (top->parent != nullptr) top = top->parent;
        if (top == w) return focus;
    }
    return w;
}

void DeviceKey(WORD vk, WORD scan, bool up, bool extended, char16_t ch, HWND received)
{
    std::lock_guard lk(S().lock);
    State& s = S();
    const bool wasDown = Down(s.asyncKeys, vk);
    SetKeyDown(s.asyncKeys, vk, !up, true);
    SyncGeneric(s.asyncKeys, vk, !up, true);
    const bool alt = Down(s.asyncKeys, VK_MENU);
    const bool ctrl = Down(s.asyncKeys, VK_CONTROL);
    const bool sys = (alt && !ctrl) || vk == VK_F10 || vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
    const UINT message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
    const uint32_t bits = 1u | (static_cast<uint32_t>(scan & 0xFF) << 16) | (extended ? 1u << 24 : 0u) |
                          (alt ? 1u << 29 : 0u) | ((wasDown || up) ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u);
    // A window given the focus by another client (a window manager) is activated by a request
    // posted to its thread ahead of the key, which that thread handles first: the key goes to it.
    Window* target = KeyTargetLocked();
    if (target == nullptr && received != nullptr) target = ReceivingWindowLocked(received);
    // An open popup menu holds the capture and the display's keyboard: with no window of the
    // process active (a menu of the tray's icon), a key the display delivered to it is its own.
    if (target == nullptr && received != nullptr && received == s.capture) target = FindLocked(received);
    if (target != nullptr)
        PostInputLocked(target, message, vk, static_cast<LPARAM>(static_cast<int32_t>(bits)), up ? 0 : ch);
}

void NoteInputRetrievedLocked(Queue& q, const InputMessage& m)
{
    const UINT message = m.msg.message;
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
            const int vk = static_cast<int>(m.msg.wParam & 0xFF);
            SetKeyDown(q.keyState, vk, !up, false);
            SyncGeneric(q.keyState, vk, !up, false);
            if (!up) q.lastKey = m;
        }
        return;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        const WPARAM w = m.msg.wParam;
        struct { WPARAM mk; int vk; } map[] = {{MK_LBUTTON, VK_LBUTTON}, {MK_RBUTTON, VK_RBUTTON}, {MK_MBUTTON, VK_MBUTTON},
                                               {MK_XBUTTON1, VK_XBUTTON1}, {MK_XBUTTON2, VK_XBUTTON2}};
        for (auto& e : map) SetKeyDown(q.keyState, e.vk, (w & e.mk) != 0, false);
        // A mouse message also carries Shift and Ctrl as they were at its time, also for a thread
        // whose windows have not had the keyboard's messages: a Shift drag over a window without
        // the focus is one.
        struct { WPARAM mk; int generic, left, right; } modifiers[] = {{MK_SHIFT, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                                                                     {MK_CONTROL, VK_CONTROL, VK_LCONTROL, VK_RCONTROL}};
        for (auto& e : modifiers) {
            const bool down = (w & e.mk) != 0;
            if (down == Down(q.keyState, e.generic)) continue;
            SetKeyDown(q.keyState, e.generic, down, false);
            if (!down) {
                SetKeyDown(q.keyState, e.left, false, false);
                SetKeyDown(q.keyState, e.right, false, false);
            }
        }
    }
}

bool PrepareInputMessage(const MSG& msg)
{
    if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST || msg.message == WM_MOUSEWHEEL ||
        msg.message == WM_MOUSEHWHEEL)
        return true;
    bool captured;
    {
        std::lock_guard lk(S().lock);
        captured = S().capture != nullptr;
    }
    if (captured) return true;
    if (IsButtonDown(msg.message)) {
        HWND top = GetAncestor(msg.hwnd, GA_ROOT);
        const bool noActivate = (GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
        if (top && top != GetActiveWindow() && !noActivate) {
            const LRESULT r = SendMessage(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                          MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(msg.message)));
            if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) Activate(top, WA_CLICKACTIVE);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
        }
    }
    if (IsWindow(msg.hwnd))
        SendMessage(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
                    MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(msg.message)));
    return true;
}

void HandleActivateRequest(const MSG& msg)
{
    // A display's notice marked with its sequence number (bit 32) may have been overtaken by an
    // activation made since it was posted.
    const auto mark = static_cast<uint64_t>(msg.lParam);
    if ((mark >> 32) == 1 && TheBackend().FocusNoticeIsStale(static_cast<uint32_t>(mark))) return;
    if (msg.wParam) {
        // A window that refuses input while a box of its own is open (a modal box disabled it)
        // hands the activation to that box, the front one of the shown, enabled windows it owns.
        HWND target = msg.hwnd;
        {
            std::lock_guard lk(S().lock);
            Window* w = FindLocked(msg.hwnd);
            if (w != nullptr && (w->style & WS_DISABLED))
                for (Window* t : S().topLevel) {
                    if (t->life != Life::Alive || !(t->style & WS_VISIBLE) || (t->style & WS_DISABLED) || t->queue != w->queue)
                        continue;
                    bool owned = false;
                    for (const Window* o = t->owner; o != nullptr && !owned; o = o->owner) owned = o == w;
                    if (owned) {
                        target = t->hwnd;
                        break;
                    }
                }
        }
        if (target != msg.hwnd) SetForegroundWindow(target); // it may be active already, without the focus
        else if (IsWindowVisible(target) && GetActiveWindow() != target) Activate(target, WA_ACTIVE);
    } else if (GetActiveWindow() == msg.hwnd) {
        Activate(nullptr, WA_ACTIVE);
    }
}

void ActivateOtherThan(HWND hwnd)
{
    HWND next = nullptr;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        std::shared_ptr<Queue> q;
        if (w) q = w->queue;
        if (!q || q->tid != GetCurrentThreadId() || (q->active != hwnd && q->active)) return;
        auto usable = [&](Window* x) {
            return x && x->life == Life::Alive && x->hwnd != hwnd && x->queue == q && (x->style & WS_VISIBLE) &&
                   !(x->style & (WS_DISABLED | WS_MINIMIZE)) && !(x->exStyle & WS_EX_NOACTIVATE);
        };
        if (w && usable(w->owner)) {
            next = w->owner->hwnd;
        } else {
            for (Window* t : S().topLevel)
                if (usable(t) && !(t->exStyle & WS_EX_TOOLWINDOW)) {
                    next = t->hwnd;
                    break;
                }
        }
    }
    Activate(next, WA_ACTIVE);
}

bool DueHoverLocked(Queue& q, MSG* msg)
{
    Window* w = FindLocked(q.trackHover);
    if (!w) {
        q.trackHover = nullptr;
        return false;
    }
    const int64_t now = NowMs();
    if (now < q.hoverDue) return false;
    const POINT p = S().cursorPos;
    const POINT o = ScreenOriginLocked(w);
    *msg = MSG{w->hwnd, WM_MOUSEHOVER, MouseKeysLocked(), PointParam({p.x - o.x, p.y - o.y}), static_cast<DWORD>(now), p};
    return true;
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

HWND SetActiveWindow(HWND hwnd) { return Activate(hwnd, WA_ACTIVE); }

HWND GetActiveWindow()
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    return FindLocked(q->active) ? q->active : nullptr;
}

bool SetForegroundWindow(HWND hwnd)
{
    bool wasActive = false;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (TopLevelOf(w)->tid != GetCurrentThreadId()) {
            // Activation runs on the window's own thread; others can only raise it.
            RaiseLocked(TopLevelOf(w));
            return true;
        }
        wasActive = w->queue != nullptr && w->queue->active == TopLevelOf(w)->hwnd;
    }
    Activate(hwnd, WA_ACTIVE);
    if (wasActive) {
        // Still the active window of its thread, it may lie under other programs' windows: it
        // comes to the front of the screen and takes the input focus again.
        std::lock_guard lk(S().lock);
        if (Window* w = FindLocked(hwnd); w != nullptr && IsVisibleLocked(TopLevelOf(w))) {
            RaiseLocked(TopLevelOf(w));
            TheBackend().Activated(*TopLevelOf(w));
        }
    }
    return true;
}

HWND GetForegroundWindow()
{
    std::lock_guard lk(S().lock);
    return FindLocked(S().foreground) ? S().foreground : nullptr;
}

HWND SetFocus(HWND hwnd)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    HWND top = nullptr;
    {
        std::lock_guard lk(S().lock);
        if (hwnd) {
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->queue != q) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            Window* t = TopLevelOf(w);
            if (q->active != t->hwnd) top = t->hwnd;
        }
    }
    if (top) Activate(top, WA_ACTIVE);
    HWND old;
    {
        std::lock_guard lk(S().lock);
        old = FindLocked(q->focus) ? q->focus : nullptr;
        if (old == hwnd) return old;
    }
    if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        std::lock_guard lk(S().lock);
        q->focus = hwnd && FindLocked(hwnd) ? hwnd : nullptr;
    }
    if (hwnd && IsWindow(hwnd)) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    return FindLocked(q->focus) ? q->focus : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w || w->tid != GetCurrentThreadId()) {
            SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = FindLocked(S().capture) ? S().capture : nullptr;
        S().capture = hwnd;
    }
    if (old && old != hwnd) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool ReleaseCapture()
{
    HWND old = nullptr;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(S().capture);
        if (w && w->tid == GetCurrentThreadId()) {
            old = S().capture;
            S().capture = nullptr;
        }
    }
    if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

void ui::GrabInputForMenu(HWND menu)
{
    std::lock_guard lk(S().lock);
    Window* w = menu != nullptr ? FindLocked(menu) : nullptr;
    if (menu != nullptr && w == nullptr) return;
    TheBackend().GrabForMenu(w);
}

bool ClipCursor(const RECT* rect)
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(S().capture);
    if (rect == nullptr) {
        TheBackend().ConfinePointer(nullptr, nullptr);
        return true;
    }
    if (!w || w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    while (w->parent) w = w->parent;
    RECT r{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
           std::max(rect->top, rect->bottom)};
    // An empty rectangle still holds the pointer at its corner.
    if (r.right == r.left) ++r.right;
    if (r.bottom == r.top) ++r.bottom;
    TheBackend().ConfinePointer(w, &r);
    return true;
}

bool DwmIsCompositionEnabled(bool* enabled)
{
    if (enabled == nullptr) return false;
    std::lock_guard lk(S().lock);
    *enabled = TheBackend().Compositing();
    return true;
}

HWND GetCapture()
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(S().capture);
    return w && w->tid == GetCurrentThreadId() ? w->hwnd : nullptr;
}

bool TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (track->dwFlags & TME_NONCLIENT) {
        KPL_UI_UNSUPPORTED("TrackMouseEvent non-client");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (track->dwFlags & TME_QUERY) {
        std::shared_ptr<Queue> self = CurrentQueue();
        std::lock_guard lk(S().lock);
        const HWND tracked = self->trackHover ? self->trackHover : self->trackLeave;
        track->hwndTrack = tracked;
        track->dwFlags = 0;
        track->dwHoverTime = 0;
        if (tracked && self->trackLeave == tracked) track->dwFlags |= TME_LEAVE;
        if (tracked && self->trackHover == tracked) {
            track->dwFlags |= TME_HOVER;
            track->dwHoverTime = self->hoverTime;
        }
        return true;
    }
    if (!(track->dwFlags & (TME_LEAVE | TME_HOVER))) return true;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(track->hwndTrack);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Queue& q = *w->queue;
    if (track->dwFlags & TME_CANCEL) {
        if ((track->dwFlags & TME_LEAVE) && q.trackLeave == w->hwnd) q.trackLeave = nullptr;
        if ((track->dwFlags & TME_HOVER) && q.trackHover == w->hwnd) q.trackHover = nullptr;
        return true;
    }
    const bool over = WindowFromPointLocked(S().cursorPos) == w;
    if (track->dwFlags & TME_LEAVE) {
        if (!over) {
            PostLocked(w->hwnd, WM_MOUSELEAVE, 0, 0);
            if (q.trackLeave == w->hwnd) q.trackLeave = nullptr;
        } else {
            q.trackLeave = w->hwnd;
        }
    }
    if (track->dwFlags & TME_HOVER) {
        if (!over) {
            if (q.trackHover == w->hwnd) q.trackHover = nullptr;
        } else {
            q.trackHover = w->hwnd;
            ArmHoverLocked(q, track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverTime : track->dwHoverTime);
        }
    }
    return true;
}

short GetKeyState(int virtualKey)
{
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    const uint8_t k = q->keyState[virtualKey & 0xFF];
    return static_cast<short>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

short GetAsyncKeyState(int virtualKey)
{
    std::lock_guard lk(S().lock);
    uint8_t& k = S().asyncKeys[virtualKey & 0xFF];
    const short r = static_cast<short>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
    k &= static_cast<uint8_t>(~0x01);
    return r;
}

bool GetCursorPos(POINT* point)
{
    if (!point) return false;
    std::lock_guard lk(S().lock);
    // The display knows where the pointer is when it is over other programs' windows too.
    if (!TheBackend().QueryPointer(point)) *point = S().cursorPos;
    return true;
}

bool SetCursorPos(int x, int y)
{
    POINT target{x, y};
    {
        std::lock_guard lk(S().lock);
        if (TheBackend().Kind() == DisplayBackend::X11) {
            TheBackend().WarpPointer(target);
            return true;
        }
    }
    DeviceMouse(target, MOUSEEVENTF_MOVE, 0, true);
    return true;
}

HCURSOR LoadCursor(HINSTANCE instance, const char16_t* name)
{
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (instance || id < IDC_ARROW || id > IDC_HELP) {
        KPL_UI_UNSUPPORTED("LoadCursor of a module or an unknown cursor");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard lk(S().lock);
    HCURSOR old = S().cursor;
    if (old != cursor) {
        S().cursor = cursor;
        TheBackend().ShowCursorShape(S().cursorCount >= 0 ? cursor : nullptr);
    }
    return old;
}

HCURSOR GetCursor()
{
    std::lock_guard lk(S().lock);
    return S().cursor;
}

int ShowCursor(bool show)
{
    std::lock_guard lk(S().lock);
    const int before = S().cursorCount;
    S().cursorCount += show ? 1 : -1;
    if ((before >= 0) != (S().cursorCount >= 0)) TheBackend().ShowCursorShape(S().cursorCount >= 0 ? S().cursor : nullptr);
    return S().cursorCount;
}

UINT GetDoubleClickTime()
{
    std::lock_guard lk(S().lock);
    return S().doubleClickTime;
}

bool SetDoubleClickTime(UINT milliseconds)
{
    std::lock_guard lk(S().lock);
    S().doubleClickTime = milliseconds ? std::min<UINT>(milliseconds, 5000) : 500;
    return true;
}

int GetMouseMovePointsEx(UINT size, const MOUSEMOVEPOINT* in, MOUSEMOVEPOINT* out, int count, DWORD mode)
{
    if (size != sizeof(MOUSEMOVEPOINT) || !in || (count > 0 && !out) || count < 0 || count > MOUSE_MOVE_POINTS_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (mode != GMMP_USE_DISPLAY_POINTS) {
        KPL_UI_UNSUPPORTED("GetMouseMovePointsEx high-resolution points");
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    std::lock_guard lk(S().lock);
    const auto& points = S().movePoints;
    for (size_t i = points.size(); i-- > 0;) {
        const auto& p = points[i];
        if ((p.x & 0xFFFF) != (in->x & 0xFFFF) || (p.y & 0xFFFF) != (in->y & 0xFFFF)) continue;
        if (in->time && p.time != in->time) continue;
        int n = 0;
        for (size_t j = i + 1; j-- > 0 && n < count;) {
            out[n++] = MOUSEMOVEPOINT{points[j].x & 0xFFFF, points[j].y & 0xFFFF, points[j].time, 0};
        }
        return n;
    }
    SetLastError(ERROR_POINT_NOT_FOUND);
    return -1;
}

UINT SendInput(UINT count, const INPUT* inputs, int size)
{
    if (size != static_cast<int>(sizeof(INPUT)) || (count && !inputs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT done = 0;
    for (UINT i = 0; i < count; ++i) {
        const INPUT& in = inputs[i];
        if (in.type == INPUT_KEYBOARD && (in.ki.dwFlags & KEYEVENTF_SCANCODE)) {
            KPL_UI_UNSUPPORTED("SendInput with scan codes");
            SetLastError(ERROR_NOT_SUPPORTED);
            break;
        }
        if (in.type != INPUT_MOUSE && in.type != INPUT_KEYBOARD) {
            SetLastError(ERROR_INVALID_PARAMETER);
            break;
        }
        if (TheBackend().Inject(in)) {
            ++done;
            continue;
        }
        if (in.type == INPUT_MOUSE) {
            const MOUSEINPUT& m = in.mi;
            POINT pt;
            {
                std::lock_guard lk(S().lock);
                pt = S().cursorPos;
                if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
                    auto monitors = MonitorsLocked();
                    RECT area = monitors.front().monitor;
                    if (m.dwFlags & MOUSEEVENTF_VIRTUALDESK)
                        for (const HeadlessMonitor& mon : monitors) {
                            area.left = std::min(area.left, mon.monitor.left);
                            area.top = std::min(area.top, mon.monitor.top);
                            area.right = std::max(area.right, mon.monitor.right);
                            area.bottom = std::max(area.bottom, mon.monitor.bottom);
                        }
                    const double w = area.right - area.left, h = area.bottom - area.top;
                    pt.x = area.left + static_cast<LONG>(std::lround(m.dx * w / 65535.0));
                    pt.y = area.top + static_cast<LONG>(std::lround(m.dy * h / 65535.0));
                    pt.x = std::min(pt.x, area.right - 1);
                    pt.y = std::min(pt.y, area.bottom - 1);
                } else if (m.dwFlags & MOUSEEVENTF_MOVE) {
                    pt.x += m.dx;
                    pt.y += m.dy;
                }
            }
            // The event's own time counts back from now on the 32-bit tick clock.
            const int64_t nowMs = NowMs();
            const int64_t when = m.time ? nowMs - static_cast<int32_t>(static_cast<DWORD>(nowMs) - m.time) : -1;
            DeviceMouse(pt, m.dwFlags, m.mouseData, (m.dwFlags & MOUSEEVENTF_MOVE) != 0, when);
        } else {
            const KEYBDINPUT& k = in.ki;
            const bool up = (k.dwFlags & KEYEVENTF_KEYUP) != 0;
            if (k.dwFlags & KEYEVENTF_UNICODE)
                DeviceKey(VK_PACKET, k.wScan, up, false, static_cast<char16_t>(k.wScan));
            else
                DeviceKey(k.wVk, k.wScan, up, (k.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0, 0);
        }
        ++done;
    }
    return done;
}

bool TranslateMessage(const MSG* msg)
{
    if (!msg) return false;
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return false;
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return true;
    std::shared_ptr<Queue> q = CurrentQueue();
    std::lock_guard lk(S().lock);
    char16_t ch = 0;
    const MSG& last = q->lastKey.msg;
    if (last.hwnd == msg->hwnd && last.message == m && last.wParam == msg->wParam && last.lParam == msg->lParam)
        ch = q->lastKey.ch;
    if (!ch && msg->wParam != VK_PACKET) ch = UsCharacter(msg->wParam, q->keyState);
    if (ch)
        q->posted.push_front(MSG{msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam, msg->time, msg->pt});
    return true;
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count)
{
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = reinterpret_cast<HACCEL>(new std::vector<ACCEL>(entries, entries + count));
    std::lock_guard lk(S().lock);
    Tables().insert(table);
    return table;
}

bool DestroyAcceleratorTable(HACCEL table)
{
    std::lock_guard lk(S().lock);
    if (!Tables().erase(table)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    delete reinterpret_cast<std::vector<ACCEL>*>(table);
    return true;
}

int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count)
{
    std::lock_guard lk(S().lock);
    if (!Tables().count(table)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto& entries = *reinterpret_cast<std::vector<ACCEL>*>(table);
    if (!out) return static_cast<int>(entries.size());
    const int n = std::min(count, static_cast<int>(entries.size()));
    std::copy(entries.begin(), entries.begin() + n, out);
    return n;
}

bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg)
{
    if (!msg || !hwnd) return false;
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr) return false;
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    WORD command = 0;
    bool found = false;
    {
        std::lock_guard lk(S().lock);
        if (!Tables().count(table)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        for (const ACCEL& a : *reinterpret_cast<std::vector<ACCEL>*>(table)) {
            if (key && (a.fVirt & FVIRTKEY) && a.key == msg->wParam && ((a.fVirt & FSHIFT) != 0) == shift &&
                ((a.fVirt & FCONTROL) != 0) == ctrl && ((a.fVirt & FALT) != 0) == alt) {
                command = a.cmd;
                found = true;
                break;
            }
            if (chr && !(a.fVirt & FVIRTKEY) && a.key == msg->wParam && ((a.fVirt & FALT) != 0) == (m == WM_SYSCHAR)) {
                command = a.cmd;
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    SendMessage(hwnd, WM_COMMAND, MAKELPARAM(command, 1), 0);
    return true;
}

} // namespace kpl
