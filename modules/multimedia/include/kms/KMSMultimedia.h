// The multimedia system's interfaces: the services the multimedia module registers in the root
// (system, factory, manager, audio manager), the audio clips and player, the media clips and the
// players of media clips, and the event type they cast on.
//
// Ownership follows the core's rules (kos/KOSInterface.h): Create..., Open..., Get... through an
// out pointer hand one reference to the caller unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSInterface.h"
#include "kos/KOSResourceTables.h"

class KGSGraphics;
class KGSImage;
class KOSIO;
class KOSString;

KOS_DEFINE_ID(IID_KMSMultimediaSystem, "{FCED479C-749B-4B50-9EAD-CBCAFE37C9DC}");
KOS_DEFINE_ID(IID_KMSMultimediaFactory, "{C9EBC863-6491-444B-975E-CF78841BDC56}");
KOS_DEFINE_ID(IID_KMSMultimediaManager, "{A49F83EA-6536-4A42-BFF3-EED72136D01D}");
KOS_DEFINE_ID(IID_KMSAudioManager, "{4C448897-92B7-4EEE-8378-0957AF17108A}");
KOS_DEFINE_ID(IID_KMSMultimediaClip, "{19740904-F86A-437A-BDAF-026C73B42E74}");
KOS_DEFINE_ID(IID_KMSMultimediaPlayer, "{D058B264-B9C2-4384-AB7B-1468AFB8184A}");
KOS_DEFINE_ID(IID_KMSAudioClip, "{66D70104-DE32-4A0A-940A-D381AEFB984F}");
KOS_DEFINE_ID(IID_KMSAudioPlayer, "{375FF5DE-65FE-4233-A1B5-DFB0A3ADE409}");
KOS_DEFINE_ID(IID_KMSAudioClipTable, "{71F0EF24-3C23-4F5B-B17B-5A42A7BE9E72}");
// The network stream factory another module may register; the multimedia module never calls it.
KOS_DEFINE_ID(IID_KMSNetworkStreamFactory, "{9947A5B6-AFB2-4372-AEB9-4728FE585539}");
// Type ids of the two audio clip kinds.
KOS_DEFINE_ID(KMS_TYPE_SYSTEM_AUDIO_CLIP, "{8404C3C5-7FB0-420A-A17B-30D73356EA94}");
KOS_DEFINE_ID(KMS_TYPE_IO_AUDIO_CLIP, "{1A014EC8-EEC4-4362-8123-27070DFA0CBB}");

// Events of players and clips: code KOSMakeEventCode(type, group, code) with
//   group 0 code 0 player opened, 0/1 player closed (manager's source, KMS_PLAYER_EVENT_DATA);
//   group 1 code 0 playback state changed; group 2 code 0 redraw requested (KMS_REDRAW_EVENT_DATA),
//   2/1 property changed (KMS_PROPERTY_EVENT_DATA): first on the player's source, then on the
//   manager's; group 3 code 0 conversion progress (KMS_PROGRESS_EVENT_DATA), handed straight to
//   one listener.
KOS_DEFINE_ID(KMS_EVENT_TYPE_MULTIMEDIA, "{29F26898-921D-4460-BF56-5527DD0AB0A1}");

class KMSMultimediaPlayer;

struct KMS_PLAYER_EVENT_DATA : KOS_EVENT_DATA {
    KMSMultimediaPlayer* player; // the proxy
    KOSEventAccessorProc playerAccessor;
};
struct KMS_REDRAW_EVENT_DATA : KMS_PLAYER_EVENT_DATA {
    uint8_t flag; // 0 in every event the module casts
};
struct KMS_PROPERTY_EVENT_DATA : KMS_PLAYER_EVENT_DATA {
    KOSString* what; // "KMS_PROPERTY_CHANGED"
    KOSEventAccessorProc whatAccessor;
    KOSString* name;
    KOSEventAccessorProc nameAccessor;
};
struct KMS_PROGRESS_EVENT_DATA : KOS_EVENT_DATA {
    void* unused1;
    void* unused2;
    uint32_t value; // percent
};

// Kinds of media (the supported-type table and the clips): 1 sound, 2 video, 4 Flash movie, 8 the
// vote question display ("kvq").
inline constexpr uint32_t KMS_MEDIA_SOUND = 0x1;
inline constexpr uint32_t KMS_MEDIA_VIDEO = 0x2;
inline constexpr uint32_t KMS_MEDIA_ANIMATION = 0x4;
inline constexpr uint32_t KMS_MEDIA_QUESTION = 0x8;

// An audio clip: a system sound or the bytes of a sound. Clone answers the clip itself.
class KMSAudioClip : public KOSObject {
public:
    // Writes the sound in the form of `extension`, which must be the clip's own; false for a
    // system sound.
    virtual bool SaveTo(KOSIO* destination, const char16_t* extension) = 0;
};

// The contract of an audio serializer callback. Not counted: whoever registers one keeps it
// alive until it has unregistered it.
class KMSAudioSerializerCallback {
public:
    virtual ~KMSAudioSerializerCallback() = default;
    // A new string with the lowercase extension served.
    virtual bool GetExtension(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    // Bit 0x1 and bit 0x2 choose the audio manager's two maps (0x2: clips are made by it).
    virtual uint32_t GetCapabilities() = 0;
    // A clip holding a copy of the rest of the stream.
    virtual bool CreateClip(KOSIO* stream, KMSAudioClip** out) = 0;
    // A clip that reads the file, or the member `entry` of the zip package at `path`, when played.
    virtual bool CreateClipFromFile(const char16_t* path, const char16_t* entry, KMSAudioClip** out) = 0;
    virtual bool SaveClip(KMSAudioClip* clip, KOSIO* destination) = 0;
};

// The module's one player of short sounds. Any thread may call it; every operation is
// serialised with the others.
class KMSAudioPlayer : public KOSInterface {
public:
    // Loudspeaker volume in percent (value / maximum x 100); 0 without a mixer.
    virtual uint32_t GetVolume() = 0;
    virtual bool IsMuted() = 0;
    virtual bool IsEnabled() = 0;
    virtual bool SetVolume(uint32_t percent) = 0;
    virtual bool SetMute(bool mute) = 0;
    // Disabling stops a running play; plays of a disabled player answer true without sound.
    virtual bool SetEnabled(bool enable) = 0;
    // Flags: KMS_PLAY_SYNCHRONOUS (returns when done), KMS_PLAY_REPEAT (until Stop); not both.
    virtual bool PlayClip(KMSAudioClip* clip, uint32_t flags) = 0;
    // Plays the calling thread's queue; false when this thread has none.
    virtual bool PlayQueue(uint32_t flags) = 0;
    virtual bool Stop() = 0;
    // Appends the clip to the calling thread's queue.
    virtual bool Enqueue(KMSAudioClip* clip) = 0;
    virtual bool ClearQueue() = 0;
};
inline constexpr uint32_t KMS_PLAY_SYNCHRONOUS = 0x1;
inline constexpr uint32_t KMS_PLAY_REPEAT = 0x2;

// A clip store version: major, minor, build (reserved unused).
struct KMS_CLIP_VERSION {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t reserved;
};

// A media clip (sound, video, Flash movie) a document embeds. Clone answers the clip itself;
// Compare answers 0 for equal content.
class KMSMultimediaClip : public KOSObject {
public:
    // `what` "FILENAME": the path of the content as UTF-16 with its terminating zero; null or
    // anything else: the content itself. True when all of it was written.
    virtual bool WriteTo(KOSIO* destination, const char16_t* what) = 0;
    // 1 sound, 2 video, 4 Flash movie, -1 none.
    virtual int32_t GetKind() = 0;
    // A new string: the extension of the clip's playable content (lower case, no full stop).
    virtual bool GetExtension(KOSString** out) = 0;
    virtual bool IsReady() = 0;
    // Readies the playable file (a copy of the content); conversion-progress events go to
    // `listener` (may be null). True when ready.
    virtual bool Prepare(KOSEventListener* listener) = 0;
    // 0 and the preview picture, lent without a reference (the clip keeps it), or 2 when the clip
    // cannot give one. `out` may be null to have the preview made only.
    virtual uint32_t GetPreviewImage(KGSImage** out, const char16_t* parameters) = 0;
    // A new stream open for reading on the content; null when there is none.
    virtual KOSIO* OpenStream() = 0;
};

// Sizes of players: floats in the player's own coordinates.
struct KMS_SIZE {
    float width;
    float height;
};

// Player flags (ModifyFlags) set by hosts.
inline constexpr uint32_t KMS_PLAYER_FLAG_1 = 0x1;
inline constexpr uint32_t KMS_PLAYER_FLAG_2 = 0x2;
inline constexpr uint32_t KMS_PLAYER_LOOP = 0x4; // a clip that reached its end starts again

// Open results.
inline constexpr uint32_t KMS_OPEN_OK = 0;
inline constexpr uint32_t KMS_OPEN_NO_PLUGIN = 1;
inline constexpr uint32_t KMS_OPEN_FAILED = 2;

// A player of media clips. The players other modules receive are proxies that run every call on
// the player's own thread.
class KMSMultimediaPlayer : public KOSInterface {
public:
    virtual KMS_SIZE GetSize() = 0;
    virtual bool SetSize(KMS_SIZE size) = 0;
    // flags = (flags | set) & ~clear.
    virtual bool ModifyFlags(uint32_t set, uint32_t clear) = 0;
    virtual uint32_t GetFlags() = 0;
    // KMS_OPEN_OK, KMS_OPEN_NO_PLUGIN or KMS_OPEN_FAILED.
    virtual uint32_t Open(KMSMultimediaClip* clip, const char16_t* parameters) = 0;
    virtual bool Close() = 0;
    virtual bool Play() = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    // 0 stopped, 1 playing, 2 paused, -1 undetermined.
    virtual int32_t GetState() = 0;
    virtual bool CanSeek() = 0;
    // Milliseconds.
    virtual uint32_t GetDuration() = 0;
    virtual bool SetPosition(uint32_t milliseconds) = 0;
    virtual uint32_t GetPosition() = 0;
    virtual bool FastForward() = 0;
    virtual bool Rewind() = 0;
    virtual bool Reserved1() = 0;
    virtual bool Reserved2() = 0;
    virtual bool Reserved3() = 0;
    virtual void Draw(KGSGraphics* graphics) = 0;
    // Keys are the window system's key codes (147 left button, 148 right, 149 middle); positions
    // are in the player's own coordinates.
    virtual void OnMouseMove(uint8_t key, float x, float y) = 0;
    virtual void OnMouseDown(uint8_t key, float x, float y) = 0;
    virtual void OnMouseUp(uint8_t key, float x, float y) = 0;
    virtual void OnMouseClick(uint8_t key, float x, float y) = 0;
    virtual void OnMouseDoubleClick(uint8_t key, float x, float y) = 0;
    virtual void OnKeyDown(uint8_t key) = 0;
    virtual void OnKeyUp(uint8_t key) = 0;
    virtual void OnChar(char16_t character) = 0;
    virtual void OnFocusChanged(bool focused) = 0;
    virtual bool SetProperty(const char16_t* name, const char16_t* value) = 0;
    // The out string is cleared first; true when the player filled it.
    virtual bool GetProperty(const char16_t* name, KOSString** value) = 0;
    virtual bool SendCommand(const char16_t* command) = 0;
    // The player's own event source, with a reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
inline constexpr uint8_t KMS_KEY_LEFT_BUTTON = 147;

// The audio side of the module (registered as IID_KMSMultimediaSystem).
class KMSMultimediaSystem : public KOSInterface {
public:
    virtual bool GetAudioPlayer(KMSAudioPlayer** out) = 0;
    // "SND_SYSTEM_INFORMATION", "SND_SYSTEM_QUESTION", "SND_SYSTEM_WARNING", "SND_SYSTEM_ERROR";
    // false (out null) for any other name.
    virtual bool CreateSystemAudioClip(const char16_t* name, KMSAudioClip** out) = 0;
};

class KMSMultimediaFactory : public KOSInterface {
public:
    // A clip with a copy of the rest of the stream, made by the serializer of `extension`.
    virtual bool CreateAudioClip(KOSIO* stream, const char16_t* extension, KMSAudioClip** out) = 0;
    // A clip reading a file or the member `entry` of the zip package at `path`; a null extension
    // is taken, lowercased, from the name after its last full stop.
    virtual bool CreateAudioClipFromFile(const char16_t* path, const char16_t* entry, const char16_t* extension,
                                         KMSAudioClip** out) = 0;
    // The clip stored under `id` in the clip store; false when no stored file has that id.
    virtual bool OpenClip(const GUID* id, KMSMultimediaClip** out) = 0;
    // A clip for a media file (`entry` null) or for the member `entry` of the zip package at
    // `path`; `extension` names its kind (lower case, no full stop); `prepareNow` readies the
    // playable file at once. False when the content cannot be used.
    virtual bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool prepareNow,
                            KMSMultimediaClip** out) = 0;
    // A new player proxy with no clip open; the manager lists it until its last outside
    // reference goes.
    virtual bool CreatePlayer(KMSMultimediaPlayer** out) = 0;
};

class KMSAudioManager : public KOSInterface {
public:
    virtual bool RegisterSerializerCallback(KMSAudioSerializerCallback* callback) = 0;
    virtual bool UnregisterSerializerCallback(const char16_t* extension) = 0;
    // A new list of the extensions of the maps the capability bits ask for, each once.
    virtual bool GetSerializerExtensions(uint32_t capabilities, KOSList** out) = 0;
    // True when every asked map holds the extension.
    virtual bool IsSerializerRegistered(const char16_t* extension, uint32_t capabilities) = 0;
};

class KMSMultimediaManager : public KOSInterface {
public:
    // A new list of KOSString extensions whose kind k satisfies (k & kinds) == k, in key order.
    virtual bool GetSupportedTypes(uint32_t kinds, KOSList** out) = 0;
    // Exact comparison: lower case, without the full stop.
    virtual bool IsSupportedType(const char16_t* extension) = 0;
    // A new list of the open player proxies, in the order they were made.
    virtual bool GetPlayers(KOSList** out) = 0;
    // Copies the clip's playable file into the clip store under the id and version; false for a
    // clip stored before or a name already taken.
    virtual bool StoreClip(const GUID* id, KMS_CLIP_VERSION version, KMSMultimediaClip* clip) = 0;
    virtual bool Reserved1(void* value) = 0;
    // The id the clip was stored under; false (out unchanged) for a clip never stored.
    virtual bool GetClipId(KMSMultimediaClip* clip, GUID* out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
