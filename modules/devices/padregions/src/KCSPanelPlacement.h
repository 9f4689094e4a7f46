// The geometry of placing a panel: the map from form coordinates onto a device rectangle, its
// exact inverse, and the judgement of the locating window's fourth tap.
//
// A panel whose form bounds are (fx1, fy1)-(fx2, fy2) placed at (x1, y1)-(x2, y2) maps a form
// point (u, v) to (x1 + sx·(u − fx1), y1 + sy·(v − fy1)) with sx = (x2 − x1) / (fx2 − fx1) and
// sy = (y2 − y1) / (fy2 − fy1). A form or rectangle without extent has no map.
#pragma once

#include <optional>

#include "kos/KOSGeometry.h"

struct KCSPanelMap {
    double sx = 1, sy = 1, tx = 0, ty = 0;

    // The six coefficients a, b, tx, c, d, ty of KOSTransform.
    void GetMatrix(double out[6]) const;
    KOS_POINTF ToDevice(KOS_POINTF formPoint) const;
    KOS_POINTF ToForm(KOS_POINTF devicePoint) const;
};

// The map of `form` onto `placement`; none when either has a zero (or not finite) width or
// height, or the form's is negative.
std::optional<KCSPanelMap> KCSMakePanelMap(const KOSRECT& form, const KOSRECT& placement);

// The three corner taps of the locating window.
struct KCSCornerTaps {
    KOS_POINTF topLeft{};
    KOS_POINTF topRight{};
    KOS_POINTF bottomRight{};
};

// Judges the fourth tap: the corners are moved outwards by one check-region size (in device
// units), and the tap, taken back into form coordinates through the inverse of the placement
// those moved corners give, must lie in the check region grown by `margin` on every side (edges
// included, tolerance 0.0001). Answers the placement (moved top left to moved bottom right);
// none when the tap misses or when the form or the taps span no area.
std::optional<KOSRECT> KCSJudgeCheckTap(const KCSCornerTaps& taps, KOS_POINTF tap, const KOSRECT& form,
                                        const KOSRECT& check, float margin);

// Degrees of the line from `a` to `b`.
double KCSAngleDegrees(KOS_POINTF a, KOS_POINTF b);
