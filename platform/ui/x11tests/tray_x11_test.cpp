// Notification-area icons under a virtual X server with a real system tray (trayer): the icon
// docks when the tray starts after it, shows its picture, and a click comes back as the callback
// message with the icon's id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "XWindowInfo.h"
#include "kpl/display.h"
#include "kpl/gdi.h"
#include "kpl/icon.h"
#include "kpl/shellapi.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

namespace {

constexpr UINT kCallback = WM_USER + 701;

std::mutex g_lock;
std::vector<std::pair<WPARAM, LPARAM>> g_notices;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == kCallback) {
        std::lock_guard lk(g_lock);
        g_notices.emplace_back(w, l);
    }
    return DefWindowProc(h, m, w, l);
}

// Pumps messages until `done` or ten seconds have passed.
template <class F>
bool PumpUntil(F done)
{
    const uint64_t end = GetTickCount64() + 10000;
    while (!done() && GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    return done();
}

// The centre pixel of an X window as 0xRRGGBB (xwd, 24 or 32 bits per pixel).
uint32_t CentrePixel(uint32_t window)
{
    const std::string dump = ::testing::TempDir() + "kpl-tray-" + std::to_string(getpid()) + ".xwd";
    RunCommand("xwd -silent -id " + XWindowHex(window) + " -out '" + dump + "' 2>/dev/null");
    std::ifstream in(dump, std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), {}};
    std::remove(dump.c_str());
    auto word = [&](size_t i) {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    if (data.size() < 100) return 0xFFFFFFFF;
    const uint32_t header = word(0), order = word(6), bits = word(11), line = word(12), colours = word(19);
    const uint32_t w = word(4), h = word(5);
    const size_t offset = header + colours * 12 + size_t(h / 2) * line + size_t(w / 2) * (bits / 8);
    if (offset + 4 > data.size()) return 0xFFFFFFFF;
    const unsigned char* p = data.data() + offset;
    const uint32_t v = order == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                  : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    return v & 0xFFFFFF;
}

HICON RedIcon()
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* colourBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &colourBits, nullptr, 0);
    HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &maskBits, nullptr, 0);
    for (int i = 0; i < 256; ++i) {
        static_cast<uint32_t*>(colourBits)[i] = 0xFFFF0000;
        static_cast<uint32_t*>(maskBits)[i] = 0;
    }
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

} // namespace

TEST(X11Tray, AnIconDocksInTheTrayShowsItsPictureAndReportsClicks)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";

    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"kpl.x11.tray";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND owner = CreateWindowEx(0, wc.lpszClassName, u"tray owner", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);

    // The icon comes first; the tray starts afterwards and the icon docks when it appears.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner;
    data.uID = 254;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = RedIcon();
    std::u16string(u"Kavra").copy(data.szTip, 5);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    DestroyIcon(data.hIcon);
    std::vector<NotifyIconState> icons = GetNotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    const uint32_t xWindow = icons[0].xWindow;
    ASSERT_NE(xWindow, 0u);

    const TrayerProcess trayer; // after the icon: the icon docks when the tray appears
    ASSERT_TRUE(trayer.Started());

    std::string info;
    const bool docked = PumpUntil([&] {
        info = RunCommand("xwininfo -children -id " + XWindowHex(xWindow));
        const std::string parent = XInfoText(info, "Parent window id: ");
        return !parent.empty() && parent != XInfoText(info, "Root window id: ");
    });
    ASSERT_TRUE(docked) << info;
    std::string geometry;
    ASSERT_TRUE(PumpUntil([&] {
        geometry = RunCommand("xwininfo -id " + XWindowHex(xWindow));
        return geometry.find("IsViewable") != std::string::npos;
    })) << geometry;
    EXPECT_TRUE(PumpUntil([&] { return CentrePixel(xWindow) == 0xFF0000; })) << std::hex << CentrePixel(xWindow) << geometry;

    const int x = XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2;
    const int y = XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2;
    RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    EXPECT_TRUE(PumpUntil([] {
        std::lock_guard lk(g_lock);
        return g_notices.size() >= 2;
    }));
    {
        std::lock_guard lk(g_lock);
        ASSERT_GE(g_notices.size(), 2u);
        EXPECT_EQ(g_notices[0], (std::pair<WPARAM, LPARAM>{254, WM_LBUTTONDOWN}));
        EXPECT_EQ(g_notices[1], (std::pair<WPARAM, LPARAM>{254, WM_LBUTTONUP}));
    }

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(GetNotifyIcons().empty());
    DestroyWindow(owner);
}
