// The contract between the window layer and the drawing layer: a device context that draws on a
// cairo surface the window layer owns (a window's back buffer, an X window's surface, the image
// of a headless window). Paint DCs and GetDC DCs are made this way.
#pragma once

#include <cairo.h>

#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/types.h"

namespace kpl {

// A DC drawing on `surface` with its device origin (0, 0) at `origin` of the surface, clipped to
// `clip` (surface coordinates, right and bottom exclusive) when it is not null, else to the whole
// surface. The DC adds its own reference to the surface and releases it in DeleteDC, so the caller
// may release its reference at once. Null for a null surface or one in an error state, and for a
// surface other than an image surface (whose size cairo cannot tell) without a clip.
KPL_API HDC CreateDCForSurface(cairo_surface_t* surface, POINT origin, const RECT* clip);

// Releases the DC (and its reference to the surface). False for null. Nothing drawn is flushed
// beyond cairo_surface_flush; the window layer presents the surface itself.
KPL_API bool DeleteDC(HDC dc);

} // namespace kpl
