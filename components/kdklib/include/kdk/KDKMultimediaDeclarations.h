// What the SDK needs of the multimedia system to attach it to a module: the ids of the four
// services the multimedia module registers, and the calls the SDK makes on them.
//
// The multimedia module takes these declarations over into its own header (with the operations
// and the order it specifies); the SDK then includes that header instead and adapts its call. One
// interface is never defined twice in one deliverable: the change that declares it there deletes
// it here.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KMSMultimediaFactory, "{C9EBC863-6491-444B-975E-CF78841BDC56}");
KOS_DEFINE_ID(IID_KMSMultimediaManager, "{A49F83EA-6536-4A42-BFF3-EED72136D01D}");
KOS_DEFINE_ID(IID_KMSMultimediaSystem, "{FCED479C-749B-4B50-9EAD-CBCAFE37C9DC}");
KOS_DEFINE_ID(IID_KMSAudioManager, "{4C448897-92B7-4EEE-8378-0957AF17108A}");

class KOSList;
class KMSMultimediaClip;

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
