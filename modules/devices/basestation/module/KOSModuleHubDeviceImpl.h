// KOSModuleHubDeviceImpl: the module object of basestation. Initialize registers the hub manager
// and the hub factory in the root; the graphics, window and help systems are each tolerated when
// missing (without graphics, hub devices have no icons).
#pragma once

#include "kdk/KDKModuleObject.h"

class KHDHubManagerImpl;
class KHDHubFactoryImpl;

class KOSModuleHubDeviceImpl final : public KDKModuleObject {
public:
    explicit KOSModuleHubDeviceImpl(KOSRoot* root);

    bool Start() override { return true; }
    bool Stop() override { return true; }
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
};
