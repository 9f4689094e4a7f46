// Service advertising on the local network: a program describes a service (a name, a 16-byte
// service id, an optional payload) and advertises it; every local service is broadcast over UDP
// port 46145 every 2.5 s, the broadcasts of other computers are heard, and a remote service is
// kept while its datagrams keep coming (it goes once more than 5 s passed without one).
// Services come and go with service events (KNS_EVENT_TYPE_SERVICE, group 0): code 1 added,
// code 2 removed; the record is a KOS_OBJECT_EVENT_DATA whose subject is the KNSService.
//
// A service is identified by (service id, instance, address). At most
// KNS_MAX_REMOTE_SERVICES remote services are kept; further ones are dropped until some expire.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KNSServiceFactory, "{131DA8B1-DF33-478F-AB6F-261777FF08AD}");
KOS_DEFINE_ID(IID_KNSServiceAdvertiser, "{D8183FCE-E201-4EFD-830A-820FEDF892E4}");
KOS_DEFINE_ID(IID_KNSService, "{A84BDB1F-B0DF-4331-A4D9-8802CB75F2A9}");
KOS_DEFINE_ID(KNS_EVENT_TYPE_SERVICE, "{02AA0EF1-C4C9-4B8C-800A-B26F1BACCFB2}");
KOS_DEFINE_ID(KNS_EVENT_TYPE_ADVERTISER_TIMER, "{C1EDDFA0-7495-497C-B584-B858148FE800}");

inline constexpr uint32_t KNS_ADVERTISER_PORT = 46145;
inline constexpr uint32_t KNS_ADVERTISE_PERIOD_MS = 2500;
inline constexpr uint32_t KNS_SERVICE_EXPIRY_MS = 5000;
inline constexpr uint32_t KNS_MAX_REMOTE_SERVICES = 1024;
inline constexpr uint8_t KNS_SERVICE_ADDED = 1;
inline constexpr uint8_t KNS_SERVICE_REMOVED = 2;

class KNSService : public KOSInterface {
public:
    // A copy of the name; one reference to the caller.
    virtual bool GetName(KOSString** out) = 0;
    virtual const GUID* GetServiceId() = 0;
    // The advertising computer's IPv4 address in host order; 0 for a local service.
    virtual uint32_t GetAddress() = 0;
    virtual uint32_t GetInstance() = 0;
    virtual bool IsLocal() = 0;
    // Null when there is no payload.
    virtual const void* GetData() = 0;
    virtual uint32_t GetDataSize() = 0;
};

class KNSServiceFactory : public KOSInterface {
public:
    // A new local description with the next instance number of this process (0, 1, ...) and
    // copies of the name and of `dataSize` bytes of `data` (`dataSize` must be 0 without data).
    // A name of more than 255 characters is sent cut to its first 255.
    virtual bool CreateService(const char16_t* name, const GUID* serviceId, uint32_t dataSize, const void* data,
                               KNSService** out) = 0;
};

class KNSServiceAdvertiser : public KOSInterface {
public:
    // Adds a service not known yet and casts "added": true. A known one (same triple) is not
    // added again: false (a remote one is refreshed). Takes descriptions made by this module's
    // KNSServiceFactory.
    virtual bool Advertise(KNSService* service) = 0;
    // Removes the known service with the same triple and casts "removed"; false when none.
    virtual bool Withdraw(KNSService* service) = 0;
    // A new array of every known service, each with a reference.
    virtual bool GetServices(KOSArray** out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
