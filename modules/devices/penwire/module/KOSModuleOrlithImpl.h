// KOSModuleOrlithImpl: the module object of penwire. It registers the second pen protocol's
// factory (hub links of type 0x20002) and hands each protocol the editor's launch-button
// override when the editor's settings exist in the process.
#pragma once

#include "KBSOrlithProtocolImpl.h"
#include "kdk/KDKModuleObject.h"
#include "kom/KOMSettingsManager.h"

class KBSOrlithProtocolFactoryImpl final : public KOSRefCounted<KBSProtocolFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return KBS_CONNECTION_SECOND_PEN; }
    bool CreateProtocol(KBSProtocol** out) override;

    // Borrowed: the module's, valid while the factory is registered; may be null.
    KOMSettingsManager* settings = nullptr;
};

class KOSModuleOrlithImpl final : public KDKModuleObject {
public:
    explicit KOSModuleOrlithImpl(KOSRoot* root);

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
    ~KOSModuleOrlithImpl() override = default;

    KDKPtr<KBSDeviceSource> m_source;
    KDKPtr<KOMSettingsManager> m_settings;
    KDKPtr<KBSOrlithProtocolFactoryImpl> m_factory;
};
