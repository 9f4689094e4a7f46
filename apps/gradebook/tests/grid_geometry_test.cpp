// The grid's model and geometry: column and row extents, totals, row height, scroll bars, and
// the operations on ids that are new, present or unknown.
#include <cmath>

#include "GradebookTest.h"
#include "kgs/KGSGraphics.h"

namespace {

class GridGeometry : public GradebookWindowTest {
protected:
    void SetUp() override
    {
        GradebookWindowTest::SetUp();
        grid.Attach(new KSAGridWindow(parent.Get(), 400, 300, &callback));
        ASSERT_NE(grid->GetWindow(), nullptr);
    }
    void TearDown() override
    {
        grid.Release();
        GradebookWindowTest::TearDown();
    }
    KWSRangeWindow* Bar(uint32_t which)
    {
        bar.Release();
        grid->GetWindow()->GetScrollBar(which, &bar);
        return bar.Get();
    }

    RecordingGridCallback callback;
    KDKPtr<KSAGridWindow> grid;
    KDKPtr<KWSRangeWindow> bar;
};

} // namespace

TEST_F(GridGeometry, TheRowHeightIsTheMeasuredFontPlusTen)
{
    KDKPtr<KGSOffScreenGraphics> g;
    ASSERT_TRUE(KDKGraphicsFactory->CreateOffScreenGraphics(1, 1, &g));
    g->BeginPaint();
    const float h = g->MeasureText(u"XXX", u"DejaVu Sans", 10, 0, 0, 0x12).height;
    g->EndPaint();
    EXPECT_EQ(grid->GetRowHeight(), std::ceil(h + 10));
    EXPECT_GT(h, 0.0f);
}

TEST_F(GridGeometry, ColumnsShareBordersAndTheFrozenColumnLeavesAPixel)
{
    grid->InsertColumn(99, 1, u"A", 100, GRID_CELL_READ_ONLY, 0, nullptr);
    grid->InsertColumn(99, 2, u"B", 50, GRID_CELL_READ_ONLY, 0, nullptr);
    struct Case {
        uint16_t frozen;
        uint16_t column;
        float left, right;
    };
    const Case cases[] = {
        {GRID_NO_ID, GRID_HEADER_ID, 0, 20}, {GRID_NO_ID, 1, 19, 119}, {GRID_NO_ID, 2, 118, 168},
        {1, 1, 19, 119},                     {1, 2, 119, 169},
    };
    for (const Case& c : cases) {
        grid->SetFrozenColumn(c.frozen);
        grid->UpdateLayout();
        float left = -1, right = -1;
        ASSERT_TRUE(grid->GetColumnExtent(c.column, &left, &right));
        EXPECT_EQ(left, c.left) << c.column << " frozen " << c.frozen;
        EXPECT_EQ(right, c.right) << c.column << " frozen " << c.frozen;
    }
    EXPECT_EQ(grid->GetTotalWidth(), 20 + 100 + 50 - 2.0f);
    float left = 0, right = 0;
    EXPECT_FALSE(grid->GetColumnExtent(7, &left, &right));
}

TEST_F(GridGeometry, RowsShareBordersAndTheHeaderLeavesAPixel)
{
    const float h = grid->GetRowHeight();
    grid->AddRow(1);
    grid->AddRow(2);
    struct Case {
        uint16_t row;
        float top;
    };
    for (const Case& c : {Case{GRID_HEADER_ID, 0}, Case{1, h}, Case{2, 2 * h - 1}}) {
        float top = -1, bottom = -1;
        ASSERT_TRUE(grid->GetRowExtent(c.row, &top, &bottom));
        EXPECT_EQ(top, c.top) << c.row;
        EXPECT_EQ(bottom, c.top + h) << c.row;
    }
    EXPECT_EQ(grid->GetTotalHeight(), 3 * (h - 1));
    if (h == 26) {
        EXPECT_EQ(grid->GetTotalHeight(), 75.0f); // the worked example at the usual font
    }
}

TEST_F(GridGeometry, ScrollBarsFollowTheContentAndEveryRelayoutReturnsToTheOrigin)
{
    const float h = grid->GetRowHeight();
    for (uint16_t c = 1; c <= 6; ++c) grid->InsertColumn(99, c, u"C", 100, GRID_CELL_READ_ONLY, 0, nullptr);
    for (uint16_t r = 1; r <= 30; ++r) grid->AddRow(r);
    KWSRangeWindow* vertical = Bar(KWS_SCROLL_BAR_VERTICAL);
    ASSERT_NE(vertical, nullptr);
    ASSERT_TRUE(vertical->IsVisible());
    float width = 0, height = 0;
    grid->GetWindow()->GetClientSize(&width, &height);
    const float total = 31 * (h - 1);
    int32_t minimum = -1, maximum = -1;
    vertical->GetRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, static_cast<int32_t>(total - h - 1));
    EXPECT_EQ(vertical->GetPageSize(), static_cast<int32_t>(height - h));
    EXPECT_EQ(vertical->GetLineSize(), static_cast<int32_t>(h - 1));

    KWSRangeWindow* horizontal = Bar(KDK_SCROLL_BAR_HORIZONTAL);
    ASSERT_TRUE(horizontal->IsVisible());
    grid->GetWindow()->GetClientSize(&width, &height);
    horizontal->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, static_cast<int32_t>(20 + 600 - 6));
    EXPECT_EQ(horizontal->GetPageSize(), static_cast<int32_t>(width));
    EXPECT_EQ(horizontal->GetLineSize(), (20 + 600) / 7 - 1); // no frozen column: all columns
    grid->SetFrozenColumn(1);
    grid->UpdateLayout();
    horizontal = Bar(KDK_SCROLL_BAR_HORIZONTAL);
    horizontal->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, static_cast<int32_t>(614 - 120));
    EXPECT_EQ(horizontal->GetLineSize(), 100 - 1); // the five scrolling columns
    EXPECT_EQ(horizontal->GetPageSize(), static_cast<int32_t>(width - 120));

    // The visible footer takes a row from the vertical page; a relayout scrolls back to 0,0.
    vertical = Bar(KWS_SCROLL_BAR_VERTICAL);
    vertical->SetRangePosition(100);
    horizontal->SetRangePosition(50);
    ASSERT_EQ(vertical->GetRangePosition(), 100);
    grid->SetFooterVisible(true);
    grid->UpdateLayout();
    grid->GetWindow()->GetClientSize(&width, &height);
    EXPECT_EQ(Bar(KWS_SCROLL_BAR_VERTICAL)->GetPageSize(), static_cast<int32_t>(height - 2 * h));
    EXPECT_EQ(Bar(KWS_SCROLL_BAR_VERTICAL)->GetRangePosition(), 0);
    EXPECT_EQ(Bar(KDK_SCROLL_BAR_HORIZONTAL)->GetRangePosition(), 0);

    // Content that fits hides both.
    grid->RemoveAllColumns();
    for (uint16_t r = 1; r <= 30; ++r) grid->RemoveRow(r);
    EXPECT_FALSE(Bar(KWS_SCROLL_BAR_VERTICAL)->IsVisible());
    EXPECT_FALSE(Bar(KDK_SCROLL_BAR_HORIZONTAL)->IsVisible());
}

TEST_F(GridGeometry, InsertingRemovingAndUnknownIds)
{
    grid->InsertColumn(99, 1, u"One", 60, GRID_CELL_READ_ONLY, 0, nullptr);
    grid->InsertColumn(1, 2, u"Two", 70, GRID_CELL_READ_ONLY, 0, nullptr); // before column 1
    grid->InsertColumn(0, 1, u"Again", 10, GRID_CELL_EDIT, 0, nullptr);   // an existing id: nothing
    ASSERT_EQ(grid->GetColumnCount(), 3u);
    EXPECT_EQ(grid->GetColumnIdAt(0), GRID_HEADER_ID);
    EXPECT_EQ(grid->GetColumnIdAt(1), 2);
    EXPECT_EQ(grid->GetColumnIdAt(2), 1);
    EXPECT_EQ(grid->GetColumnIdAt(3), GRID_NO_ID);
    EXPECT_EQ(grid->GetColumnIndex(1), 2);
    EXPECT_EQ(grid->GetColumnIndex(9), GRID_NO_ID);
    EXPECT_EQ(grid->GetColumnWidth(1), 60u);
    EXPECT_EQ(grid->GetColumnWidth(9), 0u);
    std::u16string text;
    grid->GetColumnTitle(1, &text);
    EXPECT_EQ(text, u"One");
    grid->SetColumnTitle(1, u"Uno");
    grid->GetColumnTitle(1, &text);
    EXPECT_EQ(text, u"Uno");
    grid->GetColumnTitle(9, &text);
    EXPECT_EQ(text, u"");

    grid->AddRow(5);
    grid->InsertRow(1, 6);
    grid->InsertRow(1000, 7); // past the end: appended
    grid->AddRow(5);
    ASSERT_EQ(grid->GetRowCount(), 4u);
    EXPECT_EQ(grid->GetRowIdAt(0), GRID_HEADER_ID);
    EXPECT_EQ(grid->GetRowIdAt(1), 6);
    EXPECT_EQ(grid->GetRowIdAt(3), 7);
    EXPECT_EQ(grid->GetRowIdAt(4), GRID_NO_ID);
    EXPECT_EQ(grid->GetRowIndex(8), GRID_NO_ID);

    grid->SetCellText(5, 1, u"x");
    grid->SetCellText(8, 1, u"lost"); // no such row
    EXPECT_TRUE(grid->GetCellText(5, 1, &text));
    EXPECT_EQ(text, u"x");
    EXPECT_TRUE(grid->GetCellText(5, 2, &text)); // a missing cell reads empty
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(grid->GetCellText(8, 1, &text));

    grid->RemoveRow(6);
    EXPECT_EQ(grid->GetRowCount(), 3u);
    grid->RemoveColumn(2);
    EXPECT_EQ(grid->GetColumnCount(), 2u);
    grid->RemoveAllColumns();
    ASSERT_EQ(grid->GetColumnCount(), 1u);
    EXPECT_EQ(grid->GetColumnIdAt(0), GRID_HEADER_ID);
    EXPECT_EQ(grid->GetColumnWidth(GRID_HEADER_ID), 20u);
}
