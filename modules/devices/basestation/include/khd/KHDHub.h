// Hubs and the devices attached to them: the system-wide registry of the hub module.
//
// A hub is a radio base that wireless devices bind to; one shared hub (product id -1, device id
// -1) collects the devices attached locally. Modules make hubs and hub devices through the hub
// factory and hold them as long as the hardware is present. A hub device is not a capture device:
// it shares only the product id and device id with the capture or vote device the same hardware
// produces.
//
// Counts carry meaning: a device whose count falls to 2 (its hub's reference and the hub list's)
// has lost its last outside holder and leaves its hub; a hub whose count falls to 2 (the
// manager's and the manager list's) leaves the manager. Each leaves through a removal event that
// holds the object until it has been delivered, so the object is still valid in the listeners.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

class KGSImage;

// The device source's header repeats the service ids and the event type under the same guard.
#ifndef KHD_SERVICE_IDS_DEFINED
#define KHD_SERVICE_IDS_DEFINED
KOS_DEFINE_ID(IID_KHDHubFactory, "{CC097F7E-10A8-49FD-9D18-56E81B8EE751}");
KOS_DEFINE_ID(IID_KHDHubManager, "{EBF0C4AE-DEAC-489A-BB6C-9F44A5E9D92A}");
KOS_DEFINE_ID(KHD_EVENT_TYPE_HUB_DEVICE, "{FA776242-CA0D-4367-9092-B11E81135841}");
#endif
// Answered by hubs and hub devices alike.
KOS_DEFINE_ID(IID_KHDHubObject, "{BDD3276A-58EA-4128-A0C6-7C0CE6CF062B}");

// Event groups and kinds of the hub device events (KOSMakeEventCode(type, group, kind)).
inline constexpr uint32_t KHD_GROUP_MANAGER = 0;
inline constexpr uint32_t KHD_HUB_ADDED = 0;
inline constexpr uint32_t KHD_HUB_REMOVED = 1;
inline constexpr uint32_t KHD_GROUP_HUB = 1;
inline constexpr uint32_t KHD_HUB_NAME_CHANGED = 0;
inline constexpr uint32_t KHD_HUB_CONNECTION_CHANGED = 1;
inline constexpr uint32_t KHD_GROUP_DEVICE = 2;
inline constexpr uint32_t KHD_DEVICE_BIND_REQUEST = 0;
inline constexpr uint32_t KHD_DEVICE_ADDED = 1;
inline constexpr uint32_t KHD_DEVICE_REMOVED = 2;
inline constexpr uint32_t KHD_DEVICE_WIRED_UPGRADE = 3;
inline constexpr uint32_t KHD_UPGRADE_STARTING = 4;
inline constexpr uint32_t KHD_UPGRADE_BEGUN = 5;
inline constexpr uint32_t KHD_UPGRADE_ENDED = 6;
inline constexpr uint32_t KHD_UPGRADE_PROGRESS = 7;
inline constexpr uint32_t KHD_DEVICE_DEFECTIVE = 8;

class KHDHub;
class KHDDevice;

// Group 0 and group 1: the hub the event is about.
struct KHD_HUB_EVENT_DATA : KOS_EVENT_DATA {
    KHDHub* hub;
    KOSEventAccessorProc hubAccessor;
};
// Group 2 kinds 1 and 2: a device added to or removed from the hub.
struct KHD_HUB_DEVICE_EVENT_DATA : KHD_HUB_EVENT_DATA {
    KHDDevice* device;
    KOSEventAccessorProc deviceAccessor;
};
// Group 2 kinds 0, 3 and 8: a device that asks to bind, needs a wired upgrade, or is defective.
struct KHD_HUB_REQUEST_EVENT_DATA : KHD_HUB_EVENT_DATA {
    uint32_t productId;
    uint32_t deviceId;
};
// Group 2 kinds 4 to 7: a device's firmware upgrade; the link id is its address on the hub.
struct KHD_HUB_UPGRADE_EVENT_DATA : KHD_HUB_EVENT_DATA {
    uint32_t linkId;
    uint32_t productId;
    uint32_t deviceId;
    uint32_t percent;
};

// Asks the hub hardware to accept a device's bind request. Not counted: the hub only borrows it
// between Connect and Disconnect.
class KHDHubCallback {
public:
    virtual ~KHDHubCallback() = default;
    virtual bool ConnectDevice(uint32_t productId, uint32_t deviceId) = 0;
};

class KHDDevice : public KOSInterface {
public:
    // The hub, with a reference for the caller.
    virtual bool GetHub(KHDHub** out) = 0;
    virtual uint32_t GetProductID() = 0;
    virtual uint32_t GetDeviceID() = 0;
    // A clone of the data object given at creation; false (out null) when there is none.
    virtual bool GetData(KOSObject** out) = 0;
    // A new string with the name; false when the name is empty.
    virtual bool GetName(KOSString** out) = 0;
    // The icon, borrowed (no reference); out unchanged when there is none.
    virtual void GetIcon(KGSImage** out) = 0;
};

class KHDHub : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    // Casts name changed (group 1 kind 0).
    virtual void SetName(const char16_t* name) = 0;
    virtual uint32_t GetProductID() = 0;
    virtual uint32_t GetDeviceID() = 0;
    // Forgets the callback, releases the provider; casts connection changed.
    virtual void Disconnect() = 0;
    // Keeps the callback (not counted) and a reference to the provider; casts connection changed.
    // Either may be null.
    virtual void Connect(KHDHubCallback* callback, KOSInterface* provider) = 0;
    virtual bool IsConnected() = 0;
    // A new list of the hub's devices (the list holds references). `reserved` is not read.
    virtual bool GetDevices(KOSList** out, uint32_t reserved) = 0;
    // The callback's answer; false without a callback.
    virtual bool ConnectDevice(uint32_t productId, uint32_t deviceId) = 0;
    // The provider's interface `id`; false (out null) without a provider.
    virtual bool QueryHubInterface(const GUID* id, void** out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KHDHubManager : public KOSInterface {
public:
    // A copy of the hub list (the copy holds references). `reserved` is not read.
    virtual bool GetHubs(KOSList** out, uint32_t reserved) = 0;
    // Hubs added and removed (group 0), and every hub's name and connection changes (group 1).
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// Every operation hands out one reference through `out` and is true when it set it.
class KHDHubFactory : public KOSInterface {
public:
    // Named and drawn from the product's device package; false, making nothing, without one.
    virtual bool CreateDevice(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                              KHDDevice** out) = 0;
    // The hub's device of that product and device id, made when there is none. An existing one
    // keeps its name, icon and data. name, icon and data may be null.
    virtual bool CreateDeviceWithInfo(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                                      const char16_t* name, KGSImage* icon, KHDDevice** out) = 0;
    virtual bool CreateHubFromPackage(uint32_t productId, uint32_t deviceId, KHDHub** out) = 0;
    // The hub of that product and device id, made when there is none (an existing hub keeps its
    // name). (-1, -1) is the shared hub of locally attached devices, connected from creation.
    virtual bool CreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out) = 0;
};
