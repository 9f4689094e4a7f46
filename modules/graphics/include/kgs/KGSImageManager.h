// The registry of image types by MIME type, and the serializer callback each type is read and
// written through. The manager is a service of the graphics module; it casts image-type events
// (group 0; code 0 registered, 1 unregistered; the MIME type as data) of the graphics event type.
#pragma once

#include <cstdint>

#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSIO.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KGSImageManager, "{C03A736B-3849-4820-8F6F-5E850B442133}");
// The event type of image events.
KOS_DEFINE_ID(KGS_EVENT_TYPE_GRAPHICS, "{796B2A39-53AD-47D0-AAF4-909AA7E35541}");

// The record of an image-type event: the MIME type, valid while the event is cast.
struct KGS_IMAGE_TYPE_EVENT_DATA : KOS_EVENT_DATA {
    const char16_t* mimeType;
};
inline constexpr uint32_t KGS_EVENT_IMAGE_TYPE_REGISTERED = 0;
inline constexpr uint32_t KGS_EVENT_IMAGE_TYPE_UNREGISTERED = 1;

// Capabilities of an image type.
inline constexpr uint32_t KGS_IMAGE_READ_BITMAP = 0x1;
inline constexpr uint32_t KGS_IMAGE_WRITE_BITMAP = 0x2;
inline constexpr uint32_t KGS_IMAGE_READ_VECTOR = 0x4;
inline constexpr uint32_t KGS_IMAGE_WRITE_VECTOR = 0x8;

// Reads and writes one file format. Not reference counted: a serializer outlives its
// registration.
class KGSImageSerializerCallback {
public:
    // On success `out` holds the new image with one reference for the caller.
    virtual bool Read(KOSIO* stream, KGSImage** out) = 0;
    virtual bool Write(KGSImage* image, KOSIO* stream) = 0;

protected:
    ~KGSImageSerializerCallback() = default;
};

class KGSImageManager : public KOSEventCaster {
public:
    // False, changing nothing, when the type is registered already. `extensions` holds strings
    // (without dots), copied in order. `reserved` is not read.
    virtual bool RegisterImageType(const char16_t* mimeType, const char16_t* description, KOSCollection* extensions,
                                   uint32_t flags, KGSImageSerializerCallback* serializer, uint32_t reserved) = 0;
    virtual bool UnregisterImageType(const char16_t* mimeType) = 0;
    // A new list of the MIME types whose flags share a bit with `flags` (every type for 0).
    virtual bool GetImageTypes(uint32_t flags, KOSList** out, uint32_t reserved) = 0;
    // The first type with exactly that extension (case-sensitive).
    virtual bool GetImageTypeForExtension(const char16_t* extension, KOSString** out) = 0;
    virtual bool GetImageTypeDescription(const char16_t* mimeType, KOSString** out) = 0;
    virtual bool GetImageTypeExtensions(const char16_t* mimeType, KOSList** out, uint32_t reserved) = 0;
    // Registered, with every bit of `flags`.
    virtual bool IsImageType(const char16_t* mimeType, uint32_t flags) = 0;
};
