// Device to mouse: pen strokes and buttons of the current device become mouse and key input
// through an identity calibration of a 1024 x 768 monitor.
#include "InteractiveTest.h"

namespace {

using Input = FakeWindowSystem::Input;

class DeviceToMouseTest : public InteractiveTest {
protected:
    void SetUp() override
    {
        InteractiveTest::SetUp();
        board = Board(300 + ++s_serial);
        MakeManager();
        EnableWithIdentity(board.Get());
        pen = Pen(40 + s_serial);
        shift = SurfaceShift(board.Get());
    }
    // A pen event at a point of the screen (the calibration is the identity).
    void At(uint32_t code, KCSPen* which, float x, float y, uint32_t buttons)
    {
        CastPen(board.Get(), code, which, x - shift, y, buttons);
    }
    bool WaitForClicks(size_t count)
    {
        return WaitUntil([&] { return window->Clicks().size() >= count; });
    }
    static inline uint32_t s_serial = 0;
    KDKPtr<KCSDevice> board;
    KDKPtr<KCSPen> pen;
    float shift = 0;
};

} // namespace

TEST_F(DeviceToMouseTest, ATapGivesDownAndUpAtOnePoint)
{
    At(KCS_INPUT_DOWN, pen.Get(), 100, 100, 0x2);
    At(KCS_INPUT_MOVE, pen.Get(), 100.2f, 100.1f, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 100.2f, 100.1f, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(window->Clicks(), (std::vector<Input>{{'D', 0x93, 100, 100}, {'U', 0x93, 100, 100}}));
    // A stroke leaves the spot: the pointer follows it.
    window->ClearInputs();
    At(KCS_INPUT_DOWN, pen.Get(), 200, 200, 0x2);
    At(KCS_INPUT_MOVE, pen.Get(), 210, 205, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 220, 210, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    const auto inputs = window->Inputs();
    EXPECT_EQ(inputs.front(), (Input{'D', 0x93, 200, 200}));
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), Input{'M', 0x93, 210, 205}), inputs.end());
    EXPECT_EQ(inputs.back(), (Input{'U', 0x93, 220, 210}));
    EXPECT_NE(board->GetStyle() & KCS_STYLE_ANYWHERE, 0u) << "the driven device takes input anywhere";
}

TEST_F(DeviceToMouseTest, ARightClickSetByAClientAppliesToOnePress)
{
    ManagerEventLog log(manager.Get());
    ASSERT_TRUE(manager->SetClickCommand(KIS_CLICK_RIGHT));
    At(KCS_INPUT_DOWN, pen.Get(), 50, 60, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 50, 60, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(window->Clicks(), (std::vector<Input>{{'D', 0x94, 50, 60}, {'U', 0x94, 50, 60}}));
    ASSERT_TRUE(WaitUntil([&] { return manager->GetClickCommand() == KIS_CLICK_LEFT; }));
    window->ClearInputs();
    At(KCS_INPUT_DOWN, pen.Get(), 50, 60, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 50, 60, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(window->Clicks()[0].key, 0x93);
}

TEST_F(DeviceToMouseTest, ASecondPenIsIgnoredWhileTheFirstIsDown)
{
    KDKPtr<KCSPen> second = Pen(90 + s_serial);
    At(KCS_INPUT_DOWN, pen.Get(), 10, 10, 0x2);
    At(KCS_INPUT_DOWN, second.Get(), 500, 500, 0x2);
    At(KCS_INPUT_MOVE, second.Get(), 510, 510, 0x2);
    At(KCS_INPUT_UP, second.Get(), 510, 510, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 10, 10, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(window->Clicks(), (std::vector<Input>{{'D', 0x93, 10, 10}, {'U', 0x93, 10, 10}}));
    for (const Input& i : window->Inputs()) EXPECT_LT(i.x, 500.0f);
}

TEST_F(DeviceToMouseTest, AChangedMonitorScalesOffsetsAndClamps)
{
    window->SetMonitors({{100, 50, 2148, 1586}});
    window->CastDisplayChange();
    // Once the manager has replaced the object, points are doubled and moved by (100, 50).
    ASSERT_TRUE(WaitUntil([&] {
        window->ClearInputs();
        At(KCS_INPUT_DOWN, pen.Get(), 512, 384, 0x2);
        At(KCS_INPUT_UP, pen.Get(), 512, 384, 0x2);
        if (!WaitUntil([&] { return window->Clicks().size() >= 2; }, 2)) return false;
        return window->Clicks()[0] == Input{'D', 0x93, 1124, 818};
    })) << ::testing::PrintToString(window->Clicks());
    window->ClearInputs();
    At(KCS_INPUT_DOWN, pen.Get(), 1100, -40, 0x2);
    At(KCS_INPUT_UP, pen.Get(), 1100, -40, 0x2);
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(window->Clicks()[0], (Input{'D', 0x93, 2148, 50}));
}

TEST_F(DeviceToMouseTest, AButtonBoundToAKeyCommandSendsTheKeysOncePerPress)
{
    manager->AddCommand(u"Ctrl+K", u"KIS_CMD_CTRL_0x1A", nullptr);
    ASSERT_TRUE(manager->SetPenCommand(0x4, u"KIS_CMD_CTRL_0x1A", 0));
    const std::vector<Input> once = {{'k', 79, 0, 0}, {'k', 0x1A, 0, 0}, {'K', 0x1A, 0, 0}, {'K', 79, 0, 0}};
    ASSERT_TRUE(WaitUntil([&] {
        window->ClearInputs();
        At(KCS_INPUT_DOWN, pen.Get(), 30, 30, 0x4);
        At(KCS_INPUT_MOVE, pen.Get(), 31, 30, 0x4);
        At(KCS_INPUT_UP, pen.Get(), 31, 30, 0x4);
        // The tip's binding is the marker that all three were handled.
        At(KCS_INPUT_DOWN, pen.Get(), 5, 5, 0x2);
        At(KCS_INPUT_UP, pen.Get(), 5, 5, 0x2);
        return WaitUntil([&] { return window->Clicks().size() >= 2; }, 2) && window->Keys() == once;
    }));
    EXPECT_EQ(window->Clicks().size(), 2u) << "the key command gave no mouse button";
}

TEST_F(DeviceToMouseTest, TheInteractiveButtonWithoutUserBindingStartsACalibration)
{
    manager->AddCommand(u"Shift+A", u"KIS_CMD_SHIFT_0x41", nullptr);
    ASSERT_TRUE(manager->SetFunctionCommand(KIS_INTERACTIVE_BUTTON, u"KIS_CMD_SHIFT_0x41", 0));
    CastButton(board.Get(), KIS_INTERACTIVE_BUTTON);
    const std::vector<Input> keys = {{'k', 78, 0, 0}, {'k', 0x41, 0, 0}, {'K', 0x41, 0, 0}, {'K', 78, 0, 0}};
    ASSERT_TRUE(WaitUntil([&] { return window->Keys() == keys; }));
    EXPECT_TRUE(manager->IsEnabled()) << "a user binding of the button keeps the mode on";
    ASSERT_TRUE(manager->SetFunctionCommand(KIS_INTERACTIVE_BUTTON, nullptr, 0));
    // The manager reads the binding when its thread takes a press, which for the first press may
    // come after the binding went: that press then started a calibration and the next one ends
    // it. So the button is pressed until a calibration runs.
    ASSERT_TRUE(WaitUntil([&] {
        CastButton(board.Get(), KIS_INTERACTIVE_BUTTON);
        return WaitUntil([&] { return !manager->IsEnabled() && manager->GetCalibrationState() == 2; }, 5);
    }));
}

TEST_F(DeviceToMouseTest, ReleasingTheModeWhileTheThreadCallsTheManagerDoesNotDeadlock)
{
    // Every release of a right click makes the thread set the click command on the manager
    // while the test switches the mode off and on.
    for (int i = 0; i < 20; ++i) {
        manager->SetClickCommand(KIS_CLICK_RIGHT);
        At(KCS_INPUT_DOWN, pen.Get(), 10, 10, 0x2);
        At(KCS_INPUT_UP, pen.Get(), 10, 10, 0x2);
        ASSERT_TRUE(manager->SetEnabled(false));
        ASSERT_TRUE(manager->SetEnabled(true));
        ASSERT_TRUE(manager->IsEnabled());
    }
}
