// The grid's painting, read from the window image: fills, headers, row headers, the selected
// column's and row's bands, the frozen column under a sideways scroll, the footer band and a
// sort column's long title.
#include <cmath>

#include "GridFixture.h"

namespace {

constexpr uint32_t kBackground = 0xFFF7F7F7, kWhite = 0xFFFFFFFF, kLine = 0xFFD1D6DB;
constexpr uint32_t kSelectedHeader = 0xFF2659C2, kSelectableHeader = 0xFF85A2DD, kOtherHeader = 0xFFC0C0C0;
constexpr uint32_t kRowHeader = 0xFFEFF3F9, kSelectedRowHeader = 0xFF3C8DEE, kFrame = 0xFF1F7DEE;

class GridPaint : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Fill(2);
        grid->SetCellText(2, 2, u""); // a blank cell
        grid->SetCellText(2, 4, u"");
    }
    uint32_t At(float x, float y) { return Pixel(grid->GetWindow(), static_cast<int>(x), static_cast<int>(y)); }
    float Left(uint16_t column)
    {
        float left = 0, right = 0;
        grid->GetColumnExtent(column, &left, &right);
        return left;
    }
    float Right(uint16_t column)
    {
        float left = 0, right = 0;
        grid->GetColumnExtent(column, &left, &right);
        return right;
    }
    float Bottom(uint16_t row)
    {
        float top = 0, bottom = 0;
        grid->GetRowExtent(row, &top, &bottom);
        return bottom;
    }
    // A one-pixel stroke through (x, y): the graphics module puts a stroke on a whole coordinate
    // into the pixel before it, so the pixel itself or the one left of or above it.
    bool Stroke(float x, float y, uint32_t colour)
    {
        return At(x, y) == colour || At(x - 1, y) == colour || At(x, y - 1) == colour;
    }
    // Below the header's gloss, clear of its centred title.
    float HeaderY() { return h - 3; }
};

} // namespace

TEST_F(GridPaint, FillsLinesHeadersAndRowHeaders)
{
    grid->SelectColumn(2, true);
    EXPECT_EQ(At(390, 290), kBackground);
    EXPECT_EQ(At(X(4), Y(2)), kWhite);
    EXPECT_TRUE(Stroke(X(4), Bottom(2) - 1, kLine));      // the cell's bottom border
    EXPECT_TRUE(Stroke(Right(4) - 1, Y(2), kLine));       // and its right border
    EXPECT_EQ(At(Left(2) + 3, HeaderY()), kSelectedHeader);
    EXPECT_EQ(At(Left(1) + 3, HeaderY()), kSelectableHeader);
    EXPECT_EQ(At(Left(3) + 3, HeaderY()), kOtherHeader);
    EXPECT_NE(At(Left(3) + 3, 2), kOtherHeader); // the gloss over the upper half
    EXPECT_EQ(At(X(GRID_HEADER_ID), Y(1)), kRowHeader);
    EXPECT_EQ(At(X(GRID_HEADER_ID), Y(GRID_HEADER_ID)), kRowHeader); // the corner
    // The selected column's frame from below the header to its last row.
    EXPECT_TRUE(Stroke(Left(2), Y(1), kFrame));
    EXPECT_TRUE(Stroke(Left(2), Bottom(2) - 1 - 3, kFrame));
    EXPECT_FALSE(Stroke(Left(2), Bottom(2) + 3, kFrame));
}

TEST_F(GridPaint, ASelectedRowHasABandAndABlueRowHeader)
{
    grid->SelectRow(2, true);
    EXPECT_EQ(At(X(GRID_HEADER_ID), Y(2)), kSelectedRowHeader);
    EXPECT_EQ(At(X(GRID_HEADER_ID), Y(1)), kRowHeader);
    const uint32_t band = At(X(4), Y(2));
    EXPECT_NE(band, kWhite);
    EXPECT_GT(band & 0xFF, (band >> 16) & 0xFF); // tinted blue
    float top = 0, bottom = 0;
    grid->GetRowExtent(2, &top, &bottom);
    EXPECT_TRUE(Stroke(X(4), top, kFrame));
    EXPECT_EQ(At(X(4), Y(1)), kWhite);
}

TEST_F(GridPaint, ASidewaysScrollMovesOnlyTheColumnsAfterTheFrozenOne)
{
    for (uint16_t c = 5; c <= 8; ++c) grid->InsertColumn(99, c, u"More", 80, GRID_CELL_READ_ONLY, 0, nullptr);
    grid->SetFooterVisible(true);
    grid->SetFrozenColumn(1);
    grid->UpdateLayout();
    KDKPtr<KWSRangeWindow> bar;
    grid->GetWindow()->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &bar);
    ASSERT_TRUE(bar->IsVisible());
    const float frozenRight = Right(1);
    EXPECT_TRUE(Stroke(frozenRight, Y(1), kLine)); // the separator in the body
    EXPECT_EQ(At(Left(2) + 3, HeaderY()), kSelectableHeader);
    float width = 0, height = 0;
    grid->GetWindow()->GetClientSize(&width, &height);
    const float footer = grid->GetTotalHeight() + 2 + h / 2;
    EXPECT_TRUE(Stroke(frozenRight, footer, kLine)); // and in the footer
    // Scrolled by column 2's width: column 3 (unselectable) now starts where column 2 did.
    bar->SetRangePosition(79);
    EXPECT_EQ(At(Left(2) + 3, HeaderY()), kOtherHeader);
    EXPECT_EQ(At(Left(1) + 3, HeaderY()), kSelectableHeader); // the frozen column stays
    EXPECT_TRUE(Stroke(frozenRight, Y(1), kLine));
    EXPECT_TRUE(Stroke(frozenRight, footer, kLine));
}

TEST_F(GridPaint, WithoutAFrozenColumnTheFooterGroupsStay)
{
    for (uint16_t c = 5; c <= 8; ++c) grid->InsertColumn(99, c, u"More", 80, GRID_CELL_READ_ONLY, 0, nullptr);
    grid->SetColumnFooterSpan(2, 2); // one group over columns 2 and 3
    grid->SetFooterVisible(true);
    grid->UpdateLayout();
    const float footer = grid->GetTotalHeight() + 2 + h / 2;
    EXPECT_FALSE(Stroke(Right(2) - 1, footer, kLine)); // no border inside the group
    EXPECT_TRUE(Stroke(Right(3) - 1, footer, kLine)); // its right border
    EXPECT_EQ(At(X(GRID_HEADER_ID), footer), kRowHeader);
    KDKPtr<KWSRangeWindow> bar;
    grid->GetWindow()->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &bar);
    ASSERT_TRUE(bar->IsVisible());
    bar->SetRangePosition(79);
    EXPECT_TRUE(Stroke(Right(3) - 1, footer, kLine)); // still in place
    EXPECT_EQ(At(Left(2) + 3, HeaderY()), kOtherHeader); // while the columns moved
}

TEST_F(GridPaint, TheFooterBandFollowsTheRowsOrTheClientBottom)
{
    grid->SetFooterVisible(true);
    grid->UpdateLayout();
    const float few = grid->GetTotalHeight() + 2;
    EXPECT_EQ(At(X(2), few), kLine);
    EXPECT_EQ(At(X(2), few + 1), kLine);
    EXPECT_NE(At(X(2), few + 4), kLine);
    for (uint16_t r = 3; r <= 40; ++r) grid->AddRow(r);
    float width = 0, height = 0;
    grid->GetWindow()->GetClientSize(&width, &height);
    const float many = height - h + 2;
    EXPECT_EQ(At(X(2), many), kLine);
    EXPECT_EQ(At(X(GRID_HEADER_ID), many + h / 2), kRowHeader);
}

TEST_F(GridPaint, ALongTitleOnTheSortColumnLeavesRoomForTheIcon)
{
    const char16_t* title = u"A very long title for a narrow column";
    grid->SetColumnTitle(3, title);
    grid->SetColumnTitle(4, title);
    grid->SortByColumn(3, false);
    KDKPtr<KGSImage> icon;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_SORT_COLUMN_ASCENDING", &icon));
    const float iconWidth = static_cast<float>(icon->GetWidth());
    // Text ink is the dark title colour over the header: count dark pixels in the icon's columns.
    const auto dark = [&](uint16_t column) {
        int count = 0;
        const float x0 = Right(column) - 1.5f * iconWidth;
        for (float x = x0; x < x0 + iconWidth; ++x)
            for (float y = 2; y < h - 2; ++y)
                if ((At(x, y) & 0xFF) < 0xA0) ++count;
        return count;
    };
    const float iconTop = std::floor(h / 2 - static_cast<float>(icon->GetHeight()) / 2);
    // Sort column: the icon's own ink only, inside its box; the other column: title text there.
    int outside = 0;
    const float x0 = Right(3) - 1.5f * iconWidth;
    for (float x = x0; x < x0 + iconWidth; ++x)
        for (float y = 2; y < h - 2; ++y)
            if ((y < iconTop || y >= iconTop + static_cast<float>(icon->GetHeight())) && (At(x, y) & 0xFF) < 0xA0) ++outside;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(dark(3), 0);
    EXPECT_GT(dark(4), 0);
    // The title's ellipsis ends before the icon: the column left of the icon box is clear.
    bool clear = true;
    for (float y = 2; y < h - 2; ++y) clear = clear && (At(x0 + iconWidth + 1, y) & 0xFF) >= 0xA0;
    EXPECT_TRUE(clear);
}
