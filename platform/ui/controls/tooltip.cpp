// The "tooltips_class32" class: a top-most popup that shows a tool's text once the pointer has
// rested on the tool for the initial delay.
#include <algorithm>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/thread.h"

namespace kpl::controls {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kCheckTimer = 3;
constexpr UINT kCheckEvery = 100;
constexpr DWORD kUnsupportedStyles = 0x40 /* balloon */ | 0x80 /* close button */;
constexpr UINT kUnsupportedToolFlags = TTF_TRACK | TTF_ABSOLUTE;
constexpr gdiplus::ARGB kTipBackground = 0xFFFFFFE1;

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
};

struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    int candidate = -1; // the tool under the pointer, waiting for its delay
    int shown = -1;     // the tool whose text shows
    int initial = -1;   // delays in ms; -1: the default, from the double-click time
    int autopop = -1;
    int reshow = -1;
};

int Delay(const TipState& st, WPARAM which)
{
    const int base = static_cast<int>(GetDoubleClickTime());
    switch (which) {
    case TTDT_INITIAL: return st.initial >= 0 ? st.initial : base;
    case TTDT_AUTOPOP: return st.autopop >= 0 ? st.autopop : base * 10;
    case TTDT_RESHOW: return st.reshow >= 0 ? st.reshow : base / 5;
    default: return base;
    }
}

// The tooltips of the calling thread, which its message hook feeds with mouse messages.
thread_local std::vector<HWND> t_tips;
thread_local HHOOK t_hook = nullptr;

bool ToolHolds(const Tool& tool, HWND hwnd, POINT client)
{
    if (tool.flags & TTF_IDISHWND) return reinterpret_cast<HWND>(tool.id) == hwnd;
    return tool.hwnd == hwnd && InRect(tool.rect, client);
}

// The pointer is still over the tool (its window is the one under the pointer).
bool PointerOver(const Tool& tool)
{
    POINT p{};
    GetCursorPos(&p);
    HWND under = WindowFromPoint(p);
    if (!under) return false;
    ScreenToClient(under, &p);
    return ToolHolds(tool, under, p);
}

void Hide(HWND tip, TipState* st)
{
    KillTimer(tip, kPopTimer);
    KillTimer(tip, kCheckTimer);
    if (st->shown >= 0) ShowWindow(tip, SW_HIDE);
    st->shown = -1;
}

void Show(HWND tip, TipState* st, int index)
{
    const Tool& tool = st->tools[static_cast<size_t>(index)];
    const std::u16string text =
        (GetWindowLongPtr(tip, GWL_STYLE) & TTS_NOPREFIX) ? tool.text : StripMnemonics(tool.text);
    if (text.empty()) return;
    SetWindowText(tip, text.c_str());
    const SIZE size = MeasureText(text);
    const LONG w = size.cx + 10, h = size.cy + 6;
    POINT p{};
    GetCursorPos(&p);
    LONG x = p.x, y = p.y + 20;
    if (tool.flags & TTF_CENTERTIP) {
        RECT r = tool.rect;
        HWND window = tool.hwnd;
        if (tool.flags & TTF_IDISHWND) {
            window = reinterpret_cast<HWND>(tool.id);
            GetClientRect(window, &r);
        }
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ClientToScreen(window, &tl);
        ClientToScreen(window, &br);
        x = (tl.x + br.x) / 2 - w / 2;
        y = br.y;
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (GetMonitorInfo(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi)) {
        x = std::clamp<LONG>(x, mi.rcMonitor.left, std::max(mi.rcMonitor.left, mi.rcMonitor.right - w));
        if (y + h > mi.rcMonitor.bottom) y = p.y - h - 4;
    }
    st->shown = index;
    SetWindowPos(tip, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tip, nullptr, true);
    SetTimer(tip, kPopTimer, static_cast<UINT>(Delay(*st, TTDT_AUTOPOP)), nullptr);
    SetTimer(tip, kCheckTimer, kCheckEvery, nullptr);
}

// One mouse message of a window; `all` relays to every tool, else only to TTF_SUBCLASS tools.
void Relay(HWND tip, const MSG& msg, bool all)
{
    auto* st = StateOf<TipState>(tip);
    if (!st || msg.hwnd == tip) return;
    if (msg.message != WM_MOUSEMOVE) {
        if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MOUSELAST) {
            KillTimer(tip, kShowTimer);
            Hide(tip, st);
            st->candidate = -1;
        }
        return;
    }
    const POINT client = PointOf(msg.lParam);
    int hit = -1;
    for (size_t i = 0; i < st->tools.size() && hit < 0; ++i)
        if ((all || (st->tools[i].flags & TTF_SUBCLASS)) && ToolHolds(st->tools[i], msg.hwnd, client))
            hit = static_cast<int>(i);
    if (hit == st->shown && hit >= 0) return;
    if (hit == st->candidate) return;
    const bool wasShown = st->shown >= 0;
    Hide(tip, st);
    KillTimer(tip, kShowTimer);
    st->candidate = hit;
    if (hit >= 0 && st->active)
        SetTimer(tip, kShowTimer, static_cast<UINT>(Delay(*st, wasShown ? TTDT_RESHOW : TTDT_INITIAL)), nullptr);
}

LRESULT MouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
            const std::vector<HWND> tips = t_tips;
            for (HWND tip : tips) Relay(tip, msg, false);
        }
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

bool ValidToolInfo(const TOOLINFOW* ti)
{
    return ti && (ti->cbSize == TTTOOLINFOW_V1_SIZE || ti->cbSize == TTTOOLINFOW_V2_SIZE ||
                  ti->cbSize == TTTOOLINFOW_V3_SIZE);
}

int FindTool(const TipState& st, const TOOLINFOW* ti)
{
    for (size_t i = 0; i < st.tools.size(); ++i)
        if (st.tools[i].hwnd == ti->hwnd && st.tools[i].id == ti->uId) return static_cast<int>(i);
    return -1;
}

// A text pointer the control can copy: not the callback marker and not a resource id.
bool UsableText(const char16_t* text)
{
    if (text == LPSTR_TEXTCALLBACKW || (text && reinterpret_cast<uintptr_t>(text) < 0x10000)) {
        KPL_CONTROLS_UNSUPPORTED("tooltip text by callback or resource");
        return false;
    }
    return true;
}

void PaintTip(HWND tip, HDC dc)
{
    Painter p(dc);
    const RECT r = ClientRect(tip);
    p.Fill(r, kTipBackground);
    p.Frame(r, 0xFF000000, 0xFF000000);
    p.Text(WindowText(tip), {r.left + 5, r.top, r.right - 3, r.bottom}, 0xFF000000, HAlign::Left, VAlign::Centre,
           Wrap::No);
}

} // namespace

// Follows the tooltip control: tools are areas of windows (or whole windows, TTF_IDISHWND);
// for TTF_SUBCLASS tools the control watches the mouse messages of the tool's window itself,
// others get them through TTM_RELAYEVENT. The text shows below the pointer after the initial
// delay, goes after the auto-pop delay, when the pointer leaves the tool or on a click.
// Notes: TTF_SUBCLASS is done with a WH_GETMESSAGE hook on the control's thread, not by
// replacing the tool window's procedure, so the window's own subclassing is left alone (the
// tool window must belong to the control's thread). Tips show whether or not the owner is
// active (as with TTS_ALWAYSTIP). Balloon and close-button styles fail creation; tracking
// tools, callback texts and resource texts are refused by TTM_ADDTOOLW.
LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<TipState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (static_cast<DWORD>(cs->style) & kUnsupportedStyles) {
            KPL_CONTROLS_UNSUPPORTED("tooltip style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        SetState(hwnd, new TipState);
        t_tips.push_back(hwnd);
        if (!t_hook) t_hook = SetWindowsHookEx(WH_GETMESSAGE, MouseHook, nullptr, GetCurrentThreadId());
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        t_tips.erase(std::remove(t_tips.begin(), t_tips.end(), hwnd), t_tips.end());
        if (t_tips.empty() && t_hook) {
            UnhookWindowsHookEx(t_hook);
            t_hook = nullptr;
        }
        SetState<TipState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintTip(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintTip(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_TIMER:
        if (wParam == kShowTimer) {
            KillTimer(hwnd, kShowTimer);
            if (st->candidate >= 0 && st->active && PointerOver(st->tools[static_cast<size_t>(st->candidate)]))
                Show(hwnd, st, st->candidate);
            else
                st->candidate = -1;
        } else if (wParam == kPopTimer) {
            Hide(hwnd, st); // the candidate stays, so it does not show again until the pointer leaves
        } else if (wParam == kCheckTimer) {
            if (st->shown >= 0 && !PointerOver(st->tools[static_cast<size_t>(st->shown)])) {
                Hide(hwnd, st);
                st->candidate = -1;
            }
        }
        return 0;
    case TTM_ACTIVATE:
        st->active = wParam != 0;
        if (!st->active) {
            KillTimer(hwnd, kShowTimer);
            Hide(hwnd, st);
            st->candidate = -1;
        }
        return 0;
    case TTM_SETDELAYTIME: {
        const int value = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        const int v = value < 0 ? -1 : value;
        switch (wParam) {
        case TTDT_AUTOMATIC:
            st->initial = v;
            st->autopop = v < 0 ? -1 : v * 10;
            st->reshow = v < 0 ? -1 : v / 5;
            break;
        case TTDT_INITIAL: st->initial = v; break;
        case TTDT_AUTOPOP: st->autopop = v; break;
        case TTDT_RESHOW: st->reshow = v; break;
        default: break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return Delay(*st, wParam);
    case TTM_ADDTOOLW: {
        const auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!ValidToolInfo(ti)) return FALSE;
        if (ti->uFlags & kUnsupportedToolFlags) {
            KPL_CONTROLS_UNSUPPORTED("tracking tooltips");
            return FALSE;
        }
        if (!UsableText(ti->lpszText)) return FALSE;
        Tool tool;
        tool.flags = ti->uFlags;
        tool.hwnd = ti->hwnd;
        tool.id = ti->uId;
        tool.rect = ti->rect;
        if (ti->lpszText) tool.text = ti->lpszText;
        st->tools.push_back(std::move(tool));
        return TRUE;
    }
    case TTM_DELTOOLW: {
        const auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!ValidToolInfo(ti)) return 0;
        const int index = FindTool(*st, ti);
        if (index < 0) return 0;
        KillTimer(hwnd, kShowTimer);
        Hide(hwnd, st);
        st->candidate = -1;
        st->tools.erase(st->tools.begin() + index);
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(st->tools.size());
    case TTM_NEWTOOLRECTW: {
        const auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!ValidToolInfo(ti)) return 0;
        if (const int index = FindTool(*st, ti); index >= 0) st->tools[static_cast<size_t>(index)].rect = ti->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        const auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!ValidToolInfo(ti) || !UsableText(ti->lpszText)) return 0;
        const int index = FindTool(*st, ti);
        if (index < 0) return 0;
        st->tools[static_cast<size_t>(index)].text = ti->lpszText ? ti->lpszText : u"";
        if (st->shown == index) Show(hwnd, st, index);
        return 0;
    }
    case TTM_POP:
        Hide(hwnd, st);
        return 0;
    case TTM_RELAYEVENT:
        if (lParam) Relay(hwnd, *reinterpret_cast<const MSG*>(lParam), true);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
