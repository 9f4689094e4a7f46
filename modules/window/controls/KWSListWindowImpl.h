// The list window: a single- or multiple-selection list of text lines on the native "LISTBOX"
// control. Items live only in the control: each line's data value is its item id.
#pragma once

#include "KWSTextWindowCommon.h"
#include "kws/KWSListWindow.h"

class KWSListWindowImpl final : public KWSWindowBase<KWSListWindow> {
public:
    // On the GUI thread (the factory's creator). KWS_LIST_MULTIPLE_SELECTION in `style` asks for
    // multiple selection.
    KWSListWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                      uint32_t placement, KWSWindow* parent);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title, kpl::DWORD style,
                             int x, int y, int width, int height, kpl::HWND parent) override;
    uint32_t GetStyle() override;
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override;
    bool GetElement(const char16_t*, bool, KWSWindow** out) override;

    bool GetItemText(uint16_t id, KOSString** out) override;
    bool SetItemText(uint16_t id, const char16_t* text) override;
    bool GetItemImage(uint16_t, KGSImage**) override { return false; }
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

private:
    ~KWSListWindowImpl() override = default;

    // Runs `body` on the GUI thread whether or not the control exists: the item operations ask
    // the control and report what it answers (a missing control answers errors).
    template <class R, class F>
    R OnGui(F&& body)
    {
        R result{};
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    bool IsMultiple();
    uint16_t Count();
    uint16_t IdAt(uint16_t index);
    uint16_t IndexOf(uint16_t id);
    bool Insert(uint16_t index, uint16_t id, const char16_t* text);
    bool Remove(uint16_t id);
    uint16_t SelectedItem();
    uint16_t SelectedCount();
    uint16_t SelectedAt(uint16_t n);
    bool SetSelected(uint16_t id, bool selected);
    bool SelectOnly(uint16_t id);
    void Clear();

    KWSNativeProcedure m_native;
};
