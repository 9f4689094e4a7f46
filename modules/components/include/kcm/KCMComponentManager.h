// The component manager of the system program, as programs and modules ask it: the manager lists
// the known components, shows the splash and the about box and checks for updates. Callers treat
// the service as optional and go without splash, about box and update check when it is absent.
#pragma once

#include <cstdint>

#include "kcm/KCMComponent.h"
#include "kos/KOSEvent.h"
#include "kos/KOSSystem.h"

KOS_DEFINE_ID(IID_KCMComponentManager, "{6D2E9C13-5FA3-4414-BA55-E802729B4AC2}");

class KWSWindow;

class KCMComponentManager : public KOSInterface {
public:
    virtual void CheckForUpdates() = 0;
    // A new list of the known components whose install state has a bit of `stateMask`.
    virtual bool GetComponents(uint32_t stateMask, KOSList** out, bool flag) = 0;
    virtual bool InstallComponents(KOSList* components, bool flag) = 0;
    virtual bool InstallComponent(KCMComponent* component) = 0;
    virtual bool CancelInstall() = 0;
    virtual uint32_t GetUpdateFrequency() = 0;
    virtual bool SetUpdateFrequency(uint32_t frequency) = 0;
    virtual KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    virtual void ShowAbout(KWSWindow* parent, uint32_t option, bool option2) = 0;
    virtual void ShowSplash(int32_t monitor) = 0;
};

// The manager's events: code KOSMakeEventCode(type, group, code); records begin with the core's
// event header, the context being the manager's source.
KOS_DEFINE_ID(KCM_EVENT_TYPE, "{B28266F7-692F-4EBB-B6AB-AAF62EF064CF}");
inline constexpr uint8_t KCM_GROUP_CHECK = 0;
inline constexpr uint8_t KCM_GROUP_INSTALL = 1;
inline constexpr uint8_t KCM_GROUP_ERROR = 2; // KCM_ERROR_EVENT_DATA
// Error codes of group 2.
inline constexpr uint32_t KCM_ERROR_ALREADY_INSTALLED = 0;
inline constexpr uint32_t KCM_ERROR_LOAD_FAILED = 1;
inline constexpr uint32_t KCM_ERROR_NO_CODEBASE = 2;
inline constexpr uint32_t KCM_ERROR_NO_UPDATE_SITE = 3;
inline constexpr uint32_t KCM_ERROR_NOT_ADMINISTRATOR = 4;
// Why an installation refused a component's package: its code base names no digest, the package
// did not match its digest, it is larger than allowed (announced or sent), or it holds entries
// that may not be unpacked.
inline constexpr uint32_t KCM_ERROR_NO_DIGEST = 5;
inline constexpr uint32_t KCM_ERROR_DIGEST_MISMATCH = 6;
inline constexpr uint32_t KCM_ERROR_TOO_LARGE = 7;
inline constexpr uint32_t KCM_ERROR_BAD_PACKAGE = 8;

struct KCM_ERROR_EVENT_DATA : KOS_EVENT_DATA {
    uint32_t error;
};
// Group 0 code 1 (check finished: 1 when updates were found) and group 1 code 4 (installation
// finished: 1 on success).
struct KCM_RESULT_EVENT_DATA : KOS_EVENT_DATA {
    uint8_t result;
};
// Group 1 code 1, a wait event (components to install): the components, borrowed while the event
// is held, and the sum of their download sizes in kilobytes.
struct KCM_INSTALL_LIST_EVENT_DATA : KOS_EVENT_DATA {
    KOSList* components;
    uint32_t totalSize;
};
// Group 1 code 2 (download progress): the bytes downloaded so far and the component whose
// package is downloading, borrowed while the event is held.
struct KCM_PROGRESS_EVENT_DATA : KOS_EVENT_DATA {
    uint32_t bytes;
    KCMComponent* component;
};

// The scheduler's "Update Check" task.
KOS_DEFINE_ID(KCM_UPDATE_TASK_ID, "{5F45AC72-F11A-44A9-BF0A-4652EEF9DF78}");
