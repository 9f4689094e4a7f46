// The container faces of the object model: groups (and collections), layers, pages with their
// region facet, documents and selections.
//
// Owning containers (group, layer, page, document) hold one reference to each child and are its
// parent; collections and selections hold references without becoming the parent. A container
// refuses an object that already has a parent. Adding, removing and reordering children are
// notified (groups 1 and 2) before and after the change.
#pragma once

#include "kom/KOMObject.h"
#include "kos/KOSEvent.h"

class KOMGroupObject : public KOMObject {
public:
    virtual uint32_t GetChildCount() = 0;
    // The child with a reference; false and null past the end.
    virtual bool GetChild(uint32_t index, KOMObject** out) = 0;
    // -1 when `child` is not a child (identity).
    virtual int32_t GetChildIndex(KOMObject* child) = 0;
    // The rectangle and rotation a group records for the child of that id; other containers
    // answer the child's own. False when no child has the id.
    virtual bool GetChildRectById(uint32_t id, KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) = 0;
    // The topmost visible child hit at the point, with a reference; false and null for none.
    virtual bool HitTestChildren(float x, float y, uint32_t hitMode, KOSTransform* transform, KOMObject** out) = 0;
};

// `notify` 0 makes a layer operation silent: no events and no undo record.
class KOMLayerObject : public KOMGroupObject {
public:
    // Appends on top; a collection adds its members. False for null or an object with a parent.
    virtual bool AddObject(KOMObject* object) = 0;
    virtual void AddObjects(KOSList* objects, uint32_t notify) = 0;
    // An index past the end appends.
    virtual void InsertObject(uint32_t index, KOMObject* object) = 0;
    virtual void RemoveObject(KOMObject* object) = 0;
    virtual void RemoveObjectAt(uint32_t index) = 0;
    // Objects that are not children are skipped; one undo step.
    virtual void RemoveObjects(KOSList* objects, uint32_t notify) = 0;
    // One new group in place of the listed children, at the topmost one's place; false when no
    // listed object is a child.
    virtual bool GroupObjects(KOSList* objects, KOMGroupObject** out, uint32_t notify) = 0;
    // The child group of that id replaced by its children; `out` (may be null) lists them.
    virtual bool UngroupById(uint32_t id, KOSList** out, uint32_t notify) = 0;
    virtual void BringToFront(KOSList* objects, uint32_t notify) = 0;
    virtual void SendToBack(KOSList* objects, uint32_t notify) = 0;
    virtual void BringForward(KOSList* objects, uint32_t notify) = 0;
    virtual void SendBackward(KOSList* objects, uint32_t notify) = 0;
    // Cuts the ink strokes the path of that radius crosses into their remaining pieces; objects
    // with a "LOCKED" item (or inside a locked group) are kept. One undo step.
    virtual void EraseAlongPath(const KOS_POINTF* points, uint32_t count, float radius) = 0;
};

// Background modes of a page.
enum : uint32_t {
    KOM_BACKGROUND_NONE = 0xFFFFFFFF,
    KOM_BACKGROUND_PLACE = 0x11,
    KOM_BACKGROUND_CENTER = 0x22,
    KOM_BACKGROUND_STRETCH = 0x10000,
    KOM_BACKGROUND_TILE = 0x20000,
};

class KOMLayerObject;

class KOMPageObject : public KOMGroupObject {
public:
    virtual bool GetCurrentLayer(KOMLayerObject** out) = 0;
    virtual int32_t GetCurrentLayerIndex() = 0;
    // Nothing unless `layer` is a layer of this page and not current already.
    virtual void SetCurrentLayer(KOMLayerObject* layer) = 0;
    virtual void SetCurrentLayerAt(uint32_t index) = 0;
    // Appends; the first layer becomes current.
    virtual void AddLayer(KOMLayerObject* layer) = 0;
    virtual void AddLayers(KOSList* layers) = 0;
    // Keeps a clone of `background` (null: none) and the mode.
    virtual void SetBackground(KOMObject* background, uint32_t mode) = 0;
    // The page's own background object with a reference; callers must not change it.
    virtual bool GetBackground(KOMObject** out) = 0;
    virtual uint32_t GetBackgroundMode() = 0;
};

// The region facet of a page: its list of region areas (KOMRegionArea objects).
class KOMRegion : public KOSInterface {
public:
    virtual bool HasAreas() = 0;
    // A new list holding the page's areas in order.
    virtual bool GetAreas(KOSList** out) = 0;
    // Adds an area absent from the page (identity).
    virtual void AddArea(KOSObject* area) = 0;
    virtual void RemoveArea(KOSObject* area) = 0;
    virtual void RemoveAllAreas() = 0;
};

class KOMDocumentObject : public KOMGroupObject {
public:
    virtual bool GetCurrentPage(KOMPageObject** out) = 0;
    virtual int32_t GetCurrentPageIndex() = 0;
    // 0xFFFFFFFF without a current page.
    virtual uint32_t GetCurrentPageId() = 0;
    // Nothing for a page of another document.
    virtual void SetCurrentPage(KOMPageObject* page) = 0;
    // Past the end: no page is current.
    virtual void SetCurrentPageAt(uint32_t index) = 0;
    virtual void AddPage(KOMPageObject* page) = 0;
    // An index past the end appends.
    virtual void InsertPage(uint32_t index, KOMPageObject* page) = 0;
    // `flag` is not used.
    virtual void InsertPages(uint32_t index, KOSList* pages, uint32_t flag) = 0;
    // Removing the current page makes the next current (the previous when it was the last).
    virtual void RemovePageAt(uint32_t index) = 0;
    virtual void RemovePages(KOSList* pages, uint32_t flag) = 0;
    // Listeners receive every change: announced ones with KOM_EVENT_TYPE_ANNOUNCE, made ones with
    // KOM_EVENT_TYPE_OBJECT_MODEL, synchronously under the document lock.
    virtual void AddListener(KOSEventListener* listener) = 0;
    virtual void RemoveListener(KOSEventListener* listener) = 0;
    // The changes until the matching end are one undo step; groups nest.
    virtual void BeginUndoGroup() = 0;
    // `discard` 0 keeps the changes; non-zero rolls back those made since the matching begin.
    virtual void EndUndoGroup(uint32_t discard) = 0;
    // Nothing while an undo group is open.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual void ClearUndo() = 0;
    virtual void ClearRedo() = 0;
};

// Handle mode bits of a selection.
enum : uint32_t {
    KOM_HANDLE_FRAME = 0x01,
    KOM_HANDLE_ANGLE_MARKS = 0x44,
    KOM_HANDLE_RESIZE = 0x10,
    KOM_HANDLE_ROTATE = 0x20,
    KOM_HANDLE_NO_HIT = 0x1000000,
    KOM_HANDLE_DEFAULT = 0x31,
};
// Flags of the selection's move, resize and rotate.
enum : uint32_t {
    KOM_SELECTION_SNAP = 0x1,
    KOM_SELECTION_SNAP_ANGLE = 0x2,
    KOM_SELECTION_KEEP_ASPECT = 0x4,
};

class KOMSelectionObject : public KOMGroupObject {
public:
    virtual void SelectObject(KOMObject* object) = 0;
    virtual void SelectObjects(KOSList* objects, uint32_t notify) = 0;
    virtual void DeselectObjectAt(uint32_t index) = 0;
    virtual void DeselectObject(KOMObject* object) = 0;
    virtual void DeselectAll() = 0;
    // The page area covering the selected objects with their frames and handles.
    virtual KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform* view) = 0;
    virtual bool HitTestHandles(float x, float y, uint32_t flags, KOSTransform* view, KOMObject** out) = 0;
    virtual void SetHandleMode(uint32_t mode) = 0;
    virtual uint32_t GetHandleMode() = 0;
    // The selection's mode when the object has none of its own.
    virtual uint32_t GetObjectHandleMode(KOMObject* object) = 0;
    virtual void SetObjectHandleMode(KOMObject* object, uint32_t mode) = 0;
    virtual void MoveSelection(KOMObject* anchor, float dx, float dy, uint32_t flags, float grid) = 0;
    virtual void MoveSelectionHandle(KOMObject* object, uint32_t handle, float dx, float dy, uint32_t flags,
                                     float grid) = 0;
    virtual void RotateSelection(KOMObject* object, float delta, uint32_t flags, float step) = 0;
};
