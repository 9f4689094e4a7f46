// KOSModuleImpl: the module object of mediakit. Initialize makes the audio player, the service
// object and the manager, fills the supported-type table, registers the built-in MP3 serializer,
// the four multimedia services and the AUDIOTABLE property kind; Uninitialize undoes it.
#pragma once

#include <memory>

#include "KMSBaseSerializerImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The graphics system and the resource property manager.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    // The network stream factory: no module registers it and nothing here calls it.
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KOSModuleImpl() override = default;

    std::unique_ptr<KMSBaseSerializerImpl> m_mp3Serializer;
    bool m_registered[4] = {};
    bool m_propertyRegistered = false;
};
