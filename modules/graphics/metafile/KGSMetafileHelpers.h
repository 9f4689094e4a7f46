// Making and normalizing the enhanced metafiles of laid-out rich text.
//
// The reference device of a normalized metafile: 1024 x 768 pixels, 320 x 240 mm. Header fields
// rewritten (offsets from the record's start): frame 24..39 (0.01 mm), device size in pixels
// 72..79, in millimetres 80..87, in micrometres 100..107 (only in headers of 108 bytes or more);
// in every EMR_EXTTEXTOUTW the x and y scales at 28 and 32.
#pragma once

#include <cstdint>

#include "kpl/gdi.h"
#include "kpl/metafile.h"

// Rewrites the records of an EMF in memory for the reference device: the frame from `rect`
// (left, top, right, bottom in pixels) or else from the header's bounds, each edge
// ceil(100 x edge x 320 / 1024) across and ceil(100 x edge x 240 / 768) down, in single
// precision; the text scales 31.25. The walk follows the records' size fields and stops at
// EMR_EOF or at a record that does not fit.
void KGSNormalizeMetafile(uint8_t* bytes, uint32_t size, const kpl::RECT* rect);

// The same on a metafile handle: the handle is replaced by the normalized copy (the old one is
// deleted); it stays as it was when the copy cannot be made.
void KGSNormalizeMetafile(kpl::HENHMETAFILE* metafile, const kpl::RECT* rect);
void KGSNormalizeMetafile(kpl::HENHMETAFILE* metafile, int32_t width, int32_t height);

// A recording device context on the screen: with `size` (w, h in pixels) its frame is
// (0, 0, trunc(w x HORZSIZE x 100 / HORZRES), trunc(h x VERTSIZE x 100 / VERTRES)) in 0.01 mm,
// without one it has none. `screenKnown` is false when the screen reported no metrics and the
// reference device's were used. The caller closes it with kpl::CloseEnhMetaFile.
kpl::HDC KGSCreateMetafileDC(const int32_t* size, bool* screenKnown);
