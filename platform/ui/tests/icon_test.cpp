// Icons and cursors made from bitmaps, and window icons.
#include "kpl/error.h"
#include "kpl/icon.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

HBITMAP Dib(int w, int h, uint32_t fill, uint32_t** bits)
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

uint32_t PixelOf(HBITMAP b, int x, int y)
{
    BITMAP info{};
    EXPECT_EQ(GetObjectW(b, sizeof(info), &info), static_cast<int>(sizeof(info)));
    return reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(info.bmBits) + y * info.bmWidthBytes)[x];
}

TEST(Icons, AlphaLessColourTakesTheMaskAndRoundTrips)
{
    uint32_t *color, *mask;
    HBITMAP c = Dib(4, 2, 0x00112233, &color);
    HBITMAP m = Dib(4, 2, 0x00000000, &mask);
    ASSERT_TRUE(c && m);
    mask[1] = 0x00FFFFFF; // pixel (1, 0) transparent
    ICONINFO in{FALSE, 3, 1, m, c};
    HICON cursor = CreateIconIndirect(&in);
    ASSERT_NE(cursor, nullptr);
    DeleteObject(c);
    DeleteObject(m);

    ICONINFO out{};
    ASSERT_TRUE(GetIconInfo(cursor, &out));
    EXPECT_EQ(out.fIcon, FALSE);
    EXPECT_EQ(out.xHotspot, 3u);
    EXPECT_EQ(out.yHotspot, 1u);
    EXPECT_EQ(PixelOf(out.hbmColor, 0, 0), 0xFF112233u);
    EXPECT_EQ(PixelOf(out.hbmColor, 1, 0) >> 24, 0u);
    EXPECT_EQ(PixelOf(out.hbmMask, 1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(PixelOf(out.hbmMask, 2, 1) & 0xFFFFFF, 0u);
    DeleteObject(out.hbmColor);
    DeleteObject(out.hbmMask);

    SetCursor(cursor);
    EXPECT_EQ(GetCursor(), cursor);
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_EQ(GetCursor(), nullptr); // the shown cursor is forgotten with it
    EXPECT_FALSE(DestroyCursor(cursor));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetIconInfo(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)), &out));
}

TEST(Icons, MismatchedBitmapsAreRefused)
{
    uint32_t *a, *b;
    HBITMAP c = Dib(4, 4, 0xFF000000, &a);
    HBITMAP m = Dib(2, 2, 0, &b);
    ICONINFO in{TRUE, 0, 0, m, c};
    EXPECT_EQ(CreateIconIndirect(&in), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DeleteObject(c);
    DeleteObject(m);
}

TEST(Icons, WindowsKeepTheirSmallAndBigIcons)
{
    uint32_t *a, *b;
    HBITMAP c = Dib(16, 16, 0xFF0000FF, &a);
    HBITMAP m = Dib(16, 16, 0, &b);
    ICONINFO in{TRUE, 0, 0, m, c};
    HICON icon = CreateIconIndirect(&in);
    ASSERT_NE(icon, nullptr);
    TestClass cls;
    HWND w = cls.Create();
    EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessage(w, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_EQ(SendMessage(w, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
    DestroyWindow(w);
    DestroyIcon(icon);
    DeleteObject(c);
    DeleteObject(m);
}

} // namespace
