// Document objects defined by a run of points: polygons and ink strokes (plain and brush).
#pragma once

#include "kom/KOMObject.h"

class KOSData;

// Stroke kinds: the low 16 bits of a stroke style. The bits above carry no behaviour here.
enum : uint32_t {
    KOM_STROKE_INK = 0,
    KOM_STROKE_BRUSH = 1,
    KOM_STROKE_KIND_MASK = 0xFFFF,
};

class KOMVariablePointObject : public KOMObject {
public:
    // Fixed at construction; read without the lock.
    virtual uint32_t GetPointCount() = 0;
    // The points as given at construction (not mapped into the rectangle and rotation), owned by
    // the object: valid and unchanged while the caller holds a reference; null without points.
    virtual const KOS_POINTF* GetPoints() = 0;
};

class KOMStrokeObject : public KOMVariablePointObject {
public:
    // All 32 bits as stored; never changes.
    virtual uint32_t GetStrokeStyle() = 0;
    // The stroke's time stamps (one u32 per point: milliseconds since the previous point), or null.
    // Borrowed: no reference is added; valid while the caller holds the stroke. The result says
    // whether the stroke has any.
    virtual bool GetTimeStamps(KOSData** out) = 0;
};
