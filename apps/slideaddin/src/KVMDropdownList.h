// KVMDropdownList<N>: the class list of the add-in's tool bar seen as a list window, so that the
// class bookkeeping handles it like any list. It keeps the item ids in list order and their texts,
// and mirrors them into the host's drop-down, whose entries are 1-based (list position p is entry
// p + 1). Every window operation beyond the list's does nothing and answers false or 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KVMPresentationHost.h"
#include "kws/KWSListWindow.h"

template <int N>
class KVMDropdownList final : public KWSListWindow {
public:
    // `combo` is borrowed and must outlive the adapter (null: a list without a drop-down).
    explicit KVMDropdownList(KVMHostComboBox* combo) : m_combo(combo) {}

    // Counted; the adapter deletes itself at 0.
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // The list.
    bool GetItemText(uint16_t id, KOSString** out) override;
    bool RemoveItem(uint16_t id) override;
    bool AddItem(uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertItem(uint16_t position, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool RemoveAllItems() override;
    uint16_t GetItemCount() override { return static_cast<uint16_t>(m_ids.size()); }
    // Beyond the list: the last id (KWS_NO_ITEM for an empty list).
    uint16_t GetItemID(uint16_t position) override;
    // The count when the id is not listed.
    uint16_t GetItemIndex(uint16_t id) override;
    bool IsItemSelected(uint16_t id) override;
    uint16_t GetSelectedItem() override { return GetItemID(static_cast<uint16_t>(SelectedPosition())); }
    bool SetSelectedItem(uint16_t id) override;

    // The text of `id`, empty when it is not listed.
    std::u16string TextOf(uint16_t id) const;

    // Everything else does nothing.
    bool SetItemText(uint16_t, const char16_t*) override { return false; }
    bool GetItemImage(uint16_t, KGSImage** out) override { return *out = nullptr, false; }
    void SetItemImage(uint16_t, KGSImage*) override {}
    bool IsItemChecked(uint16_t) override { return false; }
    void SetItemChecked(uint16_t, bool) override {}
    bool IsItemEnabled(uint16_t) override { return false; }
    void SetItemEnabled(uint16_t, bool) override {}
    bool GetItemFlag(uint16_t) override { return false; }
    void SetItemFlag(uint16_t, bool) override {}
    bool EditItem(uint16_t) override { return false; }
    bool ClearSelection() override { return false; }
    bool SetItemSelected(uint16_t, bool) override { return false; }
    uint16_t GetSelectedCount() override { return 0; }
    uint16_t GetSelectedItemAt(uint16_t) override { return 0; }

    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetID() override { return 0; }
    uint32_t GetType() override { return 0; }
    bool GetText(KOSString** out) override { return *out = nullptr, false; }
    bool SetText(const char16_t*) override { return false; }
    uint32_t GetStyle() override { return 0; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    bool SetVisible(bool) override { return false; }
    bool IsVisible() override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool IsEnabled() override { return false; }
    bool SetCloseEnabled(bool) override { return false; }
    bool IsCloseEnabled() override { return false; }
    bool SetSize(float, float) override { return false; }
    bool SetMinimumSize(float, float) override { return false; }
    bool SetMaximumSize(float, float) override { return false; }
    bool SetPosition(float, float) override { return false; }
    bool SetBounds(float, float, float, float) override { return false; }
    void GetSize(float* w, float* h) override { *w = *h = 0; }
    void GetClientSize(float* w, float* h) override { *w = *h = 0; }
    void GetMinimumSize(float* w, float* h) override { *w = *h = 0; }
    void GetMaximumSize(float* w, float* h) override { *w = *h = 0; }
    void GetPosition(float* x, float* y) override { *x = *y = 0; }
    bool BringForward() override { return false; }
    bool SendBackward() override { return false; }
    bool SendToBack() override { return false; }
    bool BringToFront() override { return false; }
    bool SetTopMost(bool) override { return false; }
    bool IsTopMost() override { return false; }
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }
    bool SetShowState(uint32_t) override { return false; }
    uint32_t GetShowState() override { return 0; }
    bool SetFocus() override { return false; }
    bool HasFocus() override { return false; }
    bool BringToForeground() override { return false; }
    bool IsActive() override { return false; }
    bool Close() override { return false; }
    bool ShowPopupMenu(KWSWindow*, float, float) override { return false; }
    bool GetScrollBar(uint32_t, KWSRangeWindow** out) override { return *out = nullptr, false; }
    bool SetParent(KWSWindow*) override { return false; }
    bool GetParent(KWSWindow** out) override { return *out = nullptr, false; }
    bool GetOwner(KWSWindow** out) override { return *out = nullptr, false; }
    bool CreateGraphics(KGSGraphics** out) override { return *out = nullptr, false; }
    bool Redraw(uint32_t, const float*) override { return false; }
    bool SetOpacity(uint8_t) override { return false; }
    bool SetIcon(KGSImage*) override { return false; }
    bool SetCursor(KGSImage*, float, float) override { return false; }
    bool AddHotKey(uint8_t, bool, bool, bool, uint16_t) override { return false; }
    bool RemoveHotKey(uint8_t, bool, bool, bool) override { return false; }
    bool SetHotKeysEnabled(bool) override { return false; }
    bool AreHotKeysEnabled() override { return false; }
    bool AddToolTip(const char16_t*, const float*) override { return false; }
    bool RemoveToolTips() override { return false; }
    uint32_t DoDragDrop(KWSClipboard*, uint32_t) override { return 0; }
    bool SetDropEnabled(bool) override { return false; }
    bool IsDropEnabled() override { return false; }
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override { return *out = nullptr, false; }
    bool GetElement(const char16_t*, bool, KWSWindow** out) override { return *out = nullptr, false; }

private:
    ~KVMDropdownList() override = default;
    // The drop-down's selected entry as a list position (-1 when none).
    int32_t SelectedPosition();
    void Refresh();

    KVMHostComboBox* m_combo;
    std::vector<uint16_t> m_ids;
    std::map<uint16_t, std::u16string> m_texts;
    uint32_t m_count = 1;
};

extern template class KVMDropdownList<0>;
