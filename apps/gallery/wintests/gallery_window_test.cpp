// The gallery window: where it starts, how it stacks its panes and paints around them, where the
// focus goes, the tool bar's states and the collection files a drop takes.
#include "GalleryWindowTest.h"
#include "KSAGalleryWindow.h"
#include "KSAGalleryWindows.h"
#include "KSANavigationWindow.h"
#include "KSAContentWindow.h"
#include "kws/KWSWindowTable.h"

namespace {

// A child window of the given height in `parent`.
KDKPtr<KWSWindow> Child(KWSWindow* parent, float height)
{
    KDKPtr<KWSWindow> child;
    KDKWindowFactory->CreateWindow(u"PANE", 0, 0, 100, height, KWS_STYLE_VISIBLE | KWS_STYLE_FORWARD_EVENTS, 0, parent,
                                   &child);
    return child;
}

// Sizes the window so that its client area is `width` x `height`.
void SetClientSize(KWSWindow* window, float width, float height)
{
    float ow = 0, oh = 0, cw = 0, ch = 0;
    window->GetSize(&ow, &oh);
    window->GetClientSize(&cw, &ch);
    window->SetSize(width + ow - cw, height + oh - ch);
    GalleryPump(10);
}

struct GalleryWindowHolder {
    explicit GalleryWindowHolder(KSAGalleryWindow* w) : window(w) { window->SetShutdown(nullptr); }
    ~GalleryWindowHolder() { window->Release(); }
    KSAGalleryWindow* operator->() const { return window; }
    KSAGalleryWindow* window;
};

} // namespace

TEST(GalleryPaneLayout, TheFillingPaneTakesWhatTheOthersLeave)
{
    // 400 - (30 + 200 + 3 x 6 + 6) = 146.
    const auto rects = KSALayoutPanes(280, 400, {{30, 0}, {200, 1}, {10, 3}});
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].top, 6);
    EXPECT_EQ(rects[0].bottom, 36);
    EXPECT_EQ(rects[1].top, 42);
    EXPECT_EQ(rects[1].bottom, 242);
    EXPECT_EQ(rects[2].top, 248);
    EXPECT_EQ(rects[2].bottom - rects[2].top, 146);
    for (const KOSRECT& r : rects) {
        EXPECT_EQ(r.left, 6);
        EXPECT_EQ(r.right, 274);
    }
    // Without a filling pane the height below stays empty; a client too low keeps the pane's own.
    const auto plain = KSALayoutPanes(280, 400, {{30, 0}, {200, 1}});
    EXPECT_EQ(plain[1].bottom, 242);
    const auto low = KSALayoutPanes(280, 40, {{30, 0}, {10, 2}});
    EXPECT_EQ(low[1].bottom - low[1].top, 10);
}

TEST(GalleryDroppedFiles, OnlyCollectionsAndContentPacksAreTaken)
{
    EXPECT_TRUE(KSACollectionFiles({u"/a/b.ink", u"/a/c.png", u"/a/kcf", u"/a.kcf/x", u"/a.zip/y"}).empty());
    const std::vector<std::u16string> three{u"/a/one.kcf", u"/b/Two.KCF", u"/c/pack.zip"};
    EXPECT_EQ(KSACollectionFiles({u"/a/one.kcf", u"/a/c.png", u"/b/Two.KCF", u"/c/pack.zip"}), three);
}

TEST_F(GalleryWindowTest, StartsAtTheRightEdgeOfTheWorkArea)
{
    GalleryWindowHolder window(new KSAGalleryWindow(manager.get(), nullptr));
    ASSERT_NE(window->Window(), nullptr);
    GalleryPump();
    float x = 0, y = 0, w = 0, h = 0, mw = 0, mh = 0;
    window->Window()->GetPosition(&x, &y);
    window->Window()->GetSize(&w, &h);
    window->Window()->GetMinimumSize(&mw, &mh);
    EXPECT_EQ(x, 1280 - 280);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 280);
    EXPECT_EQ(h, 984);
    EXPECT_EQ(mw, 250);
    EXPECT_EQ(mh, 450);
    ASSERT_NE(window->ToolBar(), nullptr);
    for (uint32_t i = 0; i < KSAGalleryWindow::COMMAND_COUNT; ++i)
        EXPECT_NE(window->CommandId(static_cast<KSAGalleryWindow::Command>(i)), KWS_NO_COMMAND_ID) << i;
}

TEST_F(GalleryWindowTest, StacksThePanesAndPaintsTheirFrames)
{
    GalleryWindowHolder window(new KSAGalleryWindow(manager.get(), nullptr));
    ASSERT_NE(window->Window(), nullptr);
    SetClientSize(window->Window(), 280, 400);
    KDKPtr<KWSWindow> search = Child(window->Window(), 30), tree = Child(window->Window(), 200),
                      grid = Child(window->Window(), 10);
    window->AddPane(search.Get(), 0);
    window->AddPane(tree.Get(), 1);
    window->AddPane(grid.Get(), 3);
    float w = 0, h = 0, x = 0, y = 0;
    grid->GetSize(&w, &h);
    grid->GetPosition(&x, &y);
    EXPECT_EQ(h, 146);
    EXPECT_EQ(w, 268);
    EXPECT_EQ(y, 248);
    EXPECT_EQ(x, 6);
    // The fill between the frames and a frame's band around the tree (left - 3 ... left - 1).
    EXPECT_EQ(Pixel(window->Window(), 0, 200), 0xFFACA899u);
    EXPECT_EQ(Pixel(window->Window(), 4, 150), 0xFFEAE9DCu);
    EXPECT_EQ(Pixel(window->Window(), 140, 40), 0xFFEAE9DCu);
    // Taking the grid out leaves its height empty.
    EXPECT_TRUE(window->RemovePane(grid.Get()));
    EXPECT_FALSE(window->RemovePane(grid.Get()));
    EXPECT_EQ(window->PaneRects().size(), 2u);
    search->Close();
    tree->Close();
    grid->Close();
}

TEST_F(GalleryWindowTest, TheFocusReturnsToThePaneThatHadItLast)
{
    GalleryWindowsForTest views(manager.get());
    KSAGalleryWindows& windows = views.windows;
    KSAGalleryWindow* gallery = windows.GalleryWindow();
    ASSERT_NE(gallery, nullptr);
    KWSWindow* tree = windows.NavigationWindow()->Window();
    KWSWindow* grid = windows.ContentWindow()->Window();
    GalleryPump();
    grid->SetFocus();
    GalleryPump();
    EXPECT_FALSE(gallery->LastPaneIsTree());
    gallery->Window()->SetFocus();
    GalleryPump();
    EXPECT_TRUE(grid->HasFocus());
    tree->SetFocus();
    GalleryPump();
    EXPECT_TRUE(gallery->LastPaneIsTree());
    gallery->Window()->SetFocus();
    GalleryPump();
    EXPECT_TRUE(tree->HasFocus());
}

TEST_F(GalleryWindowTest, ToolBarStatesFollowTheFocusedPaneAndTheFolder)
{
    GalleryWindowsForTest views(manager.get());
    KSAGalleryWindow* window = views.windows.GalleryWindow();
    // Before a pane has had the focus, only Import, which needs no folder, is offered.
    KSA_TOOLBAR_STATES onlyImport;
    onlyImport.import = true;
    EXPECT_EQ(window->CommandStates(-1), onlyImport);
    struct Case {
        std::u16string folder;
        int32_t pane;
        KSA_TOOLBAR_STATES expected;
    };
    // new folder, insert file, copy, paste, delete, import, export
    const Case cases[] = {
        // The Gallery root: no copy or delete of a root, new folders in it.
        {u"\\Gallery", 1, {true, true, false, false, false, true, true}},
        // A protected root: nothing new in it.
        {u"\\Vote", 1, {false, false, false, false, false, true, true}},
        // The grid with nothing selected.
        {u"\\Gallery", 0, {false, true, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        manager->SelectFolder(c.folder);
        EXPECT_EQ(window->CommandStates(c.pane), c.expected) << kpl::ToUtf8(c.folder) << " pane " << c.pane;
    }
    manager->EnsureFolder(u"\\Gallery\\Animals");
    manager->SelectFolder(u"\\Gallery\\Animals");
    const KSA_TOOLBAR_STATES sub = window->CommandStates(1);
    EXPECT_TRUE(sub.copy);
    EXPECT_TRUE(sub.remove);
}

TEST_F(GalleryWindowTest, TheTimerAnimatesTheGridWhileTheManagerWorks)
{
    GalleryWindowsForTest views(manager.get());
    KSAGalleryWindows& windows = views.windows;
    KSAGalleryWindow* gallery = windows.GalleryWindow();
    KSAContentWindow* grid = windows.ContentWindow();
    grid->SetFrameCount(4);
    windows.EnterBusy(u"Loading");
    EXPECT_EQ(grid->StatusText(), u"Loading");
    EXPECT_TRUE(gallery->TimerRunning());
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return grid->CurrentFrame() == 2; }));
    windows.LeaveBusy();
    EXPECT_TRUE(grid->StatusText().empty());
    EXPECT_FALSE(gallery->TimerRunning());
}

TEST_F(GalleryWindowTest, ASearchsResultsReachTheGridThroughThePostedCalls)
{
    GalleryWindowsForTest views(manager.get());
    for (const char16_t* path : {u"\\Gallery\\Cats", u"\\Gallery\\Dogs", u"\\Gallery\\Catfish"}) manager->EnsureFolder(path);
    manager->SelectFolder(u"\\Gallery");
    KSAContentWindow* grid = views.windows.ContentWindow();
    manager->Search(u"cat");
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return grid->Group(KSA_ITEM_FOLDER).items.size() == 2; }));
    manager->Search(u"");
    EXPECT_TRUE(grid->Group(KSA_ITEM_FOLDER).items.empty());
}

TEST_F(GalleryWindowTest, TheToolBarExportsAndImportsACollection)
{
    GalleryWindowsForTest views(manager.get());
    const std::string file = galleryWindowCore.install->Install() + "/animals.kcf";
    std::filesystem::remove(file);
    std::vector<bool> asked;
    views.windows.SetFileChooser([&](bool save) {
        asked.push_back(save);
        return kpl::FromUtf8(file);
    });
    // The import ends with a message of what came in.
    std::vector<std::u16string> messages;
    views.windows.SetMessageBox([&](std::u16string_view text, std::u16string_view) { messages.emplace_back(text); });
    manager->EnsureFolder(u"\\Gallery\\Animals\\Cats");
    manager->SelectFolder(u"\\Gallery\\Animals");
    views.windows.Run(KSAGalleryCommands::EXPORT, true);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return !manager->IsWorking() && std::filesystem::exists(file); }));
    views.windows.Run(KSAGalleryCommands::IMPORT, false);
    EXPECT_TRUE(PumpWindowMessagesUntil(
        [&] { return !manager->IsWorking() && manager->FolderExists(manager->ImportFolderName(kpl::FromUtf8(file))); }));
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return !messages.empty(); })) << "no message after the import";
    // The tree's menu exports the same way.
    std::filesystem::remove(file);
    manager->SelectFolder(u"\\Gallery\\Animals");
    EXPECT_TRUE(views.windows.NavigationWindow()->RunCommand(KDKWindowTable->GetCommandID(u"MENU_ITEM_EXPORT")));
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return !manager->IsWorking() && std::filesystem::exists(file); }));
    EXPECT_EQ(asked.size(), 3u);
    std::filesystem::remove(file);
}

#include "EditorDialogDriver.h"
#include "GalleryPicture.h"
#include "kws/KWSClipboard.h"

TEST_F(GalleryWindowTest, TheToolBarMakesAFolderAndInsertsFilesThatTheGridSelects)
{
    GalleryWindowsForTest views(manager.get());
    KSAGalleryWindows& windows = views.windows;
    manager->SelectFolder(u"\\Gallery");
    {
        const char16_t* caption = KDKGetString(u"STR_ITEM_PROPERTIES");
        EditorDialogDriver driver({EditorDialogDriver::Shown(caption != nullptr ? caption : u""),
                                   EditorDialogDriver::Type(u"EDIT_NAME", u"Birds"),
                                   EditorDialogDriver::Type(u"EDIT_KEYWORDS", u"wings"), EditorDialogDriver::Command(1)});
        windows.Run(KSAGalleryCommands::NEW_FOLDER, true);
    }
    ASSERT_TRUE(manager->FolderExists(u"\\Gallery\\Birds"));
    EXPECT_EQ(manager->FindFolder(u"\\Gallery\\Birds")->GetKeywords(), KSAStringSet{u"wings"});
    EXPECT_EQ(windows.NavigationWindow()->GetSelectedPath(), u"\\Gallery\\Birds");

    // The pictures' group is opened, as by a click on its header.
    KSAContentWindow* grid = windows.ContentWindow();
    grid->Group(KSA_ITEM_IMAGE).SetExpanded(true);
    std::u16string chosen = kpl::FromUtf8(GalleryFixture("cat.png"));
    windows.SetInsertChooser([&] { return chosen; });
    windows.Run(KSAGalleryCommands::INSERT_FILE, false);
    chosen = kpl::FromUtf8(GalleryFixture("dog.png"));
    windows.Run(KSAGalleryCommands::INSERT_FILE, false);
    GalleryPump(20);
    int32_t focus = -1;
    std::vector<KDKPtr<KSAGalleryItem>> selected = grid->SelectedItems(&focus);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetDisplayName(), u"dog");
    EXPECT_EQ(grid->LaidOutItems().size(), 2u);
    EXPECT_TRUE(grid->Window()->HasFocus());

    manager->SelectAllCommand();
    EXPECT_EQ(grid->SelectedItems(&focus).size(), 2u);

    // Copy from the grid puts the pictures on the desktop's clipboard.
    KDKPtr<KWSClipboard> clipboard;
    ASSERT_TRUE(KDKWindowSystem->GetClipboard(&clipboard));
    clipboard->Clear();
    grid->SelectItems({selected[0]});
    windows.Run(KSAGalleryCommands::COPY, false);
    EXPECT_TRUE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_BITMAP));
}

#include "KSAGalleryIds.h"
#include "kom/KOMWindowManager.h"

TEST_F(GalleryWindowTest, TheWindowIsASideWindowOfTheEditorsWindowManager)
{
    const KDKPtr<KOMWindowManager> windows = KSARootService<KOMWindowManager>(IID_KOMWindowManager);
    ASSERT_TRUE(windows.IsValid());
    GalleryWindowsForTest views(manager.get());
    KSAGalleryWindow* gallery = views.windows.GalleryWindow();
    EXPECT_TRUE(gallery->RegisteredWithWindowManager());
    // Registered once: taking it out answers true, a second time false.
    EXPECT_TRUE(windows->RemoveSideWindow(gallery->Window()));
    EXPECT_FALSE(windows->RemoveSideWindow(gallery->Window()));
}
