// The image object's face: a picture stretched over the object's rectangle.
#pragma once

#include "kom/KOMObject.h"

class KGSImage;

KOS_DEFINE_ID(IID_KOMImageObject, "{95D51E89-4943-4502-A8A8-A5FEDB4D20DD}");

// Metadata key the editor reads to keep an object's proportions while it is resized (one byte, 1).
inline constexpr const char16_t* KOM_METADATA_FIXED_ASPECT_RATIO = u"FIXED_ASPECT_RATIO";

class KOMImageObject : public KOMObject {
public:
    // The shared picture, lent without a reference: valid while the caller holds the object.
    virtual bool GetImage(KGSImage** out) = 0;
};
