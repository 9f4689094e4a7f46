// The drop-down window (a closed list to choose one item from) and the combo box (a text field
// with a list of suggestions), both on the native "COMBOBOX" control. Items live in the control:
// each item's data value is its id.
#pragma once

#include "KWSTextWindowCommon.h"
#include "kws/KWSComboBoxWindow.h"

// The three views of one combo object: main (KWSComboBoxWindow), list and edit.
class KWSComboFaces : public KWSComboBoxWindow, public KWSListWindow, public KWSEditWindow {
protected:
    ~KWSComboFaces() override = default;
};
// The main view stands for the object.
inline KWSWindow* KWSAsWindow(KWSComboFaces* faces) { return static_cast<KWSComboBoxWindow*>(faces); }

class KWSComboBoxWindowImpl final : public KWSTextWindowCommon<KWSComboFaces> {
public:
    // On the GUI thread (the factory's creators). `type` is KWS_TYPE_DROP_DOWN or
    // KWS_TYPE_COMBO_BOX; `text` is the combo box's initial text. The window is 200 pixels high
    // whatever `height` says: the control's height covers its opened list.
    KWSComboBoxWindowImpl(uint32_t type, const char16_t* name, float x, float y, float width, float height,
                          uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text);

    // The view a drop-down window hands out as itself (its list view), or the combo box's main view.
    KWSWindow* MainView();
    KWSListWindow* ListView() { return this; }
    KWSEditWindow* EditView() { return this; }

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    bool Unsubclass(bool frame) override;

    bool GetItemText(uint16_t id, KOSString** out) override;
    bool SetItemText(uint16_t id, const char16_t* text) override;
    bool GetItemImage(uint16_t, KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
    void SetItemImage(uint16_t, KGSImage*) override {}
    bool IsItemChecked(uint16_t) override { return false; }
    void SetItemChecked(uint16_t, bool) override {}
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

    // The text field (combo box only). Read-only is not supported: the field stays editable.
    void SetReadOnly(bool) override {}
    bool IsReadOnly() override { return false; }
    bool SetTextLimit(int32_t characters) override;
    int32_t GetTextLimit() override { return m_textLimit; }
    // Leaves the caller's values as they are when the control reports no selection.
    void GetSelection(int32_t* start, int32_t* end) override;
    bool SetSelection(int32_t start, int32_t end) override;
    KOSString* GetTextRange(int32_t start, int32_t end) override;
    bool ReplaceSelection(const char16_t* text) override;

    // The width the opened list takes, computed again before it opens after a change of items.
    void FitDropWidth();

private:
    ~KWSComboBoxWindowImpl() override = default;

    template <class R, class F>
    R OnGui(F&& body)
    {
        R result{};
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    uint16_t Count();
    uint16_t IdAt(uint16_t index);
    uint16_t IndexOf(uint16_t id);
    bool Insert(uint16_t index, uint16_t id, const char16_t* text);
    uint16_t SelectedItem();
    bool SelectIndex(uint16_t index);
    // The "Edit" child: subclassed while the core holds the control.
    void SubclassEdit();
    void UnsubclassEdit();
    static kpl::LRESULT EditWindowProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);

    int32_t m_lastStart = -1; // the field's selection as last seen when it painted
    int32_t m_lastEnd = -1;
    int32_t m_textLimit = 30000;
    kpl::WNDPROC m_editPrevious = nullptr;
    kpl::HWND m_edit = nullptr;
    bool m_dropWidthStale = true;
};
