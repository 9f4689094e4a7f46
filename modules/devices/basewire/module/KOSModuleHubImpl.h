// KOSModuleHubImpl: the module object of basewire. It registers the hub protocol factory (HID
// links) with the device source.
#pragma once

#include <string>

#include "KBSHubProtocolImpl.h"
#include "kdk/KDKModuleObject.h"

class KBSHubProtocolFactoryImpl final : public KOSRefCounted<KBSHubProtocolFactory, KOSAtomicCount> {
public:
    // `firmwareFolder`: where the protocols look for firmware images (empty: nowhere).
    explicit KBSHubProtocolFactoryImpl(std::string firmwareFolder) : m_firmwareFolder(std::move(firmwareFolder)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSHubProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return KBS_CONNECTION_HID; }
    bool CreateProtocol(KBSHubProtocol** out) override
    {
        auto* protocol = new KBSHubProtocolImpl;
        protocol->SetFirmwareFolder(m_firmwareFolder);
        *out = protocol;
        return true;
    }

private:
    const std::string m_firmwareFolder;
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
