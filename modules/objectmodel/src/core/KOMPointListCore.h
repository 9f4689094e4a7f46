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
    // The display points, borrowed; valid while the object is unchanged.
    virtual const KOS_POINTF* GetPoints() = 0;
    virtual uint32_t GetStrokeStyle() = 0;
    // One u32 per point, or null; borrowed.
    virtual KOSData* GetTimeStamps() = 0;
};
