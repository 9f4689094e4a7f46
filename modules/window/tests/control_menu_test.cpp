// The menu window: its item tree on a native menu, item states and their synchronisation, the
// default item, shortcut texts, popup tracking and the measures of its owner-drawn items.
#include <deque>

#include "FramekitTest.h"
#include "KWSMenuWindowImpl.h"
#include "kpl/menu.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSTextWindow.h"

using namespace kpl;

namespace {

// A plain native window that tracks menus the way a window core does: it measures and draws
// the module's items and records the commands it is sent.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;
// Input steps, one per tick of the owner's timer while a menu is tracked: the menu's loop reads
// what each step injects before the next tick.
constexpr UINT_PTR kStepTimer = 77;
std::deque<std::function<void()>> g_steps;
int g_idleTicks = 0;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        g_commands.emplace_back(wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam != kStepTimer) return 0;
        if (!g_steps.empty()) {
            auto step = std::move(g_steps.front());
            g_steps.pop_front();
            step();
            g_idleTicks = 0;
        } else if (++g_idleTicks > 50) {
            EndMenu(); // a menu still open long after the last step fails the test instead of hanging it
        }
        return 0;
    case WM_MEASUREITEM:
        KWSMenuWindowImpl::MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), hwnd);
        return TRUE;
    case WM_DRAWITEM:
        return KWSMenuWindowImpl::DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HWND MakeOwner()
{
    static const ATOM atom = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.lpszClassName = u"MenuTestOwner";
        return RegisterClassEx(&wc);
    }();
    EXPECT_NE(atom, 0);
    const HWND hwnd = CreateWindowEx(0, u"MenuTestOwner", u"owner", WS_POPUP | WS_VISIBLE, 200, 200, 300, 200, nullptr,
                                     nullptr, nullptr, nullptr);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    Drain();
    return hwnd;
}

struct MenuFixture : ::testing::Test {
    void TearDown() override
    {
        for (KWSMenuWindow* m : made) m->Release();
        Drain();
    }
    KWSMenuWindow* Make(uint32_t style, const char16_t* name = nullptr, KWSWindow* owner = nullptr)
    {
        KWSMenuWindow* menu = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateMenuWindow(name, style, owner, &menu));
        if (menu != nullptr) made.push_back(menu);
        return menu;
    }
    static KWSMenuWindowImpl* Impl(KWSMenuWindow* menu) { return static_cast<KWSMenuWindowImpl*>(menu); }
    static std::u16string Label(KWSMenuWindow* menu, uint16_t id)
    {
        KDKPtr<KOSString> text;
        return menu->GetItemText(id, &text) ? std::u16string(text->GetBuffer()) : u"<none>";
    }
    // The native item of an id, searched depth first; its holder and position.
    static bool Native(HMENU menu, uint16_t id, HMENU* holder, int* position)
    {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), true, &info);
            if (info.wID == id) {
                *holder = menu;
                *position = i;
                return true;
            }
            if (HMENU sub = GetSubMenu(menu, i); sub != nullptr && Native(sub, id, holder, position)) return true;
        }
        return false;
    }
    static UINT NativeState(KWSMenuWindow* menu, uint16_t id)
    {
        HMENU holder = nullptr;
        int position = -1;
        if (!Native(Impl(menu)->GetMenuHandle(), id, &holder, &position)) return 0xFFFFFFFF;
        return GetMenuState(holder, static_cast<UINT>(position), MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED);
    }
    static const KWS_MENU_ITEM_DATA* Record(KWSMenuWindow* menu, uint16_t id)
    {
        HMENU holder = nullptr;
        int position = -1;
        if (!Native(Impl(menu)->GetMenuHandle(), id, &holder, &position)) return nullptr;
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA;
        GetMenuItemInfoW(holder, static_cast<UINT>(position), true, &info);
        return reinterpret_cast<const KWS_MENU_ITEM_DATA*>(info.dwItemData);
    }

    EventLog log; // outlives the menus, which cast as they close
    std::vector<KWSMenuWindow*> made;
};

} // namespace

TEST_F(MenuFixture, BuildsAnItemTree)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetType(), static_cast<uint32_t>(KWS_TYPE_MENU));
    EXPECT_EQ(menu->GetStyle(), KWS_MENU_ALWAYS | KWS_MENU_POPUP);
    ASSERT_TRUE(menu->AddItem(10, u"Open\tCtrl+O", nullptr));
    ASSERT_TRUE(menu->AddItem(11, nullptr, nullptr)); // a separator
    ASSERT_TRUE(menu->AddItem(12, u"Colours", nullptr));
    ASSERT_TRUE(menu->InsertItem(0, 9, u"New", nullptr));
    EXPECT_EQ(menu->GetItemCount(), 4);
    EXPECT_EQ(Label(menu, 10), u"Open"); // the label without the shortcut text
    EXPECT_EQ(Label(menu, 11), u"<none>");
    EXPECT_EQ(menu->GetItemID(0), 9);
    EXPECT_EQ(menu->GetItemID(4), KWS_NO_ITEM);

    // A plain item gets children: it becomes a parent at its place with its id and label.
    ASSERT_TRUE(menu->AddChildItem(12, 20, u"Red", nullptr));
    ASSERT_TRUE(menu->AddChildItem(12, 21, u"Green", nullptr));
    ASSERT_TRUE(menu->InsertChildItem(20, 0, 30, u"Dark red", nullptr));
    EXPECT_TRUE(menu->AddChildItem(999, 40, u"lost", nullptr)); // no such parent: nothing
    EXPECT_EQ(menu->GetItemIndex(12), 3);
    EXPECT_EQ(Label(menu, 12), u"Colours");
    EXPECT_EQ(menu->GetChildCount(KWS_TREE_ROOT), 4);
    EXPECT_EQ(menu->GetChildCount(12), 2);
    EXPECT_EQ(menu->GetChildItem(12, 1), 21);
    EXPECT_EQ(menu->GetChildItem(12, 2), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetParentItem(21), 12);
    EXPECT_EQ(menu->GetParentItem(30), 20);
    EXPECT_EQ(menu->GetParentItem(12), KWS_TREE_ROOT);
    EXPECT_EQ(menu->GetParentItem(40), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemIndex(21), 1); // the position within its own sub-menu
    EXPECT_TRUE(menu->IsItemEnabled(30));

    // Removing a parent takes its descendants and their states along.
    ASSERT_TRUE(menu->RemoveItem(20));
    EXPECT_EQ(menu->GetItemIndex(30), KWS_NO_ITEM);
    EXPECT_FALSE(menu->IsItemEnabled(30));
    EXPECT_FALSE(menu->IsItemEnabled(20));
    // The last child gone, the parent keeps an empty sub-menu.
    ASSERT_TRUE(menu->RemoveItem(21));
    EXPECT_EQ(menu->GetChildCount(12), 0);
    HMENU holder = nullptr;
    int position = -1;
    ASSERT_TRUE(Native(Impl(menu)->GetMenuHandle(), 12, &holder, &position));
    EXPECT_NE(GetSubMenu(holder, position), nullptr);

    ASSERT_TRUE(menu->RemoveAllItems());
    EXPECT_EQ(menu->GetItemCount(), 0);
}

TEST_F(MenuFixture, StatesReachTheNativeItemsWhenInSync)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->AddItem(1, u"Cut", nullptr));
    ASSERT_TRUE(menu->AddItem(2, u"Copy", nullptr));
    EXPECT_TRUE(menu->IsItemEnabled(1));
    EXPECT_FALSE(menu->IsItemChecked(1));
    EXPECT_FALSE(menu->IsItemEnabled(77)); // no state

    menu->SetItemEnabled(1, false);
    menu->SetItemChecked(2, true);
    EXPECT_FALSE(menu->IsItemEnabled(1));
    EXPECT_TRUE(menu->IsItemChecked(2));
    EXPECT_EQ(NativeState(menu, 1), 0u); // not yet in sync
    KWSRunOnGuiThread([&] { EXPECT_TRUE(Impl(menu)->SyncMenu(nullptr)); });
    EXPECT_EQ(NativeState(menu, 1), MF_GRAYED);
    EXPECT_EQ(NativeState(menu, 2), MF_CHECKED);
    KWSRunOnGuiThread([&] { EXPECT_FALSE(Impl(menu)->SyncMenu(CreatePopupMenu())); }); // not its menu

    // A state set before its item exists is kept for it.
    menu->SetItemChecked(3, true);
    EXPECT_TRUE(menu->IsItemChecked(3));

    // A renamed (re-inserted) item still shows its state.
    ASSERT_TRUE(menu->SetItemText(1, u"Cut out"));
    EXPECT_EQ(Label(menu, 1), u"Cut out");
    EXPECT_EQ(NativeState(menu, 1), MF_GRAYED);
    // A null text makes a plain item a separator with the same id and state.
    ASSERT_TRUE(menu->SetItemText(1, nullptr));
    EXPECT_EQ(Label(menu, 1), u"<none>");
    EXPECT_EQ(menu->GetItemIndex(1), 0);
    EXPECT_FALSE(menu->IsItemEnabled(1));
}

TEST_F(MenuFixture, TheDefaultItem)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    for (uint16_t id : {5, 6, 7}) ASSERT_TRUE(menu->AddItem(id, u"item", nullptr));
    ASSERT_TRUE(menu->AddChildItem(7, 8, u"inner", nullptr));
    EXPECT_EQ(menu->GetDefaultItem(KWS_TREE_ROOT), KWS_NO_ITEM);
    ASSERT_TRUE(menu->SetDefaultItem(6, true));
    EXPECT_EQ(menu->GetDefaultItem(KWS_TREE_ROOT), 6);
    ASSERT_TRUE(menu->SetDefaultItem(5, false)); // not the default: nothing changes
    EXPECT_EQ(menu->GetDefaultItem(KWS_TREE_ROOT), 6);
    ASSERT_TRUE(menu->SetDefaultItem(8, true)); // the default of its own sub-menu
    EXPECT_EQ(menu->GetDefaultItem(7), 8);
    EXPECT_EQ(menu->GetDefaultItem(KWS_TREE_ROOT), 6);
    ASSERT_TRUE(menu->SetDefaultItem(6, false));
    EXPECT_EQ(menu->GetDefaultItem(KWS_TREE_ROOT), KWS_NO_ITEM);
    EXPECT_TRUE(menu->SetDefaultItem(99, true));
    EXPECT_EQ(menu->GetDefaultItem(99), KWS_NO_ITEM);
}

TEST_F(MenuFixture, ATrackedPopupReturnsTheChosenCommand)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->AddItem(101, u"First", nullptr));
    ASSERT_TRUE(menu->AddItem(102, u"Second", nullptr));
    ASSERT_TRUE(menu->AddItem(103, u"Third", nullptr));
    menu->SetItemEnabled(102, false); // synchronised when the menu opens
    ASSERT_TRUE(menu->AddListener(log.listener.Get()));
    const HWND owner = MakeOwner();
    g_commands.clear();

    auto tap = [](WORD vk) {
        Key(vk);
        Key(vk, true);
    };
    auto track = [&](std::vector<std::function<void()>> steps) {
        g_steps.assign(steps.begin(), steps.end());
        g_idleTicks = 0;
        SetTimer(owner, kStepTimer, 10, nullptr);
        bool chosen = false;
        KWSRunOnGuiThread([&] { chosen = Impl(menu)->TrackPopupMenu(owner, 0x11, true, 10, 10); });
        KillTimer(owner, kStepTimer);
        EXPECT_TRUE(g_steps.empty()) << "the menu closed before every step ran";
        return chosen;
    };
    // Return on the disabled second item chooses nothing; the third is chosen.
    bool chosen = track({[&] {
                             tap(VK_DOWN);
                             tap(VK_DOWN);
                             tap(VK_RETURN);
                         },
                         [&] {
                             tap(VK_DOWN);
                             tap(VK_RETURN);
                         }});
    Drain();
    EXPECT_TRUE(chosen);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].first, 103u);
    EXPECT_EQ(g_commands[0].second, reinterpret_cast<LPARAM>(owner));
    // Shown and hidden again.
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE), (std::vector<Seen>{{KWS_FAMILY_STATE, KWS_STATE_VISIBILITY},
                                                             {KWS_FAMILY_STATE, KWS_STATE_VISIBILITY}}));
    EXPECT_FALSE(menu->IsVisible());

    // Dismissed: nothing chosen, nothing sent.
    g_commands.clear();
    chosen = track({[&] { tap(VK_ESCAPE); }});
    Drain();
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(g_commands.empty());
    DestroyWindow(owner);
}

TEST_F(MenuFixture, OnlyEnabledItemsRaiseCommands)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->AddItem(1, u"On", nullptr));
    ASSERT_TRUE(menu->AddItem(2, u"Off", nullptr));
    menu->SetItemEnabled(2, false);
    ASSERT_TRUE(menu->AddListener(log.listener.Get()));
    KWSRunOnGuiThread([&] {
        Impl(menu)->RaiseCommand(1);
        Impl(menu)->RaiseCommand(2); // not yet greyed on screen, but disabled: dropped
        Impl(menu)->RaiseCommand(3); // no item
    });
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 1}}));
}

TEST_F(MenuFixture, AMenuBarOfAWindow)
{
    KWSWindow* window = MakeWindow(100, 100, 300, 200);
    ASSERT_NE(window, nullptr);
    KWSMenuWindow* bar = Make(KWS_MENU_VISIBLE, u"Main menu", window);
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->GetID(), 0xFFFFFFFFu); // named: registered with the window manager
    KDKPtr<KOSString> name;
    ASSERT_TRUE(bar->GetText(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Main menu");
    EXPECT_EQ(GetMenu(CoreOf(window)->GetHandle()), Impl(bar)->GetMenuHandle());
    KWSWindow* owner = nullptr;
    ASSERT_TRUE(bar->GetParent(&owner));
    EXPECT_EQ(owner, window);
    owner->Release();

    ASSERT_TRUE(bar->AddListener(log.listener.Get()));
    EXPECT_TRUE(bar->SetVisible(false));
    EXPECT_EQ(GetMenu(CoreOf(window)->GetHandle()), nullptr);
    EXPECT_TRUE(bar->SetVisible(false)); // no change, no event
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE), (std::vector<Seen>{{KWS_FAMILY_STATE, KWS_STATE_VISIBILITY}}));
    ASSERT_TRUE(bar->ModifyStyle(0, KWS_MENU_VISIBLE | KWS_MENU_OWNER_LISTENS));
    EXPECT_EQ(bar->GetStyle(), KWS_MENU_ALWAYS | KWS_MENU_VISIBLE | KWS_MENU_OWNER_LISTENS);
    EXPECT_EQ(GetMenu(CoreOf(window)->GetHandle()), Impl(bar)->GetMenuHandle());

    // Shortcut texts go to the items of the bar's drop-downs only.
    ASSERT_TRUE(bar->AddItem(1, u"File", nullptr));
    ASSERT_TRUE(bar->AddChildItem(1, 2, u"Save", nullptr));
    ASSERT_TRUE(bar->AddChildItem(1, 3, u"Quit\tAlt+F4", nullptr));
    constexpr uint8_t kKeyS = 6 + ('S' - 'A');
    EXPECT_TRUE(bar->AddHotKey(kKeyS, true, false, true, 2));
    ASSERT_NE(Record(bar, 2), nullptr);
    EXPECT_EQ(Record(bar, 2)->shortcut, u"Ctrl+Shift+S");
    EXPECT_EQ(Label(bar, 2), u"Save");
    EXPECT_FALSE(bar->AddHotKey(kKeyS, true, false, false, 3)); // has a shortcut text already
    EXPECT_EQ(Record(bar, 3)->shortcut, u"Alt+F4");
    EXPECT_FALSE(bar->AddHotKey(kKeyS, true, false, false, 1)); // top row

    KWSMenuWindow* popup = Make(KWS_MENU_POPUP);
    ASSERT_TRUE(popup->AddItem(1, u"Top", nullptr));
    ASSERT_TRUE(popup->AddChildItem(1, 2, u"Inner", nullptr));
    EXPECT_FALSE(popup->AddHotKey(kKeyS, true, false, false, 2)); // context menus get none
    EXPECT_FALSE(Record(popup, 2)->hasShortcut);
    EXPECT_FALSE(popup->SetVisible(true));
    EXPECT_FALSE(popup->SetParent(window));

    log.Clear();
    EXPECT_TRUE(bar->Close());
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE).back(), (Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}));
    EXPECT_EQ(GetMenu(CoreOf(window)->GetHandle()), nullptr);
    EXPECT_FALSE(bar->Close());
    EXPECT_EQ(bar->GetItemCount(), 0);
    window->Release();
}

TEST_F(MenuFixture, AnswersItsFaces)
{
    KWSMenuWindow* menu = Make(KWS_MENU_POPUP);
    ASSERT_NE(menu, nullptr);
    for (const GUID* id : {&IID_KWSMenuWindow, &IID_KWSTreeWindow, &IID_KWSListWindow, &IID_KWSWindow,
                           &IID_KOSEventCaster, &IID_KOSInterface}) {
        void* face = nullptr;
        ASSERT_TRUE(menu->QueryInterface(id, &face));
        static_cast<KOSInterface*>(face)->Release();
    }
    void* face = nullptr;
    EXPECT_FALSE(menu->QueryInterface(&IID_KWSTextWindow, &face));
    EXPECT_EQ(face, nullptr);
}

// A popup item measures its label plus two spaces and 40 for the picture column, at least 22
// high; the bar's top-row item is 40 narrower and as high as its text; a separator is 0 by 4.
TEST_F(MenuFixture, MeasuresItsItems)
{
    KWS_MENU_ITEM_DATA popupItem;
    popupItem.hasLabel = true;
    popupItem.label = u"&Open";
    popupItem.popupItem = true;
    KWS_MENU_ITEM_DATA barItem = popupItem;
    barItem.popupItem = false;
    KWS_MENU_ITEM_DATA separator;
    separator.popupItem = true;
    auto measure = [](const KWS_MENU_ITEM_DATA& record) {
        MEASUREITEMSTRUCT item{};
        item.CtlType = ODT_MENU;
        item.itemData = reinterpret_cast<ULONG_PTR>(&record);
        KWSMenuWindowImpl::MeasureItem(&item, nullptr);
        return std::make_pair(item.itemWidth, item.itemHeight);
    };
    const auto popupSize = measure(popupItem), barSize = measure(barItem), separatorSize = measure(separator);
    EXPECT_EQ(popupSize.first, barSize.first + 40);
    EXPECT_GE(popupSize.second, 22u);
    EXPECT_LT(barSize.second, 22u);
    EXPECT_GT(barSize.first, 0u);
    EXPECT_EQ(separatorSize, std::make_pair(0u, 4u));
}
