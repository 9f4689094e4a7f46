// KOMSelectionManager: the selection, focus item, insertion point, rubber band and drag and drop of
// a list window that draws its own items; KOMSelectionManagerCallback: what the list's owner
// answers and hears. The object view factory makes managers (CreateSelectionManager); the manager
// listens to the list window's events itself and asks the callback for the items' count and
// rectangles at every use, caching nothing. Everything runs on the list window's thread.
//
// Both keep their operations in this order: hosts of other libraries call them through these slots.
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"
#include "kos/KOSInterface.h"

class KGSGraphics;
class KOSList;
class KWSClipboard;

KOS_DEFINE_ID(IID_KOMSelectionManager, "{D73E059D-6BCD-47D0-B367-927153425BB5}");

// List flags of CreateSelectionManager.
inline constexpr uint32_t KOM_LIST_VERTICAL = 0x1; // one item per row

// Placement flags of KOMSelectionManagerCallback::GetPlacementFlags.
inline constexpr uint32_t KOM_PLACE_BETWEEN_ITEMS = 0x1;
inline constexpr uint32_t KOM_PLACE_ONTO_ITEM = 0x2;

class KOMSelectionManager : public KOSInterface {
public:
    // Draws the drop target, the selection highlights, the rubber band and the insertion line;
    // the owner calls it from its paint handler after drawing its items.
    virtual void Draw(KGSGraphics* graphics) = 0;
    virtual uint32_t GetSelectedCount() = 0;
    // The selected index at `position` of the ascending selection; -1 beyond it.
    virtual int32_t GetSelectedItem(uint32_t position) = 0;
    virtual bool IsItemSelected(uint32_t index) = 0;
    // These four change the selection without telling the callback.
    virtual void ClearSelection() = 0;
    virtual void SelectItem(uint32_t index) = 0;
    virtual void DeselectItem(uint32_t index) = 0;
    // -1 when there is none or it is not below the item count.
    virtual int32_t GetFocusItem() = 0;
    // At most the item count.
    virtual uint32_t GetInsertPoint() = 0;
    virtual void SetInsertPoint(uint32_t index) = 0;
    virtual void ScrollToItem(uint32_t index) = 0;
};

// Implemented by the list's owner, which must outlive the manager; not reference counted.
class KOMSelectionManagerCallback {
public:
    virtual uint32_t GetItemCount() = 0;
    // The item's rectangle in list coordinates, written to `out` and returned; items lie in index
    // order, left to right and top to bottom.
    virtual KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) = 0;
    // A double click on the item or Enter with it focused.
    virtual void OnItemActivated(uint32_t index) = 0;
    virtual void OnContextMenu(float x, float y) = 0;
    virtual void RequestRepaint() = 0;
    // Called with the active colours; the owner may change them for this item.
    virtual void GetItemHighlightColors(uint32_t index, uint32_t position, uint32_t* fill, uint32_t* line) = 0;
    // The selection is changing under a rubber band.
    virtual void OnSelectionTracking() = 0;
    // A press, release, key or band end changed or confirmed the selection.
    virtual void OnSelectionCommitted() = 0;
    // Puts the selected items' data on the drag clipboard; answers the allowed effects (1 copy,
    // 2 move, 3 both).
    virtual uint32_t FillDragData(KWSClipboard* clipboard) = 0;
    // After every drag out of the list, whatever its result.
    virtual void OnDragEnded(KWSClipboard* clipboard) = 0;
    // The drag out of the list ended as a move to another place.
    virtual void OnDeleteItems() = 0;
    // The list's own selection was moved within the list, to stand before `target`.
    virtual void MoveSelectedItems(uint32_t target) = 0;
    // Dropped data: insert `objects` before `target`, or onto it when `onto` is true.
    virtual void InsertDroppedData(uint32_t target, uint8_t onto, float x, float y, KWSClipboard* data,
                                   KOSList* objects, uint32_t contentKind, uint32_t reserved, uint8_t fromFiles) = 0;
    virtual void DrawDropPreview(KGSGraphics* graphics, uint32_t target, float x, float y, KOSList* objects,
                                 uint32_t contentKind) = 0;
    // A right-button drop: 0 none, 1 copy, 2 move, or -1 for the manager's own drop menu.
    virtual int32_t ChooseDropEffect(KWSClipboard* data, uint32_t allowedEffects, float x, float y) = 0;
    // Content kinds: 1 document objects, 2 pages, 4 a page background, 8 document files.
    virtual uint32_t GetAcceptedContentKinds() = 0;
    // The reading flags for KOMClipboardManager::ReadObjects.
    virtual uint32_t GetReadFlags() = 0;
    // KOM_PLACE_... flags for data of the content kind.
    virtual uint32_t GetPlacementFlags(uint32_t contentKind) = 0;
    // True makes the manager ignore every drag event of the list window.
    virtual bool IsDropDisabled() { return false; }
    // A transform (one reference for the caller) from window points to list coordinates, or false.
    virtual bool GetPointTransform(KOSTransform** out) = 0;

protected:
    ~KOMSelectionManagerCallback() = default;
};
