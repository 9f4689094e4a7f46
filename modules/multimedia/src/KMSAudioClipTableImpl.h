// KMSAudioClipTableImpl: the AUDIOTABLE of a resource package, sound name -> entry of the
// package. Filled once while the property is made, read afterwards.
//
//   <RESOURCE><AUDIOTABLE>             (RESOURCE is the root or its child)
//     <AUDIO NAME="CHIME" FILE="sounds/chime.mp3"/>   one sound; both attributes needed
//   </AUDIOTABLE></RESOURCE>
//
// The first declaration of a name wins; the FILE's extension (lowercased) picks the serializer.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "kms/KMSMultimedia.h"
#include "kos/KOSResourceTables.h"

class KMSAudioClipTableImpl final : public KMSAudioClipTable {
public:
    // The resource is not held: it must outlive the table.
    explicit KMSAudioClipTableImpl(KOSResource* resource) : m_resource(resource) {}

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetKind(KOSString** out) override;
    // A new clip with a copy of the sound's entry; false (out null) for an unknown name or a
    // sound that cannot be opened.
    bool GetAudioClip(const char16_t* name, KMSAudioClip** out) override;

    // Reads the resource's document; false when it has no RESOURCE/AUDIOTABLE.
    bool Parse();

private:
    ~KMSAudioClipTableImpl() override = default;

    std::atomic<uint32_t> m_refCount{1};
    KOSResource* m_resource; // not held
    std::map<std::u16string, std::u16string> m_sounds;
};
