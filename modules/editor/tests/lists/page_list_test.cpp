// The page list: layout, selection kept through removals, commands, moves, drops and inserts.
#include "ListTest.h"

#include "KOMGeometryHelpers.h"
#include "kom/KOMTypes.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowSystem.h"
#include "lists/KSAMultiPageWindow.h"

struct KSAMultiPageTestPeer {
    static uint32_t Rows(KSAMultiPageWindow* v) { return v->m_rows; }
    static uint32_t Columns(KSAMultiPageWindow* v) { return v->m_columns; }
    static int32_t Thumbnail(KSAMultiPageWindow* v) { return v->m_thumbnailSize; }
    static KOMSelectionManager* Selection(KSAMultiPageWindow* v) { return v->m_selection.Get(); }
    static void SetMenuRunner(KSAMultiPageWindow* v, std::function<void(KWSMenuWindow*)> run)
    {
        v->m_runMenu = std::move(run);
    }
};

class PageList : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        KOMEditorModule().viewFactory.Attach(new KOMObjectViewFactoryImpl());
    }
    void TearDown() override
    {
        pages.Release();
        PumpWindowMessages(0);
        ListTest::TearDown();
    }

    // A list over a document of `count` pages, its window sized w x h.
    KSAMultiPageWindow* MakeList(uint32_t count, uint32_t flags = 0, float w = 500, float h = 1000)
    {
        documents.document = NewDocument(count);
        documents.flags = KOM_DM_INSERT_BACKGROUND | KOM_DM_INSERT_PAGES | KOM_DM_INSERT_DOCUMENTS;
        pages.Attach(KSAMultiPageWindow::Create(&documents, nullptr, flags, {}));
        KDKPtr<KWSWindow> window;
        EXPECT_TRUE(pages->GetWindow(&window));
        window->SetSize(w, h);
        pages->Layout();
        return pages.Get();
    }
    KOMSelectionManager* Sel() { return KSAMultiPageTestPeer::Selection(pages.Get()); }
    KOSRECT Item(uint32_t i)
    {
        KOSRECT r{};
        pages->GetItemBounds(&r, i);
        return r;
    }
    uint32_t IdAt(uint32_t index)
    {
        KDKPtr<KOMPageObject> page = PageAt(documents.document.Get(), index);
        return page.IsValid() ? page->GetId() : 0;
    }
    std::vector<uint32_t> Order()
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < documents.document->GetChildCount(); ++i) ids.push_back(IdAt(i));
        return ids;
    }
    std::vector<uint32_t> SelectedItems()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < Sel()->GetSelectedCount(); ++i) out.push_back(static_cast<uint32_t>(Sel()->GetSelectedItem(i)));
        return out;
    }
    void SelectItems(std::initializer_list<uint32_t> items)
    {
        Sel()->ClearSelection();
        for (uint32_t i : items) Sel()->SelectItem(i);
    }

    // The list painted into a bitmap of 500 x 300, nothing selected.
    KDKPtr<KGSGraphics> Painted()
    {
        KDKPtr<KWSWindow> window;
        pages->GetWindow(&window);
        Sel()->ClearSelection();
        KDKPtr<KGSGraphics> graphics;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(500, 300, &graphics));
        if (graphics.IsValid()) pages->OnPaint(window.Get(), graphics.Get(), KOSRECT{0, 0, 500, 300});
        return graphics;
    }
    // How many pixels of the box (x1, y1)-(x2, y2) of `image` are dark.
    static int DarkIn(KGSImage* image, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2)
    {
        int dark = 0;
        for (uint32_t y = y1; y < y2; ++y)
            for (uint32_t x = x1; x < x2; ++x)
                if (((Pixel(image, x, y) >> 8) & 0xFF) < 0x60) ++dark;
        return dark;
    }

    KDKPtr<KSAMultiPageWindow> pages;
};

TEST_F(PageList, TheLayoutFollowsTheWindowAndThePageCount)
{
    MakeList(9);
    EXPECT_EQ(KSAMultiPageTestPeer::Columns(pages.Get()), 4u);
    EXPECT_EQ(KSAMultiPageTestPeer::Rows(pages.Get()), 3u);
    KDKPtr<KWSWindow> window;
    pages->GetWindow(&window);
    auto* scroll = static_cast<KWSVirtualScrollWindow*>(window.Get());
    float vw = 0, vh = 0;
    scroll->GetVirtualSize(&vw, &vh);
    EXPECT_FLOAT_EQ(vw, 500);
    EXPECT_FLOAT_EQ(vh, 440);
    const KOSRECT item4 = Item(4);
    EXPECT_FLOAT_EQ(item4.left, 20);
    EXPECT_FLOAT_EQ(item4.top, 160);
    EXPECT_FLOAT_EQ(item4.right, 120);
    EXPECT_FLOAT_EQ(item4.bottom, 260);
    EXPECT_EQ(pages->GetItemCount(), 9u);
    const KOSRECT beyond = Item(9);
    EXPECT_FLOAT_EQ(beyond.right, 0);

    // No pages: one row of margin only.
    pages.Release();
    MakeList(0);
    pages->GetWindow(&window);
    static_cast<KWSVirtualScrollWindow*>(window.Get())->GetVirtualSize(&vw, &vh);
    EXPECT_FLOAT_EQ(vw, 500);
    EXPECT_FLOAT_EQ(vh, 20);
    EXPECT_EQ(pages->GetItemCount(), 0u);

    // Rows counted from the height: 280 / 140 = 2 rows, 5 pages in 3 columns, row by row.
    pages.Release();
    MakeList(5, KSA_PAGE_LIST_ROWS_FROM_HEIGHT, 1000, 300);
    EXPECT_EQ(KSAMultiPageTestPeer::Rows(pages.Get()), 2u);
    EXPECT_EQ(KSAMultiPageTestPeer::Columns(pages.Get()), 3u);
    EXPECT_FLOAT_EQ(Item(3).top, 160);
    EXPECT_FLOAT_EQ(Item(3).left, 20);

    // A window narrower than one thumbnail still lists one page a row.
    pages.Release();
    MakeList(3, 0, 15, 1000);
    EXPECT_EQ(KSAMultiPageTestPeer::Columns(pages.Get()), 1u);
    EXPECT_EQ(KSAMultiPageTestPeer::Rows(pages.Get()), 3u);
    EXPECT_FLOAT_EQ(Item(2).top, 20 + 2 * 140);
}

TEST_F(PageList, FitModeFillsTheWidthLessTheScrollBarWhenTheColumnScrolls)
{
    MakeList(3, KSA_PAGE_LIST_FIT, 200, 1000);
    EXPECT_EQ(KSAMultiPageTestPeer::Thumbnail(pages.Get()), 160);
    EXPECT_EQ(KSAMultiPageTestPeer::Columns(pages.Get()), 1u);
    pages.Release();
    MakeList(10, KSA_PAGE_LIST_FIT, 200, 1000); // 200 x 10 + 20 > 1000
    const int32_t bar = KDKWindowSystem->GetSystemSize(3).x;
    ASSERT_GT(bar, 0);
    EXPECT_EQ(KSAMultiPageTestPeer::Thumbnail(pages.Get()), 160 - bar);
}

TEST_F(PageList, RemovedPagesKeepTheOthersSelectedAtTheirNewIndexes)
{
    MakeList(5);
    SelectItems({1, 2, 3});
    KDKPtr<KOMPageObject> middle = PageAt(documents.document.Get(), 2);
    documents.document->RemovePageAt(2);
    pages->OnObjectRemoved(documents.document.Get(), middle.Get());
    EXPECT_EQ(pages->GetItemCount(), 4u);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(PageList, DeletingEveryPageAddsANewOneInTheSameUndoStep)
{
    MakeList(3);
    const std::vector<uint32_t> before = Order();
    documents.onCommand = [&](uint32_t command) {
        if (command == 0x2000) documents.document->AddPage(NewPage().Get());
    };
    documents.document->ClearUndo();
    SelectItems({0, 1, 2});
    EXPECT_TRUE(pages->ExecuteCommand(0x1003, nullptr));
    EXPECT_EQ(documents.commands, (std::vector<uint32_t>{0x2000}));
    ASSERT_EQ(documents.document->GetChildCount(), 1u);
    EXPECT_EQ(std::find(before.begin(), before.end(), IdAt(0)), before.end()); // the new page
    documents.document->Undo();
    EXPECT_EQ(Order(), before);
}

TEST_F(PageList, CommandsOnSelectedPages)
{
    MakeList(4);
    // Page copy needs exactly one selected page; with one the copy lands after it.
    SelectItems({0, 2});
    EXPECT_TRUE(pages->ExecuteCommand(0x2001, nullptr));
    EXPECT_EQ(documents.document->GetChildCount(), 4u);
    EXPECT_FALSE(pages->IsEditActionEnabled(13));
    SelectItems({1});
    EXPECT_TRUE(pages->IsEditActionEnabled(13));
    EXPECT_TRUE(pages->ExecuteCommand(0x2001, nullptr));
    EXPECT_EQ(documents.document->GetChildCount(), 5u);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{2}));
    pages->OnObjectAdded(documents.document.Get(), nullptr); // the manager passes the document's event on

    // Commands that make no sense for pages are reported disabled; others are left to the manager.
    KOM_COMMAND_STATE state{};
    state.command = 0x4000; // ZOOM_IN
    state.enabled = 1;
    EXPECT_TRUE(pages->GetCommandState(&state));
    EXPECT_EQ(state.enabled, 0);
    state.command = 0x1005; // UNDO
    state.enabled = 1;
    EXPECT_FALSE(pages->GetCommandState(&state));
    EXPECT_EQ(state.enabled, 1);
    EXPECT_FALSE(pages->ExecuteCommand(0x4000, nullptr));

    // Redo without a focus item keeps the current page.
    documents.document->SetCurrentPageAt(3);
    Sel()->ClearSelection();
    EXPECT_TRUE(pages->ExecuteCommand(0x1006, nullptr));
    EXPECT_EQ(documents.document->GetCurrentPageIndex(), 3);

    // Select all selects every page and tells the manager which edit commands changed.
    documents.refreshed.clear();
    EXPECT_TRUE(pages->ExecuteCommand(0x1004, nullptr));
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    ASSERT_FALSE(documents.refreshed.empty());
    EXPECT_EQ(documents.refreshed.front().size(), 32u);
}

TEST_F(PageList, FitModeMakesTheHighestSelectedPageCurrent)
{
    MakeList(4, KSA_PAGE_LIST_FIT, 200, 1000);
    KDKPtr<KWSWindow> window;
    pages->GetWindow(&window);
    KSASelectionManager* manager = KSASelectionManagerTestPeer::Impl(Sel());
    KSASelectionManagerTestPeer::SetKeys(Sel(), ListTestKeyState);
    const KOSRECT first = Item(1), second = Item(3);
    manager->OnMouseDown(window.Get(), KWS_KEY_LEFT_BUTTON, first.left + 5, first.top + 5, 0);
    manager->OnMouseUp(window.Get(), KWS_KEY_LEFT_BUTTON, first.left + 5, first.top + 5, 0);
    EXPECT_EQ(documents.document->GetCurrentPageIndex(), 1);
    Hold(kShift);
    manager->OnMouseDown(window.Get(), KWS_KEY_LEFT_BUTTON, second.left + 5, second.top + 5, 0);
    manager->OnMouseUp(window.Get(), KWS_KEY_LEFT_BUTTON, second.left + 5, second.top + 5, 0);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(documents.document->GetCurrentPageIndex(), 3);
}

TEST_F(PageList, MovingPagesChangesTheOrderOnlyWhereTheyGo)
{
    MakeList(7);
    const std::vector<uint32_t> before = Order();
    documents.document->ClearUndo();
    SelectItems({3, 4});
    pages->MoveSelectedItems(5); // the block already stands before page 5
    EXPECT_EQ(Order(), before);
    EXPECT_FALSE(documents.document->CanUndo());
    pages->MoveSelectedItems(0);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{before[3], before[4], before[0], before[1], before[2], before[5], before[6]}));
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{0, 1}));
    documents.document->Undo();
    EXPECT_EQ(Order(), before);
    EXPECT_FALSE(documents.document->CanUndo()); // one step
    SelectItems({0, 1, 2, 3, 4, 5, 6});
    pages->MoveSelectedItems(2); // every page: nothing moves
    EXPECT_EQ(Order(), before);
}

TEST_F(PageList, DropsByKindAndPlace)
{
    MakeList(3);
    EXPECT_EQ(pages->GetPlacementFlags(1), uint32_t{KOM_PLACE_ONTO_ITEM}); // objects only onto a page
    EXPECT_EQ(pages->GetPlacementFlags(4), uint32_t{KOM_PLACE_ONTO_ITEM | KOM_PLACE_BETWEEN_ITEMS});
    EXPECT_EQ(pages->GetPlacementFlags(2), uint32_t{KOM_PLACE_BETWEEN_ITEMS});
    EXPECT_EQ(pages->GetAcceptedContentKinds(), 15u);
    documents.flags = 0;
    EXPECT_EQ(pages->GetAcceptedContentKinds(), 1u);
    documents.flags = KOM_DM_INSERT_BACKGROUND | KOM_DM_INSERT_PAGES | KOM_DM_INSERT_DOCUMENTS;

    // An object dropped onto thumbnail 1 lands centred on the drop point of that page.
    KDKPtr<KOSList> objects;
    KDKObjectFactory->CreateList(&objects);
    objects->AddTail(NewRectangle(0, 0, 100, 50).Get());
    const KOSRECT item = Item(1); // 100 x 100 showing a 1024 x 768 page
    const float scale = 101.0f / 1024.0f;
    // The 768-high page is centred down the square: floor((101 - 768 * scale) / 2) = 12.
    const float x = item.left + 512 * scale, y = item.top + 12 + 400 * scale;
    pages->InsertDroppedData(1, 1, x, y, nullptr, objects.Get(), 1, 0, 0);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(documents.document.Get(), 1).Get());
    ASSERT_EQ(layer->GetChildCount(), 1u);
    KDKPtr<KOMObject> dropped;
    layer->GetChild(0, &dropped);
    KOSRECT bounds{};
    GetObjectUntransformedBounds(&bounds, dropped.Get());
    EXPECT_NEAR((bounds.left + bounds.right) / 2, 512, 12);
    EXPECT_NEAR((bounds.top + bounds.bottom) / 2, 400, 12);

    // Background content between thumbnails inserts copies sized to the page template.
    documents.pageTemplate = NewPage(800, 600);
    KDKPtr<KOSList> backgrounds;
    KDKObjectFactory->CreateList(&backgrounds);
    backgrounds->AddTail(NewPage(300, 200).Get());
    pages->InsertDroppedData(2, 0, 0, 0, nullptr, backgrounds.Get(), 4, 0, 0);
    ASSERT_EQ(documents.document->GetChildCount(), 4u);
    KOS_POINTF tl{}, br{};
    float rotation = 0;
    PageAt(documents.document.Get(), 2)->GetRect(&tl, &br, &rotation);
    EXPECT_FLOAT_EQ(br.x - tl.x, 800);
    EXPECT_FLOAT_EQ(br.y - tl.y, 600);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{2}));

    // Onto a thumbnail the first object becomes that page's background and the page is selected.
    KDKPtr<KOSList> picture;
    KDKObjectFactory->CreateList(&picture);
    picture->AddTail(NewRectangle(0, 0, 40, 40).Get());
    pages->InsertDroppedData(0, 1, 0, 0, nullptr, picture.Get(), 4, 0, 0);
    KDKPtr<KOMObject> background;
    EXPECT_TRUE(PageAt(documents.document.Get(), 0)->GetBackground(&background));
    EXPECT_TRUE(background.IsValid());
    EXPECT_EQ(PageAt(documents.document.Get(), 0)->GetBackgroundMode(), 0x11u);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{0}));
}

TEST_F(PageList, InsertedPagesAndDocumentsFollowTheManagersFlags)
{
    MakeList(2);
    documents.flags = 0;
    pages->InsertObject(NewPage().Get(), 0);
    EXPECT_EQ(documents.document->GetChildCount(), 2u);

    documents.flags = KOM_DM_INSERT_PAGES | KOM_DM_INSERT_DOCUMENTS;
    Sel()->SetInsertPoint(1);
    KDKPtr<KOMPageObject> page = NewPage();
    pages->InsertObject(page.Get(), 0);
    pages->OnObjectAdded(documents.document.Get(), page.Get()); // as the manager passes it on
    EXPECT_EQ(documents.document->GetChildCount(), 3u);
    EXPECT_EQ(IdAt(1), page->GetId());
    EXPECT_EQ(documents.document->GetCurrentPageIndex(), 1);

    // Another document's pages, which belong to it, move over after the insertion point.
    KDKPtr<KOMDocumentObject> other = NewDocument(2);
    const uint32_t a = PageAt(other.Get(), 0)->GetId(), b = PageAt(other.Get(), 1)->GetId();
    Sel()->SetInsertPoint(3);
    pages->InsertObject(other.Get(), 0);
    ASSERT_EQ(documents.document->GetChildCount(), 5u);
    EXPECT_EQ(IdAt(3), a);
    EXPECT_EQ(IdAt(4), b);
    EXPECT_EQ(SelectedItems(), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(documents.document->GetCurrentPageIndex(), 4);
}

TEST_F(PageList, TheContextMenuFollowsTheSelectionAndSendsItsCommands)
{
    MakeList(3);
    KDKPtr<KWSWindow> window;
    pages->GetWindow(&window);
    const uint16_t copy = KDKWindowTable->GetCommandID(u"MENU_ITEM_COPY");
    const uint16_t newPage = KDKWindowTable->GetCommandID(u"MENU_ITEM_NEW_PAGE");
    const uint16_t paste = KDKWindowTable->GetCommandID(u"MENU_ITEM_PASTE");
    std::vector<KWSMenuWindow*> shown;
    std::vector<bool> copyEnabled, pasteEnabled;
    KSAMultiPageTestPeer::SetMenuRunner(pages.Get(), [&](KWSMenuWindow* menu) {
        shown.push_back(menu);
        copyEnabled.push_back(menu->IsItemEnabled(copy));
        pasteEnabled.push_back(menu->IsItemEnabled(paste));
        pages->OnCommand(menu, newPage);
    });
    Sel()->ClearSelection(); // the shown list selected its current page
    pages->OnContextMenu(10, 10);
    SelectItems({1});
    pages->OnContextMenu(10, 10);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0], shown[1]); // the menu without a selection, then the one with it
    EXPECT_TRUE(copyEnabled[1]);
    EXPECT_EQ(pasteEnabled, (std::vector<bool>{false, false})); // the manager reports paste disabled
    EXPECT_EQ(documents.commands, (std::vector<uint32_t>{0x2000, 0x2000}));
    pages->OnCommand(list.Get(), newPage); // another window's command: ignored
    pages->OnCommand(window.Get(), copy);
    EXPECT_EQ(documents.commands, (std::vector<uint32_t>{0x2000, 0x2000, 0x1000}));
}

TEST_F(PageList, PaintingFramesEachThumbnailAndNumbersItsPage)
{
    MakeList(2);
    KDKPtr<KGSGraphics> graphics = Painted();
    KGSImage* image = nullptr; // lent by the context
    ASSERT_TRUE(graphics.IsValid() && graphics->GetImage(&image));
    auto darkIn = [&](uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) { return DarkIn(image, x1, y1, x2, y2); };
    // Items 0 and 1 are the squares (20, 20)-(120, 120) and (140, 20)-(240, 120); the numbers
    // stand right-aligned in the strip below each; the third place is empty.
    EXPECT_NE(Pixel(image, 19, 60), 0xFFFFFFFFu); // the frame one outside the square
    EXPECT_EQ(Pixel(image, 10, 60), 0xFFFFFFFFu); // the background
    EXPECT_GT(darkIn(90, 121, 121, 140), 0);
    EXPECT_GT(darkIn(210, 121, 241, 140), 0);
    EXPECT_EQ(darkIn(330, 121, 361, 140), 0);
    EXPECT_EQ(darkIn(20, 121, 80, 140), 0); // right-aligned: nothing at the strip's left
}

// An object reaching far below its page (a long text) is cut at its page's thumbnail: nothing of
// it shows under the thumbnail, where the page number and the next row stand.
TEST_F(PageList, AThumbnailIsCutAtItsPage)
{
    MakeList(2);
    KDKPtr<KOMObject> tall;
    ASSERT_TRUE(factory->CreateRectangle(0, 600, 1024, 3000, 1, 0xFF000000, 0, 0xFF000000, 255, &tall));
    CurrentLayer(PageAt(documents.document.Get(), 0).Get())->AddObject(tall.Get());
    KDKPtr<KGSGraphics> graphics = Painted();
    KGSImage* image = nullptr; // lent by the context
    ASSERT_TRUE(graphics.IsValid() && graphics->GetImage(&image));
    // The 1024 x 768 page shows in (20, 32)-(120, 108) of the square (20, 20)-(120, 120).
    EXPECT_GT(DarkIn(image, 25, 95, 115, 105), 500) << "the object's part on its page is drawn";
    EXPECT_EQ(DarkIn(image, 22, 112, 80, 300), 0) << "nothing below the page's thumbnail";
}
