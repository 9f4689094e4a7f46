#include "KWSWindowUtils.h"

#include <cmath>

#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kws/KWSWindow.h"

using namespace kpl;

std::u16string KWSStripMenuText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'&') out += c;
    }
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, u"...") == 0) out.resize(out.size() - 3);
    return out;
}

std::u16string KWSConvertLineBreaks(std::u16string_view text, bool toNative)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (toNative) {
            if (c == u'\n') out += u'\r';
            out += c;
        } else if (c != u'\r') {
            out += c;
        }
    }
    return out;
}

std::u16string KWSPlainText(std::u16string_view text) { return KWSStripMenuText(KWSConvertLineBreaks(text, true)); }

int32_t KWSRoundHalf(float value)
{
    // The remainder keeps the sign of the value, so negative values always round down.
    return static_cast<int32_t>(std::fmod(value, 1.0f) > 0.5f ? std::ceil(value) : std::floor(value));
}

void KWSPointFromLParam(uint32_t lParam, float* x, float* y)
{
    *x = static_cast<int16_t>(lParam & 0xFFFF);
    *y = static_cast<int16_t>(lParam >> 16);
}

HWND KWSTopVisibleAncestor(HWND hwnd)
{
    if (hwnd == nullptr) return nullptr;
    for (HWND parent = GetParent(hwnd); parent != nullptr && IsWindowVisible(parent); parent = GetParent(parent)) {
        hwnd = parent;
    }
    return hwnd;
}

bool KWSIsMouseOver(HWND hwnd)
{
    if (!IsWindowVisible(hwnd) || !IsWindowVisible(KWSTopVisibleAncestor(hwnd))) return false;
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return false;
    ScreenToClient(hwnd, &cursor);
    return ChildWindowFromPointEx(hwnd, cursor, CWP_SKIPINVISIBLE) == hwnd;
}

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void MonitorAreas(HMONITOR monitor, RECT* work, RECT* whole)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor != nullptr && GetMonitorInfo(monitor, &info)) {
        *work = info.rcWork;
        *whole = info.rcMonitor;
        return;
    }
    SystemParametersInfo(SPI_GETWORKAREA, 0, work, 0);
    GetWindowRect(GetDesktopWindow(), whole);
}

} // namespace

void KWSPlaceWindow(uint32_t flags, HWND reference, uint32_t mode, float* x, float* y, float width, float height)
{
    if (flags == 0) return;
    if ((mode & 0x1) != 0) reference = KWSTopVisibleAncestor(reference);
    RECT area{}, work{}, whole{};
    if (reference != nullptr && (mode & 0x2) != 0) {
        GetClientRect(reference, &area);
    } else if (reference != nullptr) {
        MonitorAreas(MonitorFromWindow(reference, MONITOR_DEFAULTTONEAREST), &work, &whole);
        if (IsZoomed(reference) || IsIconic(reference)) {
            area = work;
        } else {
            GetWindowRect(reference, &area);
        }
    } else {
        MonitorAreas(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &work, &whole);
        area = whole;
    }
    if (IsEmpty(work)) {
        MonitorAreas(MonitorFromPoint(POINT{static_cast<LONG>(*x), static_cast<LONG>(*y)}, MONITOR_DEFAULTTONEAREST),
                     &work, &whole);
    }
    if (IsEmpty(area)) area = work;
    const float areaWidth = static_cast<float>(area.right - area.left);
    const float areaHeight = static_cast<float>(area.bottom - area.top);
    if (flags & 0x1) *y = static_cast<float>(area.top);
    else if (flags & 0x2) *y = area.top + (areaHeight - height) / 2;
    else if (flags & 0x4) *y = area.top + areaHeight - height;
    if (flags & 0x10) *x = static_cast<float>(area.left);
    else if (flags & 0x20) *x = area.left + (areaWidth - width) / 2;
    else if (flags & 0x40) *x = area.left + areaWidth - width;
    if (!IsEmpty(work)) {
        if (*x + width > work.right) *x = work.right - width;
        if (*y + height > work.bottom) *y = work.bottom - height;
        if (*x < work.left) *x = static_cast<float>(work.left);
        if (*y < work.top) *y = static_cast<float>(work.top);
    }
}

namespace {

struct StyleBit {
    uint32_t own;
    DWORD native;
};
constexpr StyleBit kNativeBits[] = {
    {KWS_STYLE_DISABLED, WS_DISABLED},       {KWS_STYLE_VISIBLE, WS_VISIBLE},
    {KWS_STYLE_SIZING_FRAME, WS_THICKFRAME}, {KWS_STYLE_MINIMIZED, WS_MINIMIZE},
    {KWS_STYLE_MAXIMIZED, WS_MAXIMIZE},      {KWS_STYLE_SYSTEM_MENU, WS_SYSMENU},
    {KWS_STYLE_MINIMIZE_BOX, WS_MINIMIZEBOX}, {KWS_STYLE_MAXIMIZE_BOX, WS_MAXIMIZEBOX},
    {KWS_STYLE_CAPTION, WS_CAPTION},
};

} // namespace

DWORD KWSNativeStyleOf(uint32_t style)
{
    DWORD native = WS_CLIPCHILDREN;
    for (const StyleBit& bit : kNativeBits) {
        if (style & bit.own) native |= bit.native;
    }
    return native;
}

uint32_t KWSOwnStyleOfNative(DWORD style)
{
    uint32_t own = 0;
    for (const StyleBit& bit : kNativeBits) {
        if (style & bit.native) own |= bit.own;
    }
    return own;
}

DWORD KWSNativeExStyleOf(uint32_t style)
{
    DWORD ex = 0;
    if (style & KWS_STYLE_TOOL_WINDOW) ex |= WS_EX_TOOLWINDOW;
    else if (style & KWS_STYLE_APP_WINDOW) ex |= WS_EX_APPWINDOW;
    if (style & KWS_STYLE_CLIENT_EDGE) ex |= WS_EX_CLIENTEDGE;
    if (style & KWS_STYLE_TOPMOST) ex |= WS_EX_TOPMOST;
    return ex;
}
