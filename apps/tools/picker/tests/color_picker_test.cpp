// The screen colour picker on the headless display: what starting freezes and covers, which
// endings pick and which cancel, the swatch, a second start, and a listener that lets the picker
// go from its own event.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "PickerTest.h"
#include "kpl/input.h"
#include "kws/KWSKeys.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
// The colour window's halves: red around (250, 250), blue around (450, 250).
constexpr int kRedX = 250, kBlueX = 450, kColourY = 250;

kpl::HWND PickerHandle(KSAColorPickerWindow* picker)
{
    float x = 0, y = 0;
    picker->GetWindow()->GetPosition(&x, &y);
    return kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 5, static_cast<int>(y) + 5});
}

void StartPicking(KSAColorPickerWindow* picker)
{
    // Sent: picking has started when the call returns.
    KDKWindowSystem->SendCommand(picker->GetWindow(), KSA_COLOR_PICKER_START, KWS_SENDCOMMAND_SEND);
    ASSERT_TRUE(picker->IsPicking());
    // The pointer comes into the window (the window system's first move is an entry, not a move).
    kpl::PostMessage(PickerHandle(picker), kpl::WM_MOUSEMOVE, 0, kpl::MAKELPARAM(1, 1));
    PickerDrain();
}

void PostMouse(kpl::HWND hwnd, kpl::UINT message, int x, int y)
{
    kpl::PostMessage(hwnd, message, 0, kpl::MAKELPARAM(static_cast<kpl::WORD>(x), static_cast<kpl::WORD>(y)));
}

// The pixel of a window's painted image, un-premultiplied for opaque pixels.
uint32_t PaintedPixel(kpl::HWND hwnd, int x, int y)
{
    kpl::WindowImage image{};
    if (!kpl::GetWindowImage(kpl::GetAncestor(hwnd, kpl::GA_ROOT), &image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
    return image.pixels[static_cast<size_t>(y) * (image.stride / 4) + static_cast<size_t>(x)];
}

class ColorPickerTest : public PickerFixture {
protected:
    void SetUp() override { MakePicker(); }
    void TearDown() override { DropPicker(); }

    // Two monitors side by side.
    PickerMonitors monitors{{{{0, 0, 1024, 768}, {0, 0, 1024, 728}}, {{1024, 0, 2048, 900}, {1024, 0, 2048, 900}}}};
    PickerColourWindow colours{200, 150, 400, 200, kRed, kBlue};
};

} // namespace

TEST_F(ColorPickerTest, StartingCoversTheVirtualScreenWithTheFrozenScreen)
{
    KWSWindow* window = picker->GetWindow();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(log->codes, std::vector<uint32_t>{}); // nothing before the start
    StartPicking(picker.Get());
    EXPECT_EQ(log->codes, std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED});
    EXPECT_TRUE(picker->IsPicking());
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(window->IsFullScreen());
    float x = -1, y = -1, width = 0, height = 0;
    window->GetPosition(&x, &y);
    window->GetSize(&width, &height);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(width, 2048.0f); // both monitors
    EXPECT_EQ(height, 900.0f);

    // The screen is frozen: the picker still shows red where the window has turned green since.
    colours.Repaint(kGreen, kGreen);
    const kpl::HWND hwnd = PickerHandle(picker.Get());
    ASSERT_NE(hwnd, colours.hwnd);
    picker->GetWindow()->Redraw(KWS_REDRAW_NOW, nullptr);
    EXPECT_EQ(PaintedPixel(hwnd, kRedX, kColourY), kRed);
    EXPECT_EQ(PaintedPixel(hwnd, kBlueX, kColourY), kBlue);
}

TEST_F(ColorPickerTest, ALeftClickPicksTheColourUnderTheReleasePoint)
{
    StartPicking(picker.Get());
    const kpl::HWND hwnd = PickerHandle(picker.Get());
    PostMouse(hwnd, kpl::WM_MOUSEMOVE, kBlueX, kColourY);
    ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetColor() == kBlue; }));
    // Released over red without a move there first.
    PostMouse(hwnd, kpl::WM_LBUTTONUP, kRedX, kColourY);
    ASSERT_TRUE(PickerPumpUntil([&] { return log->codes.size() == 2; }));
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_PICKED}));
    EXPECT_EQ(log->colours.back(), kRed);
    EXPECT_EQ(picker->GetColor(), kRed);
    EXPECT_FALSE(picker->IsPicking());
    EXPECT_FALSE(picker->GetWindow()->IsVisible());
    EXPECT_FALSE(picker->GetWindow()->IsFullScreen());
}

TEST_F(ColorPickerTest, OtherButtonsEscapeAndCommandOneCancel)
{
    struct Ending {
        const char* name;
        std::function<void(kpl::HWND)> end;
    };
    KSAColorPickerWindow* p = picker.Get();
    const std::vector<Ending> endings = {
        {"right button", [](kpl::HWND hwnd) { PostMouse(hwnd, kpl::WM_RBUTTONUP, kRedX, kColourY); }},
        {"escape", [](kpl::HWND hwnd) { kpl::PostMessage(hwnd, kpl::WM_KEYDOWN, kpl::VK_ESCAPE, 0); }},
        {"command 1",
         [p](kpl::HWND) {
             KDKWindowSystem->SendCommand(p->GetWindow(), KSA_COLOR_PICKER_CANCEL, KWS_SENDCOMMAND_POST);
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        log->codes.clear();
        StartPicking(picker.Get());
        const kpl::HWND hwnd = PickerHandle(picker.Get());
        PostMouse(hwnd, kpl::WM_MOUSEMOVE, kBlueX, kColourY);
        ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetColor() == kBlue; }));
        ending.end(hwnd);
        ASSERT_TRUE(PickerPumpUntil([&] { return log->codes.size() == 2; }));
        EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_CANCELLED}));
        EXPECT_FALSE(picker->GetWindow()->IsVisible());
        // A key other than Escape, and ending again while idle, change nothing.
        kpl::PostMessage(hwnd, kpl::WM_KEYDOWN, 'A', 0);
        KDKWindowSystem->SendCommand(picker->GetWindow(), KSA_COLOR_PICKER_CANCEL, KWS_SENDCOMMAND_SEND);
        PickerDrain();
        EXPECT_EQ(log->codes.size(), 2u);
    }
}

TEST_F(ColorPickerTest, ACloseRequestPicksAndTheWindowStaysForTheNextUse)
{
    StartPicking(picker.Get());
    const kpl::HWND hwnd = PickerHandle(picker.Get());
    PostMouse(hwnd, kpl::WM_MOUSEMOVE, kBlueX, kColourY);
    ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetColor() == kBlue; }));
    const uint32_t id = picker->GetWindow()->GetID();
    picker->GetWindow()->Close();
    ASSERT_TRUE(PickerPumpUntil([&] { return log->codes.size() == 2; }));
    EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_PICKED);
    EXPECT_EQ(log->colours.back(), kBlue);
    PickerDrain();
    EXPECT_TRUE(kpl::IsWindow(hwnd)); // refused

    StartPicking(picker.Get());
    EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_STARTED);
    EXPECT_EQ(picker->GetWindow()->GetID(), id);
    EXPECT_TRUE(picker->GetWindow()->IsVisible());
}

TEST_F(ColorPickerTest, StartingTwiceCapturesAgainInTheSameWindow)
{
    StartPicking(picker.Get());
    const kpl::HWND first = PickerHandle(picker.Get());
    const uint32_t id = picker->GetWindow()->GetID();
    colours.Repaint(kGreen, kGreen);
    StartPicking(picker.Get());
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_STARTED}));
    EXPECT_EQ(picker->GetWindow()->GetID(), id);
    EXPECT_EQ(PickerHandle(picker.Get()), first);
    EXPECT_TRUE(picker->GetWindow()->IsFullScreen());
    EXPECT_EQ(PaintedPixel(first, kRedX, kColourY), kGreen); // the new capture is shown

    PostMouse(first, kpl::WM_LBUTTONUP, kRedX, kColourY);
    ASSERT_TRUE(PickerPumpUntil([&] { return log->codes.size() == 3; }));
    EXPECT_EQ(picker->GetColor(), kGreen);
}

TEST_F(ColorPickerTest, TheSwatchFollowsThePointerAndShowsTheColour)
{
    StartPicking(picker.Get());
    const kpl::HWND hwnd = PickerHandle(picker.Get());
    PostMouse(hwnd, kpl::WM_MOUSEMOVE, kRedX, kColourY);
    ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetColor() == kRed; }));
    const KOSRECT swatch = picker->GetSwatch();
    EXPECT_EQ(swatch.left, kRedX + 14.0f);
    EXPECT_EQ(swatch.top, kColourY - 38.0f);
    EXPECT_EQ(swatch.right, kRedX + 38.0f);
    EXPECT_EQ(swatch.bottom, kColourY - 14.0f);
    // Its centre shows the colour over the desktop; its rim is the outline.
    const uint32_t desktop = PaintedPixel(hwnd, 1500, 700);
    ASSERT_NE(desktop, kRed);
    const int cx = kRedX + 26, cy = kColourY - 26;
    EXPECT_EQ(PaintedPixel(hwnd, cx, cy), kRed);

    // Near the top edge the swatch lies partly above the screen; it is drawn where it falls.
    PostMouse(hwnd, kpl::WM_MOUSEMOVE, 1500, 20);
    ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetSwatch().top == -18.0f; }));
    EXPECT_EQ(picker->GetColor(), desktop);
    bool outlined = false; // the visible lower rim of the swatch, above the pointer
    for (int y = 0; y < 8; ++y) outlined = outlined || PaintedPixel(hwnd, 1526, y) != desktop;
    EXPECT_TRUE(outlined);
    EXPECT_EQ(PaintedPixel(hwnd, 1526, 12), desktop); // below the swatch
    EXPECT_EQ(PaintedPixel(hwnd, cx, cy), kRed); // the old swatch is gone: the frozen red again
}

TEST_F(ColorPickerTest, AListenerMayReleaseThePickerOnItsEvent)
{
    // The listener's owner lets the picker go from inside the handler that cast the event: the
    // started event comes in the middle of the start, the picked one at the end of the click. The
    // handler finishes on a live object (the sanitizer build checks), and the picker goes after.
    for (const uint32_t releaseOn : {KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_PICKED}) {
        SCOPED_TRACE(releaseOn);
        if (!picker.IsValid()) MakePicker();
        KSAColorPickerWindow* raw = picker.Get();
        log->onEvent = [&](uint32_t code) {
            if (code != releaseOn) return;
            raw->RemoveListener(log->listener.Get());
            log->Forget();
            picker.Reset();
        };
        float x = 0, y = 0;
        raw->GetWindow()->GetPosition(&x, &y);
        KDKWindowSystem->SendCommand(raw->GetWindow(), KSA_COLOR_PICKER_START, KWS_SENDCOMMAND_SEND);
        kpl::HWND hwnd = kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 5, static_cast<int>(y) + 5});
        if (picker.IsValid()) {
            PostMouse(hwnd, kpl::WM_LBUTTONUP, kBlueX, kColourY);
            ASSERT_TRUE(PickerPumpUntil([&] { return !picker.IsValid(); }));
            EXPECT_EQ(log->colours.back(), kBlue);
        }
        EXPECT_EQ(log->codes.back(), releaseOn);
        PickerDrain();
        EXPECT_FALSE(picker.IsValid());
        EXPECT_FALSE(kpl::IsWindow(hwnd)); // the last release closed the window
    }
}

TEST_F(ColorPickerTest, DestroyingWhilePickingCancelsAndOnlyTheBaseInterfaceIsAnswered)
{
    void* out = nullptr;
    ASSERT_TRUE(picker->QueryInterface(&IID_KOSInterface, &out));
    EXPECT_EQ(out, static_cast<KOSInterface*>(static_cast<KOSEventCaster*>(picker.Get())));
    picker->Release();
    EXPECT_FALSE(picker->QueryInterface(&IID_KOSEventCaster, &out));
    EXPECT_EQ(out, nullptr);

    StartPicking(picker.Get());
    const kpl::HWND hwnd = PickerHandle(picker.Get());
    picker.Reset(); // the log still listens
    log->Forget();
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_CANCELLED}));
    PickerDrain();
    EXPECT_FALSE(kpl::IsWindow(hwnd));
}
