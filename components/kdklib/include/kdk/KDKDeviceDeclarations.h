// What the SDK needs of the device system to attach it to a module: the ids under which the
// device module registers its device manager and pen manager, and in the system process also its
// device factory and pen factory. The SDK only holds the services. It also tests devices and
// their classes through the few operations declared below.
//
// The device module takes these declarations over into its own header (with the operations it
// specifies); the SDK then includes that header instead. One interface is never defined twice in
// one deliverable: the change that declares it there deletes it here.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KCSDeviceManager, "{1BBB34EB-53AD-424F-8E49-F5B7E924FC12}");
KOS_DEFINE_ID(IID_KCSPenManager, "{3D1C5B9F-6BCA-4094-A8D4-39E5633A6BEB}");
KOS_DEFINE_ID(IID_KCSDeviceFactory, "{0F030189-163C-4601-89E7-A64B1D7A62CA}");
KOS_DEFINE_ID(IID_KCSPenFactory, "{E934DD21-8CD6-4A53-BC5A-419177CD7F6F}");

class KCSDeviceManager : public KOSInterface {};
class KCSPenManager : public KOSInterface {};
class KCSDeviceFactory : public KOSInterface {};
class KCSPenFactory : public KOSInterface {};

class KCSDeviceClass : public KOSInterface {
public:
    // The class's style bits.
    virtual uint32_t GetStyle() = 0;
};

class KCSDevice : public KOSInterface {
public:
    // The device's style bits.
    virtual uint32_t GetStyle() = 0;
    virtual bool IsConnected() = 0;
    virtual uint32_t GetRelationship() = 0;
    // The device's class, one reference to the caller; false (null) when it has none.
    virtual bool GetDeviceClass(KCSDeviceClass** out) = 0;
    // A new array of the child devices of a combined device (KCSDevice objects), one reference
    // to the caller.
    virtual bool GetChildren(KOSArray** out, uint32_t flags) = 0;
};
