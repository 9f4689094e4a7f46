// Images of one colour for the tests of controls with pictures, and the colour they hand back.
#pragma once

#include <vector>

#include "KWSControlHelpers.h"
#include "KWSModuleState.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

inline KDKPtr<KGSImage> SolidImage(uint32_t width, uint32_t height, uint32_t argb)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
    KDKPtr<KGSBitmapImage> image;
    if (!KWSGraphicsFactory()->CreateBitmapImage(width, height, pixels.data(), &image)) return {};
    return KDKPtr<KGSImage>(image.Get());
}

// The centre pixel of an image; 0 for none.
inline uint32_t CentreColour(KGSImage* image)
{
    if (image == nullptr) return 0;
    const std::vector<uint32_t> pixels = KWSImagePixels(image);
    if (pixels.empty()) return 0;
    return pixels[(image->GetHeight() / 2) * image->GetWidth() + image->GetWidth() / 2];
}
