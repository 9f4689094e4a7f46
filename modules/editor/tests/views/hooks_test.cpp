// The page view's draw and hit-test hooks, object insertion and cursor choice.
#include "ViewTest.h"

namespace {

using Peer = KSASinglePageTestPeer;

// The grid of a 200 x 40 page drawn on a white bitmap; the red channel of row 5 by x.
std::vector<uint8_t> GridRow(KSASinglePageWindow* view, KOMPageObject* page)
{
    KDKPtr<KGSGraphics> g;
    EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(200, 40, &g));
    g->FillRectangle(0, 0, 200, 40, 0xFFFFFFFF);
    view->OnDrawObject(page, g.Get(), KOMEditorModule().editorObjectType, 1, 0);
    KGSImage* image = nullptr; // lent by the context
    EXPECT_TRUE(g->GetImage(&image));
    KDKPtr<KGSBitmapImage> bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
    std::vector<uint32_t> pixels(200 * 40);
    EXPECT_TRUE(bitmap.IsValid() && bitmap->GetPixels(pixels.data()));
    // A hairline at x lands on the pixel column on either side of it: take the darker.
    std::vector<uint8_t> row(200, 255);
    for (int x = 1; x < 200; ++x)
        row[x] = static_cast<uint8_t>(std::min(pixels[5 * 200 + x] >> 16 & 0xFF, pixels[5 * 200 + x - 1] >> 16 & 0xFF));
    return row;
}

} // namespace

TEST_F(ViewTest, TheGridThinsOutAsTheZoomShrinks)
{
    manager.document = NewDocument(1, 200, 40);
    manager.displayGrid = true;
    manager.gridSpacing = 10;
    MakeView(0, 200, 40); // zoom 1
    KDKPtr<KOMPageObject> page;
    manager.document->GetCurrentPage(&page);
    std::vector<uint8_t> row = GridRow(view.Get(), page.Get());
    EXPECT_LT(row[10], 255) << "every line at zoom 1";
    EXPECT_EQ(row[15], 255);
    EXPECT_LT(row[50], row[10]) << "every fifth line darker";

    Peer::SetZoom(view.Get(), 0.25f, false);
    view->LayoutTo(200, 40);
    row = GridRow(view.Get(), page.Get());
    EXPECT_EQ(row[10], 255) << "every second line at zoom 0.25";
    EXPECT_LT(row[20], 255);
    EXPECT_LT(row[100], row[20]) << "every tenth line darker";
    EXPECT_EQ(row[50] < 255, false);

    // A spacing of 0 draws nothing (and ends).
    manager.gridSpacing = 0;
    row = GridRow(view.Get(), page.Get());
    EXPECT_EQ(row[1], 255);
    EXPECT_EQ(row[20], 255);
}

TEST_F(ViewTest, TheHitHookHidesLockedObjectsAndMarksActions)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> locked = AddRectangle(10, 10, 40, 40);
    SetFlag(locked.Get(), u"LOCKED", true);
    uint32_t code = 0xFF;
    view->OnHitTestObject(locked.Get(), 20, 20, 0, Peer::Transform(view.Get()), 3, &code);
    EXPECT_EQ(code, 0u);

    KDKPtr<KOMObject> action = AddRectangle(50, 10, 80, 40);
    SetText(action.Get(), u"ONCLICK", u"HYPERLINK");
    code = 0xFF;
    view->OnHitTestObject(action.Get(), 60, 20, 0, Peer::Transform(view.Get()), 3, &code);
    EXPECT_EQ(code, KOMEditorModule().namedIds[0] | 0xFFFF0000u);

    g_viewTestKeys[78] = true;
    code = 0xFF;
    view->OnHitTestObject(action.Get(), 60, 20, 0, Peer::Transform(view.Get()), 3, &code);
    EXPECT_EQ(code, 0xFFu) << "with Shift the object answers for itself";
    g_viewTestKeys[78] = false;

    code = 0xFF;
    view->OnHitTestObject(locked.Get(), 20, 20, 0, Peer::Transform(view.Get()), 1, &code);
    EXPECT_EQ(code, 0xFFu) << "only stage 3 is answered";
}

TEST_F(ViewTest, AnInsertedPageReplacesABlankPageInOneUndoStep)
{
    MakeView();
    manager.document->ClearUndo();
    KDKPtr<KOMPageObject> blank;
    manager.document->GetCurrentPage(&blank);
    view->InsertObject(NewPage().Get(), KOM_INSERT_REPLACE_BLANK_PAGE);
    ASSERT_EQ(manager.document->GetChildCount(), 1u);
    KDKPtr<KOMPageObject> current;
    manager.document->GetCurrentPage(&current);
    EXPECT_NE(current.Get(), blank.Get());
    manager.document->Undo();
    ASSERT_EQ(manager.document->GetChildCount(), 1u);
    EXPECT_EQ(Child(manager.document.Get(), 0).Get(), static_cast<KOMObject*>(blank.Get()));

    view->InsertObject(NewPage().Get(), 0);
    EXPECT_EQ(manager.document->GetChildCount(), 2u) << "without the flag the page is added after";
}

// The pages of an inserted document belong to it: they are taken out of it and land after the
// current page, the first of them current.
TEST_F(ViewTest, AnInsertedDocumentsPagesLandAfterTheCurrentPage)
{
    manager.document = NewDocument(2);
    MakeView();
    KDKPtr<KOMDocumentObject> inserted = NewDocument(3);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 3; ++i) ids.push_back(Child(inserted.Get(), i)->GetId());
    view->InsertObject(inserted.Get(), 0);
    ASSERT_EQ(manager.document->GetChildCount(), 5u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Child(manager.document.Get(), 1 + i)->GetId(), ids[i]);
    EXPECT_EQ(manager.document->GetCurrentPageIndex(), 1);

    manager.flags &= ~KOM_DM_INSERT_DOCUMENTS;
    view->InsertObject(NewDocument(1).Get(), 0);
    EXPECT_EQ(manager.document->GetChildCount(), 5u) << "the manager does not take documents";
}

TEST_F(ViewTest, ResizeCursorsFollowTheHandleDirection)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_SELECTION);
    KDKPtr<KOMObject> box = AddRectangle(20, 20, 60, 60);
    view->SelectOnly(box.Get());
    struct Case {
        uint32_t handle;
        const char16_t* cursor;
    };
    auto at = [&](uint32_t handle) {
        KOS_POINTF points[8] = {};
        box->GetHandlePoints(points);
        view->ChooseCursor(points[handle].x, points[handle].y);
        return Peer::Cursor(view.Get());
    };
    for (const Case c : {Case{0, u"IMAGE_CURSOR_DIAGONAL_DOWN"}, Case{1, u"IMAGE_CURSOR_VERTICAL"},
                         Case{2, u"IMAGE_CURSOR_DIAGONAL_UP"}, Case{3, u"IMAGE_CURSOR_HORIZONTAL"}})
        EXPECT_EQ(at(c.handle), std::u16string(c.cursor)) << c.handle;

    box->SetRect(60, 20, 20, 60, 0); // mirrored in x
    view->SelectOnly(box.Get());
    EXPECT_EQ(at(0), std::u16string(u"IMAGE_CURSOR_DIAGONAL_UP"));

    view->ChooseCursor(40, 40);
    EXPECT_EQ(Peer::Cursor(view.Get()), std::u16string(u"IMAGE_CURSOR_MOVE"));
    view->ChooseCursor(90, 90);
    EXPECT_EQ(Peer::Cursor(view.Get()), std::u16string(u"IMAGE_CURSOR_POINTER"));
}

TEST_F(ViewTest, ToolCursorsAndTheZoomLimit)
{
    MakeView(0, 400, 300);
    struct Case {
        uint32_t tool;
        const char16_t* cursor;
    };
    for (const Case c : {Case{KOM_TOOL_PEN, u"IMAGE_CURSOR_PEN"}, Case{KOM_TOOL_ERASER, u"IMAGE_CURSOR_ERASER"},
                         Case{KOM_TOOL_HEXAGON, u"IMAGE_CURSOR_CROSSHAIR"}, Case{KOM_TOOL_FILL, u"IMAGE_CURSOR_FILL"},
                         Case{KOM_TOOL_ZOOM_IN, u"IMAGE_CURSOR_ZOOM_IN"}}) {
        SetTool(c.tool);
        view->ChooseCursor(10, 10);
        EXPECT_EQ(Peer::Cursor(view.Get()), std::u16string(c.cursor)) << std::hex << c.tool;
    }
    Peer::SetZoom(view.Get(), 16.0f, false);
    view->ChooseCursor(10, 10);
    EXPECT_EQ(Peer::Cursor(view.Get()), std::u16string(u"IMAGE_CURSOR_INVALID"));
    view->ExecuteCommand(KOM_COMMAND_ZOOM_OUT, 0);
    view->ChooseCursor(10, 10);
    EXPECT_EQ(Peer::Cursor(view.Get()), std::u16string(u"IMAGE_CURSOR_ZOOM_IN"));
}
