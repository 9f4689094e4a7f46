// Painting a window of the module's own class through a drawing context handed to a callback.
#pragma once

#include <functional>
#include <memory>

#include "kgs/KGSGraphics.h"
#include "kpl/window.h"

// Paints `hwnd` between BeginPaint and EndPaint: `paint` gets a drawing context on the window, or
// with `buffered` on a back buffer the size of the client area (the platform's DCs have no
// viewport origin, so drawing keeps client coordinates and only the update area is copied), and
// the update area. Nothing happens for an empty update area or without a graphics factory;
// `paint` is not called when no drawing context can be made.
void KWSPaintWithGraphics(kpl::HWND hwnd, bool buffered, const std::function<void(KGSGraphics*, const kpl::RECT&)>& paint);
