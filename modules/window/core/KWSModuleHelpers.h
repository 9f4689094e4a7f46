// Small helpers the window system's parts share.
#pragma once

#include <cstdint>
#include <string>

#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"
#include "kpl/gdi.h"
#include "kpl/window.h"

// The face every window of the system draws and measures its text in (windows carry no font
// object of their own here): the desktop's sans-serif family at this size in points.
inline constexpr float KWS_WINDOW_FONT_POINTS = 9; // the platform controls' UI font

class KOSRoot;
class KGSImage;
class KGSBitmapImage;

// Continued-fraction approximation of x with numerator and denominator at most 65536; 1 over 0
// when the integer part already exceeds 65536.
void KDKDoubleToRational(double x, uint32_t* numerator, uint32_t* denominator);

// Always false: no process here runs under a 32-bit emulation of a 64-bit system.
bool KDKIsWow64Process();

// The window's answer to the capture-exclusion query (message 1729); asks again while the window
// keeps timing out; 0 on any other failure.
uint32_t KWSQueryCaptureExclusion(kpl::HWND hwnd);

// COLORREF (red in the low byte) to HSL packed as hue (0-255 for 0-360 degrees), lightness
// << 8, saturation << 16; and back.
uint32_t KWSRgbToHsl(uint32_t colour);
uint32_t KWSHslToRgb(uint32_t hsl);
// A Windows colour (0x00BBGGRR) as opaque ARGB, and a system colour (COLOR_x) the same way.
uint32_t KWSColorToArgb(uint32_t colour);
uint32_t KWSSystemColorArgb(int index);
// Lightens by `percent` of the distance to white and, for a negative `saturationChange`, scales
// the saturation by (100 + change) percent.
uint32_t KWSAdjustColor(uint32_t colour, int32_t percent, int32_t saturationChange);

// A new bitmap image of the desktop icon theme's picture of `iconName` closest to `size` pixels
// (see KWSFindIconFile); null when no theme has one or it cannot be read. Adds a reference for
// the caller.
KGSBitmapImage* KWSLoadThemeIcon(const std::string& iconName, int size);

// Brings the window to the foreground. A non-activating window is left alone (true); a hidden or
// minimized window is not brought forward (false).
// Notes: no foreground lock or input attachment exists here, so the window is simply made the
// foreground window.
bool KDKForceForegroundWindow(kpl::HWND hwnd);

// Images, icons and bitmaps. Pixels travel as 32-bit top-down DIB sections whose u32 values are
// the images' own 0xAARRGGBB pixels (straight alpha). Every conversion gives null for a missing
// input or a failed platform call.
// Notes: the drawing layer's DIB sections are 32-bit BI_RGB with the plain 40-byte header, whose
// pixel bytes are those of the red/green/blue/alpha bit-field layout; bitmaps are read straight
// from their section memory (every bitmap here is a DIB section).

// A 32-bit top-down DIB section holding the image's pixels; the caller deletes it.
kpl::HBITMAP KDKCreateBitmapFromImage(KGSImage* image);
// Null hot spot: an icon of the image's own size. A hot spot: a cursor of the system icon size;
// a smaller image is centred on transparent pixels and the hot spot moved by the offset, any other
// size is stretched over it and the hot spot scaled; the adjusted hot spot is written back. The
// handle belongs to the caller.
kpl::HICON KDKCreateIconFromImage(KOS_POINTF* hotSpot, KGSImage* image);
// A new bitmap image of the icon's pixels; an icon without alpha takes its transparency from the
// mask. Adds a reference for the caller.
KGSBitmapImage* KDKCreateImageFromIcon(kpl::HICON icon);
// A new, fully opaque bitmap image of a 32-bit DIB section's pixels. Adds a reference for the
// caller.
KGSBitmapImage* KDKCreateImageFromBitmap(kpl::HBITMAP bitmap);
// The image type the image manager gives the extension "png"; an empty string when there is none.
// Adds a reference for the caller; null only when no string can be made.
KOSString* KWSGetPngImageType();
