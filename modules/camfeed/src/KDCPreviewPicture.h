// KDCPreviewPicture: the bitmap a camera's preview paints. One bitmap is kept from picture to
// picture and refreshed from the frame sink only when the sink holds a newer picture, so that
// painting thirty pictures a second makes no bitmap (and touches no new memory) per picture.
#pragma once

#include <cstdint>
#include <vector>

#include "KDCFrameSink.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

class KDCPreviewPicture {
public:
    // The bitmap holding the sink's last picture, with a reference for the caller; false (and
    // `*out` untouched) when the sink has none or no bitmap could be made. The bitmap stays this
    // object's: it changes with the next newer picture, so a caller keeping a picture copies it.
    bool Update(const KDCFrameSink& sink, KGSGraphicsFactory* graphics, KGSBitmapImage** out);
    // Forgets the bitmap.
    void Reset();

private:
    KDKPtr<KGSBitmapImage> m_image;
    uint64_t m_number = 0;       // of the picture the bitmap holds; 0 for none
    std::vector<uint32_t> m_rows; // an odd width's rows, packed
};
