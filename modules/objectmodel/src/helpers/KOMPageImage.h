// Page pictures and the progress event of the serializers: free functions without state.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

class KGSImage;
class KGSImageManager;
class KOMObject;

// The image manager of the module, borrowed; set while the module is initialized (tests set
// their own). RenderPageImage finds the image type of an extension through it.
extern KGSImageManager* KOMModuleImageManager;

// The progress record of the serializers (group 8, code 0).
struct KOM_SERIALIZER_STATUS : KOS_EVENT_DATA {
    uint32_t percent; // (current - 1) * 100 / total; 0 when total is 0
    uint32_t state;   // 1 loading, 2 saving, KOM_SAVE_STATE_TEXTS_CUT once after a save
    uint32_t total;   // steps of the operation; 0 when not counted
    uint32_t current; // the step now starting, from 1; 0 when not counted
};

// Draws `page` into a new picture and writes it to `path` in the image type whose extension list
// holds `extension`. A width or height of 0 takes the page rectangle's bottom-right corner; the
// page's bounds are fitted into the size with their aspect ratio kept (the smaller side shrinks),
// their top-left corner at the picture's top-left. `vector` records a metafile instead, whose size
// is what the page draws. Takes over one reference to `path` (null: empty text).
//
// True only when the picture was written completely and the file closed. An extension no image
// type lists, a page with empty bounds, or a file that cannot be opened gives false and leaves the
// path as it was; a failed write or close removes the half-written file.
bool RenderPageImage(uint32_t width, uint32_t height, KOMObject* page, KOSString* path, bool smoothing, bool vector,
                     const char16_t* extension);

// A new 32-bit bitmap of `source`'s pixel size with `source` drawn over transparent black; false
// (out null) without a source or when it cannot be made.
bool CreateImageFromBitmap(KGSImage* source, KGSImage** out);

// Sends a KOM_SERIALIZER_STATUS event to `listener` on this thread; nothing without a listener.
void NotifySerializerStatus(KOSEventListener* listener, uint32_t current, uint32_t total, uint32_t state);
