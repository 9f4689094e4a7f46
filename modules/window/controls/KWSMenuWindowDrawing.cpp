// Owner drawing of menu items: a flat look with a light background and a darker picture column
// on popup menus. Text and pictures are drawn through the graphics module on the item's DC.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "KWSMenuWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "kpl/gdi.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "kpl/thread.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

namespace {

constexpr const char16_t* kMenuFont = u"sans-serif";
constexpr float kMenuFontSize = 9; // points: 12 pixels

uint32_t ToArgb(COLORREF c) { return KWSColorToArgb(c); }

uint32_t Sys(int index) { return KWSSystemColorArgb(index); }

// The colour with its lightness L replaced by L + (a - b * L) / 100.
uint32_t Lightened(int index, int a, int b)
{
    const uint32_t hsl = KWSRgbToHsl(GetSysColor(index));
    const int l = static_cast<int>((hsl >> 8) & 0xFF);
    const int lighter = std::clamp(l + (a - b * l) / 100, 0, 255);
    return ToArgb(KWSHslToRgb((hsl & 0xFF00FFu) | (static_cast<uint32_t>(lighter) << 8)));
}

uint32_t PopupBackground() { return Lightened(COLOR_BTNFACE, 19125, 75); }
uint32_t ColumnColour() { return Lightened(COLOR_BTNFACE, 5100, 20); }

std::u16string WithoutAmpersands(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c != u'&') out += c;
    }
    return out;
}

KDKPtr<KGSGraphics> MeasuringContext()
{
    KDKPtr<KGSGraphics> g;
    if (KGSGraphicsFactory* factory = KWSGraphicsFactory(); factory != nullptr) factory->CreateBitmapGraphics(1, 1, &g);
    return g;
}

KOSSIZE Measure(KGSGraphics* g, const std::u16string& text)
{
    return g->MeasureText(text.c_str(), kMenuFont, kMenuFontSize, 0, KGS_TEXT_NO_WRAP, 0);
}

// A highlighted area: a light fill of the highlight colour inside a frame of it.
void HighlightFrame(KGSGraphics* g, float l, float t, float r, float b)
{
    const uint32_t highlight = Sys(COLOR_HIGHLIGHT);
    g->FillRectangle(l, t, r, b, (highlight & 0x00FFFFFFu) | 0x40000000u);
    g->FillRectangle(l, t, r, t + 1, highlight);
    g->FillRectangle(l, b - 1, r, b, highlight);
    g->FillRectangle(l, t, l + 1, b, highlight);
    g->FillRectangle(r - 1, t, r, b, highlight);
}

// The 14 x 14 check mark shown by checked items without a picture of their own; made for each
// drawing, so no image outlives the graphics module.
KDKPtr<KGSImage> CheckImage()
{
    KDKPtr<KGSImage> image;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr) return image;
    std::vector<uint32_t> pixels(14 * 14, 0);
    const uint32_t ink = 0xFF000000u;
    // A tick: down from (3, 6) to (5, 9), then up to (10, 3), two pixels thick.
    const int points[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}, {10, 3}};
    for (const auto& p : points) {
        pixels[static_cast<size_t>(p[1] * 14 + p[0])] = ink;
        pixels[static_cast<size_t>((p[1] + 1) * 14 + p[0])] = ink;
    }
    KDKPtr<KGSBitmapImage> bitmap;
    if (factory->CreateBitmapImage(14, 14, pixels.data(), &bitmap)) image = bitmap.Get();
    return image;
}

// The rectangle of the menu-bar item last drawn open; taken (and cleared) by the next popup.
RECT g_openedBarItem{};
HHOOK g_popupHook = nullptr;

// The record of a restyled popup window, in its user data.
struct PopupFrame {
    WNDPROC previous;
    bool framePainting = true;
    int x = 0, y = 0;
    RECT barItem{};
    bool placed = false; // the first placement took the frame's size and offset
};

PopupFrame* FrameOf(HWND hwnd) { return reinterpret_cast<PopupFrame*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

bool SystemShadow()
{
    BOOL shadow = FALSE;
    return SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow != FALSE;
}

// The client area inside the frame: 2 px on every side, 4 more at the right and bottom where no
// system shadow is drawn there.
RECT InsetOf(const RECT& window)
{
    const LONG extra = SystemShadow() ? 0 : 4;
    return RECT{window.left + 2, window.top + 2, window.right - 2 - extra, window.bottom - 2 - extra};
}

// The frame of a popup `w` x `h`, drawn with the window's top-left at (0, 0).
void DrawPopupFrame(HDC dc, LONG w, LONG h, LONG barWidth)
{
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, dc};
    KDKPtr<KGSGraphics> g;
    if (factory == nullptr || !factory->CreateGraphics(&target, &g) || !g.IsValid()) return;
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h), bar = static_cast<float>(barWidth);
    g->FillRectangle(1, 1, fw - 1, fh - 1, PopupBackground());
    g->FillRectangle(1, 1, 24, fh - 1, ColumnColour());
    if (barWidth > 0) g->FillRectangle(2, 1, fw - 1, 2, PopupBackground());
    const uint32_t border = Sys(COLOR_BTNSHADOW);
    g->FillRectangle(0, 0, 1, fh, border);
    g->FillRectangle(0, fh - 1, fw, fh, border);
    g->FillRectangle(fw - 1, 0, fw, fh, border);
    g->FillRectangle(bar, 0, fw, 1, border);
    if (barWidth > 0) {
        const COLORREF menu = GetSysColor(COLOR_MENU);
        const COLORREF join = RGB(static_cast<BYTE>(GetRValue(menu) * 235 / 255),
                                  static_cast<BYTE>(GetGValue(menu) * 235 / 255),
                                  static_cast<BYTE>(GetBValue(menu) * 235 / 255));
        g->FillRectangle(1, 0, bar, 1, ToArgb(join));
    }
}

void EraseClient(HWND hwnd, HDC dc, const PopupFrame& frame)
{
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, dc};
    KDKPtr<KGSGraphics> g;
    if (factory == nullptr || !factory->CreateGraphics(&target, &g) || !g.IsValid()) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const auto r = static_cast<float>(client.right), b = static_cast<float>(client.bottom);
    g->FillRectangle(0, 0, r, b, PopupBackground());
    g->FillRectangle(0, 0, 22, b, ColumnColour());
    if (frame.barItem.right - frame.barItem.left > 0) g->FillRectangle(1, 0, r, 1, PopupBackground());
}

LRESULT CALLBACK_PopupHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message != nullptr && message->message == WM_CREATE && KWSOwnMenuMark) {
        char16_t name[16]{};
        GetClassName(message->hwnd, name, 16);
        const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtr(message->hwnd, GWLP_WNDPROC));
        if (std::u16string_view(name) == POPUPMENU_CLASS && current != &KWSMenuWindowImpl::PopupFrameProc) {
            auto* frame = new PopupFrame{current};
            frame->barItem = std::exchange(g_openedBarItem, RECT{});
            SetWindowLongPtr(message->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
            SetWindowLongPtr(message->hwnd, GWLP_WNDPROC,
                             reinterpret_cast<LONG_PTR>(&KWSMenuWindowImpl::PopupFrameProc));
        }
    }
    return CallNextHookEx(g_popupHook, code, wParam, lParam);
}

} // namespace

void KWSMenuWindowImpl::InstallPopupHook()
{
    g_openedBarItem = RECT{};
    if (g_popupHook == nullptr) {
        g_popupHook = SetWindowsHookEx(WH_CALLWNDPROC, &CALLBACK_PopupHook, nullptr, GetCurrentThreadId());
    }
}

void KWSMenuWindowImpl::RemovePopupHook()
{
    if (g_popupHook != nullptr) UnhookWindowsHookEx(g_popupHook);
    g_popupHook = nullptr;
}

LRESULT KWSMenuWindowImpl::PopupFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PopupFrame* frame = FrameOf(hwnd);
    if (frame == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC previous = frame->previous;
    const LONG barWidth = frame->barItem.right - frame->barItem.left;
    switch (message) {
    case WM_CREATE:
        SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) & ~static_cast<LONG>(WS_BORDER));
        SetWindowLong(hwnd, GWL_EXSTYLE,
                      GetWindowLong(hwnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME));
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!frame->placed) {
            // Notes: the platform's popup sizes its client area for its items and has no border
            // of its own, so the frame adds its own width around it (2 px each side, and the
            // margin where no shadow is drawn) at the first placement.
            frame->placed = true;
            RECT now{};
            GetWindowRect(hwnd, &now);
            if (pos->flags & SWP_NOSIZE) {
                pos->cx = now.right - now.left;
                pos->cy = now.bottom - now.top;
                pos->flags &= ~static_cast<UINT>(SWP_NOSIZE);
            }
            if (pos->flags & SWP_NOMOVE) {
                pos->x = now.left;
                pos->y = now.top;
                pos->flags &= ~static_cast<UINT>(SWP_NOMOVE);
            }
            const int grow = SystemShadow() ? -2 : 2 + 2 + 4;
            pos->cx += grow;
            pos->cy += grow;
            // A context menu sits a little right of and above the point it was opened at.
            if (barWidth == 0) {
                pos->x += 3;
                pos->y -= 1;
            }
            pos->flags |= SWP_FRAMECHANGED;
        }
        if ((pos->flags & SWP_NOMOVE) == 0) {
            frame->x = pos->x;
            frame->y = pos->y;
        }
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((pos->flags & SWP_NOMOVE) == 0) {
            frame->x = pos->x;
            frame->y = pos->y;
        }
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
    case WM_NCCALCSIZE: {
        // Both forms start with the proposed window rectangle, which becomes the client area.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect != nullptr) *rect = InsetOf(*rect);
        return 0;
    }
    case WM_ERASEBKGND:
        EraseClient(hwnd, reinterpret_cast<HDC>(wParam), *frame);
        return 1;
    case WM_NCPAINT: {
        if (!frame->framePainting) {
            frame->framePainting = true;
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        }
        const LRESULT result = CallWindowProc(previous, hwnd, message, wParam, lParam);
        RECT window{};
        GetWindowRect(hwnd, &window);
        if (HDC dc = GetWindowDC(hwnd)) {
            DrawPopupFrame(dc, window.right - window.left, window.bottom - window.top, barWidth);
            ReleaseDC(hwnd, dc);
        }
        return result;
    }
    case WM_PRINT: {
        // The frame, then the client area's background and items at the client's offset.
        frame->framePainting = false;
        const HDC target = reinterpret_cast<HDC>(wParam);
        RECT window{}, client{};
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        DrawPopupFrame(target, window.right - window.left, window.bottom - window.top, barWidth);
        const HDC memory = CreateCompatibleDC(target);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = std::max<LONG>(client.right, 1);
        info.bmiHeader.biHeight = -std::max<LONG>(client.bottom, 1);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const HBITMAP bitmap =
            memory != nullptr ? CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (bitmap != nullptr) {
            const HGDIOBJ old = SelectObject(memory, bitmap);
            SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
            SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
            const RECT inset = InsetOf(RECT{0, 0, window.right - window.left, window.bottom - window.top});
            BitBlt(target, inset.left, inset.top, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteObject(bitmap);
        }
        if (memory != nullptr) DeleteDC(memory);
        return 0;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        delete frame;
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    default:
        return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
}

void KWSMenuWindowImpl::MeasureItem(MEASUREITEMSTRUCT* item, HWND)
{
    const auto* record = reinterpret_cast<const KWS_MENU_ITEM_DATA*>(item->itemData);
    if (item->CtlType != ODT_MENU || record == nullptr) return;
    float width = 0, height = 4; // a separator keeps these; the menu widens it
    KDKPtr<KGSGraphics> g = MeasuringContext();
    if (g.IsValid() && (record->hasLabel || record->hasShortcut)) {
        const float space = Measure(g.Get(), u" ").width;
        if (record->hasLabel) {
            const KOSSIZE label = Measure(g.Get(), WithoutAmpersands(record->label));
            width = label.width + 2 * space;
            height = label.height;
        }
        if (record->hasShortcut) {
            const KOSSIZE keys = Measure(g.Get(), record->shortcut);
            height = std::max(height, keys.height);
            width += keys.width + 8 * space;
        }
    }
    if (record->popupItem && width != 0) {
        width += 40;
        height = std::max(height, 22.0f);
    }
    item->itemWidth = static_cast<UINT>(width + 0.5f);
    item->itemHeight = static_cast<UINT>(height + 0.5f);
}

bool KWSMenuWindowImpl::DrawItem(const DRAWITEMSTRUCT* item)
{
    const auto* record = reinterpret_cast<const KWS_MENU_ITEM_DATA*>(item->itemData);
    if (item->CtlType != ODT_MENU || record == nullptr) return true;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr) return true;
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, item->hDC};
    KDKPtr<KGSGraphics> g;
    if (!factory->CreateGraphics(&target, &g) || !g.IsValid()) return true;

    const auto L = static_cast<float>(item->rcItem.left), T = static_cast<float>(item->rcItem.top);
    const auto R = static_cast<float>(item->rcItem.right), B = static_cast<float>(item->rcItem.bottom);
    const bool popup = record->popupItem;
    const bool disabled = (item->itemState & ODS_GRAYED) != 0;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const bool checked = (item->itemState & ODS_CHECKED) != 0;
    const bool hot = (item->itemState & ODS_HOTLIGHT) != 0;
    const float highlightRight = popup ? R - 1 : R - 5;
    const float textLeft = popup ? L + 26 : L + 8, textRight = popup ? R - 14 : R;

    if (popup) {
        g->FillRectangle(L, T, R, B, PopupBackground());
        g->FillRectangle(L, T, L + 22, B, ColumnColour());
        KGSImage* picture = record->image.Get();
        KDKPtr<KGSImage> check;
        if (!disabled && record->hasLabel) {
            if (selected) HighlightFrame(g.Get(), L, T, highlightRight, B - 1);
            if (checked) {
                HighlightFrame(g.Get(), L + 1, T + 1, L + 21, B - 2);
                if (picture == nullptr) {
                    check = CheckImage();
                    picture = check.Get();
                }
            }
        }
        KDKPtr<KGSImage> grey;
        if (picture != nullptr && (disabled || !record->hasLabel)) {
            grey = KWSCreateGreyImage(picture);
            if (grey.IsValid()) picture = grey.Get();
        }
        if (picture != nullptr) {
            const float x = L + (22 - static_cast<float>(picture->GetWidth())) / 2;
            const float y = T + (B - T - static_cast<float>(picture->GetHeight())) / 2;
            g->DrawImageAt(picture, std::floor(x), std::floor(y));
        }
    } else if (!disabled && record->hasLabel) {
        if (hot) {
            HighlightFrame(g.Get(), L, T, highlightRight, B - 1);
        } else if (!selected) {
            g->FillRectangle(L, T, R, B, Sys(COLOR_BTNFACE));
        } else {
            // The item whose drop-down is open: an outline open at the bottom and a shadow on
            // its right.
            const uint32_t outline = Sys(COLOR_BTNSHADOW);
            g->FillRectangle(L, T, highlightRight, B - 1, ColumnColour());
            g->FillRectangle(L, T, L + 1, B - 1, outline);
            g->FillRectangle(L, T, highlightRight, T + 1, outline);
            g->FillRectangle(highlightRight - 1, T, highlightRight, B - 1, outline);
            if (item->itemAction & ODA_SELECT) {
                g_openedBarItem = RECT{item->rcItem.left, item->rcItem.top, static_cast<LONG>(highlightRight),
                                       item->rcItem.bottom};
            }
            const COLORREF face = GetSysColor(COLOR_BTNFACE);
            for (int k = 1; k <= 4; ++k) {
                for (int row = 0; T + static_cast<float>(row) < B; ++row) {
                    const int factor = row < 4 ? 255 : row < 8 ? 255 - 6 * k * (row - 3) : 255 - 30 * k;
                    const COLORREF c = RGB(static_cast<BYTE>(GetRValue(face) * factor / 255),
                                           static_cast<BYTE>(GetGValue(face) * factor / 255),
                                           static_cast<BYTE>(GetBValue(face) * factor / 255));
                    const float x = R - static_cast<float>(k);
                    g->FillRectangle(x, T + static_cast<float>(row), x + 1, T + static_cast<float>(row) + 1,
                                     ToArgb(c));
                }
            }
        }
    }

    if (!record->hasLabel && !record->hasShortcut) {
        const float middle = std::floor(T + (B - T) / 2);
        g->FillRectangle(textLeft, middle, textRight, middle + 1, Sys(COLOR_GRAYTEXT));
        return true;
    }
    const uint32_t colour = Sys(disabled ? COLOR_GRAYTEXT : 7 /* COLOR_MENUTEXT */);
    if (record->hasLabel) {
        g->DrawText(WithoutAmpersands(record->label).c_str(), textLeft, T, textRight, B, kMenuFont, kMenuFontSize, 0,
                    KGS_TEXT_NO_WRAP, KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, colour);
    }
    if (record->hasShortcut) {
        g->DrawText(record->shortcut.c_str(), textLeft, T, textRight, B, kMenuFont, kMenuFontSize, 0,
                    KGS_TEXT_NO_WRAP, KGS_ALIGN_RIGHT | KGS_ALIGN_VCENTER, colour);
    }
    return true;
}
