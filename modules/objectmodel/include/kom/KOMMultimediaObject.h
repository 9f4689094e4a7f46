// The multimedia object's face: a media clip on a page, shown by a still preview picture.
#pragma once

#include "kom/KOMObject.h"

class KGSImage;
class KMSMultimediaClip;

KOS_DEFINE_ID(IID_KOMMultimediaObject, "{E5203A77-15B3-45DC-8947-21876F07A062}");

// Draw flag of views that paint the clip's live picture themselves: the object draws nothing.
inline constexpr uint32_t KOM_DRAW_LIVE_CLIPS = 0x8000;
// Colour of the preview made for a clip that has no picture of its own.
inline constexpr uint32_t KOM_DEFAULT_PREVIEW_COLOR = 0xFF9FC4FA;

class KOMMultimediaObject : public KOMObject {
public:
    // The shared clip, lent without a reference; fixed for the object's life.
    virtual bool GetClip(KMSMultimediaClip** out) = 0;
    // A copy of the preview picture, with one reference for the caller.
    virtual bool GetPreviewImage(KGSImage** out) = 0;
    // Replaces the preview (change notification group 0, code 5); null changes nothing.
    virtual void SetPreviewImage(KGSImage* image) = 0;
};
