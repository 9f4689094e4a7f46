// KOSModuleBarImpl: the module object of barwire. It registers the capture-bar protocol factory
// with the device source.
#pragma once

#include "KBSProtocolFactoryImpl.h"
#include "KBSProtocolImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleBarImpl final : public KDKModuleObject {
public:
    explicit KOSModuleBarImpl(KOSRoot* root);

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

    KBSProtocolFactoryImpl* Factory() const { return m_factory.Get(); }

private:
    ~KOSModuleBarImpl() override;

    KDKPtr<KBSDeviceSource> m_source;
    KDKPtr<KBSProtocolFactoryImpl> m_factory;
};
