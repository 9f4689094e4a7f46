// The drawing layer's private view of DCs, bitmaps and regions.
#pragma once

#include <cairo.h>

#include "kpl/gdi.h"

namespace kpl {

struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    virtual ~GdiObject() = default;
    DWORD type;
};

// A DIB section: a cairo image surface (CAIRO_FORMAT_RGB24, top-down) owned by the bitmap.
struct DibBitmap final : GdiObject {
    DibBitmap() : GdiObject(OBJ_BITMAP) {}
    ~DibBitmap() override;
    cairo_surface_t* surface = nullptr;
    DeviceContext* selectedIn = nullptr;
};

// A region in device coordinates: a rectangle, a set of rectangles, or an A8 coverage mask
// placed at (x, y) (a clip whose edges may be partly covered, which no set of rectangles is).
struct GdiRegion final : GdiObject {
    GdiRegion() : GdiObject(OBJ_REGION) {}
    ~GdiRegion() override;
    RECT bounds{};                   // the box around the region
    cairo_surface_t* mask = nullptr; // the coverage over `bounds`, or null
    cairo_region_t* boxes = nullptr; // without a mask, two or more rectangles; null: just `bounds`
};

// Whether the region is exactly its box (or empty).
inline bool IsRectangle(const GdiRegion& r) { return r.mask == nullptr && r.boxes == nullptr; }

struct PrintJob;
// Ends the printer state of a DC (print.cpp).
void DestroyPrintJob(PrintJob* job);

// What a metafile DC has recorded so far (metafile.cpp).
struct EnhMetaRecording;
void DestroyRecording(EnhMetaRecording* recording);

struct DeviceContext {
    DWORD type = OBJ_DC;
    cairo_surface_t* surface = nullptr; // one reference held; for a memory DC the selected DIB's
    POINT origin{};                    // device (0, 0) in surface coordinates
    bool hasClip = false;
    RECT clip{};                       // surface coordinates
    DibBitmap* selected = nullptr;     // memory DCs
    DibBitmap* stock = nullptr;        // the 1x1 stand-in of a memory DC
    GdiRegion* region = nullptr;       // owned copy of the selected clip region
    PrintJob* job = nullptr;           // printer DCs
    EnhMetaRecording* recording = nullptr; // metafile DCs
};

// Makes a region from an A8 mask in device coordinates; the region takes a reference to it.
GdiRegion* CreateMaskRegion(cairo_surface_t* mask, int x, int y);

// Applies the DC's surface clip and clip region to `cr`, which is in surface coordinates, when
// painting with `source`: paints through the region's mask when it has one.
void PaintClipped(cairo_t* cr, HDC dc);

// The DC's drawable area in device coordinates (surface size or clip rectangle).
RECT DeviceBounds(HDC dc);

} // namespace kpl
