#include <gtest/gtest.h>

#include "kpl/gdi.h"

namespace {

struct Dib {
    kpl::HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0;
};

Dib MakeDib(int w, int h)
{
    kpl::BITMAPINFO info{};
    info.bmiHeader = {sizeof(kpl::BITMAPINFOHEADER), w, -h, 1, 32, kpl::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    kpl::HBITMAP b = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
    return {b, static_cast<uint32_t*>(bits), w};
}

} // namespace

TEST(Gdi, BlitsCopyAndStretchBetweenMemoryDcsWithinTheClipRegion)
{
    kpl::HDC src = kpl::CreateCompatibleDC(nullptr), dst = kpl::CreateCompatibleDC(nullptr);
    Dib a = MakeDib(4, 4), b = MakeDib(8, 8);
    ASSERT_NE(a.bitmap, nullptr);
    ASSERT_NE(b.bitmap, nullptr);
    kpl::HGDIOBJ oldA = kpl::SelectObject(src, a.bitmap);
    kpl::HGDIOBJ oldB = kpl::SelectObject(dst, b.bitmap);
    for (int i = 0; i < 16; ++i) a.bits[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);

    EXPECT_TRUE(kpl::BitBlt(dst, 1, 1, 2, 2, src, 1, 1, kpl::SRCCOPY));
    EXPECT_EQ(b.bits[1 * 8 + 1] & 0xFFFFFF, 6u);
    EXPECT_EQ(b.bits[2 * 8 + 2] & 0xFFFFFF, 11u);
    EXPECT_EQ(b.bits[0], 0u);

    // Doubling: each source pixel covers 2 x 2.
    EXPECT_TRUE(kpl::StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 4, 4, kpl::SRCCOPY));
    EXPECT_EQ(b.bits[0] & 0xFFFFFF, 1u);
    EXPECT_EQ(b.bits[1 * 8 + 1] & 0xFFFFFF, 1u);
    EXPECT_EQ(b.bits[7 * 8 + 7] & 0xFFFFFF, 16u);

    // A clip region limits the copy.
    for (int i = 0; i < 64; ++i) b.bits[i] = 0;
    kpl::HRGN region = kpl::CreateRectRgn(0, 0, 2, 8);
    EXPECT_EQ(kpl::SelectClipRgn(dst, region), kpl::SIMPLEREGION);
    EXPECT_TRUE(kpl::DeleteObject(region)); // the DC keeps its own copy
    EXPECT_TRUE(kpl::StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 4, 4, kpl::SRCCOPY));
    EXPECT_EQ(b.bits[1] & 0xFFFFFF, 1u);
    EXPECT_EQ(b.bits[2], 0u);

    // A selected bitmap cannot be deleted.
    EXPECT_FALSE(kpl::DeleteObject(a.bitmap));
    EXPECT_EQ(kpl::SelectObject(src, oldA), a.bitmap);
    EXPECT_EQ(kpl::SelectObject(dst, oldB), b.bitmap);
    EXPECT_TRUE(kpl::DeleteObject(a.bitmap));
    EXPECT_TRUE(kpl::DeleteObject(b.bitmap));
    EXPECT_TRUE(kpl::DeleteDC(src));
    EXPECT_TRUE(kpl::DeleteDC(dst));
}

TEST(Gdi, ObjectTypesAndDeviceCaps)
{
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    Dib d = MakeDib(7, 3);
    kpl::HGDIOBJ old = kpl::SelectObject(memory, d.bitmap);
    EXPECT_EQ(kpl::GetObjectType(memory), kpl::OBJ_MEMDC);
    EXPECT_EQ(kpl::GetObjectType(d.bitmap), kpl::OBJ_BITMAP);
    EXPECT_EQ(kpl::GetDeviceCaps(memory, kpl::LOGPIXELSY), 96);
    EXPECT_EQ(kpl::GetDeviceCaps(memory, kpl::HORZRES), 7);
    EXPECT_EQ(kpl::GetDeviceCaps(memory, kpl::VERTRES), 3);
    EXPECT_EQ(kpl::GetCurrentObject(memory, kpl::OBJ_BITMAP), d.bitmap);
    kpl::BITMAP info{};
    EXPECT_EQ(kpl::GetObjectW(d.bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 3);
    kpl::SelectObject(memory, old);
    kpl::DeleteObject(d.bitmap);
    kpl::DeleteDC(memory);
    EXPECT_FALSE(kpl::DeleteDC(nullptr));
}
