// The application shell: compiled into every program. It loads the core library, hands the core
// the ids of the services the program needs, lets the core run the program (modules, single
// instance, message loop) and turns the core's notifications into calls on the program's
// KDKApplicationCallback.
//
// A program's main function:
//     int main(int argc, char** argv)
//     {
//         KDKApplicationCallbackImpl callback;          // the program's own
//         return KDKApplicationMain(&callback, kMyProgram, argc, argv, {&IID_A, &IID_B});
//     }
// Everything runs on the thread that calls KDKApplicationMain; the core delivers the start and
// command events there, and never two at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kos/KOSCore.h"

// The program's side of the run. OnAppStart and OnAppStop must be implemented.
class KDKApplicationCallback {
public:
    // The first command line, parsed, or null when it was empty. False refuses the start: the
    // run ends without OnAppStop.
    virtual bool OnAppStart(KOS_COMMAND_LINE* arguments) = 0;
    virtual bool OnAppStop() = 0;
    // The command line a second start of the program handed over; null when it was empty.
    virtual bool OnAppCommand(KOS_COMMAND_LINE*) { return false; }
    // Started with "-install": called instead of OnAppStart, and the run ends right after.
    virtual bool OnAppInstall() { return false; }
    virtual bool OnCoreNotify0() { return false; }
    virtual bool OnCoreNotify1() { return false; }
    virtual bool OnCoreNotify10() { return false; }
    virtual bool OnCoreNotify11() { return false; }

protected:
    ~KDKApplicationCallback() = default;
};

// What differs from one program to the next.
struct KDK_PROGRAM_CONSTANTS {
    // Names the program to the core: the title of its application window and, for a single
    // instance program, the name of its instance lock.
    const char16_t* applicationId;
    // The program's resource package ("app_<short name>.krf"), or null for none.
    const char16_t* resourcePackage;
    // Handed to KOSCore::RunApplication; bit 0 asks for a single instance.
    uint32_t applicationFlags;
    // The module's system flags (KDK_SYSTEM_* in kdk/KDKModule.h, tolerance bits << 16).
    uint32_t moduleFlags;
    // The core library to load; null for libkavracore.so in the program's own folder.
    const char* coreLibrary = nullptr;
};

inline constexpr uint32_t KDK_APPLICATION_SINGLE_INSTANCE = 0x1;

// Exit codes of KDKApplicationMain.
inline constexpr int KDK_EXIT_OK = 0;            // ran and stopped, or handed its command line over
inline constexpr int KDK_EXIT_NO_CORE = 1;       // the core library could not be loaded or created
inline constexpr int KDK_EXIT_START_FAILED = 2;  // a needed service or system was missing, the
                                                 // program refused its start, the run could not
                                                 // take place (no application window), or a
                                                 // second instance could not hand its command
                                                 // line to the first
inline constexpr int KDK_EXIT_ERROR = 3;         // an exception left the run

// Loads the core and fills the start-up record; a second call starts from a clean record.
// Without a core library, CreateCore or a root, nothing is recorded and false is returned.
bool KDKApplicationStartup(KDKApplicationCallback* callback, const KDK_PROGRAM_CONSTANTS& constants);
// Adds the id of a service the core must make available before the program starts. Always true.
// Needs no earlier call: ids added before KDKApplicationStartup are kept; KDKApplicationShutdown
// empties the list.
bool KDKApplicationAddInterface(const GUID* id);
// Runs the program until its run ends: the core's RunApplication result, false without a root.
// After false the thread's last error says why, as the core's run leaves it: ERROR_ALREADY_EXISTS
// when a first instance took the command line over, another code when the run could not take
// place.
bool KDKApplicationRun(const char16_t* commandLine);
// Gives back everything the record holds. Harmless when repeated or after a failed start-up.
void KDKApplicationShutdown();
// The plain function the shell hands to the core. Always true.
bool KDKApplicationDispatch(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message);

// Startup, AddInterface for each id, Run with the command line made of argv[1..], Shutdown, and
// an exit code that says how the run ended (KDK_EXIT_*). Shutdown runs on every path.
int KDKApplicationMain(KDKApplicationCallback* callback, const KDK_PROGRAM_CONSTANTS& constants, int argc,
                       char** argv, std::initializer_list<const GUID*> interfaces = {});

// The command line of a program's arguments as the core reads it: arguments separated by spaces,
// an argument that is empty or holds a space or a double quote as KDKQuoteArgument gives it, so
// that the core's splitting returns every argument exactly.
std::u16string KDKMakeCommandLine(int argc, char** argv);

// `argument` in double quotes, with \" for a quote inside and the backslashes before a quote or
// before the closing quote doubled: the core's splitting and the launcher's splitting of a
// program's parameters both give it back as one argument, exactly.
std::u16string KDKQuoteArgument(std::u16string_view argument);
