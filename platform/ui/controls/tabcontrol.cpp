// The "SysTabControl32" class: a row (or rows) of tabs over a panel whose inside is the display
// area of the caller's pages.
#include <algorithm>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/tabcontrol.h"

namespace kpl::controls {
namespace {

constexpr int kBorder = 2;   // the panel's frame around the display area
constexpr int kPadding = 6;  // on each side of a tab's label
constexpr int kRaise = 2;    // how far the selected tab stands out

struct Tab {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
};

struct TabState {
    std::vector<Tab> tabs;
    int current = -1;
    HIMAGELIST images = nullptr;
};

enum class Side { Top, Bottom, Left };

Side SideOf(HWND hwnd)
{
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    if (style & TCS_VERTICAL) return Side::Left;
    return (style & TCS_BOTTOM) ? Side::Bottom : Side::Top;
}
bool MultiLine(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & TCS_MULTILINE) != 0; }

SIZE IconSize(const TabState& st)
{
    int cx = 0, cy = 0;
    if (st.images) ImageList_GetIconSize(st.images, &cx, &cy);
    return {cx, cy};
}

int TabHeight(const TabState& st)
{
    static const int text = MeasureText(u"Ay").cy;
    return std::max(20, std::max(text, static_cast<int>(IconSize(st).cy)) + 6);
}

int TabWidth(const TabState& st, const Tab& tab)
{
    const SIZE icon = IconSize(st);
    const int picture = tab.image >= 0 && icon.cx > 0 ? icon.cx + 4 : 0;
    return std::max(40, static_cast<int>(MeasureText(StripMnemonics(tab.text)).cx) + picture + 2 * kPadding);
}

// Tab rectangles for a control `width` wide (or `height` high with the tabs on the left), laid
// out in rows that wrap when TCS_MULTILINE allows; `band` receives the thickness of all rows.
std::vector<RECT> Layout(HWND hwnd, const TabState& st, int width, int height, int* band)
{
    std::vector<RECT> out;
    const int h = TabHeight(st);
    const Side side = SideOf(hwnd);
    if (side == Side::Left) {
        int column = 0;
        for (const Tab& t : st.tabs) column = std::max(column, TabWidth(st, t));
        int y = kRaise;
        for (size_t i = 0; i < st.tabs.size(); ++i, y += h) out.push_back({kRaise, y, kRaise + column, y + h});
        *band = st.tabs.empty() ? 0 : column + kRaise;
        (void)height;
        return out;
    }
    int x = kRaise, row = 0;
    for (const Tab& t : st.tabs) {
        const int w = TabWidth(st, t);
        if (x + w > width - kRaise && x > kRaise && MultiLine(hwnd)) {
            x = kRaise;
            ++row;
        }
        out.push_back({x, row * h, x + w, (row + 1) * h});
        x += w;
    }
    *band = st.tabs.empty() ? 0 : (row + 1) * h + kRaise;
    for (RECT& r : out) {
        r.top += kRaise;
        r.bottom += kRaise;
    }
    if (side == Side::Bottom) {
        for (RECT& r : out) {
            const LONG top = height - r.bottom, bottom = height - r.top;
            r.top = top;
            r.bottom = bottom;
        }
    }
    return out;
}

// The display area for a window rectangle, or the window rectangle for a display area.
void Adjust(HWND hwnd, const TabState& st, bool larger, RECT* r)
{
    int band = 0;
    const int width = larger ? r->right - r->left + 2 * kBorder : r->right - r->left;
    const int height = larger ? r->bottom - r->top + 2 * kBorder : r->bottom - r->top;
    Layout(hwnd, st, width, height, &band);
    const int sign = larger ? -1 : 1;
    r->left += sign * kBorder;
    r->top += sign * kBorder;
    r->right -= sign * kBorder;
    r->bottom -= sign * kBorder;
    switch (SideOf(hwnd)) {
    case Side::Top: r->top += sign * band; break;
    case Side::Bottom: r->bottom -= sign * band; break;
    case Side::Left: r->left += sign * band; break;
    }
}

std::vector<RECT> TabRects(HWND hwnd, const TabState& st)
{
    const RECT c = ClientRect(hwnd);
    int band = 0;
    return Layout(hwnd, st, c.right, c.bottom, &band);
}

int HitTab(HWND hwnd, const TabState& st, POINT p)
{
    const auto rects = TabRects(hwnd, st);
    for (size_t i = 0; i < rects.size(); ++i)
        if (InRect(rects[i], p)) return static_cast<int>(i);
    return -1;
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, true); }

void PaintTabs(HWND hwnd, HDC dc)
{
    auto* st = StateOf<TabState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT c = ClientRect(hwnd);
    const gdiplus::ARGB face = SysArgb(COLOR_BTNFACE), light = SysArgb(COLOR_BTNHIGHLIGHT),
                        dark = SysArgb(COLOR_BTNSHADOW);
    p.Fill(c, face);
    RECT panel = c;
    Adjust(hwnd, *st, false, &panel);
    panel = {panel.left - kBorder, panel.top - kBorder, panel.right + kBorder, panel.bottom + kBorder};
    p.Frame(panel, light, dark);
    const auto rects = TabRects(hwnd, *st);
    const Side side = SideOf(hwnd);
    const SIZE icon = IconSize(*st);
    const bool enabled = IsWindowEnabled(hwnd);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool selected = static_cast<int>(i) == st->current;
        if (selected) {
            r = {r.left - kRaise, r.top - kRaise, r.right + kRaise, r.bottom + kRaise};
            // The selected tab joins the panel: the panel's edge under it is covered.
            if (side == Side::Top) r.bottom += 1;
            else if (side == Side::Bottom) r.top -= 1;
            else r.right += 1;
        }
        p.Fill(r, face);
        p.Fill({r.left, r.top, r.right, r.top + (side == Side::Bottom && selected ? 0 : 1)}, light);
        p.Fill({r.left, r.top, r.left + 1, r.bottom}, light);
        p.Fill({r.right - 1, r.top, r.right, r.bottom}, dark);
        if (side != Side::Top) p.Fill({r.left, r.bottom - 1, r.right, r.bottom}, dark);
        const Tab& t = st->tabs[i];
        int x = r.left + kPadding;
        if (t.image >= 0 && st->images && icon.cx > 0) {
            ImageList_Draw(st->images, t.image, dc, x, r.top + (r.bottom - r.top - icon.cy) / 2, ILD_TRANSPARENT);
            x += icon.cx + 4;
        }
        p.Text(StripMnemonics(t.text), {x, r.top, r.right - kPadding + 2, r.bottom},
               SysArgb(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT), HAlign::Left, VAlign::Centre, Wrap::No);
        if (selected && HasFocus(hwnd)) {
            const RECT f{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
            p.Frame(f, 0x80000000u, 0x80000000u);
        }
    }
}

LRESULT SendNotify(HWND hwnd, UINT code)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return 0;
    NMHDR header{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
    return SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The user picked a tab: the parent may refuse (TCN_SELCHANGING), then hears TCN_SELCHANGE.
void UserSelect(HWND hwnd, TabState* st, int index)
{
    if (index < 0 || index >= static_cast<int>(st->tabs.size()) || index == st->current) return;
    if (SendNotify(hwnd, TCN_SELCHANGING) != 0) return;
    st->current = index;
    Redraw(hwnd);
    SendNotify(hwnd, TCN_SELCHANGE);
}

bool ValidIndex(const TabState& st, WPARAM index)
{
    return static_cast<intptr_t>(index) >= 0 && static_cast<intptr_t>(index) < static_cast<intptr_t>(st.tabs.size());
}

void ApplyItem(Tab* t, const TCITEMW& item)
{
    if (item.mask & TCIF_TEXT) t->text = item.pszText ? item.pszText : u"";
    if (item.mask & TCIF_IMAGE) t->image = item.iImage;
    if (item.mask & TCIF_PARAM) t->param = item.lParam;
}

} // namespace

// Follows the tab control: tabs with labels, pictures from an image list and item data, inserted
// and deleted by index; one current tab, picked by a click or the arrow keys (TCN_SELCHANGING
// may refuse, then TCN_SELCHANGE) or set by TCM_SETCURSEL (no notification); the first tab
// inserted becomes current; TCM_ADJUSTRECT converts between the window and its display area;
// tabs on top, at the bottom (TCS_BOTTOM) or in a column on the left (TCS_VERTICAL), in several
// rows with TCS_MULTILINE. Labels are drawn without their '&' mnemonics.
// Notes: the left column's labels are drawn across, not turned; no buttons, owner drawing, tool
// tips, scrolling arrows or fixed widths; deleting the current tab leaves none current.
LRESULT TabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<TabState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new TabState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<TabState>(hwnd, nullptr);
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
        PaintTabs(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintTabs(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
        Redraw(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const int index = HitTab(hwnd, *st, PointOf(lParam));
        if (index < 0) return 0;
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        UserSelect(hwnd, st, index);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_UP) UserSelect(hwnd, st, st->current - 1);
        else if (wParam == VK_RIGHT || wParam == VK_DOWN) UserSelect(hwnd, st, st->current + 1);
        return 0;
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(st->tabs.size());
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || static_cast<intptr_t>(wParam) < 0) return -1;
        const size_t at = std::min(static_cast<size_t>(wParam), st->tabs.size());
        Tab t;
        ApplyItem(&t, *item);
        st->tabs.insert(st->tabs.begin() + static_cast<ptrdiff_t>(at), std::move(t));
        if (st->current < 0 && st->tabs.size() == 1) st->current = 0;
        else if (st->current >= static_cast<int>(at) && st->tabs.size() > 1) ++st->current;
        Redraw(hwnd);
        return static_cast<LRESULT>(at);
    }
    case TCM_DELETEITEM: {
        if (!ValidIndex(*st, wParam)) return FALSE;
        const auto at = static_cast<int>(wParam);
        st->tabs.erase(st->tabs.begin() + at);
        if (st->current == at) st->current = -1;
        else if (st->current > at) --st->current;
        Redraw(hwnd);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        st->tabs.clear();
        st->current = -1;
        Redraw(hwnd);
        return TRUE;
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (!item || !ValidIndex(*st, wParam)) return FALSE;
        const Tab& t = st->tabs[wParam];
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            const size_t count = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(t.text.begin(), count, item->pszText);
            item->pszText[count] = u'\0';
        }
        if (item->mask & TCIF_IMAGE) item->iImage = t.image;
        if (item->mask & TCIF_PARAM) item->lParam = t.param;
        return TRUE;
    }
    case TCM_SETITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || !ValidIndex(*st, wParam)) return FALSE;
        ApplyItem(&st->tabs[wParam], *item);
        Redraw(hwnd);
        return TRUE;
    }
    case TCM_GETCURSEL:
        return st->current;
    case TCM_SETCURSEL: {
        if (!ValidIndex(*st, wParam)) return -1;
        const int old = std::exchange(st->current, static_cast<int>(wParam));
        Redraw(hwnd);
        return old;
    }
    case TCM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out || !ValidIndex(*st, wParam)) return FALSE;
        *out = TabRects(hwnd, *st)[wParam];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        const int index = HitTab(hwnd, *st, info->pt);
        info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
        return index;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r) Adjust(hwnd, *st, wParam != 0, r);
        return 0;
    }
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(st->images);
    case TCM_SETIMAGELIST: {
        const HIMAGELIST old = std::exchange(st->images, reinterpret_cast<HIMAGELIST>(lParam));
        Redraw(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case TCM_REMOVEIMAGE: {
        const auto index = static_cast<int>(wParam);
        if (st->images) ImageList_Remove(st->images, index);
        for (Tab& t : st->tabs) {
            if (t.image == index) t.image = -1;
            else if (t.image > index) --t.image;
        }
        Redraw(hwnd);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
