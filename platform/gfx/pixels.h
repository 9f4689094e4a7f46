// Pixel buffers that live as long as a window: its back buffer (where the display does not share
// it with the X server).
//
// cairo takes an image's pixels from the heap and clears them. The suite's programs keep blocks
// of up to 32 MiB in their heaps (the allocator settings of the core library), so a frame's back
// buffer (8 MiB at 1920x1080) was a heap block written with zeros before the first stroke was
// drawn, and stayed in the heap after the window had gone. Large buffers here come straight from
// the kernel instead: its pages are zero already, cost nothing until drawn on, and go back to the
// system with the surface. Short-lived pictures (a paint's DIB section, made and freed on every
// paint) stay on the heap: a recycled block is cleared faster than fresh pages are faulted in,
// and unmapping them would interrupt the process's other threads each time.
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
