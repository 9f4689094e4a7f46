// The grid under presses, double-clicks and keys: what each reaches of the callback, in order,
// with selection, sorting and column resizing.
#include <cmath>

#include "GridFixture.h"

namespace {

using Calls = std::vector<std::string>;

class GridInteraction : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Fill();
    }
};

} // namespace

TEST_F(GridInteraction, PressesReachTheCallbackInOrder)
{
    struct Case {
        const char* name;
        uint16_t row;     // the row whose centre is pressed (GRID_HEADER_ID for the header)
        uint16_t column;  // the column whose centre is pressed
        bool sortArea;    // press the column's sort area instead
        Calls calls;
        uint16_t selectedColumn;
        uint16_t selectedRow;
    };
    const Case cases[] = {
        {"read-only cell", 1, 1, false, {"clicked 1 1", "cleared"}, GRID_NO_ID, GRID_NO_ID},
        {"editable cell", 2, 2, false, {"clicked 2 2", "open 2 2"}, GRID_NO_ID, GRID_NO_ID},
        {"selectable header", GRID_HEADER_ID, 1, false, {"column 1"}, 1, GRID_NO_ID},
        {"unselectable header", GRID_HEADER_ID, 4, false, {"cleared"}, GRID_NO_ID, GRID_NO_ID},
        {"row header", 3, GRID_HEADER_ID, false, {"row 3"}, GRID_NO_ID, 3},
        {"corner", GRID_HEADER_ID, GRID_HEADER_ID, false, {"cleared"}, GRID_NO_ID, GRID_NO_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each press starts from a closed editor and a selected row, which the press clears.
        Press(X(1), 250);
        grid->SelectRow(2, true);
        Take();
        Press(c.sortArea ? SortX(c.column) : X(c.column), Y(c.row));
        // An open editor closes on the next press with its cell.
        EXPECT_EQ(Take(), c.calls);
        EXPECT_EQ(grid->GetSelectedColumn(), c.selectedColumn);
        EXPECT_EQ(grid->GetSelectedRowAt(0), c.selectedRow);
        EXPECT_EQ(grid->GetSortColumn(), GRID_NO_ID);
    }
    // A press off the cells clears; an open editor closes first with its cell.
    Press(X(2), Y(1));
    Take();
    Press(X(1), 290);
    EXPECT_EQ(Take(), (Calls{"close 1 2", "close 1 2", "cleared"}));
}

TEST_F(GridInteraction, TheSortAreaSortsAscendingThenDescendingAndAnotherColumnAscending)
{
    Press(SortX(2), Y(GRID_HEADER_ID));
    EXPECT_EQ(Take(), (Calls{"column 2"})); // sorted and selected
    EXPECT_EQ(grid->GetSortColumn(), 2);
    EXPECT_FALSE(grid->IsSortDescending());
    EXPECT_EQ(grid->GetRowIdAt(1), 1);
    Press(SortX(2), Y(GRID_HEADER_ID));
    EXPECT_TRUE(grid->IsSortDescending());
    EXPECT_EQ(grid->GetRowIdAt(1), 3);
    EXPECT_EQ(grid->GetRowIdAt(3), 1);
    Take();
    // Another column's sort area: that column, ascending; unselectable, so the selection clears.
    Press(SortX(4), Y(GRID_HEADER_ID));
    EXPECT_EQ(Take(), (Calls{"cleared"}));
    EXPECT_EQ(grid->GetSortColumn(), 4);
    EXPECT_FALSE(grid->IsSortDescending());
    EXPECT_EQ(callback.askedColumns.back(), 4);
}

TEST_F(GridInteraction, DoubleClicksContextMenusAndSelectRow)
{
    const auto dbl = [&](float x, float y) { grid->OnMouseDoubleClick(grid->GetWindow(), kLeft, x, y, 0); };
    dbl(SortX(2), Y(GRID_HEADER_ID));
    EXPECT_EQ(Take(), Calls{});
    dbl(X(2), Y(GRID_HEADER_ID));
    dbl(X(GRID_HEADER_ID), Y(2));
    dbl(X(2), Y(2)); // a data cell: nothing
    dbl(X(1), 290);  // off the cells: nothing
    EXPECT_EQ(Take(), (Calls{"header double 2", "row double 2"}));

    grid->OnContextMenu(grid->GetWindow(), X(2), Y(3));
    grid->OnContextMenu(grid->GetWindow(), X(1), 290);
    EXPECT_EQ(Take(), (Calls{"menu 1 3 2 " + std::to_string(int(X(2))) + "," + std::to_string(int(Y(3))),
                             "menu 0 none none " + std::to_string(int(X(1))) + ",290"}));

    EXPECT_FALSE(grid->SelectRow(99, true));
    EXPECT_TRUE(grid->SelectRow(2, true));
    EXPECT_FALSE(grid->SelectColumn(3, true)); // not selectable: nothing reported
    EXPECT_TRUE(grid->SelectColumn(1, true));  // empties the row set
    EXPECT_EQ(grid->GetSelectedRowCount(), 0u);
    EXPECT_EQ(Take(), (Calls{"row 99", "row 2", "column 1"}));
}

TEST_F(GridInteraction, ResortBeforeAnySortAsksAboutNoColumnAndKeepsTheOrder)
{
    grid->SetCellText(1, 2, u"9");
    grid->Resort();
    ASSERT_FALSE(callback.askedColumns.empty());
    for (uint16_t asked : callback.askedColumns) EXPECT_EQ(asked, GRID_NO_ID);
    EXPECT_EQ(grid->GetRowIdAt(1), 1);
    EXPECT_EQ(grid->GetRowIdAt(2), 2);
    EXPECT_EQ(grid->GetRowIdAt(3), 3);
}

TEST_F(GridInteraction, DraggingAnEdgeKeepsTheColumnAtLeast26Wide)
{
    struct Case {
        const char* name;
        uint16_t frozen;
        uint32_t frozenWidth; // width given to column 1
        float drag;           // pointer movement after the press on column 4's edge
        uint32_t width;
    };
    float clientWidth = 0, clientHeight = 0;
    grid->GetWindow()->GetClientSize(&clientWidth, &clientHeight);
    const Case cases[] = {
        {"narrowed to 10", GRID_NO_ID, 100, -70, 26},
        {"widened by 20", GRID_NO_ID, 100, 20, 100},
        // Everything else fills the client: the cap would leave it negative.
        {"frozen columns wider than the client", 1, 500, 50, 26},
        {"frozen columns fill the client exactly", 1, static_cast<uint32_t>(clientWidth) - 20, 50, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid->RemoveColumn(1);
        grid->InsertColumn(1, 1, u"Name", c.frozenWidth, GRID_CELL_READ_ONLY, 0, nullptr);
        grid->RemoveColumn(4);
        grid->InsertColumn(99, 4, u"Note", 80, GRID_CELL_EDIT, 0, nullptr);
        grid->SetFrozenColumn(c.frozen);
        grid->UpdateLayout();
        const float edge = EdgeX(4);
        grid->OnMouseDown(grid->GetWindow(), kLeft, edge, Y(GRID_HEADER_ID), 0);
        grid->OnMouseMove(grid->GetWindow(), kLeft, edge + c.drag, Y(GRID_HEADER_ID), 0);
        grid->OnMouseUp(grid->GetWindow(), kLeft, edge + c.drag, Y(GRID_HEADER_ID), 0);
        EXPECT_EQ(grid->GetColumnWidth(4), c.width);
        EXPECT_LT(grid->GetTotalWidth(), 10000.0f);
        // After the release a move resizes nothing.
        grid->OnMouseMove(grid->GetWindow(), 0, edge + 300, Y(GRID_HEADER_ID), 0);
        EXPECT_EQ(grid->GetColumnWidth(4), c.width);
    }
}

TEST_F(GridInteraction, ArrowsScrollByTheLineSizeWithinTheRangeWhileTheBarShows)
{
    KWSWindow* window = grid->GetWindow();
    KDKPtr<KWSRangeWindow> vertical, horizontal;
    window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &vertical);
    window->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &horizontal);
    ASSERT_FALSE(vertical->IsVisible());
    Key(window, 103); // down, no bar: nothing
    EXPECT_EQ(vertical->GetRangePosition(), 0);
    for (uint16_t r = 4; r <= 40; ++r) grid->AddRow(r);
    ASSERT_TRUE(vertical->IsVisible());
    ASSERT_FALSE(horizontal->IsVisible());
    const int32_t line = vertical->GetLineSize();
    Key(window, 101); // up at the top
    EXPECT_EQ(vertical->GetRangePosition(), 0);
    Key(window, 103);
    Key(window, 103);
    EXPECT_EQ(vertical->GetRangePosition(), 2 * line);
    Key(window, 102); // right: no horizontal bar
    EXPECT_EQ(horizontal->GetRangePosition(), 0);
    int32_t minimum = 0, maximum = 0;
    vertical->GetRange(&minimum, &maximum);
    for (int i = 0; i < 100; ++i) Key(window, 103);
    EXPECT_EQ(vertical->GetRangePosition(), maximum - vertical->GetPageSize() + 1); // the last whole page
    Key(window, 40); // another key: nothing
    EXPECT_EQ(vertical->GetRangePosition(), maximum - vertical->GetPageSize() + 1); // the last whole page
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(GridInteraction, RowsUnderTheFooterBandAreNotHit)
{
    for (uint16_t r = 4; r <= 40; ++r) grid->AddRow(r);
    grid->SetFooterVisible(true);
    grid->UpdateLayout();
    float width = 0, height = 0;
    grid->GetWindow()->GetClientSize(&width, &height);
    const float footerTop = height - h + 2;
    EXPECT_TRUE(grid->HitTest(X(1), footerTop - 2).hit);
    const KSA_GRID_HIT under = grid->HitTest(X(1), footerTop + 2);
    EXPECT_FALSE(under.hit);
    EXPECT_EQ(under.column, GRID_NO_ID);
    EXPECT_EQ(under.row, GRID_NO_ID);
    // Edges and sort areas of a header.
    const KSA_GRID_HIT edge = grid->HitTest(EdgeX(2), Y(GRID_HEADER_ID));
    EXPECT_EQ(edge.column, 2); // a shared border belongs to the left column
    EXPECT_TRUE(edge.resizeEdge);
    EXPECT_FALSE(edge.sortArea);
    const KSA_GRID_HIT sort = grid->HitTest(SortX(2), Y(GRID_HEADER_ID));
    EXPECT_TRUE(sort.sortArea);
    EXPECT_FALSE(sort.resizeEdge);
}

TEST_F(GridInteraction, HoveringASortAreaShowsTheIconHalfOpaque)
{
    KDKPtr<KGSImage> icon;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_SORT_COLUMN_ASCENDING", &icon));
    float left = 0, right = 0;
    grid->GetColumnExtent(4, &left, &right);
    const float iconX = right - 1.5f * static_cast<float>(icon->GetWidth());
    // The arrow's widest row, at the icon's bottom, across its middle.
    const int x = static_cast<int>(iconX) + static_cast<int>(icon->GetWidth()) / 2;
    const int y = static_cast<int>(std::floor(h / 2 - static_cast<float>(icon->GetHeight()) / 2)) +
                  static_cast<int>(icon->GetHeight()) - 2;
    const uint32_t plain = Pixel(grid->GetWindow(), x, y);
    grid->OnMouseMove(grid->GetWindow(), 0, SortX(4), Y(GRID_HEADER_ID), 0);
    const uint32_t hovered = Pixel(grid->GetWindow(), x, y);
    EXPECT_NE(hovered, plain);
    grid->SortByColumn(4, false);
    const uint32_t sortedHot = Pixel(grid->GetWindow(), x, y);
    EXPECT_EQ(sortedHot, hovered); // the sort column's own icon, half opaque while hot
    grid->OnMouseMove(grid->GetWindow(), 0, X(1), Y(2), 0);
    const uint32_t sorted = Pixel(grid->GetWindow(), x, y);
    EXPECT_EQ(sorted, 0xFF122B62u); // fully opaque once the pointer leaves
    EXPECT_NE(hovered, sorted);
}
