// KOSModuleHubDeviceImpl: the module object of basestation. Initialize registers the hub manager
// and the hub factory in the root; the graphics, window and help systems are each tolerated when
// missing (without graphics, hub devices have no icons; without windows, there is no page).
#pragma once

#include "kdk/KDKModuleObject.h"

class KHDHubManagerImpl;
class KHDHubFactoryImpl;
class KHDHubSettingsWindow;

class KOSModuleHubDeviceImpl final : public KDKModuleObject {
public:
    explicit KOSModuleHubDeviceImpl(KOSRoot* root);

    // With the window system: the classroom devices page of the settings window, from start to stop.
    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;

private:
    ~KOSModuleHubDeviceImpl() override;

    KHDHubManagerImpl* m_manager = nullptr;
    KHDHubFactoryImpl* m_factory = nullptr;
    KHDHubSettingsWindow* m_page = nullptr;
    bool m_eventManagers = false;
};
