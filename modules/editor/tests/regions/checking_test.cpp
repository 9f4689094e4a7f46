// Effects on placed pieces, validation marks and the reset, check and solve commands.
#include "RegionTest.h"
#include "kpl/menu.h"

namespace {

constexpr KSA_TEST_EFFECTS kMarking{MARK_CORRECT, MARK_INCORRECT, MARK_CORRECT, MARK_INCORRECT};

bool Inside(KOS_POINTF p, KOSRECT r) { return p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom; }

} // namespace

TEST_F(RegionTest, CheckSolveAndResetAreOneUndoStepEach)
{
    const KOSRECT a{0, 0, 100, 100}, b{200, 0, 300, 100};
    AddArea(a, u"colour", u"red", kRowsFlow, kMarking);
    AddArea(b, u"colour", u"blue", kRowsFlow, kMarking);
    KDKPtr<KOMObject> red = AddPiece({400, 400, 420, 420}, u"colour", {u"red"});
    KDKPtr<KOMObject> blue = AddPiece({400, 450, 420, 470}, u"colour", {u"blue"});
    PlaceAt(red.Get(), 250, 50);
    PlaceAt(blue.Get(), 50, 50);
    KSARegionManager* m = MakeManager();
    KDKPtr<KOSList> all;
    ASSERT_TRUE(m->CollectHomedObjects(page.Get(), &all));
    m->ClearValidation(all.Get());
    KOMDocumentObject* document = manager.document.Get();
    document->ClearUndo();

    m->ShowAnswers();
    EXPECT_EQ(Mark(red.Get()), 0);
    EXPECT_EQ(Mark(blue.Get()), 0);
    ASSERT_TRUE(document->CanUndo());
    document->Undo();
    EXPECT_EQ(Mark(red.Get()), -1);
    EXPECT_EQ(Mark(blue.Get()), -1);
    EXPECT_FALSE(document->CanUndo());

    m->DisplayAnswers();
    EXPECT_TRUE(Inside(Center(red.Get()), a));
    EXPECT_TRUE(Inside(Center(blue.Get()), b));
    EXPECT_EQ(Mark(red.Get()), 1) << "the target's accept effect follows the move";
    document->Undo();
    EXPECT_FLOAT_EQ(Center(red.Get()).x, 250);
    EXPECT_FLOAT_EQ(Center(blue.Get()).x, 50);
    EXPECT_FALSE(document->CanUndo());

    m->ResetAnswers();
    EXPECT_FLOAT_EQ(Center(red.Get()).y, 410);
    EXPECT_FLOAT_EQ(Center(blue.Get()).y, 460);
    document->Undo();
    EXPECT_FLOAT_EQ(Center(red.Get()).x, 250);
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(RegionTest, ShowingAPageRestoresMarksOnlyAndRecordsNothing)
{
    const KOSRECT a{0, 0, 100, 100}, b{200, 0, 300, 100};
    AddArea(a, u"colour", u"red", kRowsFlow, {MARK_CORRECT, GO_CORRECT});
    AddArea(b, u"colour", u"blue", kRowsFlow, {MARK_CORRECT, MARK_CORRECT_IF_NO_MATCH});
    KDKPtr<KOMObject> redInA = AddPiece({20, 20, 40, 40}, u"colour", {u"red"});
    KDKPtr<KOMObject> blueInA = AddPiece({50, 50, 70, 70}, u"colour", {u"blue"});
    KDKPtr<KOMObject> greenInB = AddPiece({220, 20, 240, 40}, u"colour", {u"green"});
    KDKPtr<KOMObject> redInB = AddPiece({250, 50, 270, 70}, u"colour", {u"red"});
    const KOSRECT blueBefore = Bounds(blueInA.Get());
    manager.document->ClearUndo();

    MakeView();
    KSARegionManager* m = view->GetRegionManager();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsInitialized());
    auto expectMarks = [&] {
        EXPECT_EQ(Mark(redInA.Get()), 1);
        EXPECT_EQ(Mark(blueInA.Get()), -1) << "a move on showing the page is left out";
        EXPECT_EQ(Bounds(blueInA.Get()), blueBefore);
        EXPECT_EQ(Mark(greenInB.Get()), 1) << "belongs nowhere";
        EXPECT_EQ(Mark(redInB.Get()), 0) << "belongs in another sub-area";
        EXPECT_FALSE(manager.document->CanUndo());
    };
    expectMarks();

    // Marks are not kept with the notebook; leaving the page and coming back restores them.
    KDKPtr<KOSList> all;
    ASSERT_TRUE(m->CollectHomedObjects(page.Get(), &all));
    m->ClearValidation(all.Get());
    EXPECT_EQ(Mark(redInA.Get()), -1);
    KDKPtr<KOMPageObject> other = NewPage();
    manager.document->AddPage(other.Get());
    manager.document->SetCurrentPage(other.Get());
    view->SetCurrentPage(manager.document.Get(), other.Get());
    EXPECT_FALSE(m->IsInitialized());
    manager.document->ClearUndo();
    manager.document->SetCurrentPage(page.Get());
    view->SetCurrentPage(manager.document.Get(), page.Get());
    expectMarks();
}

TEST_F(RegionTest, DroppedOutsideGoesHomeMovedOutsideStays)
{
    const KOSRECT a{0, 0, 100, 100};
    AddArea(a, u"colour", u"red", kRowsFlow, kMarking);
    KDKPtr<KOMObject> piece = AddPiece({300, 300, 320, 320}, u"colour", {u"red"});
    AddPiece({10, 10, 30, 30}, u"colour", {u"red"}); // gives the layout its cell size
    KSARegionManager* m = MakeManager();

    m->DropObjectsAt(piece.Get(), {50, 50});
    EXPECT_TRUE(Inside(Center(piece.Get()), a));
    EXPECT_EQ(Mark(piece.Get()), 1);

    PlaceAt(piece.Get(), 200, 200);
    m->CheckMovedObjects(piece.Get());
    EXPECT_FLOAT_EQ(Center(piece.Get()).x, 200) << "moved by keys: stays";
    EXPECT_EQ(Mark(piece.Get()), 1);

    m->DropObjectsAt(piece.Get(), {200, 200});
    EXPECT_FLOAT_EQ(Center(piece.Get()).x, 310) << "dropped: home";
    EXPECT_EQ(Mark(piece.Get()), -1);

    // A piece moved into the sub-area by keys is judged and laid out there.
    PlaceAt(piece.Get(), 50, 50);
    m->CheckMovedObjects(piece.Get());
    EXPECT_EQ(Mark(piece.Get()), 1);
    KDKPtr<KOSList> dragged;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&dragged));
    dragged->AddTail(piece.Get());
    m->ClearValidation(dragged.Get());
    EXPECT_EQ(Mark(piece.Get()), -1);
}

TEST_F(RegionTest, SolveMovesPiecesInListOrderAndSendsStrangersHome)
{
    const KOSRECT a{0, 0, 300, 100};
    AddArea(a, u"colour", u"red", kRowsFlow, kMarking);
    KDKPtr<KOMObject> placed = AddPiece({400, 0, 420, 20}, u"colour", {u"red"});
    KDKPtr<KOMObject> first = AddPiece({400, 100, 420, 120}, u"colour", {u"red"});
    KDKPtr<KOMObject> second = AddPiece({400, 200, 420, 220}, u"colour", {u"red"});
    KDKPtr<KOMObject> stranger = AddPiece({500, 0, 520, 20}, u"colour", {u"purple"});
    PlaceAt(placed.Get(), 150, 50);
    PlaceAt(stranger.Get(), 250, 50);
    KSARegionManager* m = MakeManager();
    m->CheckMovedObjects(placed.Get());
    const KOS_POINTF settled = Center(placed.Get());
    ASSERT_EQ(Mark(placed.Get()), 1);

    // The command arrives as metadata set on any object.
    SetText(second.Get(), u"MM_DISPLAY_ANSWERS", u"1");
    EXPECT_FLOAT_EQ(Center(stranger.Get()).x, 510) << "satisfies no sub-area: home";
    EXPECT_FLOAT_EQ(Center(placed.Get()).x, settled.x) << "already in its sub-area: left alone";
    EXPECT_EQ(Mark(placed.Get()), 1);
    EXPECT_TRUE(Inside(Center(first.Get()), a));
    EXPECT_TRUE(Inside(Center(second.Get()), a));
    EXPECT_LT(Center(placed.Get()).x, Center(first.Get()).x);
    EXPECT_LT(Center(first.Get()).x, Center(second.Get()).x);
}

TEST_F(RegionTest, CheckMarksPlacedPiecesByTheFirstAreasRules)
{
    const KOSRECT a{0, 0, 100, 100}, b{200, 0, 300, 100};
    AddArea(a, u"colour", u"red", kRowsFlow, kMarking);
    AddArea(b, u"colour", u"blue", kRowsFlow, {MARK_CORRECT, MARK_INCORRECT}); // nothing on check
    KDKPtr<KOMObject> inA = AddPiece({20, 20, 40, 40}, u"colour", {u"blue"});
    KDKPtr<KOMObject> inB = AddPiece({220, 20, 240, 40}, u"colour", {u"red"});
    KDKPtr<KOMObject> outside = AddPiece({400, 400, 420, 420}, u"colour", {u"red"});
    KDKPtr<KOMObject> unnamed = AddPiece({60, 60, 80, 80}, u"size", {u"big"});
    KSARegionManager* m = MakeManager();
    KDKPtr<KOSList> all;
    ASSERT_TRUE(m->CollectHomedObjects(page.Get(), &all));
    m->ClearValidation(all.Get());

    SetText(inA.Get(), u"MM_SHOW_ANSWERS", u"2");
    EXPECT_EQ(Mark(inA.Get()), 0);
    EXPECT_EQ(Mark(inB.Get()), -1) << "the sub-area has no effect for checking";
    EXPECT_EQ(Mark(outside.Get()), -1);
    EXPECT_EQ(Mark(unnamed.Get()), -1) << "no piece of any sub-area";
    m->ApplyEffect(unnamed.Get(), MARK_CORRECT, 5);
    EXPECT_EQ(Mark(unnamed.Get()), -1);
}

TEST_F(RegionTest, MarksSitOnTheBottomEdgeAndAreDrawnByTheView)
{
    KDKPtr<KGSImage> tick;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_REGION_TEXT_VALID", &tick));
    const KOSRECT mark = KSARegionManager::GetMarkRect({0, 0, 100, 50}, tick.Get());
    const float w = static_cast<float>(tick->GetWidth()), h = static_cast<float>(tick->GetHeight());
    EXPECT_EQ(mark, (KOSRECT{50 - w / 2, 50 - h, 50 + w / 2, 50}));

    AddArea({0, 0, 100, 100}, u"colour", u"red", kRowsFlow, kMarking);
    KDKPtr<KOMObject> piece = AddPiece({20, 20, 80, 80}, u"colour", {u"red"});
    MakeView();
    ASSERT_EQ(Mark(piece.Get()), 1);
    KDKPtr<KGSGraphics> g;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(100, 100, &g));
    g->FillRectangle(0, 0, 100, 100, 0xFFFFFFFF);
    view->OnDrawObject(piece.Get(), g.Get(), 0, 3, 0);
    KGSImage* image = nullptr; // lent by the context
    ASSERT_TRUE(g->GetImage(&image));
    KDKPtr<KGSBitmapImage> bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
    std::vector<uint32_t> pixels(100 * 100);
    ASSERT_TRUE(bitmap.IsValid() && bitmap->GetPixels(pixels.data()));
    const KOSRECT at = KSARegionManager::GetMarkRect({20, 20, 80, 80}, tick.Get());
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            if (pixels[y * 100 + x] == 0xFFFFFFFF) continue;
            (Inside({x + 0.5f, y + 0.5f}, at) ? inside : outside)++;
        }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

TEST_F(RegionTest, TheActivityMenuItemsRunTheCommands)
{
    AddArea({0, 0, 100, 100}, u"colour", u"red", kRowsFlow, kMarking);
    KDKPtr<KOMObject> piece = AddPiece({300, 300, 320, 320}, u"colour", {u"red"});
    MakeView();
    PlaceAt(piece.Get(), 50, 50);
    const uint16_t solve = KDKWindowTable->GetCommandID(u"MENU_ITEM_SOLVE_ACTIVITY");
    const uint16_t reset = KDKWindowTable->GetCommandID(u"MENU_ITEM_RESET_ACTIVITY");
    ASSERT_NE(solve, reset);
    view->OnCommand(Page(), reset);
    EXPECT_FLOAT_EQ(Center(piece.Get()).x, 310);
    view->OnCommand(Page(), solve);
    EXPECT_LT(Center(piece.Get()).x, 100);
    EXPECT_EQ(Mark(piece.Get()), 1);
}

// An activity page's area is named by the attribute its pieces carry and valued by the category;
// pages the activity wizard wrote the other way round (category as the name) play all the same:
// a correct drop is ticked and laid out inside the area, a wrong one crossed.
class WizardPage : public RegionTest {
protected:
    void Play(bool swapped)
    {
        KDKPtr<KOSString> saved;
        ASSERT_TRUE(KOMMakeString(u"<ACTIVITY/>", &saved));
        page->SetMetaData(u"SAVED_ACTIVITY_DATA", saved.Get(), 0);
        const KOSRECT furArea{0, 0, 300, 100}, scalesArea{0, 200, 300, 300};
        const KSA_TEST_EFFECTS immediate{MARK_CORRECT, MARK_INCORRECT};
        // The choice pool, where the pieces start, as the wizard makes it.
        AddArea({380, 380, 700, 460}, u"", u"", 0, {1, 1, MARK_CORRECT_IF_NO_MATCH, MARK_CORRECT_IF_NO_MATCH});
        if (swapped) {
            AddArea(furArea, u"FUR", u"COVERING", kRowsFlow, immediate);
            AddArea(scalesArea, u"SCALES", u"COVERING", kRowsFlow, immediate);
        } else {
            AddArea(furArea, u"COVERING", u"FUR", kRowsFlow, immediate);
            AddArea(scalesArea, u"COVERING", u"SCALES", kRowsFlow, immediate);
        }
        KDKPtr<KOMObject> bear = AddPiece({400, 400, 440, 440}, u"COVERING", {u"FUR"});
        KDKPtr<KOMObject> fox = AddPiece({460, 400, 500, 440}, u"COVERING", {u"FUR"});
        KDKPtr<KOMObject> snake = AddPiece({520, 400, 560, 440}, u"COVERING", {u"SCALES"});
        KSARegionManager* m = MakeManager();

        m->DropObjectsAt(bear.Get(), {150, 50});
        m->DropObjectsAt(fox.Get(), {150, 50});
        EXPECT_EQ(Mark(bear.Get()), 1) << "a correct drop is ticked";
        EXPECT_EQ(Mark(fox.Get()), 1);
        EXPECT_TRUE(Inside(Center(bear.Get()), furArea));
        EXPECT_TRUE(Inside(Center(fox.Get()), furArea));
        EXPECT_NE(Center(bear.Get()).x, Center(fox.Get()).x) << "the pieces are laid out side by side";
        m->DropObjectsAt(snake.Get(), {150, 50});
        EXPECT_EQ(Mark(snake.Get()), 0) << "a wrong drop is crossed";
        m->DropObjectsAt(snake.Get(), {150, 250});
        EXPECT_EQ(Mark(snake.Get()), 1);
    }
};

TEST_F(WizardPage, PlaysWithItsAreasNamedByTheAttribute) { Play(false); }

TEST_F(WizardPage, PlaysWithItsAreasNamedByTheCategory) { Play(true); }

// A grid page (rows by one topic, columns by another, a cell where they cross) whose rows overlap
// by their edges: Show the answers leaves every piece in the cell whose rules it meets, also a
// piece whose cell comes after the one that shares its edge.
TEST_F(WizardPage, ShowTheAnswersPutsEachPieceInItsCellOfTheGrid)
{
    const KSA_TEST_EFFECTS immediate{MARK_CORRECT, MARK_INCORRECT};
    AddArea({0, 300, 600, 400}, u"", u"", 0, {1, 1, MARK_CORRECT_IF_NO_MATCH, MARK_CORRECT_IF_NO_MATCH});
    AddArea({0, 98, 200, 200}, u"COVERING", u"FUR", kRowsFlow, immediate);
    AddArea({0, 0, 200, 102}, u"COVERING", u"FEATHERS", kRowsFlow, immediate);
    AddArea({0, 0, 100, 200}, u"HABITAT", u"LAND", kRowsFlow, immediate);
    AddArea({100, 0, 200, 200}, u"HABITAT", u"WATER", kRowsFlow, immediate);
    struct Animal {
        const char16_t *covering, *habitat;
    } const animals[] = {{u"FEATHERS", u"WATER"}, {u"FUR", u"WATER"}, {u"FEATHERS", u"LAND"}, {u"FUR", u"LAND"}};
    std::vector<KDKPtr<KOMObject>> pieces;
    for (size_t i = 0; i < std::size(animals); ++i) {
        const float x = 10.0f + 50.0f * static_cast<float>(i);
        pieces.push_back(AddPiece({x, 310, x + 40, 350}, u"COVERING", {animals[i].covering}));
        SetValues(pieces.back().Get(), u"HABITAT", {animals[i].habitat});
    }
    KSARegionManager* m = MakeManager();
    m->DisplayAnswers();
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        KDKPtr<KSARegionSubArea> under;
        ASSERT_TRUE(m->FindSubAreaAt(Center(pieces[i].Get()), &under));
        EXPECT_EQ(under->MatchObject(pieces[i].Get()), KSA_MATCH_SATISFIED)
            << "at " << Center(pieces[i].Get()).x << ", " << Center(pieces[i].Get()).y;
        EXPECT_EQ(Mark(pieces[i].Get()), 1);
    }
}

// Only a page the wizard made is read the other way round: elsewhere an area means what it says.
TEST_F(RegionTest, AnAreaOfAnotherPageKeepsItsNameAndValue)
{
    AddArea({0, 0, 300, 100}, u"FUR", u"COVERING", kRowsFlow, {MARK_CORRECT, MARK_INCORRECT});
    KDKPtr<KOMObject> bear = AddPiece({400, 400, 440, 440}, u"COVERING", {u"FUR"});
    KSARegionManager* m = MakeManager();
    EXPECT_FALSE(m->ReadsAreaSwapped(u"FUR", u"COVERING"));
    m->DropObjectsAt(bear.Get(), {150, 50});
    EXPECT_EQ(Mark(bear.Get()), -1) << "the piece carries no FUR attribute: no rule speaks for it";
}

// Dismisses the menu that is up.
void RegionsEndMenu(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) { kpl::EndMenu(); }

// The page's own menu offers the activity's check, answers and fresh start on an activity page,
// so that a page whose activity brings no control of its own can be played through; a page that
// is no activity does not show them.
TEST_F(RegionTest, ThePageMenuOffersCheckAnswersAndStartAgainOnActivityPagesOnly)
{
    MakeView();
    KWSMenuWindow* menu = KSASinglePageTestPeer::NoSelectionMenu(view.Get());
    ASSERT_NE(menu, nullptr);
    const uint16_t check = KDKWindowTable->GetCommandID(u"MENU_ITEM_CHECK_ACTIVITY");
    const uint16_t solve = KDKWindowTable->GetCommandID(u"MENU_ITEM_SOLVE_ACTIVITY");
    const uint16_t reset = KDKWindowTable->GetCommandID(u"MENU_ITEM_RESET_ACTIVITY");
    // The items of the page's menu after a right click on the empty page.
    auto rightClick = [&] {
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 20, RegionsEndMenu);
        view->OnContextMenu(Page(), 400, 300);
        kpl::KillTimer(nullptr, timer);
        std::vector<uint16_t> ids;
        for (uint16_t i = 0; i < menu->GetItemCount(); ++i) ids.push_back(menu->GetItemID(i));
        return ids;
    };
    auto has = [](const std::vector<uint16_t>& ids, uint16_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };

    const std::vector<uint16_t> plain = rightClick();
    for (uint16_t id : {check, solve, reset}) EXPECT_FALSE(has(plain, id)) << "a page without areas is no activity";

    KDKPtr<KOMRegionArea> area = AddArea({0, 0, 100, 100}, u"colour", u"red");
    ASSERT_GT(view->GetRegionManager()->GetSubAreaCount(), 0u);
    std::vector<uint16_t> items = rightClick();
    ASSERT_EQ(items.size(), plain.size() + 4);
    EXPECT_EQ(std::vector<uint16_t>(items.end() - 3, items.end()), (std::vector<uint16_t>{check, solve, reset}));
    KDKPtr<KOSString> text;
    EXPECT_TRUE(!menu->GetItemText(items[items.size() - 4], &text) || KOMText(text.Get()).empty())
        << "a separator before them";
    ASSERT_TRUE(menu->GetItemText(reset, &text));
    EXPECT_EQ(KOMText(text.Get()), u"Start again");
    EXPECT_EQ(rightClick(), items) << "added once";
    view->SetFullScreen(1);
    items = rightClick();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.back(), KDKWindowTable->GetCommandID(u"MENU_ITEM_CLOSE")) << "the close item stays last";
    EXPECT_TRUE(has(items, check));
    view->SetFullScreen(0);

    Region()->RemoveArea(area.Get());
    EXPECT_EQ(rightClick(), plain) << "the page is no activity again";
}
