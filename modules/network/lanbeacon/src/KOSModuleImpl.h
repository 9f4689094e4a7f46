// KOSModuleImpl: the module object of the service advertiser. It registers the service factory
// and the advertiser; the advertiser starts when a client first obtains it and stops with the
// module. It belongs to the system process and needs the network services.
#pragma once

#include "KNSServiceAdvertiserImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return true; }
    bool Stop() override;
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
    KDKPtr<KNSNetworkServices> m_network;
    KDKPtr<KNSServiceAdvertiserImpl> m_advertiser;
    KDKPtr<KNSServiceFactoryImpl> m_factory;
};
