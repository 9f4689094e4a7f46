// What the SDK needs of the multimedia system to attach it to a module: the ids of the four
// services the multimedia module registers, the calls the SDK makes on them, and the clip and
// player that windows and the object model use.
//
// The multimedia module takes these declarations over into its own header (with the operations
// and the order it specifies); the SDK then includes that header instead and adapts its call. One
// interface is never defined twice in one deliverable: the change that declares it there deletes
// it here.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KMSMultimediaFactory, "{C9EBC863-6491-444B-975E-CF78841BDC56}");
KOS_DEFINE_ID(IID_KMSMultimediaManager, "{A49F83EA-6536-4A42-BFF3-EED72136D01D}");
KOS_DEFINE_ID(IID_KMSMultimediaSystem, "{FCED479C-749B-4B50-9EAD-CBCAFE37C9DC}");
KOS_DEFINE_ID(IID_KMSAudioManager, "{4C448897-92B7-4EEE-8378-0957AF17108A}");

class KOSList;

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

// A player of clips: it lays its content out in an area, draws it and takes the input of the
// window that hosts it (Open, then Play).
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

class KMSMultimediaFactory : public KOSInterface {
public:
    // A new clip (one reference for the caller) for the clip stored under `id` in the clip store;
    // false when no stored file has that id.
    virtual bool OpenClip(const GUID* id, KMSMultimediaClip** out) = 0;
    // A new clip for a media file (`entry` null) or for the member `entry` of the zip package at
    // `path`; `extension` names its kind (lower case, no full stop); `prepareNow` readies the
    // playable file at once. False when the content cannot be used.
    virtual bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool prepareNow,
                            KMSMultimediaClip** out) = 0;
    // A new player (one reference for the caller) with no clip open.
    virtual bool CreatePlayer(KMSMultimediaPlayer** out) = 0;
};

// Kinds of media files (the kind bits of the supported-extension table).
inline constexpr uint32_t KMS_MEDIA_SOUND = 0x1;
inline constexpr uint32_t KMS_MEDIA_VIDEO = 0x2;
inline constexpr uint32_t KMS_MEDIA_ANIMATION = 0x4;

class KMSMultimediaManager : public KOSInterface {
public:
    // A new list (one reference for the caller) of KOSString file extensions, those of the
    // supported-extension table whose kind bits all lie within `kindMask`; `flag` is 1.
    virtual bool GetSupportedExtensions(uint32_t kindMask, KOSList** out, uint32_t flag) = 0;
    // The id the clip was stored under in the clip store; false (out unchanged) for a clip never
    // stored.
    virtual bool GetClipId(KMSMultimediaClip* clip, GUID* out) = 0;
};
class KMSAudioManager : public KOSInterface {};

class KMSMultimediaSystem : public KOSInterface {
public:
    // The multimedia system's own object, with a reference for the caller; false (out null) when
    // there is none.
    virtual bool GetSystemObject(KOSInterface** out) = 0;
};
