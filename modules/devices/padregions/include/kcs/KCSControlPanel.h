// Control panels: rectangular areas of a capture device's surface divided into named regions.
// A panel is placed on a device as a virtual child device; pen events in its regions go to the
// panel's handler. The manager keeps the panels by system name; the factory makes them.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

class KCSDevice;
class KGSImage;

KOS_DEFINE_ID(IID_KCSControlPanel, "{9193993F-7AC6-4487-8F66-BC37CA2AA2D1}");
KOS_DEFINE_ID(IID_KCSControlPanelManager, "{558132AB-72DE-4810-982D-02E3AA120B6C}");
KOS_DEFINE_ID(IID_KCSControlPanelFactory, "{673CE37E-654C-4855-9E56-BD37A74B69BD}");
// The module's own event types, cast and received inside the module only.
KOS_DEFINE_ID(KCS_EVENT_TYPE_LOCATING_END, "{5F745E66-C98D-437A-8672-EEBCE856106D}");
KOS_DEFINE_ID(KCS_EVENT_TYPE_LOCATING_TICK, "{5F1A0A1D-C8CE-4F58-A514-3FB21BCBA0D3}");

// Device commands the manager reacts to: open or close the locating window, and show its next
// panel.
inline constexpr uint32_t KCS_COMMAND_LOCATE_PANELS = 0x30001;
inline constexpr uint32_t KCS_COMMAND_NEXT_PANEL = 0x40000;
// The instance id that names no instance.
inline constexpr uint32_t KCS_NO_INSTANCE = 0xFFFFFFFF;

// What a panel tells its handler. Not reference counted: the handler outlives the panel. The
// region name is valid only during the call; x and y are in form coordinates.
class KCSControlPanelCallback {
public:
    virtual ~KCSControlPanelCallback() = default;
    virtual void OnInstanceAdded(uint32_t instanceId) = 0;
    virtual void OnInstanceRemoved(uint32_t instanceId) = 0;
    virtual void OnRegionDown(uint32_t instanceId, const char16_t* region, int32_t pen, float x, float y,
                              uint32_t flags) = 0;
    virtual void OnRegionMove(uint32_t instanceId, const char16_t* region, int32_t pen, float x, float y,
                              uint32_t flags) = 0;
    virtual void OnRegionUp(uint32_t instanceId, const char16_t* region, int32_t pen, float x, float y,
                            uint32_t flags) = 0;
};

// The entry point a handler library exports under the name "CreateControlPanelHandler".
using KCSCreateControlPanelHandlerProc = KCSControlPanelCallback* (*)();

class KCSControlPanel : public KOSInterface {
public:
    virtual bool GetSystemName(KOSString** out) = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual uint32_t GetStyle() = 0;
    // Borrowed: valid while the panel lives.
    virtual bool GetDisplayImage(KGSImage** out) = 0;
    virtual bool GetIcon(KGSImage** out) = 0;
    // A copy of the panel's outline in form coordinates.
    virtual bool GetFormShape(KOSShape** out) = 0;
    virtual bool AddRegion(const char16_t* name, KOSShape* shape) = 0;
    virtual bool RemoveRegion(const char16_t* name) = 0;
    // A copy of the first region of that name; false and null when none.
    virtual bool GetRegionShape(const char16_t* name, KOSShape** out) = 0;
    virtual uint32_t GetRegionCount() = 0;
    virtual bool GetRegionName(uint32_t index, KOSString** out) = 0;
    // Places the form's bounds onto (x1, y1)-(x2, y2) of the device, replacing the panel's
    // instance there; the new instance id, or KCS_NO_INSTANCE (nothing placed) when the form or
    // the rectangle has no extent.
    virtual uint32_t PlaceOnDevice(KCSDevice* device, float x1, float y1, float x2, float y2) = 0;
    // Places the panel where it last lay on that device, else at its product's default.
    virtual bool RestorePlacement(KCSDevice* device) = 0;
    virtual bool RemoveFromDevice(KCSDevice* device) = 0;
    virtual bool RemoveInstance(uint32_t instanceId) = 0;
    // Instances on `device`; on every device when null.
    virtual uint32_t GetInstanceCount(KCSDevice* device) = 0;
    virtual uint32_t GetTotalInstanceCount() = 0;
    // KCS_NO_INSTANCE past the end.
    virtual uint32_t GetInstanceId(KCSDevice* device, uint32_t index) = 0;
    virtual uint32_t GetInstanceIdAt(uint32_t index) = 0;
    virtual bool Reserved23(uint32_t) = 0;
    virtual void SetDefaultPlacement(uint32_t productId, float x1, float y1, float x2, float y2) = 0;
    virtual bool Reserved25(uint32_t) = 0;
    virtual bool Reserved26(uint32_t) = 0;
};

class KCSControlPanelManager : public KOSInterface {
public:
    // A new list of every panel, each with a reference; false and null when there is none.
    virtual bool GetControlPanels(KOSList** out) = 0;
    virtual bool GetControlPanel(const char16_t* systemName, KCSControlPanel** out) = 0;
};

class KCSControlPanelFactory : public KOSInterface {
public:
    // Copies of the images and the form are kept; false when any of the three is null. A panel
    // already stored under the system name is replaced in the manager.
    virtual bool CreateControlPanel(const char16_t* systemName, const char16_t* displayName, uint32_t style,
                                    KGSImage* display, KGSImage* icon, KOSShape* form,
                                    KCSControlPanelCallback* handler, KCSControlPanel** out) = 0;
};

// How the locating window says that it is done. Not reference counted.
class KCSLocationWindowCallback {
public:
    virtual ~KCSLocationWindowCallback() = default;
    virtual void OnLocated() = 0;
};
