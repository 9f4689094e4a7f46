// Audio clips: the common base (count, type-id order), the system-sound clip and the
// stream-backed clip (bytes in memory, a file, or a member of a zip package).
#pragma once

#include <atomic>
#include <string>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSIO.h"

class KMSAudioClipImpl : public KMSAudioClip {
public:
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // A clip is never copied: the clip itself.
    bool Clone(KOSObject** out) override;

protected:
    KMSAudioClipImpl() = default;
    ~KMSAudioClipImpl() override = default;
    // -1, 0 or 1 by address: 1 when the other lies at a lower address.
    int32_t ByAddress(const void* other) const { return other < static_cast<const void*>(this) ? 1 : -1; }

private:
    std::atomic<uint32_t> m_refCount{1};
};

class KMSSysAudioClipImpl final : public KMSAudioClipImpl {
public:
    explicit KMSSysAudioClipImpl(const char16_t* name);
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &KMS_TYPE_SYSTEM_AUDIO_CLIP; }
    bool SaveTo(KOSIO*, const char16_t*) override { return false; }

    const std::u16string& GetName() const { return m_name; }
    // The system sound's alias ("Asterisk", "Question", "Exclamation", "Critical Stop"); null for a
    // name that is not one of the four.
    const char16_t* GetAlias() const { return m_alias; }
    // The entry of the module's package holding the sound; null with the alias.
    const char16_t* GetSoundEntry() const { return m_entry; }

private:
    std::u16string m_name;
    const char16_t* m_alias = nullptr;
    const char16_t* m_entry = nullptr;
};

class KMSIOAudioClipImpl final : public KMSAudioClipImpl {
public:
    // From the rest of `stream` (copied now; a failed copy keeps what was copied).
    KMSIOAudioClipImpl(KOSIO* stream, const char16_t* extension);
    // From a file, or the member `entry` (may be null) of the zip package at `path`; nothing is
    // opened yet.
    KMSIOAudioClipImpl(const char16_t* path, const char16_t* entry, const char16_t* extension);

    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &KMS_TYPE_IO_AUDIO_CLIP; }
    bool SaveTo(KOSIO* destination, const char16_t* extension) override;

    // A new stream at the sound's first byte (one reference to the caller); null when it
    // cannot be opened.
    KOSIO* OpenStream();
    const std::u16string& GetExtension() const { return m_extension; }

private:
    bool m_hasPath = false;
    std::u16string m_path;
    bool m_hasEntry = false;
    std::u16string m_entry;
    std::u16string m_extension;
    KDKPtr<KOSIO> m_data;
};
