// Laying the pieces of a sub-area out: grid bounds, the next place, the largest piece, the column
// and grid layouts, reading order, and the layouts that cannot be made.
#include "RegionTest.h"

TEST_F(RegionTest, LayoutBoundsCentreTheCellsAndSplitTheFreeHeight)
{
    AddArea({0, 0, 210, 210}, u"colour", u"red", kRowsFlow);
    AddArea({300, 0, 510, 210}, u"colour", u"red", kRowsDistribute);
    KSARegionManager* m = MakeManager();
    ASSERT_EQ(m->GetSubAreaCount(), 2u);
    KOS_POINTF first{}, last{};
    // 200 wide after the insets: four cells of 50 and nothing left; 200 high: two rows of 75 and
    // 50 to spare, 10 above the grid and 40 below.
    m->CalculateLayoutBounds(m->GetSubArea(0), &first, &last, 50, 75);
    EXPECT_FLOAT_EQ(first.x, 30);
    EXPECT_FLOAT_EQ(last.x, 180);
    EXPECT_FLOAT_EQ(first.y, 5 + 10 + 37.5f);
    EXPECT_FLOAT_EQ(last.y, 205 - 40 - 37.5f);
    // Spread pieces keep the whole height.
    m->CalculateLayoutBounds(m->GetSubArea(1), &first, &last, 50, 75);
    EXPECT_FLOAT_EQ(first.y, 5 + 37.5f);
    EXPECT_FLOAT_EQ(last.y, 205 - 37.5f);
    // Without a cell size only the insets apply.
    m->CalculateLayoutBounds(m->GetSubArea(0), &first, &last, 0, 75);
    EXPECT_FLOAT_EQ(first.x, 5);
    EXPECT_FLOAT_EQ(last.y, 205);
}

TEST_F(RegionTest, TheNextPlaceStepsAndRestartsAFifthOfACellLower)
{
    KSARegionManager* m = MakeManager();
    const KOS_POINTF p{30, 40}, q{180, 140};
    const struct {
        uint32_t flags;
        KOS_POINTF from, to;
    } cases[] = {
        {kRowsFlow, {30, 40}, {80, 40}},
        {kRowsFlow, {180, 40}, {30, 90}},
        {kRowsFlow, {180, 140}, {30, 50}},
        {KOM_AREA_LAYOUT_TILE_VERTICAL | KOM_AREA_ANCHOR_FLOW, {30, 140}, {80, 40}},
        {KOM_AREA_LAYOUT_TILE_VERTICAL | KOM_AREA_ANCHOR_FLOW, {180, 140}, {30, 50}},
        {kRowsDistribute, {180, 40}, {180, 90}},
    };
    for (const auto& c : cases) {
        KOS_POINTF at = c.from;
        m->GetNextLayoutPoint(&at, p, q, 50, 50, c.flags);
        EXPECT_FLOAT_EQ(at.x, c.to.x) << c.from.x << "," << c.from.y;
        EXPECT_FLOAT_EQ(at.y, c.to.y) << c.from.x << "," << c.from.y;
    }
}

TEST_F(RegionTest, TheLargestPieceIsHeldWithinTwoHundredAndFifty)
{
    KSARegionManager* m = MakeManager();
    m->UpdateMaxObjectSize({0, 0, 300, 40});
    m->UpdateMaxObjectSize({0, 0, 20, 30});
    EXPECT_FLOAT_EQ(m->GetMaxObjectSize().x, 250);
    EXPECT_FLOAT_EQ(m->GetMaxObjectSize().y, 40);
}

TEST_F(RegionTest, DistributedPiecesFormOneCentredColumn)
{
    AddArea({0, 0, 200, 300}, u"colour", u"red", kRowsDistribute);
    KDKPtr<KOMObject> a = AddPiece({150, 250, 170, 270}, u"colour", {u"red"});
    KDKPtr<KOMObject> b = AddPiece({20, 20, 40, 40}, u"colour", {u"red"});
    KDKPtr<KOMObject> c = AddPiece({20, 120, 40, 140}, u"colour", {u"red"});
    KSARegionManager* m = MakeManager();
    m->ReLayoutSubAreas();
    // Cells of 20: x from 20 to 180, y from 15 to 285; the pieces keep their reading order.
    for (const auto& [piece, y] : {std::pair{b.Get(), 15.0f}, {c.Get(), 150.0f}, {a.Get(), 285.0f}}) {
        EXPECT_FLOAT_EQ(Center(piece).x, 100);
        EXPECT_FLOAT_EQ(Center(piece).y, y);
    }
    // One piece alone sits midway.
    layer->RemoveObject(a.Get());
    layer->RemoveObject(b.Get());
    m->ReLayoutSubAreas();
    EXPECT_FLOAT_EQ(Center(c.Get()).x, 100);
    EXPECT_FLOAT_EQ(Center(c.Get()).y, 150);
}

TEST_F(RegionTest, FlowedPiecesFillRowsAndWrapOverTheFirstRow)
{
    // 110 x 60: after the insets two cells of 50 across and one row of 30 with 20 to spare, 4
    // above the row and 16 below.
    AddArea({0, 0, 110, 60}, u"colour", u"red", kRowsFlow);
    std::vector<KDKPtr<KOMObject>> pieces;
    for (int i = 0; i < 3; ++i)
        pieces.push_back(AddPiece({5.0f + 10 * i, 20, 55.0f + 10 * i, 50}, u"colour", {u"red"}));
    KSARegionManager* m = MakeManager();
    ASSERT_FLOAT_EQ(m->GetMaxObjectSize().x, 50);
    m->ReLayoutSubAreas();
    // The row runs from 9 to 39 and the pieces' bottoms sit on its bottom edge; the third wraps
    // to the first column, a fifth of a cell lower.
    EXPECT_FLOAT_EQ(Center(pieces[0].Get()).x, 30);
    EXPECT_FLOAT_EQ(Center(pieces[1].Get()).x, 80);
    EXPECT_FLOAT_EQ(Bounds(pieces[0].Get()).bottom, Bounds(pieces[1].Get()).bottom);
    EXPECT_FLOAT_EQ(Bounds(pieces[0].Get()).bottom, 39);
    EXPECT_FLOAT_EQ(Center(pieces[2].Get()).x, 30);
    EXPECT_FLOAT_EQ(Bounds(pieces[2].Get()).bottom, 39 + 6);
}

TEST_F(RegionTest, ADroppedPieceTakesItsPlaceInReadingOrder)
{
    AddArea({0, 0, 300, 100}, u"colour", u"red", kRowsFlow);
    KDKPtr<KOMObject> left = AddPiece({10, 10, 30, 30}, u"colour", {u"red"});
    KDKPtr<KOMObject> right = AddPiece({200, 10, 220, 30}, u"colour", {u"red"});
    KSARegionManager* m = MakeManager();
    m->ReLayoutSubAreas();
    const float x1 = Center(left.Get()).x, x2 = Center(right.Get()).x;
    ASSERT_LT(x1, x2);
    KDKPtr<KOMObject> dropped = AddPiece({0, 0, 20, 20}, u"colour", {u"red"});
    PlaceAt(dropped.Get(), (x1 + x2) / 2, Center(left.Get()).y);
    m->ReLayoutSubAreas();
    EXPECT_FLOAT_EQ(Center(dropped.Get()).x, x2) << "between the two";
    EXPECT_GT(Center(right.Get()).x, x2);

    // Below every row band it goes last, above every one first.
    KDKPtr<KOSList> list;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&list));
    list->AddTail(left.Get());
    list->AddTail(right.Get());
    KDKPtr<KOMObject> low = AddPiece({0, 0, 20, 20}, nullptr, {});
    PlaceAt(low.Get(), 5, 95);
    m->InsertObjectByPosition(low.Get(), m->GetSubArea(0), list.Get());
    KDKPtr<KOMObject> high = AddPiece({0, 0, 20, 20}, nullptr, {});
    PlaceAt(high.Get(), 290, -50);
    m->InsertObjectByPosition(high.Get(), m->GetSubArea(0), list.Get());
    KOSInterface* head = nullptr;
    KOSInterface* tail = nullptr;
    list->GetHead(&head);
    list->GetTail(&tail);
    EXPECT_EQ(head, static_cast<KOSInterface*>(high.Get()));
    EXPECT_EQ(tail, static_cast<KOSInterface*>(low.Get()));
}

TEST_F(RegionTest, FittedPiecesShrinkToTheirCellsUnrotated)
{
    // 100 x 50 pieces in 210 x 110: four fit two rows of two; five need three rows of 33, whose
    // cells keep the pieces' aspect (66 x 33).
    AddArea({0, 0, 210, 110}, u"colour", u"red", kRowsFlow | KOM_AREA_LAYOUT_FIT);
    std::vector<KDKPtr<KOMObject>> pieces;
    for (int i = 0; i < 5; ++i) pieces.push_back(AddPiece({10, 10, 110, 60}, u"colour", {u"red"}));
    pieces[0]->Rotate(30, 0, 0);
    KSARegionManager* m = MakeManager();
    float w = 0, h = 0;
    ASSERT_TRUE(m->CalculateGridSize(m->GetSubArea(0), 4, &w, &h));
    EXPECT_FLOAT_EQ(w, 100);
    EXPECT_FLOAT_EQ(h, 50);
    ASSERT_TRUE(m->CalculateGridSize(m->GetSubArea(0), 5, &w, &h));
    EXPECT_FLOAT_EQ(w, 66);
    EXPECT_FLOAT_EQ(h, 33);
    m->ReLayoutSubAreas();
    ASSERT_TRUE(m->GetGridSize(m->GetSubArea(0), &w, &h));
    EXPECT_FLOAT_EQ(w, 66);
    KOS_POINTF a{}, b{};
    float angle = 1;
    pieces[0]->GetRect(&a, &b, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_FLOAT_EQ(b.x - a.x, 66);
    EXPECT_FLOAT_EQ(b.y - a.y, 33);
}

TEST_F(RegionTest, GridsThatCannotBeMadeSkipTheLayout)
{
    // Each would divide by zero or never end: the layout leaves the pieces where they are.
    struct {
        const char* what;
        KOSRECT area, piece;
        uint32_t flags;
        bool handMade;
    } cases[] = {
        {"a piece without height", {0, 0, 100, 100}, {20, 20, 60, 20}, kRowsFlow | KOM_AREA_LAYOUT_FIT, false},
        {"cells floored to nothing", {0, 0, 20, 100}, {9, 20, 10, 80}, kRowsFlow | KOM_AREA_LAYOUT_FIT, false},
        {"a fitted grid without a tile bit", {0, 0, 100, 100}, {20, 20, 60, 60},
         KOM_AREA_ANCHOR_FLOW | KOM_AREA_LAYOUT_FIT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KOMRegion> region = Region();
        region->RemoveAllAreas();
        while (layer->GetChildCount() > 0) layer->RemoveObjectAt(0);
        KDKPtr<KOMRegionArea> area;
        if (c.handMade) area.Attach(new HandMadeArea(c.area, c.flags));
        else area = NewArea(c.area, u"colour", u"red", c.flags);
        region->AddArea(area.Get());
        std::vector<KDKPtr<KOMObject>> pieces;
        for (int i = 0; i < 40; ++i) pieces.push_back(AddPiece(c.piece, u"colour", {u"red"}));
        const KOSRECT before = Bounds(pieces[0].Get());
        KSARegionManager* m = MakeManager();
        ASSERT_EQ(m->GetSubAreaCount(), 1u);
        float w = 0, h = 0;
        EXPECT_FALSE(m->CalculateGridSize(m->GetSubArea(0), 40, &w, &h));
        m->ReLayoutSubAreas();
        for (const auto& piece : pieces) EXPECT_EQ(Bounds(piece.Get()), before);
    }
    // Shrinking a piece without a size leaves it alone.
    KSARegionManager* m = MakeManager();
    m->UpdateMaxObjectSize({0, 0, 100, 100});
    KDKPtr<KOMObject> flat = AddPiece({10, 10, 50, 10}, nullptr, {});
    const KOSRECT before = Bounds(flat.Get());
    m->FitObjectToCell(flat.Get(), 20, 20);
    EXPECT_EQ(Bounds(flat.Get()), before);
}
