// The "Static" class: a text label.
#include "controls_internal.h"
#include "kpl/error.h"

namespace kpl::controls {
namespace {

bool SupportedStaticType(DWORD type)
{
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}

void PaintStatic(HWND hwnd, HDC dc)
{
    Painter p(dc);
    if (!p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    p.Fill(r, SysArgb(COLOR_BTNFACE));
    std::u16string text = WindowText(hwnd);
    if (!(style & SS_NOPREFIX)) text = StripMnemonics(text);
    const DWORD type = style & SS_TYPEMASK;
    const HAlign h = type == SS_CENTER ? HAlign::Centre : type == SS_RIGHT ? HAlign::Right : HAlign::Left;
    const Wrap wrap = (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? Wrap::No : Wrap::Yes;
    const VAlign v = (style & SS_CENTERIMAGE) ? VAlign::Centre : VAlign::Top;
    p.Text(text, r, SysArgb(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), h, v, wrap);
}

} // namespace

// Follows the Static control's text types (left, centred, right, simple, left without wrap).
// Notes: picture, frame and owner-drawn types fail creation (ERROR_NOT_SUPPORTED); the label
// is painted on the button-face colour (WM_CTLCOLORSTATIC is not sent); a '&' mnemonic is
// hidden, not underlined.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (!SupportedStaticType(static_cast<DWORD>(cs->style) & SS_TYPEMASK)) {
            KPL_CONTROLS_UNSUPPORTED("static control type");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintStatic(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintStatic(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, true);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, true);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & SS_NOTIFY) NotifyCommand(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & SS_NOTIFY) NotifyCommand(hwnd, STN_DBLCLK);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
