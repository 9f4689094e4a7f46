// The X11 backend under a virtual X server: a window appears with its geometry (xwininfo),
// shows what it painted (xwd), and receives a click injected with XTest; resizes asked for in a
// row end at the last one; a resize made by another client lays out and draws the menu bar anew;
// a focus another client takes and gives back while the program is busy leaves its dialog active.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ShellCommand.h"
#include "kpl/display.h"
#include "kpl/gdi.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

namespace {

std::mutex g_lock;
std::vector<MSG> g_clicks;
std::u16string g_typed;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_LBUTTONDOWN) {
        std::lock_guard lk(g_lock);
        g_clicks.push_back(MSG{h, m, w, l, 0, {}});
    }
    if (m == WM_CHAR) {
        std::lock_guard lk(g_lock);
        g_typed += static_cast<char16_t>(w);
    }
    return DefWindowProc(h, m, w, l);
}

int Field(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

void Pump(uint32_t ms)
{
    const uint64_t end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

// One pixel of an xwd dump (ZPixmap, 24 or 32 bits per pixel) as 0xRRGGBB.
struct Xwd {
    std::vector<unsigned char> data;
    uint32_t Word(size_t i) const
    {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    bool Valid() const { return data.size() >= 100 && Word(0) <= data.size(); }
    uint32_t Pixel(int x, int y) const
    {
        const uint32_t headerSize = Word(0), byteOrder = Word(6), bitsPerPixel = Word(11), bytesPerLine = Word(12);
        const uint32_t colours = Word(19);
        const size_t offset = headerSize + colours * 12 + size_t(y) * bytesPerLine + size_t(x) * (bitsPerPixel / 8);
        if (offset + 4 > data.size()) return 0xFFFFFFFF;
        const unsigned char* p = data.data() + offset;
        const uint32_t v = byteOrder == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                          : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        return v & 0xFFFFFF;
    }
};

TEST(X11, WindowGeometryPictureAndInjectedClick)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";

    const std::u16string cls = u"kpl.x11.test";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = cls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    const std::string title = "kpl-x11-test-" + std::to_string(getpid());
    const std::u16string title16(title.begin(), title.end());
    HWND w = CreateWindowEx(0, cls.c_str(), title16.c_str(), WS_POPUP | WS_VISIBLE, 50, 60, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // A black child in the middle: the known picture is blue with a black square.
    const std::u16string childCls = u"kpl.x11.child";
    wc.lpszClassName = childCls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOWTEXT + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND child = CreateWindowEx(0, childCls.c_str(), u"", WS_CHILD | WS_VISIBLE, 80, 30, 40, 40, w, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(child, nullptr);
    Pump(500);

    const std::string info = RunCommand("xwininfo -name '" + title + "'");
    EXPECT_EQ(Field(info, "Absolute upper-left X:"), 50) << info;
    EXPECT_EQ(Field(info, "Absolute upper-left Y:"), 60) << info;
    EXPECT_EQ(Field(info, "Width:"), 200) << info;
    EXPECT_EQ(Field(info, "Height:"), 100) << info;

    const std::string dump = ::testing::TempDir() + "kpl-x11-" + std::to_string(getpid()) + ".xwd";
    RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "'");
    std::ifstream in(dump, std::ios::binary);
    Xwd xwd{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    std::remove(dump.c_str());
    ASSERT_TRUE(xwd.Valid());
    EXPECT_EQ(xwd.Pixel(5, 5), 0x0078D7u);    // COLOR_HIGHLIGHT background
    EXPECT_EQ(xwd.Pixel(195, 95), 0x0078D7u);
    EXPECT_EQ(xwd.Pixel(100, 50), 0x000000u); // the child
    EXPECT_EQ(xwd.Pixel(79, 50), 0x0078D7u);

    // The screen DC copies what the X screen shows.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 4;
    bmi.bmiHeader.biHeight = -4;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(memory, 0, 0, 4, 4, screen, 55, 65, SRCCOPY));
    EXPECT_EQ(static_cast<const uint32_t*>(bits)[0] & 0xFFFFFF, 0x0078D7u);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    // A click through XTest reaches the window at its client position.
    INPUT click[2]{};
    for (INPUT& i : click) {
        i.type = INPUT_MOUSE;
        i.mi.dx = static_cast<LONG>(std::lround(60 * 65535.0 / GetSystemMetrics(SM_CXSCREEN)));
        i.mi.dy = static_cast<LONG>(std::lround(70 * 65535.0 / GetSystemMetrics(SM_CYSCREEN)));
    }
    click[0].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(SendInput(2, click, sizeof(INPUT)), 2u);
    const uint64_t end = GetTickCount64() + 5000;
    while (GetTickCount64() < end) {
        Pump(20);
        std::lock_guard lk(g_lock);
        if (!g_clicks.empty()) break;
    }
    {
        std::lock_guard lk(g_lock);
        ASSERT_EQ(g_clicks.size(), 1u);
        EXPECT_EQ(g_clicks[0].hwnd, w);
        EXPECT_EQ(g_clicks[0].lParam, MAKELPARAM(10, 10));
    }
    // The click activated the window; keys typed through XTest come back as characters of the
    // keyboard layout.
    EXPECT_EQ(GetActiveWindow(), w);
    INPUT keys[4]{};
    const WORD vks[] = {VK_SHIFT, 'K', 'K', VK_SHIFT};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = vks[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    EXPECT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
    const uint64_t typedEnd = GetTickCount64() + 5000;
    while (GetTickCount64() < typedEnd) {
        Pump(20);
        std::lock_guard lk(g_lock);
        if (!g_typed.empty()) break;
    }
    {
        std::lock_guard lk(g_lock);
        EXPECT_EQ(g_typed, u"K");
    }
    DestroyWindow(w);
}

std::vector<SIZE> g_sizes;

LRESULT SizeProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_SIZE) {
        std::lock_guard lk(g_lock);
        g_sizes.push_back(SIZE{LOWORD(l), HIWORD(l)});
    }
    return DefWindowProc(h, m, w, l);
}

// Two resizes asked for at once: the server reports the first after the second was asked, and
// that report must not size the window back (a layout run on it would ask for it again).
TEST(X11, TheServersReportOfAnEarlierResizeDoesNotUndoALaterOne)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    const std::u16string cls = u"kpl.x11.sizes";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SizeProc;
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    const std::string title = "kpl-x11-sizes-" + std::to_string(getpid());
    const std::u16string title16(title.begin(), title.end());
    HWND w = CreateWindowEx(0, cls.c_str(), title16.c_str(), WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Pump(300);
    for (int round = 0; round < 5; ++round) {
        const int width = 300 + round * 10;
        SetWindowPos(w, nullptr, 0, 0, width, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(w, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        {
            std::lock_guard lk(g_lock);
            g_sizes.clear();
        }
        Pump(300);
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r.right - r.left, 400) << "round " << round;
        EXPECT_EQ(r.bottom - r.top, 250) << "round " << round;
        {
            std::lock_guard lk(g_lock);
            for (const SIZE& size : g_sizes) EXPECT_EQ(size.cx, 400) << "a stale size " << size.cx << "x" << size.cy;
        }
        // Back to the first size for the next round.
        SetWindowPos(w, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Pump(300);
    const std::string info = RunCommand("xwininfo -name '" + title + "'");
    EXPECT_EQ(Field(info, "Width:"), 200) << info;
    EXPECT_EQ(Field(info, "Height:"), 100) << info;
    DestroyWindow(w);
}

// The pixels of a window's xwd dump; invalid when the dump failed.
Xwd Dump(const std::string& title)
{
    const std::string dump = ::testing::TempDir() + "kpl-x11-" + std::to_string(getpid()) + ".xwd";
    RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "'");
    std::ifstream in(dump, std::ios::binary);
    Xwd xwd{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
    std::remove(dump.c_str());
    return xwd;
}

// The first x of row `y` of the window that does not show `colour` (0 when the dump is not
// `width` wide), or -1 when the row shows it from x = 0 to `width` - 1.
int RowDiffersAt(const Xwd& xwd, int y, int width, uint32_t colour)
{
    if (!xwd.Valid() || xwd.Word(4) != uint32_t(width)) return 0;
    for (int x = 0; x < width; ++x)
        if (xwd.Pixel(x, y) != colour) return x;
    return -1;
}
bool RowShows(const Xwd& xwd, int y, int width, uint32_t colour) { return RowDiffersAt(xwd, y, width, colour) < 0; }

// Pumps messages until `done` holds, for up to 20 s.
template <class Done>
bool PumpUntil(Done done)
{
    const uint64_t end = GetTickCount64() + 20000;
    while (GetTickCount64() < end) {
        Pump(20);
        if (done()) return true;
    }
    return done();
}

// A window resized by another client (as a window manager or xdotool does), narrower and then
// wider again: its menu bar wraps into a second row and back, the client area and WM_SIZE follow
// the bar's height, and the bar is drawn across the whole new width.
TEST(X11, AMenuBarFollowsAResizeMadeByAnotherClient)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    const std::u16string cls = u"kpl.x11.menubar";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SizeProc;
    wc.lpszClassName = cls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HMENU bar = CreateMenu();
    for (const char16_t* text : {u"&File", u"&Edit", u"&View", u"&Insert", u"&Help"}) {
        HMENU sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, 1, u"Item");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text);
    }
    const std::string title = "kpl-x11-menubar-" + std::to_string(getpid());
    const std::u16string title16(title.begin(), title.end());
    HWND w = CreateWindowEx(0, cls.c_str(), title16.c_str(), WS_POPUP | WS_VISIBLE, 40, 40, 400, 200, nullptr, bar,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    const auto rgb = [](COLORREF c) {
        return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    };
    const uint32_t menuRgb = rgb(GetSysColor(COLOR_MENU)), client = rgb(GetSysColor(COLOR_HIGHLIGHT));
    ASSERT_NE(menuRgb, client);
    ASSERT_TRUE(PumpUntil([&] { return RowShows(Dump(title), 1, 400, menuRgb); }));
    RECT wide{};
    GetClientRect(w, &wide);
    const LONG oneRow = 200 - wide.bottom;
    ASSERT_GT(oneRow, 0);

    const std::string info = RunCommand("xwininfo -name '" + title + "'");
    const size_t at = info.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << info;
    const auto id = static_cast<xcb_window_t>(std::strtoul(info.c_str() + at + 11, nullptr, 16));
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> other(xcb_connect(nullptr, nullptr),
                                                                               xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(other.get()), 0);
    auto resize = [&](uint32_t width, uint32_t height) {
        {
            std::lock_guard lk(g_lock);
            g_sizes.clear();
        }
        const uint32_t values[] = {width, height};
        xcb_configure_window(other.get(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(other.get());
        // Done when the window has the size and its procedure was told of it.
        const bool sized = PumpUntil([&] {
            RECT r{};
            GetWindowRect(w, &r);
            std::lock_guard lk(g_lock);
            return r.right - r.left == LONG(width) && r.bottom - r.top == LONG(height) && !g_sizes.empty();
        });
        RECT c{};
        GetClientRect(w, &c);
        std::lock_guard lk(g_lock);
        EXPECT_FALSE(g_sizes.empty());
        if (!g_sizes.empty()) {
            EXPECT_TRUE(g_sizes.back().cx == c.right && g_sizes.back().cy == c.bottom)
                << "WM_SIZE " << g_sizes.back().cx << "x" << g_sizes.back().cy << ", client " << c.right << "x"
                << c.bottom;
        }
        return sized;
    };

    // Narrow: the five titles need two rows or more, and the client area gives up the room.
    ASSERT_TRUE(resize(120, 200));
    RECT narrow{};
    GetClientRect(w, &narrow);
    EXPECT_EQ(narrow.right, 120);
    EXPECT_LE(narrow.bottom, 200 - 2 * oneRow);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.y - 40, 200 - narrow.bottom);
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(40 + 5, 40 + oneRow + 2)), HTMENU);

    // Wider than at first: one row again, drawn across the whole width above the client area.
    ASSERT_TRUE(resize(640, 240));
    RECT grown{};
    GetClientRect(w, &grown);
    EXPECT_EQ(grown.right, 640);
    EXPECT_EQ(grown.bottom, 240 - oneRow);
    Xwd shown;
    const bool drawn = PumpUntil([&] {
        shown = Dump(title);
        return RowShows(shown, 1, 640, menuRgb) && RowShows(shown, oneRow - 1, 640, menuRgb) &&
               RowShows(shown, oneRow, 640, client) && RowShows(shown, 239, 640, client);
    });
    EXPECT_TRUE(drawn) << "rows 1, " << oneRow - 1 << " (the menu bar's), " << oneRow << " and 239 differ at x "
                       << RowDiffersAt(shown, 1, 640, menuRgb) << ", " << RowDiffersAt(shown, oneRow - 1, 640, menuRgb)
                       << ", " << RowDiffersAt(shown, oneRow, 640, client) << ", "
                       << RowDiffersAt(shown, 239, 640, client) << " (-1: none)";
    DestroyWindow(w);
}

// Clients connecting together each get the display: a server can close connections it has just
// accepted while many clients connect at once (one in ten with two at a time here, most of them
// with twelve), and a program whose connection failed ran on without a window anyone could see.
// Twelve threads connect at a time, ten times over.
INT_PTR QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Another client takes the focus from a dialog and gives it back (as a window manager gives it to
// the owner of a box that has just closed) while the dialog's thread is busy: once the thread
// runs, the dialog is active again with the focus on its field, and what is typed reaches the
// field. Without a window manager nobody else moves the focus in between.
TEST(X11, AFocusTakenAndGivenBackWhileTheThreadIsBusyKeepsTheDialogActive)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    const std::u16string cls = u"kpl.x11.field";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    const std::string title = "kpl-x11-refocus-" + std::to_string(getpid());
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE header{};
    header.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    header.x = 60;
    header.y = 60;
    header.cx = 150;
    header.cy = 60;
    std::memcpy(words.data(), &header, sizeof(header));
    words.push_back(0); // no menu
    words.push_back(0); // the system class
    for (char c : title) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    HWND dialog = CreateDialogIndirectParam(nullptr, reinterpret_cast<const DLGTEMPLATE*>(words.data()), nullptr,
                                            QuietDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND field = CreateWindowEx(0, cls.c_str(), u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, dialog,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(field, nullptr);
    SetForegroundWindow(dialog);
    SetFocus(field);
    xcb_window_t xid = 0;
    PumpUntil([&] {
        xid = static_cast<xcb_window_t>(
            std::strtoul(RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null | head -1").c_str(), nullptr, 10));
        return xid != 0;
    });
    ASSERT_NE(xid, 0u) << "the dialog's X window was not found";
    auto serverFocus = [] { return std::strtoul(RunCommand("xdotool getwindowfocus").c_str(), nullptr, 10); };
    ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == dialog && GetFocus() == field && serverFocus() == xid; }))
        << "the dialog never had the focus";
    {
        std::lock_guard lk(g_lock);
        g_typed.clear();
    }
    // The thread stays busy while the focus goes to nothing and, 200 ms later, back to the dialog.
    std::thread other([xid] {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen);
        auto sync = [c] { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
        sync();
        usleep(200000);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xid, XCB_CURRENT_TIME);
        sync();
        xcb_disconnect(c);
    });
    usleep(600000);
    other.join();
    Pump(300);
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_EQ(GetFocus(), field);
    RunCommand("xdotool type --delay 20 abc");
    EXPECT_TRUE(PumpUntil([] {
        std::lock_guard lk(g_lock);
        return g_typed == u"abc";
    })) << "typed into the field: " << std::string(g_typed.begin(), g_typed.end());
    DestroyWindow(dialog);
}

TEST(X11, ClientsConnectingTogetherEachGetTheDisplay)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    std::atomic<int> failed{0};
    for (int round = 0; round < 10; ++round) {
        std::atomic<bool> go{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 12; ++i)
            clients.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                int screen = -1;
                xcb_connection_t* c = ConnectX11(nullptr, &screen);
                if (c == nullptr || xcb_connection_has_error(c) != 0 || screen < 0) ++failed;
                if (c != nullptr) xcb_disconnect(c);
            });
        go.store(true);
        for (std::thread& client : clients) client.join();
    }
    EXPECT_EQ(failed.load(), 0) << "of 120 connections";
}

} // namespace
