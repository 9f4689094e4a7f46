// A window's menu bar: its strip in the non-client area, its items' rectangles, and its popups
// opened by a click, F10, a lone Alt and mnemonics, moving along the bar with the arrows.
#include <deque>
#include <functional>
#include <optional>

#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "menu_test_util.h"
#include "step_queue.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr UINT_PTR kBarStepTimer = 78;
std::deque<std::function<void()>> g_barSteps;
std::vector<DRAWITEMSTRUCT> g_barDrawn;
std::vector<size_t> g_popupsAtDraw; // popups showing when each item was drawn
LONG g_barItemHeight = 26;
// A point the owner hit-tests each time it is asked for its client area again, and the answers.
std::optional<POINT> g_probe;
std::vector<LRESULT> g_probeHits;

LRESULT BarOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_TIMER:
        if (w == kBarStepTimer) {
            if (!RunNextStep(g_barSteps)) KillTimer(h, kBarStepTimer);
            return 0;
        }
        break;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        mis->itemWidth = 50;
        mis->itemHeight = static_cast<UINT>(g_barItemHeight);
        return TRUE;
    }
    case WM_NCCALCSIZE:
        if (g_probe) g_probeHits.push_back(DefWindowProc(h, WM_NCHITTEST, 0, MAKELPARAM(g_probe->x, g_probe->y)));
        break;
    case WM_DRAWITEM:
        g_barDrawn.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        g_popupsAtDraw.push_back(ShownPopupMenus().size());
        return TRUE;
    default:
        break;
    }
    return RecordingProc(h, m, w, l);
}

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

RECT ItemRect(HWND owner, HMENU menu, UINT item)
{
    RECT r{};
    EXPECT_TRUE(GetMenuItemRect(owner, menu, item, &r)) << "item " << item;
    return r;
}

// File (Open 201, Save 202), Edit (Cut 301), Help (401, no sub-menu) on a 400 x 300 window at
// (100, 100).
class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        owner = cls.Create(u"owner", WS_POPUP | WS_VISIBLE, nullptr, 0, {100, 100, 500, 400});
        ASSERT_NE(owner, nullptr);
        SetForegroundWindow(owner);
        file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 201, u"&Open");
        AppendMenuW(file, MF_STRING, 202, u"&Save");
        edit = CreatePopupMenu();
        AppendMenuW(edit, MF_STRING, 301, u"Cu&t");
        bar = CreateMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
        AppendMenuW(bar, MF_STRING, 401, u"&Help");
        Drain();
        Log().Clear();
        g_barSteps.clear();
        g_barDrawn.clear();
        g_popupsAtDraw.clear();
    }
    void TearDown() override
    {
        DestroyWindow(owner);
        DestroyMenu(bar);
        g_barSteps.clear();
        EXPECT_TRUE(ShownPopupMenus().empty());
    }

    // Starts the menu with `open` and runs `steps` one per timer tick inside its loop; the
    // command the owner then receives (0 when none).
    WORD Run(const std::function<void()>& open, std::vector<std::function<void()>> steps)
    {
        g_barSteps.assign(steps.begin(), steps.end());
        SetTimer(owner, kBarStepTimer, 10, nullptr);
        Log().Clear();
        open();
        const bool ended = PumpUntil([] { return g_barSteps.empty() && ShownPopupMenus().empty(); });
        KillTimer(owner, kBarStepTimer);
        EXPECT_TRUE(ended) << "the menu never closed";
        EXPECT_TRUE(g_barSteps.empty()) << "the menu closed before every step ran";
        Drain();
        seen = Log().Take();
        for (const Logged& e : seen)
            if (e.message == WM_COMMAND) return LOWORD(e.wParam);
        return 0;
    }

    TestClass cls{BarOwnerProc, "menubar.owner"};
    HWND owner = nullptr;
    HMENU bar = nullptr, file = nullptr, edit = nullptr;
    std::vector<Logged> seen; // what the owner heard during the last Run
};

TEST_F(MenuBar, TakesAStripAboveTheClientAreaThatAdjustWindowRectCounts)
{
    RECT client{};
    ASSERT_TRUE(SetMenu(owner, bar));
    EXPECT_EQ(GetMenu(owner), bar);
    GetClientRect(owner, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300 - GetSystemMetrics(SM_CYMENU));
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    EXPECT_EQ(origin.y, 100 + GetSystemMetrics(SM_CYMENU));
    // The owner hears of the smaller client area.
    bool sized = false;
    for (const Logged& e : Log().Take())
        if (e.message == WM_SIZE && HIWORD(static_cast<uintptr_t>(e.lParam)) == client.bottom) sized = true;
    EXPECT_TRUE(sized);

    RECT adjusted = client;
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_POPUP, true, 0));
    EXPECT_EQ(adjusted.bottom - adjusted.top, 300);
    RECT child{0, 0, 50, 50};
    ASSERT_TRUE(AdjustWindowRectEx(&child, WS_CHILD, true, 0));
    EXPECT_EQ(child.top, 0); // a child window has no bar

    // The items lie side by side from the window's top-left corner, as high as the strip.
    const RECT files = ItemRect(owner, bar, 0), edits = ItemRect(owner, bar, 1), help = ItemRect(owner, bar, 2);
    EXPECT_EQ(files.left, 100);
    EXPECT_EQ(files.top, 100);
    EXPECT_EQ(files.bottom, origin.y);
    EXPECT_GT(files.right - files.left, 16);
    EXPECT_EQ(edits.left, files.right);
    EXPECT_EQ(help.left, edits.right);
    const POINT onBar = Centre(edits);
    EXPECT_EQ(SendMessage(owner, WM_NCHITTEST, 0, MAKELPARAM(onBar.x, onBar.y)), HTMENU);
    EXPECT_EQ(SendMessage(owner, WM_NCHITTEST, 0, MAKELPARAM(onBar.x, origin.y + 1)), HTCLIENT);
    RECT none{};
    EXPECT_FALSE(GetMenuItemRect(owner, bar, 3, &none));

    ASSERT_TRUE(SetMenu(owner, nullptr));
    GetClientRect(owner, &client);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_FALSE(GetMenuItemRect(owner, bar, 0, &none));
}

// The pointer is hit-tested on the input thread while the window's thread may be working out the
// non-client area again (each resize does): a click on the bar meanwhile still lands on the bar.
TEST_F(MenuBar, StaysUnderThePointerWhileTheNonClientAreaIsWorkedOutAgain)
{
    ASSERT_TRUE(SetMenu(owner, bar));
    g_probe = Centre(ItemRect(owner, bar, 0));
    g_probeHits.clear();
    SetWindowPos(owner, nullptr, 0, 0, 420, 320, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(SetMenu(owner, bar));
    const std::vector<LRESULT> hits = std::exchange(g_probeHits, {});
    g_probe.reset();
    ASSERT_GE(hits.size(), 2u);
    for (LRESULT hit : hits) EXPECT_EQ(hit, HTMENU);
    EXPECT_EQ(SendMessage(owner, WM_NCHITTEST, 0, MAKELPARAM(Centre(ItemRect(owner, bar, 0)).x, 105)), HTMENU);
}

TEST_F(MenuBar, AWindowMadeWithAMenuHasItAsItsBar)
{
    HWND made = CreateWindowEx(0, cls.Name(), u"", WS_POPUP, 0, 0, 200, 100, nullptr, bar, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetMenu(made), bar);
    RECT client{};
    GetClientRect(made, &client);
    EXPECT_EQ(client.bottom, 100 - GetSystemMetrics(SM_CYMENU));
    DestroyWindow(made);
}

TEST_F(MenuBar, AClickOpensTheItemsPopupJoinedBelowItAndThePointerMovesAlong)
{
    ASSERT_TRUE(SetMenu(owner, bar));
    const RECT files = ItemRect(owner, bar, 0), edits = ItemRect(owner, bar, 1);
    RECT popup{};
    const WORD chosen = Run([&] { ClickScreen(Centre(files)); },
                            {[&] {
                                 ASSERT_EQ(ShownPopupMenus().size(), 1u);
                                 GetWindowRect(ShownPopupMenus()[0], &popup);
                                 ItemRect(owner, file, 1); // the File popup shows
                                 Mouse(0, Centre(edits).x, Centre(edits).y);
                             },
                             [&] { ClickScreen(Centre(ItemRect(owner, edit, 0))); }});
    EXPECT_EQ(chosen, 301);
    EXPECT_EQ(popup.left, files.left);
    EXPECT_EQ(popup.top, files.bottom);
    // A click on the open item closes it; one on an item without a popup chooses it.
    EXPECT_EQ(Run([&] { ClickScreen(Centre(files)); }, {[&] { ClickScreen(Centre(files)); }}), 0);
    EXPECT_EQ(Run([&] { ClickScreen(Centre(ItemRect(owner, bar, 2))); }, {}), 401);
    EXPECT_EQ(Run([&] { ClickScreen(Centre(files)); }, {[&] { ClickScreen(Centre(ItemRect(owner, bar, 2))); }}), 401);
}

TEST_F(MenuBar, KeysOpenAndWalkTheBar)
{
    ASSERT_TRUE(SetMenu(owner, bar));
    const auto altWith = [](WORD vk) {
        return [vk] {
            Key(VK_MENU);
            Tap(vk);
            Key(VK_MENU, true);
        };
    };
    const auto taps = [](std::initializer_list<WORD> keys) {
        std::vector<WORD> list(keys);
        return [list] {
            ASSERT_FALSE(ShownPopupMenus().empty());
            for (WORD k : list) Tap(k);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> open;
        std::vector<std::function<void()>> steps;
        WORD command;
    };
    const Case cases[] = {
        {"F10, down, return", [] { Tap(VK_F10); }, {taps({VK_DOWN, VK_RETURN})}, 201},
        {"F10, down twice", [] { Tap(VK_F10); }, {taps({VK_DOWN, VK_DOWN, VK_RETURN})}, 202},
        {"a lone Alt, right", [] { Tap(VK_MENU); }, {taps({VK_RIGHT}), taps({VK_DOWN, VK_RETURN})}, 301},
        {"left wraps past Help", [] { Tap(VK_F10); }, {taps({VK_LEFT}), taps({VK_DOWN, VK_RETURN})}, 301},
        {"the Edit mnemonic", altWith('E'), {taps({VK_DOWN, VK_RETURN})}, 301},
        {"a mnemonic inside the popup", [] { Tap(VK_F10); }, {taps({'S'})}, 202},
        {"escape", [] { Tap(VK_F10); }, {taps({VK_ESCAPE})}, 0},
        {"Help's mnemonic chooses it", altWith('H'), {}, 401},
        {"no such mnemonic", altWith('Q'), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.open, c.steps), c.command);
    }
    // The owner hears of the menu loop and the bar once, and of each popup as it opens.
    EXPECT_EQ(Run([] { Tap(VK_F10); }, {taps({VK_RIGHT}), taps({VK_ESCAPE})}), 0);
    std::vector<Logged> told;
    for (const Logged& e : seen)
        if (e.message == WM_ENTERMENULOOP || e.message == WM_INITMENU || e.message == WM_INITMENUPOPUP ||
            e.message == WM_EXITMENULOOP)
            told.push_back(e);
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[0].message, WM_ENTERMENULOOP);
    EXPECT_EQ(told[1].message, WM_INITMENU);
    EXPECT_EQ(told[1].wParam, reinterpret_cast<WPARAM>(bar));
    EXPECT_EQ(told[2].wParam, reinterpret_cast<WPARAM>(file));
    EXPECT_EQ(told[3].wParam, reinterpret_cast<WPARAM>(edit));
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(told[3].lParam)), 1); // its position on the bar
    EXPECT_EQ(told[4].message, WM_EXITMENULOOP);
}

TEST_F(MenuBar, OwnerDrawnItemsSetTheHeightAndTheOpenedItemIsDrawnBeforeItsPopup)
{
    HMENU drawn = CreateMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 501, u"One");
    AppendMenuW(drawn, MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub), nullptr);
    AppendMenuW(drawn, MF_OWNERDRAW, 502, nullptr);
    ASSERT_TRUE(SetMenu(owner, drawn));
    RECT client{};
    GetClientRect(owner, &client);
    EXPECT_EQ(client.bottom, 300 - g_barItemHeight);
    UpdateWindow(owner);
    ASSERT_GE(g_barDrawn.size(), 2u);
    EXPECT_EQ(g_barDrawn[0].CtlType, ODT_MENU);
    EXPECT_EQ(g_barDrawn[0].hwndItem, reinterpret_cast<HWND>(drawn));
    EXPECT_EQ(g_barDrawn[0].rcItem.right, 50);
    EXPECT_EQ(g_barDrawn[1].rcItem.left, 50);
    EXPECT_EQ(g_barDrawn[1].rcItem.bottom, g_barItemHeight);

    g_barDrawn.clear();
    g_popupsAtDraw.clear();
    EXPECT_EQ(Run([] { Tap(VK_F10); }, {[] { Tap(VK_ESCAPE); }}), 0);
    size_t opened = g_barDrawn.size();
    for (size_t i = 0; i < g_barDrawn.size(); ++i)
        if ((g_barDrawn[i].itemAction & ODA_SELECT) && (g_barDrawn[i].itemState & ODS_SELECTED)) opened = i;
    ASSERT_LT(opened, g_barDrawn.size()) << "the opened item was never drawn selected";
    EXPECT_EQ(g_barDrawn[opened].rcItem.left, 0);
    EXPECT_EQ(g_popupsAtDraw[opened], 0u); // before its popup was made
    // Closing draws it plain again.
    EXPECT_EQ(g_barDrawn.back().itemState & ODS_SELECTED, 0u);
    SetMenu(owner, nullptr);
    DestroyMenu(drawn);
}

} // namespace
