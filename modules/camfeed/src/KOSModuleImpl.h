// KOSModuleImpl: the module object of the document camera module. It provides the camera manager
// service (kdc/KDCDocumentCamera.h); its service start starts the manager's watch. Loaded by the
// system program and by the camera view program, which requires the service.
#pragma once

#include "kdk/KDKModuleObject.h"

class KDCDocumentCameraManagerImpl;

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

    KDCDocumentCameraManagerImpl* Manager() const { return m_manager; }

private:
    ~KOSModuleImpl() override;

    KDCDocumentCameraManagerImpl* m_manager = nullptr;
    bool m_registered = false;
};
