// The tray's mode switching, the pad's placement, its close request and the program's TOGGLE.
#include "ScribepadTest.h"

#include "KDKApplicationCallbackImpl.h"
#include "kos/KOSSystem.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/shellapi.h"

namespace {

using PadModesTest = ScribepadTest;

// Presses a key on the headless display.
void Press(kpl::WORD vk)
{
    for (bool up : {false, true}) {
        kpl::INPUT in{};
        in.type = kpl::INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? kpl::KEYEVENTF_KEYUP : 0;
        kpl::SendInput(1, &in, sizeof(in));
    }
}

// The item to choose from the tray menu: that many Down presses, then Enter, run by a timer
// inside the menu's loop (which ends the menu should it stay open).
int g_downs = 0;
int g_ticks = 0;
void ChooseItem(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    if (++g_ticks == 1) {
        for (int i = 0; i < g_downs; ++i) Press(kpl::VK_DOWN);
        Press(kpl::VK_RETURN);
    } else if (g_ticks > 200) {
        kpl::EndMenu();
    }
}

// A right click on the pad's tray icon, as the notification area reports it, and the menu's
// item `downs` rows down chosen with the keyboard.
void ChooseFromTrayMenu(KSAWritingPadWindow* pad, int downs)
{
    pad->Tray()->SetVisible(true);
    kpl::HWND tray = nullptr;
    kpl::UINT message = 0;
    for (const kpl::NotifyIconState& icon : kpl::GetNotifyIcons())
        if (icon.id == pad->TrayIcon()) {
            tray = icon.hwnd;
            message = icon.callbackMessage;
        }
    ASSERT_NE(tray, nullptr) << "the icon is not in the notification area";
    g_downs = downs;
    g_ticks = 0;
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 20, ChooseItem);
    kpl::PostMessage(tray, message, pad->TrayIcon(), kpl::WM_RBUTTONUP);
    PumpWindowMessagesUntil([] { return g_ticks > 0; }, 5000);
    PumpWindowMessages(50);
    kpl::KillTimer(nullptr, timer);
}

// The menu's commands come with the menu as their window: chosen there, each item does its work.
TEST_F(PadModesTest, ItemsChosenFromTheTrayMenuAreCarriedOut)
{
    const struct {
        int downs; // keyboard, help, exit (separators are passed over)
        int starts, helps, shutdowns;
    } cases[] = {{1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}};
    for (const auto& c : cases) {
        keyboard = {};
        helps = shutdowns = 0;
        auto pad = MakePad();
        ChooseFromTrayMenu(pad.get(), c.downs);
        EXPECT_EQ(keyboard.starts, c.starts) << c.downs;
        EXPECT_EQ(helps, c.helps) << c.downs;
        EXPECT_EQ(shutdowns, c.shutdowns) << c.downs;
    }
}

struct KSA_STORED_PLACE {
    float right;
    float top;
};

TEST_F(PadModesTest, TwoTrayClicksTurnThePadOnAndOffAndAnotherModeTurnsItOff)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    auto pad = MakePad();
    ASSERT_TRUE(pad->InkItemsPresent());
    EXPECT_EQ(MenuItems(pad.get()).size(), 6u);
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_TRUE(pad->IsModeActive());
    EXPECT_TRUE(pad->Window()->IsVisible());
    pad->OnTrayCommand(pad->TrayIcon());
    EXPECT_FALSE(pad->IsModeActive());
    pad->OnTrayCommand(pad->WritingPadId());
    EXPECT_TRUE(pad->IsModeActive());
    pad->OnTrayCommand(pad->KeyboardId());
    EXPECT_FALSE(pad->Window()->IsVisible());
    EXPECT_EQ(pad->CurrentMode(), pad->KeyboardId());
    EXPECT_EQ(keyboard.starts, 1);
    EXPECT_EQ(StoredTool(), KSA_TOOL_KEYBOARD);
}

TEST_F(PadModesTest, HelpAndExitItems)
{
    auto pad = MakePad();
    pad->OnTrayCommand(pad->HelpId());
    pad->OnTrayCommand(pad->ExitId());
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(shutdowns, 1);
}

// A stored place whose pad would not overlap the work area gives the bottom-right place.
TEST_F(PadModesTest, AStoredPlaceOffTheMonitorGivesTheBottomRightPlace)
{
    recognizer = true;
    const struct {
        KSA_STORED_PLACE place;
        bool kept;
    } cases[] = {
        {{600, 300}, true},
        {{1800, 300}, false},    // beyond the right edge
        {{-2000, 300}, false},   // far left: a monitor since unplugged
        {{600, -3000}, false},   // far above
        {{600, 1100}, false},    // below the bottom
    };
    for (const auto& c : cases) {
        ForgetSettings();
        StoreTool(KSA_TOOL_WRITING_PAD);
        ASSERT_TRUE(KDKSetSettingValue(Settings(), KSA_SCRIBEPAD_WINDOW_POSITION, c.place));
        auto pad = MakePad();
        pad->OnTrayCommand(pad->TrayIcon());
        float x = 0, y = 0, w = 0, h = 0;
        pad->Window()->GetPosition(&x, &y);
        pad->Window()->GetSize(&w, &h);
        if (c.kept) {
            EXPECT_EQ(x + w, c.place.right) << c.place.right;
            EXPECT_EQ(y, c.place.top);
        } else {
            EXPECT_EQ(x + w, 1280.0f) << c.place.right << "," << c.place.top;
            EXPECT_LT(y + h, 984.0f);
            EXPECT_GT(y + h, 984.0f - 80.0f);
        }
    }
}

TEST_F(PadModesTest, ThePadPlaceIsStoredWhenTheModeChanges)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    pad->Window()->SetPosition(100, 200);
    float w = 0, h = 0;
    pad->Window()->GetSize(&w, &h);
    pad->OnCommand(pad->Tray(), pad->TrayIcon());
    KSA_STORED_PLACE stored{};
    ASSERT_TRUE(KDKGetSettingValue(Settings(), KSA_SCRIBEPAD_WINDOW_POSITION, stored));
    EXPECT_EQ(stored.right, 100 + w);
    EXPECT_EQ(stored.top, 200);
}

TEST_F(PadModesTest, ClosingTheActivePadHidesItAndTurnsTheModeOff)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    auto pad = MakePad();
    pad->OnTrayCommand(pad->TrayIcon());
    bool cancel = false;
    pad->OnCloseRequest(pad->Window(), &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(pad->Window()->IsVisible());
    EXPECT_FALSE(pad->IsModeActive());
    EXPECT_TRUE(pad->TrayImage() != nullptr && std::u16string_view(pad->TrayImage()) == u"IMAGE_WRITING_PAD_INACTIVE");
}

TEST_F(PadModesTest, ClosingAtShutDownGoesThroughAndKeepsTheMode)
{
    recognizer = true;
    StoreTool(KSA_TOOL_WRITING_PAD);
    bool shuttingDown = true;
    KSA_SCRIBEPAD_LINKS links = Links();
    links.isShuttingDown = [&] { return shuttingDown; };
    auto pad = std::make_unique<KSAWritingPadWindow>(links);
    PumpWindowMessages(10);
    pad->OnTrayCommand(pad->TrayIcon());
    pad->Window()->SetPosition(300, 200);
    bool cancel = false;
    pad->OnCloseRequest(pad->Window(), &cancel);
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(pad->IsModeActive());
    KSA_STORED_PLACE place{};
    ASSERT_TRUE(KDKGetSettingValue(Settings(), KSA_SCRIBEPAD_WINDOW_POSITION, place));
    float width = 0, height = 0;
    pad->Window()->GetSize(&width, &height);
    EXPECT_FLOAT_EQ(place.right, 300 + width);
    EXPECT_FLOAT_EQ(place.top, 200);
}

// A recognizer installed or removed while the program runs: the document model's group 9 events.
TEST_F(PadModesTest, RecognizerEventsAddAndRemoveTheInkItems)
{
    auto pad = MakePad();
    ASSERT_FALSE(pad->InkItemsPresent());
    const uint32_t type = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL);
    const auto cast = [&](uint32_t group, uint32_t code) {
        KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(type, group, code), nullptr, nullptr};
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        pad->OnEvent(event.Get());
    };
    cast(9, 0); // no recognizer yet: nothing to offer
    EXPECT_FALSE(pad->InkItemsPresent());
    recognizer = true;
    cast(8, 0); // another group
    EXPECT_FALSE(pad->InkItemsPresent());
    cast(9, 0);
    EXPECT_TRUE(pad->InkItemsPresent());
    EXPECT_EQ(MenuItems(pad.get()).size(), 6u);
    EXPECT_EQ(MenuItems(pad.get()).front(), pad->WritingPadId());
    cast(9, 1);
    EXPECT_FALSE(pad->InkItemsPresent());
    EXPECT_EQ(MenuItems(pad.get()).size(), 5u);
    EXPECT_EQ(MenuItems(pad.get()).front(), pad->KeyboardId());
}

TEST_F(PadModesTest, ToggleFromALaterStartTogglesTheCurrentMode)
{
    // The program starts and stops the event managers itself.
    KDKEventManager::Shutdown();
    KDKApplicationCallbackImpl callback(Links());
    ASSERT_TRUE(callback.OnAppStart(nullptr));
    ASSERT_NE(callback.Pad(), nullptr);
    char16_t toggle[] = u"TOGGLE";
    char16_t* words[] = {toggle};
    KOS_COMMAND_LINE line{};
    line.bracketCount = 1;
    line.bracketArguments = words;
    callback.OnAppCommand(&line);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return callback.Pad()->IsModeActive(); }, 2000));
    EXPECT_EQ(keyboard.starts, 1);
    callback.OnAppStop();
    EXPECT_EQ(callback.Pad(), nullptr);
    KDKEventManager::Startup();
}

} // namespace
