// The tool bar: a row or column of buttons. Its own interface repeats the list, tree and dock
// operations after the KWSWindow ones; QueryInterface also hands out a KWSTreeWindow face whose
// top-level items are the buttons (the children of a button are its drop-down menu's items).
#pragma once

#include <cstdint>

#include "kws/KWSTreeWindow.h"

KOS_DEFINE_ID(IID_KWSToolBarWindow, "{8109FEE1-ADA5-49B1-91DD-489297958AD6}");

// Creation flags of tool bars.
inline constexpr uint32_t KWS_TOOLBAR_SHOW_TEXT = 0x10000000;
inline constexpr uint32_t KWS_TOOLBAR_VERTICAL = 0x20000000;
inline constexpr uint32_t KWS_TOOLBAR_NO_DROP_DOWN_ARROWS = 0x40000000;

// KWS_DOCK_STATE: a mask of these gives the allowed states.
enum KWS_DOCK_STATE : uint32_t {
    KWS_DOCK_TOP = 1,
    KWS_DOCK_BOTTOM = 2,
    KWS_DOCK_LEFT = 4,
    KWS_DOCK_RIGHT = 8,
    KWS_DOCK_FLOATING = 16,
};

class KWSToolBarWindow : public KWSWindow {
public:
    // The KWSListWindow operations.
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
    virtual bool SetItemSelected(uint16_t id, bool selected) = 0;
    virtual uint16_t GetSelectedCount() = 0;
    virtual uint16_t GetSelectedItemAt(uint16_t n) = 0;
    // The KWSTreeWindow operations.
    virtual bool AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image) = 0;
    virtual bool InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                 KGSImage* image) = 0;
    virtual uint16_t GetParentItem(uint16_t id) = 0;
    virtual uint16_t GetChildCount(uint16_t parent) = 0;
    virtual uint16_t GetChildItem(uint16_t parent, uint16_t index) = 0;
    virtual bool IsItemExpanded(uint16_t id) = 0;
    virtual void ExpandItem(uint16_t id, bool expand) = 0;
    // The dock operations. `position`: two floats in screen coordinates, or null.
    virtual bool SetDockState(uint32_t state, const float* position) = 0;
    virtual uint32_t GetDockState() = 0;
    virtual uint32_t GetAllowedDockStates() = 0;
    // Adds a reference for the caller; false when there is none.
    virtual bool GetContent(KWSWindow** out) = 0;
    virtual bool SetContent(KWSWindow* content) = 0;
    // The size that shows every button; (0, 0) when the window does not exist.
    virtual void GetIdealSize(float* width, float* height) = 0;
};
