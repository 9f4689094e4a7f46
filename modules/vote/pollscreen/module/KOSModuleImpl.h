// KOSModuleImpl: the module object of pollscreen, the vote view. It registers the vote view
// factory, holds the vote model and vote device services for the module, runs the shared vote
// settings object from its start to its stop and, at start, makes sure the gradebook holds the
// anonymous class (one hidden class of 64 hidden students on handsets 0 to 63). In the system
// process it also shows the vote page of the settings window from its start to its stop.
#pragma once

#include "kdk/KDKModuleObject.h"

class KVMVoteViewFactoryImpl;
class KVMVoteSettingsWindow;

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // Renames the hidden class to the localized anonymous-class name, or makes it.
    static void EnsureAnonymousClass();
    // Whether Start in the system process makes the vote page (true; tests that run managers of
    // their own in the system process turn it off, since the page's manager counts raised hands).
    static bool& MakesSettingsPage();
    // The vote page of the settings window (system process, while started); null otherwise.
    KVMVoteSettingsWindow* SettingsPage() const { return m_settingsPage; }

private:
    ~KOSModuleImpl() override;

    KVMVoteViewFactoryImpl* m_factory = nullptr;
    bool m_registered = false;
    bool m_eventManagerStarted = false;
    KVMVoteSettingsWindow* m_settingsPage = nullptr;
};
