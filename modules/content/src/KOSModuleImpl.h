// KOSModuleImpl: the module object of the activity wizard stand-in. It registers an activity
// wizard factory whose wizard windows answer every run with a cancel and build no page, so that
// the editor, which requires the factory in every process, loads before the wizard exists.
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kic/KICActivityWizard.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KOSModuleImpl() override = default;
    KDKPtr<KICActivityWizardFactory> m_factory;
};
