// A window tracks a popup menu window: the chosen item becomes the menu's command, which the
// window hears when it listens to the menu.
#include "FramekitTest.h"
#include "KWSModuleValues.h"
#include "kpl/menu.h"
#include "kws/KWSMenuWindow.h"

using namespace kpl;

namespace {

struct Tracking {
    int ticks = 0;
    bool flagsSet = false;
    KWSWindow* tracked = nullptr;
    KWSWindowCoreImpl* core = nullptr;
};
Tracking g_tracking;

// Runs on the GUI thread inside the menu's loop: notes the state, then picks the first item with
// the keyboard (and ends the menu should it stay open).
void Step(HWND, UINT, UINT_PTR, DWORD)
{
    if (++g_tracking.ticks == 1) {
        g_tracking.flagsSet = KWSPopupMenuTracking && KWSOwnMenuMark;
        g_tracking.tracked = g_tracking.core->GetTrackedPopupMenu();
        Key(VK_DOWN);
        Key(VK_DOWN, true);
        Key(VK_RETURN);
        Key(VK_RETURN, true);
    } else if (g_tracking.ticks > 200) {
        EndMenu();
    }
}

} // namespace

TEST(WindowPopupMenu, TheChosenItemOfATrackedPopupBecomesACommand)
{
    KWSWindow* window = MakeWindow(100, 100, 300, 200);
    ASSERT_NE(window, nullptr);
    EventLog log;
    window->AddListener(log.listener.Get());

    KWSMenuWindow* popup = nullptr;
    ASSERT_TRUE(
        Framekit::host->Factory()->CreateMenuWindow(u"Popup", KWS_MENU_POPUP | KWS_MENU_OWNER_LISTENS, window, &popup));
    EventLog popupLog;
    popup->AddListener(popupLog.listener.Get());
    ASSERT_TRUE(popup->AddItem(101, u"First", nullptr));
    ASSERT_TRUE(popup->AddItem(102, u"Second", nullptr));
    KWSMenuWindow* bar = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateMenuWindow(u"Bar", 0, nullptr, &bar));
    ASSERT_TRUE(bar->AddItem(201, u"File", nullptr));

    // Only popup menu windows are tracked.
    EXPECT_FALSE(window->ShowPopupMenu(bar, 10, 10));
    EXPECT_FALSE(window->ShowPopupMenu(window, 10, 10));
    EXPECT_FALSE(window->ShowPopupMenu(nullptr, 10, 10));

    g_tracking = Tracking{};
    g_tracking.core = CoreOf(window);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, Step);
    log.Clear();
    popupLog.Clear();
    EXPECT_TRUE(window->ShowPopupMenu(popup, 20, 30));
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_tracking.flagsSet);
    EXPECT_EQ(g_tracking.tracked, popup);
    EXPECT_FALSE(KWSPopupMenuTracking || KWSOwnMenuMark);
    EXPECT_EQ(CoreOf(window)->GetTrackedPopupMenu(), nullptr);
    Drain();
    const std::vector<Seen> expected = {{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 101}};
    EXPECT_EQ(popupLog.Take(KWS_FAMILY_COMMAND), expected);
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), expected);

    popup->RemoveListener(popupLog.listener.Get());
    window->RemoveListener(log.listener.Get());
    bar->Release();
    popup->Release();
    window->Release();
    Drain();
}
