// The image window: its own copy of the image, centred (and clipped when larger) on the
// button-face colour.
#include <vector>

#include "FramekitTest.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kws/KWSImageWindow.h"

using namespace kpl;

namespace {

KDKPtr<KGSBitmapImage> MakeBitmap(uint32_t width, uint32_t height, uint32_t colour)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return image;
}

uint32_t Face()
{
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

struct ImageFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 300, 200);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        if (image != nullptr) image->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    void Make(KGSImage* picture)
    {
        KWSWindow* w = nullptr;
        ASSERT_TRUE(Framekit::host->Factory()->CreateImageWindow(u"img", 10, 10, 100, 60, KWS_STYLE_VISIBLE, 0, parent,
                                                                 picture, &w));
        ASSERT_TRUE(w->QueryInterface(&IID_KWSImageWindow, reinterpret_cast<void**>(&image)));
        w->Release();
        EXPECT_EQ(image->GetType(), static_cast<uint32_t>(KWS_TYPE_IMAGE));
    }
    // A pixel of the image window at (x, y) of its client area.
    uint32_t Pixel(int x, int y)
    {
        const HWND top = CoreOf(parent)->GetHandle();
        UpdateWindow(top);
        Drain();
        WindowImage shot{};
        EXPECT_TRUE(GetWindowImage(top, &shot));
        x += 10;
        y += 10;
        if (shot.pixels == nullptr || x >= shot.width || y >= shot.height) return 0u;
        return shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.stride / 4) + static_cast<size_t>(x)];
    }

    KWSWindow* parent = nullptr;
    KWSImageWindow* image = nullptr;
};

} // namespace

TEST_F(ImageFixture, ASmallImageLiesCentredOnTheButtonFace)
{
    KDKPtr<KGSBitmapImage> red = MakeBitmap(32, 32, 0xFFFF0000);
    Make(red.Get());
    // (100 - 32) / 2 = 34, (60 - 32) / 2 = 14.
    EXPECT_EQ(Pixel(34, 14), 0xFFFF0000u);
    EXPECT_EQ(Pixel(65, 45), 0xFFFF0000u);
    EXPECT_EQ(Pixel(33, 14), Face());
    EXPECT_EQ(Pixel(66, 45), Face());
    EXPECT_EQ(Pixel(34, 13), Face());

    // The window keeps a copy: painting over the caller's image changes nothing shown.
    KDKPtr<KGSGraphics> g;
    ASSERT_TRUE(KWSGraphicsFactory()->CreateImageGraphics(red.Get(), &g));
    g->FillRectangle(0, 0, 32, 32, 0xFF0000FF);
    g.Release();
    image->Redraw(0, nullptr);
    EXPECT_EQ(Pixel(40, 20), 0xFFFF0000u);
    KDKPtr<KGSImage> copy;
    ASSERT_TRUE(image->GetImage(&copy));
    EXPECT_NE(copy.Get(), static_cast<KGSImage*>(red.Get()));
    EXPECT_EQ(copy->GetWidth(), 32u);

    // No image: only the background, and nothing to hand out.
    EXPECT_TRUE(image->SetImage(nullptr));
    EXPECT_EQ(Pixel(40, 20), Face());
    EXPECT_FALSE(image->GetImage(&copy));
    EXPECT_EQ(copy.Get(), nullptr);
}

TEST_F(ImageFixture, ALargerImageOverhangsEquallyAndIsClipped)
{
    KDKPtr<KGSBitmapImage> green = MakeBitmap(120, 80, 0xFF00FF00);
    Make(green.Get());
    // 10 pixels overhang on the left and right, 10 above and below.
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(99, 59), 0xFF00FF00u);
    // Nothing is drawn outside the window.
    EXPECT_NE(Pixel(100, 30), 0xFF00FF00u);
    EXPECT_NE(Pixel(-1, 30), 0xFF00FF00u);
}
