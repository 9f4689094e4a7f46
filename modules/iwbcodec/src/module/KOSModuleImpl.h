// KOSModuleImpl: the module object of the IWB exchange format. Initialize registers the IWB
// serializer with the object model's serializer manager; the module provides no service, but a
// program that needs serializers (IID_KOMSerializer) activates it.
#pragma once

#include "KOMBECTASerializerImpl.h"
#include "kdk/KDKModuleObject.h"
#include "kgs/KGSImageManager.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool ProvidesClass(const GUID* id) override;
    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The graphics and multimedia systems, then the serializer manager and the object factory.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    // False, nothing registered, when a system or either object-model service is missing.
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KOSModuleImpl() override = default;
    KDKPtr<KOMObjectFactory> m_factory;
    KDKPtr<KOMSerializerManager> m_manager;
    KDKPtr<KGSImageManager> m_images;
    KDKPtr<KOMBECTASerializerImpl> m_serializer;
};
