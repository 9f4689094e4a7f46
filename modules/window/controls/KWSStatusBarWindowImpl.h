// The status bar window on the native "msctls_statusbar32" control. The panes' texts and icons
// live in the control; the bar keeps the ids and widths. The owner's child layout lets every
// visible status bar take its height off the bottom before tool bars and docks are placed.
#pragma once

#include <vector>

#include "KWSControlCommon.h"
#include "kws/KWSStatusBarWindow.h"

class KWSStatusBarWindowImpl final : public KWSControlCommon<KWSStatusBarWindow> {
public:
    // GUI thread (the factory's creator). Style flag KWS_STYLE_VISIBLE shows the bar; the parent
    // is the owner whose bottom it covers.
    KWSStatusBarWindowImpl(const char16_t* text, uint32_t style, KWSWindow* parent);

    // The owner's child layout: takes the bar's height off the bottom of `rect` (null: the bar
    // only places itself), then spreads the parts. GUI thread.
    void UpdateOwnerLayout(kpl::RECT* rect);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    bool SetVisible(bool visible) override;

    bool GetItemText(uint16_t id, KOSString** out) override;
    bool SetItemText(uint16_t id, const char16_t* text) override;
    bool GetItemImage(uint16_t id, KGSImage** out) override;
    void SetItemImage(uint16_t id, KGSImage* image) override;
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
    bool IsItemSelected(uint16_t) override { return false; }
    bool ClearSelection() override { return false; }
    uint16_t GetSelectedItem() override { return KWS_NO_ITEM; }
    bool SetSelectedItem(uint16_t) override { return false; }
    bool SetItemSelected(uint16_t, bool) override { return false; }
    uint16_t GetSelectedCount() override { return 0; }
    uint16_t GetSelectedItemAt(uint16_t) override { return KWS_NO_ITEM; }
    int32_t GetItemWidth(uint16_t id) override;
    bool SetItemWidth(uint16_t id, int32_t width) override;

    // The width a pane takes now (GUI thread); for tests.
    int32_t PaneWidth(size_t index);

private:
    ~KWSStatusBarWindowImpl() override = default;

    struct Pane {
        uint16_t id;
        bool fixed;
        int32_t width;
    };

    size_t IndexOf(uint16_t id) const; // the pane count when none has the id
    void UpdateParts();
    void RebuildParts(size_t index, bool removing);
    void SetTextWorker(size_t index, const char16_t* text);
    void SetImageWorker(size_t index, KGSImage* image);
    void RemoveWorker(size_t index);
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);

    std::vector<Pane> m_panes; // in position order; GUI thread
};
