// The document camera module's service and camera objects.
//
// KDCDocumentCameraManager keeps one KDCDocumentCameraDevice for the attached USB document camera
// (08d3:0004) and announces arrivals and removals on its event source. A camera object captures
// the camera's pictures, maps picture properties to percentages, sends the camera's vendor
// commands and polls its buttons every 100 ms. The system program's camera object captures by
// default; another program's Open asks it over the message bus ("KDCMessageBus") to let the
// camera go and hands it back at Close.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

class KGSGraphics;
class KGSImage;

KOS_DEFINE_ID(IID_KDCDocumentCameraManager, "{B9F31FB8-0B2D-4A55-BD46-5CD51C48C616}");
KOS_DEFINE_ID(IID_KDCDocumentCameraDevice, "{98389AB9-290C-4ABE-BF38-10AB3F99B938}");
// Manager events (group 0), camera events and hand-over events (group 1).
KOS_DEFINE_ID(KDC_CAMERA_EVENTS, "{1FA3285E-EBDD-45F9-ADAF-7C39CFB78807}");
// The camera's status timer tick (code 0).
KOS_DEFINE_ID(KDC_POLL_EVENTS, "{92A582C9-1E92-49FA-AB84-D11E925D9786}");
// A failed status read, delivered later on the camera's own event thread (group 1, code 1).
KOS_DEFINE_ID(KDC_CONTROL_FAILURE_EVENTS, "{CC24B975-B6F2-4A8F-A9FB-A187C8DB40F4}");

// The camera's product id among the hub devices.
inline constexpr uint32_t KDC_HUB_PRODUCT_ID = 0x01040001;
// The camera view program's application id.
inline constexpr char16_t KDC_VIEW_APP_ID[] = u"KavraView";

// Manager event codes (group 0).
inline constexpr uint32_t KDC_MANAGER_CAMERA_ARRIVED = 0;
inline constexpr uint32_t KDC_MANAGER_CAMERA_REMOVED = 1;
// Camera event codes (group 1) and their values.
inline constexpr uint32_t KDC_CAMERA_FAILED = 1;         // value 1: the extension unit failed
inline constexpr uint32_t KDC_CAMERA_NEW_PICTURE = 2;    // value 2: a new picture, or a new rotation
inline constexpr uint32_t KDC_CAMERA_BUTTON = 3;         // value 3 freeze, value 2 rotate
inline constexpr uint32_t KDC_CAMERA_BUTTON_ROTATE = 2;
inline constexpr uint32_t KDC_CAMERA_BUTTON_FREEZE = 3;
// Hand-over codes (group 1, over the message bus).
inline constexpr uint32_t KDC_HANDOVER_RELEASED_BY_CLIENT = 1; // a program gave the camera back
inline constexpr uint32_t KDC_HANDOVER_REQUEST = 5;            // a program asks for the camera
inline constexpr uint32_t KDC_HANDOVER_RELEASED = 6;            // the system program let it go

class KDCDocumentCameraDevice;

// Manager events and hand-over events: the camera (none for hand-over events) through its
// accessor, asked with 1.
struct KDC_OBJECT_EVENT : KOS_EVENT_DATA {
    KDCDocumentCameraDevice* camera;
    KOSEventAccessorProc cameraAccessor;
};

// Camera events: the camera and a value.
struct KDC_VALUE_EVENT : KOS_EVENT_DATA {
    KDCDocumentCameraDevice* camera;
    uint32_t reserved;
    uint32_t value;
};

struct KDC_RESOLUTION {
    float width;
    float height;
};

// Percent values run from 0 to 100.
class KDCDocumentCameraDevice : public KOSInterface {
public:
    virtual bool IsOpen() = 0;
    // Takes the camera over for this program (see the file's comment); the open flag.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void GetKey(KOSString** out) = 0;
    virtual void SetKey(const char16_t* key) = 0;
    // True when the word is not 0.
    virtual bool CheckValue(const uint32_t* word) = 0;
    virtual KDC_RESOLUTION GetResolution() = 0;
    virtual bool SetResolution(float width, float height) = 0;
    // Draws the picture (the frozen one while frozen) turned by the rotation into
    // (0, 0, width, height) of the graphics' current transform.
    virtual bool Draw(KGSGraphics* graphics) = 0;
    // Brightness and contrast store the value read back after setting; useDefault sets the
    // camera's default.
    virtual bool SetBrightness(float percent, bool useDefault) = 0;
    virtual float GetBrightness() = 0;
    virtual bool SetContrast(float percent, bool useDefault) = 0;
    virtual float GetContrast() = 0;
    virtual bool SetHue(float percent) = 0;
    virtual float GetHue() = 0;
    virtual bool SetSaturation(float percent) = 0;
    virtual float GetSaturation() = 0;
    virtual bool SetSharpness(float percent) = 0;
    virtual float GetSharpness() = 0;
    virtual bool SetGamma(float percent) = 0;
    virtual float GetGamma() = 0;
    virtual bool SetColorEnable(float percent) = 0;
    virtual float GetColorEnable() = 0;
    virtual bool SetWhiteBalance(float percent) = 0;
    virtual float GetWhiteBalance() = 0;
    virtual bool SetBacklightCompensation(float percent) = 0;
    virtual float GetBacklightCompensation() = 0;
    virtual bool SetGain(float percent) = 0;
    virtual float GetGain() = 0;
    virtual bool SetReservedProperty(float percent) = 0;
    virtual float GetReservedProperty() = 0;
    virtual bool SetFocus(float percent) = 0;
    virtual float GetFocus() = 0;
    virtual bool SetLights(bool on) = 0;
    // Status bits read now: 2 lights, 0 view state, 5 feature switch.
    virtual bool GetLights() = 0;
    virtual bool SetViewState(uint32_t value) = 0;
    virtual bool GetViewState() = 0;
    virtual bool SetFeature(int32_t value) = 0;
    virtual bool GetFeature() = 0;
    // Brightness and contrast back to the camera's defaults.
    virtual void ResetPicture() = 0;
    virtual bool AutoFocus() = 0;
    virtual bool AutoTune() = 0;
    // Stores the angle in 0 to 359; a new-picture event unless frozen.
    virtual bool SetRotation(int32_t degrees) = 0;
    virtual bool SetFrozen(bool frozen) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    virtual bool PollStatus() = 0;
    virtual bool StopCapture() = 0;
    // A new image of the last picture; out is left alone when there is none.
    virtual bool GetFrame(KGSImage** out) = 0;
};

class KDCDocumentCameraManager : public KOSInterface {
public:
    // A new list of the cameras, each with a reference. `flags` is not used.
    virtual bool GetDevices(KOSList** out, uint32_t flags) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    // Starts the watch thread once; always true.
    virtual bool Start() = 0;
    // Ends the watch thread; always true.
    virtual bool Stop() = 0;
};
