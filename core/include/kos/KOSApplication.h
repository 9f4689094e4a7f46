// Applications of the installation: one KOSApplication per manifest package (apps/*.kmf), the
// instances that run them, and the application manager that holds them all.
//
// Reference counts of applications, instances and the manager are atomic. Each application casts
// its application events (KOS_EVENT_TYPE_APPLICATION, group 0: code 0 an instance started, code 1
// an instance ended; the instance is the subject) on its own caster.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSApplication, "{C243AAE2-4D34-4458-9AA0-A4599F57FF73}");
KOS_DEFINE_ID(IID_KOSApplicationInstance, "{7171F3BE-B6F5-46E6-8F83-A618C89CDC41}");
KOS_DEFINE_ID(IID_KOSApplicationManager, "{4DC593B1-7F7C-45D7-9477-232F08E74A7F}");

// Flag of KOSApplication::GetFlags: the manifest says SYSINSTANCE="yes"; Launch hands out an
// instance for such an application.
inline constexpr uint32_t KOS_APPLICATION_SYSINSTANCE = 0x2;

// Application event codes (group 0).
inline constexpr uint8_t KOS_APPLICATION_EVENT_STARTED = 0;
inline constexpr uint8_t KOS_APPLICATION_EVENT_ENDED = 1;

class KOSApplicationInstance;

class KOSApplication : public KOSEventCaster {
public:
    virtual uint32_t GetFlags() = 0;
    // Each hands out a new string (one reference): the system name (the application identifier),
    // the display name, the full path of the manifest package, the program to start.
    virtual bool GetSystemName(KOSString** out) = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetManifestPath(KOSString** out) = 0;
    virtual bool GetTarget(KOSString** out) = 0;
    // The text of the manifest's PARAM of that name (one reference); false when there is none.
    virtual bool GetAttribute(const char16_t* name, KOSString** out) = 0;
    // The first known instance with that process id, running or not (one reference).
    virtual bool FindInstance(uint32_t processId, KOSApplicationInstance** out) = 0;
    // A new list of the known instances that run; empty when none.
    virtual bool GetInstances(KOSList** out) = 0;
    // Close(wait) on every known instance; true when each answered true (also when none).
    virtual bool RemoveInstances(bool wait) = 0;
    // Starts the program with `commandLine` (null: none) as its parameters. For a SYSINSTANCE
    // application a started program is handed out as an instance (one reference) and the answer
    // is true; any other application is started all the same, but the answer is false.
    virtual bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) = 0;
};

class KOSApplicationInstance : public KOSInterface {
public:
    virtual bool GetApplication(KOSApplication** out) = 0;
    virtual uint32_t GetProcessId() = 0;
    // Hands a command line to the running instance.
    virtual bool Activate(const char16_t* commandLine) = 0;
    // Asks the instance to close; with wait, waits until a system instance's process has ended.
    virtual bool Close(bool wait) = 0;
    // Waits up to `milliseconds` (0: without limit) for the process to end; true when it ended or
    // is gone. The own instance answers false at once.
    virtual bool WaitForExit(uint32_t milliseconds) = 0;
};

class KOSApplicationManager : public KOSEventCaster {
public:
    // A new list of every application, in ascending order of system name; flags are not used.
    virtual bool GetApplications(KOSList** out, uint32_t flags) = 0;
    // The application of exactly that system name (one reference); false when none declares it.
    virtual bool GetApplication(const char16_t* systemName, KOSApplication** out) = 0;
    // The instance of the current process, once the run has recorded it.
    virtual bool GetCurrentApplication(KOSApplicationInstance** out) = 0;
    virtual bool FindInstance(uint32_t processId, KOSApplicationInstance** out) = 0;
    virtual bool RemoveInstances(bool wait) = 0;
};
