// KOMObject and KOMAnimation: the two public faces of every document object (leaves and
// containers alike).
//
// Every read and write of an object's state takes its document's re-entrant lock, found through
// the parent chain; an object outside a document runs unlocked. Every change is sent up the
// parent chain as a notification before and after it; only a document at the top casts them.
#pragma once

#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"

class KGSGraphics;
class KOMEditor;

class KOMObject : public KOSObject {
public:
    // Type code and id never change; read without the lock.
    virtual uint32_t GetType() = 0;
    virtual uint32_t GetId() = 0;
    // The axis-aligned bounds of the rotated outline; returns `out`.
    virtual KOSRECT* GetBoundingRect(KOSRECT* out) = 0;
    // Hit code: bits 0-7 the kind (0 none, 1 the object or a child, 2 a selection handle), bits
    // 8-15 the handle, bits 16-31 the child index (0xFFFF: none known).
    virtual uint32_t HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform) = 0;
    // The unrotated rectangle as stored (x1 may exceed x2) and the rotation in degrees.
    virtual void GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation) = 0;
    // Eight points: corners at even indices from the top-left clockwise, edge middles between.
    virtual void GetHandlePoints(KOS_POINTF* out) = 0;
    virtual void SetRect(float x1, float y1, float x2, float y2, float rotation) = 0;
    virtual void MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep) = 0;
    virtual void Rotate(float angle, uint32_t snapFlags, float snapStep) = 0;
    virtual void Move(float dx, float dy, uint32_t snapFlags, float gridStep) = 0;
    virtual uint32_t GetSupportedProperties() = 0;
    virtual uint32_t GetDefinedProperties() = 0;
    virtual float GetLineWidth() = 0;
    virtual uint32_t GetLineColor() = 0;
    virtual uint32_t GetLineStyle() = 0;
    virtual uint32_t GetLineCaps() = 0;
    virtual uint32_t GetFillColor() = 0;
    virtual uint8_t GetTransparency() = 0;
    // A setter whose property is not supported does nothing.
    virtual void SetLineWidth(float width) = 0;
    virtual void SetLineColor(uint32_t argb) = 0;
    virtual void SetLineStyle(uint32_t style) = 0;
    virtual void SetLineCaps(uint32_t caps) = 0;
    virtual void SetFillColor(uint32_t argb) = 0;
    virtual void SetTransparency(uint8_t transparency) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsAnimating() = 0;
    // On saves the geometry; off restores it. Sends no notification.
    virtual void SetAnimating(bool animating) = 0;
    virtual void Draw(KGSGraphics* graphics, uint32_t drawFlags) = 0;
    virtual void GetStyle(KOMEditor* sink) = 0;
    // A deep copy of the item's value (one reference); false and null when there is no item.
    virtual bool GetMetaData(const char16_t* name, KOSObject** out) = 0;
    // A value stores a deep copy under the name; null removes the item (KOM_METADATA_... flags).
    virtual void SetMetaData(const char16_t* name, KOSObject* value, uint32_t flags) = 0;
    // A new list of new strings: the names of the items whose stored flags hold every required
    // bit and no excluded bit, in name order. False and null when the object has no metadata.
    // `names` is accepted and ignored: names are always returned.
    virtual bool GetMetaDataList(uint32_t required, uint32_t excluded, KOSList** out, uint32_t names = 1) = 0;
    // The containing group, layer, page or document with a reference; false and null without.
    virtual bool GetParent(KOMObject** out) = 0;
};

class KOMAnimation : public KOSInterface {
public:
    // False when the set mask is not exactly one bit, the step's property is not defined, or
    // the step overlaps one of its kind in its set.
    virtual bool AddAnimationStep(const KOM_ANIMATION_STEP* step) = 0;
    virtual bool AddPositionAnimation(uint32_t set, float start, float duration, float x, float y, uint32_t flags) = 0;
    virtual bool AddRotationAnimation(uint32_t set, float start, float duration, float angle, uint32_t flags) = 0;
    virtual bool AddScaleAnimation(uint32_t set, float start, float duration, float sx, float sy, uint32_t flags) = 0;
    virtual bool AddLineColorAnimation(uint32_t set, float start, float duration, uint32_t argb, uint32_t flags) = 0;
    virtual bool AddLineWidthAnimation(uint32_t set, float start, float duration, float width, uint32_t flags) = 0;
    virtual bool AddFillColorAnimation(uint32_t set, float start, float duration, uint32_t argb, uint32_t flags) = 0;
    virtual bool AddTransparencyAnimation(uint32_t set, float start, float duration, uint8_t transparency,
                                          uint32_t flags) = 0;
    // Removes the first step equal to `step` in all 28 bytes from the set of its mask.
    virtual bool RemoveAnimationStep(const KOM_ANIMATION_STEP* step) = 0;
    virtual bool RemoveAnimationStepAt(uint32_t set, uint32_t index) = 0;
    // Removes every step of the sets of the mask.
    virtual void RemoveAnimationSet(uint32_t mask) = 0;
    virtual uint32_t GetAnimationStepCount(uint32_t mask) = 0;
    // Steps of the sets of the mask, set by set in ascending order, each set in its step order.
    virtual bool GetAnimationStep(uint32_t mask, uint32_t index, KOM_ANIMATION_STEP* out) = 0;
    virtual bool IsAnimationLooping(uint32_t mask) = 0;
    virtual void SetAnimationLooping(uint32_t mask, bool looping) = 0;
    // True when a set of the mask started playing at `time`.
    virtual bool PlayAnimation(uint32_t mask, float time) = 0;
    // Ends the sets of the mask; with `restore` the object's own state comes back once no set plays.
    virtual void StopAnimation(uint32_t mask, bool restore) = 0;
    // Applies the steps of the playing sets at `time`; `changed` (may be null) receives the union
    // of the bounds before and after. True while a set of the mask still plays.
    virtual bool UpdateAnimation(uint32_t mask, float time, KOSRECT* changed) = 0;
    virtual bool IsAnimationPlaying(uint32_t mask) = 0;
    // Makes `mask` the current set until the matching NextQueuedAnimationSet, and holds the
    // object's document lock until then. Always in pairs, on one thread.
    virtual void QueueAnimationSet(uint32_t mask) = 0;
    virtual void NextQueuedAnimationSet() = 0;
};
