// The "ComboBox" class: a field with a list that drops down in a top-most popup ("ComboLBox").
#include <algorithm>
#include <string>

#include "../ui_internal.h"
#include "combobox_internal.h"
#include "controls_internal.h"
#include "kpl/combobox.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/monitor.h"

namespace kpl::controls {
namespace {

constexpr DWORD kUnsupportedStyles = CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE | CBS_OEMCONVERT | CBS_SORT |
                                     CBS_UPPERCASE | CBS_LOWERCASE;
constexpr int kButtonWidth = 17;
constexpr int kDefaultRows = 8;
constexpr int kEditId = 1001;
constexpr WPARAM kF4 = 0x73; // VK_F4

struct ComboState {
    HWND list = nullptr;      // the popup list that holds the items
    HWND edit = nullptr;      // CBS_DROPDOWN only
    WNDPROC editProc = nullptr; // the field's own procedure, under the control's subclassing
    int current = -1;         // the selected item
    int droppedWidth = 0;     // 0: the window's width
    bool dropped = false;
    bool quiet = false;       // the control itself changes the field: no edit notifications
    bool focused = false;     // the focus is in the control or its field
};

bool HasEdit(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & 0x3) == CBS_DROPDOWN; }

int FieldHeight()
{
    static const int height = std::max<int>(22, MeasureText(u"Ay").cy + 8);
    return height;
}

LRESULT ToList(const ComboState& st, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return st.list ? SendMessage(st.list, message, wParam, lParam) : LB_ERR;
}

int Count(const ComboState& st) { return static_cast<int>(std::max<LRESULT>(0, ToList(st, LB_GETCOUNT))); }

std::u16string ItemText(const ComboState& st, int index)
{
    const LRESULT length = ToList(st, LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length < 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    ToList(st, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// The field's text as the control shows it, without notifications.
void SetFieldText(ComboState* st, const std::u16string& text)
{
    if (!st->edit) return;
    st->quiet = true;
    SendMessage(st->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(st->edit, EM_SETSEL, 0, -1);
    st->quiet = false;
}

RECT ButtonRect(HWND hwnd)
{
    const RECT r = ClientRect(hwnd);
    return {std::max(r.left, r.right - kButtonWidth - 1), r.top + 1, r.right - 1, r.bottom - 1};
}

void PlaceEdit(HWND hwnd, const ComboState& st)
{
    if (!st.edit) return;
    const RECT r = ClientRect(hwnd);
    const RECT b = ButtonRect(hwnd);
    SetWindowPos(st.edit, nullptr, 2, 2, std::max<LONG>(0, b.left - 3), std::max<LONG>(0, r.bottom - 4),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Select(HWND hwnd, ComboState* st, int index)
{
    st->current = index >= 0 && index < Count(*st) ? index : -1;
    ToList(*st, LB_SETCURSEL, static_cast<WPARAM>(st->current));
    if (st->edit) SetFieldText(st, st->current < 0 ? std::u16string() : ItemText(*st, st->current));
    InvalidateRect(hwnd, nullptr, true);
}

void PaintCombo(HWND hwnd, HDC dc)
{
    auto* st = StateOf<ComboState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    p.Fill(r, SysArgb(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    const RECT b = ButtonRect(hwnd);
    if (!st->edit) {
        const RECT text{r.left + 2, r.top + 2, b.left - 1, r.bottom - 2};
        const bool marked = st->focused && !st->dropped && enabled;
        if (marked) p.Fill(text, SysArgb(COLOR_HIGHLIGHT));
        if (st->current >= 0)
            p.Text(ItemText(*st, st->current), {text.left + 2, text.top, text.right - 2, text.bottom},
                   SysArgb(!enabled ? COLOR_GRAYTEXT : marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT), HAlign::Left,
                   VAlign::Centre, Wrap::No);
    }
    p.Fill(b, SysArgb(COLOR_BTNFACE));
    if (st->dropped)
        p.Frame(b, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
    else
        p.Frame(b, SysArgb(COLOR_BTNHIGHLIGHT), SysArgb(COLOR_BTNSHADOW));
    PaintArrow(p, b, ArrowDirection::Down, SysArgb(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNSHADOW));
}

// The screen rectangle the opened list takes.
RECT DroppedRect(HWND hwnd, const ComboState& st)
{
    RECT window{};
    GetWindowRect(hwnd, &window);
    const RECT client = ClientRect(hwnd);
    POINT below{0, client.bottom};
    ClientToScreen(hwnd, &below);
    const int itemHeight = static_cast<int>(ToList(st, LB_GETITEMHEIGHT));
    const int room = static_cast<int>(window.bottom - below.y);
    const int wanted = room >= itemHeight ? room / itemHeight : kDefaultRows;
    const int rows = std::clamp(Count(st), 1, std::max(1, wanted));
    const int width = std::max<int>(st.droppedWidth, window.right - window.left);
    RECT r{window.left, below.y, window.left + width, below.y + rows * itemHeight + 2};
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info) && r.bottom > info.rcMonitor.bottom) {
        POINT above{0, 0};
        ClientToScreen(hwnd, &above);
        const LONG h = r.bottom - r.top;
        r.top = above.y - h;
        r.bottom = above.y;
    }
    return r;
}

void Notify(HWND hwnd, WORD code) { NotifyCommand(hwnd, code); }

void Drop(HWND hwnd, ComboState* st)
{
    if (st->dropped || !st->list || !IsWindowEnabled(hwnd)) return;
    Notify(hwnd, CBN_DROPDOWN);
    if (!IsWindow(hwnd)) return;
    int highlight = st->current;
    if (st->edit) {
        const std::u16string text = WindowText(st->edit);
        const LRESULT exact = ToList(*st, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        if (exact != LB_ERR) highlight = static_cast<int>(exact);
    }
    ToList(*st, LB_SETCURSEL, static_cast<WPARAM>(highlight));
    const RECT r = DroppedRect(hwnd, *st);
    st->dropped = true;
    SetWindowPos(st->list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (highlight >= 0) ToList(*st, LB_SETCURSEL, static_cast<WPARAM>(highlight)); // in view at its new size
    SetCapture(st->list);
    InvalidateRect(hwnd, nullptr, true);
}

// Closes the opened list; with `choose` the highlighted item becomes the selection.
void CloseUp(HWND hwnd, ComboState* st, bool choose)
{
    if (!st->dropped) return;
    st->dropped = false;
    const auto highlight = static_cast<int>(ToList(*st, LB_GETCURSEL));
    ShowWindow(st->list, SW_HIDE);
    if (GetCapture() == st->list) ReleaseCapture();
    InvalidateRect(hwnd, nullptr, true);
    if (choose && highlight >= 0) {
        const bool changed = highlight != st->current;
        Select(hwnd, st, highlight);
        if (changed) Notify(hwnd, CBN_SELCHANGE);
        Notify(hwnd, CBN_CLOSEUP);
        Notify(hwnd, CBN_SELENDOK);
    } else {
        ToList(*st, LB_SETCURSEL, static_cast<WPARAM>(st->current));
        Notify(hwnd, CBN_CLOSEUP);
        Notify(hwnd, CBN_SELENDCANCEL);
    }
}

// A step of the selection by a key while the list is closed: the user's change, and with no
// list open to end, the user's choice too (the owner that acts on a finished choice hears it).
void StepSelection(HWND hwnd, ComboState* st, int to)
{
    const int n = Count(*st);
    if (n == 0) return;
    to = std::clamp(to, 0, n - 1);
    if (to == st->current) return;
    Select(hwnd, st, to);
    Notify(hwnd, CBN_SELCHANGE);
    Notify(hwnd, CBN_SELENDOK);
}

// The keys that work the list, from the control or its field; true when handled.
bool HandleKey(HWND hwnd, ComboState* st, WPARAM key)
{
    if (st->dropped) {
        const auto highlight = static_cast<int>(ToList(*st, LB_GETCURSEL));
        const int n = Count(*st);
        switch (key) {
        case VK_UP:
        case VK_DOWN:
            if (n > 0)
                ToList(*st, LB_SETCURSEL,
                       static_cast<WPARAM>(std::clamp(highlight < 0 ? 0 : highlight + (key == VK_UP ? -1 : 1), 0, n - 1)));
            return true;
        case VK_RETURN:
        case kF4: CloseUp(hwnd, st, true); return true;
        case VK_ESCAPE: CloseUp(hwnd, st, false); return true;
        default: return false;
        }
    }
    switch (key) {
    case kF4: Drop(hwnd, st); return true;
    case VK_UP: StepSelection(hwnd, st, st->current < 0 ? 0 : st->current - 1); return true;
    case VK_DOWN: StepSelection(hwnd, st, st->current + 1); return true;
    case VK_HOME:
        if (st->edit) return false;
        StepSelection(hwnd, st, 0);
        return true;
    case VK_END:
        if (st->edit) return false;
        StepSelection(hwnd, st, Count(*st) - 1);
        return true;
    default: return false;
    }
}

void FocusChanged(HWND hwnd, ComboState* st, bool gained, HWND other)
{
    if (gained) {
        if (!st->focused) {
            st->focused = true;
            Notify(hwnd, CBN_SETFOCUS);
        }
    } else if (other != hwnd && (!st->edit || other != st->edit)) {
        CloseUp(hwnd, st, false);
        st->focused = false;
        Notify(hwnd, CBN_KILLFOCUS);
    }
    InvalidateRect(hwnd, nullptr, true);
}

// The field's procedure under the control: the list keys go to the control.
LRESULT ComboEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND combo = GetParent(edit);
    auto* st = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!st || !st->editProc) return DefWindowProc(edit, message, wParam, lParam);
    const WNDPROC own = st->editProc;
    switch (message) {
    case WM_KEYDOWN:
        if (HandleKey(combo, st, wParam)) return 0;
        break;
    case WM_CHAR:
        if (wParam == '\r' || wParam == 0x1B) return 0;
        break;
    case WM_GETDLGCODE:
        return CallWindowProc(own, edit, message, wParam, lParam) | (st->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const LRESULT r = CallWindowProc(own, edit, message, wParam, lParam);
        FocusChanged(combo, st, message == WM_SETFOCUS, reinterpret_cast<HWND>(wParam));
        return r;
    }
    default:
        break;
    }
    return CallWindowProc(own, edit, message, wParam, lParam);
}

} // namespace

// The popup list of a combo box: a list box whose mouse input chooses for its combo box (held in
// its user data) and which never takes the focus or the activation.
LRESULT ComboListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto combo = reinterpret_cast<HWND>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    auto* st = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!st) return ListBoxProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        if (!st->dropped) return 0;
        const POINT p = PointOf(lParam);
        const RECT client = ClientRect(hwnd);
        RECT window{};
        GetWindowRect(hwnd, &window);
        POINT screen = p;
        ClientToScreen(hwnd, &screen);
        const bool inWindow = InRect(window, screen);
        if (InRect(client, p)) {
            const auto itemHeight = static_cast<int>(SendMessage(hwnd, LB_GETITEMHEIGHT, 0, 0));
            const auto top = static_cast<int>(SendMessage(hwnd, LB_GETTOPINDEX, 0, 0));
            const int index = top + static_cast<int>(std::max<LONG>(0, p.y - 1)) / std::max(1, itemHeight);
            if (index < Count(*st)) {
                if (static_cast<int>(SendMessage(hwnd, LB_GETCURSEL, 0, 0)) != index)
                    SendMessage(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
                if (message == WM_LBUTTONUP) CloseUp(combo, st, true);
            }
        } else if (inWindow && message == WM_LBUTTONDOWN) {
            // The list's own scroll bar: a page towards the click.
            const bool up = screen.y < (window.top + window.bottom) / 2;
            SendMessage(hwnd, WM_VSCROLL, MAKEWPARAM(up ? SB_PAGEUP : SB_PAGEDOWN, 0), 0);
        } else if (!inWindow && message == WM_LBUTTONDOWN) {
            CloseUp(combo, st, false);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (st->dropped && reinterpret_cast<HWND>(lParam) != hwnd) CloseUp(combo, st, false);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return 0;
    default:
        return ListBoxProc(hwnd, message, wParam, lParam);
    }
}

// Follows the ComboBox control for CBS_DROPDOWN (an edit field) and CBS_DROPDOWNLIST (a box
// showing the selected item): items with data, one selection, the list opened by a click on the
// field's button (anywhere on a CBS_DROPDOWNLIST field), F4 or CB_SHOWDROPDOWN, and chosen from
// by a click or Return; Up and Down step the selection of the closed list.
// Notes: CBS_SIMPLE, owner-drawn, sorted, case-converting and OEM styles fail creation
// (ERROR_NOT_SUPPORTED); WM_SETFONT is ignored (the controls' font); the opened list's highlight
// follows the pointer without notifying until an item is chosen.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<ComboState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        const auto style = static_cast<DWORD>(cs->style);
        if ((style & kUnsupportedStyles) || (style & 0x3) == CBS_SIMPLE || (style & 0x3) == 0) {
            KPL_CONTROLS_UNSUPPORTED("combo box style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        SetState(hwnd, new ComboState);
        {
            // The window's height covers its opened list; clicks below the field go to what
            // lies beneath.
            std::lock_guard lk(ui::S().lock);
            if (ui::Window* w = ui::FindLocked(hwnd)) w->roomBelowClient = true;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CREATE: {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        st->list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kComboListClass, u"",
                                  WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        if (!st->list) return -1;
        SetWindowLongPtr(st->list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd));
        if (HasEdit(hwnd)) {
            st->edit = CreateWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0),
                                      0, 0, 10, 10, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)),
                                      nullptr, nullptr);
            if (!st->edit) return -1;
            st->editProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(st->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProc)));
            if (!IsWindowEnabled(hwnd)) EnableWindow(st->edit, false);
        }
        PlaceEdit(hwnd, *st);
        return 0;
    }
    case WM_NCDESTROY: {
        SetState<ComboState>(hwnd, nullptr);
        if (st && st->list) {
            SetWindowLongPtr(st->list, GWLP_USERDATA, 0);
            DestroyWindow(st->list);
        }
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCALCSIZE: {
        // The client area is the field; the rest of the window is room for the opened list.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r) r->bottom = std::min<LONG>(r->bottom, r->top + FieldHeight());
        return 0;
    }
    case WM_NCPAINT:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintCombo(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintCombo(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (st->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SIZE:
        PlaceEdit(hwnd, *st);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_ENABLE:
        if (!wParam) CloseUp(hwnd, st, false);
        if (st->edit) EnableWindow(st->edit, wParam != 0);
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_SETFOCUS:
        if (st->edit) {
            SetFocus(st->edit);
            return 0;
        }
        FocusChanged(hwnd, st, true, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_KILLFOCUS:
        if (!st->edit || reinterpret_cast<HWND>(wParam) != st->edit)
            FocusChanged(hwnd, st, false, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT p = PointOf(lParam);
        if (st->edit && !InRect(ButtonRect(hwnd), p)) {
            SetFocus(st->edit);
            return 0;
        }
        if (!HasFocus(hwnd) && !(st->edit && HasFocus(st->edit))) SetFocus(st->edit ? st->edit : hwnd);
        if (st->dropped)
            CloseUp(hwnd, st, false);
        else
            Drop(hwnd, st);
        return 0;
    }
    case WM_KEYDOWN:
        if (HandleKey(hwnd, st, wParam)) return 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR: {
        if (st->edit || wParam < 0x20) return 0;
        const char16_t prefix[2] = {static_cast<char16_t>(wParam), 0};
        const LRESULT found = ToList(*st, LB_FINDSTRING, static_cast<WPARAM>(st->current), reinterpret_cast<LPARAM>(prefix));
        if (found == LB_ERR) return 0;
        if (st->dropped)
            ToList(*st, LB_SETCURSEL, static_cast<WPARAM>(found));
        else
            StepSelection(hwnd, st, static_cast<int>(found));
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (st->dropped) return ToList(*st, message, wParam, lParam);
        if (!st->edit || HasFocus(st->edit) || HasFocus(hwnd)) {
            const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
            if (notches != 0) StepSelection(hwnd, st, st->current < 0 ? 0 : st->current - notches);
        }
        return 0;
    case WM_COMMAND:
        // The field's notifications become the control's.
        if (st->edit && reinterpret_cast<HWND>(lParam) == st->edit && !st->quiet) {
            const WORD code = HIWORD(wParam);
            if (code == EN_UPDATE) Notify(hwnd, CBN_EDITUPDATE);
            else if (code == EN_CHANGE) Notify(hwnd, CBN_EDITCHANGE);
        }
        return 0;
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        if (st->edit) {
            SetFieldText(st, text ? std::u16string(text) : std::u16string());
            return TRUE;
        }
        if (!text || !*text) {
            Select(hwnd, st, -1);
            return TRUE;
        }
        const LRESULT found = ToList(*st, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
        if (found == LB_ERR) return CB_ERR;
        Select(hwnd, st, static_cast<int>(found));
        return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (st->edit) return SendMessage(st->edit, message, wParam, lParam);
        const std::u16string text = st->current < 0 ? std::u16string() : ItemText(*st, st->current);
        if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out || wParam == 0) return 0;
        const size_t n = std::min<size_t>(text.size(), wParam - 1);
        std::copy_n(text.begin(), n, out);
        out[n] = u'\0';
        return static_cast<LRESULT>(n);
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const LRESULT at = message == CB_ADDSTRING ? ToList(*st, LB_ADDSTRING, 0, lParam)
                                                   : ToList(*st, LB_INSERTSTRING, wParam, lParam);
        if (at >= 0 && st->current >= at) ++st->current;
        return at;
    }
    case CB_DELETESTRING: {
        const LRESULT left = ToList(*st, LB_DELETESTRING, wParam);
        if (left == LB_ERR) return CB_ERR;
        const auto at = static_cast<int>(wParam);
        if (st->current == at) {
            st->current = -1;
            if (!st->edit) InvalidateRect(hwnd, nullptr, true);
        } else if (st->current > at) {
            --st->current;
        }
        return left;
    }
    case CB_RESETCONTENT:
        CloseUp(hwnd, st, false);
        ToList(*st, LB_RESETCONTENT);
        st->current = -1;
        if (st->edit) SetFieldText(st, {});
        InvalidateRect(hwnd, nullptr, true);
        return CB_OKAY;
    case CB_GETCOUNT:
        return Count(*st);
    case CB_GETCURSEL:
        return st->current;
    case CB_SETCURSEL: {
        const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
        const bool valid = index >= 0 && index < Count(*st);
        Select(hwnd, st, valid ? index : -1);
        return valid ? index : CB_ERR;
    }
    case CB_SELECTSTRING: {
        const LRESULT found = ToList(*st, LB_FINDSTRING, wParam, lParam);
        if (found == LB_ERR) return CB_ERR;
        Select(hwnd, st, static_cast<int>(found));
        return found;
    }
    case CB_GETLBTEXT:
        return ToList(*st, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return ToList(*st, LB_GETTEXTLEN, wParam);
    case CB_GETITEMDATA:
        return ToList(*st, LB_GETITEMDATA, wParam);
    case CB_SETITEMDATA:
        return ToList(*st, LB_SETITEMDATA, wParam, lParam);
    case CB_FINDSTRING:
        return ToList(*st, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return ToList(*st, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMHEIGHT:
        return ToList(*st, LB_GETITEMHEIGHT);
    case CB_SHOWDROPDOWN:
        if (wParam)
            Drop(hwnd, st);
        else
            CloseUp(hwnd, st, false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return st->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out) return CB_ERR;
        *out = DroppedRect(hwnd, *st);
        return TRUE;
    }
    case CB_SETDROPPEDWIDTH:
        st->droppedWidth = std::max(0, static_cast<int>(static_cast<intptr_t>(wParam)));
        return SendMessage(hwnd, CB_GETDROPPEDWIDTH, 0, 0);
    case CB_GETDROPPEDWIDTH: {
        RECT window{};
        GetWindowRect(hwnd, &window);
        return std::max<LRESULT>(st->droppedWidth, window.right - window.left);
    }
    case CB_LIMITTEXT:
        if (!st->edit) return CB_ERR;
        SendMessage(st->edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL: {
        if (!st->edit) return CB_ERR;
        DWORD from = 0, to = 0;
        SendMessage(st->edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
        return static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to)));
    }
    case CB_SETEDITSEL: {
        if (!st->edit) return CB_ERR;
        // Each end is 16 bits; -1 as the start takes the selection away, as the end means the end.
        const auto from = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        const auto to = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        SendMessage(st->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(from)), static_cast<LPARAM>(to));
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
