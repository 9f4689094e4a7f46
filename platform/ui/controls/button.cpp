// The "Button" class: push buttons (plain and default), check boxes, radio buttons, group
// boxes and owner-drawn buttons.
#include <vector>

#include "../ui_internal.h"
#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl::controls {
namespace {

struct ButtonState {
    LRESULT check = BST_UNCHECKED;
    bool pushed = false;   // drawn pressed
    bool tracking = false; // the left button went down on it and the capture is ours
    bool spaceDown = false;
};

DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool SupportedType(DWORD type)
{
    switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_GROUPBOX:
    case BS_OWNERDRAW:
        return true;
    default:
        return false;
    }
}

bool IsCheckType(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX; }
bool IsRadioType(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Unchecks the auto radio buttons of the group `hwnd` lies in: the siblings from the nearest
// WS_GROUP sibling at or before it up to the next WS_GROUP sibling after it.
void UncheckGroupSiblings(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
    size_t self = 0;
    while (self < siblings.size() && siblings[self] != hwnd) ++self;
    if (self == siblings.size()) return;
    auto startsGroup = [](HWND h) { return (GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP) != 0; };
    size_t first = self;
    while (first > 0 && !startsGroup(siblings[first])) --first;
    size_t end = self + 1;
    while (end < siblings.size() && !startsGroup(siblings[end])) ++end;
    for (size_t i = first; i < end; ++i) {
        HWND s = siblings[i];
        if (s == hwnd) continue;
        if (SendMessage(s, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessage(s, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Click(HWND hwnd)
{
    auto* st = StateOf<ButtonState>(hwnd);
    const DWORD type = TypeOf(hwnd);
    if (st && type == BS_AUTOCHECKBOX) {
        SendMessage(hwnd, BM_SETCHECK, st->check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (st && type == BS_AUTORADIOBUTTON) {
        SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        UncheckGroupSiblings(hwnd);
    }
    NotifyCommand(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState* st, bool pushed)
{
    if (st->pushed == pushed) return;
    st->pushed = pushed;
    InvalidateRect(hwnd, nullptr, false);
}

void DrawCheckMark(Painter& p, int x, int y, gdiplus::ARGB colour)
{
    gdiplus::GraphicsPath path;
    const gdiplus::PointF pts[3] = {{x + 2.5f, y + 6.5f}, {x + 5.0f, y + 9.0f}, {x + 10.5f, y + 3.5f}};
    path.AddLines(pts, 3);
    gdiplus::Pen pen;
    pen.color = colour;
    pen.width = 2.0f;
    p.G().DrawPath(pen, path);
}

void PaintButton(HWND hwnd, HDC dc)
{
    auto* st = StateOf<ButtonState>(hwnd);
    if (!st) return;
    const RECT r = ClientRect(hwnd);
    const DWORD type = TypeOf(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = HasFocus(hwnd);
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (st->pushed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focused ? ODS_FOCUS : 0);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    Painter p(dc);
    if (!p.Ok()) return;
    const std::u16string label = StripMnemonics(WindowText(hwnd));
    const gdiplus::ARGB textColour = SysArgb(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    const gdiplus::ARGB face = SysArgb(COLOR_BTNFACE), light = SysArgb(COLOR_BTNHIGHLIGHT),
                        shadow = SysArgb(COLOR_BTNSHADOW), dark = 0xFF404040;
    switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
        p.Fill(r, face);
        RECT f = r;
        if (type == BS_DEFPUSHBUTTON) {
            p.Frame(f, dark, dark);
            f = {f.left + 1, f.top + 1, f.right - 1, f.bottom - 1};
        }
        if (st->pushed) {
            p.Frame(f, shadow, shadow);
        } else {
            p.Frame(f, light, dark);
            p.Frame({f.left + 1, f.top + 1, f.right - 1, f.bottom - 1}, face, shadow);
        }
        const int shift = st->pushed ? 1 : 0;
        p.Text(label, {r.left + 2 + shift, r.top + shift, r.right - 2 + shift, r.bottom + shift}, textColour,
               HAlign::Centre, VAlign::Centre, Wrap::No);
        if (focused) {
            const RECT fr{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
            p.Frame(fr, 0x80000000, 0x80000000);
        }
        break;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        p.Fill(r, face);
        constexpr int box = 13;
        const bool leftText = (GetWindowLongPtr(hwnd, GWL_STYLE) & BS_LEFTTEXT) != 0;
        const int bx = leftText ? r.right - box : r.left;
        const int by = r.top + (r.bottom - r.top - box) / 2;
        const gdiplus::ARGB boxFill = (enabled && !st->pushed) ? SysArgb(COLOR_WINDOW) : face;
        if (IsCheckType(type)) {
            p.Fill({bx, by, bx + box, by + box}, boxFill);
            p.Frame({bx, by, bx + box, by + box}, shadow, shadow);
            if (st->check != BST_UNCHECKED) DrawCheckMark(p, bx, by, textColour);
        } else {
            const gdiplus::RectF ring{static_cast<float>(bx) + 0.5f, static_cast<float>(by) + 0.5f, box - 1.0f,
                                      box - 1.0f};
            p.G().FillEllipse(boxFill, ring);
            gdiplus::GraphicsPath path;
            path.AddEllipse(ring);
            gdiplus::Pen pen;
            pen.color = shadow;
            pen.width = 1.0f;
            p.G().DrawPath(pen, path);
            if (st->check != BST_UNCHECKED)
                p.G().FillEllipse(textColour, {static_cast<float>(bx) + 3.5f, static_cast<float>(by) + 3.5f, 6, 6});
        }
        const RECT tr = leftText ? RECT{r.left, r.top, bx - 4, r.bottom} : RECT{bx + box + 4, r.top, r.right, r.bottom};
        p.Text(label, tr, textColour, leftText ? HAlign::Right : HAlign::Left, VAlign::Centre, Wrap::No);
        if (focused && !label.empty()) p.Frame({tr.left - 1, r.top + 1, tr.right, r.bottom - 1}, 0x80000000, 0x80000000);
        break;
    }
    case BS_GROUPBOX: {
        const SIZE ts = MeasureText(label);
        const int top = r.top + (ts.cy > 0 ? ts.cy / 2 : 0);
        const RECT frame{r.left, top, r.right, r.bottom};
        p.Frame({frame.left, frame.top, frame.right - 1, frame.bottom - 1}, shadow, shadow);
        p.Frame({frame.left + 1, frame.top + 1, frame.right, frame.bottom}, light, light);
        if (!label.empty()) {
            const RECT tr{r.left + 8, r.top, std::min<LONG>(r.left + 8 + ts.cx + 4, r.right - 2), r.top + ts.cy};
            p.Fill(tr, face);
            p.Text(label, {tr.left + 2, tr.top, tr.right, tr.bottom}, textColour, HAlign::Left, VAlign::Top, Wrap::No);
        }
        break;
    }
    default:
        break;
    }
}

LRESULT DialogCode(DWORD type)
{
    switch (type) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
}

// A group box lets the pointer through to the controls it frames, which lie beneath it.
void FollowHitTransparency(HWND hwnd, DWORD type)
{
    std::lock_guard lk(ui::S().lock);
    if (ui::Window* w = ui::FindLocked(hwnd)) w->hitTransparent = type == BS_GROUPBOX;
}

} // namespace

// Follows the Button control: a click (left button pressed and released over it, the space
// key, BM_CLICK) sends BN_CLICKED to the parent; automatic check boxes flip and automatic radio
// buttons check themselves and uncheck the other radio buttons of their group first.
// Owner-drawn buttons ask the parent to draw them with WM_DRAWITEM (ODT_BUTTON).
// Notes: three-state, user and push-box types fail creation (ERROR_NOT_SUPPORTED), as does a
// BM_SETSTYLE to them (which is then ignored); BN_SETFOCUS and the other BS_NOTIFY codes are
// not sent; the theme is the layer's own flat look.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<ButtonState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (!SupportedType(static_cast<DWORD>(cs->style) & BS_TYPEMASK)) {
            KPL_CONTROLS_UNSUPPORTED("button type");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        SetState(hwnd, new ButtonState);
        FollowHitTransparency(hwnd, static_cast<DWORD>(cs->style) & BS_TYPEMASK);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState<ButtonState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    const DWORD type = TypeOf(hwnd);
    const bool clickable = type != BS_GROUPBOX;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintButton(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintButton(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DialogCode(type);
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, true);
        return r;
    }
    case WM_ENABLE:
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_KILLFOCUS:
        st->spaceDown = false;
        if (st->tracking) {
            st->tracking = false;
            if (GetCapture() == hwnd) ReleaseCapture();
        }
        st->pushed = false;
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!clickable) return 0;
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        SetCapture(hwnd);
        st->tracking = true;
        SetPushed(hwnd, st, true);
        return 0;
    case WM_MOUSEMOVE:
        if (st->tracking) SetPushed(hwnd, st, InRect(ClientRect(hwnd), PointOf(lParam)));
        return 0;
    case WM_LBUTTONUP: {
        if (!st->tracking) return 0;
        st->tracking = false;
        const bool inside = InRect(ClientRect(hwnd), PointOf(lParam));
        SetPushed(hwnd, st, false);
        if (GetCapture() == hwnd) ReleaseCapture();
        if (inside) Click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (st->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            st->tracking = false;
            SetPushed(hwnd, st, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (clickable && wParam == VK_SPACE && !st->spaceDown) {
            st->spaceDown = true;
            SetPushed(hwnd, st, true);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_KEYUP:
        if (clickable && wParam == VK_SPACE && st->spaceDown) {
            st->spaceDown = false;
            SetPushed(hwnd, st, false);
            Click(hwnd);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR:
        if (wParam == u' ') return 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case BM_GETCHECK:
        return (IsCheckType(type) || IsRadioType(type)) ? st->check : BST_UNCHECKED;
    case BM_SETCHECK: {
        if (!IsCheckType(type) && !IsRadioType(type)) return 0;
        const LRESULT value = wParam == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (st->check != value) {
            st->check = value;
            InvalidateRect(hwnd, nullptr, false);
        }
        return 0;
    }
    case BM_GETSTATE:
        return ((IsCheckType(type) || IsRadioType(type)) ? st->check : 0) | (st->pushed ? BST_PUSHED : 0) |
               (HasFocus(hwnd) ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPushed(hwnd, st, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        if (!SupportedType(static_cast<DWORD>(wParam) & BS_TYPEMASK)) {
            KPL_CONTROLS_UNSUPPORTED("button type");
            return 0;
        }
        const auto old = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        const DWORD style = (old & 0xFFFF0000u) | (static_cast<DWORD>(wParam) & 0xFFFFu);
        if (style != old) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        FollowHitTransparency(hwnd, style & BS_TYPEMASK);
        if (lParam) InvalidateRect(hwnd, nullptr, true);
        return 0;
    }
    case BM_CLICK:
        if (clickable && IsWindowEnabled(hwnd)) Click(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
