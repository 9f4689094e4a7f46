// The viewport origin of memory DCs, and the bounds of a Graphics clip.
#include <gtest/gtest.h>

#include "kpl/dc_origin.h"
#include "kpl/gdi.h"
#include "kpl/gdiplus.h"

namespace {

using namespace kpl::gdiplus;

struct OriginDib {
    kpl::HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
};

OriginDib MakeOriginDib(int w, int h)
{
    kpl::BITMAPINFO info{};
    info.bmiHeader = {sizeof(kpl::BITMAPINFOHEADER), w, -h, 1, 32, kpl::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    kpl::HBITMAP b = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
    return {b, static_cast<uint32_t*>(bits)};
}

void ExpectRect(const RectF& got, float x, float y, float w, float h)
{
    EXPECT_NEAR(got.X, x, 1e-3);
    EXPECT_NEAR(got.Y, y, 1e-3);
    EXPECT_NEAR(got.Width, w, 1e-3);
    EXPECT_NEAR(got.Height, h, 1e-3);
}

} // namespace

// A 4 x 4 DIB standing for the area (10, 10)-(14, 14): blits and drawing in those coordinates land
// on its pixels, and its drawable area is that rectangle.
TEST(GdiViewport, AMemoryDcOriginMovesWhereItsCoordinatesLand)
{
    kpl::HDC src = kpl::CreateCompatibleDC(nullptr), dst = kpl::CreateCompatibleDC(nullptr);
    OriginDib a = MakeOriginDib(4, 4), b = MakeOriginDib(4, 4);
    ASSERT_NE(a.bitmap, nullptr);
    ASSERT_NE(b.bitmap, nullptr);
    kpl::HGDIOBJ oldA = kpl::SelectObject(src, a.bitmap);
    kpl::HGDIOBJ oldB = kpl::SelectObject(dst, b.bitmap);
    for (int i = 0; i < 16; ++i) a.bits[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);

    kpl::POINT previous{-1, -1};
    ASSERT_TRUE(kpl::SetViewportOrgEx(dst, -10, -10, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_EQ(previous.y, 0);
    EXPECT_TRUE(kpl::BitBlt(dst, 11, 12, 2, 1, src, 1, 1, kpl::SRCCOPY));
    EXPECT_EQ(b.bits[2 * 4 + 1] & 0xFFFFFF, 6u);
    EXPECT_EQ(b.bits[2 * 4 + 2] & 0xFFFFFF, 7u);
    EXPECT_EQ(b.bits[0], 0u);
    EXPECT_EQ(kpl::GetDeviceCaps(dst, kpl::HORZRES), 4);

    std::unique_ptr<Graphics> g = Graphics::FromHDC(dst);
    ASSERT_NE(g, nullptr);
    RectF bounds{};
    ASSERT_EQ(g->GetClipBounds(&bounds), Ok);
    ExpectRect(bounds, 10, 10, 4, 4);
    g->FillRectangle(0xFFFF0000, {10, 10, 1, 1});
    g.reset();
    EXPECT_EQ(b.bits[0] & 0xFFFFFF, 0xFF0000u);

    kpl::SelectObject(src, oldA);
    kpl::SelectObject(dst, oldB);
    kpl::DeleteDC(src);
    kpl::DeleteDC(dst);
    kpl::DeleteObject(a.bitmap);
    kpl::DeleteObject(b.bitmap);
}

// The bounds follow the clip's paths within the target and come back through the world transform;
// a clip kept only as a mask counts as the whole target.
TEST(GdiViewport, ClipBoundsFollowThePathsAndTheWorldTransform)
{
    Bitmap bitmap(100, 80);
    std::unique_ptr<Graphics> g = Graphics::FromImage(&bitmap);
    ASSERT_NE(g, nullptr);
    RectF bounds{};
    ASSERT_EQ(g->GetClipBounds(&bounds), Ok);
    ExpectRect(bounds, 0, 0, 100, 80);

    GraphicsPath area;
    area.AddRectangle({20, 10, 50, 200});
    g->SetClip(area, CombineModeReplace);
    ASSERT_EQ(g->GetClipBounds(&bounds), Ok);
    ExpectRect(bounds, 20, 10, 50, 70); // cut by the bitmap

    g->SetTransform(Matrix(2, 0, 0, 2, 10, 0)); // user x = (device x - 10) / 2
    GraphicsPath narrower;
    narrower.AddRectangle({10, 0, 10, 100}); // device 30 to 50
    g->SetClip(narrower, CombineModeIntersect);
    ASSERT_EQ(g->GetClipBounds(&bounds), Ok);
    ExpectRect(bounds, 10, 5, 10, 35);

    g->SetClip(narrower, CombineModeExclude);
    ASSERT_EQ(g->GetClipBounds(&bounds), Ok);
    ExpectRect(bounds, -5, 0, 50, 40);

    g->SetTransform(Matrix(0, 0, 0, 0, 0, 0));
    EXPECT_NE(g->GetClipBounds(&bounds), Ok) << "no way back through a flat transform";
}
