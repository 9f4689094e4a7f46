// Backend selection, the headless backend, the virtual clock, monitors and system metrics.
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kpl/error.h"
#include "kpl/frame.h"
#include "kpl/monitor.h"
#include "controls/menu_internal.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {
namespace {

class HeadlessBackend final : public Backend {
public:
    DisplayBackend Kind() const override { return DisplayBackend::Headless; }
    std::vector<HeadlessMonitor> Monitors() override { return m_monitors; }
    void SetMonitors(const std::vector<HeadlessMonitor>& monitors) { m_monitors = monitors; }

private:
    std::vector<HeadlessMonitor> m_monitors{{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}};
};

std::mutex g_choiceLock;
Backend* g_backend = nullptr;             // set once, never destroyed
std::atomic<int> g_requested{-1};         // a DisplayBackend chosen by SelectDisplayBackend
HeadlessBackend* g_headless = nullptr;    // the same object when the backend is headless
DWORD g_foregroundLockTimeout = 200000;   // SPI_GETFOREGROUNDLOCKTIMEOUT; guarded by State::lock
std::atomic<DisplayLostHandler> g_displayLost{nullptr};

DisplayBackend Wanted()
{
    const int requested = g_requested.load();
    if (requested >= 0) return static_cast<DisplayBackend>(requested);
    if (const char* env = std::getenv("KPL_DISPLAY_BACKEND")) {
        if (std::strcmp(env, "headless") == 0) return DisplayBackend::Headless;
        if (std::strcmp(env, "x11") == 0) return DisplayBackend::X11;
    }
    const char* display = std::getenv("DISPLAY");
    return display && *display ? DisplayBackend::X11 : DisplayBackend::Headless;
}

HMONITOR ToHandle(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

bool FromHandle(HMONITOR monitor, const std::vector<HeadlessMonitor>& list, size_t& index)
{
    const auto value = reinterpret_cast<uintptr_t>(monitor);
    if (value == 0 || value > list.size()) return false;
    index = value - 1;
    return true;
}

int64_t DistanceSquared(const RECT& r, POINT p)
{
    const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

HMONITOR FromRectLocked(const RECT& rect, DWORD flags)
{
    const auto monitors = MonitorsLocked();
    int64_t bestArea = 0;
    size_t best = 0;
    bool found = false;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].monitor;
        const int64_t w = std::min(m.right, rect.right) - std::max(m.left, rect.left);
        const int64_t h = std::min(m.bottom, rect.bottom) - std::max(m.top, rect.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i;
            found = true;
        }
    }
    if (found) return ToHandle(best);
    // A point or an empty rectangle: the monitor that contains (or is nearest to) its corner.
    const POINT corner{rect.left, rect.top};
    int64_t nearest = INT64_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const int64_t d = DistanceSquared(monitors[i].monitor, corner);
        if (d == 0) return ToHandle(i);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    if (flags == MONITOR_DEFAULTTONEAREST) return ToHandle(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return ToHandle(0);
    return nullptr;
}

RECT VirtualScreenLocked()
{
    RECT all{0, 0, 0, 0};
    bool first = true;
    for (const HeadlessMonitor& m : MonitorsLocked()) {
        if (first) {
            all = m.monitor;
            first = false;
            continue;
        }
        all.left = std::min(all.left, m.monitor.left);
        all.top = std::min(all.top, m.monitor.top);
        all.right = std::max(all.right, m.monitor.right);
        all.bottom = std::max(all.bottom, m.monitor.bottom);
    }
    return all;
}

} // namespace

Backend& TheBackend()
{
    std::lock_guard lk(g_choiceLock);
    if (!g_backend) {
        if (Wanted() == DisplayBackend::X11) g_backend = MakeX11Backend().release();
        if (!g_backend) {
            g_headless = new HeadlessBackend;
            g_backend = g_headless;
        }
    }
    return *g_backend;
}

void NotifyDisplayLost()
{
    if (DisplayLostHandler handler = g_displayLost.load()) handler();
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

void SetDisplayLostHandler(DisplayLostHandler handler) { g_displayLost.store(handler); }

bool SelectDisplayBackend(DisplayBackend backend)
{
    std::lock_guard lk(g_choiceLock);
    if (g_backend) return g_backend->Kind() == backend;
    g_requested = static_cast<int>(backend);
    return true;
}

DisplayBackend CurrentDisplayBackend() { return TheBackend().Kind(); }

bool GetWindowImage(HWND hwnd, WindowImage* image)
{
    if (!image) return false;
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w || w->parent) return false;
    EnsureSurfaceLocked(w);
    cairo_surface_flush(w->surface);
    image->width = cairo_image_surface_get_width(w->surface);
    image->height = cairo_image_surface_get_height(w->surface);
    image->stride = cairo_image_surface_get_stride(w->surface);
    image->pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(w->surface));
    return true;
}

void SetHeadlessMonitors(const std::vector<HeadlessMonitor>& monitors)
{
    if (monitors.empty() || TheBackend().Kind() != DisplayBackend::Headless) {
        KPL_UI_UNSUPPORTED("SetHeadlessMonitors without monitors or off the headless display");
        return;
    }
    std::lock_guard lk(S().lock);
    g_headless->SetMonitors(monitors);
}

void SetVirtualClock(bool on)
{
    std::lock_guard lk(S().lock);
    State& s = S();
    if (on && !s.virtualClock) __atomic_store_n(&s.virtualNow, NowMs(), __ATOMIC_RELEASE);
    __atomic_store_n(&s.virtualClock, on, __ATOMIC_RELEASE);
    WakeAllQueuesLocked();
}

void AdvanceVirtualClock(uint32_t milliseconds)
{
    std::lock_guard lk(S().lock);
    State& s = S();
    __atomic_store_n(&s.virtualNow, s.virtualNow + milliseconds, __ATOMIC_RELEASE);
    WakeAllQueuesLocked();
}

bool EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam)
{
    if (dc || clip) {
        KPL_UI_UNSUPPORTED("EnumDisplayMonitors with a DC or clip rectangle");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<HeadlessMonitor> monitors;
    {
        std::lock_guard lk(S().lock);
        monitors = MonitorsLocked();
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT r = monitors[i].monitor;
        if (!proc(ToHandle(i), nullptr, &r, lParam)) break;
    }
    return true;
}

bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info)
{
    if (!info || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(S().lock);
    const auto monitors = MonitorsLocked();
    size_t index;
    if (!FromHandle(monitor, monitors, index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    info->rcMonitor = monitors[index].monitor;
    info->rcWork = monitors[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return true;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    std::lock_guard lk(S().lock);
    return FromRectLocked(RECT{point.x, point.y, point.x, point.y}, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect) return nullptr;
    std::lock_guard lk(S().lock);
    return FromRectLocked(*rect, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint({0, 0}, flags);
    std::lock_guard lk(S().lock);
    return FromRectLocked(r, flags);
}

int GetSystemMetrics(int index)
{
    std::lock_guard lk(S().lock);
    const auto monitors = MonitorsLocked();
    const RECT& primary = monitors.front().monitor;
    const RECT all = VirtualScreenLocked();
    switch (index) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CXDOUBLECLK: return S().doubleClickWidth;
    case SM_CYDOUBLECLK: return S().doubleClickHeight;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(monitors.size());
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return controls::kMenuBarHeight;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CYSMCAPTION: return kSmallCaptionHeight;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return kFixedFrameWidth;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizingFrameWidth;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return kCloseBoxSize;
    default: KPL_UI_UNSUPPORTED("GetSystemMetrics index"); return 0;
    }
}

bool SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT)
{
    std::lock_guard lk(S().lock);
    switch (action) {
    case SPI_GETWORKAREA:
        if (!pvParam) break;
        *static_cast<RECT*>(pvParam) = MonitorsLocked().front().work;
        return true;
    case SPI_SETDOUBLECLKWIDTH: S().doubleClickWidth = static_cast<int>(uiParam); return true;
    case SPI_SETDOUBLECLKHEIGHT: S().doubleClickHeight = static_cast<int>(uiParam); return true;
    case SPI_GETDROPSHADOW:
        if (!pvParam) break;
        *static_cast<BOOL*>(pvParam) = FALSE;
        return true;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (!pvParam) break;
        *static_cast<DWORD*>(pvParam) = g_foregroundLockTimeout;
        return true;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
        return true;
    default:
        KPL_UI_UNSUPPORTED("SystemParametersInfo action");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace kpl
