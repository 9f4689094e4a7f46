// Services: named units of work that are started and stopped as a whole, their factory and the
// service manager that knows every service and every registered service callback.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSService, "{09A88FAA-9DF0-411A-9BB8-C4FBE20CD5C0}");
KOS_DEFINE_ID(IID_KOSServiceFactory, "{34712832-FFD8-4842-A57F-2E039BF76570}");
KOS_DEFINE_ID(IID_KOSServiceManager, "{B3C173A7-385A-44E6-B7AB-0E18199E4C44}");

// Service state bit 0; the other bits keep what they were given at creation.
inline constexpr uint32_t KOS_SERVICE_RUNNING = 0x1;

class KOSEventSource;

// The plain (not reference-counted) base through which a service is started and stopped. The
// owner keeps it alive while it is registered.
class KOSServiceCallback {
public:
    virtual ~KOSServiceCallback() = default;
    // False refuses the start.
    virtual bool Start() = 0;
    // False refuses the stop.
    virtual bool Stop() = 0;
};

// Casts its events on its own source, group 1: start 0, 1, 2; stop 0, 1, 3.
class KOSService : public KOSInterface {
public:
    virtual uint32_t GetState() = 0;
    // Sets bit 0 -> Start, clears it -> Stop; false when that operation fails.
    virtual bool SetState(uint32_t clearMask, uint32_t setMask) = 0;
    // Calls the callback when stopped; a refused start leaves the service stopped (still true).
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual uint32_t GetId() = 0;
    // A copy of the text for the caller.
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual bool IsRunning() = 0;
    // The service's source with a reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KOSServiceFactory : public KOSInterface {
public:
    // A stopped service (unless `state` has bit 0) registered with the service manager.
    virtual bool CreateService(const char16_t* name, const char16_t* description, KOSServiceCallback* callback,
                               uint32_t state, KOSService** out) = 0;
};

// Casts on its source, group 0: 0 a service registered, 1 a service unregistered.
class KOSServiceManager : public KOSInterface {
public:
    // A new list of the services, in registration order, whose state has every bit of
    // `includeMask` and none of `excludeMask`. `flag` is not used.
    virtual bool GetServices(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
