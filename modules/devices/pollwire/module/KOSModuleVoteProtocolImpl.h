// KOSModuleVoteProtocolImpl: the module object of pollwire. Initialize registers the vote pad
// protocol's factory (connection type 0x30000) with the device source.
#pragma once

#include "KBSVoteProtocolImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleVoteProtocolImpl final : public KDKModuleObject {
public:
    explicit KOSModuleVoteProtocolImpl(KOSRoot* root);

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
    ~KOSModuleVoteProtocolImpl() override = default;

    KDKPtr<KBSDeviceSource> m_source;
    KDKPtr<KBSVoteProtocolFactoryImpl> m_factory;
};
