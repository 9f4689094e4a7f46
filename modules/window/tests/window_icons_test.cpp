// Images, icons, cursors and bitmaps: the conversions between them and a window's own icons and
// cursor.
#include <vector>

#include "FramekitTest.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSRoot.h"
#include "kpl/icon.h"
#include "kpl/monitor.h"

using namespace kpl;

namespace {

KDKPtr<KGSBitmapImage> MakeImage(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels)
{
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image));
    return image;
}

// Every pixel distinct, with a spread of alpha values (straight alpha).
std::vector<uint32_t> Pattern(uint32_t width, uint32_t height)
{
    const uint32_t alphas[] = {0xFF, 0x80, 0x01, 0x00};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = alphas[i % 4] << 24 | (i * 0x010203u & 0xFFFFFF);
    return pixels;
}

std::vector<uint32_t> PixelsOf(KGSBitmapImage* image)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
    EXPECT_TRUE(image->GetPixels(pixels.data()));
    return pixels;
}

struct IconParts {
    ICONINFO info{};
    KDKPtr<KGSBitmapImage> image;
};

IconParts PartsOf(HICON icon)
{
    IconParts parts;
    EXPECT_TRUE(GetIconInfo(icon, &parts.info));
    DeleteObject(parts.info.hbmColor);
    DeleteObject(parts.info.hbmMask);
    parts.image.Attach(KDKCreateImageFromIcon(icon));
    return parts;
}

} // namespace

TEST(ImageHelpers, ImageRoundTripsThroughAnIcon)
{
    const std::vector<uint32_t> pixels = Pattern(5, 3);
    KDKPtr<KGSBitmapImage> image = MakeImage(5, 3, pixels);
    HICON icon = KDKCreateIconFromImage(nullptr, image.Get());
    ASSERT_NE(icon, nullptr);
    const IconParts parts = PartsOf(icon);
    EXPECT_EQ(parts.info.fIcon, TRUE);
    ASSERT_TRUE(parts.image.IsValid());
    EXPECT_EQ(parts.image->GetWidth(), 5u);
    EXPECT_EQ(parts.image->GetHeight(), 3u);
    EXPECT_EQ(PixelsOf(parts.image.Get()), pixels);
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST(ImageHelpers, IconWithoutAlphaTakesItsTransparencyFromTheMask)
{
    // Colour without alpha; the mask is white (transparent) on the second pixel only.
    const std::vector<uint32_t> colour = {0x00112233, 0x00445566, 0x00778899};
    const std::vector<uint32_t> mask = {0, 0x00FFFFFF, 0};
    HBITMAP colourDib = KDKCreateBitmapFromImage(MakeImage(3, 1, colour).Get());
    HBITMAP maskDib = KDKCreateBitmapFromImage(MakeImage(3, 1, mask).Get());
    ASSERT_NE(colourDib, nullptr);
    ASSERT_NE(maskDib, nullptr);
    ICONINFO info{TRUE, 0, 0, maskDib, colourDib};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colourDib);
    DeleteObject(maskDib);
    ASSERT_NE(icon, nullptr);
    KDKPtr<KGSBitmapImage> image;
    image.Attach(KDKCreateImageFromIcon(icon));
    ASSERT_TRUE(image.IsValid());
    const std::vector<uint32_t> pixels = PixelsOf(image.Get());
    EXPECT_EQ(pixels[0], 0xFF112233u);
    EXPECT_EQ(pixels[1] >> 24, 0u);
    EXPECT_EQ(pixels[2], 0xFF778899u);
    DestroyIcon(icon);
}

TEST(ImageHelpers, CursorIsMadeAtTheSystemIconSize)
{
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    ASSERT_GT(cx, 16);
    ASSERT_GT(cy, 16);
    {
        // A smaller image is centred; the hot spot moves by the same offset.
        std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
        pixels[0] = 0xFFFF0000u;
        KOS_POINTF hot{4.5f, 4};
        HCURSOR cursor = KDKCreateIconFromImage(&hot, MakeImage(16, 16, pixels).Get());
        ASSERT_NE(cursor, nullptr);
        const float dx = static_cast<float>((cx - 16) / 2), dy = static_cast<float>((cy - 16) / 2);
        EXPECT_FLOAT_EQ(hot.x, 4.5f + dx);
        EXPECT_FLOAT_EQ(hot.y, 4 + dy);
        const IconParts parts = PartsOf(cursor);
        EXPECT_EQ(parts.info.fIcon, FALSE);
        EXPECT_EQ(parts.info.xHotspot, static_cast<DWORD>(4 + dx)); // truncated
        EXPECT_EQ(parts.info.yHotspot, static_cast<DWORD>(4 + dy));
        ASSERT_TRUE(parts.image.IsValid());
        ASSERT_EQ(parts.image->GetWidth(), static_cast<uint32_t>(cx));
        ASSERT_EQ(parts.image->GetHeight(), static_cast<uint32_t>(cy));
        const std::vector<uint32_t> out = PixelsOf(parts.image.Get());
        const auto at = [&](int x, int y) { return out[static_cast<size_t>(y) * cx + x]; };
        EXPECT_EQ(at(0, 0) >> 24, 0u); // cleared around the picture
        EXPECT_EQ(at(static_cast<int>(dx), static_cast<int>(dy)), 0xFFFF0000u);
        EXPECT_EQ(at(static_cast<int>(dx) + 15, static_cast<int>(dy) + 15), 0xFF00FF00u);
        EXPECT_EQ(at(static_cast<int>(dx) + 16, static_cast<int>(dy) + 16) >> 24, 0u);
        DestroyCursor(cursor);
    }
    {
        // A larger image is stretched over the whole cursor; the hot spot is scaled.
        KOS_POINTF hot{10, 21};
        HCURSOR cursor = KDKCreateIconFromImage(&hot, MakeImage(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FFu)).Get());
        ASSERT_NE(cursor, nullptr);
        EXPECT_FLOAT_EQ(hot.x, 10.0f * cx / 64);
        EXPECT_FLOAT_EQ(hot.y, 21.0f * cy / 64);
        const IconParts parts = PartsOf(cursor);
        EXPECT_EQ(parts.info.fIcon, FALSE);
        EXPECT_EQ(parts.info.xHotspot, static_cast<DWORD>(10.0f * cx / 64));
        EXPECT_EQ(parts.info.yHotspot, static_cast<DWORD>(21.0f * cy / 64));
        ASSERT_TRUE(parts.image.IsValid());
        EXPECT_EQ(parts.image->GetWidth(), static_cast<uint32_t>(cx));
        const std::vector<uint32_t> out = PixelsOf(parts.image.Get());
        EXPECT_EQ(out.front(), 0xFF0000FFu);
        EXPECT_EQ(out.back(), 0xFF0000FFu);
        DestroyCursor(cursor);
    }
}

TEST(ImageHelpers, BitmapRoundTripIsOpaque)
{
    const std::vector<uint32_t> pixels = Pattern(4, 2);
    HBITMAP bitmap = KDKCreateBitmapFromImage(MakeImage(4, 2, pixels).Get());
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmBitsPixel, 32);
    KDKPtr<KGSBitmapImage> back;
    back.Attach(KDKCreateImageFromBitmap(bitmap));
    DeleteObject(bitmap);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back->GetHeight(), 2u);
    const std::vector<uint32_t> out = PixelsOf(back.Get());
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(out[i], pixels[i] | 0xFF000000u) << i;
}

TEST(ImageHelpers, MissingInputsGiveNull)
{
    KOS_POINTF hot{1, 1};
    EXPECT_EQ(KDKCreateBitmapFromImage(nullptr), nullptr);
    EXPECT_EQ(KDKCreateIconFromImage(nullptr, nullptr), nullptr);
    EXPECT_EQ(KDKCreateIconFromImage(&hot, nullptr), nullptr);
    EXPECT_EQ(KDKCreateImageFromIcon(nullptr), nullptr);
    EXPECT_EQ(KDKCreateImageFromIcon(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW))), nullptr); // no bitmaps
    EXPECT_EQ(KDKCreateImageFromBitmap(nullptr), nullptr);
}

TEST(ImageHelpers, PngImageTypeIsEmptyWithoutAnImageManager)
{
    // The test host runs the window module without the graphics module's image manager.
    KDKPtr<KOSInterface> service;
    ASSERT_FALSE(KDKRoot->GetService(&IID_KGSImageManager, &service) && service.IsValid());
    KDKPtr<KOSString> type;
    type.Attach(KWSGetPngImageType());
    ASSERT_TRUE(type.IsValid());
    EXPECT_EQ(std::u16string(type->GetBuffer()), u"");
}

TEST(WindowIcons, SetIconTakesSixteenAndThirtyTwoPixelImagesOnly)
{
    KWSWindow* window = MakeWindow(100, 100, 200, 150);
    ASSERT_NE(window, nullptr);
    const HWND hwnd = CoreOf(window)->GetHandle();
    const auto icon = [&](WPARAM which) { return reinterpret_cast<HICON>(SendMessage(hwnd, WM_GETICON, which, 0)); };
    const struct {
        uint32_t width, height;
        bool taken;
    } cases[] = {{16, 16, true}, {32, 32, true}, {20, 20, false}, {16, 32, false}, {48, 48, false}};
    for (const auto& c : cases) {
        const HICON smallBefore = icon(ICON_SMALL), bigBefore = icon(ICON_BIG);
        KDKPtr<KGSBitmapImage> image = MakeImage(c.width, c.height, Pattern(c.width, c.height));
        EXPECT_EQ(window->SetIcon(image.Get()), c.taken) << c.width << "x" << c.height;
        const bool small = c.taken && c.width == 16, big = c.taken && c.width == 32;
        EXPECT_EQ(icon(ICON_SMALL) != smallBefore, small) << c.width;
        EXPECT_EQ(icon(ICON_BIG) != bigBefore, big) << c.width;
        if (c.taken) {
            KDKPtr<KGSBitmapImage> shown;
            shown.Attach(KDKCreateImageFromIcon(icon(small ? ICON_SMALL : ICON_BIG)));
            ASSERT_TRUE(shown.IsValid());
            EXPECT_EQ(PixelsOf(shown.Get()), Pattern(c.width, c.height));
        }
    }
    const HICON replaced = icon(ICON_SMALL);
    EXPECT_TRUE(window->SetIcon(MakeImage(16, 16, Pattern(16, 16)).Get()));
    EXPECT_FALSE(DestroyIcon(replaced)); // the replaced icon was destroyed with its replacement
    EXPECT_TRUE(window->SetIcon(nullptr));
    EXPECT_EQ(icon(ICON_SMALL), nullptr);
    EXPECT_EQ(icon(ICON_BIG), nullptr);
    window->Close();
    window->Release();
    Drain();
}

TEST(WindowIcons, SetCursorIsWhatTheWindowShowsOnSetCursor)
{
    KWSWindow* window = MakeWindow(300, 300, 200, 150);
    ASSERT_NE(window, nullptr);
    const HWND hwnd = CoreOf(window)->GetWindowHandle();
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    Mouse(0, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    Drain();
    const HCURSOR arrow = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    SetCursor(arrow);

    // Shown at once while the pointer is over the window, with the hot spot moved to the centred
    // picture.
    ASSERT_TRUE(window->SetCursor(MakeImage(16, 16, Pattern(16, 16)).Get(), 4, 4));
    const HCURSOR own = GetCursor();
    ASSERT_NE(own, arrow);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(own, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(info.fIcon, FALSE);
    EXPECT_EQ(info.xHotspot, static_cast<DWORD>(4 + (GetSystemMetrics(SM_CXICON) - 16) / 2));

    // The window procedure puts it back for the client area only.
    SetCursor(arrow);
    EXPECT_EQ(SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(HTCLIENT), WM_MOUSEMOVE)), 1);
    EXPECT_EQ(GetCursor(), own);
    SetCursor(arrow);
    SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(HTVSCROLL), WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), arrow);

    // Null: the arrow at once for the focused window, and the own cursor is gone.
    window->SetFocus();
    Drain();
    SetCursor(own);
    EXPECT_TRUE(window->SetCursor(nullptr, 0, 0));
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_FALSE(DestroyCursor(own));
    SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(HTCLIENT), WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), arrow);
    window->Close();
    window->Release();
    Drain();
}
