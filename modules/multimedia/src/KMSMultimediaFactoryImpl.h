// KMSMultimediaFactoryImpl: the module's service object. One object, four faces: the audio
// player and system sounds (KMSMultimediaSystem), clips and players (KMSMultimediaFactory), the
// registry of audio serializer callbacks (KMSAudioManager) and the parser of AUDIOTABLE resource
// tables (KOSResourcePropertyFactory). Safe from any thread: the callback maps are used under one
// lock.
#pragma once

#include <atomic>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "kms/KMSMultimedia.h"
#include "kos/KOSResource.h"

class KMSIOAudioClipImpl;

class KMSMultimediaFactoryImpl final : public KMSMultimediaSystem,
                                       public KMSMultimediaFactory,
                                       public KMSAudioManager,
                                       public KOSResourcePropertyFactory {
public:
    KMSMultimediaFactoryImpl() = default;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KMSMultimediaSystem
    bool GetAudioPlayer(KMSAudioPlayer** out) override;
    bool CreateSystemAudioClip(const char16_t* name, KMSAudioClip** out) override;

    // KMSMultimediaFactory
    bool CreateAudioClip(KOSIO* stream, const char16_t* extension, KMSAudioClip** out) override;
    bool CreateAudioClipFromFile(const char16_t* path, const char16_t* entry, const char16_t* extension,
                                 KMSAudioClip** out) override;
    bool OpenClip(const GUID* id, KMSMultimediaClip** out) override;
    bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool prepareNow,
                    KMSMultimediaClip** out) override;
    bool CreatePlayer(KMSMultimediaPlayer** out) override;

    // KMSAudioManager
    bool RegisterSerializerCallback(KMSAudioSerializerCallback* callback) override;
    bool UnregisterSerializerCallback(const char16_t* extension) override;
    bool GetSerializerExtensions(uint32_t capabilities, KOSList** out) override;
    bool IsSerializerRegistered(const char16_t* extension, uint32_t capabilities) override;

    // KOSResourcePropertyFactory
    bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) override;

    // SaveTo of a stream-backed clip: the callback of the clip's extension with bit 0x2 saves it.
    bool SaveAudioClip(KMSIOAudioClipImpl* clip, const std::u16string& extension, KOSIO* destination);

private:
    ~KMSMultimediaFactoryImpl() = default;

    std::atomic<uint32_t> m_refCount{1};
    std::recursive_mutex m_lock; // guards both maps
    // Not owned: whoever registers a callback keeps it alive until it has unregistered it.
    std::map<std::u16string, KMSAudioSerializerCallback*> m_map1; // capability bit 0x1
    std::map<std::u16string, KMSAudioSerializerCallback*> m_map2; // capability bit 0x2: makes clips
};
