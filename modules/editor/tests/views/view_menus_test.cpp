// The page view's context menus: the selection settled before the menu, the menu chosen and its
// items set from the command states, the close item in full screen, and chosen items sent on as
// commands.
#include <functional>

#include "ViewTest.h"
#include "kpl/menu.h"

namespace {

using Peer = KSASinglePageTestPeer;

// What the test sees of the menu while it is up; the menu is then dismissed.
struct MenusLook {
    KSASinglePageWindow* view = nullptr;
    KWSMenuWindow* shown = nullptr;
    std::function<void(KWSMenuWindow*)> during;
    int ticks = 0;
};
MenusLook g_menusLook;

void MenusLookAtMenu(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    if (++g_menusLook.ticks == 1) {
        g_menusLook.shown = Peer::ShownMenu(g_menusLook.view);
        if (g_menusLook.shown != nullptr && g_menusLook.during) g_menusLook.during(g_menusLook.shown);
    }
    kpl::EndMenu();
}

// The ids of the top level of a menu, in order.
std::vector<uint16_t> MenusTopItems(KWSMenuWindow* menu)
{
    std::vector<uint16_t> ids;
    for (uint16_t i = 0; i < menu->GetItemCount(); ++i) ids.push_back(menu->GetItemID(i));
    return ids;
}

bool MenusIsSeparator(KWSMenuWindow* menu, uint16_t id)
{
    KDKPtr<KOSString> text;
    return !menu->GetItemText(id, &text) || KOMText(text.Get()).empty();
}

class ViewMenusTest : public ViewTest {
protected:
    // Right-clicks the page at (x, y) (window coordinates); the menu that came up, or null.
    KWSMenuWindow* RightClick(float x, float y, std::function<void(KWSMenuWindow*)> during = {})
    {
        g_menusLook = {};
        g_menusLook.view = view.Get();
        g_menusLook.during = std::move(during);
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 20, MenusLookAtMenu);
        view->OnContextMenu(Page(), x, y);
        kpl::KillTimer(nullptr, timer);
        EXPECT_EQ(Peer::ShownMenu(view.Get()), nullptr) << "the shown menu is forgotten when it closes";
        return g_menusLook.shown;
    }
    uint16_t Item(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }
};

TEST_F(ViewMenusTest, ARightClickSettlesTheSelectionBeforeTheMenu)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 40, 40);
    KDKPtr<KOMObject> b = AddRectangle(60, 10, 90, 40);
    SetTool(KOM_TOOL_PEN);

    // On an unselected object: it is selected (with the selection tool) and the selection menu shows.
    EXPECT_EQ(RightClick(25, 25), Peer::SelectionMenu(view.Get()));
    EXPECT_EQ(KOMEditorModule().editorTools->GetCurrentTool(nullptr), KOM_TOOL_SELECTION);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0)->GetId(), a->GetId());

    // Inside the selection: it is kept.
    view->AddToSelection(b.Get());
    EXPECT_EQ(RightClick(75, 25), Peer::SelectionMenu(view.Get()));
    EXPECT_EQ(Selection()->GetChildCount(), 2u);

    // On empty page: the selection is cleared and the page menu shows.
    EXPECT_EQ(RightClick(200, 200), Peer::NoSelectionMenu(view.Get()));
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
}

TEST_F(ViewMenusTest, InFullScreenTheMenuEndsWithASeparatorAndTheCloseItem)
{
    MakeZoomedView(1.0f);
    KWSMenuWindow* menu = Peer::NoSelectionMenu(view.Get());
    const std::vector<uint16_t> plain = MenusTopItems(menu);
    const uint16_t close = Item(u"MENU_ITEM_CLOSE");

    view->SetFullScreen(1);
    ASSERT_EQ(RightClick(200, 200), menu);
    std::vector<uint16_t> items = MenusTopItems(menu);
    ASSERT_EQ(items.size(), plain.size() + 2);
    EXPECT_EQ(items.back(), close);
    EXPECT_TRUE(MenusIsSeparator(menu, items[items.size() - 2]));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(menu->GetItemText(close, &text));
    EXPECT_EQ(KOMText(text.Get()), u"Close");
    RightClick(200, 200);
    EXPECT_EQ(MenusTopItems(menu).size(), plain.size() + 2) << "added once";

    view->SetFullScreen(0);
    RightClick(200, 200);
    EXPECT_EQ(MenusTopItems(menu), plain) << "out of full screen both go again";
}

TEST_F(ViewMenusTest, ItemsFollowTheCommandStates)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 40, 40);
    manager.enabledCommands = {KOM_COMMAND_UNDO, KOM_COMMAND_CLONE, KOM_COMMAND_GROUP};
    manager.checkedCommands = {KOM_COMMAND_CLONE};

    KWSMenuWindow* page = RightClick(200, 200);
    ASSERT_EQ(page, Peer::NoSelectionMenu(view.Get()));
    EXPECT_TRUE(page->IsItemEnabled(Item(u"MENU_ITEM_UNDO")));
    EXPECT_FALSE(page->IsItemEnabled(Item(u"MENU_ITEM_REDO")));
    EXPECT_FALSE(page->IsItemEnabled(Item(u"MENU_ITEM_PASTE")));

    KWSMenuWindow* selection = RightClick(25, 25);
    ASSERT_EQ(selection, Peer::SelectionMenu(view.Get()));
    EXPECT_TRUE(selection->IsItemEnabled(Item(u"MENU_ITEM_COPY")));
    EXPECT_TRUE(selection->IsItemEnabled(Item(u"MENU_ITEM_LOCK")));
    EXPECT_TRUE(selection->IsItemEnabled(Item(u"MENU_ITEM_GROUP")));
    EXPECT_FALSE(selection->IsItemEnabled(Item(u"MENU_ITEM_UNGROUP")));
    EXPECT_FALSE(selection->IsItemEnabled(Item(u"MENU_ITEM_ALIGN_LEFT"))) << "one object is not aligned";
    EXPECT_TRUE(selection->IsItemEnabled(Item(u"MENU_ITEM_CLONE")));
    EXPECT_TRUE(selection->IsItemChecked(Item(u"MENU_ITEM_CLONE")));
    EXPECT_FALSE(selection->IsItemChecked(Item(u"MENU_ITEM_FIXED_ASPECT_RATIO")));
}

TEST_F(ViewMenusTest, ChosenItemsAreSentThroughTheManager)
{
    MakeZoomedView(1.0f);
    AddRectangle(10, 10, 40, 40);
    KDKPtr<KWSMenuWindow> stranger;
    ASSERT_TRUE(KDKWindowTable->CreateMenuWindow(u"MENU_ACTIVITY", 0x10001000, nullptr, &stranger));
    RightClick(25, 25, [this, &stranger](KWSMenuWindow* menu) {
        view->OnCommand(menu, Item(u"MENU_ITEM_GROUP"));
        view->OnCommand(menu, Item(u"MENU_ITEM_ALIGN_MIDDLE"));
        view->OnCommand(stranger.Get(), Item(u"MENU_ITEM_LOCK")); // not the view's menu
    });
    EXPECT_EQ(manager.executed, (std::vector<uint32_t>{KOM_COMMAND_GROUP, KOM_COMMAND_ALIGN_MIDDLE}));
    manager.executed.clear();
    view->OnCommand(Peer::SelectionMenu(view.Get()), Item(u"MENU_ITEM_COPY"));
    EXPECT_TRUE(manager.executed.empty()) << "a menu that is not up sends nothing";
}

} // namespace
