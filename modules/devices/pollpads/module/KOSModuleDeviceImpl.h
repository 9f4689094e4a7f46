// KOSModuleDeviceImpl: the module object of pollpads. Initialize registers the vote device
// manager and factory; the service start makes the manager's message object, the stop stops
// every assessment and lets the bus mirrors go.
#pragma once

#include "kdk/KDKModuleObject.h"

class KVDDeviceManagerImpl;
class KVDDeviceFactoryImpl;

class KOSModuleDeviceImpl final : public KDKModuleObject {
public:
    explicit KOSModuleDeviceImpl(KOSRoot* root);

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

    // Tests: the manager (borrowed; null before Initialize).
    KVDDeviceManagerImpl* Manager() const { return m_manager; }

private:
    ~KOSModuleDeviceImpl() override;

    bool m_systemProcess = false;
    KVDDeviceManagerImpl* m_manager = nullptr;
    KVDDeviceFactoryImpl* m_factory = nullptr;
};
