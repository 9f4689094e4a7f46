#include <cairo.h>
#include <gtest/gtest.h>

#include "kpl/gdi.h"
#include "kpl/gdiplus.h"
#include "kpl/region.h"
#include "kpl/surface.h"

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

namespace {

// A region of three rectangles: two overlapping ones without a third cut from their middle.
bool InThreeRectangles(int x, int y)
{
    const auto in = [&](int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; };
    return (in(10, 10, 50, 40) || in(30, 30, 100, 70)) && !in(40, 20, 60, 50);
}

// Draws a translucent antialiased fill, a blit, text and an antialiased line on `surface`
// through `region` (selected as the DC's clip region).
void DrawThroughRegion(cairo_surface_t* surface, kpl::HRGN region)
{
    kpl::HDC dc = kpl::CreateDCForSurface(surface, {0, 0}, nullptr);
    ASSERT_NE(dc, nullptr);
    kpl::SelectClipRgn(dc, region);
    {
        auto g = kpl::gdiplus::Graphics::FromHDC(dc);
        g->SetSmoothingMode(kpl::gdiplus::SmoothingModeAntiAlias);
        g->FillRectangle(0x80FF8000, {3.3f, 2.6f, 110.4f, 70.2f});
    }
    Dib pattern = MakeDib(60, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) pattern.bits[y * 60 + x] = 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | 0x40;
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    kpl::HGDIOBJ old = kpl::SelectObject(memory, pattern.bitmap);
    EXPECT_TRUE(kpl::BitBlt(dc, 20, 15, 60, 50, memory, 0, 0, kpl::SRCCOPY));
    kpl::SelectObject(memory, old);
    kpl::DeleteObject(pattern.bitmap);
    kpl::DeleteDC(memory);
    {
        auto g = kpl::gdiplus::Graphics::FromHDC(dc);
        g->SetSmoothingMode(kpl::gdiplus::SmoothingModeAntiAlias);
        const kpl::gdiplus::Font font{kpl::gdiplus::GenericSansSerifFamily(), 14.0f};
        g->DrawString(u"Kavra 123 clip", -1, font, {4, 24, 116, 30}, {}, 0xFF102030);
        kpl::gdiplus::GraphicsPath line;
        const kpl::gdiplus::PointF ends[] = {{2.5f, 75.0f}, {117.0f, 4.2f}};
        line.AddLines(ends, 2);
        kpl::gdiplus::Pen pen;
        pen.color = 0xFFE0F0FF;
        pen.width = 2.7f;
        g->DrawPath(pen, line);
    }
    kpl::DeleteDC(dc);
}

} // namespace

// A clip region of several rectangles lets a fill, a blit, text and an antialiased line through
// exactly inside it: there every pixel is what the same drawing gives through a region that
// covers all but one corner pixel, and outside it the background is untouched.
TEST(Gdi, DrawingThroughARegionOfRectanglesChangesExactlyItsPixels)
{
    constexpr int kW = 120, kH = 80;
    const auto surface = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        return s;
    };
    kpl::HRGN clip = kpl::CreateRectRgn(10, 10, 50, 40);
    kpl::HRGN second = kpl::CreateRectRgn(30, 30, 100, 70);
    kpl::HRGN cut = kpl::CreateRectRgn(40, 20, 60, 50);
    kpl::CombineRgn(clip, clip, second, kpl::RGN_OR);
    ASSERT_EQ(kpl::CombineRgn(clip, clip, cut, kpl::RGN_DIFF), kpl::COMPLEXREGION);
    kpl::HRGN all = kpl::CreateRectRgn(0, 0, kW, kH);
    kpl::HRGN corner = kpl::CreateRectRgn(kW - 1, kH - 1, kW, kH);
    ASSERT_EQ(kpl::CombineRgn(all, all, corner, kpl::RGN_DIFF), kpl::COMPLEXREGION);

    cairo_surface_t* clipped = surface();
    cairo_surface_t* reference = surface();
    DrawThroughRegion(clipped, clip);
    DrawThroughRegion(reference, all);
    cairo_surface_flush(clipped);
    cairo_surface_flush(reference);
    const auto* got = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(clipped));
    const auto* want = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(reference));
    int drawn = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x == kW - 1 && y == kH - 1) continue;
            const uint32_t p = got[y * kW + x];
            if (InThreeRectangles(x, y)) {
                ASSERT_EQ(p, want[y * kW + x]) << x << "," << y;
                drawn += p != 0xFF204060u;
            } else {
                ASSERT_EQ(p, 0xFF204060u) << x << "," << y;
            }
        }
    // The two rectangles overlap on 20 x 10 pixels; the cut takes 10 x 20 + 20 x 20 - 10 x 10 of them.
    EXPECT_EQ(drawn, 40 * 30 + 70 * 40 - 20 * 10 - (10 * 20 + 20 * 20 - 10 * 10)) << "every pixel of the region was drawn on";
    cairo_surface_destroy(clipped);
    cairo_surface_destroy(reference);
    for (kpl::HRGN r : {clip, second, cut, all, corner}) kpl::DeleteObject(r);
}
