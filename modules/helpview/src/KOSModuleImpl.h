// KOSModuleImpl: the module object of the help viewer. No deliverable of the suite provides the
// help system service that modules require through their help flag; this module registers one
// (KDKHelpServiceImpl) over the install's help folder, in every process that needs it.
#pragma once

#include "KDKHelpServiceImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    // Registers the help service; false when the id is taken or the install folder is unknown.
    bool Initialize() override;
    // Unregisters the service while the root still holds this module's.
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KOSModuleImpl() override = default;
    KDKPtr<KDKHelpServiceImpl> m_service;
};
