// KOMView: a view of one document, driven by its document manager. The manager keeps its views
// from AddView to RemoveView, tells each about document, page, object, selection and tool changes
// and asks the active view to run and report editor commands. The page window, the page list and
// the attachment list implement it; hosts of other libraries call it through these slots, so the
// operations keep this order.
//
// Objects passed in are borrowed for the call; out pointers receive one reference for the caller.
#pragma once

#include <cstdint>

#include "kom/KOMDocumentManager.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSInterface.h"

class KGSGraphics;
class KGSImage;
class KOMDocumentObject;
class KOMLayerObject;
class KOMObject;
class KOMObjectPen;
class KOMPageObject;
class KOMSelectionObject;
class KWSWindow;

KOS_DEFINE_ID(IID_KOMView, "{4C4D5CBA-B178-4E20-BEDE-4640984CB1D8}");

// The edit actions a view is asked about (IsEditActionEnabled). Values the view does not know
// answer false.
enum KOM_VIEW_ACTION : uint32_t {
    KOM_VIEW_ACTION_NOTHING_SELECTED = 0,
    KOM_VIEW_ACTION_SOMETHING_SELECTED = 1,
    KOM_VIEW_ACTION_GROUP = 3,
    KOM_VIEW_ACTION_UNGROUP = 4,
    KOM_VIEW_ACTION_ORDER = 5,
    KOM_VIEW_ACTION_OBJECT_ACTIONS = 6,
    KOM_VIEW_ACTION_RECOGNIZE_INK = 7,
    KOM_VIEW_ACTION_RECOGNIZE_SHAPES = 8,
    KOM_VIEW_ACTION_LOCK = 15,
    KOM_VIEW_ACTION_UNLOCK_ALL = 16,
    KOM_VIEW_ACTION_FIXED_ASPECT_RATIO = 17,
    KOM_VIEW_ACTION_ALIGN = 19,
};

// InsertObject flags.
inline constexpr uint32_t KOM_INSERT_AS_BACKGROUND = 0x1;
inline constexpr uint32_t KOM_INSERT_REPLACE_BLANK_PAGE = 0x2;

class KOMView : public KOSInterface {
public:
    // The view's outer window, AddRef'd; false when it has none.
    virtual bool GetWindow(KWSWindow** out) = 0;
    virtual bool GetDocumentManager(KOMDocumentManager** out) = 0;
    // 0 the operation is unavailable here, 1 available, 2 decided by IsEditActionEnabled.
    virtual uint32_t GetEditActionScope(uint32_t action) = 0;
    virtual bool IsEditActionEnabled(uint32_t action) = 0;
    // A copy of the selection (a new selection object); false and null without a document.
    virtual bool GetSelection(KOMObject** out) = 0;
    virtual void ClearSelection() = 0;
    virtual void SetActive(bool active) = 0;

    // Object-model events of the document, forwarded by the manager (group 0 codes 0 to 7).
    virtual void OnObjectChanged(KOMObject* object) = 0;
    virtual void OnObjectMetaDataChanged(KOMObject* object, const char16_t* name) = 0;
    virtual void OnObjectNotify2(KOMObject* object) = 0;
    virtual void OnObjectStyleChanged(KOMObject* object, uint32_t properties) = 0;
    virtual void OnObjectNotify4(KOMObject* object) = 0;
    virtual void OnObjectNotify5(KOMObject* object) = 0;
    // The draw hook: called at each stage of an object's drawing (1 before a container's
    // children, 3 after the object drew itself).
    virtual void OnDrawObject(KOMObject* object, KGSGraphics* graphics, uint32_t drawFlags, uint32_t stage,
                              uint32_t reserved) = 0;
    // The hit-test hook: `hitCode` is 0xFF (undecided) on entry; a view that answers for the
    // object writes a code whose low byte is not 0xFF.
    virtual void OnHitTestObject(KOMObject* object, float x, float y, uint32_t hitMode, KOSTransform* transform,
                                 uint32_t stage, uint32_t* hitCode) = 0;
    virtual void OnObjectAdded(KOMObject* container, KOMObject* object) = 0;
    virtual void OnObjectRemoved(KOMObject* container, KOMObject* object) = 0;
    virtual void OnObjectReordered(KOMObject* container, KOMObject* object) = 0;
    // The view keeps the layer (a reference); null clears it.
    virtual void SetCurrentLayer(KOMPageObject* page, KOMLayerObject* layer) = 0;
    virtual void OnLayerChanged(KOMPageObject* page, KOMLayerObject* layer) = 0;
    virtual void OnRegionsChanged() = 0;
    // The view keeps the document (a reference); null removes it with its selection and page.
    virtual void SetDocument(KOMDocumentObject* document) = 0;
    virtual void SetCurrentPage(KOMDocumentObject* document, KOMPageObject* page) = 0;
    virtual void OnUndoStateChanged(KOMDocumentObject* document) = 0;
    virtual void OnToolChanged() = 0;
    virtual void OnToolOptionsChanged() = 0;
    virtual void OnToolPropertiesChanged(KOMObject* object, uint32_t properties) = 0;
    virtual void OnSelectionChanged(KOMSelectionObject* selection) = 0;
    virtual void OnSelectionNotify1(KOMSelectionObject* selection) = 0;
    virtual void OnSelectionNotify2(KOMSelectionObject* selection, KOMObject* object) = 0;
    virtual void RefreshMultimediaObject(KOMObject* object) = 0;

    // Fills the flags of the commands the view owns; false leaves the manager's answer standing.
    virtual bool GetCommandState(KOM_COMMAND_STATE* state) = 0;
    // True when the view ran the command. `parameter` is the command's text (borrowed for the
    // call), null when it has none; the page window's commands take none.
    virtual bool ExecuteCommand(uint32_t command, const char16_t* parameter) = 0;

    // Redraws the pen's update area at once; called while a device pen draws.
    virtual void InvalidatePenArea(KOMObjectPen* pen) = 0;
    virtual void FlushRedraw() = 0;
    virtual void Redraw() = 0;
    virtual void FitToWindow() = 0;
    virtual void SaveViewState() = 0;
    virtual void RestoreViewState() = 0;
    // 1 saves the view state and enters full screen; 0 leaves it and restores the state; any
    // other value does nothing.
    virtual void SetFullScreen(uint32_t on) = 0;
    // Puts new or inserted content into the document (KOM_INSERT_... flags).
    virtual void InsertObject(KOMObject* object, uint32_t flags) = 0;
    // The pen stamps its object at the next press, with the image (copied; may be null) as cursor
    // and the hot spot (null: 0, 0). A null pen cancels a pending insert.
    virtual void SetPendingInsert(KOMObjectPen* pen, KGSImage* cursor, const KOS_POINTF* hotSpot) = 0;
};

// A picture beneath a page's content that changes on its own (a live camera picture), drawn by its
// owner at the page's stage-1 draw hook. A view that keeps the page's content apart from it
// (KOMLiveBackgroundView) asks for it on its own, to draw it beneath a kept content layer; its
// pass for that layer draws the page's objects without calling the page's hooks.
KOS_DEFINE_ID(IID_KOMLiveBackground, "{6E0C2B51-9F4A-4B7E-8C1D-3A5F7E92B064}");
class KOMLiveBackground : public KOSInterface {
public:
    // Draws the picture onto `graphics`, whose transform maps page coordinates, as at the page's
    // stage-1 draw hook.
    virtual void DrawLiveBackground(KOMPageObject* page, KGSGraphics* graphics) = 0;
};

// The face of a page view (QueryInterface) that keeps a live background apart from the content
// above it: the page's objects are kept in a layer of their own, rebuilt only when they or the
// view change, and every paint draws the page's fill and the live background beneath that layer.
// A page with a background picture, a turn, an opacity or an action of its own, or under the
// grid, is drawn in one pass as before (the live background through the page's draw hook), and
// so is any page while drawing its objects costs less than putting the layer over the picture.
KOS_DEFINE_ID(IID_KOMLiveBackgroundView, "{0B7D4E8A-2C6F-4A31-9E5B-D84C17F3A926}");
class KOMLiveBackgroundView : public KOSInterface {
public:
    // The owner of the live background, borrowed until it is replaced; null ends it. The owner
    // ends it before it goes.
    virtual void SetLiveBackground(KOMLiveBackground* background) = 0;
    // The live background changed; nothing above it did.
    virtual void RedrawLiveBackground() = 0;
};
