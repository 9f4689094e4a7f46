// The tree window: a hierarchy of labelled items with optional 16 x 16 pictures on the native
// "SysTreeView32" control. Items live in the control; the window only maps the caller's 16-bit
// ids to the control's item handles. Every control item keeps its id in its item data.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "KWSControlCommon.h"
#include "KWSPictureList.h"
#include "kpl/treeview.h"
#include "kws/KWSTreeWindow.h"

class KWSTreeWindowImpl final : public KWSControlCommon<KWSTreeWindow> {
public:
    // On the GUI thread (the factory's creator).
    KWSTreeWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                      uint32_t placement, KWSWindow* parent);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The core's flags plus single selection.
    uint32_t GetStyle() override { return CoreGetStyle() | KWS_LIST_SINGLE_SELECTION; }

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
    uint16_t GetItemCount() override { return GetChildCount(KWS_TREE_ROOT); }
    uint16_t GetItemID(uint16_t index) override { return GetChildItem(KWS_TREE_ROOT, index); }
    // The position among its siblings; KWS_NO_ITEM for an unknown id.
    uint16_t GetItemIndex(uint16_t id) override;
    bool GetItemFlag(uint16_t id) override;
    void SetItemFlag(uint16_t id, bool flag) override;
    bool EditItem(uint16_t id) override;
    bool IsItemSelected(uint16_t id) override { return id == GetSelectedItem(); }
    bool ClearSelection() override;
    uint16_t GetSelectedItem() override;
    bool SetSelectedItem(uint16_t id) override;
    bool SetItemSelected(uint16_t id, bool selected) override;
    uint16_t GetSelectedCount() override { return GetSelectedItem() != KWS_NO_ITEM ? 1 : 0; }
    uint16_t GetSelectedItemAt(uint16_t n) override { return n == 0 ? GetSelectedItem() : KWS_NO_ITEM; }

    bool AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                         KGSImage* image) override;
    uint16_t GetParentItem(uint16_t id) override;
    uint16_t GetChildCount(uint16_t parent) override;
    uint16_t GetChildItem(uint16_t parent, uint16_t index) override;
    bool IsItemExpanded(uint16_t id) override;
    void ExpandItem(uint16_t id, bool expand) override;

    // The clock of the drag feedback (milliseconds); tests replace it. Null: the tick count.
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock) { s_clock = clock; }

private:
    ~KWSTreeWindowImpl() override;

    // Hears the tree's own drag events.
    class DragListener final : public KOSEventListenerCallback {
    public:
        explicit DragListener(KWSTreeWindowImpl* tree) : m_tree(tree) {}
        void OnEvent(KOSEvent* event) override;

    private:
        KWSTreeWindowImpl* m_tree; // not counted: the tree owns the listener
    };

    static uint32_t Now();
    void OnDragEvent(uint32_t code, float x, float y);

    // Workers, GUI thread.
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    kpl::HTREEITEM Item(uint16_t id);       // KWS_TREE_ROOT: the first top-level item
    kpl::HTREEITEM ParentHandle(uint16_t parent); // null: the top level; unknown ids too
    uint16_t IdOf(kpl::HTREEITEM item);
    kpl::HTREEITEM Next(kpl::HTREEITEM item, kpl::WPARAM how);
    kpl::HTREEITEM Child(kpl::HTREEITEM parent, uint16_t index); // parent null: the top level
    uint16_t CountChildren(kpl::HTREEITEM parent);
    int ImageIndex(kpl::HTREEITEM item);
    void SetImageIndex(kpl::HTREEITEM item, int index);
    bool Select(kpl::HTREEITEM item);
    // `append`: after the last child, whatever the index.
    bool InsertWorker(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text, KGSImage* image,
                      bool append);
    void RemoveWorker(uint16_t id);
    void RemoveAllWorker();
    // The picture's index in the list (made on the first picture); 0 when it cannot be added.
    int AddPicture(KGSImage* image);
    void RemovePicture(int index);
    void RaiseLabelEvent(const char16_t* text);
    kpl::POINT CursorInClient();

    static inline Clock s_clock = nullptr;

    bool m_selectionEvents = true;
    DragListener m_dragListener{this};
    KDKPtr<KOSEventListener> m_eventListener;
    uint16_t m_expandCandidate = KWS_NO_ITEM;
    uint32_t m_expandCandidateSince = 0;
    KWSPictureList m_pictures;
    std::unordered_map<uint16_t, kpl::HTREEITEM> m_handles;
    bool m_editing = false;
    std::unordered_map<uint16_t, bool> m_labelFlags;
    uint32_t m_hoveredSince = 0;
    kpl::HTREEITEM m_hovered = nullptr;
};
