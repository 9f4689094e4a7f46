// KOSModuleNetMeetingImpl: the module object of meetshare. Its service start makes the bridge
// to the conferencing program's whiteboard; service stop ends it.
#pragma once

#include <mutex>

#include "KSANetMeeting.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleNetMeetingImpl final : public KDKModuleObject {
public:
    explicit KOSModuleNetMeetingImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    // The interactive manager.
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;

    KSANetMeeting* Bridge() const { return m_bridge.Get(); }

private:
    ~KOSModuleNetMeetingImpl() override;

    std::mutex m_lock;
    KDKPtr<KISManager> m_interactive;
    KSAMessageMouseHook m_hook;
    KDKPtr<KSANetMeeting> m_bridge;
};
