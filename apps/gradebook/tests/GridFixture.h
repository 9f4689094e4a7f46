// A grid of a few columns and rows on the test window, with a recording callback, and presses
// and keys handed to the grid's handlers as the window system hands them.
#pragma once

#include "GradebookTest.h"

class GridFixture : public GradebookWindowTest {
protected:
    static constexpr uint8_t kLeft = KWS_KEY_LEFT_BUTTON;

    void SetUp() override
    {
        GradebookWindowTest::SetUp();
        grid.Attach(new KSAGridWindow(parent.Get(), 400, 300, &callback));
        ASSERT_NE(grid->GetWindow(), nullptr);
        h = grid->GetRowHeight();
    }
    void TearDown() override
    {
        grid.Release();
        GradebookWindowTest::TearDown();
    }

    // Columns 1 (100, read-only, selectable), 2 (80, edit), 3 (80, drop-down), 4 (80, edit) and
    // rows 1-3 with texts.
    void Fill(int rows = 3)
    {
        choices = {u"Yes", u"No", u"Maybe"};
        grid->InsertColumn(99, 1, u"Name", 100, GRID_CELL_READ_ONLY, GRID_COLUMN_SELECTABLE, nullptr);
        grid->InsertColumn(99, 2, u"Score", 80, GRID_CELL_EDIT, GRID_COLUMN_SELECTABLE, nullptr);
        grid->InsertColumn(99, 3, u"Here", 80, GRID_CELL_DROP_DOWN, 0, &choices);
        grid->InsertColumn(99, 4, u"Note", 80, GRID_CELL_EDIT, 0, nullptr);
        for (int r = 1; r <= rows; ++r) {
            const auto id = static_cast<uint16_t>(r);
            grid->AddRow(id);
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + r % 10));
            grid->SetCellText(id, 1, (u"Student " + n).c_str());
            grid->SetCellText(id, 2, n.c_str());
            grid->SetCellText(id, 3, u"Yes");
        }
    }

    // The centre of a cell, or of the header cell of a column; a point on the column's sort area.
    float X(uint16_t column)
    {
        float left = 0, right = 0;
        grid->GetColumnExtent(column, &left, &right);
        return (left + right) / 2;
    }
    float Y(uint16_t row)
    {
        float top = 0, bottom = 0;
        grid->GetRowExtent(row, &top, &bottom);
        return (top + bottom) / 2;
    }
    float SortX(uint16_t column)
    {
        float left = 0, right = 0;
        grid->GetColumnExtent(column, &left, &right);
        return right - 4;
    }
    float EdgeX(uint16_t column)
    {
        float left = 0, right = 0;
        grid->GetColumnExtent(column, &left, &right);
        return right;
    }

    void Press(float x, float y)
    {
        grid->OnMouseDown(grid->GetWindow(), kLeft, x, y, 0);
        grid->OnMouseUp(grid->GetWindow(), kLeft, x, y, 0);
    }
    void Key(KWSWindow* from, uint8_t key) { grid->OnKeyDown(from, key); }
    // The calls since the last Take.
    std::vector<std::string> Take() { return std::exchange(callback.calls, {}); }

    RecordingGridCallback callback;
    KDKPtr<KSAGridWindow> grid;
    std::vector<std::u16string> choices;
    float h = 26;
};
