// The choice-pool grid of the refine step: the items the activity will use, in placing order,
// always at least 20 cells (empty places after the items), each with its bucket's bubble and
// inclusion mark. The teacher reorders the pool by dragging cells inside the grid (the drag
// carries the items' 64-bit ids in the module's drag format), and gives places to buckets or
// changes inclusions through the context menus; every change goes through the step.
#pragma once

#include "KICItemDisplay.h"
#include "kom/KOMEditorServices.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSMenuWindow.h"

class KICChoicePoolItemDisplay final : public KICItemDisplay {
public:
    // The colour of the insertion line while items are dragged.
    static constexpr uint32_t kDropMarkerColour = 0xFF2668CE;

    KICChoicePoolItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager, const KDKString& nameKey,
                             float width, float height, float x, float y);

    // Shows the pool, filled up to 20 cells with empty places.
    void SetItems(KOSList* items);
    bool SetInclusion(int32_t inclusion, int32_t mode, KOSList** entering, KOSList** leaving);
    // The selected cells' items (null for empty places); the selected count, empty places included.
    uint32_t GetSelection(KOSList** out);
    KOMSelectionManager* GetSelectionManager() const { return m_selection.Get(); }

    // The position after which items dropped at (x, y) land: -1 before the first cell; false
    // where nothing may be dropped.
    bool FindDropPosition(float x, float y, int32_t* position);
    // Moves the pool items whose ids the data carries to the drop position at (x, y).
    void MoveItemsInChoicePool(KWSClipboard* data, float x, float y);
    // The ids a drag block holds: one per whole 8 bytes, little-endian; trailing bytes are no id.
    static std::vector<uint64_t> ReadDraggedIds(const void* bytes, uint32_t size);

    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                uint32_t* effect) override;
    void OnRangeTrackEnd(KWSWindow*, int32_t) override {}

    void RequestRepaint() override;
    using KICItemDisplay::OnContextMenu;
    void OnContextMenu(float x, float y) override;
    void OnSelectionCommitted() override;
    uint32_t FillDragData(KWSClipboard* clipboard) override;
    void OnDragEnded(KWSClipboard* clipboard) override;

    // What the grid shows, for its owner and the tests.
    bool IsInternalDrag() const { return m_internalDrag; }
    const KOS_POINTF* GetDropMarker() const { return m_marker; }
    KWSMenuWindow* GetHeldMenu() const { return m_itemMenu.IsValid() ? m_itemMenu.Get() : m_emptyMenu.Get(); }
    // Called with the menu just before it is shown (the tests read it there).
    using MenuProbe = void (*)(KWSMenuWindow* menu, const char16_t* name, float x, float y);
    static void SetMenuProbe(MenuProbe probe);

private:
    ~KICChoicePoolItemDisplay() override;
    void ShowEmptyCellMenu(float x, float y);
    void AddBucketsToContextMenu(KWSMenuWindow* menu);
    void ChooseBucket(uint16_t command);
    // The data's block in the module's format; empty when it carries none.
    static std::vector<uint64_t> DraggedIds(KWSClipboard* data);

    KDKPtr<KOMClipboardManager> m_clipboardManager;
    KDKPtr<KWSMenuWindow> m_itemMenu, m_emptyMenu;
    bool m_emptyClickPending = false;
    KDKPtr<KGSImage> m_emptyImage;
    std::vector<uint16_t> m_bucketCommands;
    bool m_internalDrag = false;
    KOS_POINTF m_marker[2]{};
};
