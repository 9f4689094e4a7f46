// The palette's applications menu over a stand-in application manager: the manifests'
// "TOOL_MENU" positions, the more-tools submenu, separators, the command line of ",word", the
// disabled bar without entries, and launching a chosen entry.
#include <map>

#include "StandInApplications.h"
#include "ToolsTest.h"
#include "kos/KOSApplication.h"
#include "kos/KOSObjectFactory.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSToolBarWindow.h"

class ApplicationsMenuTest : public ToolsTest {
protected:
    void Connect()
    {
        root = new OverlayRoot(toolsCore.root);
        root->Set(IID_KOSApplicationManager, &manager);
        ConnectThrough(root);
    }
    void TearDown() override
    {
        ToolsTest::TearDown();
        if (root != nullptr) root->Release();
    }
    // The applications button's tool bar.
    KDKPtr<KWSTreeWindow> Menu(KSAToolsWindow* palette)
    {
        KDKPtr<KWSWindow> area, row;
        KDKPtr<KWSTreeWindow> tree;
        KWSWindow* bar = palette->ApplicationsBar();
        if (bar->GetElementAt(0, &area) && area->GetElementAt(0, &row))
            row->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&tree));
        return tree;
    }
    std::u16string Text(KWSTreeWindow* tree, uint16_t id)
    {
        KDKPtr<KOSString> s;
        return tree->GetItemText(id, &s) && s.IsValid() ? std::u16string(s->GetBuffer(), s->GetLength()) : u"";
    }

    OverlayRoot* root = nullptr;
    StandInApplicationManager manager;
};

TEST_F(ApplicationsMenuTest, PositionsSubmenuSeparatorsAndCommands)
{
    StandInApplication gallery(u"Gallery", u"Gallery", {{u"TOOL_MENU", u"0x01,IMPORT"}});
    StandInApplication recorder(u"Recorder", u"Recorder", {{u"TOOL_MENU", u"0x05"}});
    StandInApplication launch(u"Launch", u"Launch Pad", {{u"TOOL_MENU", u"0x00"}});
    StandInApplication markup(u"Markup", u"Markup", {{u"TOOL_MENU", u"0x01"}});
    StandInApplication hidden(u"Hidden", u"Hidden", {{u"TOOL_MENU", u"0xFF"}});
    StandInApplication broken(u"Broken", u"Broken", {{u"TOOL_MENU", u"0x"}});
    StandInApplication plain(u"Plain", u"Plain", {});
    manager.applications = {&broken, &gallery, &hidden, &launch, &markup, &plain, &recorder};
    Connect();
    KSAToolsWindow* palette = MakePalette();
    KDKPtr<KWSTreeWindow> menu = Menu(palette);
    ASSERT_TRUE(menu.IsValid());
    const uint16_t apps = KSAToolsWindow::ItemId(u"TOOLBAR_ITEM_APPLICATIONS");
    // 0x00, separator, the two of 0x01 in list order, separator, then the more-tools submenu
    // holding 0x05.
    ASSERT_EQ(menu->GetChildCount(apps), 6);
    const std::vector<std::u16string> texts = {u"Launch Pad", u"", u"Gallery", u"Markup", u"", u"More Tools"};
    for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(Text(menu.Get(), menu->GetChildItem(apps, i)), texts[i]) << i;
    const uint16_t more = menu->GetChildItem(apps, 5);
    ASSERT_EQ(menu->GetChildCount(more), 1);
    EXPECT_EQ(Text(menu.Get(), menu->GetChildItem(more, 0)), u"Recorder");
    EXPECT_TRUE(palette->ApplicationsBar()->IsEnabled());
    EXPECT_TRUE(menu->IsItemExpanded(apps)); // a click opens the menu

    // Choosing entries starts them with their command lines; the separator and the submenu start
    // nothing.
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 2));
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 0));
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 1));
    palette->OnCommand(palette->Window(), more);
    EXPECT_EQ(gallery.launches, std::vector<std::u16string>{u"\"<IMPORT>\""});
    EXPECT_EQ(launch.launches, std::vector<std::u16string>{u"(none)"});
    EXPECT_TRUE(markup.launches.empty());
    palette->Release();
}

TEST_F(ApplicationsMenuTest, NoUsableEntryDisablesTheBar)
{
    StandInApplication hidden(u"Hidden", u"Hidden", {{u"TOOL_MENU", u"0xFF"}});
    StandInApplication plain(u"Plain", u"Plain", {});
    manager.applications = {&hidden, &plain};
    Connect();
    KSAToolsWindow* palette = MakePalette();
    EXPECT_FALSE(palette->ApplicationsBar()->IsEnabled());
    EXPECT_TRUE(palette->MenuEntries().empty());
    EXPECT_FALSE(Menu(palette)->IsItemExpanded(KSAToolsWindow::ItemId(u"TOOLBAR_ITEM_APPLICATIONS")));
    palette->Release();
}
