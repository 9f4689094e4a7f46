// Painting a window of the module's own class: the window's paint listeners draw the update area
// through a graphics object, straight onto the window or through a buffer copied in one step.
#pragma once

#include "KWSWindowCoreImpl.h"
#include "kpl/gdi.h"

// A paint buffer: a memory DC with a bitmap the size of the client area, made for one paint.
// Notes: the platform's DCs have no viewport origin, so the buffer covers the whole client area
// (drawing keeps client coordinates) and only the update area is copied.
struct KWSPaintBuffer {
    kpl::HDC memoryDc = nullptr;
    kpl::HBITMAP bitmap = nullptr;
    kpl::HGDIOBJ previousBitmap = nullptr;

    void Free();
};

// Handles WM_PAINT of the core's inner window: casts the paint event with the update rectangle.
// A non-null `buffer` paints through it. A non-zero origin translates the graphics by it and
// hands out the rectangle in the coordinates before the translation (client minus origin).
void KWSPaintWindow(KWSWindowCoreImpl* core, KWSPaintBuffer* buffer, float originX = 0, float originY = 0);
