// Small window and shape helpers the devices page and its dialogs share.
#pragma once

#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

// True when `a` and `b` are both set and are the same window.
inline bool KCSSameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

// The bounds of `shape`; all zero for a null shape.
inline KOSRECT KCSShapeBounds(KOSShape* shape)
{
    KOSRECT r{0, 0, 0, 0};
    if (shape != nullptr) shape->GetBounds(&r);
    return r;
}
