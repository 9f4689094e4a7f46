// The "SysHeader32" class: a row of column titles, each with a width and a data value.
#include <algorithm>
#include <string>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/listview.h"
#include "listview_internal.h"

namespace kpl::controls {
namespace {

constexpr int kDividerGrip = 4; // pixels either side of a divider that start a width drag

struct HeaderItem {
    std::u16string text;
    int width = 0;
    int format = 0;
    LPARAM data = 0;
};

struct HeaderState {
    std::vector<HeaderItem> items;
    int offset = 0;     // pixels scrolled sideways, with the list under it
    int pressed = -1;   // the title held down
    int sizing = -1;    // the column whose width is dragged
    int sizingFrom = 0; // its left edge
};

int Count(const HeaderState& st) { return static_cast<int>(st.items.size()); }

RECT ItemRect(HWND hwnd, const HeaderState& st, int index)
{
    const RECT r = ClientRect(hwnd);
    int left = -st.offset;
    for (int i = 0; i < index; ++i) left += st.items[static_cast<size_t>(i)].width;
    return {left, r.top, left + st.items[static_cast<size_t>(index)].width, r.bottom};
}

// The title under a client x, or the column whose right divider is within the grip (`divider`).
int ItemAt(HWND hwnd, const HeaderState& st, int x, bool* divider)
{
    *divider = false;
    for (int i = Count(st) - 1; i >= 0; --i) {
        const RECT r = ItemRect(hwnd, st, i);
        if (x >= r.right - kDividerGrip && x < r.right + kDividerGrip) {
            *divider = true;
            return i;
        }
    }
    for (int i = 0; i < Count(st); ++i) {
        const RECT r = ItemRect(hwnd, st, i);
        if (x >= r.left && x < r.right) return i;
    }
    return -1;
}

void Paint(HWND hwnd, HDC dc)
{
    auto* st = StateOf<HeaderState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT client = ClientRect(hwnd);
    p.Fill(client, SysArgb(COLOR_BTNFACE));
    for (int i = 0; i < Count(*st); ++i) {
        const RECT r = ItemRect(hwnd, *st, i);
        if (r.right <= client.left || r.left >= client.right) continue;
        const bool down = i == st->pressed;
        p.Frame(r, SysArgb(down ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT), SysArgb(COLOR_BTNSHADOW));
        p.Text(st->items[static_cast<size_t>(i)].text, {r.left + 6 + (down ? 1 : 0), r.top + (down ? 1 : 0), r.right - 4, r.bottom},
               SysArgb(COLOR_BTNTEXT), HAlign::Left, VAlign::Centre, Wrap::No);
    }
}

void Notify(HWND hwnd, UINT code, int item)
{
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    NMHEADERW nm{};
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.hdr.code = code;
    nm.iItem = item;
    SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

bool Valid(const HeaderState& st, WPARAM index) { return static_cast<intptr_t>(index) >= 0 && static_cast<intptr_t>(index) < Count(st); }

// Copies the fields the mask names into the item; the text is copied.
void Apply(HeaderItem& item, const HDITEMW& in)
{
    if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
    if (in.mask & HDI_TEXT) item.text = in.pszText ? in.pszText : u"";
    if (in.mask & HDI_FORMAT) item.format = in.fmt;
    if (in.mask & HDI_LPARAM) item.data = in.lParam;
}

} // namespace

int HeaderTotalWidth(HWND header)
{
    const auto* st = StateOf<HeaderState>(header);
    if (!st) return 0;
    int total = 0;
    for (const HeaderItem& item : st->items) total += item.width;
    return total;
}

void HeaderSetOffset(HWND header, int offset)
{
    auto* st = StateOf<HeaderState>(header);
    if (!st || st->offset == offset) return;
    st->offset = offset;
    InvalidateRect(header, nullptr, true);
}

// Follows the header control for titles with widths, formats and data values: HDM_INSERTITEMW,
// HDM_DELETEITEM, HDM_GETITEMW / HDM_SETITEMW (HDI_WIDTH, HDI_TEXT, HDI_FORMAT, HDI_LPARAM),
// HDM_GETITEMCOUNT and HDM_GETITEMRECT. A click on a title sends HDN_ITEMCLICKW to the parent;
// dragging a divider changes the column's width (HDN_ITEMCHANGEDW when it ends).
// Notes: titles are plain left-aligned texts (no bitmaps, images, orders or filters); the
// titles cannot be dragged to other places.
LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<HeaderState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new HeaderState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<HeaderState>(hwnd, nullptr);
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
        Paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        bool divider = false;
        const int index = ItemAt(hwnd, *st, PointOf(lParam).x, &divider);
        if (index < 0) return 0;
        if (divider) {
            st->sizing = index;
            st->sizingFrom = ItemRect(hwnd, *st, index).left;
        } else if (GetWindowLongPtr(hwnd, GWL_STYLE) & HDS_BUTTONS) {
            st->pressed = index;
            InvalidateRect(hwnd, nullptr, true);
        }
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->sizing >= 0 && Valid(*st, static_cast<WPARAM>(st->sizing))) {
            st->items[static_cast<size_t>(st->sizing)].width = std::max(0, static_cast<int>(PointOf(lParam).x) - st->sizingFrom);
            InvalidateRect(hwnd, nullptr, true);
            if (HWND parent = GetParent(hwnd)) InvalidateRect(parent, nullptr, true);
        }
        return 0;
    case WM_LBUTTONUP: {
        const int pressed = std::exchange(st->pressed, -1);
        const int sizing = std::exchange(st->sizing, -1);
        if (GetCapture() == hwnd) ReleaseCapture();
        InvalidateRect(hwnd, nullptr, true);
        if (sizing >= 0) {
            Notify(hwnd, HDN_ITEMCHANGEDW, sizing);
            return 0;
        }
        bool divider = false;
        const int index = ItemAt(hwnd, *st, PointOf(lParam).x, &divider);
        const RECT r = ClientRect(hwnd);
        const POINT p = PointOf(lParam);
        if (index >= 0 && index == pressed && p.y >= r.top && p.y < r.bottom) Notify(hwnd, HDN_ITEMCLICKW, index);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (st->pressed >= 0 || st->sizing >= 0) {
            st->pressed = st->sizing = -1;
            InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    case HDM_GETITEMCOUNT:
        return Count(*st);
    case HDM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in) return -1;
        const auto at = std::clamp<intptr_t>(static_cast<int>(wParam), 0, Count(*st));
        HeaderItem item;
        Apply(item, *in);
        st->items.insert(st->items.begin() + at, std::move(item));
        InvalidateRect(hwnd, nullptr, true);
        return at;
    }
    case HDM_DELETEITEM:
        if (!Valid(*st, wParam)) return FALSE;
        st->items.erase(st->items.begin() + static_cast<intptr_t>(wParam));
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case HDM_GETITEMW: {
        auto* out = reinterpret_cast<HDITEMW*>(lParam);
        if (!out || !Valid(*st, wParam)) return FALSE;
        const HeaderItem& item = st->items[wParam];
        if (out->mask & HDI_WIDTH) out->cxy = item.width;
        if (out->mask & HDI_FORMAT) out->fmt = item.format;
        if (out->mask & HDI_LPARAM) out->lParam = item.data;
        if (out->mask & HDI_TEXT) {
            if (!out->pszText || out->cchTextMax <= 0) return FALSE;
            const size_t n = std::min<size_t>(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
            std::copy_n(item.text.begin(), n, out->pszText);
            out->pszText[n] = u'\0';
        }
        return TRUE;
    }
    case HDM_SETITEMW: {
        const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in || !Valid(*st, wParam)) return FALSE;
        Apply(st->items[wParam], *in);
        InvalidateRect(hwnd, nullptr, true);
        if ((in->mask & HDI_WIDTH) != 0)
            if (HWND parent = GetParent(hwnd)) InvalidateRect(parent, nullptr, true);
        return TRUE;
    }
    case HDM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out || !Valid(*st, wParam)) return FALSE;
        *out = ItemRect(hwnd, *st, static_cast<int>(wParam));
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
