// KSASelectionManager: the list selection manager (KOMSelectionManager) of a list window that
// draws its own items. It listens to the list window's events itself (its KDKWindow base holds the
// listener; the list window is borrowed, never counted) and asks the owner's callback for the
// items at every use. Selection, keys and drawing live in KSASelectionManager.cpp, dragging out of
// the list and dropping into it in KSASelectionManagerDrag.cpp.
//
// The owner releases the manager before its list window and its callback go. Everything runs on
// the list window's thread; only the reference count is atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMSelectionManager.h"
#include "kom/KOMView.h"
#include "kos/KOSCollections.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSWindow.h"

// The construction arguments, in the order the view factory passes them.
struct KSA_SELECTION_MANAGER_ARGS {
    uint32_t listFlags = 0;
    float horizontalSpacing = 0;
    float verticalSpacing = 0;
    float highlightMarginX = 0;
    float highlightMarginY = 0;
    float spare1 = 0; // kept, not used
    float spare2 = 0;
    bool showInsertPoint = false;
    bool externalDropsCopyOnly = false;
    uint32_t activeFill = 0;
    uint32_t activeLine = 0;
    uint32_t inactiveFill = 0;
    uint32_t inactiveLine = 0;
};

class KSASelectionManager final : public KOMEditorCounted<KOMSelectionManager>, public KDKWindow<KWSWindow> {
public:
    // The view and the list window may be null (a manager without a window hears nothing); the
    // view, the window and the callback are borrowed for the manager's life.
    static KSASelectionManager* Create(KOMView* view, KWSWindow* listWindow, KOMSelectionManagerCallback* callback,
                                       const KSA_SELECTION_MANAGER_ARGS& args);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMSelectionManager, IID_KOSInterface);
    }

    // KOMSelectionManager
    void Draw(KGSGraphics* graphics) override;
    uint32_t GetSelectedCount() override { return static_cast<uint32_t>(m_selected.size()); }
    int32_t GetSelectedItem(uint32_t position) override;
    bool IsItemSelected(uint32_t index) override;
    void ClearSelection() override;
    void SelectItem(uint32_t index) override;
    void DeselectItem(uint32_t index) override;
    int32_t GetFocusItem() override;
    uint32_t GetInsertPoint() override;
    void SetInsertPoint(uint32_t index) override { m_insertPoint = index; }
    void ScrollToItem(uint32_t index) override;

    // The drop menu of a right-button drop: 0 none, 1 copy, 2 move.
    uint32_t ShowDropMenu(uint32_t allowedEffects, float x, float y);

    // Window events of the list window (and of the drop menu while it is shown).
    void OnFocusChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnContextMenu(KWSWindow* window, float x, float y) override;
    void OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                uint32_t* effect) override;
    // The window system's feedback for a drag this list started.
    void OnDragEnd(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                   uint32_t* effect) override;

private:
    friend struct KSASelectionManagerTestPeer;

    KSASelectionManager(KOMView* view, KWSWindow* listWindow, KOMSelectionManagerCallback* callback,
                        const KSA_SELECTION_MANAGER_ARGS& args);
    ~KSASelectionManager() override;

    // Geometry, asked of the callback every time.
    uint32_t ItemCount();
    KOSRECT ItemBounds(uint32_t index);
    int32_t ItemAt(float x, float y);
    uint32_t InsertionIndexAt(float x, float y);
    uint32_t ColumnCount();
    bool IsContiguous() const;
    bool IsVertical() const { return (m_args.listFlags & KOM_LIST_VERTICAL) != 0; }

    bool IsListWindow(KWSWindow* window);
    bool KeyHeld(uint8_t key);
    // The event point in list coordinates.
    void MapPoint(float* x, float* y);
    // Empties the selection, keeping the focus item.
    void ClearSet() { m_selected.clear(); }
    void Commit();
    void ReleaseAtLastPoint();
    void MoveByArrow(uint8_t key);
    void ShowContextMenu(float x, float y);
    void DrawBox(KGSGraphics* graphics, KOSRECT rect, uint32_t fill, uint32_t line);
    void DrawInsertionLine(KGSGraphics* graphics);

    // Drag and drop.
    void DragOutOfList();
    uint32_t DropEffectFor(uint32_t allowedEffects);
    bool IsDropPossibleAt(float x, float y);
    void ReadDroppedObjects(KWSClipboard* data);
    void EmptyDroppedObjects();

    KOMView* m_view;                          // not counted
    KOMSelectionManagerCallback* m_callback; // not counted
    KSA_SELECTION_MANAGER_ARGS m_args;
    KDKPtr<KWSMenuWindow> m_dropMenu;        // while the drop menu is shown

    std::vector<uint32_t> m_selected; // ascending, no duplicates
    bool m_bandActive = false;
    KOSRECT m_band{}; // start x, start y, current x, current y
    std::vector<uint32_t> m_bandBase;
    int32_t m_focusItem = -1;
    uint32_t m_insertPoint = 0;
    bool m_buttonDown = false;
    float m_lastX = -1;
    float m_lastY = -1;

    bool m_dragOverList = false;
    bool m_draggingFromList = false;
    uint32_t m_dropEffect = 0;
    uint32_t m_dropContentKind = 0;
    KDKPtr<KOSList> m_droppedObjects;
    bool m_droppedFromFiles = false;
    uint8_t m_dragButton = 0xFF;
    uint16_t* m_menuChoice = nullptr; // while the drop menu is shown

    // Test seams: the modifier state and the modal drop menu.
    bool (*m_keyState)(uint8_t key) = nullptr;
    std::function<void(KWSMenuWindow* menu)> m_runDropMenu;
};
