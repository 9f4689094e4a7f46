// KOSModuleImpl: the module object of canvasedit, the editor. Initialize takes the object
// model's services, numbers the editor's event types, fills the command table, makes the
// editor's services and singletons and registers the services (and the two editor commands
// with the system program's command manager, where there is one); Start makes the message
// manager and publishes the shared window table; Stop and Uninitialize take everything back in
// reverse, so that Uninitialize may follow a partly failed Initialize.
//
// In the system process (root flag bit 0) the module runs without the object model if need be:
// then only the settings manager, device manager, window manager and editor tools exist.
#pragma once

#include "KOMCommandTable.h"
#include "kce/KCECommandManager.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject, public KCECommandCallback {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    // KOSServiceCallback: both answer false, as the service manager does not use the result.
    bool Start() override;
    bool Stop() override;

    // KCECommandCallback: "KOM_CHANGE_TOOL" and "KOM_SEND_COMMAND"; other names are ignored.
    bool OnCommand(const char16_t* name, KOSXMLElement* command) override;

    bool IsSystemProcess() const { return m_systemProcess; }
    const KOMCommandTable& Commands() const { return m_commands; }

private:
    ~KOSModuleImpl() override;
    bool CreateObjects();
    bool RegisterServices();

    bool m_systemProcess = false;
    bool m_changeToolRegistered = false;
    bool m_sendCommandRegistered = false;
    KOMCommandTable m_commands;
};
