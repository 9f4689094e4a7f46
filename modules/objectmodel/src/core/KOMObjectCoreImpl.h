// KOMObjectCoreImpl: the facet that holds the whole state of a document object and carries out
// most of its operations. Every leaf and container joins it with its public faces in one
// allocation (KOMObjectImpl.h) and stores the two back links.
//
// Locking: every read and write of the state (except type, id and supported mask) takes the
// document's re-entrant lock found through the parent chain (GetLock); without a document the
// object runs unlocked. Notifications go up the parent chain before (phase 1) and after
// (phase 0) each change; the document at the top records undo and casts them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "KOMDataElement.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kos/KOSCollections.h"
#include "kos/KOSThread.h"

// Makes `local` the context's world transform applied before the present one.
bool KOMPrependTransform(KGSGraphics* graphics, KOSTransform* local);

// The module-private id under which an object hands out its core (no reference added).
KOS_DEFINE_ID(KOM_OBJECT_CORE_ID, "{602B464C-EF54-4F0F-B591-59D579B5C3D6}");

class KOMObjectCoreImpl;

// The core of `object`, borrowed; null for null or an object of another module.
KOMObjectCoreImpl* KOMCoreOf(KOSInterface* object);

// Holds the lock of an object's document for a scope (nothing without a document; nothing more
// inside a scope of this thread that holds the same lock). With two objects both locks are taken,
// lower address first, so that two threads comparing objects of two documents in opposite order
// cannot deadlock.
class KOMCoreLock {
public:
    explicit KOMCoreLock(KOMObjectCoreImpl* core);
    KOMCoreLock(KOMObjectCoreImpl* a, KOMObjectCoreImpl* b);
    ~KOMCoreLock();
    KOMCoreLock(const KOMCoreLock&) = delete;
    KOMCoreLock& operator=(const KOMCoreLock&) = delete;

private:
    KDKPtr<KOSThreadSync> m_first;
    KDKPtr<KOSThreadSync> m_second;
    KOSThreadSync* m_outer = nullptr; // the lock this thread held before this one
    bool m_holds = false;             // this thread's innermost one-object lock
};

// The geometry and style an object reports.
struct KOMCoreState {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float rotation = 0;
    float lineWidth = 0;
    uint32_t lineColor = 0;
    uint32_t lineStyle = 0;
    uint32_t lineCaps = 0;
    uint32_t fillColor = 0;
    uint8_t transparency = 255;
};

class KOMObjectCoreImpl {
public:
    // `metadata` (name -> KOMDataElement) and `sets` (32 KOMTransitionSet) are copied deeply when
    // given; `internalMap` is adopted with a reference of its own, else a new map is made.
    KOMObjectCoreImpl(uint32_t type, uint32_t options, float rotation, KOSMap* metadata, KOSArray* sets, float x1,
                      float y1, float x2, float y2, uint32_t supported, KOSMap* internalMap);
    KOMObjectCoreImpl(const KOMObjectCoreImpl&) = delete;
    KOMObjectCoreImpl& operator=(const KOMObjectCoreImpl&) = delete;

    // Virtual operations of the core facet, in their order.
    virtual ~KOMObjectCoreImpl();
    virtual bool QueryInterface(const GUID* id, void** out);
    // 0 when type, rectangle, rotation, supported mask and the six style values agree (floats
    // within 0.0001); else -1 or 1 by the first difference in that order.
    virtual int32_t Compare(KOMObjectCoreImpl* other);
    virtual uint32_t HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform);
    virtual bool AddAnimationStep(const KOM_ANIMATION_STEP* step);
    virtual void RemoveAnimationSet(uint32_t mask);
    virtual bool IsAnimationLooping(uint32_t mask);
    virtual bool PlayAnimation(uint32_t mask, float time);
    virtual void StopAnimation(uint32_t mask, bool restore);
    virtual bool UpdateAnimation(uint32_t mask, float time, KOSRECT* changed);
    virtual bool IsAnimationPlaying(uint32_t mask);
    // Passes the record to the parent unless suppressed; nothing without a parent.
    virtual void SendNotification(KOS_EVENT_DATA* record, uint32_t phase);
    virtual void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) = 0;
    virtual bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) = 0;
    // Sets m_bounds: the normalised rectangle grown by half the line width (line colour set) and
    // by 12 more with an action, turned by the rotation.
    virtual void ComputeOutline();
    virtual void OnGeometryChanged() {}
    // The document's lock through the parent chain (borrowed), or null.
    virtual KOSThreadSync* GetLock();
    virtual void DrawHighlightFrame(KGSGraphics* graphics, uint32_t drawFlags);
    virtual bool HitTestHighlightFrame(float x, float y, uint32_t hitMode, KOSTransform* transform);

    // Reference count of the whole object.
    uint32_t AddRefObject() { return static_cast<uint32_t>(++m_refCount); }
    uint32_t ReleaseObject();

    void SetBackLinks(KOMObject* face, KOMAnimation* animation)
    {
        m_face = face;
        m_animationFace = animation;
    }
    KOMObject* Face() const { return m_face; }

    uint32_t GetType() const { return m_type; }
    uint32_t GetId() const { return m_id; }
    uint32_t GetSupportedProperties() const { return m_supported; }
    uint32_t GetDefinedProperties();
    uint32_t GetOptions() const { return m_options; }

    KOSRECT* GetBoundingRect(KOSRECT* out);
    void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation);
    void GetHandlePoints(KOS_POINTF* out);
    // Core form: rotation first.
    void SetRect(float rotation, float x1, float y1, float x2, float y2);
    void MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep);
    // Moves one handle by (dx, dy) in page coordinates keeping the opposite side; no
    // notification of its own.
    void DragHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags);
    void Rotate(float angle, uint32_t snapFlags, float snapStep);
    void Move(float dx, float dy, uint32_t snapFlags, float gridStep);
    // Adds `degrees` to the rotation and brings it into [0, 360).
    void NormalizeAngle(float degrees);

    float GetLineWidth();
    uint32_t GetLineColor();
    uint32_t GetLineStyle();
    uint32_t GetLineCaps();
    uint32_t GetFillColor();
    uint8_t GetTransparency();
    void SetLineWidth(float width, bool runHook);
    void SetLineColor(uint32_t argb, bool runHook);
    void SetTransparency(uint8_t transparency, bool runHook);
    void SetLineStyle(uint32_t style);
    void SetLineCaps(uint32_t caps);
    void SetFillColor(uint32_t argb);

    bool IsVisible();
    void SetVisible(bool visible);
    bool IsAnimating();
    void SetAnimating(bool animating);
    bool GetParent(KOMObject** out);
    // Nothing for an invisible or fully transparent object, or for a leaf without KOM_OPTION_INK
    // in the ink pass. Otherwise, between the draw hooks of stages 0, 4 and 3 (group 0 code 6 up
    // the parent chain): the context turned by the rotation (KOM_OPTION_ROTATE_CONTEXT) and its
    // opacity scaled by the transparency, the highlight frame of an object with an action (draw
    // flags not 0), then DrawShape, or a dot for a point-sized object.
    void Draw(KGSGraphics* graphics, uint32_t drawFlags);
    // The hit-test hook: true with the listeners' answer in `code` when one answered.
    bool HitTestHook(float x, float y, uint32_t hitMode, KOSTransform* transform, uint32_t* code);
    // The draw hook: group 0 code 6, after only.
    void NotifyDrawStage(KGSGraphics* graphics, uint32_t drawFlags, uint32_t stage);
    // Hands the supported mask and every defined value to the editor's style sink.
    void GetStyle(KOMEditor* sink);

    bool GetMetaData(const char16_t* name, KOSObject** out);
    void SetMetaData(const char16_t* name, KOSObject* value, uint32_t flags);
    bool GetMetaDataList(uint32_t required, uint32_t excluded, KOSList** out);
    // Whether the object carries an action: option 0x8, or an "ONCLICK" or "ONDRAG" item.
    bool CarriesAction();

    bool RemoveAnimationStep(const KOM_ANIMATION_STEP* step);
    bool RemoveAnimationStepAt(uint32_t set, uint32_t index);
    uint32_t GetAnimationStepCount(uint32_t mask);
    bool GetAnimationStep(uint32_t mask, uint32_t index, KOM_ANIMATION_STEP* out);
    void SetAnimationLooping(uint32_t mask, bool looping);
    void QueueAnimationSet(uint32_t mask);
    void NextQueuedAnimationSet();
    uint32_t GetCurrentAnimationSet();

    // Notifications up the parent chain with this object's public face.
    void NotifyChange(uint32_t group, uint32_t code, uint32_t phase);
    void NotifyPropertyChange(uint32_t mask, uint32_t phase);
    void NotifyMetadataChange(const char16_t* name, uint32_t phase);
    void NotifyStructureChange(uint32_t code, uint32_t phase);

    // Brings outline, bounds and handle points up to date.
    void RecomputeBounds();
    void InvalidateOutline() { m_outlineValid = false; }
    // 0 miss, 1 inside, 2 on the outline of the object's rectangle.
    uint32_t HitTestRect(uint32_t hitMode, bool treatAsFilled, float x, float y, KOSTransform* transform);
    float GetHitTolerance(float lineWidth, uint32_t hitMode, KOSTransform* transform);

    // Module-internal access for containers, clones and the undo history (callers hold the lock).
    KOMObjectCoreImpl* parent = nullptr; // not counted; set and cleared by the container
    uint32_t suppressNotifications = 0;
    KOMCoreState state;
    bool visible = true;
    KDKPtr<KOSMap> metadata;  // name -> KOMDataElement; null while empty
    KDKPtr<KOSArray> sets;    // 32 KOMTransitionSet; null until the first step
    // Copies of the metadata map and the 32 sets (null when there are none).
    bool CopyMetadata(KOSMap** out);
    bool CopySets(KOSArray** out);
    // Writes the state back between notifications of `code` (group 0), as undo does.
    void RestoreGeometry(const KOMCoreState& geometry, bool visible);
    void RestoreStyle(const KOMCoreState& style, uint32_t defined, uint32_t mask);
    void RestoreMetadataElement(const char16_t* name, KOMDataElement* element);
    void RestoreSets(KOSArray* sets);
    uint32_t definedMask = 0;
    // The geometry MoveHandle, Rotate and Move start from: the saved one while animating.
    KOMCoreState GetStartGeometry()
    {
        KOMCoreState g;
        StartGeometry(&g);
        return g;
    }

protected:
    // Whether an object with this type takes the style property (leaves: supported bit).
    bool Supports(uint32_t bit) const { return (m_supported & bit) != 0; }
    // The geometry an operation starts from: the saved one while animating.
    void StartGeometry(KOMCoreState* out);
    KOMCoreState& Reported();

    std::atomic<int32_t> m_refCount{1};
    const uint32_t m_type;
    const uint32_t m_id;
    const uint32_t m_options;
    const uint32_t m_supported;
    KOMObject* m_face = nullptr;
    KOMAnimation* m_animationFace = nullptr;
    bool m_animating = false;
    KOMCoreState m_saved;
    KOS_POINTF m_savedHandles[8]{};
    bool m_outlineValid = false;
    KOSRECT m_bounds{};
    KOS_POINTF m_handles[8]{};
    KDKPtr<KOSMap> m_internalMap;

    // Animation play state.
    KOMTransitionSet* Set(uint32_t index);
    bool EnsureSets();
    void ApplyStep(const KOM_ANIMATION_STEP& step, float progress);
    uint32_t m_currentSet = 0x1;
    struct QueuedSet {
        uint32_t mask;
        KDKPtr<KOSThreadSync> lock; // the lock this queue entry holds, released by Next
    };
    // Oldest first. Rarely more than one entry and mostly none: a vector takes no memory while
    // empty, where a deque would take its first block with every object made.
    std::vector<QueuedSet> m_setQueue;
    bool m_ownSaved = false;
    KOMCoreState m_own; // the object's own state while a set plays
};
