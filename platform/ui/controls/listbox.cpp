// The "ListBox" class: a list of text lines with item data and single or multiple selection.
#include <algorithm>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/text.h"

namespace kpl::controls {
namespace {

constexpr DWORD kUnsupportedStyles = LBS_SORT | LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE | LBS_USETABSTOPS |
                                     LBS_MULTICOLUMN | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL | LBS_NODATA |
                                     LBS_NOSEL;

struct Line {
    std::u16string text;
    LPARAM data = 0;
    bool selected = false; // multiple selection only
};

struct ListState {
    std::vector<Line> lines;
    int current = -1; // single selection: the selected line
    int caret = 0;    // the line with the focus mark
    int top = 0;
    bool wantsBar = false; // made with WS_VSCROLL: the bar shows while there is more than fits
};

bool Multiple(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_MULTIPLESEL) != 0; }
bool Notifies(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_NOTIFY) != 0; }

int ItemHeight()
{
    static const int height = std::max<int>(16, MeasureText(u"Ay").cy + 2);
    return height;
}

int Inset(HWND hwnd)
{
    return ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_BORDER) || (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
               ? 1
               : 0;
}

int VisibleLines(HWND hwnd)
{
    const RECT r = ClientRect(hwnd);
    return std::max(1, static_cast<int>(r.bottom - r.top - 2 * Inset(hwnd)) / ItemHeight());
}

int Count(const ListState& st) { return static_cast<int>(st.lines.size()); }
bool Valid(const ListState& st, WPARAM index) { return static_cast<intptr_t>(index) >= 0 && static_cast<intptr_t>(index) < Count(st); }

// The highest first line: the list scrolls no further than its last full page.
int MaxTop(HWND hwnd, const ListState& st) { return std::max(0, Count(st) - VisibleLines(hwnd)); }

void EnsureVisible(HWND hwnd, ListState* st, int index)
{
    const int visible = VisibleLines(hwnd);
    if (index < st->top)
        st->top = index;
    else if (index >= st->top + visible)
        st->top = index - visible + 1;
    st->top = std::clamp(st->top, 0, MaxTop(hwnd, *st));
}

// The window's own vertical bar follows the lines: it shows while they do not all fit.
void SyncBar(HWND hwnd, const ListState& st)
{
    if (!st.wantsBar) return;
    const UINT keep = (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0;
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS | keep, 0, std::max(0, Count(st) - 1),
                    static_cast<UINT>(VisibleLines(hwnd)), st.top, 0};
    SetScrollInfo(hwnd, SB_VERT, &info, true);
}

void Redraw(HWND hwnd)
{
    if (auto* st = StateOf<ListState>(hwnd)) SyncBar(hwnd, *st);
    InvalidateRect(hwnd, nullptr, true);
}

void SelChange(HWND hwnd)
{
    if (Notifies(hwnd)) NotifyCommand(hwnd, LBN_SELCHANGE);
}

// The user moved to `index`: single selection selects it, multiple selection moves the caret.
void UserMoveTo(HWND hwnd, ListState* st, int index)
{
    if (Count(*st) == 0) return;
    index = std::clamp(index, 0, Count(*st) - 1);
    st->caret = index;
    EnsureVisible(hwnd, st, index);
    Redraw(hwnd);
    if (!Multiple(hwnd) && st->current != index) {
        st->current = index;
        SelChange(hwnd);
    }
}

void UserToggle(HWND hwnd, ListState* st, int index)
{
    if (index < 0 || index >= Count(*st)) return;
    st->caret = index;
    st->lines[static_cast<size_t>(index)].selected = !st->lines[static_cast<size_t>(index)].selected;
    Redraw(hwnd);
    SelChange(hwnd);
}

bool IsSelected(HWND hwnd, const ListState& st, int index)
{
    return Multiple(hwnd) ? st.lines[static_cast<size_t>(index)].selected : st.current == index;
}

RECT LineRect(HWND hwnd, const ListState& st, int index)
{
    const RECT r = ClientRect(hwnd);
    const int inset = Inset(hwnd);
    const LONG y = inset + (index - st.top) * ItemHeight();
    return {r.left + inset, y, r.right - inset, y + ItemHeight()};
}

void PaintList(HWND hwnd, HDC dc)
{
    auto* st = StateOf<ListState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    p.Fill(r, SysArgb(COLOR_WINDOW));
    for (int i = st->top; i < Count(*st); ++i) {
        const RECT lr = LineRect(hwnd, *st, i);
        if (lr.top >= r.bottom) break;
        const bool selected = IsSelected(hwnd, *st, i);
        if (selected) p.Fill(lr, SysArgb(COLOR_HIGHLIGHT));
        p.Text(st->lines[static_cast<size_t>(i)].text, {lr.left + 2, lr.top, lr.right - 2, lr.bottom},
               SysArgb(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT), HAlign::Left,
               VAlign::Centre, Wrap::No);
        if (i == st->caret && HasFocus(hwnd)) p.Frame(lr, 0x80000000, 0x80000000);
    }
    if (Inset(hwnd)) p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNSHADOW));
}

LRESULT Find(const ListState& st, WPARAM start, const char16_t* text, bool exact)
{
    if (!text || st.lines.empty()) return LB_ERR;
    const std::u16string_view wanted(text);
    const int n = Count(st);
    const int first = Valid(st, start) ? static_cast<int>(start) + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::u16string& line = st.lines[static_cast<size_t>(i)].text;
        const std::u16string_view head = exact ? std::u16string_view(line)
                                               : std::u16string_view(line).substr(0, std::min(line.size(), wanted.size()));
        if ((exact || line.size() >= wanted.size()) && CompareNoCase16(head, wanted) == 0) return i;
    }
    return LB_ERR;
}

} // namespace

// Follows the ListBox control for text lines: adding, inserting and deleting lines, item data,
// single selection (LB_SETCURSEL) or multiple selection (LBS_MULTIPLESEL: a click or the space
// key toggles a line), keyboard and mouse selection, LBN_SELCHANGE / LBN_DBLCLK / LBN_SETFOCUS /
// LBN_KILLFOCUS to the parent with LBS_NOTIFY (only for what the user did).
// Notes: sorted, owner-drawn, multi-column, extended-selection, tab-stop, no-data, no-selection
// and keyboard-input styles fail creation (ERROR_NOT_SUPPORTED). With WS_VSCROLL the window's own
// bar shows while the lines do not all fit (always with LBS_DISABLENOSCROLL) and scrolls the list.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<ListState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (static_cast<DWORD>(cs->style) & kUnsupportedStyles) {
            KPL_CONTROLS_UNSUPPORTED("list box style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        auto* state = new ListState;
        state->wantsBar = (static_cast<DWORD>(cs->style) & WS_VSCROLL) != 0;
        SetState(hwnd, state);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState<ListState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    const bool multiple = Multiple(hwnd);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintList(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintList(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Redraw(hwnd);
        if (Notifies(hwnd)) NotifyCommand(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_SIZE:
        // A list made taller shows more lines above its first one instead of empty rows below.
        st->top = std::clamp(st->top, 0, MaxTop(hwnd, *st));
        Redraw(hwnd);
        return 0;
    case WM_ENABLE:
        Redraw(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        const POINT p = PointOf(lParam);
        const int index = st->top + static_cast<int>(p.y - Inset(hwnd)) / ItemHeight();
        if (p.y < Inset(hwnd) || index >= Count(*st)) return 0;
        if (message == WM_LBUTTONDBLCLK) {
            if (Notifies(hwnd)) NotifyCommand(hwnd, LBN_DBLCLK);
            return 0;
        }
        if (multiple)
            UserToggle(hwnd, st, index);
        else
            UserMoveTo(hwnd, st, index);
        return 0;
    }
    case WM_VSCROLL: {
        if (lParam != 0) return 0; // only the list's own bar
        const int page = std::max(1, VisibleLines(hwnd) - 1);
        int top = st->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(wParam); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = Count(*st); break;
        default: return 0;
        }
        st->top = std::clamp(top, 0, MaxTop(hwnd, *st));
        Redraw(hwnd);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
        st->top = std::clamp(st->top - 3 * notches, 0, MaxTop(hwnd, *st));
        Redraw(hwnd);
        return 0;
    }
    case WM_KEYDOWN: {
        if (st->lines.empty()) return 0;
        const int page = std::max(1, VisibleLines(hwnd) - 1);
        const int from = multiple ? st->caret : (st->current < 0 ? -1 : st->current);
        switch (wParam) {
        case VK_UP: UserMoveTo(hwnd, st, from < 0 ? 0 : from - 1); return 0;
        case VK_DOWN: UserMoveTo(hwnd, st, from + 1); return 0;
        case VK_PRIOR: UserMoveTo(hwnd, st, from - page); return 0;
        case VK_NEXT: UserMoveTo(hwnd, st, from + page); return 0;
        case VK_HOME: UserMoveTo(hwnd, st, 0); return 0;
        case VK_END: UserMoveTo(hwnd, st, Count(*st) - 1); return 0;
        case VK_SPACE:
            if (multiple) UserToggle(hwnd, st, st->caret);
            return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }
    case WM_CHAR: {
        if (wParam < 0x20) return 0;
        const char16_t prefix[2] = {static_cast<char16_t>(wParam), 0};
        const LRESULT found = Find(*st, static_cast<WPARAM>(multiple ? st->caret : st->current), prefix, false);
        if (found != LB_ERR) UserMoveTo(hwnd, st, static_cast<int>(found));
        return 0;
    }
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        intptr_t at = message == LB_ADDSTRING ? -1 : static_cast<intptr_t>(static_cast<int>(wParam));
        if (at > Count(*st)) return LB_ERR;
        if (at < 0) at = Count(*st);
        Line line;
        if (text) line.text = text;
        st->lines.insert(st->lines.begin() + at, std::move(line));
        if (st->current >= at) ++st->current;
        if (st->caret >= at && Count(*st) > 1) ++st->caret;
        Redraw(hwnd);
        return at;
    }
    case LB_DELETESTRING: {
        if (!Valid(*st, wParam)) return LB_ERR;
        const auto at = static_cast<int>(wParam);
        st->lines.erase(st->lines.begin() + at);
        if (st->current == at)
            st->current = -1;
        else if (st->current > at)
            --st->current;
        if (st->caret > at || st->caret >= Count(*st)) st->caret = std::max(0, st->caret - 1);
        st->top = std::clamp(st->top, 0, MaxTop(hwnd, *st));
        Redraw(hwnd);
        return Count(*st);
    }
    case LB_RESETCONTENT:
        st->lines.clear();
        st->current = -1;
        st->caret = st->top = 0;
        Redraw(hwnd);
        return 0;
    case LB_GETCOUNT:
        return Count(*st);
    case LB_GETTEXTLEN:
        return Valid(*st, wParam) ? static_cast<LRESULT>(st->lines[wParam].text.size()) : LB_ERR;
    case LB_GETTEXT: {
        // The caller's buffer holds LB_GETTEXTLEN + 1 units, as the message requires.
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!Valid(*st, wParam) || !out) return LB_ERR;
        const std::u16string& text = st->lines[wParam].text;
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = u'\0';
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
        return Valid(*st, wParam) ? st->lines[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
        if (!Valid(*st, wParam)) return LB_ERR;
        st->lines[wParam].data = lParam;
        return LB_OKAY;
    case LB_SETCURSEL:
        if (multiple) return LB_ERR;
        Redraw(hwnd);
        if (!Valid(*st, wParam)) {
            st->current = -1;
            return LB_ERR;
        }
        st->current = st->caret = static_cast<int>(wParam);
        EnsureVisible(hwnd, st, st->current);
        return st->current;
    case LB_GETCURSEL:
        if (multiple) return st->lines.empty() ? LB_ERR : st->caret;
        return st->current < 0 ? LB_ERR : st->current;
    case LB_SETSEL: {
        if (!multiple) return LB_ERR;
        const auto index = static_cast<intptr_t>(static_cast<int>(lParam));
        if (index == -1) {
            for (Line& line : st->lines) line.selected = wParam != 0;
        } else {
            if (!Valid(*st, static_cast<WPARAM>(index))) return LB_ERR;
            st->lines[static_cast<size_t>(index)].selected = wParam != 0;
        }
        Redraw(hwnd);
        return LB_OKAY;
    }
    case LB_GETSEL:
        if (!Valid(*st, wParam)) return LB_ERR;
        return IsSelected(hwnd, *st, static_cast<int>(wParam)) ? 1 : 0;
    case LB_GETSELCOUNT:
        if (!multiple) return LB_ERR;
        return std::count_if(st->lines.begin(), st->lines.end(), [](const Line& l) { return l.selected; });
    case LB_GETSELITEMS: {
        if (!multiple) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        if (!out) return LB_ERR;
        int n = 0;
        for (int i = 0; i < Count(*st) && static_cast<WPARAM>(n) < wParam; ++i)
            if (st->lines[static_cast<size_t>(i)].selected) out[n++] = i;
        return n;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return Find(*st, wParam, reinterpret_cast<const char16_t*>(lParam), message == LB_FINDSTRINGEXACT);
    case LB_GETTOPINDEX:
        return st->top;
    case LB_SETTOPINDEX:
        if (!Valid(*st, wParam) && !(wParam == 0 && st->lines.empty())) return LB_ERR;
        st->top = std::clamp(static_cast<int>(wParam), 0, MaxTop(hwnd, *st));
        Redraw(hwnd);
        return LB_OKAY;
    case LB_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out || !Valid(*st, wParam)) return LB_ERR;
        *out = LineRect(hwnd, *st, static_cast<int>(wParam));
        return 1;
    }
    case LB_GETITEMHEIGHT:
        return ItemHeight();
    case LB_GETCARETINDEX:
        return st->caret;
    case LB_SETCARETINDEX:
        if (!Valid(*st, wParam)) return LB_ERR;
        st->caret = static_cast<int>(wParam);
        EnsureVisible(hwnd, st, st->caret);
        Redraw(hwnd);
        return LB_OKAY;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
