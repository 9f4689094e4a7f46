// The window procedure routes what belongs to others: menu commands to the menu window, owner
// drawing of menu items to the menu window, child controls' drawing and notifications back to
// the child, and menu updates before a menu opens or when the window is idle.
#include <algorithm>
#include <vector>

#include "FramekitTest.h"
#include "KWSMenuWindowImpl.h"
#include "KWSModuleValues.h"
#include "kpl/controls.h"
#include "kpl/gdi.h"
#include "kpl/menu.h"
#include "kws/KWSMenuWindow.h"

using namespace kpl;

namespace {

// A plain native child that records what it is sent and answers 42.
std::vector<UINT> g_childSeen;

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY || message == WM_DRAWITEM) {
        g_childSeen.push_back(message);
        return 42;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A child of `parent`, or a top-level popup without one.
HWND MakeNative(HWND parent)
{
    static const ATOM atom = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ChildProc;
        wc.lpszClassName = u"RoutingTestChild";
        return RegisterClassEx(&wc);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowEx(0, u"RoutingTestChild", nullptr, (parent != nullptr ? WS_CHILD : WS_POPUP) | WS_VISIBLE, 0,
                          0, 20, 20, parent, nullptr, nullptr, nullptr);
}

struct RoutingFixture : ::testing::Test {
    void SetUp() override
    {
        window = MakeWindow(100, 100, 300, 200);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(CoreOf(window)->GetFrameHandle(), nullptr);
        outer = CoreOf(window)->GetHandle();
    }
    void TearDown() override
    {
        if (window != nullptr) CoreOf(window)->CoreSetMenu(nullptr);
        for (KWSMenuWindow* m : made) m->Release();
        if (window != nullptr) window->Release();
        Drain();
        KWSPopupMenuTracking = false;
        KWSOwnMenuMark = false;
    }
    // A named (so registered) menu bar of the window with File > Save, Quit.
    KWSMenuWindow* MakeBar(uint32_t style)
    {
        KWSMenuWindow* bar = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateMenuWindow(u"Bar", style, window, &bar));
        if (bar == nullptr) return nullptr;
        made.push_back(bar);
        EXPECT_TRUE(bar->AddItem(1, u"File", nullptr));
        EXPECT_TRUE(bar->AddChildItem(1, 2, u"Save", nullptr));
        EXPECT_TRUE(bar->AddChildItem(1, 3, u"Quit", nullptr));
        return bar;
    }
    static KWSMenuWindowImpl* Impl(KWSMenuWindow* menu) { return static_cast<KWSMenuWindowImpl*>(menu); }
    static HMENU FileMenu(KWSMenuWindow* bar) { return GetSubMenu(Impl(bar)->GetMenuHandle(), 0); }
    static bool Greyed(HMENU menu, int position)
    {
        return (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_GRAYED) != 0;
    }

    KWSWindow* window = nullptr;
    HWND outer = nullptr;
    EventLog log; // outlives the menus, which cast as they close
    std::vector<KWSMenuWindow*> made;
};

using Commands = std::vector<Seen>;
// Long enough for the idle queue's timer to find the thread idle.
constexpr uint32_t kIdleWait = 150;

} // namespace

TEST_F(RoutingFixture, MenuBarCommandsGoThroughTheMenuWindow)
{
    KWSMenuWindow* bar = MakeBar(KWS_MENU_VISIBLE | KWS_MENU_OWNER_LISTENS);
    ASSERT_NE(bar, nullptr);
    bar->SetItemEnabled(2, true);
    bar->SetItemEnabled(3, false);
    ASSERT_TRUE(CoreOf(window)->CoreSetMenu(bar));
    Drain(); // the window repaints around its new bar
    EventLog barLog;
    ASSERT_TRUE(bar->AddListener(barLog.listener.Get()));
    ASSERT_TRUE(window->AddListener(log.listener.Get()));

    // The menu casts the command; the window hears it once, through listening to the menu.
    SendMessage(outer, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    Drain();
    EXPECT_EQ(barLog.Take(KWS_FAMILY_COMMAND), (Commands{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 2}}));
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (Commands{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 2}}));

    // A disabled item's command is dropped by the menu.
    SendMessage(outer, WM_COMMAND, MAKEWPARAM(3, 0), 0);
    Drain();
    EXPECT_TRUE(barLog.Take(KWS_FAMILY_COMMAND).empty());
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());

    // Accelerator commands stay the window's own.
    SendMessage(outer, WM_COMMAND, MAKEWPARAM(7, 1), 0);
    Drain();
    EXPECT_TRUE(barLog.Take(KWS_FAMILY_COMMAND).empty());
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (Commands{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 7}}));

    // Without a menu window a menu command is the window's own too.
    ASSERT_TRUE(CoreOf(window)->CoreSetMenu(nullptr));
    SendMessage(outer, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    Drain();
    EXPECT_TRUE(barLog.Take(KWS_FAMILY_COMMAND).empty());
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (Commands{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 2}}));

    bar->RemoveListener(barLog.listener.Get());
    window->RemoveListener(log.listener.Get());
}

TEST_F(RoutingFixture, MenuItemsAreMeasuredAndDrawnByTheMenuWindow)
{
    KWSMenuWindow* bar = MakeBar(KWS_MENU_VISIBLE);
    ASSERT_NE(bar, nullptr);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(FileMenu(bar), 0, true, &info));
    ASSERT_NE(info.dwItemData, 0u);

    MEASUREITEMSTRUCT measured{};
    measured.CtlType = ODT_MENU;
    measured.itemID = 2;
    measured.itemData = info.dwItemData;
    EXPECT_EQ(SendMessage(outer, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measured)), 1);
    MEASUREITEMSTRUCT direct = measured;
    direct.itemWidth = direct.itemHeight = 0;
    KWSMenuWindowImpl::MeasureItem(&direct, outer);
    EXPECT_GT(measured.itemWidth, 0u);
    EXPECT_EQ(measured.itemWidth, direct.itemWidth);
    EXPECT_EQ(measured.itemHeight, direct.itemHeight);

    // Drawn into a memory DC cleared to black: the item's background covers it.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 120;
    bi.bmiHeader.biHeight = -24;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    SelectObject(mem, bitmap);
    auto* pixels = static_cast<uint32_t*>(bits);
    std::fill(pixels, pixels + 120 * 24, 0u);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_MENU;
    item.itemID = 2;
    item.itemAction = ODA_DRAWENTIRE;
    item.hDC = mem;
    item.rcItem = RECT{0, 0, 120, 24};
    item.itemData = info.dwItemData;
    EXPECT_EQ(SendMessage(outer, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_NE(pixels[119 + 12 * 120] & 0xFFFFFF, 0u);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

TEST_F(RoutingFixture, ChildrenGetTheirNotificationsAndDrawingBack)
{
    const HWND inner = CoreOf(window)->GetWindowHandle();
    const HWND child = MakeNative(inner);
    ASSERT_NE(child, nullptr);
    const HWND stranger = MakeNative(nullptr);
    ASSERT_NE(stranger, nullptr);
    g_childSeen.clear();

    NMHDR header{child, 5, static_cast<UINT>(-12)};
    // At the parent and at the frame, which holds the child too.
    EXPECT_EQ(SendMessage(inner, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header)), 42);
    EXPECT_EQ(SendMessage(outer, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header)), 42);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.hwndItem = child;
    EXPECT_EQ(SendMessage(inner, WM_DRAWITEM, 5, reinterpret_cast<LPARAM>(&item)), 42);
    EXPECT_EQ(g_childSeen, (std::vector<UINT>{WM_NOTIFY, WM_NOTIFY, WM_DRAWITEM}));

    // A window that is not a descendant gets nothing.
    g_childSeen.clear();
    header.hwndFrom = stranger;
    item.hwndItem = stranger;
    EXPECT_EQ(SendMessage(inner, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(SendMessage(inner, WM_DRAWITEM, 5, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_TRUE(g_childSeen.empty());
    DestroyWindow(stranger);
    DestroyWindow(child);
}

TEST_F(RoutingFixture, OpeningMenusBringsThemUpToDate)
{
    KWSMenuWindow* bar = MakeBar(KWS_MENU_VISIBLE);
    ASSERT_NE(bar, nullptr);
    const HMENU file = FileMenu(bar);
    ASSERT_NE(file, nullptr);
    bar->SetItemEnabled(2, false);
    FramekitHost::Pump(kIdleWait); // no menu window set: the idle message leaves the menu alone
    EXPECT_FALSE(Greyed(file, 0));

    SendMessage(outer, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_TRUE(Greyed(file, 0));
    EXPECT_TRUE(KWSOwnMenuMark); // a sub-menu of the window's menu bar

    // Another menu clears the mark; a tracked popup keeps it.
    const HMENU other = CreatePopupMenu();
    SendMessage(outer, WM_INITMENU, reinterpret_cast<WPARAM>(other), 0);
    EXPECT_FALSE(KWSOwnMenuMark);
    KWSPopupMenuTracking = true;
    KWSOwnMenuMark = true;
    SendMessage(outer, WM_INITMENU, reinterpret_cast<WPARAM>(other), 0);
    EXPECT_TRUE(KWSOwnMenuMark);
    KWSPopupMenuTracking = false;
    SendMessage(CoreOf(window)->GetWindowHandle(), WM_SETFOCUS, 0, 0);
    EXPECT_FALSE(KWSOwnMenuMark);
    DestroyMenu(other);

    // With the menu window set, the idle message applies the changes.
    ASSERT_TRUE(CoreOf(window)->CoreSetMenu(bar));
    bar->SetItemEnabled(3, false);
    EXPECT_FALSE(Greyed(file, 1));
    EXPECT_TRUE(FramekitHost::PumpUntil([&] { return Greyed(file, 1); }, 10000));
}
