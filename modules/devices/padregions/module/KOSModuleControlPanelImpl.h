// KOSModuleControlPanelImpl: the module object of padregions. In the system process it registers
// the control panel manager and its factory, and loads the packages of system/padregions.
#pragma once

#include <string>

#include "kdk/KDKModuleObject.h"

class KCSControlPanelManagerImpl;

class KOSModuleControlPanelImpl final : public KDKModuleObject {
public:
    explicit KOSModuleControlPanelImpl(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // The package folder of the install (system/padregions); empty when it does not exist.
    static std::string PackageFolder();
    KCSControlPanelManagerImpl* Manager() const { return m_manager; }

private:
    ~KOSModuleControlPanelImpl() override;

    KCSControlPanelManagerImpl* m_manager = nullptr;
};
