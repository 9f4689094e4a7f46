// Painting a window of the module's own class: a drawing context on the window, or on a back
// buffer the size of the client area made for one paint and copied in one step (the platform's
// DCs have no viewport origin, so drawing keeps client coordinates and only the update area is
// copied).
#pragma once

#include <functional>

#include "KWSWindowCoreImpl.h"
#include "kgs/KGSGraphics.h"
#include "kpl/window.h"

// Paints `hwnd` between BeginPaint and EndPaint: `paint` gets the drawing context and the update
// area. Nothing happens for an empty update area or without a graphics factory; `paint` is not
// called when no drawing context can be made.
void KWSPaintWithGraphics(kpl::HWND hwnd, bool buffered, const std::function<void(KGSGraphics*, const kpl::RECT&)>& paint);

// Handles WM_PAINT of the core's inner window: casts the paint event with the update rectangle.
// A non-zero origin translates the graphics by it and hands out the rectangle in the coordinates
// before the translation (client minus origin).
void KWSPaintWindow(KWSWindowCoreImpl* core, bool buffered, float originX = 0, float originY = 0);
