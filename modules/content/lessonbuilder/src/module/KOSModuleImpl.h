// KOSModuleImpl: the activity wizard module (system/lessonbuilder.so). It opens the module's
// package, attaches the graphics, window, multimedia and help systems, registers the wizard
// factory in the root, keeps the repository manager the wizard takes its repositories from and
// registers the clipboard format of dragged activity items.
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kic/KICActivityWizardFactoryImpl.h"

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
