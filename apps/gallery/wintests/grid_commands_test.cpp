// The item grid's context menus, its drop menu, backgrounds made from dropped objects and items
// moved from the grid onto a folder of the tree.
#include "GalleryPicture.h"
#include "GalleryWindowTest.h"
#include "KSAContentWindow.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryItemPropertyDlg.h"
#include "KSANavigationWindow.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kpl/text.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowTable.h"

namespace {

class GridTest : public GalleryWindowTest {
protected:
    void SetUp() override
    {
        GalleryWindowTest::SetUp();
        manager->SetClipboardFormats(KDKWindowFactory->RegisterClipboardFormat(&KSA_FOLDER_FORMAT_ID),
                                     KDKWindowFactory->RegisterClipboardFormat(&KSA_ITEM_FORMAT_ID));
        views = std::make_unique<GalleryWindowsForTest>(manager.get());
        grid = views->windows.ContentWindow();
        tree = views->windows.NavigationWindow();
        ASSERT_NE(grid, nullptr);
        for (KSA_ITEM_KIND kind : {KSA_ITEM_IMAGE, KSA_ITEM_BACKGROUND}) grid->Group(kind).SetExpanded(true);
    }
    void TearDown() override
    {
        views.reset();
        GalleryWindowTest::TearDown();
    }
    bool Enabled(KWSMenuWindow* menu, KSAContentWindow::MenuCommand command)
    {
        return menu->GetItemIndex(grid->MenuCommandId(command)) != KWS_NO_ITEM &&
               menu->IsItemEnabled(grid->MenuCommandId(command));
    }
    std::unique_ptr<GalleryWindowsForTest> views;
    KSAContentWindow* grid = nullptr;
    KSANavigationWindow* tree = nullptr;
};

} // namespace

TEST_F(GridTest, TheContextMenuFollowsTheSelectionAndOpensItsFolders)
{
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Gallery\\Pets");
    KDKPtr<KSAGalleryItem> tom = AddPicture(*manager, u"Tom", u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> rex = AddPicture(*manager, u"Rex", u"\\Gallery\\Cats", GalleryFixture("dog.png"));
    tom->CopyFolder({}, u"\\Gallery\\Pets");
    manager->SelectFolder(u"\\Gallery");
    ASSERT_EQ(grid->LaidOutItems().size(), 2u);

    // Nothing selected: only what needs no selection.
    KDKPtr<KWSMenuWindow> menu = grid->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    EXPECT_EQ(menu->GetItemIndex(grid->MenuCommandId(KSAContentWindow::MENU_INSTALL)), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemIndex(grid->OpenFolderCommand()), 0u);
    EXPECT_FALSE(menu->IsItemEnabled(grid->OpenFolderCommand()));
    EXPECT_TRUE(Enabled(menu.Get(), KSAContentWindow::MENU_INSERT_FILE));
    EXPECT_TRUE(Enabled(menu.Get(), KSAContentWindow::MENU_SELECT_ALL));
    for (auto command : {KSAContentWindow::MENU_COPY, KSAContentWindow::MENU_DELETE, KSAContentWindow::MENU_PROPERTIES,
                         KSAContentWindow::MENU_EXPORT})
        EXPECT_FALSE(Enabled(menu.Get(), command)) << command;
    grid->ReleaseContextMenu(menu.Get());
    EXPECT_EQ(menu->GetItemIndex(grid->OpenFolderCommand()), KWS_NO_ITEM);

    // Rex lies in one folder: the entry opens it.
    grid->SelectItems({rex});
    menu = grid->BuildContextMenu();
    for (auto command : {KSAContentWindow::MENU_COPY, KSAContentWindow::MENU_DELETE, KSAContentWindow::MENU_PROPERTIES,
                         KSAContentWindow::MENU_EXPORT})
        EXPECT_TRUE(Enabled(menu.Get(), command)) << command;
    EXPECT_TRUE(menu->IsItemEnabled(grid->OpenFolderCommand()));
    EXPECT_TRUE(grid->OpenFolderPaths().empty());
    EXPECT_TRUE(grid->RunCommand(grid->OpenFolderCommand()));
    grid->ReleaseContextMenu(menu.Get());
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\Cats");

    // Tom lies in two: one sub-menu entry each, freed when the menu goes.
    grid->SelectItems({tom});
    menu = grid->BuildContextMenu();
    ASSERT_EQ(grid->OpenFolderPaths().size(), 2u);
    EXPECT_EQ(menu->GetChildCount(grid->OpenFolderCommand()), 2u);
    const auto pets = std::find_if(grid->OpenFolderPaths().begin(), grid->OpenFolderPaths().end(),
                                   [](const auto& entry) { return entry.second == u"\\Gallery\\Pets"; });
    ASSERT_NE(pets, grid->OpenFolderPaths().end());
    EXPECT_TRUE(grid->RunCommand(pets->first));
    grid->ReleaseContextMenu(menu.Get());
    EXPECT_TRUE(grid->OpenFolderPaths().empty());
    EXPECT_EQ(manager->CurrentFolder(), u"\\Gallery\\Pets");

    // Select all from the menu takes every shown item.
    manager->SelectFolder(u"\\Gallery");
    EXPECT_TRUE(grid->RunCommand(grid->MenuCommandId(KSAContentWindow::MENU_SELECT_ALL)));
    int32_t focus = -1;
    EXPECT_EQ(grid->SelectedItems(&focus).size(), 2u);

}

TEST_F(GridTest, ImportedItemsAreInstalledFromTheMenuAndMarkupsHaveTheirOwn)
{
    manager->EnsureFolder(u"\\Imports\\Animals Pack");
    KDKPtr<KSAGalleryItem> bird = AddPicture(*manager, u"Bird", u"\\Imports\\Animals Pack");
    manager->SelectFolder(u"\\Imports\\Animals Pack");
    KDKPtr<KWSMenuWindow> menu = grid->BuildContextMenu();
    EXPECT_FALSE(Enabled(menu.Get(), KSAContentWindow::MENU_INSTALL)) << "nothing selected";
    grid->ReleaseContextMenu(menu.Get());
    grid->SelectItems({bird});
    menu = grid->BuildContextMenu();
    EXPECT_TRUE(Enabled(menu.Get(), KSAContentWindow::MENU_INSTALL));
    grid->ReleaseContextMenu(menu.Get());
    EXPECT_TRUE(grid->RunCommand(grid->MenuCommandId(KSAContentWindow::MENU_INSTALL)));
    EXPECT_EQ(bird->GetFolders(), KSAStringSet{u"\\Gallery"});
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\Animals Pack"));
    // The Markups root: save and print for pages, no open-folder entry.
    manager->SelectFolder(u"\\Markups");
    menu = grid->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    EXPECT_NE(menu->GetItemIndex(grid->MenuCommandId(KSAContentWindow::MENU_SAVE)), KWS_NO_ITEM);
    EXPECT_NE(menu->GetItemIndex(grid->MenuCommandId(KSAContentWindow::MENU_EDIT)), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemIndex(grid->MenuCommandId(KSAContentWindow::MENU_INSERT_FILE)), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemIndex(grid->OpenFolderCommand()), KWS_NO_ITEM);
    EXPECT_FALSE(Enabled(menu.Get(), KSAContentWindow::MENU_SAVE));
    EXPECT_FALSE(Enabled(menu.Get(), KSAContentWindow::MENU_PRINT));
}

TEST_F(GridTest, ItemsMovedOntoATreeFolderLeaveTheirSourceFolder)
{
    for (const char16_t* path : {u"\\Gallery\\Animals\\Cats", u"\\Gallery\\Pets", u"\\Gallery\\Zoo", u"\\Vote\\Results"})
        manager->EnsureFolder(path);
    KDKPtr<KSAGalleryItem> tom = AddPicture(*manager, u"Tom", u"\\Gallery\\Animals");
    KDKPtr<KSAGalleryItem> rex = AddPicture(*manager, u"Rex", u"\\Gallery\\Animals", GalleryFixture("dog.png"));
    rex->CopyFolder({}, u"\\Gallery\\Pets");
    struct Case {
        const char16_t* target;
        uint32_t applied;
        KSAStringSet tom, rex;
    };
    const Case cases[] = {
        // Into a protected root: refused, nothing moves.
        {u"\\Vote\\Results", 0, {u"\\Gallery\\Animals"}, {u"\\Gallery\\Animals", u"\\Gallery\\Pets"}},
        // Into a sub-folder of the source: filed there, not one level further down.
        {u"\\Gallery\\Animals\\Cats", KWS_DROP_MOVE, {u"\\Gallery\\Animals\\Cats"},
         {u"\\Gallery\\Animals\\Cats", u"\\Gallery\\Pets"}},
    };
    for (const Case& c : cases) {
        manager->SelectFolder(u"\\Gallery\\Animals");
        grid->SelectItems({tom, rex});
        KDKPtr<KWSClipboard> data;
        ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&data));
        EXPECT_EQ(grid->FillDragData(data.Get()), 3u);
        manager->SelectFolder(c.target);
        EXPECT_EQ(tree->DropData(data.Get(), KWS_DROP_MOVE), c.applied) << kpl::ToUtf8(c.target);
        grid->OnDeleteItems();
        EXPECT_EQ(tom->GetFolders(), c.tom) << kpl::ToUtf8(c.target);
        EXPECT_EQ(rex->GetFolders(), c.rex) << kpl::ToUtf8(c.target);
    }
    EXPECT_FALSE(manager->FolderExists(u"\\Gallery\\Animals\\Cats\\Cats"));
    // From there onto another folder of the tree: both leave Cats, Rex stays in Pets.
    manager->SelectFolder(u"\\Gallery\\Animals\\Cats");
    grid->SelectItems({tom, rex});
    KDKPtr<KWSClipboard> data;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&data));
    grid->FillDragData(data.Get());
    manager->SelectFolder(u"\\Gallery\\Zoo");
    EXPECT_EQ(tree->DropData(data.Get(), KWS_DROP_MOVE), KWS_DROP_MOVE);
    grid->OnDeleteItems();
    EXPECT_EQ(tom->GetFolders(), KSAStringSet{u"\\Gallery\\Zoo"});
    EXPECT_EQ(rex->GetFolders(), (KSAStringSet{u"\\Gallery\\Zoo", u"\\Gallery\\Pets"}));
    EXPECT_TRUE(manager->QueryItems(u"\\Gallery\\Animals", false, false, false).empty());
}

TEST_F(GridTest, TheDropMenuOffersABackgroundOnlyForObjectsAndMakesOne)
{
    manager->EnsureFolder(u"\\Gallery\\Skies");
    manager->SelectFolder(u"\\Gallery\\Skies");
    const uint16_t insert = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_INSERT");
    const uint16_t background = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_INSERT_AS_BACKGROUND");
    // Files only: no background entry.
    KDKPtr<KWSClipboard> files;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&files));
    KDKPtr<KWSMenuWindow> menu = grid->BuildDropMenu(files.Get());
    ASSERT_TRUE(menu.IsValid());
    EXPECT_NE(menu->GetItemIndex(insert), KWS_NO_ITEM);
    EXPECT_EQ(menu->GetItemIndex(background), KWS_NO_ITEM);
    // A picture: both entries.
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(KSALoadImageFile(kpl::FromUtf8(GalleryFixture("cat.png")), &image));
    KDKPtr<KWSClipboard> bitmap;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&bitmap));
    bitmap->SetData(KWS_CLIPBOARD_BITMAP, image.Get());
    menu = grid->BuildDropMenu(bitmap.Get());
    ASSERT_TRUE(menu.IsValid());
    EXPECT_NE(menu->GetItemIndex(insert), KWS_NO_ITEM);
    EXPECT_NE(menu->GetItemIndex(background), KWS_NO_ITEM);

    // A dropped picture made into a background: a page of the picture's size behind it.
    KDKPtr<KOMObject> picture;
    ASSERT_TRUE(LoadContentFile(kpl::FromUtf8(GalleryFixture("cat.png")), 0, &picture));
    KDKPtr<KOSString> source;
    KDKObjectFactory->CreateString(u"/home/teacher/cat.png", &source);
    picture->SetMetaData(u"SOURCE_FILE", source.Get(), 7);
    KOSRECT bounds{};
    picture->GetBoundingRect(&bounds);
    KDKPtr<KOSList> objects;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&objects));
    objects->AddTail(picture.Get());
    const auto made = grid->AddAsBackgrounds(objects.Get());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetKind(), KSA_ITEM_BACKGROUND);
    EXPECT_EQ(made[0]->GetDisplayName(), u"cat") << "named after the object's file";
    EXPECT_EQ(made[0]->GetFolders(), KSAStringSet{u"\\Gallery\\Skies"});
    KDKPtr<KOMObject> content;
    ASSERT_TRUE(made[0]->LoadContent(&content));
    const KDKPtr<KOMPageObject> page = KSAGalleryItemPropertyDlg::FirstPage(content.Get());
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_PLACE);
    KOSRECT pageBounds{};
    page->GetBoundingRect(&pageBounds);
    EXPECT_NEAR(pageBounds.right - pageBounds.left, bounds.right - bounds.left, 1.0f);
    EXPECT_NEAR(pageBounds.bottom - pageBounds.top, bounds.bottom - bounds.top, 1.0f);
}

TEST_F(GridTest, AnEditorPictureOnTheClipboardIsPastedAsAnItem)
{
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Vote\\Results");
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(KSALoadImageFile(kpl::FromUtf8(GalleryFixture("cat.png")), &image));
    KDKPtr<KWSClipboard> clipboard;
    ASSERT_TRUE(KDKWindowFactory->CreateDragClipboard(&clipboard));
    clipboard->SetData(KWS_CLIPBOARD_BITMAP, image.Get());
    manager->SelectFolder(u"\\Vote\\Results");
    EXPECT_FALSE(manager->CanPaste(clipboard.Get()));
    EXPECT_EQ(manager->PasteCommand(clipboard.Get()), 0u);
    manager->SelectFolder(u"\\Gallery\\Cats");
    EXPECT_TRUE(manager->CanPaste(clipboard.Get()));
    EXPECT_EQ(manager->PasteCommand(clipboard.Get()), uint32_t{KWS_DROP_COPY});
    const auto items = manager->QueryItems(u"\\Gallery\\Cats", false, false, false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetKind(), KSA_ITEM_IMAGE);
    int32_t focus = -1;
    EXPECT_EQ(grid->SelectedItems(&focus).size(), 1u) << "the new item is selected";
    EXPECT_TRUE(manager->QueryItems(u"\\Vote\\Results", false, false, false).empty());
}

TEST_F(GridTest, SelectedNewItemsAreScrolledIntoView)
{
    manager->EnsureFolder(u"\\Gallery\\Colours");
    manager->SelectFolder(u"\\Gallery\\Colours");
    // Forty pictures of their own colour: many rows more than the pane shows.
    std::vector<KDKPtr<KSAGalleryItem>> made;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t pixel = 0xFF000000u | (i * 0x060503u);
        KDKPtr<KGSBitmapImage> image;
        ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(1, 1, &pixel, &image));
        KDKPtr<KOMObject> picture;
        picture.Attach(CreateImageObject(0, image.Get()));
        KDKPtr<KOSList> one;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&one));
        one->AddTail(picture.Get());
        const auto items = manager->AddObjects(one.Get(), u"\\Gallery\\Colours", 0);
        ASSERT_EQ(items.size(), 1u);
        made.push_back(items[0]);
    }
    ASSERT_EQ(grid->LaidOutItems().size(), 40u);
    // The last one made is the one the grid shows selected, scrolled to.
    int32_t focus = -1;
    const auto selected = grid->SelectedItems(&focus);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].Get(), made.back().Get());
    size_t index = 0;
    while (index < grid->LaidOutItems().size() && grid->LaidOutItems()[index].Get() != made.back().Get()) ++index;
    ASSERT_LT(index, grid->ItemRects().size());
    KDKPtr<KWSRangeWindow> bar;
    ASSERT_TRUE(grid->Window()->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar));
    float width = 0, height = 0;
    grid->Window()->GetClientSize(&width, &height);
    const float top = static_cast<float>(bar->GetRangePosition());
    const KOSRECT cell = grid->ItemRects()[index];
    EXPECT_LT(cell.top, top + height) << "the cell starts above the view's bottom";
    EXPECT_GT(cell.bottom, top) << "the cell ends below the view's top";
}

TEST_F(GridTest, CommandsChosenInTheMenusRunThoughTheyNameTheMenu)
{
    manager->EnsureFolder(u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> tom = AddPicture(*manager, u"Tom", u"\\Gallery\\Cats");
    KDKPtr<KSAGalleryItem> rex = AddPicture(*manager, u"Rex", u"\\Gallery\\Cats", GalleryFixture("dog.png"));
    manager->SelectFolder(u"\\Gallery\\Cats");
    // The grid's menu: select all.
    KDKPtr<KWSMenuWindow> menu = grid->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    grid->OnCommand(menu.Get(), grid->MenuCommandId(KSAContentWindow::MENU_SELECT_ALL));
    grid->ReleaseContextMenu(menu.Get());
    int32_t focus = -1;
    EXPECT_EQ(grid->SelectedItems(&focus).size(), 2u);
    // The tree's menu: copy the folder.
    KDKPtr<KWSClipboard> clipboard;
    ASSERT_TRUE(KDKWindowSystem->GetClipboard(&clipboard));
    clipboard->Clear();
    menu = tree->BuildContextMenu();
    ASSERT_TRUE(menu.IsValid());
    tree->OnCommand(menu.Get(), KDKWindowTable->GetCommandID(u"MENU_ITEM_COPY"));
    EXPECT_EQ(manager->FolderPathOf(clipboard.Get()), u"\\Gallery\\Cats");
}
