// Geometry, z-order, show states, invalidation and painting into the headless window image.
#include "kpl/error.h"
#include "kpl/monitor.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

// Paints its client area in the colour kept in GWLP_USERDATA and records each paint rectangle.
std::vector<RECT> g_paints;
LRESULT PaintingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Log().Add(h, m, w, l);
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        EXPECT_NE(dc, nullptr);
        g_paints.push_back(ps.rcPaint);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

uint32_t Pixel(HWND top, int x, int y)
{
    WindowImage image{};
    EXPECT_TRUE(GetWindowImage(top, &image));
    if (!image.pixels || x >= image.width || y >= image.height) return 0xDEADBEEF;
    const auto* row = reinterpret_cast<const unsigned char*>(image.pixels) + y * image.stride;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Paint : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().Clear();
        g_paints.clear();
    }
};

TEST_F(Paint, InvalidatedRectanglesMergeIntoOnePaint)
{
    TestClass cls(PaintingProc);
    HWND w = cls.Create(u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, {0, 0, 200, 100});
    Drain();
    g_paints.clear();
    RECT a{10, 10, 20, 20}, b{50, 30, 60, 40};
    InvalidateRect(w, &a, false);
    InvalidateRect(w, &b, false);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, false));
    EXPECT_TRUE((update == RECT{10, 10, 60, 40}));
    Drain();
    ASSERT_EQ(g_paints.size(), 1u);
    EXPECT_TRUE((g_paints[0] == RECT{10, 10, 60, 40}));
    EXPECT_FALSE(GetUpdateRect(w, &update, false));

    // Validation removes a covered part, UpdateWindow paints at once.
    InvalidateRect(w, nullptr, false);
    RECT top{0, 0, 200, 50};
    ValidateRect(w, &top);
    EXPECT_TRUE(GetUpdateRect(w, &update, false));
    EXPECT_TRUE((update == RECT{0, 50, 200, 100}));
    UpdateWindow(w);
    ASSERT_EQ(g_paints.size(), 2u);
    EXPECT_TRUE((g_paints[1] == RECT{0, 50, 200, 100}));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));

    // With redrawing off nothing is collected; RedrawWindow after turning it on paints.
    SendMessage(w, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(w, nullptr, true);
    EXPECT_FALSE(GetUpdateRect(w, &update, false));
    SendMessage(w, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_EQ(g_paints.size(), 3u);
    EXPECT_TRUE((g_paints[2] == RECT{0, 0, 200, 100}));
    DestroyWindow(w);
}

TEST_F(Paint, BackgroundIsErasedWithTheClassColourIntoTheWindowImage)
{
    WNDCLASSEX wc{};
    const std::u16string name = UniqueName("paint.bg");
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = name.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND top = CreateWindowEx(0, name.c_str(), u"", WS_POPUP | WS_VISIBLE, 100, 100, 40, 30, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(top, nullptr);
    Drain();
    const uint32_t highlight = 0x0078D7; // COLOR_HIGHLIGHT as 0xRRGGBB
    EXPECT_EQ(Pixel(top, 0, 0), highlight);
    EXPECT_EQ(Pixel(top, 39, 29), highlight);

    // A child paints into its top-level window's image at its own offset.
    TestClass cls(PaintingProc);
    HWND child = cls.Create(u"", WS_CHILD | WS_VISIBLE, top, 1, {10, 5, 20, 15});
    Drain();
    ASSERT_FALSE(g_paints.empty());
    EXPECT_TRUE((g_paints.back() == RECT{0, 0, 10, 10}));
    WindowImage none{};
    EXPECT_FALSE(GetWindowImage(child, &none));
    DestroyWindow(top);
    UnregisterClass(name.c_str(), nullptr);
}

// The screen DC holds the windows over the desktop colour, in screen coordinates.
TEST_F(Paint, ScreenDCShowsTheWindows)
{
    WNDCLASSEX wc{};
    const std::u16string name = UniqueName("paint.screen");
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = name.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND top = CreateWindowEx(WS_EX_TOPMOST, name.c_str(), u"", WS_POPUP | WS_VISIBLE, 700, 600, 40, 30, nullptr,
                              nullptr, nullptr, nullptr);
    Drain();
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 60;
    info.bmiHeader.biHeight = -50;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    ASSERT_TRUE(BitBlt(memory, 0, 0, 60, 50, screen, 690, 590, SRCCOPY));
    BITMAP b{};
    GetObjectW(bitmap, sizeof(b), &b);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(b.bmBits) + y * b.bmWidthBytes)[x] &
               0xFFFFFF;
    };
    EXPECT_EQ(at(15, 15), 0x0078D7u); // inside the window
    EXPECT_EQ(at(5, 5), 0x000000u);   // the desktop
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    DestroyWindow(top);
    UnregisterClass(name.c_str(), nullptr);
}

TEST_F(Paint, GeometryAndCoordinateMapping)
{
    TestClass cls;
    HWND top = cls.Create(u"", WS_OVERLAPPEDWINDOW, nullptr, 0, {100, 50, 400, 250});
    HWND child = cls.Create(u"", WS_CHILD, top, 1, {10, 20, 60, 70});
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_TRUE((r == RECT{110, 70, 160, 120}));
    ASSERT_TRUE(GetClientRect(child, &r));
    EXPECT_TRUE((r == RECT{0, 0, 50, 50}));
    POINT p{5, 5};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 115);
    EXPECT_EQ(p.y, 75);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 25);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), child);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{5, 5}), top);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{-1, 5}), nullptr);
    // The child is hidden: only ChildWindowFromPointEx with CWP_SKIPINVISIBLE looks past it.
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{15, 25}, CWP_ALL), child);
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{15, 25}, CWP_SKIPINVISIBLE), top);
    // Walking up ends at the desktop window, which is a visible, enabled window with no parent.
    HWND desktop = GetAncestor(top, GA_PARENT);
    EXPECT_EQ(desktop, GetDesktopWindow());
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_TRUE(IsWindowEnabled(desktop));
    EXPECT_TRUE(IsWindowVisible(desktop));
    EXPECT_EQ(GetAncestor(desktop, GA_PARENT), nullptr);
    EXPECT_EQ(GetAncestor(child, GA_ROOT), top);

    // Moving sends WM_WINDOWPOSCHANGING / CHANGED, and WM_SIZE / WM_MOVE only for what changed.
    Log().Clear();
    MoveWindow(child, 30, 20, 50, 50, true);
    std::vector<UINT> seen;
    for (const Logged& e : Log().Take())
        if (e.hwnd == child) seen.push_back(e.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
    DestroyWindow(top);
}

TEST_F(Paint, ZOrderAndTopMost)
{
    TestClass cls;
    HWND a = cls.Create(u"a");
    HWND b = cls.Create(u"b");
    HWND c = cls.Create(u"c");
    auto order = [&] {
        std::vector<HWND> out;
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
            if (h == a || h == b || h == c) out.push_back(h);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongPtr(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // A plain window brought to the top stays below the top-most one.
    SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(GetWindowLongPtr(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    // After a sibling: directly below it.
    SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, a, b}));
    for (HWND h : {a, b, c}) DestroyWindow(h);
}

TEST_F(Paint, ShowStatesAndPlacement)
{
    SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}});
    TestClass cls;
    HWND w = cls.Create(u"", WS_OVERLAPPEDWINDOW, nullptr, 0, {100, 100, 500, 400});
    Log().Clear();
    EXPECT_FALSE(ShowWindow(w, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_TRUE((r == RECT{0, 0, 1920, 1040}));
    std::vector<Logged> sizes;
    for (const Logged& e : Log().Take())
        if (e.message == WM_SIZE || e.message == WM_SHOWWINDOW) sizes.push_back(e);
    EXPECT_EQ(sizes, (std::vector<Logged>{{w, WM_SHOWWINDOW, TRUE, 0}, {w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1040)}}));

    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_TRUE((wp.rcNormalPosition == RECT{100, 100, 500, 400}));

    // CW_USEDEFAULT: three quarters of the work area, for overlapped windows only.
    HWND byDefault = CreateWindowEx(0, cls.Name(), u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                    nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(byDefault, nullptr);
    GetClientRect(byDefault, &r);
    EXPECT_TRUE((r == RECT{0, 0, 1440, 780}));
    DestroyWindow(byDefault);
    HWND popup = CreateWindowEx(0, cls.Name(), u"", WS_POPUP, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                                GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(popup, nullptr);
    GetWindowRect(popup, &r);
    EXPECT_TRUE((r == RECT{0, 0, 0, 0}));
    DestroyWindow(popup);

    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    GetWindowRect(w, &r);
    EXPECT_TRUE((r == RECT{100, 100, 500, 400}));
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(w));
    DestroyWindow(w);
    SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}});
}

TEST_F(Paint, Monitors)
{
    SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}, {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}}});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    RECT work;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE((work == RECT{0, 0, 1920, 1040}));
    HMONITOR second = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
    MONITORINFO info{sizeof(info), {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfo(second, &info));
    EXPECT_TRUE((info.rcMonitor == RECT{1920, 0, 3200, 1024}));
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{-50, 10}, MONITOR_DEFAULTTONULL), nullptr);
    GetMonitorInfo(MonitorFromPoint(POINT{-50, 10}, MONITOR_DEFAULTTONEAREST), &info);
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    int count = 0;
    EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR, HDC, RECT*, LPARAM l) { return ++*reinterpret_cast<int*>(l), TRUE; },
                        reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
    SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}}});
}

} // namespace
