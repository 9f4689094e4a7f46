// KOSModuleImpl: the module object of streamfeed, whose one service is the device source. It
// asks the loader for every link and protocol module, and its service callback starts and stops
// the scan with the core's services. Only the system process, which owns the hardware, runs it.
#pragma once

#include "kdk/KDKModuleObject.h"

class KBSDeviceSourceImpl;

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    // The hub and vote services.
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    // The link and protocol factory ids (so the loader takes their modules too), then the SDK's.
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    KBSDeviceSourceImpl* Source() const { return m_source; }

private:
    ~KOSModuleImpl() override;

    bool m_systemProcess = false;
    KBSDeviceSourceImpl* m_source = nullptr;
};
