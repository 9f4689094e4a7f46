#include "KPTToolWindow.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KPTPresenter.h"
#include "kdk/KDKModule.h"
#include "kpl/gdiplus.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "kpl/region.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowSystem.h"

using namespace kpl;

namespace {

KPTToolButtons* g_buttons = nullptr;

// Button faces: a dark tile with a light glyph; lighter under the pointer, darker when pressed.
constexpr gdiplus::ARGB kFaceUp = 0xFF3A3A3A;
constexpr gdiplus::ARGB kFaceHover = 0xFF5A5A5A;
constexpr gdiplus::ARGB kFaceDown = 0xFF202020;
constexpr gdiplus::ARGB kGlyph = 0xFFE8E8E8;

} // namespace

void KPTMonitorRect(float& x, float& y, float& width, float& height)
{
    if (KDKWindowSystem.IsValid()) {
        const KOSRECT r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_DEFAULT);
        if (r.right > r.left && r.bottom > r.top) {
            x = static_cast<float>(r.left);
            y = static_cast<float>(r.top);
            width = static_cast<float>(r.right - r.left);
            height = static_cast<float>(r.bottom - r.top);
            return;
        }
    }
    x = y = 0;
    width = static_cast<float>(GetSystemMetrics(SM_CXSCREEN));
    height = static_cast<float>(GetSystemMetrics(SM_CYSCREEN));
}

bool KPTCanBeTranslucent()
{
    bool enabled = false;
    return DwmIsCompositionEnabled(&enabled) && enabled;
}

const char16_t* KPTString(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

HWND KPTCreateOverlay(const char16_t* className, bool layered, float x, float y, float width, float height,
                      HINSTANCE instance)
{
    const DWORD exStyle = layered ? (WS_EX_LAYERED | WS_EX_TOPMOST) : WS_EX_TOPMOST;
    HWND overlay = CreateWindowEx(exStyle, className, KPTString(u"STR_REVEAL"), WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU,
                                  static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                                  static_cast<int>(height), nullptr, nullptr, instance, nullptr);
    if (overlay == nullptr) return nullptr;
    if (HMENU system = GetSystemMenu(overlay, false)) {
        for (WPARAM command : {SC_MAXIMIZE, SC_MINIMIZE, SC_MOVE, SC_SIZE, SC_RESTORE})
            DeleteMenu(system, static_cast<UINT>(command), MF_BYCOMMAND);
    }
    return overlay;
}

void KPTShowOverlay(HWND overlay)
{
    ShowWindow(overlay, SW_SHOW);
    SetWindowPos(overlay, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(overlay);
}

bool KPTDestroyOverlay(KPTToolButtons& buttons, HWND& overlay)
{
    buttons.Destroy();
    if (overlay == nullptr) return true;
    HWND window = overlay;
    overlay = nullptr;
    return DestroyWindow(window);
}

bool KPTEndTool(KPTTool* tool, bool& destroying, KPTToolButtons& buttons, HWND& overlay, bool deleteTool)
{
    if (destroying) return true;
    destroying = true;
    const bool result = KPTDestroyOverlay(buttons, overlay);
    if (deleteTool) {
        KPTForgetTool(tool);
        delete tool; // the spotlight saves its settings here
    }
    KPTEndProgram();
    return result;
}

bool KPTRunToolMenu(HMENU menu, bool layered, int32_t checkedOpacity, UINT firstOpacityId, UINT exitId,
                    float originX, float originY, float x, float y, HWND overlay)
{
    HMENU opacities = CreatePopupMenu();
    const char16_t* names[] = {u"0%", u"10%", u"20%", u"30%"};
    for (UINT i = 0; i < 4; ++i)
        AppendMenuW(opacities, checkedOpacity == static_cast<int32_t>(i) ? MF_CHECKED : 0, firstOpacityId + i,
                    names[i]);
    AppendMenuW(menu, MF_POPUP | (layered ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(opacities),
                KPTString(u"STR_TRANSPARENCY"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, 0, exitId, KPTString(u"STR_EXIT"));
    const BOOL shown = TrackPopupMenuEx(menu, TPM_RIGHTBUTTON, static_cast<int>(originX + x),
                                        static_cast<int>(originY + y), overlay, nullptr);
    DestroyMenu(menu);
    return shown != 0;
}

void KPTPointerIn(float originX, float originY, float& x, float& y)
{
    POINT p{};
    GetCursorPos(&p);
    x = static_cast<float>(p.x) - originX;
    y = static_cast<float>(p.y) - originY;
}

bool KPTToolButtons::Create(HWND overlay, HINSTANCE instance)
{
    constexpr DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_menu = CreateWindowEx(0, u"BUTTON", u"", style, 0, 0, kSize, kSize, overlay, nullptr, instance, nullptr);
    m_exit = CreateWindowEx(0, u"BUTTON", u"", style, 0, 0, kSize, kSize, overlay, nullptr, instance, nullptr);
    if (m_menu == nullptr || m_exit == nullptr) return false;
    g_buttons = this;
    m_menuProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(m_menu, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KPTToolButtons::ButtonProc)));
    m_exitProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(m_exit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KPTToolButtons::ButtonProc)));
    return true;
}

void KPTToolButtons::Destroy()
{
    if (m_menu != nullptr) {
        if (m_menuProc != nullptr) SetWindowLongPtr(m_menu, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_menuProc));
        DestroyWindow(m_menu);
        m_menu = nullptr;
    }
    if (m_exit != nullptr) {
        if (m_exitProc != nullptr) SetWindowLongPtr(m_exit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_exitProc));
        DestroyWindow(m_exit);
        m_exit = nullptr;
    }
    m_menuProc = m_exitProc = nullptr;
    if (g_buttons == this) g_buttons = nullptr;
}

bool KPTToolButtons::Draw(const DRAWITEMSTRUCT* item)
{
    if (item == nullptr || (item->hwndItem != m_menu && item->hwndItem != m_exit) || item->hDC == nullptr) return false;
    std::unique_ptr<gdiplus::Graphics> g = gdiplus::Graphics::FromHDC(item->hDC);
    if (!g) return true;
    const RECT& r = item->rcItem;
    const float w = static_cast<float>(r.right - r.left);
    const float h = static_cast<float>(r.bottom - r.top);
    const gdiplus::ARGB face = (item->itemState & ODS_SELECTED) ? kFaceDown : m_hover ? kFaceHover : kFaceUp;
    g->FillRectangle(face, {static_cast<float>(r.left), static_cast<float>(r.top), w, h});
    const float x0 = r.left + w * 0.25f, x1 = r.left + w * 0.75f;
    if (item->hwndItem == m_menu) {
        // Three bars.
        for (int i = 0; i < 3; ++i)
            g->FillRectangle(kGlyph, {x0, r.top + h * (0.28f + 0.2f * i), x1 - x0, std::max(2.0f, h * 0.1f)});
    } else {
        // A cross: two diagonals of small squares.
        const float t = std::max(2.0f, w * 0.12f);
        const float y0 = r.top + h * 0.25f;
        const float span = x1 - x0 - t;
        for (float i = 0; i <= span; i += 0.5f) {
            g->FillRectangle(kGlyph, {x0 + i, y0 + i, t, t});
            g->FillRectangle(kGlyph, {x1 - t - i, y0 + i, t, t});
        }
    }
    return true;
}

LRESULT KPTToolButtons::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KPTToolButtons* self = g_buttons;
    if (self == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
            return 1;
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE:
        // The pointer resting on a button shows its hover face until it leaves.
        if (!self->m_hover && !self->m_tracking) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, hwnd, 1};
            self->m_tracking = TrackMouseEvent(&track);
        }
        break; // the button still tracks its own press
    case WM_MOUSEHOVER:
        self->m_tracking = false;
        if (!self->m_hover) {
            self->m_hover = true;
            InvalidateRect(hwnd, nullptr, false);
        }
        return 0;
    case WM_MOUSELEAVE:
        self->m_tracking = false;
        if (self->m_hover) {
            self->m_hover = false;
            InvalidateRect(hwnd, nullptr, false);
        }
        return 0;
    default: break;
    }
    const WNDPROC previous = hwnd == self->m_menu ? self->m_menuProc : hwnd == self->m_exit ? self->m_exitProc : nullptr;
    return previous != nullptr ? CallWindowProc(previous, hwnd, message, wParam, lParam) : 0;
}
