// The "ToolbarWindow32" class: a row (or column) of buttons with pictures, labels, check and
// drop-down kinds and separators.
#include <algorithm>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl::controls {
namespace {

constexpr DWORD kSupportedExStyles = TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_DOUBLEBUFFER;
constexpr int kArrowWidth = 14;
constexpr int kSeparatorWidth = 8;

struct Button {
    int bitmap = 0;
    int id = 0;
    BYTE state = 0;
    BYTE style = 0;
    DWORD_PTR data = 0;
    bool hasText = false;
    std::u16string text;
    int cx = 0; // a width set with TBIF_SIZE; 0: from the content
    RECT rect{};
};

struct BarState {
    std::vector<Button> buttons;
    HIMAGELIST images = nullptr;
    HIMAGELIST disabledImages = nullptr;
    SIZE bitmap{16, 15};
    SIZE padding{7, 6};
    SIZE minButton{0, 0}; // TB_SETBUTTONSIZE
    SIZE uniform{0, 0};   // the size of buttons without BTNS_AUTOSIZE after the last layout
    DWORD exStyle = 0;
    HWND notify = nullptr;
    HWND tooltips = nullptr;
    int pressed = -1;     // the button the left button went down on
    bool pressedInside = false;
    int hot = -1;
};

bool Separator(const Button& b) { return (b.style & BTNS_SEP) != 0; }
bool Hidden(const Button& b) { return (b.state & TBSTATE_HIDDEN) != 0; }
bool Enabled(const Button& b) { return (b.state & TBSTATE_ENABLED) != 0; }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

bool ShowsText(HWND hwnd, const BarState& st, const Button& b)
{
    if (!b.hasText || b.text.empty()) return false;
    if ((st.exStyle & TBSTYLE_EX_MIXEDBUTTONS) && (StyleOf(hwnd) & TBSTYLE_LIST)) return (b.style & BTNS_SHOWTEXT) != 0;
    return true;
}

bool HasArrow(const BarState& st, const Button& b)
{
    return (b.style & BTNS_WHOLEDROPDOWN) || ((b.style & BTNS_DROPDOWN) && (st.exStyle & TBSTYLE_EX_DRAWDDARROWS));
}

// A button without a picture in a bar that puts texts below the pictures shows its text in the
// picture's place rather than below an empty one.
bool TextInPicturePlace(HWND hwnd, const BarState& st, const Button& b)
{
    return b.bitmap < 0 && !(StyleOf(hwnd) & TBSTYLE_LIST) && ShowsText(hwnd, st, b);
}

SIZE ContentSize(HWND hwnd, const BarState& st, const Button& b)
{
    const bool list = (StyleOf(hwnd) & TBSTYLE_LIST) != 0;
    const bool picture = b.bitmap != I_IMAGENONE;
    LONG w = (picture ? st.bitmap.cx : 0) + st.padding.cx;
    LONG h = st.bitmap.cy + st.padding.cy;
    if (TextInPicturePlace(hwnd, st, b)) {
        const SIZE t = MeasureText(StripMnemonics(b.text));
        w = std::max(st.bitmap.cx, t.cx) + st.padding.cx;
        h = std::max(st.bitmap.cy, t.cy) + st.padding.cy;
    } else if (ShowsText(hwnd, st, b)) {
        const SIZE t = MeasureText(StripMnemonics(b.text));
        if (list) {
            w += t.cx + 4;
            h = std::max(h, t.cy + st.padding.cy);
        } else {
            w = std::max(w, t.cx + st.padding.cx);
            h += t.cy + 2;
        }
    }
    if (HasArrow(st, b)) w += kArrowWidth;
    return {std::max(w, st.minButton.cx), std::max(h, st.minButton.cy)};
}

void Layout(HWND hwnd, BarState* st)
{
    LONG uniformW = 0, uniformH = 0;
    for (const Button& b : st->buttons) {
        if (Separator(b) || Hidden(b)) continue;
        const SIZE s = ContentSize(hwnd, *st, b);
        if (!(b.style & BTNS_AUTOSIZE) && !b.cx) uniformW = std::max(uniformW, s.cx);
        uniformH = std::max(uniformH, s.cy);
    }
    if (uniformH == 0) uniformH = st->bitmap.cy + st->padding.cy;
    if (uniformW == 0) uniformW = st->bitmap.cx + st->padding.cx;
    st->uniform = {uniformW, uniformH};
    const bool vertical = (StyleOf(hwnd) & CCS_VERT) != 0;
    LONG x = 0, y = 0;
    for (Button& b : st->buttons) {
        if (Hidden(b)) {
            b.rect = {};
            continue;
        }
        LONG w;
        if (b.cx)
            w = b.cx;
        else if (Separator(b))
            w = b.bitmap > 0 ? b.bitmap : kSeparatorWidth;
        else if (b.style & BTNS_AUTOSIZE)
            w = ContentSize(hwnd, *st, b).cx;
        else
            w = uniformW;
        const LONG h = (Separator(b) && vertical && !b.cx) ? kSeparatorWidth : uniformH;
        b.rect = {x, y, x + w, y + h};
        if (b.state & TBSTATE_WRAP) {
            x = 0;
            y += h;
        } else {
            x += w;
        }
    }
}

SIZE IdealSize(const BarState& st)
{
    SIZE s{0, 0};
    for (const Button& b : st.buttons) {
        s.cx = std::max(s.cx, b.rect.right);
        s.cy = std::max(s.cy, b.rect.bottom);
    }
    return s;
}

void Relayout(HWND hwnd, BarState* st)
{
    Layout(hwnd, st);
    InvalidateRect(hwnd, nullptr, true);
}

int IndexOf(const BarState& st, WPARAM id)
{
    for (size_t i = 0; i < st.buttons.size(); ++i)
        if (st.buttons[i].id == static_cast<int>(id)) return static_cast<int>(i);
    return -1;
}

int HitTest(const BarState& st, POINT p)
{
    for (size_t i = 0; i < st.buttons.size(); ++i)
        if (!Hidden(st.buttons[i]) && InRect(st.buttons[i].rect, p)) return static_cast<int>(i);
    return -1;
}

LRESULT Notify(HWND hwnd, BarState* st, NMHDR* header)
{
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    return st->notify ? SendMessage(st->notify, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

TBBUTTON AsTbButton(const Button& b)
{
    TBBUTTON out{};
    out.iBitmap = b.bitmap;
    out.idCommand = b.id;
    out.fsState = b.state;
    out.fsStyle = b.style;
    out.dwData = b.data;
    out.iString = b.hasText ? reinterpret_cast<INT_PTR>(b.text.c_str()) : 0;
    return out;
}

bool FromTbButton(const TBBUTTON* in, Button* out)
{
    if (!in) return false;
    if (in->iString != 0 && static_cast<uintptr_t>(in->iString) < 0x10000) {
        KPL_CONTROLS_UNSUPPORTED("tool bar string pool");
        return false;
    }
    out->bitmap = in->iBitmap;
    out->id = in->idCommand;
    out->state = in->fsState;
    out->style = in->fsStyle;
    out->data = in->dwData;
    out->hasText = in->iString != 0;
    if (out->hasText) out->text = reinterpret_cast<const char16_t*>(in->iString);
    return true;
}

void SendDropDown(HWND hwnd, BarState* st, int index)
{
    NMTOOLBARW nm{};
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = st->buttons[static_cast<size_t>(index)].id;
    nm.tbButton = AsTbButton(st->buttons[static_cast<size_t>(index)]);
    nm.rcButton = st->buttons[static_cast<size_t>(index)].rect;
    Notify(hwnd, st, &nm.hdr);
}

void Clicked(HWND hwnd, BarState* st, int index)
{
    Button& b = st->buttons[static_cast<size_t>(index)];
    if (b.style & BTNS_CHECK) {
        if ((b.style & BTNS_GROUP) == BTNS_GROUP) {
            // The run of check-group buttons around it is a radio group.
            size_t first = static_cast<size_t>(index), last = static_cast<size_t>(index);
            auto inGroup = [&](size_t i) { return (st->buttons[i].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP; };
            while (first > 0 && inGroup(first - 1)) --first;
            while (last + 1 < st->buttons.size() && inGroup(last + 1)) ++last;
            for (size_t i = first; i <= last; ++i) st->buttons[i].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
            b.state |= TBSTATE_CHECKED;
        } else {
            b.state ^= TBSTATE_CHECKED;
        }
    }
    InvalidateRect(hwnd, nullptr, false);
    const int id = b.id;
    if (st->notify)
        SendMessage(st->notify, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

UINT ItemStateBits(const BarState& st, const Button& b, int index)
{
    UINT s = 0;
    if (!Enabled(b)) s |= CDIS_DISABLED;
    if (b.state & TBSTATE_CHECKED) s |= CDIS_CHECKED;
    if ((b.state & TBSTATE_PRESSED) || (st.pressed == index && st.pressedInside)) s |= CDIS_SELECTED;
    if (st.hot == index) s |= CDIS_HOT;
    return s;
}

LRESULT CustomDraw(HWND hwnd, BarState* st, DWORD stage, HDC dc, RECT rc, const Button* b, UINT itemState)
{
    NMTBCUSTOMDRAW cd{};
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    if (b) {
        cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(b->id);
        cd.nmcd.lItemlParam = static_cast<LPARAM>(b->data);
    }
    cd.nmcd.uItemState = itemState;
    cd.clrText = GetSysColor(COLOR_BTNTEXT);
    cd.clrBtnFace = GetSysColor(COLOR_BTNFACE);
    cd.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    return Notify(hwnd, st, &cd.nmcd.hdr);
}

void DrawButton(HWND hwnd, BarState* st, int index, HDC dc, Painter& p)
{
    const Button& b = st->buttons[static_cast<size_t>(index)];
    const RECT r = b.rect;
    const bool flat = (StyleOf(hwnd) & TBSTYLE_FLAT) != 0;
    const gdiplus::ARGB light = SysArgb(COLOR_BTNHIGHLIGHT), shadow = SysArgb(COLOR_BTNSHADOW);
    if (Separator(b)) {
        if (flat) {
            const LONG mid = (r.left + r.right) / 2;
            p.Fill({mid - 1, r.top + 2, mid, r.bottom - 2}, shadow);
            p.Fill({mid, r.top + 2, mid + 1, r.bottom - 2}, light);
        }
        return;
    }
    const UINT s = ItemStateBits(*st, b, index);
    const bool sunken = (s & (CDIS_SELECTED | CDIS_CHECKED)) != 0;
    if (s & CDIS_CHECKED) p.Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, SysArgb(COLOR_BTNHIGHLIGHT));
    if (sunken)
        p.Frame(r, shadow, light);
    else if (!flat || ((s & CDIS_HOT) && Enabled(b)))
        p.Frame(r, light, shadow);
    const int shift = sunken ? 1 : 0;
    const bool list = (StyleOf(hwnd) & TBSTYLE_LIST) != 0;
    const LONG arrow = HasArrow(*st, b) ? kArrowWidth : 0;
    const LONG contentRight = r.right - arrow;
    const bool text = ShowsText(hwnd, *st, b);
    if (b.bitmap >= 0) {
        const int x = list && text ? r.left + st->padding.cx / 2
                                   : r.left + static_cast<int>(contentRight - r.left - st->bitmap.cx) / 2;
        const int y = r.top + st->padding.cy / 2;
        if (Enabled(b))
            DrawImageListEntry(st->images, b.bitmap, dc, x + shift, y + shift, false);
        else if (st->disabledImages)
            DrawImageListEntry(st->disabledImages, b.bitmap, dc, x, y, false);
        else
            DrawImageListEntry(st->images, b.bitmap, dc, x, y, true);
    }
    if (text) {
        const RECT tr = TextInPicturePlace(hwnd, *st, b) ? RECT{r.left, r.top, contentRight, r.bottom}
                        : list ? RECT{r.left + st->padding.cx / 2 + (b.bitmap >= 0 ? st->bitmap.cx + 4 : 0), r.top,
                                    contentRight, r.bottom}
                             : RECT{r.left, r.top + st->padding.cy / 2 + st->bitmap.cy, contentRight, r.bottom};
        p.Text(StripMnemonics(b.text), {tr.left + shift, tr.top + shift, tr.right + shift, tr.bottom + shift},
               SysArgb(Enabled(b) ? COLOR_BTNTEXT : COLOR_GRAYTEXT), list ? HAlign::Left : HAlign::Centre,
               VAlign::Centre, Wrap::No);
    }
    if (arrow) {
        const LONG cx = contentRight + kArrowWidth / 2, cy = (r.top + r.bottom) / 2;
        const gdiplus::ARGB ink = SysArgb(Enabled(b) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        for (int row = 0; row < 3; ++row) p.Fill({cx - 3 + row, cy - 1 + row, cx + 2 - row, cy + row}, ink);
        if (b.style & BTNS_DROPDOWN && !(b.style & BTNS_WHOLEDROPDOWN))
            p.Fill({contentRight, r.top + 3, contentRight + 1, r.bottom - 3}, shadow);
    }
}

void PaintBar(HWND hwnd, HDC dc)
{
    auto* st = StateOf<BarState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT client = ClientRect(hwnd);
    p.Fill(client, SysArgb(COLOR_BTNFACE));
    const LRESULT pre = CustomDraw(hwnd, st, CDDS_PREPAINT, dc, client, nullptr, 0);
    if (pre & CDRF_SKIPDEFAULT) return;
    for (size_t i = 0; i < st->buttons.size(); ++i) {
        const Button& b = st->buttons[i];
        if (Hidden(b)) continue;
        const int index = static_cast<int>(i);
        LRESULT item = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW)
            item = CustomDraw(hwnd, st, CDDS_ITEMPREPAINT, dc, b.rect, &b, ItemStateBits(*st, b, index));
        if (!(item & CDRF_SKIPDEFAULT)) DrawButton(hwnd, st, index, dc, p);
        if (item & CDRF_NOTIFYPOSTPAINT)
            CustomDraw(hwnd, st, CDDS_ITEMPOSTPAINT, dc, b.rect, &b, ItemStateBits(*st, b, index));
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(hwnd, st, CDDS_POSTPAINT, dc, client, nullptr, 0);
}

// TB_AUTOSIZE: the bar takes the height of its rows (the width of its column when vertical)
// and, unless CCS_NOPARENTALIGN, lies along the top (or bottom, or left) of its parent.
void AutoSize(HWND hwnd, BarState* st)
{
    Layout(hwnd, st);
    const DWORD style = StyleOf(hwnd);
    if (style & CCS_NORESIZE) return;
    RECT own{};
    GetWindowRect(hwnd, &own);
    POINT at{own.left, own.top};
    HWND parent = GetParent(hwnd);
    if (parent && (style & WS_CHILD)) ScreenToClient(parent, &at);
    const SIZE ideal = IdealSize(*st);
    RECT parentRect = parent ? ClientRect(parent) : RECT{0, 0, own.right - own.left, own.bottom - own.top};
    LONG x = at.x, y = at.y, w = own.right - own.left, h = own.bottom - own.top;
    const bool vertical = (style & CCS_VERT) != 0;
    if (vertical)
        w = std::max<LONG>(ideal.cx, 1);
    else
        h = std::max<LONG>(ideal.cy, 1);
    if (!(style & CCS_NOPARENTALIGN) && parent && (style & WS_CHILD)) {
        const DWORD align = style & CCS_BOTTOM;
        if (vertical) {
            x = 0;
            y = 0;
            h = parentRect.bottom;
        } else {
            x = 0;
            w = parentRect.right;
            if (align == CCS_BOTTOM)
                y = parentRect.bottom - h;
            else if (align != CCS_NOMOVEY)
                y = 0;
        }
    }
    SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool InsertButton(HWND hwnd, BarState* st, intptr_t at, const TBBUTTON* in)
{
    Button b;
    if (!FromTbButton(in, &b)) return false;
    if (at < 0 || at > static_cast<intptr_t>(st->buttons.size())) at = static_cast<intptr_t>(st->buttons.size());
    st->buttons.insert(st->buttons.begin() + at, std::move(b));
    if (st->pressed >= at) ++st->pressed;
    st->hot = -1;
    Relayout(hwnd, st);
    return true;
}

void CopyText(const std::u16string& text, char16_t* out, int size)
{
    if (!out || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
}

bool SetBit(HWND hwnd, BarState* st, WPARAM id, BYTE bit, bool on)
{
    const int i = IndexOf(*st, id);
    if (i < 0) return false;
    Button& b = st->buttons[static_cast<size_t>(i)];
    const BYTE before = b.state;
    b.state = on ? static_cast<BYTE>(b.state | bit) : static_cast<BYTE>(b.state & ~bit);
    if (b.state != before) {
        if (bit & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Layout(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
    }
    return true;
}

} // namespace

// Follows the tool bar control: buttons added with TB_INSERTBUTTONW / TB_ADDBUTTONSW, each with
// a command id, a picture of the image list, an optional label and state; a click sends
// WM_COMMAND (id, BN_CLICKED, the bar) to the parent (TB_SETPARENT changes it); drop-down
// buttons send TBN_DROPDOWN on the press (on the arrow with TBSTYLE_EX_DRAWDDARROWS); NM_CUSTOMDRAW
// goes to the parent for the bar and, when asked, for each button.
// Notes: TBSTYLE_TOOLTIPS fails creation (ERROR_NOT_SUPPORTED; callers attach a tooltip control
// themselves); labels are given as texts, not from a string pool; dragging buttons
// (customisation) does not exist.
LRESULT ToolBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<BarState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (static_cast<DWORD>(cs->style) & (TBSTYLE_TOOLTIPS | TBSTYLE_ALTDRAG | CCS_ADJUSTABLE)) {
            KPL_CONTROLS_UNSUPPORTED("tool bar style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        auto* fresh = new BarState;
        fresh->notify = cs->hwndParent;
        SetState(hwnd, fresh);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        SetState<BarState>(hwnd, nullptr);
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
        PaintBar(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintBar(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_STYLECHANGED:
        Relayout(hwnd, st);
        return 0;
    case WM_MOUSEMOVE: {
        const int hit = HitTest(*st, PointOf(lParam));
        if (st->pressed >= 0) {
            const bool inside = hit == st->pressed;
            if (inside != st->pressedInside) {
                st->pressedInside = inside;
                InvalidateRect(hwnd, nullptr, false);
            }
        }
        if ((StyleOf(hwnd) & TBSTYLE_FLAT) && hit != st->hot) {
            st->hot = hit;
            InvalidateRect(hwnd, nullptr, false);
            TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&t);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        if (st->hot >= 0) {
            st->hot = -1;
            InvalidateRect(hwnd, nullptr, false);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT p = PointOf(lParam);
        const int hit = HitTest(*st, p);
        if (hit < 0) return 0;
        const Button& b = st->buttons[static_cast<size_t>(hit)];
        if (Separator(b) || !Enabled(b)) return 0;
        const bool dropDown = (b.style & BTNS_WHOLEDROPDOWN) ||
                              ((b.style & BTNS_DROPDOWN) &&
                               (!(st->exStyle & TBSTYLE_EX_DRAWDDARROWS) || p.x >= b.rect.right - kArrowWidth));
        if (dropDown) {
            SendDropDown(hwnd, st, hit);
            return 0;
        }
        st->pressed = hit;
        st->pressedInside = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (st->pressed < 0) return 0;
        const int pressed = st->pressed;
        const bool inside = HitTest(*st, PointOf(lParam)) == pressed;
        st->pressed = -1;
        if (GetCapture() == hwnd) ReleaseCapture();
        InvalidateRect(hwnd, nullptr, false);
        if (inside && Enabled(st->buttons[static_cast<size_t>(pressed)])) Clicked(hwnd, st, pressed);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (st->pressed >= 0 && reinterpret_cast<HWND>(lParam) != hwnd) {
            st->pressed = -1;
            InvalidateRect(hwnd, nullptr, false);
        }
        return 0;
    case TB_BUTTONSTRUCTSIZE:
        if (wParam != sizeof(TBBUTTON)) KPL_CONTROLS_UNSUPPORTED("another TBBUTTON size");
        return 0;
    case TB_ADDBUTTONSW: {
        const auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!in) return FALSE;
        for (WPARAM i = 0; i < wParam; ++i)
            if (!InsertButton(hwnd, st, -1, in + i)) return FALSE;
        return TRUE;
    }
    case TB_INSERTBUTTONW:
        return InsertButton(hwnd, st, static_cast<intptr_t>(static_cast<int>(wParam)),
                            reinterpret_cast<const TBBUTTON*>(lParam))
                   ? TRUE
                   : FALSE;
    case TB_DELETEBUTTON: {
        if (wParam >= st->buttons.size()) return FALSE;
        st->buttons.erase(st->buttons.begin() + static_cast<ptrdiff_t>(wParam));
        if (st->pressed == static_cast<int>(wParam)) {
            st->pressed = -1;
            if (GetCapture() == hwnd) ReleaseCapture();
        } else if (st->pressed > static_cast<int>(wParam)) {
            --st->pressed;
        }
        st->hot = -1;
        Relayout(hwnd, st);
        return TRUE;
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(st->buttons.size());
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!out || wParam >= st->buttons.size()) return FALSE;
        *out = AsTbButton(st->buttons[wParam]);
        return TRUE;
    }
    case TB_COMMANDTOINDEX:
        return IndexOf(*st, wParam);
    case TB_GETSTATE: {
        const int i = IndexOf(*st, wParam);
        return i < 0 ? -1 : st->buttons[static_cast<size_t>(i)].state;
    }
    case TB_SETSTATE: {
        const int i = IndexOf(*st, wParam);
        if (i < 0) return FALSE;
        Button& b = st->buttons[static_cast<size_t>(i)];
        const BYTE before = b.state;
        b.state = static_cast<BYTE>(LOWORD(static_cast<uintptr_t>(lParam)));
        if ((before ^ b.state) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Layout(hwnd, st);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case TB_ENABLEBUTTON: return SetBit(hwnd, st, wParam, TBSTATE_ENABLED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_CHECKBUTTON: return SetBit(hwnd, st, wParam, TBSTATE_CHECKED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_PRESSBUTTON: return SetBit(hwnd, st, wParam, TBSTATE_PRESSED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_HIDEBUTTON: return SetBit(hwnd, st, wParam, TBSTATE_HIDDEN, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED: {
        const int i = IndexOf(*st, wParam);
        if (i < 0) return 0;
        return (st->buttons[static_cast<size_t>(i)].state &
                (message == TB_ISBUTTONENABLED ? TBSTATE_ENABLED : TBSTATE_CHECKED)) != 0;
    }
    case TB_GETITEMRECT:
    case TB_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        const int i = message == TB_GETRECT ? IndexOf(*st, wParam)
                                            : (wParam < st->buttons.size() ? static_cast<int>(wParam) : -1);
        if (!out || i < 0 || Hidden(st->buttons[static_cast<size_t>(i)])) return FALSE;
        *out = st->buttons[static_cast<size_t>(i)].rect;
        return TRUE;
    }
    case TB_SETBUTTONSIZE:
        st->minButton = {LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
        Relayout(hwnd, st);
        return TRUE;
    case TB_GETBUTTONSIZE:
        return MAKELPARAM(static_cast<WORD>(st->uniform.cx), static_cast<WORD>(st->uniform.cy));
    case TB_SETBITMAPSIZE:
        st->bitmap = {LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
        Relayout(hwnd, st);
        return TRUE;
    case TB_SETIMAGELIST:
    case TB_SETDISABLEDIMAGELIST: {
        HIMAGELIST& slot = message == TB_SETIMAGELIST ? st->images : st->disabledImages;
        const HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
    case TB_GETDISABLEDIMAGELIST: return reinterpret_cast<LRESULT>(st->disabledImages);
    case TB_SETSTYLE:
        SetWindowLongPtr(hwnd, GWL_STYLE, lParam);
        return 0;
    case TB_GETSTYLE:
        return static_cast<LRESULT>(StyleOf(hwnd));
    case TB_SETEXTENDEDSTYLE: {
        const DWORD old = st->exStyle;
        if (static_cast<DWORD>(lParam) & ~kSupportedExStyles) {
            KPL_CONTROLS_UNSUPPORTED("tool bar extended style");
            return old;
        }
        st->exStyle = static_cast<DWORD>(lParam);
        Relayout(hwnd, st);
        return old;
    }
    case TB_GETEXTENDEDSTYLE:
        return st->exStyle;
    case TB_SETPADDING: {
        const LRESULT old = MAKELPARAM(static_cast<WORD>(st->padding.cx), static_cast<WORD>(st->padding.cy));
        st->padding = {LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
        Relayout(hwnd, st);
        return old;
    }
    case TB_GETPADDING:
        return MAKELPARAM(static_cast<WORD>(st->padding.cx), static_cast<WORD>(st->padding.cy));
    case TB_AUTOSIZE:
        AutoSize(hwnd, st);
        return 0;
    case TB_GETIDEALSIZE: {
        auto* out = reinterpret_cast<SIZE*>(lParam);
        if (!out) return FALSE;
        const SIZE ideal = IdealSize(*st);
        if (wParam)
            out->cy = ideal.cy;
        else
            out->cx = ideal.cx;
        return TRUE;
    }
    case TB_HITTEST: {
        const auto* p = reinterpret_cast<const POINT*>(lParam);
        if (!p) return -1;
        const int hit = HitTest(*st, *p);
        if (hit < 0) return -1;
        return Separator(st->buttons[static_cast<size_t>(hit)]) ? -(hit + 1) : hit;
    }
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW: {
        auto* info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
        if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return message == TB_GETBUTTONINFOW ? -1 : FALSE;
        const int i = (info->dwMask & TBIF_BYINDEX) ? (wParam < st->buttons.size() ? static_cast<int>(wParam) : -1)
                                                    : IndexOf(*st, wParam);
        if (i < 0) return message == TB_GETBUTTONINFOW ? -1 : FALSE;
        Button& b = st->buttons[static_cast<size_t>(i)];
        const DWORD mask = info->dwMask;
        if (message == TB_GETBUTTONINFOW) {
            if (mask & TBIF_COMMAND) info->idCommand = b.id;
            if (mask & TBIF_IMAGE) info->iImage = b.bitmap;
            if (mask & TBIF_STATE) info->fsState = b.state;
            if (mask & TBIF_STYLE) info->fsStyle = b.style;
            if (mask & TBIF_LPARAM) info->lParam = b.data;
            if (mask & TBIF_SIZE) info->cx = static_cast<WORD>(b.rect.right - b.rect.left);
            if (mask & TBIF_TEXT) CopyText(b.text, info->pszText, info->cchText);
            return i;
        }
        if (mask & TBIF_COMMAND) b.id = info->idCommand;
        if (mask & TBIF_IMAGE) b.bitmap = info->iImage;
        if (mask & TBIF_STATE) b.state = info->fsState;
        if (mask & TBIF_STYLE) b.style = info->fsStyle;
        if (mask & TBIF_LPARAM) b.data = info->lParam;
        if (mask & TBIF_SIZE) b.cx = info->cx;
        if (mask & TBIF_TEXT) {
            b.hasText = info->pszText != nullptr;
            b.text = info->pszText ? info->pszText : u"";
        }
        Relayout(hwnd, st);
        return TRUE;
    }
    case TB_SETTOOLTIPS:
        st->tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
    case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(st->tooltips);
    case TB_SETPARENT: {
        const HWND old = st->notify;
        st->notify = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
