// Monitors, the work area and the system metrics the window layer reports.
// The headless backend has one monitor of 1920 x 1080 (tests may set others, kpl/display.h);
// under X11 the monitors come from RandR and the work area from the window manager.
#pragma once

#include "kpl/export.h"
#include "kpl/window.h"

namespace kpl {

struct MonitorHandle__;
using HMONITOR = MonitorHandle__*;

constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

// EnumDisplayMonitors: every monitor (primary first), with its rectangle, until the callback
// returns FALSE. Notes: a DC or clip rectangle is not supported (false, ERROR_NOT_SUPPORTED).
KPL_API bool EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam);
// GetMonitorInfo: the monitor's rectangle, work area and flags; cbSize must be set.
KPL_API bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
KPL_API HMONITOR MonitorFromPoint(POINT point, DWORD flags);
KPL_API HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
KPL_API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

// GetSystemMetrics: the values above and the frame sizes of kpl/frame.h; 0 (with an assert in
// debug builds) for any other.
// Notes: scroll bars are 17 pixels, icons and cursors 32, small icons 16; the double-click area
// follows SystemParametersInfo.
KPL_API int GetSystemMetrics(int index);

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_SETDOUBLECLKWIDTH = 0x001D;
constexpr UINT SPI_SETDOUBLECLKHEIGHT = 0x001E;
constexpr UINT SPI_GETDROPSHADOW = 0x1024;
constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;
constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;

// SystemParametersInfo: SPI_GETWORKAREA (the primary monitor's work area into the RECT at
// pvParam), SPI_SETDOUBLECLKWIDTH / SPI_SETDOUBLECLKHEIGHT (uiParam pixels, this process only),
// SPI_GETDROPSHADOW (a BOOL at pvParam: always FALSE, no shadows are drawn under menus).
// Notes: any other action fails with ERROR_NOT_SUPPORTED; nothing is written to a profile.
KPL_API bool SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

} // namespace kpl
