// The component manager of the system program, as programs and modules ask it: the manager lists
// the known components, shows the splash and the about box and checks for updates; a component
// tells its name and version. No module registers this service yet: every caller treats it as
// optional and goes without splash, about box and update check.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

KOS_DEFINE_ID(IID_KCMComponentManager, "{6D2E9C13-5FA3-4414-BA55-E802729B4AC2}");
KOS_DEFINE_ID(IID_KCMComponent, "{58B8B845-3D41-4207-BA6F-4235CE58E7E7}");

class KWSWindow;
class KCMImplementation;

// Install states (bits; GetComponents takes a mask of them).
inline constexpr uint32_t KCM_STATE_INSTALLED = 1;
inline constexpr uint32_t KCM_STATE_UPDATE = 2;
inline constexpr uint32_t KCM_STATE_AVAILABLE = 4;

// A component's version. For the VERSION text "a,b,c,d": major a, minor b, build d, extra c.
struct KCM_VERSION {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t extra;
};

class KCMComponent : public KOSInterface {
public:
    virtual bool GetFilePath(KOSString** out) = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetTitle(KOSString** out) = 0;
    virtual bool GetAbstract(KOSString** out) = 0;
    virtual bool GetWebPage(KOSString** out) = 0;
    // Fills `out` and returns it.
    virtual KCM_VERSION* GetVersion(KCM_VERSION* out) = 0;
    virtual bool GetPackageInfo(const char16_t* key, KOSString** out) = 0;
    virtual uint32_t GetInstallState() = 0;
    virtual bool GetImplementation(KCMImplementation** out) = 0;
    virtual bool GetImplementations(KOSList** out, bool flag) = 0;
    virtual bool HasImplementation() = 0;
};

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
