// The multimedia system's clip and player, as the object model and its views use them. They
// belong to the multimedia module; the module takes these declarations over when it is built,
// and this header then includes its header instead.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"

class KGSGraphics;
class KGSImage;
class KOSIO;
class KOSString;

KOS_DEFINE_ID(IID_KMSMultimediaClip, "{19740904-F86A-437A-BDAF-026C73B42E74}");
// Events of players and clips.
KOS_DEFINE_ID(KMS_EVENT_TYPE_MULTIMEDIA, "{29F26898-921D-4460-BF56-5527DD0AB0A1}");

// A media clip (video, sound, animation). Clone answers the clip itself; Compare answers 0 for the
// same clip, otherwise orders by type id, then by the clip's content naming.
class KMSMultimediaClip : public KOSObject {
public:
    // `what` "FILENAME": the path of the clip's content as UTF-16 with its terminating zero;
    // null or anything else: the content itself. True when all of it was written.
    virtual bool WriteTo(KOSIO* destination, const char16_t* what) = 0;
    // A new string: the extension of the clip's playable content (lower case, no full stop).
    virtual bool GetExtension(KOSString** out) = 0;
    // 0 and the clip's preview picture, lent without a reference (the clip keeps it), or 2 when
    // the clip cannot give one. `out` may be null to have the preview made only. `parameters`
    // go to the player that draws the preview; null for none.
    virtual uint32_t GetPreviewImage(KGSImage** out, const char16_t* parameters) = 0;
};

class KMSMultimediaPlayer : public KOSInterface {
public:
    virtual bool Open(KMSMultimediaClip* clip, const char16_t* name) = 0;
    virtual bool Play() = 0;
    // The area the player lays out and draws in.
    virtual void SetSize(uint32_t width, uint32_t height) = 0;
    virtual void Draw(KGSGraphics* graphics) = 0;
    // options = (options | add) & ~remove.
    virtual void ModifyOptions(uint32_t add, uint32_t remove) = 0;
    // Where the player casts its events (group 2 code 0: new content to draw).
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    // Mouse input in the hosting window's client coordinates.
    virtual void OnMouseMove(uint32_t key, int32_t x, int32_t y) = 0;
    virtual void OnMouseDown(uint32_t key, int32_t x, int32_t y) = 0;
    virtual void OnMouseUp(uint32_t key, int32_t x, int32_t y) = 0;
    virtual void OnMouseClick(uint32_t key, int32_t x, int32_t y) = 0;
    virtual void OnMouseDoubleClick(uint32_t key, int32_t x, int32_t y) = 0;
    virtual void OnKeyDown(uint32_t key) = 0;
    virtual void OnKeyUp(uint32_t key) = 0;
    virtual void OnChar(char16_t character) = 0;
};
