// KOSModuleHubImpl: the module object of basewire. It registers the hub protocol factory (HID
// links) with the device source.
#pragma once

#include "KBSHubProtocolImpl.h"
#include "kdk/KDKModuleObject.h"

class KBSHubProtocolFactoryImpl final : public KOSRefCounted<KBSHubProtocolFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSHubProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return KBS_CONNECTION_HID; }
    bool CreateProtocol(KBSHubProtocol** out) override
    {
        *out = new KBSHubProtocolImpl;
        return true;
    }
};

class KOSModuleHubImpl final : public KDKModuleObject {
public:
    explicit KOSModuleHubImpl(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;

private:
    ~KOSModuleHubImpl() override = default;

    KDKPtr<KBSDeviceSource> m_source;
    KDKPtr<KBSHubProtocolFactoryImpl> m_factory;
};
