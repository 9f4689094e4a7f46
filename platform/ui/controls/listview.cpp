// The "SysListView32" class in report view: rows of items with one text per column, under a
// "SysHeader32" header that holds the columns.
#include <algorithm>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/listview.h"
#include "kpl/text.h"
#include "listview_internal.h"

namespace kpl::controls {
namespace {

constexpr DWORD kUnsupportedStyles = LVS_SORTASCENDING | LVS_SORTDESCENDING | LVS_EDITLABELS | LVS_OWNERDATA;
constexpr int kBox = 13;        // the check box
constexpr int kPicture = 16;    // the small picture
constexpr int kTextPad = 4;

struct LvItem {
    std::vector<std::u16string> texts; // one per column, by the column's position
    int image = 0;
    UINT state = 0;
    LPARAM param = 0;
};

struct LvState {
    std::deque<LvItem> items; // removing the first item does not move the others
    HWND header = nullptr;
    HIMAGELIST images[3] = {}; // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
    DWORD exStyle = 0;
    int top = 0;     // the first row shown
    int xOffset = 0; // pixels scrolled sideways
    bool wantsV = false; // made with WS_VSCROLL / WS_HSCROLL: the bars show while there is more
    bool wantsH = false; // than fits
};

int Count(const LvState& st) { return static_cast<int>(st.items.size()); }
bool Valid(const LvState& st, intptr_t index) { return index >= 0 && index < Count(st); }
bool Checks(const LvState& st) { return (st.exStyle & LVS_EX_CHECKBOXES) != 0; }

int RowHeight()
{
    static const int height = std::max<int>(kPicture + 2, MeasureText(u"Ay").cy + 4);
    return height;
}

int HeaderHeight(HWND hwnd)
{
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER) return 0;
    static const int height = MeasureText(u"Ay").cy + 8;
    return height;
}

int Columns(const LvState& st) { return static_cast<int>(SendMessage(st.header, HDM_GETITEMCOUNT, 0, 0)); }

// The columns' left edges and widths in client coordinates.
std::vector<std::pair<int, int>> ColumnSpans(const LvState& st)
{
    std::vector<std::pair<int, int>> spans;
    int left = -st.xOffset;
    const int n = Columns(st);
    spans.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        SendMessage(st.header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        spans.emplace_back(left, item.cxy);
        left += item.cxy;
    }
    return spans;
}

int VisibleRows(HWND hwnd)
{
    const RECT r = ClientRect(hwnd);
    return std::max(1, static_cast<int>(r.bottom - r.top - HeaderHeight(hwnd)) / RowHeight());
}

int MaxTop(HWND hwnd, const LvState& st) { return std::max(0, Count(st) - VisibleRows(hwnd)); }

RECT RowRect(HWND hwnd, const LvState& st, int index)
{
    const RECT r = ClientRect(hwnd);
    const LONG y = HeaderHeight(hwnd) + (index - st.top) * RowHeight();
    return {r.left, y, r.right, y + RowHeight()};
}

// The window's own bars follow the rows and the columns; the header follows the sideways scroll.
void SyncBars(HWND hwnd, LvState* st)
{
    const RECT r = ClientRect(hwnd);
    st->top = std::clamp(st->top, 0, MaxTop(hwnd, *st));
    const int total = HeaderTotalWidth(st->header);
    st->xOffset = std::clamp(st->xOffset, 0, std::max(0, total - static_cast<int>(r.right)));
    if (st->wantsV) {
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count(*st) - 1),
                        static_cast<UINT>(VisibleRows(hwnd)), st->top, 0};
        SetScrollInfo(hwnd, SB_VERT, &info, true);
    }
    if (st->wantsH) {
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total - 1),
                        static_cast<UINT>(std::max<LONG>(0, r.right)), st->xOffset, 0};
        SetScrollInfo(hwnd, SB_HORZ, &info, true);
    }
    HeaderSetOffset(st->header, st->xOffset);
}

void PlaceHeader(HWND hwnd, const LvState& st)
{
    const RECT r = ClientRect(hwnd);
    SetWindowPos(st.header, nullptr, 0, 0, r.right, HeaderHeight(hwnd), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Changed(HWND hwnd, LvState* st)
{
    SyncBars(hwnd, st);
    InvalidateRect(hwnd, nullptr, true);
}

LRESULT SendNotify(HWND hwnd, NMHDR* header, UINT code)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return 0;
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header->code = code;
    return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void NotifyItem(HWND hwnd, UINT code, int item, int subItem = 0, LPARAM param = 0)
{
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.iSubItem = subItem;
    nm.lParam = param;
    SendNotify(hwnd, &nm.hdr, code);
}

// Changes the masked state bits of one item with LVN_ITEMCHANGING / LVN_ITEMCHANGED; false when
// the parent refused or the item went meanwhile.
bool ChangeState(HWND hwnd, LvState* st, int index, UINT state, UINT mask)
{
    if (!Valid(*st, index)) return false;
    LvItem& item = st->items[static_cast<size_t>(index)];
    const UINT old = item.state;
    const UINT now = (old & ~mask) | (state & mask);
    if (now == old) return true;
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = item.param;
    if (SendNotify(hwnd, &nm.hdr, LVN_ITEMCHANGING) != 0) return false;
    if (!Valid(*st, index)) return false;
    st->items[static_cast<size_t>(index)].state = now;
    InvalidateRect(hwnd, nullptr, true);
    nm = NMLISTVIEW{};
    nm.iItem = index;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = st->items[static_cast<size_t>(index)].param;
    SendNotify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
    return true;
}

// The state change of LVM_SETITEMSTATE / LVM_SETITEM: one item keeps the focus, and a single-
// selection list one selected item; the others lose those marks first.
bool ApplyState(HWND hwnd, LvState* st, int index, UINT state, UINT mask)
{
    const bool single = (GetWindowLongPtr(hwnd, GWL_STYLE) & LVS_SINGLESEL) != 0;
    UINT exclusive = 0;
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) exclusive |= LVIS_FOCUSED;
    if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) exclusive |= LVIS_SELECTED;
    if (exclusive) {
        for (int i = 0; i < Count(*st); ++i) {
            if (i != index && (st->items[static_cast<size_t>(i)].state & exclusive)) ChangeState(hwnd, st, i, 0, exclusive);
        }
    }
    return ChangeState(hwnd, st, index, state, mask);
}

// The user moved to `index`: it alone is selected and focused.
void UserSelect(HWND hwnd, LvState* st, int index)
{
    if (!Valid(*st, index)) return;
    for (int i = 0; i < Count(*st); ++i) {
        if (i != index && (st->items[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            ChangeState(hwnd, st, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    ChangeState(hwnd, st, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const int visible = VisibleRows(hwnd);
    if (index < st->top) st->top = index;
    else if (index >= st->top + visible) st->top = index - visible + 1;
    Changed(hwnd, st);
}

void ToggleCheck(HWND hwnd, LvState* st, int index)
{
    if (!Checks(*st) || !Valid(*st, index)) return;
    const UINT image = (st->items[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) >> 12;
    ChangeState(hwnd, st, index, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

int FocusedItem(const LvState& st)
{
    for (int i = 0; i < Count(st); ++i)
        if (st.items[static_cast<size_t>(i)].state & LVIS_FOCUSED) return i;
    return -1;
}

// Where the first column's parts lie in a row: the check box, the picture, then the label.
struct FirstColumn {
    int box = -1;     // left edge of the check box, -1 without
    int picture = -1; // left edge of the picture, -1 without
    int label = 0;
};
FirstColumn LayOutFirst(const LvState& st, int left)
{
    FirstColumn f;
    int x = left + 2;
    if (Checks(st)) {
        f.box = x;
        x += kBox + 4;
    }
    if (st.images[LVSIL_SMALL]) {
        f.picture = x;
        x += kPicture + 2;
    }
    f.label = x;
    return f;
}

int HitTest(HWND hwnd, const LvState& st, POINT p, UINT* flags, int* subItem)
{
    *flags = LVHT_NOWHERE;
    *subItem = -1;
    const int header = HeaderHeight(hwnd);
    if (p.y < header) return -1;
    const int index = st.top + static_cast<int>(p.y - header) / RowHeight();
    if (!Valid(st, index)) return -1;
    const auto spans = ColumnSpans(st);
    for (size_t c = 0; c < spans.size(); ++c) {
        if (p.x >= spans[c].first && p.x < spans[c].first + spans[c].second) *subItem = static_cast<int>(c);
    }
    if (*subItem < 0) return -1;
    if (*subItem == 0) {
        const FirstColumn f = LayOutFirst(st, spans[0].first);
        if (f.box >= 0 && p.x >= f.box && p.x < f.box + kBox + 2) *flags = LVHT_ONITEMSTATEICON;
        else if (f.picture >= 0 && p.x >= f.picture && p.x < f.label) *flags = LVHT_ONITEMICON;
        else *flags = LVHT_ONITEMLABEL;
    } else {
        *flags = LVHT_ONITEMLABEL;
    }
    return index;
}

void DrawCheckBox(Painter& p, int x, int y, bool checked)
{
    const RECT box{x, y, x + kBox, y + kBox};
    p.Fill(box, SysArgb(COLOR_WINDOW));
    p.Frame(box, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNSHADOW));
    if (!checked) return;
    gdiplus::GraphicsPath path;
    const gdiplus::PointF pts[3] = {{x + 2.5f, y + 6.5f}, {x + 5.0f, y + 9.0f}, {x + 10.5f, y + 3.5f}};
    path.AddLines(pts, 3);
    gdiplus::Pen pen;
    pen.color = SysArgb(COLOR_WINDOWTEXT);
    pen.width = 2.0f;
    p.G().DrawPath(pen, path);
}

void PaintList(HWND hwnd, HDC dc)
{
    auto* st = StateOf<LvState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT client = ClientRect(hwnd);
    p.Fill(client, SysArgb(COLOR_WINDOW));
    const auto spans = ColumnSpans(*st);
    if (spans.empty()) return;
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = HasFocus(hwnd);
    const bool showSelection = focused || (GetWindowLongPtr(hwnd, GWL_STYLE) & LVS_SHOWSELALWAYS);
    const bool fullRow = (st->exStyle & LVS_EX_FULLROWSELECT) != 0;
    const int rowsEnd = spans.back().first + spans.back().second;
    const int last = std::min(Count(*st), st->top + VisibleRows(hwnd) + 1);
    for (int i = st->top; i < last; ++i) {
        const LvItem& item = st->items[static_cast<size_t>(i)];
        const RECT row = RowRect(hwnd, *st, i);
        const FirstColumn f = LayOutFirst(*st, spans[0].first);
        const bool selected = showSelection && (item.state & LVIS_SELECTED);
        if (selected) {
            const RECT mark = fullRow ? RECT{spans[0].first, row.top, rowsEnd, row.bottom}
                                      : RECT{f.label, row.top, spans[0].first + spans[0].second, row.bottom};
            p.Fill(mark, SysArgb(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        }
        if (f.box >= 0)
            DrawCheckBox(p, f.box, row.top + (RowHeight() - kBox) / 2, ((item.state & LVIS_STATEIMAGEMASK) >> 12) == 2);
        if (f.picture >= 0)
            DrawImageListEntry(st->images[LVSIL_SMALL], item.image, dc, f.picture, row.top + (RowHeight() - kPicture) / 2,
                               !enabled);
        for (size_t c = 0; c < spans.size() && c < item.texts.size(); ++c) {
            const int left = c == 0 ? f.label : spans[c].first;
            const int right = spans[c].first + spans[c].second;
            if (right <= client.left || left >= client.right || item.texts[c].empty()) continue;
            const bool marked = selected && focused && (fullRow || c == 0);
            p.Text(item.texts[c], {left + kTextPad, row.top, right - kTextPad, row.bottom},
                   SysArgb(!enabled ? COLOR_GRAYTEXT : marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT), HAlign::Left,
                   VAlign::Centre, Wrap::No);
        }
        if (st->exStyle & LVS_EX_GRIDLINES) p.Fill({client.left, row.bottom - 1, rowsEnd, row.bottom}, SysArgb(COLOR_BTNFACE));
        if (focused && (item.state & LVIS_FOCUSED))
            p.Frame({fullRow ? spans[0].first : f.label, row.top, fullRow ? rowsEnd : spans[0].first + spans[0].second, row.bottom},
                    0x80000000, 0x80000000);
    }
    if (st->exStyle & LVS_EX_GRIDLINES)
        for (const auto& [left, width] : spans) p.Fill({left + width - 1, HeaderHeight(hwnd), left + width, client.bottom}, SysArgb(COLOR_BTNFACE));
}

std::u16string* TextOf(LvState& st, int index, int subItem)
{
    if (!Valid(st, index) || subItem < 0) return nullptr;
    auto& texts = st.items[static_cast<size_t>(index)].texts;
    if (static_cast<size_t>(subItem) >= texts.size()) {
        if (subItem >= std::max(1, Columns(st))) return nullptr;
        texts.resize(static_cast<size_t>(subItem) + 1);
    }
    return &texts[static_cast<size_t>(subItem)];
}

LRESULT CopyText(const std::u16string& text, char16_t* out, int size)
{
    if (!out || size <= 0) return 0;
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    std::copy_n(text.begin(), n, out);
    out[n] = u'\0';
    return static_cast<LRESULT>(n);
}

LRESULT GetItem(LvState& st, LVITEMW* out)
{
    if (!out || !Valid(st, out->iItem)) return FALSE;
    const LvItem& item = st.items[static_cast<size_t>(out->iItem)];
    if (out->mask & LVIF_TEXT) {
        const std::u16string* text = TextOf(st, out->iItem, out->iSubItem);
        if (!text) return FALSE;
        CopyText(*text, out->pszText, out->cchTextMax);
    }
    if (out->mask & LVIF_IMAGE) out->iImage = item.image;
    if (out->mask & LVIF_PARAM) out->lParam = item.param;
    if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
    return TRUE;
}

LRESULT InsertItem(HWND hwnd, LvState* st, const LVITEMW* in)
{
    if (!in || in->iItem < 0 || in->iSubItem != 0) return -1;
    const int at = std::min(in->iItem, Count(*st));
    LvItem item;
    item.texts.resize(static_cast<size_t>(std::max(1, Columns(*st))));
    if ((in->mask & LVIF_TEXT) && in->pszText) item.texts[0] = in->pszText;
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask;
    if (Checks(*st) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
    st->items.insert(st->items.begin() + at, std::move(item));
    if (at <= st->top && st->top > 0 && Count(*st) > VisibleRows(hwnd)) ++st->top;
    Changed(hwnd, st);
    NotifyItem(hwnd, LVN_INSERTITEM, at);
    return at;
}

bool DeleteItem(HWND hwnd, LvState* st, int index)
{
    if (!Valid(*st, index)) return false;
    NotifyItem(hwnd, LVN_DELETEITEM, index, 0, st->items[static_cast<size_t>(index)].param);
    if (!Valid(*st, index)) return false;
    st->items.erase(st->items.begin() + index);
    Changed(hwnd, st);
    return true;
}

// The order LVM_SORTITEMS makes: a stable sort of the positions, so that the callback sees the
// items where they are while it runs.
void SortItems(HWND hwnd, LvState* st, PFNLVCOMPARE compare, LPARAM data)
{
    std::vector<LPARAM> params;
    params.reserve(st->items.size());
    for (const LvItem& item : st->items) params.push_back(item.param);
    std::vector<size_t> order(params.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compare(params[a], params[b], data) < 0; });
    if (st->items.size() != order.size()) return; // the callback changed the items: nothing moves
    std::deque<LvItem> sorted;
    for (size_t from : order) sorted.push_back(std::move(st->items[from]));
    st->items = std::move(sorted);
    Changed(hwnd, st);
}

LRESULT FindItem(const LvState& st, intptr_t start, const LVFINDINFOW* info)
{
    if (!info || !(info->flags & (LVFI_PARAM | LVFI_STRING))) return -1;
    const intptr_t first = std::max<intptr_t>(start + 1, 0);
    if (first >= Count(st)) return -1;
    intptr_t i = first;
    for (auto it = st.items.begin() + first; it != st.items.end(); ++it, ++i) {
        if (info->flags & LVFI_PARAM) {
            if (it->param == info->lParam) return i;
        } else if (info->psz && CompareNoCase16(it->texts[0], std::u16string_view(info->psz)) == 0) {
            return i;
        }
    }
    return -1;
}

void Scroll(HWND hwnd, LvState* st, int rows)
{
    st->top = std::clamp(st->top + rows, 0, MaxTop(hwnd, *st));
    Changed(hwnd, st);
}

} // namespace

// Follows the list view control in report view: items with a text per column, a picture of the
// small image list, states (selected, focused, the state image of LVS_EX_CHECKBOXES: 1
// unchecked, 2 checked), data values; LVM_SORTITEMS; the columns of the header; selection by
// click and arrow keys (one item at a time), Space or a click on the box to check an item.
// Notes: only LVS_REPORT; sorting, owner-data and label-editing styles fail creation
// (ERROR_NOT_SUPPORTED); the normal and state image lists are kept but not drawn (check boxes
// are drawn by the control); LVFI_STRING finds whole texts only.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<LvState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        const auto style = static_cast<DWORD>(cs->style);
        if ((style & LVS_TYPEMASK) != LVS_REPORT || (style & kUnsupportedStyles)) {
            KPL_CONTROLS_UNSUPPORTED("list view style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        auto* state = new LvState;
        state->wantsV = (style & WS_VSCROLL) != 0;
        state->wantsH = (style & WS_HSCROLL) != 0;
        SetState(hwnd, state);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CREATE: {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        st->header = CreateWindowEx(0, WC_HEADER, u"",
                                    WS_CHILD | ((style & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE) |
                                        ((style & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS),
                                    0, 0, 10, 10, hwnd, nullptr, nullptr, nullptr);
        if (!st->header) return -1;
        PlaceHeader(hwnd, *st);
        SyncBars(hwnd, st);
        return 0;
    }
    case WM_NCDESTROY:
        SetState<LvState>(hwnd, nullptr);
        if (st && !(GetWindowLongPtr(hwnd, GWL_STYLE) & LVS_SHAREIMAGELISTS))
            for (HIMAGELIST list : st->images)
                if (list) ImageList_Destroy(list);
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
        PaintList(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintList(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
        PlaceHeader(hwnd, *st);
        Changed(hwnd, st);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (!nm || nm->hwndFrom != st->header) return 0;
        if (nm->code == HDN_ITEMCLICKW) {
            NotifyItem(hwnd, LVN_COLUMNCLICK, -1, reinterpret_cast<const NMHEADERW*>(lParam)->iItem);
        } else if (nm->code == HDN_ITEMCHANGEDW) {
            Changed(hwnd, st);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        UINT flags = 0;
        int subItem = -1;
        const POINT p = PointOf(lParam);
        const int index = HitTest(hwnd, *st, p, &flags, &subItem);
        if (message == WM_LBUTTONDOWN && index >= 0) {
            if (flags == LVHT_ONITEMSTATEICON && Checks(*st))
                ToggleCheck(hwnd, st, index);
            else
                UserSelect(hwnd, st, index);
        } else if (message == WM_RBUTTONDOWN && index >= 0) {
            UserSelect(hwnd, st, index);
        }
        NMITEMACTIVATE nm{};
        nm.iItem = index;
        nm.iSubItem = std::max(0, subItem);
        nm.ptAction = p;
        SendNotify(hwnd, &nm.hdr,
                   message == WM_LBUTTONDOWN ? NM_CLICK : message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RCLICK);
        return 0;
    }
    case WM_KEYDOWN: {
        const int from = FocusedItem(*st);
        const int page = std::max(1, VisibleRows(hwnd) - 1);
        switch (wParam) {
        case VK_UP: UserSelect(hwnd, st, std::max(0, from - 1)); return 0;
        case VK_DOWN: UserSelect(hwnd, st, std::min(Count(*st) - 1, from + 1)); return 0;
        case VK_PRIOR: UserSelect(hwnd, st, std::max(0, from - page)); return 0;
        case VK_NEXT: UserSelect(hwnd, st, std::min(Count(*st) - 1, from + page)); return 0;
        case VK_HOME: UserSelect(hwnd, st, 0); return 0;
        case VK_END: UserSelect(hwnd, st, Count(*st) - 1); return 0;
        case VK_SPACE: ToggleCheck(hwnd, st, from); return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }
    case WM_MOUSEWHEEL:
        Scroll(hwnd, st, -3 * (static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA));
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        if (lParam != 0) return 0; // only the list's own bars
        const bool vertical = message == WM_VSCROLL;
        const int line = vertical ? 1 : 16;
        const int page = vertical ? std::max(1, VisibleRows(hwnd) - 1) : std::max<int>(16, ClientRect(hwnd).right);
        int& pos = vertical ? st->top : st->xOffset;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &info);
            pos = info.nTrackPos;
            break;
        }
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = vertical ? Count(*st) : HeaderTotalWidth(st->header); break;
        default: return 0;
        }
        Changed(hwnd, st);
        return 0;
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(st->header);
    case LVM_GETITEMCOUNT:
        return Count(*st);
    case LVM_INSERTITEMW:
        return InsertItem(hwnd, st, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM:
        return DeleteItem(hwnd, st, static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        const bool quiet = SendNotify(hwnd, &nm.hdr, LVN_DELETEALLITEMS) != 0;
        if (!quiet)
            for (int i = 0; i < Count(*st); ++i) NotifyItem(hwnd, LVN_DELETEITEM, i, 0, st->items[static_cast<size_t>(i)].param);
        st->items.clear();
        st->top = 0;
        Changed(hwnd, st);
        return TRUE;
    }
    case LVM_GETITEMW:
        return GetItem(*st, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || !Valid(*st, in->iItem)) return FALSE;
        if (in->mask & LVIF_TEXT) {
            std::u16string* text = TextOf(*st, in->iItem, in->iSubItem);
            if (!text) return FALSE;
            *text = in->pszText ? in->pszText : u"";
        }
        LvItem& item = st->items[static_cast<size_t>(in->iItem)];
        if (in->mask & LVIF_IMAGE) item.image = in->iImage;
        if (in->mask & LVIF_PARAM) item.param = in->lParam;
        InvalidateRect(hwnd, nullptr, true);
        if (in->mask & LVIF_STATE) return ApplyState(hwnd, st, in->iItem, in->state, in->stateMask) ? TRUE : FALSE;
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* io = reinterpret_cast<LVITEMW*>(lParam);
        if (!io) return 0;
        const std::u16string* text = TextOf(*st, static_cast<int>(wParam), io->iSubItem);
        return CopyText(text ? *text : std::u16string(), io->pszText, io->cchTextMax);
    }
    case LVM_SETITEMTEXTW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        std::u16string* text = in ? TextOf(*st, static_cast<int>(wParam), in->iSubItem) : nullptr;
        if (!text) return FALSE;
        *text = in->pszText ? in->pszText : u"";
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return Valid(*st, static_cast<intptr_t>(wParam)) ? static_cast<LRESULT>(st->items[wParam].state & static_cast<UINT>(lParam)) : 0;
    case LVM_SETITEMSTATE: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
        if (index == -1) {
            for (int i = 0; i < Count(*st); ++i) ChangeState(hwnd, st, i, in->state, in->stateMask);
            return TRUE;
        }
        return ApplyState(hwnd, st, index, in->state, in->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETNEXTITEM: {
        const auto wanted = static_cast<UINT>(lParam & (LVNI_FOCUSED | LVNI_SELECTED));
        const UINT states = ((wanted & LVNI_FOCUSED) ? LVIS_FOCUSED : 0) | ((wanted & LVNI_SELECTED) ? LVIS_SELECTED : 0);
        for (int i = static_cast<int>(std::max<intptr_t>(static_cast<int>(wParam) + 1, 0)); i < Count(*st); ++i)
            if ((st->items[static_cast<size_t>(i)].state & states) == states) return i;
        return -1;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(st->items.begin(), st->items.end(), [](const LvItem& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_FINDITEMW:
        return FindItem(*st, static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_SORTITEMS:
        if (!lParam) return FALSE;
        SortItems(hwnd, st, reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = st->exStyle;
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        st->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        if ((st->exStyle ^ old) & LVS_EX_CHECKBOXES) {
            for (LvItem& item : st->items) {
                item.state &= ~LVIS_STATEIMAGEMASK;
                if (Checks(*st)) item.state |= INDEXTOSTATEIMAGEMASK(1);
            }
        }
        Changed(hwnd, st);
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(st->exStyle);
    case LVM_SETIMAGELIST: {
        if (wParam > LVSIL_STATE) return 0;
        HIMAGELIST old = st->images[wParam];
        st->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return wParam > LVSIL_STATE ? 0 : reinterpret_cast<LRESULT>(st->images[wParam]);
    case LVM_INSERTCOLUMNW: {
        const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in) return -1;
        const int n = Columns(*st);
        const int at = std::clamp(static_cast<int>(wParam), 0, n);
        HDITEMW item{};
        item.mask = HDI_FORMAT | HDI_WIDTH | HDI_TEXT;
        item.fmt = (in->mask & LVCF_FMT) ? in->fmt : LVCFMT_LEFT;
        item.cxy = (in->mask & LVCF_WIDTH) ? in->cx : 0;
        item.pszText = (in->mask & LVCF_TEXT) ? in->pszText : nullptr;
        const auto made = static_cast<int>(SendMessage(st->header, HDM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)));
        if (made < 0) return -1;
        // The first column always has the item texts; a later column starts empty.
        if (n > 0)
            for (LvItem& it : st->items)
                if (static_cast<size_t>(made) <= it.texts.size()) it.texts.insert(it.texts.begin() + made, std::u16string());
        Changed(hwnd, st);
        return made;
    }
    case LVM_DELETECOLUMN: {
        const auto at = static_cast<int>(wParam);
        if (!SendMessage(st->header, HDM_DELETEITEM, wParam, 0)) return FALSE;
        for (LvItem& it : st->items)
            if (static_cast<size_t>(at) < it.texts.size()) it.texts.erase(it.texts.begin() + at);
        Changed(hwnd, st);
        return TRUE;
    }
    case LVM_GETCOLUMNW: {
        auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
        if (!out) return FALSE;
        HDITEMW item{};
        item.mask = HDI_FORMAT | HDI_WIDTH | ((out->mask & LVCF_TEXT) ? HDI_TEXT : 0);
        item.pszText = out->pszText;
        item.cchTextMax = out->cchTextMax;
        if (!SendMessage(st->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item))) return FALSE;
        if (out->mask & LVCF_FMT) out->fmt = item.fmt;
        if (out->mask & LVCF_WIDTH) out->cx = item.cxy;
        if (out->mask & LVCF_SUBITEM) out->iSubItem = static_cast<int>(wParam);
        return TRUE;
    }
    case LVM_SETCOLUMNW: {
        const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in) return FALSE;
        HDITEMW item{};
        item.mask = ((in->mask & LVCF_FMT) ? HDI_FORMAT : 0) | ((in->mask & LVCF_WIDTH) ? HDI_WIDTH : 0) |
                    ((in->mask & LVCF_TEXT) ? HDI_TEXT : 0);
        item.fmt = in->fmt;
        item.cxy = in->cx;
        item.pszText = in->pszText;
        const LRESULT ok = SendMessage(st->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        Changed(hwnd, st);
        return ok;
    }
    case LVM_GETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        return SendMessage(st->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)) ? item.cxy : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = std::max(0, static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))));
        const LRESULT ok = SendMessage(st->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        Changed(hwnd, st);
        return ok;
    }
    case LVM_GETTOPINDEX:
        return st->top;
    case LVM_GETCOUNTPERPAGE:
        return VisibleRows(hwnd);
    case LVM_ENSUREVISIBLE: {
        const auto index = static_cast<int>(wParam);
        if (!Valid(*st, index)) return FALSE;
        const int visible = VisibleRows(hwnd);
        if (index < st->top) st->top = index;
        else if (index >= st->top + visible) st->top = index - visible + 1;
        Changed(hwnd, st);
        return TRUE;
    }
    case LVM_SCROLL:
        st->xOffset += static_cast<int>(static_cast<intptr_t>(wParam));
        Scroll(hwnd, st, static_cast<int>(lParam) / RowHeight());
        return TRUE;
    case LVM_GETITEMRECT: {
        auto* io = reinterpret_cast<RECT*>(lParam);
        if (!io || !Valid(*st, static_cast<intptr_t>(wParam))) return FALSE;
        const LONG code = io->left;
        const auto spans = ColumnSpans(*st);
        RECT row = RowRect(hwnd, *st, static_cast<int>(wParam));
        const int first = spans.empty() ? 0 : spans[0].first;
        const int end = spans.empty() ? 0 : spans.back().first + spans.back().second;
        const FirstColumn f = LayOutFirst(*st, first);
        if (code == LVIR_ICON) row = {f.picture >= 0 ? f.picture : f.label, row.top, f.label, row.bottom};
        else if (code == LVIR_LABEL) row = {f.label, row.top, spans.empty() ? f.label : first + spans[0].second, row.bottom};
        else row = {first, row.top, end, row.bottom};
        *io = row;
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* io = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!io) return -1;
        UINT flags = 0;
        int subItem = -1;
        io->iItem = HitTest(hwnd, *st, io->pt, &flags, &subItem);
        io->flags = flags;
        io->iSubItem = std::max(0, subItem);
        return io->iItem;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
