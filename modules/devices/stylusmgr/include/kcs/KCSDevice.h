// Capture devices: the model of one writing surface, real (made from a device class) or
// virtual (combining or subdividing surfaces), their manager and their factory.
#pragma once

#include "kcs/KCSDeviceClass.h"
#include "kcs/KCSDeviceEvents.h"
#include "kcs/KCSPen.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

class KGSGraphics;

KOS_DEFINE_ID(IID_KCSDevice, "{02607294-A616-461A-BD45-19402A29460E}");
KOS_DEFINE_ID(IID_KCSSimpleDevice, "{6E6CD39F-9194-11D4-9E5B-004005A3A330}");
// Answered with the device's core, no reference added (for casting prepared records on it).
KOS_DEFINE_ID(IID_KCSDeviceCore, "{BC6B2500-A2C9-4285-9DD4-3D709990D0BD}");
KOS_DEFINE_ID(IID_KCSDeviceManager, "{1BBB34EB-53AD-424F-8E49-F5B7E924FC12}");
KOS_DEFINE_ID(IID_KCSDeviceFactory, "{0F030189-163C-4601-89E7-A64B1D7A62CA}");

// Device style bits.
inline constexpr uint32_t KCS_STYLE_OFFERED = 0x1;
inline constexpr uint32_t KCS_STYLE_DIRECT = 0x2;     // net id 0; fixed at creation
inline constexpr uint32_t KCS_STYLE_CONNECTED = 0x4;
inline constexpr uint32_t KCS_STYLE_ANYWHERE = 0x8;   // input is not clipped to the shape
inline constexpr uint32_t KCS_STYLE_PERSISTENT = 0x10;
inline constexpr uint32_t KCS_STYLE_CHANGEABLE = 0x20;

// Relationship bits between a device and its parent.
inline constexpr uint32_t KCS_REL_REGION = 0x1;
inline constexpr uint32_t KCS_REL_COMMANDS = 0x2;
inline constexpr uint32_t KCS_REL_INPUT = 0x4;
inline constexpr uint32_t KCS_REL_EXCLUSIVE = 0x8;

// Every getter that hands out an object passes one reference (or a copy) to the caller and
// answers false (out null) when there is none.
class KCSDevice : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual void SetName(const char16_t* name) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual void SetDescription(const char16_t* description) = 0;
    virtual uint32_t GetStyle() = 0;
    // Both masks 0xFFFFFFFF re-read the stored parent link first. False when a mask holds 0x2.
    virtual bool ModifyStyle(uint32_t remove, uint32_t add) = 0;
    virtual bool GetDeviceClass(KCSDeviceClass** out) = 0;
    virtual uint32_t GetUniqueID() = 0;
    virtual uint32_t GetDeviceID() = 0;
    virtual uint32_t GetNetID() = 0;
    // True only for the Disconnect that matches the first Connect.
    virtual bool Disconnect() = 0;
    // `extended` answers the device's capability interfaces (the link's protocol object).
    virtual bool Connect(KOSInterface* extended) = 0;
    virtual bool IsConnected() = 0;
    virtual bool QueryDeviceInterface(const GUID* id, void** out) = 0;
    virtual bool SetShape(KOSShape* shape) = 0;
    virtual bool GetShape(KOSShape** out) = 0;
    virtual bool HasParent() = 0;
    virtual bool GetParent(KCSDevice** out) = 0;
    // Relationship -1 means 0 and saves the device afterwards.
    virtual bool SetParent(KCSDevice* parent, int32_t relationship, KOSTransform* transform) = 0;
    virtual uint32_t GetRelationship() = 0;
    virtual bool SetRelationship(uint32_t relationship) = 0;
    virtual bool GetTransform(KOSTransform** out) = 0;
    virtual bool SetTransform(KOSTransform* transform) = 0;
    virtual uint32_t GetChildCount() = 0;
    // A new array of the child devices.
    virtual bool GetChildren(KOSArray** out, uint32_t flag) = 0;
    virtual void Draw(KGSGraphics* graphics, void* context) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// A real device, made from a device class.
class KCSSimpleDevice : public KCSDevice {
public:
    virtual bool SetMountingStyle(KCSMountingStyle* style) = 0;
    virtual bool GetMountingStyle(KCSMountingStyle** out) = 0;
};

class KCSDeviceManager : public KOSInterface {
public:
    // A new list of the registered devices whose style has every bit of `include` and none of
    // `exclude`, in registration order.
    virtual bool GetDevices(uint32_t include, uint32_t exclude, KOSList** out, uint32_t flag) = 0;
    // True once a device was listed, or a real device was stored in an earlier run.
    virtual bool IsInitialized() = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// Every operation returns true when it produced an object, which carries one reference for the
// caller; a device or class that exists already is handed out again.
class KCSDeviceFactory : public KOSInterface {
public:
    // Device id 0xFFFFFFFF draws the next stored id.
    virtual bool CreateVirtualDevice(const char16_t* name, const char16_t* description, KOSShape* shape,
                                     uint32_t deviceId, uint32_t netId, uint32_t style, KCSDevice** out) = 0;
    // From the product's device package; false when there is none or it cannot be read.
    virtual bool CreateDevice(uint32_t productId, uint32_t deviceId, uint32_t netId, KCSDevice** out) = 0;
    virtual bool CreateSimpleDevice(const char16_t* name, const char16_t* description, KCSDeviceClass* deviceClass,
                                    uint32_t deviceId, uint32_t netId, uint32_t style, KCSDevice** out) = 0;
    virtual bool CreateDeviceClass(uint32_t productId, const char16_t* name, const char16_t* description,
                                   KGSImage* icon, KGSImage* display, uint32_t style, KOSShape* form,
                                   KOSShape* bounds, KOSArray* mountingStyles, KOSArray* pens,
                                   uint32_t defaultMountingStyle, KCSDeviceClass** out, uint32_t flag) = 0;
    virtual bool CreateMountingStyle(const char16_t* name, uint32_t alignment, KOSTransform* transform,
                                     KOSArray* surfaceShapes, int32_t defaultShape, float minimumWidth,
                                     float minimumHeight, float maximumWidth, float maximumHeight,
                                     KCSMountingStyle** out, uint32_t flag) = 0;
};
