// KCESystemApplication: the system program's state and its application callback. The program
// runs the core's application loop itself (not through the application shell) as the message
// bus host, and everything it does happens in the callback, driven by the core:
//   start (kind 0, code 0)            the file-type, command and set-up services are built and
//                                     registered before any module loads
//   modules loaded (6)                a silent run starts the core's services (the bus) itself
//   started (10)                      set-up finished; in a normal run the notification-area
//                                     icon, its menu and the language page; the ready flag on
//                                     the application window
//   stopping (1), modules unloaded (7), stopped (11)   torn down in that order (the icon and
//                                     menu at stopping)
//   shut-down requested (0x10000)     with the restart flag: the restart program is started
//   command lines (kind 2, codes 0, 2) files go to the file-type manager, <SETTINGS ...> to the
//                                     settings window
//   install (kind 2, code 3)          every application that supports set-up runs "-install",
//                                     one at a time
#pragma once

#include <memory>
#include <string>

#include "KCECommandManagerImpl.h"
#include "KCEFileTypeManagerImpl.h"
#include "KCESetupManagerImpl.h"
#include "KOSCommandHandlerImpl.h"
#include "KOSSystemMenuEventListener.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kos/KOSDebug.h"
#include "kos/KOSResource.h"

class KCESystemApplication {
public:
    // `core` is borrowed for the run; `programFolder` holds the program file (and the restart
    // program).
    KCESystemApplication(KOSCore* core, std::string programFolder);

    // The application callback (KOS_APPLICATION_PROC); the context is the application.
    static bool Dispatch(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message);

    // The bit of the application window's user data that tells the system program is ready.
    static constexpr intptr_t kReadyFlag = 0x1;

private:
    void Handle(uint32_t kind, KOS_APPLICATION_MESSAGE* message);
    // Runs after Handle with the same notification: the ready flag and the restart.
    void Hook(uint32_t kind, KOS_APPLICATION_MESSAGE* message);

    void Start();
    void Started();
    // The update check at start: when the window system is there and the check runs daily.
    void CheckForUpdatesAtStart();
    void Stopping();
    void ModulesUnloaded();
    void Stopped();
    void CommandLine(KOS_COMMAND_LINE* line);
    void SetupPass();
    void SetReadyFlag();
    void StartRestartProgram();
    // The notification-area icon, its menu and the language page (normal runs only).
    void ShowMenu();
    void HideMenu();

    bool Install() const { return (m_startFlags & 0x1) != 0; }
    bool Silent() const { return (m_startFlags & 0x2) != 0; }

    KOSCore* m_core;
    std::string m_programFolder;
    uint32_t m_startFlags = 0;
    bool m_servicesStarted = false;
    KDKPtr<KOSRoot> m_root;
    KDKPtr<KOSObjectFactory> m_objects;
    KDKPtr<KOSIOFactory> m_io;
    KDKPtr<KOSResource> m_resources;
    KDKPtr<KOSStringTable> m_strings;
    KDKPtr<KOSSystem> m_system;
    KDKPtr<KOSDebug> m_debug;
    KDKPtr<KCEFileTypeManagerImpl> m_fileTypes;
    KDKPtr<KCECommandManagerImpl> m_commands;
    KDKPtr<KOSCommandHandlerImpl> m_handler;
    KDKPtr<KCESetupManagerImpl> m_setup;
    std::unique_ptr<KOSSystemMenuEventListener> m_menu;
    bool m_sdkConnected = false;
};
