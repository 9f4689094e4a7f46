// The combo box: an editable text field with a list of suggestions. Its own operations repeat
// the list window's item operations and the edit window's text operations; QueryInterface hands
// out its list view (KWSListWindow) and its edit view (KWSEditWindow, KWSTextWindow), which
// answer the same operations.
#pragma once

#include <cstdint>

#include "kws/KWSListWindow.h"
#include "kws/KWSTextWindow.h"

KOS_DEFINE_ID(IID_KWSComboBoxWindow, "{AF17872F-8D83-4FE8-8757-BE13E88EC540}");

class KWSComboBoxWindow : public KWSWindow {
public:
    virtual bool GetItemText(uint16_t id, KOSString** out) = 0;
    virtual bool SetItemText(uint16_t id, const char16_t* text) = 0;
    virtual bool GetItemImage(uint16_t id, KGSImage** out) = 0;
    virtual void SetItemImage(uint16_t id, KGSImage* image) = 0;
    virtual bool IsItemChecked(uint16_t id) = 0;
    virtual void SetItemChecked(uint16_t id, bool checked) = 0;
    virtual bool IsItemEnabled(uint16_t id) = 0;
    virtual void SetItemEnabled(uint16_t id, bool enabled) = 0;
    virtual bool RemoveItem(uint16_t id) = 0;
    virtual bool AddItem(uint16_t id, const char16_t* text, KGSImage* image) = 0;
    virtual bool InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image) = 0;
    virtual bool RemoveAllItems() = 0;
    virtual uint16_t GetItemCount() = 0;
    virtual uint16_t GetItemID(uint16_t index) = 0;
    virtual uint16_t GetItemIndex(uint16_t id) = 0;
    virtual bool GetItemFlag(uint16_t id) = 0;
    virtual void SetItemFlag(uint16_t id, bool flag) = 0;
    virtual bool EditItem(uint16_t id) = 0;
    virtual bool IsItemSelected(uint16_t id) = 0;
    virtual bool ClearSelection() = 0;
    virtual uint16_t GetSelectedItem() = 0;
    virtual bool SetSelectedItem(uint16_t id) = 0;
    // The text field's selection.
    virtual bool SetSelection(int32_t start, int32_t end) = 0;
    virtual bool SetItemSelected(uint16_t id, bool selected) = 0;
    virtual uint16_t GetSelectedCount() = 0;
    virtual uint16_t GetSelectedItemAt(uint16_t n) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool SetTextLimit(int32_t characters) = 0;
    virtual int32_t GetTextLimit() = 0;
    virtual void GetSelection(int32_t* start, int32_t* end) = 0;
    virtual KOSString* GetTextRange(int32_t start, int32_t end) = 0;
    virtual bool ReplaceSelection(const char16_t* text) = 0;
    virtual bool GetWindowText(KOSString** out) = 0;
    virtual void SetWindowText(const char16_t* text) = 0;
};
