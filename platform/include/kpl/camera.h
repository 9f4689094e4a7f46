// The USB document camera (08d3:0004) over video4linux: finding it, watching it come and go,
// its YUYV formats, picture controls, vendor extension unit, and capturing its pictures.
//
// - Cameras are the video4linux nodes with video capture under a USB 08d3:0004 parent. Their
//   key is "vid_08d3&pid_0004&" followed by udev's ID_PATH, in small letters.
// - Pictures come through libavdevice's video4linux2 input (yuyv422, one size, its shortest
//   interval) on a thread of the stream's own; the driver lets one process stream at a time.
// - Controls are the V4L2 user and camera controls; the vendor commands go through the UVC
//   extension unit {28F03370-6311-4A2E-BA2C-6890EB334016} (selector 1, 4 data bytes), whose unit
//   id comes from the USB descriptors in sysfs.
//
// Simulated cameras stand in for the hardware when the environment names folders in
// KAVRA_SIM_CAMERA (separated by ':', one camera each, listed in that order); every process then
// sees the same cameras. In a camera's folder:
//   camera.txt    lines "format W H NUM/DEN [NUM/DEN...]" (YUYV sizes with the frame intervals the
//                 driver enumerates for them, of which the shortest is taken as on a real camera,
//                 in the order the driver would list them), "control NAME MIN MAX STEP DEFAULT"
//                 (names below), "path ID" (the ID_PATH; "sim-N" when absent, N counting the
//                 folders from 0), "source FILE" (raw YUYV
//                 pictures of the first format instead of FFmpeg's testsrc2, started again at
//                 its end), "noxu" (no extension unit);
//   present       the camera is attached while this file exists;
//   status        the status byte the camera answers (a number; "fail" fails the read; 0 when
//                 the file is missing);
//   commands.log  one line "PID 0xCCCCCC" per extension-unit command (the status query aside);
//   stream.lock   held (flock) by the process that streams: another one gets EBUSY;
//   stream.format "W H NUM/DEN", the size and interval the last stream was started with;
//   control.NAME  the control's current value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"

namespace kpl {

inline constexpr uint16_t kDocumentCameraVendor = 0x08d3;
inline constexpr uint16_t kDocumentCameraProduct = 0x0004;

// One attached camera.
struct CameraNode {
    std::string key;     // "vid_08d3&pid_0004&<id path>", small letters
    std::string devnode; // "/dev/videoN" (the simulated camera: its folder)
};

// The attached cameras, in udev's order (the simulated camera: it alone, while present).
KPL_API std::vector<CameraNode> ListDocumentCameras();

// Calls `changed` on a thread of its own ("View Button Watch") whenever a 08d3:0004 video node
// arrives or goes; other devices change nothing. Destruction ends the thread (an eventfd wakes
// it) and waits for it. Null when udev cannot be watched.
class CameraWatch {
public:
    virtual ~CameraWatch() = default;
};
KPL_API std::unique_ptr<CameraWatch> WatchDocumentCameras(std::function<void()> changed);

// One YUYV size with its shortest frame interval (seconds = num / den).
struct CameraFormat {
    int width = 0;
    int height = 0;
    uint32_t intervalNum = 1;
    uint32_t intervalDen = 30;
};

// The picture controls the camera object uses.
enum class CameraControl : int {
    Brightness,
    Contrast,
    Hue,
    Saturation,
    Sharpness,
    Gamma,
    ColorEnable,
    WhiteBalance,
    BacklightCompensation,
    Gain,
    Focus,
};
inline constexpr int kCameraControlCount = 11;
// "brightness", "contrast", "hue", "saturation", "sharpness", "gamma", "color_enable",
// "white_balance", "backlight_compensation", "gain", "focus".
KPL_API const char* CameraControlName(CameraControl control);

struct CameraControlRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
};

// An opened camera node: formats, controls and the extension unit (no streaming).
class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    // The YUYV sizes in the driver's order.
    virtual std::vector<CameraFormat> Formats() = 0;
    // False when the camera has no such control ("color enable" never has one).
    virtual bool QueryControl(CameraControl control, CameraControlRange* range) = 0;
    virtual bool GetControl(CameraControl control, int32_t* value) = 0;
    virtual bool SetControl(CameraControl control, int32_t value) = 0;
    // The extension unit's id was found.
    virtual bool HasExtensionUnit() = 0;
    // SET_CUR and GET_CUR of the unit's selector 1 (4 data bytes); false when the camera fails.
    virtual bool ExtensionSet(const uint8_t data[4]) = 0;
    virtual bool ExtensionGet(uint8_t data[4]) = 0;
};
// Null when the node cannot be opened.
KPL_API std::unique_ptr<CameraDevice> OpenCameraDevice(const CameraNode& node);

// The unit id of the vendor extension unit in a configuration's descriptor bytes (as sysfs's
// "descriptors" file holds them): the VC extension unit descriptor with the camera's GUID inside
// a video control interface. -1 when there is none.
KPL_API int FindCameraExtensionUnit(const uint8_t* descriptors, size_t length);

// Called on the stream's thread with each picture: packed YUYV, `size` bytes, of the stream's
// format (a short or damaged picture may be smaller than width x height x 2).
using CameraFrameCallback = std::function<void(const uint8_t* data, size_t size, int width, int height)>;

// A running capture; destruction stops it and waits for its thread.
class CameraStream {
public:
    virtual ~CameraStream() = default;
};
// Starts capturing `format` from the camera. Null on failure, with the errno-style reason in
// `error` (EBUSY while another process streams).
KPL_API std::unique_ptr<CameraStream> StartCameraStream(const CameraNode& node, const CameraFormat& format,
                                                       CameraFrameCallback callback, int* error);

} // namespace kpl
