// The window system services under an X server: a capture of the screen reads what a window
// shows, and synthesized mouse input moves the real pointer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ShellCommand.h"
#include "FramekitX11Test.h"
#include "../tests/WindowSystemServices.h"
#include "KWSWindowSystemImpl.h"
#include "TemporaryInstall.h"
#include "kgs/KGSImage.h"
#include "kpl/display.h"
#include "kpl/gdiplus.h"
#include "kws/KWSKeys.h"

namespace {

// The window system on the X display, with the core loaded from a temporary install.
class WindowSystemX11 : public FramekitX11Test<WindowSystemX11> {
public:
    static constexpr const char* kInstallName = "framekit-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        services.Attach(new TestWindowServices);
    }
    KDKPtr<TestWindowServices> services;
};

// A top-level window that paints itself red.
kpl::HWND MakeRedWindow(int x, int y, int width, int height)
{
    static bool registered = false;
    if (!registered) {
        kpl::WNDCLASS wc{};
        wc.lpfnWndProc = [](kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam) -> kpl::LRESULT {
            if (message != kpl::WM_PAINT) return kpl::DefWindowProc(hwnd, message, wParam, lParam);
            kpl::PAINTSTRUCT paint{};
            kpl::HDC dc = kpl::BeginPaint(hwnd, &paint);
            kpl::RECT client{};
            kpl::GetClientRect(hwnd, &client);
            if (auto graphics = kpl::gdiplus::Graphics::FromHDC(dc)) {
                graphics->FillRectangle(0xFFFF0000, kpl::gdiplus::RectF{0, 0, static_cast<float>(client.right),
                                                                         static_cast<float>(client.bottom)});
            }
            kpl::EndPaint(hwnd, &paint);
            return 0;
        };
        wc.lpszClassName = u"WindowSystemX11Red";
        registered = kpl::RegisterClass(&wc) != 0;
    }
    return kpl::CreateWindowEx(kpl::WS_EX_TOPMOST, u"WindowSystemX11Red", u"red", kpl::WS_POPUP | kpl::WS_VISIBLE, x,
                               y, width, height, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

TEST_F(WindowSystemX11, CapturingTheScreenReadsTheRedWindow)
{
    kpl::HWND red = MakeRedWindow(100, 120, 200, 150);
    ASSERT_NE(red, nullptr);
    kpl::UpdateWindow(red);
    FramekitHost::Pump(700);

    KDKPtr<KGSImage> image;
    ASSERT_TRUE(services->CaptureScreen(150, 160, 190, 190, &image));
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
    ASSERT_EQ(bitmap->GetWidth(), 40u);
    ASSERT_EQ(bitmap->GetHeight(), 30u);
    std::vector<uint32_t> pixels(40 * 30);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    size_t red_pixels = 0;
    for (uint32_t pixel : pixels) red_pixels += pixel == 0xFFFF0000u ? 1 : 0;
    EXPECT_EQ(red_pixels, pixels.size()) << "first pixel 0x" << std::hex << pixels[0];

    kpl::DestroyWindow(red);
    FramekitHost::Pump(100);
}

TEST_F(WindowSystemX11, MouseInputMovesThePointer)
{
    ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
    auto pointer = [] {
        const std::string where = RunCommand("xdotool getmouselocation");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(where, match, std::regex("x:(-?[0-9]+) y:(-?[0-9]+)"))) << where;
        return match.empty() ? std::pair{-1, -1} : std::pair{std::stoi(match[1]), std::stoi(match[2])};
    };
    services->SendMouseDown(KWS_KEY_LEFT_BUTTON, 321, 234);
    FramekitHost::Pump(200);
    services->SendMouseUp(KWS_KEY_LEFT_BUTTON, 321, 234);
    FramekitHost::Pump(200);
    EXPECT_EQ(pointer(), (std::pair{321, 234}));

    // A move with a key that is no mouse key sends nothing; with key 0 the pointer moves.
    services->SendMouseMove(75, 40, 50);
    FramekitHost::Pump(200);
    EXPECT_EQ(pointer(), (std::pair{321, 234}));
    services->SendMouseMove(0, 40, 50);
    FramekitHost::Pump(200);
    EXPECT_EQ(pointer(), (std::pair{40, 50}));
}
