// The grid window: a table on the native "SysListView32" control in report view. Rows are the
// list items (each row's data value is its id), columns carry ids of their own as the data
// values of the header's items. Rows may show a small picture and, when asked for at creation,
// a check box; a click on a column title sorts the rows by that column's texts.
#pragma once

#include "KWSControlCommon.h"
#include "kpl/controls.h"
#include "kws/KWSGridWindow.h"

class KWSGridWindowImpl final : public KWSControlCommon<KWSGridWindow> {
public:
    // On the GUI thread (the factory's creator). KWS_GRID_CHECK_BOXES in `style` gives the rows
    // check boxes; without `title` the grid shows no column header.
    KWSGridWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                      uint32_t placement, KWSWindow* parent, const char16_t* title, float firstColumnWidth);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    uint32_t GetStyle() override;

    bool GetItemText(uint16_t id, KOSString** out) override;
    bool SetItemText(uint16_t id, const char16_t* text) override;
    bool GetItemImage(uint16_t id, KGSImage** out) override;
    void SetItemImage(uint16_t id, KGSImage* image) override;
    // False for a grid without check boxes and for an id that no row has.
    bool IsItemChecked(uint16_t id) override;
    void SetItemChecked(uint16_t id, bool checked) override;
    bool IsItemEnabled(uint16_t) override { return true; }
    void SetItemEnabled(uint16_t, bool) override {}
    bool RemoveItem(uint16_t id) override;
    bool AddItem(uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool RemoveAllItems() override;
    uint16_t GetItemCount() override;
    uint16_t GetItemID(uint16_t index) override;
    uint16_t GetItemIndex(uint16_t id) override;
    bool GetItemFlag(uint16_t) override { return false; }
    void SetItemFlag(uint16_t, bool) override {}
    bool EditItem(uint16_t) override { return false; }
    bool IsItemSelected(uint16_t id) override;
    bool ClearSelection() override;
    uint16_t GetSelectedItem() override;
    bool SetSelectedItem(uint16_t id) override;
    bool SetItemSelected(uint16_t id, bool selected) override;
    uint16_t GetSelectedCount() override;
    uint16_t GetSelectedItemAt(uint16_t n) override;

    bool GetColumnText(uint16_t column, KOSString** out) override;
    bool SetColumnText(uint16_t column, const char16_t* text) override;
    float GetColumnWidth(uint16_t column) override;
    bool SetColumnWidth(uint16_t column, float width) override;
    bool AddColumn(uint16_t column, const char16_t* text, float width) override;
    bool InsertColumn(uint16_t column, uint16_t index, const char16_t* text, float width) override;
    bool RemoveColumn(uint16_t column) override;
    uint16_t GetColumnCount() override;
    uint16_t GetColumnID(uint16_t index) override;
    uint16_t GetColumnIndex(uint16_t column) override;
    bool GetCellText(uint16_t item, uint16_t column, KOSString** out) override;
    bool SetCellText(uint16_t item, uint16_t column, const char16_t* text) override;

    // Sorts the rows by the texts of a column, ascending and stable (a title click does this).
    void SortByColumn(uint16_t column);

private:
    ~KWSGridWindowImpl() override = default;

    template <class R, class F>
    R OnGui(F&& body)
    {
        R result{};
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }
    // Workers (GUI thread).
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    kpl::HWND Header();
    uint16_t RowCount();
    uint16_t RowId(uint16_t index);
    uint16_t RowIndex(uint16_t id);
    uint16_t ColumnCount();
    uint16_t ColumnId(uint16_t index);
    uint16_t ColumnIndex(uint16_t column);
    // The text of the cell at a row and column position (-1: none) as a new string.
    bool ReadCell(int index, int sub, KOSString** out);
    bool CellText(uint16_t item, uint16_t column, KOSString** out);
    uint16_t SelectedRow();
    void Unselect();
    bool SelectRow(uint16_t id);
    bool HasCheckBoxes();
    int RowPicture(uint16_t index);
    // The picture's entry in the image list, made with the list on first use; 0 (the blank)
    // without a picture.
    int AddPicture(KGSImage* image);
    // Frees the row's own entry; the entries above it move down one place.
    void FreePicture(uint16_t index);
    bool Remove(uint16_t id);

    kpl::HIMAGELIST m_pictures = nullptr; // the control destroys it with the window
    bool m_holdBack = false;           // a selection move is under way: its first half casts nothing
};
