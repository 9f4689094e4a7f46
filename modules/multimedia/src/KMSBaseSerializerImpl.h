// KMSBaseSerializerImpl: the module's built-in audio serializer callback for "mp3": it makes the
// stream-backed clips the audio player plays, and saves their bytes.
#pragma once

#include "kms/KMSMultimedia.h"

class KMSBaseSerializerImpl final : public KMSAudioSerializerCallback {
public:
    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return 3; }
    bool CreateClip(KOSIO* stream, KMSAudioClip** out) override;
    bool CreateClipFromFile(const char16_t* path, const char16_t* entry, KMSAudioClip** out) override;
    bool SaveClip(KMSAudioClip* clip, KOSIO* destination) override;
};
