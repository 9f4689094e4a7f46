// The registry of image types: MIME type -> capabilities, description, extensions, serializer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KGSCommon.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSThread.h"

// What the manager keeps for one registered type.
struct KGS_IMAGE_SERIALIZER_INFO {
    uint32_t flags;
    std::u16string description;
    std::vector<std::u16string> extensions; // without dots, as registered
    KGSImageSerializerCallback* serializer;  // borrowed: serializers outlive their registration
};

class KGSImageManagerImpl final : public KGSRefCounted<KGSImageManager> {
public:
    // `eventType` is the module's number for the graphics event type.
    explicit KGSImageManagerImpl(uint32_t eventType);

    bool QueryInterface(const GUID* id, void** out) override;
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;
    bool RegisterImageType(const char16_t* mimeType, const char16_t* description, KOSCollection* extensions,
                           uint32_t flags, KGSImageSerializerCallback* serializer, uint32_t reserved) override;
    bool UnregisterImageType(const char16_t* mimeType) override;
    bool GetImageTypes(uint32_t flags, KOSList** out, uint32_t reserved) override;
    bool GetImageTypeForExtension(const char16_t* extension, KOSString** out) override;
    bool GetImageTypeDescription(const char16_t* mimeType, KOSString** out) override;
    bool GetImageTypeExtensions(const char16_t* mimeType, KOSList** out, uint32_t reserved) override;
    bool IsImageType(const char16_t* mimeType, uint32_t flags) override;

    // The serializer of a registered type; null otherwise. Borrowed.
    KGSImageSerializerCallback* GetSerializer(const char16_t* mimeType);

private:
    void CastTypeEvent(uint32_t code, const std::u16string& mimeType);

    KDKPtr<KOSThreadSync> m_lock;
    KDKPtr<KOSEventCasterControl> m_caster;
    uint32_t m_eventType;
    // Ordinal order of the MIME types, as the core's string map enumerates them.
    std::map<std::u16string, KGS_IMAGE_SERIALIZER_INFO> m_types;
};

// The module's image manager while the module is initialized; null otherwise. Borrowed.
KGSImageManagerImpl* KGSGetImageManager();
void KGSSetImageManager(KGSImageManagerImpl* manager);
