// The frames of the module's popup menus: the "#32768" windows of its own menus get the frame
// procedure (moved a little for a context menu, an inset client area with a margin where no
// shadow is drawn); the popups of other menus keep the platform's look.
#include "FramekitTest.h"
#include "KWSMenuWindowImpl.h"
#include "OwnWindow.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "kws/KWSMenuWindow.h"

using namespace kpl;

namespace {

struct PopupSeen {
    bool found = false;
    bool restyled = false;
    RECT window{};
    RECT client{};
    POINT clientOrigin{};
    int ticks = 0;
};
PopupSeen g_popupSeen;

// Inside the menu loop: looks at the open popup window, then closes the menu.
void LookAtPopup(HWND, UINT, UINT_PTR, DWORD)
{
    if (++g_popupSeen.ticks > 2) {
        EndMenu();
        return;
    }
    const HWND popup = FindOwnWindow(POPUPMENU_CLASS);
    if (popup == nullptr) return;
    g_popupSeen.found = true;
    g_popupSeen.restyled =
        reinterpret_cast<WNDPROC>(GetWindowLongPtr(popup, GWLP_WNDPROC)) == &KWSMenuWindowImpl::PopupFrameProc;
    GetWindowRect(popup, &g_popupSeen.window);
    GetClientRect(popup, &g_popupSeen.client);
    g_popupSeen.clientOrigin = POINT{0, 0};
    ClientToScreen(popup, &g_popupSeen.clientOrigin);
}

TEST(PopupFrame, AContextMenuOfTheModuleIsFramedAndMovedThreeRightOneUp)
{
    BOOL shadow = TRUE;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0));
    EXPECT_EQ(shadow, FALSE);

    KWSWindow* window = MakeWindow(100, 100, 300, 200);
    ASSERT_NE(window, nullptr);
    KWSMenuWindow* popup = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateMenuWindow(u"Popup", KWS_MENU_POPUP, window, &popup));
    ASSERT_TRUE(popup->AddItem(101, u"First", nullptr));
    ASSERT_TRUE(popup->AddItem(102, u"Second", nullptr));

    // The module's own popup: framed.
    g_popupSeen = PopupSeen{};
    UINT_PTR timer = SetTimer(nullptr, 0, 20, LookAtPopup);
    window->ShowPopupMenu(popup, 20, 30);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(g_popupSeen.found);
    EXPECT_TRUE(g_popupSeen.restyled);
    EXPECT_EQ(g_popupSeen.window.left, 100 + 20 + 3);
    EXPECT_EQ(g_popupSeen.window.top, 100 + 30 - 1);
    // 2 px of frame on every side, and a 4 px margin more at the right and bottom.
    EXPECT_EQ(g_popupSeen.clientOrigin.x, g_popupSeen.window.left + 2);
    EXPECT_EQ(g_popupSeen.clientOrigin.y, g_popupSeen.window.top + 2);
    EXPECT_EQ(g_popupSeen.window.right - (g_popupSeen.clientOrigin.x + g_popupSeen.client.right), 6);
    EXPECT_EQ(g_popupSeen.window.bottom - (g_popupSeen.clientOrigin.y + g_popupSeen.client.bottom), 6);

    // A menu that is not the module's keeps the platform's look and place.
    HMENU plain = CreatePopupMenu();
    AppendMenuW(plain, MF_STRING, 1, u"Plain");
    g_popupSeen = PopupSeen{};
    timer = SetTimer(nullptr, 0, 20, LookAtPopup);
    TrackPopupMenu(plain, 0, 300, 300, 0, CoreOf(window)->GetWindowHandle(), nullptr);
    KillTimer(nullptr, timer);
    DestroyMenu(plain);
    ASSERT_TRUE(g_popupSeen.found);
    EXPECT_FALSE(g_popupSeen.restyled);
    EXPECT_EQ(g_popupSeen.window.left, 300);
    EXPECT_EQ(g_popupSeen.clientOrigin.x, 300);

    popup->Release();
    window->Release();
    Drain();
}

} // namespace
