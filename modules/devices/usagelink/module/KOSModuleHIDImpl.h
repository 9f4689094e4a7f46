// KOSModuleHIDImpl: the module object of usagelink. It registers four HID links with the device
// source and closes them for good on the core's shut-down.
#pragma once

#include <vector>

#include "KBSConnectionImpl.h"
#include "kdk/KDKModuleObject.h"
#include "kos/KOSEvent.h"

class KOSModuleHIDImpl final : public KDKModuleObject, private KOSEventListenerCallback {
public:
    explicit KOSModuleHIDImpl(KOSRoot* root);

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

    const std::vector<KDKPtr<KBSConnectionImpl>>& Links() const { return m_links; }

private:
    ~KOSModuleHIDImpl() override;
    // The system events: the second shut-down event closes every link.
    void OnEvent(KOSEvent* event) override;

    KDKPtr<KBSDeviceSource> m_source;
    std::vector<KDKPtr<KBSConnectionImpl>> m_links;
    KDKPtr<KOSEventListener> m_listener;
    uint32_t m_systemType = 0;
};
