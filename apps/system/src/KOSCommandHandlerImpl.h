// KOSCommandHandlerImpl: the system program's own commands, registered with the command manager
// for the handler's lifetime:
//   KOS_SHOW_SETTINGS                 shows the settings window, when there is one
//   KOS_SHUTDOWN                      shuts the program down and closes the known applications
//   KOS_APPLICATION SYSNAME=".." [COMMAND_LINE=".."]   launches that application
#pragma once

#include <atomic>

#include "kce/KCECommandManager.h"
#include "kos/KOSApplication.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"

class KOSCommandHandlerImpl final : public KCECommandCallback, public KOSInterface {
public:
    // Holds the manager and registers the three commands. One reference to the caller.
    KOSCommandHandlerImpl(KCECommandManager* manager, KOSRoot* root);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool OnCommand(const char16_t* name, KOSXMLElement* command) override;

    // Shows the settings window (and the page `page`, when given and the window has it); false
    // when there is no settings window.
    static bool ShowSettings(KOSRoot* root, const char16_t* page);

private:
    ~KOSCommandHandlerImpl() override;

    std::atomic<uint32_t> m_refCount{1};
    KCECommandManager* m_manager; // counted
    KOSRoot* m_root;              // counted
};
