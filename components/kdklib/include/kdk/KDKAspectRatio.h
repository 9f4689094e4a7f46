// Fitting a rectangle to an aspect ratio.
#pragma once

#include "kos/KOSGeometry.h"

// Shrinks the (normalized) rectangle to the ratio width:height, centred where it was. Nothing
// changes when `width`, `height` or a side of the rectangle is within 0.01 of zero.
void KDKFitRectToAspectRatio(KOSRECT* rect, float width, float height);
