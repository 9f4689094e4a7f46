// KOSModuleNetMeetingImpl: the module object of meetshare. Its service start makes the bridge
// to the conferencing program's whiteboard and, with a window system and an initialised device
// manager, its settings page; service stop ends the page, then the bridge. Start and stop run on
// the settings window's thread.
#pragma once

#include <memory>
#include <mutex>

#include "KSANetMeeting.h"
#include "KSASettingsDlg.h"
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
    KSASettingsDlg* Page() const { return m_page.get(); }

private:
    ~KOSModuleNetMeetingImpl() override;

    std::mutex m_lock;
    KDKPtr<KISManager> m_interactive;
    KSAMessageMouseHook m_hook;
    KDKPtr<KSANetMeeting> m_bridge;
    std::unique_ptr<KSASettingsDlg> m_page;
    bool m_eventManagers = false;
};
