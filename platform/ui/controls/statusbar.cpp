// The "msctls_statusbar32" class: parts with texts and icons in a strip along the bottom of the
// parent's client area.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls_internal.h"
#include "kpl/statusbar.h"
#include "../ui_internal.h"

namespace kpl::controls {
namespace {

constexpr int kIconSize = 16;

struct StatusPart {
    int right = -1; // -1: to the end of the bar
    std::u16string text;
    WORD type = 0; // the drawing type of SB_SETTEXTW (HIBYTE of wParam's low word)
    HICON icon = nullptr; // not owned
};

struct StatusState {
    std::vector<StatusPart> parts{StatusPart{}};
    bool placing = false;
};

RECT PartRect(HWND hwnd, const StatusState& st, size_t index)
{
    const RECT client = ClientRect(hwnd);
    const int left = index == 0 ? 0 : std::max(0, st.parts[index - 1].right);
    const int edge = st.parts[index].right;
    const int right = edge < 0 ? static_cast<int>(client.right) : std::min(edge, static_cast<int>(client.right));
    return RECT{left, client.top + 2, std::max(left, right), client.bottom};
}

void DrawIcon(Painter& p, HICON icon, int x, int y)
{
    std::shared_ptr<const ui::IconData> data;
    {
        std::lock_guard lk(ui::S().lock);
        data = ui::IconPixelsLocked(icon);
    }
    if (!data || data->width <= 0 || data->height <= 0) return;
    gdiplus::Bitmap bitmap(data->width, data->height);
    uint32_t* pixels = bitmap.Pixels();
    if (pixels == nullptr || data->argb.size() < static_cast<size_t>(data->width) * data->height) return;
    std::memcpy(pixels, data->argb.data(), static_cast<size_t>(data->width) * data->height * 4);
    p.Image(bitmap, x, y);
}

void PaintStatus(HWND hwnd, HDC dc)
{
    auto* st = StateOf<StatusState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT client = ClientRect(hwnd);
    p.Fill(client, SysArgb(COLOR_BTNFACE));
    for (size_t i = 0; i < st->parts.size(); ++i) {
        const StatusPart& part = st->parts[i];
        const RECT r = PartRect(hwnd, *st, i);
        if (r.right <= r.left) continue;
        p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
        int textLeft = r.left + 4;
        if (part.icon != nullptr) {
            DrawIcon(p, part.icon, r.left + 3, r.top + (r.bottom - r.top - kIconSize) / 2);
            textLeft += kIconSize + 2;
        }
        p.Text(part.text, RECT{textLeft, r.top + 1, r.right - 2, r.bottom - 1}, SysArgb(COLOR_BTNTEXT), HAlign::Left,
               VAlign::Centre, Wrap::No);
    }
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & SBARS_SIZEGRIP) {
        // Three diagonal ridges in the bottom right corner.
        for (int k = 0; k < 3; ++k) {
            const int off = 4 + k * 4;
            for (int d = 0; d < off; ++d) {
                p.Fill(RECT{client.right - off + d, client.bottom - 1 - d, client.right - off + d + 1, client.bottom - d},
                       SysArgb(COLOR_BTNSHADOW));
            }
        }
    }
}

// Along the bottom of the parent's client area, the parent's full width.
void Place(HWND hwnd, StatusState* st)
{
    const HWND parent = GetParent(hwnd);
    if (!parent || st->placing) return;
    RECT area{};
    GetClientRect(parent, &area);
    st->placing = true;
    MoveWindow(hwnd, 0, area.bottom - kStatusBarHeight, area.right, kStatusBarHeight, true);
    st->placing = false;
    InvalidateRect(hwnd, nullptr, true);
}

} // namespace

// Follows the status bar control: SB_SETPARTS / SB_GETPARTS (at most 256 parts, the last edge
// -1 reaching the bar's end), SB_SETTEXTW / SB_GETTEXTW / SB_GETTEXTLENGTHW with the drawing type
// kept beside the text, SB_SETICON / SB_GETICON (the caller owns the icons), SB_GETRECT; WM_SIZE
// places the bar along the bottom of its parent.
// Notes: no simple mode, no owner-drawn parts, no tool tips; the size grip is drawn but does
// not size the parent; the height is fixed
// (kStatusBarHeight); SB_GETTEXTW copies at most 255 characters and a terminator.
LRESULT StatusBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<StatusState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new StatusState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<StatusState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    const auto index = static_cast<size_t>(static_cast<uintptr_t>(wParam) & 0xFF);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintStatus(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintStatus(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND: {
        Painter p(reinterpret_cast<HDC>(wParam));
        p.Fill(ClientRect(hwnd), SysArgb(COLOR_BTNFACE));
        return 1;
    }
    case WM_SIZE:
        Place(hwnd, st);
        return 0;
    case SB_SETPARTS: {
        const auto count = static_cast<int>(wParam);
        const auto* edges = reinterpret_cast<const int*>(lParam);
        if (count <= 0 || count > kStatusBarMaxParts || edges == nullptr) return FALSE;
        st->parts.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) st->parts[static_cast<size_t>(i)].right = edges[i];
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case SB_GETPARTS: {
        auto* edges = reinterpret_cast<int*>(lParam);
        const size_t wanted = std::min(static_cast<size_t>(wParam), st->parts.size());
        for (size_t i = 0; edges != nullptr && i < wanted; ++i) edges[i] = st->parts[i].right;
        return static_cast<LRESULT>(st->parts.size());
    }
    case SB_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (wParam >= st->parts.size() || out == nullptr) return FALSE;
        *out = PartRect(hwnd, *st, static_cast<size_t>(wParam));
        return TRUE;
    }
    case SB_SETTEXTW: {
        if (index >= st->parts.size()) return FALSE;
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        st->parts[index].text = text != nullptr ? std::u16string(text) : std::u16string();
        st->parts[index].type = static_cast<WORD>(LOWORD(static_cast<uintptr_t>(wParam)) & 0xFF00);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    }
    case SB_GETTEXTLENGTHW:
    case SB_GETTEXTW: {
        if (index >= st->parts.size()) return 0;
        const StatusPart& part = st->parts[index];
        const size_t length = std::min<size_t>(part.text.size(), 255);
        if (message == SB_GETTEXTW) {
            if (auto* out = reinterpret_cast<char16_t*>(lParam)) {
                std::copy_n(part.text.data(), length, out);
                out[length] = 0;
            }
        }
        return static_cast<LRESULT>((static_cast<uint32_t>(part.type) << 16) | static_cast<uint32_t>(length));
    }
    case SB_SETICON:
        if (index >= st->parts.size()) return FALSE;
        st->parts[index].icon = reinterpret_cast<HICON>(lParam);
        InvalidateRect(hwnd, nullptr, true);
        return TRUE;
    case SB_GETICON:
        if (wParam >= st->parts.size()) return 0;
        return reinterpret_cast<LRESULT>(st->parts[static_cast<size_t>(wParam)].icon);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
