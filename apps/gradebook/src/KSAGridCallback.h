// KSAGridCallback: what the gradebook grid tells its owner and asks of it. A plain abstract
// interface without reference counting: the grid borrows it and never releases it. Every call
// names the grid's window first, so that one owner can serve several grids, and every call is
// made on the GUI thread from inside the grid's own operations and event handlers.
#pragma once

#include <cstdint>
#include <string>

class KWSWindow;

class KSAGridCallback {
public:
    virtual ~KSAGridCallback() = default;
    virtual void OnColumnHeaderDoubleClick(KWSWindow* window, uint16_t column) = 0;
    virtual void OnRowHeaderDoubleClick(KWSWindow* window, uint16_t row) = 0;
    // After SelectColumn selected or deselected the column.
    virtual void OnColumnSelected(KWSWindow* window, uint16_t column) = 0;
    // After SelectRow, whether or not the row exists.
    virtual void OnRowSelected(KWSWindow* window, uint16_t row) = 0;
    virtual void OnSelectionCleared(KWSWindow* window) = 0;
    // A data cell was pressed; its editor has not opened yet.
    virtual void OnCellClicked(KWSWindow* window, uint16_t row, uint16_t column) = 0;
    // The text the editor opens with; false: the cell's own text.
    virtual bool GetCellEditText(KWSWindow* window, uint16_t row, uint16_t column, std::u16string* text) = 0;
    // The editor closed with a text other than the one it opened with.
    virtual void OnCellEdited(KWSWindow* window, uint16_t row, uint16_t column, std::u16string text) = 0;
    // An editor opened over the cell (true) or closed (false; may come more than once per close).
    virtual void OnCellEditStateChanged(KWSWindow* window, bool open, uint16_t row, uint16_t column) = 0;
    // Row and column are GRID_NO_ID when the point is off the cells.
    virtual void OnContextMenu(KWSWindow* window, bool onCell, uint16_t row, uint16_t column, float x, float y) = 0;
    // The two rows' texts under `column` (null where a row has none). Above 0: the first row must
    // come after the second in the requested order.
    virtual int CompareCells(KWSWindow* window, uint16_t column, const std::u16string* first,
                             const std::u16string* second, bool descending) = 0;
};
