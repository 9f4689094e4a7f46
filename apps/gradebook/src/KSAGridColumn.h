// KSAGridColumn: one column of the gradebook grid, owned by the grid. A column has no cells of
// its own: its title is the header row's cell and its footer text the footer row's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Column, row and item ids the grid keeps for itself; the owner's ids avoid them.
inline constexpr uint16_t GRID_NO_ID = 0xFFFF;
inline constexpr uint16_t GRID_HEADER_ID = 0xFFFE; // the row-header column and the header row
inline constexpr uint16_t GRID_FOOTER_ROW_ID = 0xFFFD;

// Column kinds: how a data cell of the column is edited. Any other value reads as read-only.
enum : int {
    GRID_CELL_READ_ONLY = 1,
    GRID_CELL_EDIT = 2,
    GRID_CELL_DROP_DOWN = 3,
};

// Column flags.
inline constexpr int GRID_COLUMN_SELECTABLE = 0x1;

struct KSAGridColumn {
    uint16_t id = GRID_NO_ID;
    int kind = GRID_CELL_READ_ONLY;
    int flags = 0;
    // The drop-down's values, kept only for GRID_CELL_DROP_DOWN.
    std::vector<std::u16string> choices;
    uint32_t width = 0;
    // The graphics module's text alignment word (KGS_TEXT_ALIGN).
    int alignment = 0x12;
    // Columns the footer cell covers, itself included; 0 and 1 both mean itself alone.
    int footerSpan = 0;

    bool IsEditable() const { return kind == GRID_CELL_EDIT || kind == GRID_CELL_DROP_DOWN; }
};
