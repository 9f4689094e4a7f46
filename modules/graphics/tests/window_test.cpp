// A drawing context on a window's DC, the way the window system paints: the window's GetDC
// handed to the factory with the release flag, the result read from the window's image.
#include <gtest/gtest.h>

#include "KGSGraphicsFactoryImpl.h"
#include "kpl/display.h"
#include "kpl/window.h"

namespace {

kpl::LRESULT Plain(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    return kpl::DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

TEST(WindowGraphics, DrawsIntoTheWindowAndReleasesItsDc)
{
    kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless);
    if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::Headless) GTEST_SKIP() << "the display is not headless";
    kpl::WNDCLASS wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"KGSGraphicsTestWindow";
    ASSERT_NE(kpl::RegisterClass(&wc), 0);
    kpl::HWND window = kpl::CreateWindowEx(0, u"KGSGraphicsTestWindow", u"", kpl::WS_POPUP | kpl::WS_VISIBLE, 0, 0, 20,
                                           10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl);
    KGS_GRAPHICS_TARGET target{16, KGS_TARGET_RELEASE_DC, window, kpl::GetDC(window)};
    ASSERT_NE(target.dc, nullptr);
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(factory->CreateGraphics(&target, &graphics));
    KDKPtr<KGSPrinterGraphics> face;
    ASSERT_TRUE(graphics->QueryInterface(&IID_KGSGraphicsImplId, reinterpret_cast<void**>(&face)));
    float size[2] = {};
    ASSERT_TRUE(face->GetSize(size));
    EXPECT_EQ(size[0], 20);
    EXPECT_EQ(size[1], 10);
    face.Release();
    graphics->FillRectangle(0, 0, 5, 5, 0xFFFF0000);
    graphics.Release(); // releases the DC to the window, which shows what was drawn

    kpl::WindowImage image{};
    ASSERT_TRUE(kpl::GetWindowImage(window, &image));
    auto at = [&](int x, int y) { return image.pixels[y * (image.stride / 4) + x]; };
    EXPECT_EQ(at(2, 2), 0xFFFF0000u);
    EXPECT_NE(at(10, 2), 0xFFFF0000u);
    EXPECT_TRUE(kpl::DestroyWindow(window));
    kpl::UnregisterClass(u"KGSGraphicsTestWindow", nullptr);
}
