// Test stand-ins for the multimedia system's interfaces: every operation answers nothing, so a
// test's fake overrides only what the code under test reads. Counting and QueryInterface are left
// to the fake.
#pragma once

#include "kdk/KDKMultimediaDeclarations.h"

namespace unused_multimedia {
template <class T>
bool None(T** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}
} // namespace unused_multimedia

class UnusedPlayerOperations : public KMSMultimediaPlayer {
public:
    KMS_SIZE GetSize() override { return {0, 0}; }
    bool SetSize(KMS_SIZE) override { return false; }
    bool ModifyFlags(uint32_t, uint32_t) override { return false; }
    uint32_t GetFlags() override { return 0; }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_FAILED; }
    bool Close() override { return false; }
    bool Play() override { return false; }
    bool Pause() override { return false; }
    bool Stop() override { return false; }
    int32_t GetState() override { return -1; }
    bool CanSeek() override { return false; }
    uint32_t GetDuration() override { return 0; }
    bool SetPosition(uint32_t) override { return false; }
    uint32_t GetPosition() override { return 0; }
    bool FastForward() override { return false; }
    bool Rewind() override { return false; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void Draw(KGSGraphics*) override {}
    void OnMouseMove(uint8_t, float, float) override {}
    void OnMouseDown(uint8_t, float, float) override {}
    void OnMouseUp(uint8_t, float, float) override {}
    void OnMouseClick(uint8_t, float, float) override {}
    void OnMouseDoubleClick(uint8_t, float, float) override {}
    void OnKeyDown(uint8_t) override {}
    void OnKeyUp(uint8_t) override {}
    void OnChar(char16_t) override {}
    void OnFocusChanged(bool) override {}
    bool SetProperty(const char16_t*, const char16_t*) override { return false; }
    bool GetProperty(const char16_t*, KOSString** value) override { return unused_multimedia::None(value); }
    bool SendCommand(const char16_t*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override { return unused_multimedia::None(out); }
};

class UnusedClipOperations : public KMSMultimediaClip {
public:
    bool WriteTo(KOSIO*, const char16_t*) override { return false; }
    int32_t GetKind() override { return -1; }
    bool GetExtension(KOSString** out) override { return unused_multimedia::None(out); }
    bool IsReady() override { return false; }
    bool Prepare(KOSEventListener*) override { return false; }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        unused_multimedia::None(out);
        return 2;
    }
    KOSIO* OpenStream() override { return nullptr; }
};

class UnusedFactoryOperations : public KMSMultimediaFactory {
public:
    bool CreateAudioClip(KOSIO*, const char16_t*, KMSAudioClip** out) override { return unused_multimedia::None(out); }
    bool CreateAudioClipFromFile(const char16_t*, const char16_t*, const char16_t*, KMSAudioClip** out) override
    {
        return unused_multimedia::None(out);
    }
    bool OpenClip(const GUID*, KMSMultimediaClip** out) override { return unused_multimedia::None(out); }
    bool CreateClip(const char16_t*, const char16_t*, const char16_t*, bool, KMSMultimediaClip** out) override
    {
        return unused_multimedia::None(out);
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override { return unused_multimedia::None(out); }
};

class UnusedManagerOperations : public KMSMultimediaManager {
public:
    bool GetSupportedTypes(uint32_t, KOSList** out) override { return unused_multimedia::None(out); }
    bool IsSupportedType(const char16_t*) override { return false; }
    bool GetPlayers(KOSList** out) override { return unused_multimedia::None(out); }
    bool StoreClip(const GUID*, KMS_CLIP_VERSION, KMSMultimediaClip*) override { return false; }
    bool Reserved1(void*) override { return false; }
    bool GetClipId(KMSMultimediaClip*, GUID*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override { return unused_multimedia::None(out); }
};

class UnusedAudioManagerOperations : public KMSAudioManager {
public:
    bool RegisterSerializerCallback(KMSAudioSerializerCallback*) override { return false; }
    bool UnregisterSerializerCallback(const char16_t*) override { return false; }
    bool GetSerializerExtensions(uint32_t, KOSList** out) override { return unused_multimedia::None(out); }
    bool IsSerializerRegistered(const char16_t*, uint32_t) override { return false; }
};

class UnusedAudioClipOperations : public KMSAudioClip {
public:
    bool Clone(KOSObject** out) override { return unused_multimedia::None(out); }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSAudioClip; }
    bool SaveTo(KOSIO*, const char16_t*) override { return false; }
};
