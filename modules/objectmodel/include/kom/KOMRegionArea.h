// Region areas: the drop zones of an activity page. A value object (not drawn, no parent): a
// shape in page coordinates, a name, a value, layout flags and, per action type, the effects of an
// accepted and of a rejected action.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOMRegionArea, "{4B72ED20-7B6B-4376-B49D-5E1443407CD6}");

// Layout flags of an area, as normalized at construction.
enum : uint32_t {
    KOM_AREA_FLAG_ONE = 0x1,
    KOM_AREA_LAYOUT_ANCHOR_A = 0x00110000,
    KOM_AREA_LAYOUT_ANCHOR_B = 0x00220000,
    KOM_AREA_LAYOUT_TILE_HORIZONTAL = 0x01000000,
    KOM_AREA_LAYOUT_TILE_VERTICAL = 0x02000000,
    KOM_AREA_FLAG_KEEP = 0x10000000,
    KOM_AREA_FLAG_SET = 0x20000000,
};

// Action types and effects.
enum : uint32_t {
    KOM_AREA_ACTION_DROP = 1,
    KOM_AREA_ACTION_SHOW_ANSWERS = 2,
    KOM_AREA_EFFECT_NONE = 0,
    KOM_AREA_EFFECT_GO_HOME = 1,
    KOM_AREA_EFFECT_MARK_CORRECT = 2,
    KOM_AREA_EFFECT_MARK_INCORRECT = 3,
    KOM_AREA_EFFECT_MARK_CORRECT_IF_NO_MATCH = 4,
    KOM_AREA_EFFECT_GO_CORRECT = 0x01000001, // never an accept effect
};

class KOMRegionArea : public KOSObject {
public:
    // Replaces the entry of the action type. An accept effect of KOM_AREA_EFFECT_GO_CORRECT is
    // refused: it is logged and the table stays as it was.
    virtual void SetEffectsForAction(uint32_t action, uint32_t acceptEffect, uint32_t rejectEffect) = 0;
    // Module-wide, from 1.
    virtual uint32_t GetId() = 0;
    // Each hands out a new copy with one reference.
    virtual bool GetShape(KOSShape** out) = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetValue(KOSString** out) = 0;
    virtual uint32_t GetFlags() = 0;
    // A new list of 4-byte KOSData values: the action types of the table, in ascending order.
    virtual bool GetActions(KOSList** out) = 0;
    // False, writing nothing, when the table has no entry for the action; null outs are skipped.
    virtual bool GetEffectsForAction(uint32_t action, uint32_t* acceptEffect, uint32_t* rejectEffect) = 0;
};
