// KCMModuleImpl: the module object of the component manager. It registers one manager in the
// root of every process that loads it; the manager's full service runs in the system process
// (root flag bit 0), where the service Start and Stop run and end its task. There, when an update
// site is configured and the program shows its windows, the service also keeps the software
// update page of the settings window; wherever there is a settings window, its about command opens
// the about box.
#pragma once

#include <memory>

#include "KCMComponentManagerImpl.h"
#include "KCMSystemCommands.h"
#include "KCMUpdateWindow.h"
#include "kdk/KDKModuleObject.h"

class KCMModuleImpl final : public KDKModuleObject {
public:
    explicit KCMModuleImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

    // Borrowed; null outside Initialize..Uninitialize.
    KCMComponentManagerImpl* Manager() const { return m_manager.Get(); }
    // Borrowed; null when the service runs without the page.
    KCMUpdateWindow* UpdatePage() const { return m_page.get(); }
    // Borrowed; null when the service runs without the settings window.
    KCMSystemCommands* SystemCommands() const { return m_commands.get(); }

private:
    ~KCMModuleImpl() override = default;
    bool m_systemProcess = false;
    KDKPtr<KCMComponentManagerImpl> m_manager;
    std::unique_ptr<KCMUpdateWindow> m_page;
    std::unique_ptr<KCMSystemCommands> m_commands;
    bool m_eventManagerStarted = false;
    void ClosePage();
};
