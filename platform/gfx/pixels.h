// Pixel buffers of the drawing and window layers: window back buffers and DIB sections.
//
// cairo takes an image's pixels from the heap and clears them. The suite's programs keep blocks
// of up to 32 MiB in their heaps (the allocator settings of the core library), so a frame's back
// buffer (8 MiB at 1920x1080) was a heap block written with zeros before the first stroke was
// drawn, and stayed in the heap after the window had gone. Large buffers here come straight from
// the kernel instead: its pages are zero already, cost nothing until drawn on, and go back to the
// system with the surface.
#pragma once

#include <cairo.h>

#include <cstddef>

namespace kpl {

// Buffers from this size up are mapped from the kernel; smaller ones are cairo's own.
inline constexpr size_t kMappedPixelBytes = 256 * 1024;

// A cleared image surface of `format`, `width` x `height` (each at least 1). Like
// cairo_image_surface_create, it is in an error state when it cannot be made.
cairo_surface_t* CreatePixelSurface(cairo_format_t format, int width, int height);

// Whether `surface` holds pixels mapped by CreatePixelSurface.
bool IsMappedPixelSurface(cairo_surface_t* surface);

} // namespace kpl
