// SDK functions on images, fonts and media files, and the accessor of the event records SDK code
// builds. Each works through the SDK service pointers of KDKCore.h and KDKModule.h and does
// nothing (false, null or the empty string) when the system it needs is not attached.
#pragma once

#include <cstdint>

#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"

// The MIME type of the first registered image type whose extension list holds `extension`
// (lower case, no dot; compared exactly). The image manager is looked up in the root on every
// call. The empty string when no type lists it or the image manager is missing.
KDKString KDKGetImageMimeType(const char16_t* extension);

// A new bitmap image (one reference for the caller) of the same size as `image`, each pixel
// turned gray by its luminance and its alpha kept. False with out null for a null image, an
// image without pixels or of size 0, or when the graphics system is not attached.
bool KDKCreateGrayImage(KGSImage* image, KGSImage** out);

// A new image (one reference for the caller) of `width` by `height`, each cut to a whole number,
// with `image` drawn stretched into it, smoothed. False with out null for a null image, a size
// below 1 by 1, or when the graphics system is not attached or refuses the size.
bool KDKScaleImage(KGSImage* image, float width, float height, KGSImage** out);

// `image` scaled by KDKScaleImage to fit `maxWidth` by `maxHeight` with its aspect kept, never
// enlarged. False with out null for an image of no width or height or a box that leaves no whole
// pixel.
bool KDKFitImage(KGSImage* image, float maxWidth, float maxHeight, KGSImage** out);

// Draws `image` on `graphics` scaled down (never up) with its proportions to fit the rectangle
// with the corners (x1, y1) and (x2, y2), centred in it. Nothing for a null graphics or image or
// an image of width or height 0.
void KDKDrawImageFitted(KGSGraphics* graphics, KGSImage* image, float x1, float y1, float x2, float y2);

// The PNG picture stored as `entry` of the zip package file `package` (one reference for the
// caller). False with out null when either name is null or empty, when the package or the entry
// cannot be read or is no PNG picture, or without the I/O factory or the graphics system.
bool KDKLoadPackageImage(const char16_t* package, const char16_t* entry, KGSImage** out);

// The name of the default font: "%DEFAULT_FONT%" expanded by the object factory; the empty
// string without it.
KDKString KDKGetDefaultFontName();

// Whether the multimedia module plays sound files with `extension` (compared exactly). False
// when the multimedia system is not attached or gives no list.
bool KDKIsSupportedMediaType(const char16_t* extension);

// The accessor stored beside a context in the event records SDK code builds: the context when
// `what` is 1, else null.
void* KDKGetEventRecordData(void* context, uint32_t what);
