// Part of the GDI subset of kpl/gdi.h: moving where a memory DC's coordinates land. Kept apart
// from kpl/gdi.h, which nearly every window source includes, because few callers need it.
#pragma once

#include "kpl/gdi.h"

namespace kpl {

// Follows SetViewportOrgEx: logical (0, 0) of the DC lands on device point (x, y) from then on;
// `previous` (may be null) receives the origin before.
// Notes: only memory DCs (a window DC's origin is its window's place on the surface); any other
// DC asserts in debug builds and fails.
KPL_API bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);

} // namespace kpl
