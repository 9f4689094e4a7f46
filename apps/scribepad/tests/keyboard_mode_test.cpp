// The keyboard mode: started, adopted and closed from the tray, followed at each timer tick (a
// keyboard that ends as it starts turns it off), taken over when the keyboard is opened by hand
// while another mode is current, and ended with the text tools.
#include "ScribepadTest.h"

#include <string_view>

namespace {

using KeyboardModeTest = ScribepadTest;

bool Is(const char16_t* a, std::u16string_view b) { return a != nullptr && b == a; }

TEST_F(KeyboardModeTest, WithoutRecognizerTheStoredPadFallsBackToKeyboardAndTheMenuHasNoInkItems)
{
    StoreTool(KSA_TOOL_WRITING_PAD);
    auto pad = MakePad();
    ASSERT_NE(pad->Window(), nullptr);
    EXPECT_EQ(pad->CurrentMode(), pad->KeyboardId());
    EXPECT_FALSE(pad->InkItemsPresent());
    const std::vector<uint16_t> items = MenuItems(pad.get());
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], pad->KeyboardId());
    EXPECT_EQ(items[2], pad->HelpId());
    EXPECT_EQ(items[4], pad->ExitId());
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_INACTIVE"));
    EXPECT_TRUE(pad->Menu()->IsItemChecked(pad->KeyboardId()));
}

TEST_F(KeyboardModeTest, TrayClicksStartTheKeyboardAndCloseItsWindow)
{
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_EQ(keyboard.starts, 1);
    EXPECT_TRUE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_ACTIVE"));
    EXPECT_TRUE(pad->Menu()->IsItemEnabled(pad->ExitId()));

    // Until the window has shown once, ticks keep the mode on.
    pad->OnTimer();
    pad->OnTimer();
    EXPECT_TRUE(pad->IsModeActive());
    keyboard.window = 0x500003;
    pad->OnTimer();

    pad->OnTrayCommand(pad->KeyboardId());
    EXPECT_EQ(keyboard.closes, std::vector<uint32_t>{0x500003});
    EXPECT_EQ(keyboard.starts, 1);
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_INACTIVE"));
}

TEST_F(KeyboardModeTest, ARunningKeyboardIsAdoptedWithoutASecondStart)
{
    auto pad = MakePad();
    keyboard.window = 0x500004;
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_EQ(keyboard.starts, 0);
    EXPECT_TRUE(pad->IsModeActive());
}

TEST_F(KeyboardModeTest, AFailedStartShowsTheErrorAndLeavesTheModeOff)
{
    keyboard.startSucceeds = false;
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_EQ(keyboard.reasons, std::vector<KSA_KEYBOARD_FAILURE>{KSA_KEYBOARD_FAILURE::NotStarted});
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_INACTIVE"));
    EXPECT_TRUE(pad->Menu()->IsItemEnabled(pad->ExitId()));
    EXPECT_EQ(pad->CurrentMode(), pad->KeyboardId());
}

TEST_F(KeyboardModeTest, AKeyboardThatEndsAsItStartsTurnsTheModeOffAndSaysWhy)
{
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    pad->OnTimer();
    ASSERT_TRUE(pad->IsModeActive());
    keyboard.startFailed = true;
    pad->OnTimer();
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_INACTIVE"));
    EXPECT_EQ(keyboard.reasons, std::vector<KSA_KEYBOARD_FAILURE>{KSA_KEYBOARD_FAILURE::EndedAtStart});
    // One click starts it again.
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_EQ(keyboard.starts, 2);
    EXPECT_TRUE(pad->IsModeActive());
}

TEST_F(KeyboardModeTest, TheKeyboardsTheTextToolsStartedEndWithThem)
{
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_EQ(keyboard.ends, 0);
    pad.reset();
    EXPECT_EQ(keyboard.ends, 1);
}

TEST_F(KeyboardModeTest, TicksFollowAKeyboardOpenedAndClosedByHand)
{
    auto pad = MakePad();
    keyboard.window = 0x500005;
    pad->OnTimer();
    EXPECT_TRUE(pad->IsModeActive());
    EXPECT_EQ(keyboard.starts, 0);
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_ACTIVE"));
    keyboard.window = 0;
    pad->OnTimer();
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(Is(pad->TrayImage(), u"IMAGE_KEYBOARD_INACTIVE"));
}

TEST_F(KeyboardModeTest, AKeyboardOpenedWhileThePadIsActiveTakesOverAndIsStored)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    auto pad = MakePad();
    ASSERT_EQ(pad->CurrentMode(), pad->WritingPadId());
    pad->OnTrayCommand(pad->TrayIcon());
    ASSERT_TRUE(pad->Window()->IsVisible());
    keyboard.window = 0x500006;
    pad->OnTimer();
    EXPECT_EQ(pad->CurrentMode(), pad->KeyboardId());
    EXPECT_TRUE(pad->IsModeActive());
    EXPECT_FALSE(pad->Window()->IsVisible());
    EXPECT_EQ(keyboard.starts, 0);
    EXPECT_EQ(StoredTool(), KSA_TOOL_KEYBOARD);
    EXPECT_TRUE(pad->Menu()->IsItemChecked(pad->KeyboardId()));
    EXPECT_FALSE(pad->Menu()->IsItemChecked(pad->WritingPadId()));
}

TEST_F(KeyboardModeTest, ChoosingAKeyboardThatFailsKeepsThePreviousMode)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    keyboard.startSucceeds = false;
    auto pad = MakePad();
    pad->OnTrayCommand(pad->KeyboardId());
    EXPECT_EQ(keyboard.errors, 1);
    EXPECT_EQ(pad->CurrentMode(), pad->WritingPadId());
    EXPECT_EQ(StoredTool(), KSA_TOOL_WRITING_PAD);
}

TEST_F(KeyboardModeTest, TheTimerTicksEvery200Milliseconds)
{
    auto pad = MakePad();
    keyboard.window = 0x500007;
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return pad->IsModeActive(); }, 1000));
}

} // namespace
