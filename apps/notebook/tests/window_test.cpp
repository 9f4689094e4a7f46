// The main window on the headless display, hosting a recording document manager and fake views.
#include <gtest/gtest.h>

#include "KSANotebookIds.h"
#include "NotebookTest.h"
#include "kce/KCESystemIds.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorTypes.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSWindowTable.h"

namespace {

class NotebookWindowTest : public NotebookTest {
protected:
    void SetUp() override
    {
        NotebookTest::SetUp();
        // Every window starts from no stored bar settings.
        if (KDKPtr<KOSRegistry> key = KDKOpenSettings(1, 2, u"Notebook"); key.IsValid()) key->DeleteKey(u"Toolbar", true);
    }
    void TearDown() override
    {
        Close();
        NotebookTest::TearDown();
    }
    KSANotebookWindow* Make()
    {
        Close();
        window = new KSANotebookWindow(&views, nullptr, 0, nullptr, &launcher);
        NotebookPump();
        return window;
    }
    void Close()
    {
        if (window == nullptr) return;
        window->Shutdown();
        window->Release();
        window = nullptr;
        NotebookPump();
    }
    static uint16_t Id(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }
    std::u16string MessagePane()
    {
        KDKPtr<KOSString> text;
        window->StatusBar()->GetItemText(window->MessagePaneId(), &text);
        return NotebookText(text.Get());
    }
    std::u16string Title()
    {
        KDKPtr<KOSString> text;
        window->Frame()->GetText(&text);
        return NotebookText(text.Get());
    }
    KDKPtr<KGSImage> Image(uint32_t width, uint32_t height)
    {
        KDKPtr<KGSBitmapImage> bitmap;
        KDKGraphicsFactory->CreateBitmapImage(width, height, nullptr, &bitmap);
        return KDKPtr<KGSImage>(bitmap.Get());
    }

    NotebookFakeViewFactory views;
    RecordingLauncher launcher;
    KSANotebookWindow* window = nullptr;
};

} // namespace

TEST_F(NotebookWindowTest, BuildsTheFrameAndStartsTheDocument)
{
    Make();
    ASSERT_NE(window->Frame(), nullptr);
    ASSERT_NE(window->MenuBar(), nullptr);
    ASSERT_NE(window->ToolBar(), nullptr);
    ASSERT_NE(window->StatusBar(), nullptr);
    EXPECT_EQ(views.managerFlags, 0x3FFu);
    RecordingDocumentManager* manager = views.manager;
    EXPECT_TRUE(manager->started);
    EXPECT_EQ(manager->startPath, u"(none)");
    ASSERT_EQ(manager->controls.size(), 1u);
    EXPECT_EQ(manager->active.Get(), views.pageView);
    // The printout's state is asked for once at construction.
    EXPECT_EQ(manager->stateRequests, std::vector<uint32_t>{0x40000009});
    // The status panes: messages, three command buttons, the page number.
    KWSStatusBarWindow* bar = window->StatusBar();
    ASSERT_EQ(bar->GetItemCount(), 5);
    EXPECT_EQ(bar->GetItemID(0), window->MessagePaneId());
    EXPECT_EQ(bar->GetItemID(1), Id(u"MENU_ITEM_IMPORT_GALLERY"));
    EXPECT_EQ(bar->GetItemID(2), Id(u"MENU_ITEM_EDIT_TOOLS"));
    EXPECT_EQ(bar->GetItemID(3), Id(u"MENU_ITEM_SETTINGS"));
    EXPECT_EQ(bar->GetItemID(4), window->PagePaneId());
    EXPECT_EQ(bar->GetItemWidth(Id(u"MENU_ITEM_SETTINGS")), 16 + 10);

    // The page view fills the client area inside a 3-pixel border.
    float width = 0, height = 0, x = 0, y = 0, w = 0, h = 0;
    window->Frame()->GetClientSize(&width, &height);
    views.pageView->window->GetPosition(&x, &y);
    views.pageView->window->GetSize(&w, &h);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(w, width - 6);
    EXPECT_EQ(h, height - 6);

    window->UpdatePageNumber(1, 4);
    KDKPtr<KOSString> page;
    bar->GetItemText(window->PagePaneId(), &page);
    EXPECT_EQ(NotebookText(page.Get()), u"Page 2 of 4");
}

TEST_F(NotebookWindowTest, StatusStackShowsTheNewestEntry)
{
    Make();
    window->PushStatus(1, u"saving", nullptr, true);
    window->PushStatus(3, u"converting", nullptr, true);
    window->PopStatus(1, true);
    ASSERT_EQ(window->StatusStack().size(), 1u);
    EXPECT_EQ(window->StatusStack()[0].id, 3u);
    EXPECT_EQ(MessagePane(), u"converting");
    // An id not on the stack removes nothing but the pane is refreshed.
    window->StatusBar()->SetItemText(window->MessagePaneId(), u"stale");
    window->PopStatus(7, true);
    EXPECT_EQ(window->StatusStack().size(), 1u);
    EXPECT_EQ(MessagePane(), u"converting");
    window->PopStatus(3, true);
    EXPECT_EQ(MessagePane(), u"");

    // Progress replaces its own entry.
    window->OnSaveBegin();
    window->OnSaveProgress(50, 4, 2);
    window->OnSaveProgress(100, 4, 4);
    ASSERT_EQ(window->StatusStack().size(), 1u);
    EXPECT_EQ(MessagePane(), u"Saving page 4 of 4 (100%)");
    window->OnSaveEnd();
    EXPECT_TRUE(window->StatusStack().empty());
}

TEST_F(NotebookWindowTest, TitleFollowsFileAndModifiedState)
{
    Make();
    EXPECT_EQ(Title(), u"Untitled - Notebook");
    window->OnModifiedChanged(true);
    EXPECT_EQ(Title(), u"Untitled* - Notebook");
    views.manager->fileTitle = u"lesson";
    views.manager->modified = false;
    window->OnDocumentRenamed(nullptr);
    EXPECT_EQ(Title(), u"lesson - Notebook");
}

TEST_F(NotebookWindowTest, QueryHostAnswers)
{
    Make();
    RecordingDocumentManager* manager = views.manager;
    struct Case {
        uint32_t kind;
        std::u16string filePath;
        bool modified;
        bool result;
        uint32_t action;
        bool launches;
    };
    const Case cases[] = {
        {0, u"", false, false, 1, false},
        {1, u"", false, true, 1, false},          // an empty untitled window takes the file
        {1, u"/tmp/own.ink", false, true, 0, true}, // a window with a file starts another notebook
        {1, u"", true, true, 0, true},            // so does one with changes
        {2, u"", false, true, 2, false},
        {3, u"", false, true, 2, false},
        {4, u"", false, true, 2, false},
        {5, u"", false, true, 0, true},
        {6, u"", false, false, 99, false},
    };
    for (const Case& c : cases) {
        manager->filePath = c.filePath;
        manager->modified = c.modified;
        launcher.launches.clear();
        uint32_t action = 99;
        EXPECT_EQ(window->QueryHost(u"/tmp/say \"hi\".ink", c.kind, 3, &action), c.result) << c.kind;
        EXPECT_EQ(action, c.action) << c.kind;
        if (c.launches) {
            ASSERT_EQ(launcher.launches.size(), 1u) << c.kind;
            EXPECT_EQ(launcher.launches[0].first, NOTEBOOK_APP_ID);
            EXPECT_EQ(launcher.launches[0].second, u"\"/tmp/say \\\"hi\\\".ink\"");
        } else {
            EXPECT_TRUE(launcher.launches.empty()) << c.kind;
        }
    }
}

TEST_F(NotebookWindowTest, CommandsRouteToTheManagerOrStartPrograms)
{
    Make();
    RecordingDocumentManager* manager = views.manager;
    // A menu item, its tool-bar button and hot key share an id; the command goes to the manager.
    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_NEW_PAGE"));
    window->OnCommand(window->Frame(), 4);
    EXPECT_EQ(manager->executed, (std::vector<uint32_t>{KOM_COMMAND_PAGE_NEW, 0x40000008}));

    // A hot key in the page view reaches the frame again from each window it passes: once.
    manager->executed.clear();
    const uint16_t newPage = Id(u"MENU_ITEM_NEW_PAGE");
    window->OnCommand(views.pageView->window.Get(), newPage);
    window->OnCommand(window->Frame(), newPage);
    window->OnCommand(views.pageView->window.Get(), newPage);
    EXPECT_EQ(manager->executed, (std::vector<uint32_t>{KOM_COMMAND_PAGE_NEW, KOM_COMMAND_PAGE_NEW}));

    struct Launch {
        const char16_t* item;
        const char16_t* application;
        const char16_t* commandLine;
    };
    const Launch launches[] = {
        {u"MENU_ITEM_NEW", NOTEBOOK_APP_ID, u"(none)"},
        {u"MENU_ITEM_SETTINGS", SETTINGS_APP_ID, u"\"<SETTINGS PROPERTY_NOTEBOOK_SETTINGS>\""},
        {u"MENU_ITEM_EDIT_TOOLS", TOOLS_APP_ID, u"<TOGGLE>"},
        {u"MENU_ITEM_IMPORT_GALLERY", GALLERY_APP_ID, u"\"<GALLERY>\""},
        {u"MENU_ITEM_IMPORT_MARKUP", GALLERY_APP_ID, u"\"<MARKUPS>\""},
    };
    for (const Launch& l : launches) {
        launcher.launches.clear();
        window->OnCommand(window->Frame(), Id(l.item));
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches[0].first, l.application);
        EXPECT_EQ(launcher.launches[0].second, l.commandLine);
    }
    // Handled here without any effect: the active-page command ends at the host.
    EXPECT_TRUE(window->OnCommand(static_cast<uint32_t>(KOM_COMMAND_ACTIVE_PAGE)));
    EXPECT_FALSE(window->OnCommand(static_cast<uint32_t>(0x40000009)));
    EXPECT_FALSE(window->OnCommand(static_cast<uint32_t>(0x80000000)));
}

TEST_F(NotebookWindowTest, BarItemsShowHideAndMoveTheBars)
{
    Make();
    KWSMenuWindow* menu = window->MenuBar();
    // Built state: tool bar at the top, status bar shown, tab dock on the right.
    EXPECT_EQ(window->ToolBar()->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    EXPECT_EQ(window->TabView()->GetDockLocation(), static_cast<uint32_t>(KWS_DOCK_RIGHT));
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_STANDARD_TOOLBAR_TOP")));
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_TAB_VIEW_RIGHT")));

    const uint16_t status = Id(u"MENU_ITEM_STATUS_BAR");
    window->OnCommand(window->Frame(), status);
    NotebookPump();
    EXPECT_FALSE(window->StatusBar()->IsVisible());
    EXPECT_FALSE(menu->IsItemChecked(status));
    window->OnCommand(window->Frame(), status);
    NotebookPump();
    EXPECT_TRUE(window->StatusBar()->IsVisible());
    EXPECT_TRUE(menu->IsItemChecked(status));

    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_STANDARD_TOOLBAR_BOTTOM"));
    EXPECT_EQ(window->ToolBar()->GetDockState(), static_cast<uint32_t>(KWS_DOCK_BOTTOM));
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_STANDARD_TOOLBAR_BOTTOM")));
    EXPECT_FALSE(menu->IsItemChecked(Id(u"MENU_ITEM_STANDARD_TOOLBAR_TOP")));
    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_STANDARD_TOOLBAR_OFF"));
    NotebookPump();
    EXPECT_FALSE(window->ToolBar()->IsVisible());
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_STANDARD_TOOLBAR_OFF")));

    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_TAB_VIEW_LEFT"));
    EXPECT_EQ(window->TabView()->GetDockLocation(), static_cast<uint32_t>(KWS_DOCK_LEFT));
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_TAB_VIEW_LEFT")));
    EXPECT_FALSE(menu->IsItemChecked(Id(u"MENU_ITEM_TAB_VIEW_RIGHT")));
}

TEST_F(NotebookWindowTest, FullScreenHidesBarsAndRestoresOnlyMarkedOnes)
{
    Make();
    KWSMenuWindow* menu = window->MenuBar();
    EXPECT_FALSE(window->OnCommand(static_cast<uint32_t>(KOM_COMMAND_FULLSCREEN)));
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(window->StatusBar()->IsVisible());
    EXPECT_FALSE(window->TabView()->IsVisible());
    EXPECT_TRUE(window->ToolBar()->IsVisible());
    NotebookPump();
    // The marks are not touched while the bars go.
    EXPECT_TRUE(menu->IsItemChecked(Id(u"MENU_ITEM_STATUS_BAR")));

    // The user had switched the status bar off; the manager has switched the frame.
    menu->SetItemChecked(Id(u"MENU_ITEM_STATUS_BAR"), false);
    window->Frame()->SetFullScreen(true, KWS_MONITOR_OF_WINDOW);
    NotebookPump();
    ASSERT_TRUE(window->Frame()->IsFullScreen());
    EXPECT_FALSE(window->OnCommand(static_cast<uint32_t>(KOM_COMMAND_FULLSCREEN)));
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_FALSE(window->StatusBar()->IsVisible());
    EXPECT_TRUE(window->TabView()->IsVisible());
    window->Frame()->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
}

TEST_F(NotebookWindowTest, CommandStatesMirrorRecentFilesAndButtons)
{
    Make();
    KWSMenuWindow* menu = window->MenuBar();
    const uint16_t recent = Id(u"MENU_ITEM_RECENT_FILES");
    const uint16_t first = Id(u"MENU_ITEM_RECENT_FILE_1");
    KDKPtr<KOSString> name;
    KDKObjectFactory->CreateString(u"lesson.ink", &name);
    KOM_COMMAND_STATE state{0x80000000, 1, 0, 1, 1, name.Get(), nullptr};
    window->OnCommandStates(&state, 1);
    EXPECT_EQ(menu->GetChildCount(recent), 1);
    EXPECT_EQ(menu->GetParentItem(first), recent);
    EXPECT_TRUE(menu->IsItemEnabled(recent));
    KDKPtr<KOSString> text;
    menu->GetItemText(first, &text);
    EXPECT_EQ(NotebookText(text.Get()), u"lesson.ink");

    // The last recent file going leaves a disabled plain item in the submenu's place.
    state.available = 0;
    window->OnCommandStates(&state, 1);
    EXPECT_EQ(menu->GetItemIndex(first), 0xFFFF);
    EXPECT_EQ(menu->GetChildCount(recent), 0);
    EXPECT_NE(menu->GetItemIndex(recent), 0xFFFF);
    EXPECT_FALSE(menu->IsItemEnabled(recent));
    // The next one makes it a submenu again.
    state.available = 1;
    window->OnCommandStates(&state, 1);
    EXPECT_EQ(menu->GetChildCount(recent), 1);
    EXPECT_TRUE(menu->IsItemEnabled(recent));

    // Enabled and checked states reach the menu and the tool bar.
    KOM_COMMAND_STATE undo{KOM_COMMAND_UNDO, 0, 0, 0, 0, nullptr, nullptr};
    window->OnCommandStates(&undo, 1);
    EXPECT_FALSE(menu->IsItemEnabled(Id(u"MENU_ITEM_UNDO")));
    EXPECT_FALSE(window->ToolBar()->IsItemEnabled(Id(u"MENU_ITEM_UNDO")));
    // The printout stays disabled while the document has no vote questions.
    KOM_COMMAND_STATE printout{0x40000009, 1, 0, 0, 0, nullptr, nullptr};
    window->OnCommandStates(&printout, 1);
    EXPECT_FALSE(menu->IsItemEnabled(Id(u"MENU_ITEM_PRINT_SELF_PACED_TEST")));
    // Download ink: a status pane at position 1 while the command is enabled.
    KOM_COMMAND_STATE ink{KOM_COMMAND_DOWNLOAD_INK, 1, 0, 0, 0, nullptr, nullptr};
    window->OnCommandStates(&ink, 1);
    EXPECT_EQ(window->StatusBar()->GetItemID(1), window->DownloadInkId());
    window->OnCommandStates(&ink, 1);
    EXPECT_EQ(window->StatusBar()->GetItemCount(), 6);
    ink.enabled = 0;
    window->OnCommandStates(&ink, 1);
    EXPECT_EQ(window->StatusBar()->GetItemCount(), 5);
    EXPECT_NE(window->StatusBar()->GetItemID(1), window->DownloadInkId());
}

TEST_F(NotebookWindowTest, FloatingToolBarComesBackInsideTheWorkArea)
{
    Make();
    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_STANDARD_TOOLBAR_FLOAT"));
    ASSERT_EQ(window->ToolBar()->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
    window->ToolBar()->SetPosition(40, 50);
    float x = 0, y = 0;
    window->ToolBar()->GetPosition(&x, &y);
    bool cancel = false;
    window->OnCloseRequest(window->Frame(), &cancel);
    Close();

    Make();
    ASSERT_EQ(window->ToolBar()->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
    float x2 = 0, y2 = 0;
    window->ToolBar()->GetPosition(&x2, &y2);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);

    // A stored position beyond the work area is pulled back to its far edges.
    KDKPtr<KOSRegistry> key = KDKOpenSettings(1, 2, KSA_BAR_SETTINGS_KEY);
    const float far[2] = {100000, 100000};
    ASSERT_TRUE(KDKWriteSettingBytes(key.Get(), u"Toolbar Position", far, sizeof far));
    Make();
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    float w = 0, h = 0;
    window->ToolBar()->GetSize(&w, &h);
    window->ToolBar()->GetPosition(&x2, &y2);
    EXPECT_EQ(x2, work.right - work.left - w);
    EXPECT_EQ(y2, work.bottom - work.top - h);

    // A vetoed close stores nothing.
    window->OnCommand(window->Frame(), Id(u"MENU_ITEM_STANDARD_TOOLBAR_TOP"));
    cancel = true;
    window->OnCloseRequest(window->Frame(), &cancel);
    uint32_t location = 0;
    EXPECT_TRUE(KDKGetSettingValue(key, u"Toolbar Dock Location", location));
    EXPECT_EQ(location, static_cast<uint32_t>(KWS_DOCK_FLOATING));
}

// The window lives as long as anyone holds it, the document manager included.
TEST_F(NotebookWindowTest, ShutdownTakesTheWindowOutOfItsManager)
{
    Make();
    RecordingDocumentManager* manager = views.manager;
    manager->AddRef();
    window->AddRef(); // another holder
    window->Shutdown();
    EXPECT_TRUE(manager->controls.empty());
    window->Release(); // the program's reference
    window->OnModifiedChanged(true);
    window->Release(); // the other holder's: the window goes now
    window = nullptr;
    manager->Release();
}

TEST_F(NotebookWindowTest, TabViewLaysOutButtonsAndSwitchesTabs)
{
    views.withLists = true;
    Make();
    KSATabViewWindow* tabs = window->TabView();
    ASSERT_EQ(tabs->GetTabCount(), 2);
    EXPECT_EQ(tabs->GetCurrentTab(), 0);
    EXPECT_EQ(views.manager->views.size(), 2u);
    float width = 0, height = 0;
    tabs->Content()->GetClientSize(&width, &height);
    for (uint16_t i = 0; i < 2; ++i) {
        float x = 0, y = 0;
        tabs->Tab(i)->button->GetPosition(&x, &y);
        EXPECT_EQ(x, 2 + 32 * i);
        EXPECT_EQ(y, height - 33);
    }
    EXPECT_TRUE(tabs->Tab(0)->window->IsVisible());
    EXPECT_FALSE(tabs->Tab(1)->window->IsVisible());
    EXPECT_EQ(tabs->GetTabId(5), KSA_NO_TAB);
    EXPECT_EQ(tabs->GetTabIndex(tabs->GetTabId(1)), 1);

    // The second button's command shows the second tab; its text heads the panel.
    tabs->OnCommand(tabs->Content(), tabs->GetTabId(1));
    EXPECT_EQ(tabs->GetCurrentTab(), 1);
    EXPECT_FALSE(tabs->Tab(0)->window->IsVisible());
    EXPECT_TRUE(tabs->Tab(1)->window->IsVisible());
    KDKPtr<KOSString> heading;
    tabs->Dock()->GetText(&heading);
    EXPECT_EQ(NotebookText(heading.Get()), u"Attachments");
    EXPECT_FALSE(tabs->SelectTab(1));
    EXPECT_FALSE(tabs->SelectTab(2));

    // Pictures larger than a button and indexes past the end are refused.
    KDKPtr<KGSImage> wide = Image(33, 20);
    tabs->AddTab(nullptr, nullptr, u"Wide", wide.Get(), 900, 2);
    KDKPtr<KGSImage> fits = Image(32, 32);
    tabs->AddTab(nullptr, nullptr, u"Far", fits.Get(), 901, 3);
    EXPECT_EQ(tabs->GetTabCount(), 2);
}

TEST_F(NotebookWindowTest, TabViewWithoutListsStaysEmpty)
{
    Make();
    EXPECT_EQ(window->TabView()->GetTabCount(), 0);
    EXPECT_EQ(window->TabView()->GetCurrentTab(), KSA_NO_TAB);
    float minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    window->TabView()->Dock()->GetMinimumSize(&minWidth, &minHeight);
    window->TabView()->Dock()->GetMaximumSize(&maxWidth, &maxHeight);
    EXPECT_EQ(minWidth, 100);
    EXPECT_EQ(maxWidth, 300);
    EXPECT_EQ(maxHeight, 10000);
}
