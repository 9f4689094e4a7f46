// KGSClipBounds: the area a drawing context's clip lets through.
#pragma once

#include "kgs/KGSGraphics.h"

// Answered by the contexts that draw on pixels (window, off-screen, image and printer contexts of
// the graphics module): where the clip lets drawing through, so that a caller can leave out what
// would land wholly outside it. Recording contexts do not answer.
KOS_DEFINE_ID(IID_KGSClipBounds, "{5DB2E8FD-9CD0-4DA6-BBB6-B40878EC8424}");
class KGSClipBounds : public KOSInterface {
public:
    // The bounding rectangle, in the context's user space (the world transform undone), of the
    // area that drawing can reach: the clip within the surface. False (out unchanged) when it
    // cannot be told.
    virtual bool GetClipBounds(KOSRECT* out) = 0;
};
