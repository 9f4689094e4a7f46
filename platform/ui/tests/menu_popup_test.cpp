// Popup menus tracked in their nested loop: choosing by mouse and keyboard, dismissing,
// disabled items, sub-menus, owner drawing, notifications and placement; the system menu.
#include <algorithm>
#include <deque>
#include <functional>

#include "kpl/error.h"
#include "kpl/gdiplus.h"
#include "kpl/menu.h"
#include "menu_test_util.h"
#include "ui_test_util.h"
#include "step_queue.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr UINT_PTR kStepTimer = 77;
constexpr int kItemHeight = 20;

// Steps run one per timer tick while a menu is tracked: timers come after input, so each step
// sees the effect of the input the step before it injected.
std::deque<std::function<void()>> g_steps;
std::vector<MEASUREITEMSTRUCT> g_measured;
std::vector<DRAWITEMSTRUCT> g_drawn;
bool g_enableOnInit = false;
UINT g_enableId = 0;

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_TIMER:
        if (w == kStepTimer) {
            if (!RunNextStep(g_steps)) KillTimer(h, kStepTimer);
            return 0;
        }
        break;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        g_measured.push_back(*mis);
        mis->itemWidth = 120;
        mis->itemHeight = kItemHeight;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        g_drawn.push_back(*dis);
        if (auto g = gdiplus::Graphics::FromHDC(dis->hDC))
            g->FillRectangle((dis->itemState & ODS_SELECTED) ? 0xFF0000FF : 0xFF00FF00,
                             {static_cast<float>(dis->rcItem.left), static_cast<float>(dis->rcItem.top),
                              static_cast<float>(dis->rcItem.right - dis->rcItem.left),
                              static_cast<float>(dis->rcItem.bottom - dis->rcItem.top)});
        return TRUE;
    }
    case WM_INITMENUPOPUP:
        if (g_enableOnInit) EnableMenuItem(reinterpret_cast<HMENU>(w), g_enableId, MF_BYCOMMAND | MF_ENABLED);
        break;
    default:
        break;
    }
    return RecordingProc(h, m, w, l);
}

RECT RectOf(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// The screen centre of owner-drawn item `index` of a popup (items are kItemHeight high, below
// a one-pixel frame).
POINT ItemCentre(HWND popup, int index)
{
    const RECT r = RectOf(popup);
    return {r.left + 30, r.top + 1 + index * kItemHeight + kItemHeight / 2};
}

void Char(char16_t c)
{
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wScan = in[1].ki.wScan = c;
    in[0].ki.dwFlags = KEYEVENTF_UNICODE;
    in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

class PopupMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        owner = cls.Create(u"owner", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300});
        ASSERT_NE(owner, nullptr);
        SetForegroundWindow(owner);
        Drain();
        Log().Clear();
        g_steps.clear();
        g_measured.clear();
        g_drawn.clear();
        g_enableOnInit = false;
    }
    void TearDown() override
    {
        for (HMENU m : menus) DestroyMenu(m);
        DestroyWindow(owner);
        g_steps.clear();
        EXPECT_TRUE(ShownPopupMenus().empty());
    }

    // A popup menu of owner-drawn items with the given ids (0: a separator) and MF_ states.
    HMENU OwnerDrawn(std::initializer_list<std::pair<UINT, UINT>> items)
    {
        HMENU m = CreatePopupMenu();
        menus.push_back(m);
        for (auto [id, state] : items)
            EXPECT_TRUE(AppendMenuW(m, (id ? MF_OWNERDRAW : MF_SEPARATOR | MF_OWNERDRAW) | state, id,
                                    reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id * 10))));
        return m;
    }

    BOOL Track(HMENU menu, UINT flags, POINT at, std::vector<std::function<void()>> steps,
               const TPMPARAMS* params = nullptr)
    {
        g_steps.assign(steps.begin(), steps.end());
        SetTimer(owner, kStepTimer, 10, nullptr);
        const BOOL result = TrackPopupMenuEx(menu, flags, at.x, at.y, owner, params);
        KillTimer(owner, kStepTimer);
        EXPECT_TRUE(g_steps.empty()) << "the menu closed before every step ran";
        return result;
    }

    TestClass cls{OwnerProc, "menu.owner"};
    HWND owner = nullptr;
    std::vector<HMENU> menus;
};

TEST_F(PopupMenus, ReturnCommandGivesTheClickedItemOrZeroOnEscape)
{
    HMENU m = OwnerDrawn({{101, 0}, {102, 0}, {103, 0}});
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40}, {[] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 1)); }}), 102);
    ASSERT_EQ(g_measured.size(), 3u);
    EXPECT_EQ(g_measured[0].CtlType, ODT_MENU);
    EXPECT_EQ(g_measured[1].itemID, 102u);
    EXPECT_EQ(g_measured[1].itemData, 1020u);
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_EQ(g_drawn[0].CtlType, ODT_MENU);
    EXPECT_EQ(g_drawn[0].hwndItem, reinterpret_cast<HWND>(m));
    EXPECT_EQ(g_drawn[0].rcItem.bottom - g_drawn[0].rcItem.top, kItemHeight);
    // No WM_COMMAND with TPM_RETURNCMD.
    Drain();
    EXPECT_TRUE(Log().Filter({WM_COMMAND}).empty());

    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40}, {[] { Tap(VK_ESCAPE); }}), 0);
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40}, {[] { ClickScreen({390, 290}); }}), 0); // a click outside
}

TEST_F(PopupMenus, DisabledItemsAndSeparatorsAreNeverChosen)
{
    HMENU m = OwnerDrawn({{101, 0}, {0, 0}, {102, MF_GRAYED}, {103, MF_DISABLED}});
    const BOOL r = Track(m, TPM_RETURNCMD, {50, 40},
                         {[] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 2)); },
                          [] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 3)); },
                          [] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 1)); },
                          [] {
                              ASSERT_EQ(ShownPopupMenus().size(), 1u); // still open
                              Tap(VK_DOWN);                   // 101
                              Tap(VK_DOWN);                   // skips the separator to 102
                              Tap(VK_RETURN);
                          },
                          [] {
                              ASSERT_EQ(ShownPopupMenus().size(), 1u);
                              Tap(VK_ESCAPE);
                          }});
    EXPECT_EQ(r, 0);
    // The selected item was drawn selected and greyed.
    bool sawSelectedGrey = false;
    for (const DRAWITEMSTRUCT& d : g_drawn)
        if (d.itemID == 102 && (d.itemState & ODS_SELECTED) && (d.itemState & ODS_GRAYED)) sawSelectedGrey = true;
    EXPECT_TRUE(sawSelectedGrey);
}

TEST_F(PopupMenus, KeyboardOpensSubMenusAndChoosesByMnemonic)
{
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 201, u"&Open\tCtrl+O");
    AppendMenuW(sub, MF_STRING, 202, u"&Close");
    HMENU m = CreatePopupMenu();
    menus.push_back(m);
    AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&File");
    AppendMenuW(m, MF_STRING, 103, u"E&xit");
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40},
                    {[] {
                         Tap(VK_DOWN);
                         Tap(VK_RIGHT);
                     },
                     [] {
                         EXPECT_EQ(ShownPopupMenus().size(), 2u);
                         Tap(VK_DOWN);
                         Tap(VK_RETURN);
                     }}),
              202);
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40},
                    {[] {
                         Tap(VK_DOWN);
                         Tap(VK_RIGHT);
                     },
                     [] { Tap(VK_LEFT); }, // closes the sub-menu only
                     [] {
                         EXPECT_EQ(ShownPopupMenus().size(), 1u);
                         Char(u'X');
                     }}),
              103);
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40}, {[] { Char(u'f'); }, [] { Char(u'o'); }}), 201);
}

TEST_F(PopupMenus, HoverOpensASubMenuWhoseItemsCanBeClicked)
{
    HMENU sub = OwnerDrawn({{301, 0}, {302, 0}});
    HMENU m = OwnerDrawn({{101, 0}});
    ASSERT_TRUE(InsertMenuW(m, 0, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub), nullptr));
    menus.erase(std::find(menus.begin(), menus.end(), sub)); // destroyed with its parent
    RECT subRect{};
    const BOOL r = Track(m, TPM_RETURNCMD, {50, 40},
                         {[] {
                              const POINT p = ItemCentre(ShownPopupMenus().at(0), 0);
                              Mouse(0, p.x, p.y);
                          },
                          [&] {
                              const auto popups = ShownPopupMenus();
                              ASSERT_EQ(popups.size(), 2u);
                              HWND level2 = RectOf(popups[0]).left > RectOf(popups[1]).left ? popups[0] : popups[1];
                              subRect = RectOf(level2);
                              ClickScreen(ItemCentre(level2, 1));
                          }});
    EXPECT_EQ(r, 302);
    EXPECT_EQ(subRect.left, 50 + 122); // beside the first level (120 wide plus its frame)
    EXPECT_EQ(subRect.top, 40);
}

TEST_F(PopupMenus, AnOwnerDrawnItemThatOpensASubMenuShowsItsArrow)
{
    HMENU sub = OwnerDrawn({{301, 0}});
    HMENU m = OwnerDrawn({{101, 0}});
    ASSERT_TRUE(InsertMenuW(m, 0, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub), nullptr));
    menus.erase(std::find(menus.begin(), menus.end(), sub)); // destroyed with its parent
    // The owner fills each item green; what is not green in an item's last 20 pixels is the arrow.
    auto arrowPixels = [m](HWND popup, int index) {
        WindowImage image{};
        RECT item{};
        if (!GetWindowImage(popup, &image) || !GetMenuItemRect(nullptr, m, static_cast<UINT>(index), &item)) return -1;
        RECT frame{};
        GetWindowRect(popup, &frame);
        int count = 0;
        for (LONG y = item.top - frame.top; y < item.bottom - frame.top; ++y)
            for (LONG x = item.right - frame.left - 20; x < item.right - frame.left; ++x)
                if ((image.pixels[static_cast<size_t>(y) * (static_cast<size_t>(image.stride) / 4) + static_cast<size_t>(x)] &
                     0xFFFFFFu) != 0x00FF00u)
                    ++count;
        return count;
    };
    int withSub = -1;
    int plain = -1;
    Track(m, TPM_RETURNCMD, {50, 40}, {[&] {
              HWND popup = ShownPopupMenus().at(0);
              UpdateWindow(popup);
              withSub = arrowPixels(popup, 0);
              plain = arrowPixels(popup, 1);
              Tap(VK_ESCAPE);
          }});
    EXPECT_GT(withSub, 5) << "no arrow beside the item that opens a sub-menu";
    EXPECT_EQ(plain, 0) << "an item without a sub-menu is all the owner's";
}

TEST_F(PopupMenus, NotificationsAndThePostedCommand)
{
    HMENU m = OwnerDrawn({{101, 0}, {102, MF_GRAYED}});
    g_enableOnInit = true; // the owner brings the item up to date as the menu opens
    g_enableId = 102;
    EXPECT_TRUE(Track(m, 0, {50, 40}, {[] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 1)); }}));
    Drain();
    const auto seen = Log().Filter({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND});
    const std::vector<std::pair<HWND, UINT>> expected{{owner, WM_ENTERMENULOOP}, {owner, WM_INITMENU},
                                                      {owner, WM_INITMENUPOPUP}, {owner, WM_EXITMENULOOP},
                                                      {owner, WM_COMMAND}};
    EXPECT_EQ(seen, expected);
    bool selected102 = false;
    for (const Logged& e : Log().Take()) {
        if (e.message == WM_COMMAND) {
            EXPECT_EQ(e.wParam, MAKEWPARAM(102, 0));
        }
        if (e.message == WM_MENUSELECT && LOWORD(e.wParam) == 102 && e.lParam == reinterpret_cast<LPARAM>(m))
            selected102 = (HIWORD(e.wParam) & MF_MOUSESELECT) != 0;
    }
    EXPECT_TRUE(selected102);

    // TPM_NONOTIFY: nothing is sent or posted to the owner but the drawing messages.
    g_enableOnInit = false;
    EXPECT_TRUE(Track(m, TPM_NONOTIFY, {50, 40}, {[] { ClickScreen(ItemCentre(ShownPopupMenus().at(0), 0)); }}));
    Drain();
    EXPECT_TRUE(Log().Filter({WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND}).empty());
}

TEST_F(PopupMenus, StaysOnTheMonitorAndOffTheExcludedRectangle)
{
    HMENU m = OwnerDrawn({{101, 0}, {102, 0}});
    RECT placed{};
    auto grab = [&] {
        placed = RectOf(ShownPopupMenus().at(0));
        Tap(VK_ESCAPE);
    };
    Track(m, TPM_RETURNCMD, {1900, 1070}, {grab}); // flips left of and above the point
    EXPECT_EQ(placed.right, 1900);
    EXPECT_EQ(placed.bottom, 1070);
    Track(m, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {300, 200}, {grab});
    EXPECT_EQ(placed.right, 300);
    EXPECT_EQ(placed.bottom, 200);
    const TPMPARAMS below{sizeof(TPMPARAMS), {40, 20, 140, 60}};
    Track(m, TPM_RETURNCMD | TPM_VERTICAL, {45, 25}, {grab}, &below);
    EXPECT_EQ(placed.top, 60);
    EXPECT_EQ(placed.left, 45);
}

TEST_F(PopupMenus, RefusesBadArgumentsAndASecondTrackingOnTheThread)
{
    HMENU m = OwnerDrawn({{101, 0}});
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x7FFFFFF0)), TPM_RETURNCMD, 0, 0,
                                  owner, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 1, owner, nullptr));
    BOOL nested = -1;
    DWORD nestedError = 0;
    Track(m, TPM_RETURNCMD, {50, 40}, {[&] {
              nested = TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, owner, nullptr);
              nestedError = GetLastError();
              EXPECT_TRUE(EndMenu());
          }});
    EXPECT_EQ(nested, FALSE);
    EXPECT_EQ(nestedError, ERROR_POPUP_ALREADY_ACTIVE);
    EXPECT_FALSE(EndMenu());
}

// A thread hook sees each menu level's window being made, as code that restyles menus needs.
std::vector<std::u16string> g_createdClasses;
HHOOK g_hook = nullptr;
LRESULT CreationHook(int code, WPARAM w, LPARAM l)
{
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(l);
    if (code == HC_ACTION && cwp->message == WM_CREATE) {
        char16_t name[64] = {};
        GetClassName(cwp->hwnd, name, 64);
        g_createdClasses.push_back(name);
    }
    return CallNextHookEx(g_hook, code, w, l);
}

TEST_F(PopupMenus, EachLevelIsAPopupMenuWindowThatHooksSeeCreated)
{
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 201, u"Inner");
    HMENU m = CreatePopupMenu();
    menus.push_back(m);
    AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&Outer");
    g_createdClasses.clear();
    g_hook = SetWindowsHookEx(WH_CALLWNDPROC, CreationHook, nullptr, GetWindowThreadProcessId(owner, nullptr));
    ASSERT_NE(g_hook, nullptr);
    LONG_PTR style = 0, exStyle = 0;
    HWND owned = nullptr;
    EXPECT_EQ(Track(m, TPM_RETURNCMD, {50, 40},
                    {[] { Tap(VK_RIGHT); }, // nothing selected: Right opens nothing
                     [] {
                         Tap(VK_DOWN);
                         Tap(VK_RETURN); // opens the sub-menu
                     },
                     [&] {
                         const auto popups = ShownPopupMenus();
                         ASSERT_EQ(popups.size(), 2u);
                         style = GetWindowLongPtr(popups[0], GWL_STYLE);
                         exStyle = GetWindowLongPtr(popups[0], GWL_EXSTYLE);
                         owned = GetWindow(popups[0], GW_OWNER);
                         Tap(VK_RETURN);
                     }}),
              201);
    UnhookWindowsHookEx(g_hook);
    EXPECT_EQ(std::count(g_createdClasses.begin(), g_createdClasses.end(), std::u16string(POPUPMENU_CLASS)), 2);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_NE(exStyle & WS_EX_TOPMOST, 0);
    EXPECT_EQ(owned, owner);
}

TEST_F(PopupMenus, SystemMenuCloseCanBeDisabledAndIsSentAsSysCommand)
{
    HMENU sys = GetSystemMenu(owner, false);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetSystemMenu(owner, false), sys); // the window's one copy
    EXPECT_EQ(GetMenuState(sys, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(EnableMenuItem(sys, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED | MF_DISABLED),
              static_cast<int>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(sys, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED),
              MF_GRAYED | MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(sys, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_ENABLED),
              static_cast<int>(MF_GRAYED | MF_DISABLED));
    EXPECT_EQ(EnableMenuItem(sys, 0x1234, MF_BYCOMMAND | MF_GRAYED), -1);
    EnableMenuItem(sys, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
    // A grayed Close refuses the command from anywhere (the keyboard, the window manager).
    SendMessage(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(owner));

    // Reverting gives a fresh default menu.
    EXPECT_EQ(GetSystemMenu(owner, true), nullptr);
    EXPECT_FALSE(IsMenu(sys));
    HMENU fresh = GetSystemMenu(owner, false);
    EXPECT_EQ(GetMenuState(fresh, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuItemCount(fresh), 7);

    // Chosen from the tracked system menu, Close reaches the window as WM_SYSCOMMAND.
    Track(fresh, 0, {50, 40}, {[] {
              Tap(VK_UP);
              Tap(VK_RETURN);
          }});
    Drain();
    bool sawClose = false;
    for (const Logged& e : Log().Take())
        if (e.message == WM_SYSCOMMAND && e.wParam == SC_CLOSE) sawClose = true;
    EXPECT_TRUE(sawClose);
    EXPECT_FALSE(IsWindow(owner)); // DefWindowProc closed it
    owner = nullptr;
}

} // namespace
