// The item interface of every list-like window (list, drop-down, combo box, grid, tree, menu,
// tool bar, status bar). Items are addressed by 16-bit ids of the caller's choosing; where two
// items share an id, id-based operations find the first in index order.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSListWindow, "{36099FCC-B486-42DF-AA24-D66C4A4E35D4}");

// Never an item id or index: "no item".
inline constexpr uint16_t KWS_NO_ITEM = 0xFFFF;
// The invisible root of every tree-shaped window (tree, menu, tool bar).
inline constexpr uint16_t KWS_TREE_ROOT = 0xFFFE;

// Creation and GetStyle flags of lists.
inline constexpr uint32_t KWS_LIST_SINGLE_SELECTION = 0x1000000;
inline constexpr uint32_t KWS_LIST_MULTIPLE_SELECTION = 0x2000000;

class KWSListWindow : public KWSWindow {
public:
    // A new string for the caller; false (out null) when no item has the id.
    virtual bool GetItemText(uint16_t id, KOSString** out) = 0;
    virtual bool SetItemText(uint16_t id, const char16_t* text) = 0;
    // A copy of the item's picture for the caller.
    virtual bool GetItemImage(uint16_t id, KGSImage** out) = 0;
    // The window keeps its own copy.
    virtual void SetItemImage(uint16_t id, KGSImage* image) = 0;
    virtual bool IsItemChecked(uint16_t id) = 0;
    virtual void SetItemChecked(uint16_t id, bool checked) = 0;
    virtual bool IsItemEnabled(uint16_t id) = 0;
    virtual void SetItemEnabled(uint16_t id, bool enabled) = 0;
    virtual bool RemoveItem(uint16_t id) = 0;
    virtual bool AddItem(uint16_t id, const char16_t* text, KGSImage* image) = 0;
    // Before the item at `index`.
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
    // The first selected item in index order, KWS_NO_ITEM when none.
    virtual uint16_t GetSelectedItem() = 0;
    virtual bool SetSelectedItem(uint16_t id) = 0;
    virtual bool SetItemSelected(uint16_t id, bool selected) = 0;
    virtual uint16_t GetSelectedCount() = 0;
    virtual uint16_t GetSelectedItemAt(uint16_t n) = 0;
};
