// What the cores of point-list objects (polygons and ink strokes) offer the rest of the module:
// their display points, and for strokes their stroke style and time stamps.
#pragma once

#include <cstdint>

#include "kos/KOSGeometry.h"

class KOSData;

class KOMPointListCore {
public:
    virtual ~KOMPointListCore() = default;
    virtual uint32_t GetPointCount() = 0;
    // The points mapped into the object's rectangle and rotation, borrowed; valid while the
    // object is unchanged (callers hold the document lock).
    virtual const KOS_POINTF* GetDisplayPoints() = 0;
    virtual uint32_t GetStrokeStyle() = 0;
    // One u32 per point when well formed, or null; borrowed.
    virtual KOSData* GetTimeStampData() = 0;
};
