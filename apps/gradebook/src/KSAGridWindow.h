// KSAGridWindow: the gradebook's spreadsheet-like grid. It owns its columns, rows and cell texts,
// lays them out on a plain window with the window's own scroll bars, paints them, lets the user
// resize and sort columns, select one column or one row and edit a cell in place. What a click,
// an edit or a sort means is decided by the owner through KSAGridCallback.
//
// Geometry: columns in display order share their border pixel (each advances the running x by
// width - 1) and leave one more pixel after the frozen column; rows the same with the row
// height, one more pixel after the header row. Row 0 is always the header row, column 0 the
// row-header column (both GRID_HEADER_ID). Every relayout returns both scroll positions to 0.
//
// GUI thread only: every operation and every window event.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KSACellEditWindow.h"
#include "KSAGridCallback.h"
#include "KSAGridColumn.h"
#include "KSAGridRow.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSRangeWindow.h"

// What a client point hits: column and row are GRID_NO_ID unless both were found.
struct KSA_GRID_HIT {
    uint16_t column = GRID_NO_ID;
    uint16_t row = GRID_NO_ID;
    bool resizeEdge = false;
    bool sortArea = false;
    bool hit = false;
};

// Directions of MoveCellEditor.
enum : int {
    GRID_MOVE_UP = 1,
    GRID_MOVE_DOWN = 2,
    GRID_MOVE_LEFT = 3,
    GRID_MOVE_RIGHT = 4,
};

class KSAGridWindow final : public KOSInterface, public KDKWindow<KWSWindow> {
public:
    // `callback` is borrowed and must outlive the grid. The grid's window is a visible child of
    // `parent` at 0,0.
    KSAGridWindow(KWSWindow* parent, float width, float height, KSAGridCallback* callback);
    ~KSAGridWindow() override;
    KSAGridWindow(const KSAGridWindow&) = delete;
    KSAGridWindow& operator=(const KSAGridWindow&) = delete;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // The grid's window, borrowed.
    KWSWindow* GetWindow() const { return m_window; }

    // ---- Columns (each change ends with UpdateLayout) ----
    // Before the column now at `index`, or appended past the end; ignored for an existing id.
    // `choices` is kept for drop-down columns only (may be null).
    void InsertColumn(uint32_t index, uint16_t id, const char16_t* title, uint32_t width, int kind, int flags,
                      const std::vector<std::u16string>* choices);
    void RemoveColumn(uint16_t id);
    // Leaves the 20-pixel row-header column alone in the grid.
    void RemoveAllColumns();
    uint32_t GetColumnCount() const { return static_cast<uint32_t>(m_columnOrder.size()); }
    uint16_t GetColumnIdAt(uint32_t index) const;
    uint16_t GetColumnIndex(uint16_t id) const;
    uint32_t GetColumnWidth(uint16_t id) const;
    void SetColumnTitle(uint16_t id, const char16_t* text);
    // An empty text when the column has no title.
    void GetColumnTitle(uint16_t id, std::u16string* text) const;
    void SetColumnAlignment(uint16_t id, int alignment);
    void SetColumnFooterSpan(uint16_t id, int span);

    // ---- Rows ----
    // At `index`, or appended past the end; ignored for an existing id. Then UpdateLayout.
    void InsertRow(uint32_t index, uint16_t id);
    void AddRow(uint16_t id) { InsertRow(UINT32_MAX, id); }
    void RemoveRow(uint16_t id);
    // Moves the row to its place in the sort order, the other rows taken as sorted (a row added to
    // a sorted grid): about log n comparisons instead of a sort of every row. After equal rows, as
    // a stable sort puts it.
    void ResortRow(uint16_t id);
    // Removes every row of `ids` in one pass over the rows.
    void RemoveRows(const std::vector<uint16_t>& ids);
    // Between BeginBatch and the matching EndBatch rows and cells change without laying the grid
    // out or redrawing it each time: EndBatch does both once.
    void BeginBatch() { ++m_batch; }
    void EndBatch();
    // The header row included.
    uint32_t GetRowCount() const { return static_cast<uint32_t>(m_rowOrder.size()); }
    uint16_t GetRowIdAt(uint32_t index) const;
    uint16_t GetRowIndex(uint16_t id) const;

    // ---- Cells ----
    // Nothing without a row of that id.
    void SetCellText(uint16_t row, uint16_t column, const char16_t* text);
    // False only without a row of that id; a missing cell gives an empty text.
    bool GetCellText(uint16_t row, uint16_t column, std::u16string* text) const;
    // The caller redraws.
    void SetFooterText(uint16_t column, const char16_t* text);
    // An empty text when the footer row holds none for the column.
    void GetFooterText(uint16_t column, std::u16string* text) const
    {
        const std::u16string* cell = m_footer.Cell(column);
        *text = cell != nullptr ? *cell : std::u16string();
    }
    // The column's record (kind, flags, choices, width, alignment, footer span), borrowed; null
    // for an unknown id.
    const KSAGridColumn* GetColumn(uint16_t id) const { return FindColumn(id); }

    // ---- View settings (the caller then calls UpdateLayout) ----
    void SetFrozenColumn(uint16_t id) { m_frozenColumn = id; }
    uint16_t GetFrozenColumn() const { return m_frozenColumn; }
    void SetFooterVisible(bool visible) { m_footerVisible = visible; }
    bool IsFooterVisible() const { return m_footerVisible; }
    // Totals, both scroll bars (back to 0) and a full redraw.
    void UpdateLayout();

    // ---- Geometry ----
    float GetRowHeight() const { return m_rowHeight; }
    float GetTotalWidth() const { return m_totalWidth; }
    float GetTotalHeight() const { return m_totalHeight; }
    // Content coordinates (unscrolled); false for an unknown id.
    bool GetColumnExtent(uint16_t id, float* left, float* right) const;
    bool GetRowExtent(uint16_t id, float* top, float* bottom) const;

    // ---- Selection ----
    // False, with nothing reported, for a missing or unselectable column.
    bool SelectColumn(uint16_t id, bool select);
    // Reports OnRowSelected in every case; the result tells whether the row exists.
    bool SelectRow(uint16_t id, bool select);
    void ClearColumnSelection();
    void ClearRowSelection();
    // Empties both sets and reports OnSelectionCleared.
    void ClearSelection();
    bool IsColumnSelected(uint16_t id) const { return m_selectedColumns.count(id) != 0; }
    bool IsRowSelected(uint16_t id) const { return m_selectedRows.count(id) != 0; }
    uint32_t GetSelectedColumnCount() const { return static_cast<uint32_t>(m_selectedColumns.size()); }
    uint16_t GetSelectedColumn() const;
    uint32_t GetSelectedRowCount() const { return static_cast<uint32_t>(m_selectedRows.size()); }
    uint16_t GetSelectedRowAt(uint32_t index) const;

    // ---- Sorting ----
    // Sorts the data rows by `column` through CompareCells (stable; the header row stays first);
    // nothing for the row-header column. The stored sort column and direction stay.
    void SortRows(uint16_t column, bool descending);
    // Stores `column` and the direction as the sort column and sorts; nothing for GRID_NO_ID.
    void SortByColumn(uint16_t column, bool descending);
    // SortRows with the stored column and direction, unless that is the row-header column.
    void Resort();
    uint16_t GetSortColumn() const { return m_sortColumn; }
    bool IsSortDescending() const { return m_sortDescending; }

    KSA_GRID_HIT HitTest(float x, float y);

    // ---- Editing ----
    // Opens the editor over an editable cell, scrolling it into view; false when the column is
    // not editable or the cell cannot be brought into view.
    bool BeginCellEdit(uint16_t row, uint16_t column);
    void MoveCellEditor(int direction);
    // Borrowed; null when the editor could not be made.
    KSACellEditWindow* GetCellEditor() const { return m_editor.Get(); }

    // ---- Window events ----
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnContextMenu(KWSWindow* window, float x, float y) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    void InsertColumnRecord(uint32_t index, uint16_t id, uint32_t width, int kind, int flags,
                            const std::vector<std::u16string>* choices);
    const KSAGridColumn* FindColumn(uint16_t id) const;
    KSAGridColumn* FindColumn(uint16_t id);
    KSAGridRow* FindRow(uint16_t id);
    const KSAGridRow* FindRow(uint16_t id) const;
    // The row-header column's header row: index 0 of both.
    bool HasHeaderRow() const { return !m_rowOrder.empty() && m_rowOrder[0]->id == GRID_HEADER_ID; }
    // Display index of the frozen column; -1 when none is set or it is gone.
    int FrozenIndex() const;
    float FrozenRight() const;
    float RowTop(uint32_t index) const;
    float HeaderBottom() const { return m_rowHeight; }
    // The footer band's top in client coordinates (before its 1-pixel drop).
    float FooterTop(float clientHeight) const;
    int32_t ScrollX() const;
    int32_t ScrollY() const;
    void SetScroll(KWSRangeWindow* bar, int32_t position);
    void GetClientSize(float* width, float* height) const;
    void Redraw(const float* rect = nullptr);
    void RedrawSortIcon(uint16_t column);

    // Editor: the part is one of the editor's windows.
    bool IsEditorPart(KWSWindow* window) const;
    // Hides the editor's visible parts, which commits through CommitEdit.
    void HideEditorParts();
    // The commit on a hidden part: OnCellEdited when the text changed, the editor closed and
    // OnCellEditStateChanged (false). Nothing when no cell is being edited.
    void CommitEdit();
    // The press's close: hide (commit), forget the cell, report the close of that cell.
    void CloseEditor();
    uint16_t NextEditableColumn(int index, int step) const;

    void LayoutPass();
    void PaintCells(KGSGraphics* g, float clientWidth, float clientHeight);
    void PaintColumnHeader(KGSGraphics* g, const KSAGridColumn* column, float left, float right, bool frozen);
    void PaintColumnRows(KGSGraphics* g, const KSAGridColumn* column, float left, float right, bool frozen,
                         size_t firstRow, size_t lastRow, float scrollY, float lastBottom);
    void PaintFooter(KGSGraphics* g, float clientWidth, float clientHeight);
    void DrawCellText(KGSGraphics* g, const std::u16string* text, float left, float top, float right, float bottom,
                      int alignment, uint32_t colour);
    // A cell text as drawn in a box of its size at 0,0, cut to the pixels the text covers and
    // placed at its offset in the box; made on first use. False when it cannot be made.
    struct TextPictureEntry {
        KDKPtr<KGSImage> picture; // null: the text covers no pixel
        int x = 0, y = 0;
    };
    bool TextPicture(const std::u16string& text, int width, int height, uint32_t align, uint32_t colour,
                     const TextPictureEntry** out);

    uint32_t m_refCount = 1;
    KSAGridCallback* m_callback;
    std::u16string m_font;
    // Laying out a text costs far more than drawing a picture of it, and a grid shows the same
    // texts again and again (scores repeat, a sort or a scroll moves the same cells): the drawn
    // texts are kept by text, box size, alignment and colour, all let go when they pass a budget
    // of pixels well above what one window full of cells holds.
    // The kept key owns its text; a lookup passes a view of the cell's text, not a copy of it.
    template <typename Text> struct TextKeyOf {
        Text text;
        int width, height;
        uint32_t align, colour;
    };
    using TextKey = TextKeyOf<std::u16string>;
    using TextKeyView = TextKeyOf<std::u16string_view>;
    struct TextKeyLess {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const TextKeyOf<A>& a, const TextKeyOf<B>& b) const
        {
            if (a.width != b.width) return a.width < b.width;
            if (a.height != b.height) return a.height < b.height;
            if (a.align != b.align) return a.align < b.align;
            if (a.colour != b.colour) return a.colour < b.colour;
            return std::u16string_view(a.text) < std::u16string_view(b.text);
        }
    };
    std::map<TextKey, TextPictureEntry, TextKeyLess> m_textPictures;
    size_t m_textPicturePixels = 0;
    float m_rowHeight = 26;
    std::map<uint16_t, std::unique_ptr<KSAGridColumn>> m_columns;
    std::vector<KSAGridColumn*> m_columnOrder;
    std::map<uint16_t, std::unique_ptr<KSAGridRow>> m_rows;
    std::vector<KSAGridRow*> m_rowOrder;
    KSAGridRow m_footer;
    bool m_footerVisible = false;
    uint16_t m_frozenColumn = GRID_NO_ID;
    uint16_t m_sortColumn = GRID_NO_ID;
    bool m_sortDescending = false;
    KDKPtr<KGSImage> m_resizeCursor;
    KDKPtr<KGSImage> m_sortAscending;
    KDKPtr<KGSImage> m_sortDescendingImage;
    float m_iconWidth = 0;
    float m_iconHeight = 0;
    KDKPtr<KWSRangeWindow> m_verticalBar;
    KDKPtr<KWSRangeWindow> m_horizontalBar;
    // Pointer state.
    uint16_t m_hoverColumn = GRID_NO_ID;
    bool m_resizeCursorShown = false;
    bool m_sortAreaHot = false;
    uint16_t m_sortAreaColumn = GRID_NO_ID;
    bool m_buttonDown = false;
    float m_pressX = 0;
    uint16_t m_resizingColumn = GRID_NO_ID;
    float m_resizeStartWidth = 0;
    float m_totalWidth = 0;
    float m_totalHeight = 0;
    bool m_openingEditor = false;
    bool m_settingScroll = false;
    bool m_inLayout = false;
    int m_batch = 0;
    bool m_batchLayout = false, m_batchRedraw = false;
    bool m_layoutAgain = false;
    KDKPtr<KSACellEditWindow> m_editor;
    std::map<uint16_t, bool> m_selectedColumns;
    std::map<uint16_t, bool> m_selectedRows;
};
