// KOSModuleImpl: the module object of the notebook lesson reader ("smartserializer"). Activated
// with the object model (it answers the serializer id), it files its serializer of "notebook"
// files with the object model's serializer manager while it is initialized.
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMObjectFactory.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The graphics and multimedia systems', the object factory and the serializer manager.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    bool ProvidesClass(const GUID* id) override;

private:
    ~KOSModuleImpl() override = default;

    KDKPtr<KOMObjectFactory> m_factory;
    KDKPtr<KOMSerializerManager> m_serializers;
    KDKPtr<KOMSerializer> m_serializer;
    KDKPtr<KGSImageManager> m_images;
};
