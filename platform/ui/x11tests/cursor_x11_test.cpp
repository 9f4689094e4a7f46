// Image cursors under a virtual X server: the pointer over one of our windows shows the image in
// its own colours and alpha (read back with XFixes), not a two-colour copy.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kpl/display.h"
#include "kpl/gdi.h"
#include "kpl/icon.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

namespace {

void PumpCursorTest(uint32_t ms)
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

HBITMAP CursorDib(int w, int h, uint32_t fill, uint32_t** bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<uint32_t*>(p);
    for (int i = 0; i < w * h; ++i) (*bits)[i] = fill;
    return b;
}

// The pointer's current cursor image as XFixes reports it (ARGB, premultiplied), with its size.
std::vector<uint32_t> ShownCursor(int* width, int* height)
{
    std::vector<uint32_t> pixels;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (c == nullptr || xcb_connection_has_error(c)) {
        if (c != nullptr) xcb_disconnect(c);
        return pixels;
    }
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_reply_t* reply =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (reply != nullptr) {
        const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply);
        pixels.assign(image, image + reply->width * reply->height);
        *width = reply->width;
        *height = reply->height;
        free(reply);
    }
    xcb_disconnect(c);
    return pixels;
}

} // namespace

TEST(X11Cursor, AnImageCursorKeepsItsColoursAndAlpha)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";

    const std::u16string cls = u"kpl.x11.cursor";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND w = CreateWindowEx(0, cls.c_str(), u"cursor", WS_POPUP | WS_VISIBLE, 100, 100, 120, 120, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);

    // 16 x 16: opaque red on the left half, half-transparent blue on the right, hot spot (3, 4).
    uint32_t* colour = nullptr;
    uint32_t* mask = nullptr;
    HBITMAP colourBitmap = CursorDib(16, 16, 0xFFFF0000, &colour);
    HBITMAP maskBitmap = CursorDib(16, 16, 0, &mask);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) colour[y * 16 + x] = 0x800000FF;
    ICONINFO info{FALSE, 3, 4, maskBitmap, colourBitmap};
    HCURSOR cursor = CreateIconIndirect(&info);
    ASSERT_NE(cursor, nullptr);
    SetCursorPos(160, 160);
    SetCursor(cursor);
    // The pointer shows the new cursor once the server has the window mapped and the pointer in it.
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    for (int i = 0; i < 100 && (width != 16 || height != 16); ++i) {
        PumpCursorTest(50);
        shown = ShownCursor(&width, &height);
    }
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    EXPECT_EQ(shown[5 * 16 + 2], 0xFFFF0000u) << "red stays red";
    const uint32_t blue = shown[5 * 16 + 12];
    EXPECT_NEAR(static_cast<int>(blue >> 24), 0x80, 1) << std::hex << blue;
    EXPECT_NEAR(static_cast<int>(blue & 0xFF), 0x80, 1) << "premultiplied blue " << std::hex << blue;
    EXPECT_EQ(blue & 0x00FFFF00u, 0u);

    SetCursor(nullptr);
    DestroyCursor(cursor);
    DeleteObject(colourBitmap);
    DeleteObject(maskBitmap);
    DestroyWindow(w);
    PumpCursorTest(100);
}
