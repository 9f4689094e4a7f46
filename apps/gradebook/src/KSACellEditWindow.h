// KSACellEditWindow: the small editor the grid lays over one cell: the edit box "EDIT_CELL" for
// edit columns and the drop-down "DROP_DOWN_CELL" for drop-down columns, both inside the layout
// LAYOUT_GRADEBOOK_CELL_EDIT of the module's window table. It keeps the text it opened with and
// the current text; the grid decides when an edit is committed (when a part becomes hidden).
// Drop-down items get command ids from the window system, given back when the list is refilled
// and when the editor goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KSAGridColumn.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSTextWindow.h"

class KSACellEditWindow final : public KOSInterface, public KDKWindow<KWSLayoutWindow> {
public:
    // A hidden child of `parent` at 0,0; the edit box writes in `face` at the cells' size.
    KSACellEditWindow(KWSWindow* parent, float width, float height, std::u16string face);
    ~KSACellEditWindow() override;
    KSACellEditWindow(const KSACellEditWindow&) = delete;
    KSACellEditWindow& operator=(const KSACellEditWindow&) = delete;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Borrowed; null when the layout lacks them.
    KWSLayoutWindow* GetLayoutWindow() const { return m_window; }
    KWSEditWindow* GetEditBox() const { return m_edit.Get(); }
    KWSListWindow* GetDropDown() const { return m_dropDown.Get(); }

    // Places the editor over the rectangle and opens the part of `kind` with `text`; kinds other
    // than edit and drop-down show nothing. The edit box centres its text when `centred`, as
    // the cell does.
    void Show(uint16_t column, uint16_t row, const std::u16string& text, int kind,
              const std::vector<std::u16string>& choices, float left, float top, float right, float bottom,
              bool centred);
    // Hides every part (restoring the opening text first when asked) and forgets the cell.
    void Close(bool restore);
    // Forgets the cell without hiding anything.
    void ForgetCell()
    {
        m_column = GRID_NO_ID;
        m_row = GRID_NO_ID;
    }

    uint16_t GetColumn() const { return m_column; }
    uint16_t GetRow() const { return m_row; }
    int GetActiveKind() const { return m_kind; }
    const std::u16string& GetOpeningText() const { return m_openingText; }
    const std::u16string& GetCurrentText() const { return m_currentText; }
    // The command ids the drop-down's items hold now.
    size_t GetItemIdCount() const { return m_idToValue.size(); }

    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;

private:
    void FillDropDown(const std::vector<std::u16string>& choices);
    void FreeItemIds();

    uint32_t m_refCount = 1;
    KDKPtr<KWSEditWindow> m_edit;
    // The edit box's height as its layout makes it: one line of text in the box's own frame.
    float m_editHeight = 0;
    std::u16string m_face; // the cells' text face
    KDKPtr<KWSListWindow> m_dropDown;
    int m_kind = GRID_NO_ID;
    std::u16string m_openingText;
    std::u16string m_currentText;
    uint16_t m_column = GRID_NO_ID;
    uint16_t m_row = GRID_NO_ID;
    std::map<uint16_t, std::u16string> m_idToValue;
    std::map<std::u16string, uint16_t> m_valueToId;
};
