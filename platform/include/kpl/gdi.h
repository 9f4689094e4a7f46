// The GDI subset the drawing code uses: device contexts over cairo surfaces, memory DCs with
// 32-bit DIB sections, bitmaps, rectangular and mask regions, blits and device capabilities.
//
// A DC is an opaque handle. Every DC draws on a cairo surface: a window's paint surface handed in
// by the window layer (kpl/surface.h), or the DIB selected into a memory DC. Handles are
// process-wide and may be used from one thread at a time.
#pragma once

#include <cstdint>

#include "kpl/export.h"
#include "kpl/types.h"

namespace kpl {

struct DeviceContext;
struct GdiObject;
// HDC: a device context; HGDIOBJ: a bitmap or a region.
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HRGN = GdiObject*;
// An enhanced metafile held in memory.
struct EnhMetaFile;
using HENHMETAFILE = EnhMetaFile*;

// GetDeviceCaps indices.
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// GetObjectType results.
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_MEMDC = 10;
inline constexpr DWORD OBJ_ENHMETADC = 12;

// Raster operations: only SRCCOPY is supported.
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// SelectClipRgn results.
inline constexpr int ERROR_REGION = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    DWORD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// Follows CreateCompatibleDC: a memory DC holding a 1x1 monochrome stand-in bitmap until a bitmap
// is selected. `reference` may be null (the screen).
// Notes: the stand-in bitmap is a 1x1 32-bit image.
KPL_API HDC CreateCompatibleDC(HDC reference);

// Follows DeleteDC: releases the DC and its reference to its surface. False for null.
// Declared here and in kpl/surface.h.
KPL_API bool DeleteDC(HDC dc);

// Follows GetObjectType for DCs, bitmaps and regions; 0 for null.
KPL_API DWORD GetObjectType(HGDIOBJ object);
KPL_API DWORD GetObjectType(HDC dc);

// Follows GetDeviceCaps for HORZRES, VERTRES, HORZSIZE, VERTSIZE, BITSPIXEL, LOGPIXELSX and
// LOGPIXELSY.
// Notes: every DC reports 96 DPI (nothing is scaled for screen resolution); HORZRES/VERTRES
// are the surface's size in pixels (a window DC: its clip rectangle when one was given), 0 for
// the screen (null) and for a DC without a surface (a metafile DC); HORZSIZE/VERTSIZE are
// those sizes in millimetres at 96 DPI.
// Any other index asserts in debug builds and answers 0.
KPL_API int GetDeviceCaps(HDC dc, int index);

// Follows CreateDIBSection for 32-bit BI_RGB bitmaps: `bits` receives the pixel memory
// (B, G, R, X bytes per pixel, rows of width * 4 bytes).
// Notes: only top-down DIBs (negative biHeight) are supported, because the memory is a cairo
// image surface; a bottom-up request, another bit count or compression, a section handle or
// DIB_PAL_COLORS fails (assert in debug builds, null otherwise).
KPL_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                                 DWORD offset);

// Follows GetObject for bitmaps (BITMAP record); answers the bytes written, 0 on failure.
KPL_API int GetObjectW(HGDIOBJ object, int size, void* out);

// Follows SelectObject for bitmaps into memory DCs: answers the bitmap selected before.
// Notes: regions go through SelectClipRgn; selecting one here fails (null). A bitmap may be
// selected into one DC at a time.
KPL_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Follows GetCurrentObject(dc, OBJ_BITMAP): the bitmap selected into a memory DC; null for a
// surface DC. Any other type asserts in debug builds and answers null.
KPL_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// Follows DeleteObject: frees a bitmap or region that is not selected. False otherwise.
KPL_API bool DeleteObject(HGDIOBJ object);

// Follows CreateRectRgn (right and bottom exclusive; corners are normalised).
KPL_API HRGN CreateRectRgn(int left, int top, int right, int bottom);

// Follows SelectClipRgn: the DC's clip becomes a copy of the region (in device coordinates, from
// the DC's origin) intersected with the surface's own clip; null removes the region.
KPL_API int SelectClipRgn(HDC dc, HRGN region);

// Follows BitBlt with SRCCOPY: copies a w x h rectangle from `src` to `dst`, clipped by `dst`'s
// clip. Other raster operations fail (assert in debug builds, false otherwise).
KPL_API bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);

// Follows StretchBlt with SRCCOPY (nearest-pixel sampling, the COLORONCOLOR mode).
// Notes: negative sizes (mirroring) are not supported and fail.
KPL_API bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);

} // namespace kpl
