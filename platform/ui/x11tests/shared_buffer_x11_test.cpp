// Windows' back buffers shared with the X server (MIT-SHM) show the same pixels as buffers sent
// through the connection: a window painted from a DIB section, made larger, partly repainted,
// covered and uncovered by another client's window, then made smaller, is read back whole with
// xwd, once with sharing and once with KPL_X11_NO_SHM set. Each way runs in a process of its own
// (a death test in the "threadsafe" style runs the program again), as the backend chooses once
// for the process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "kpl/display.h"
#include "kpl/gdi.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

// Named: the test program is built as one unit with its neighbours.
namespace x11_shared_buffers {

// The picture painted in generation `g`: every pixel differs from its neighbours and from the
// same pixel of the other generation.
uint32_t Expected(int x, int y, int g)
{
    return (static_cast<uint32_t>((x * 7 + g * 85) & 0xFF) << 16) | (static_cast<uint32_t>((y * 5 + g * 40) & 0xFF) << 8) |
           static_cast<uint32_t>((x ^ y) & 0xFF);
}

int g_generation = 0;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m != WM_PAINT) return DefWindowProc(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT client{};
    GetClientRect(h, &client);
    // The whole client area from a DIB section (large enough for mapped pixels), through the
    // update region's clip.
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = client.right;
    bmi.bmiHeader.biHeight = -client.bottom;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    HDC memory = CreateCompatibleDC(dc);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels[y * client.right + x] = Expected(x, y, g_generation);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(h, &ps);
    return 0;
}

// The pixels of an xwd dump (ZPixmap, 32 bits a pixel) as 0xRRGGBB, row by row.
std::vector<uint32_t> Picture(const std::string& title, int width, int height)
{
    const std::string dump = ::testing::TempDir() + "kpl-shared-" + std::to_string(getpid()) + ".xwd";
    RunCommand("xwd -silent -name '" + title + "' -out '" + dump + "'");
    std::ifstream in(dump, std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), {}};
    std::remove(dump.c_str());
    if (data.size() < 100) return {};
    const auto word = [&](size_t i) {
        const unsigned char* p = data.data() + i * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    const uint32_t header = word(0), byteOrder = word(6), bitsPerPixel = word(11), bytesPerLine = word(12),
                   colours = word(19), dumpWidth = word(4), dumpHeight = word(5);
    if (bitsPerPixel != 32 || dumpWidth != uint32_t(width) || dumpHeight != uint32_t(height)) return {};
    std::vector<uint32_t> picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = header + colours * 12 + size_t(y) * bytesPerLine + size_t(x) * 4;
            if (at + 4 > data.size()) return {};
            const unsigned char* p = data.data() + at;
            picture.push_back(byteOrder == 0 ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16))
                                             : ((uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]));
        }
    return picture;
}

// Pumps messages until the window shows `wanted`, for up to 20 s.
bool Shows(const std::string& title, int width, int height, const std::vector<uint32_t>& wanted)
{
    const uint64_t end = GetTickCount64() + 20000;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        if (Picture(title, width, height) == wanted) return true;
    }
    return false;
}

std::vector<uint32_t> Whole(int width, int height, int g, const RECT& area = {}, int inArea = 0)
{
    std::vector<uint32_t> picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            picture.push_back(Expected(x, y, inside ? inArea : g));
        }
    return picture;
}

bool MapsSharedBuffers()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("memfd:kpl-window") != std::string::npos) return true;
    return false;
}

// Whether the display offers MIT-SHM 1.2, which sharing needs; nullopt without a display. A
// connection refused once (it happens on a busy server) is tried again for a few seconds.
std::optional<bool> DisplayShares()
{
    const uint64_t end = GetTickCount64() + 5000;
    for (;;) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) == 0) {
            bool shares = false;
            const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
            if (shm != nullptr && shm->present) {
                xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
                shares = v != nullptr && (v->major_version > 1 || v->minor_version >= 2);
                free(v);
            }
            xcb_disconnect(c);
            return shares;
        }
        xcb_disconnect(c);
        if (GetTickCount64() >= end) return std::nullopt;
        usleep(50 * 1000);
    }
}

// Maps a black window of a connection of its own over `area` (screen coordinates) until the
// window `title` shows it, then takes it away again; false when the cover never showed.
bool CoverAndUncover(const RECT& area, const std::string& title, int width, int height)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, static_cast<int16_t>(area.left),
                      static_cast<int16_t>(area.top), static_cast<uint16_t>(area.right - area.left),
                      static_cast<uint16_t>(area.bottom - area.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    xcb_flush(c);
    bool covered = false;
    const uint64_t end = GetTickCount64() + 20000;
    while (!covered && GetTickCount64() < end) {
        const std::vector<uint32_t> now = Picture(title, width, height);
        covered = !now.empty() && now[size_t(area.top - 40 + 10) * size_t(width) + size_t(area.left - 30 + 10)] == 0;
        if (!covered) usleep(20 * 1000);
    }
    xcb_destroy_window(c, cover);
    xcb_flush(c);
    xcb_disconnect(c);
    return covered;
}

// Exit codes: 0 the pictures were right and shared as `shared` says; otherwise the failed step.
int PaintResizeRepaint(bool shared)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) return 2;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"kpl.x11.shared";
    if (RegisterClassEx(&wc) == 0) return 3;
    const std::string title = "kpl-shared-" + std::to_string(getpid());
    const std::u16string title16(title.begin(), title.end());
    HWND w = CreateWindowEx(0, wc.lpszClassName, title16.c_str(), WS_POPUP | WS_VISIBLE, 30, 40, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
    if (w == nullptr) return 4;
    if (!Shows(title, 400, 300, Whole(400, 300, 0))) return 5;
    g_generation = 1;
    SetWindowPos(w, nullptr, 0, 0, 460, 340, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w, nullptr, false);
    if (!Shows(title, 460, 340, Whole(460, 340, 1))) return 6;
    // Only a part, away from the origin: the server takes it from inside the whole buffer.
    g_generation = 2;
    const RECT part{130, 70, 301, 233};
    InvalidateRect(w, &part, false);
    if (!Shows(title, 460, 340, Whole(460, 340, 1, part, 2))) return 7;
    // Covered by another client's window and uncovered again: the exposed part is served from
    // the image without a repaint (the window procedure would paint generation 3).
    g_generation = 3;
    if (!CoverAndUncover(RECT{30 + 100, 40 + 50, 30 + 300, 40 + 200}, title, 460, 340)) return 8;
    if (!Shows(title, 460, 340, Whole(460, 340, 1, part, 2))) return 9;
    // Smaller: a new, narrower image, shown whole.
    SetWindowPos(w, nullptr, 0, 0, 321, 217, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w, nullptr, false);
    if (!Shows(title, 321, 217, Whole(321, 217, 3))) return 10;
    if (MapsSharedBuffers() != shared) return 11;
    DestroyWindow(w);
    return 0;
}

TEST(X11SharedBuffers, ShowTheSamePixelsAsBuffersSentThroughTheConnection)
{
    // The layer opens the display in the children only.
    const char* name = std::getenv("DISPLAY");
    const std::optional<bool> display =
        name != nullptr && *name != '\0' ? DisplayShares() : std::optional<bool>();
    if (!display) GTEST_SKIP() << "no X display";
    const bool shares = *display;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child asks for its way itself, before it opens the display.
    EXPECT_EXIT((unsetenv("KPL_X11_NO_SHM"), _exit(PaintResizeRepaint(shares))), testing::ExitedWithCode(0), "")
        << "shared: " << shares;
    EXPECT_EXIT((setenv("KPL_X11_NO_SHM", "1", 1), _exit(PaintResizeRepaint(false))), testing::ExitedWithCode(0), "")
        << "through the connection";
}

} // namespace x11_shared_buffers
