// Regions of any shape (ellipses, rounded rectangles, polygons and their combinations), window
// shapes and the cursor's confinement: what overlays with holes need.
//
// A region is an HRGN as CreateRectRgn makes (kpl/gdi.h): a rectangle, or a coverage mask in
// device coordinates. Shapes are rasterised without antialiasing, so a pixel is in or out.
#pragma once

#include <vector>

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

// CombineRgn modes.
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// Polygon fill modes.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

// Follows CreateEllipticRgn: the ellipse inscribed in the box (right and bottom exclusive).
KPL_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// Follows CreateRoundRectRgn: corners of the ellipse cornerWidth x cornerHeight.
KPL_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
// Follows CreatePolygonRgn (ALTERNATE or WINDING); null for fewer than 3 points.
KPL_API HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
// Follows CombineRgn: destination = first op second (RGN_COPY: first). The destination may be
// one of the operands. Answers NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR_REGION.
KPL_API int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
// Follows OffsetRgn.
KPL_API int OffsetRgn(HRGN region, int dx, int dy);
// Follows PtInRegion.
KPL_API bool PtInRegion(HRGN region, int x, int y);
// Follows GetRgnBox: the smallest rectangle around the region (empty for an empty region).
KPL_API int GetRgnBox(HRGN region, RECT* box);
// The region as rectangles, top to bottom (what GetRegionData lists).
KPL_API std::vector<RECT> RegionRectangles(HRGN region);

// Follows SetWindowRgn for top-level windows: the window shows, and takes the pointer, only
// inside the region (window coordinates); null gives the whole window back. The window keeps
// the region and deletes it. Under X11 this is the window's bounding and input shape (SHAPE).
// Notes: a child window's region is refused (false, ERROR_NOT_SUPPORTED).
KPL_API bool SetWindowRgn(HWND hwnd, HRGN region, bool redraw);

// Follows ClipCursor: keeps the pointer inside the rectangle (screen coordinates) while the
// calling thread holds the capture (SetCapture); null frees it. Under X11 the capture's pointer
// grab confines the pointer to a window over the rectangle.
KPL_API bool ClipCursor(const RECT* rect);

// Follows DwmIsCompositionEnabled: whether translucent windows show as such (under X11: a
// compositing manager owns _NET_WM_CM_S<screen>). False on the headless display.
KPL_API bool DwmIsCompositionEnabled(bool* enabled);

} // namespace kpl
