// The screen colour picker on the X display, driven by xdotool: the screen is read from the X
// server, a left click picks the colour under it, a right click and Escape cancel, Alt+F4 picks and
// leaves the window for the next start, and a second start keeps one full-screen window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PickerTest.h"
#include "ShellCommand.h"
#include "kpl/monitor.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kX11Red = 0xFFFF0000, kX11Blue = 0xFF0000FF;
// The colour window's halves: red around (250, 250), blue around (450, 250).
constexpr int kX11RedX = 250, kX11BlueX = 450, kX11ColourY = 250;

void Xdotool(const std::string& arguments)
{
    EXPECT_EQ(RunCommandStatus("xdotool " + arguments), 0) << arguments;
}

// Visible top-level windows of this process that cover the whole virtual screen.
int FullScreenWindows()
{
    struct Count {
        kpl::RECT screen;
        int n;
    } count{{kpl::GetSystemMetrics(kpl::SM_XVIRTUALSCREEN), kpl::GetSystemMetrics(kpl::SM_YVIRTUALSCREEN),
             kpl::GetSystemMetrics(kpl::SM_CXVIRTUALSCREEN), kpl::GetSystemMetrics(kpl::SM_CYVIRTUALSCREEN)},
            0};
    kpl::EnumWindows(
        [](kpl::HWND hwnd, kpl::LPARAM data) -> kpl::BOOL {
            auto* c = reinterpret_cast<Count*>(data);
            kpl::RECT r{};
            if (kpl::IsWindowVisible(hwnd) && kpl::GetWindowRect(hwnd, &r) && r.left == c->screen.left &&
                r.top == c->screen.top && r.right - r.left == c->screen.right && r.bottom - r.top == c->screen.bottom)
                ++c->n;
            return true;
        },
        reinterpret_cast<kpl::LPARAM>(&count));
    return count.n;
}

class ColorPickerX11 : public PickerFixture {
protected:
    void SetUp() override
    {
        if (!PickerCoreRuns()) GTEST_SKIP() << "no X display";
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        colours = std::make_unique<PickerColourWindow>(200, 150, 400, 200, kX11Red, kX11Blue);
        PickerPumpUntil([] { return false; }, 300);
        MakePicker();
    }
    void TearDown() override
    {
        if (!PickerCoreRuns()) return;
        DropPicker();
        colours.reset();
    }

    // Starts picking and waits until the picker's window shows, with the pointer over blue.
    void StartOverBlue()
    {
        Xdotool("mousemove " + std::to_string(kX11BlueX) + " " + std::to_string(kX11ColourY));
        const size_t before = log->codes.size();
        KDKWindowSystem->SendCommand(picker->GetWindow(), KSA_COLOR_PICKER_START, KWS_SENDCOMMAND_SEND);
        ASSERT_EQ(log->codes.size(), before + 1);
        EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_STARTED);
        ASSERT_TRUE(PickerPumpUntil([&] { return picker->GetWindow()->IsVisible(); }));
        PickerPumpUntil([] { return false; }, 300);
        EXPECT_EQ(picker->GetColor(), kX11Blue);
    }
    // Waits for the picker's next event after `count` events.
    bool Ended(size_t count)
    {
        return PickerPumpUntil([&] { return log->codes.size() > count; }) && !picker->IsPicking();
    }

    std::unique_ptr<PickerColourWindow> colours;
};

} // namespace

TEST_F(ColorPickerX11, ALeftClickPicksTheColourOfTheClickPoint)
{
    StartOverBlue();
    EXPECT_EQ(FullScreenWindows(), 1);
    const size_t count = log->codes.size();
    Xdotool("mousemove " + std::to_string(kX11RedX) + " " + std::to_string(kX11ColourY) + " click 1");
    ASSERT_TRUE(Ended(count));
    EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_PICKED);
    EXPECT_EQ(log->colours.back(), kX11Red);
    EXPECT_FALSE(picker->GetWindow()->IsVisible());
}

TEST_F(ColorPickerX11, ARightClickAndEscapeCancel)
{
    for (const char* ending : {"click 3", "key Escape"}) {
        SCOPED_TRACE(ending);
        StartOverBlue();
        const size_t count = log->codes.size();
        Xdotool(ending);
        ASSERT_TRUE(Ended(count));
        EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_CANCELLED);
        EXPECT_FALSE(picker->GetWindow()->IsVisible());
    }
}

TEST_F(ColorPickerX11, AltF4PicksAndKeepsTheWindowForTheNextStart)
{
    StartOverBlue();
    const uint32_t id = picker->GetWindow()->GetID();
    const size_t count = log->codes.size();
    Xdotool("key alt+F4");
    ASSERT_TRUE(Ended(count));
    EXPECT_EQ(log->codes.back(), KSA_COLOR_PICKER_PICKED);
    EXPECT_EQ(log->colours.back(), kX11Blue);
    PickerPumpUntil([] { return false; }, 200);

    StartOverBlue();
    EXPECT_EQ(picker->GetWindow()->GetID(), id);
    EXPECT_EQ(FullScreenWindows(), 1);
}

TEST_F(ColorPickerX11, StartingTwiceKeepsOneFullScreenWindow)
{
    StartOverBlue();
    StartOverBlue();
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED, KSA_COLOR_PICKER_STARTED}));
    EXPECT_EQ(FullScreenWindows(), 1);
    const size_t count = log->codes.size();
    Xdotool("click 1");
    ASSERT_TRUE(Ended(count));
    EXPECT_EQ(log->colours.back(), kX11Blue);
    EXPECT_EQ(FullScreenWindows(), 0);
}
