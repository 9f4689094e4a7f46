// KDCDocumentCameraDeviceImpl: one attached document camera (kdc/KDCDocumentCamera.h).
//
// The capture path is the platform's camera stream feeding the frame sink; "building the graph"
// opens the camera node, lists its YUYV formats (last to first, as the resolution list keeps
// them), picks 1600 x 1200 at its shortest interval when the camera has it and otherwise the size
// of the sink's best rank, and agrees that size with the sink. Status polls, hand-over events and
// deferred failures arrive on a private event host's thread; pictures on the stream's thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KDCFrameSink.h"
#include "KDCPreviewPicture.h"
#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSImage.h"
#include "kos/KOSMessageObject.h"
#include "kpl/camera.h"

// One entry of the resolution list.
struct KDC_RESOLUTION_DATA {
    float width = 0;
    float height = 0;
    std::string name; // "%dX%d"
    uint32_t index = 0;
};

class KDCDocumentCameraDeviceImpl final : public KDCDocumentCameraDevice,
                                          public KOSEventListenerCallback,
                                          public KOSMessageObjectCallback,
                                          public KDCFrameSinkCallback {
public:
    // Extension-unit commands (the 32-bit word sent little-endian).
    static constexpr uint32_t kAutoTune = 0x020900;
    static constexpr uint32_t kAutoFocus = 0x010900;
    static constexpr uint32_t kFeatureOn = 0x0C0900;
    static constexpr uint32_t kFeatureOff = 0x040900;
    static constexpr uint32_t kLightsOn = 0x030901;
    static constexpr uint32_t kLightsOff = 0x010901;
    static constexpr uint32_t kFirstPicture = 0x300901;
    static constexpr uint32_t kClosed = 0x100901;
    // How long Open waits for the system program to let the camera go.
    static constexpr uint32_t kHandOverWaitMs = 10000;
    // Tests without a system program shorten the wait (0 puts the 10 s back).
    static void SetHandOverWait(uint32_t milliseconds);

    // A camera object for the node, running its capture at once in the system process. One
    // reference for the caller.
    static KDCDocumentCameraDeviceImpl* Create(const kpl::CameraNode& node);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool IsOpen() override;
    bool Open() override;
    void Close() override;
    void GetKey(KOSString** out) override;
    void SetKey(const char16_t* key) override;
    bool CheckValue(const uint32_t* word) override { return word != nullptr && *word != 0; }
    KDC_RESOLUTION GetResolution() override;
    bool SetResolution(float width, float height) override;
    bool Draw(KGSGraphics* graphics) override;
    bool SetBrightness(float percent, bool useDefault) override;
    float GetBrightness() override { return Percent(kpl::CameraControl::Brightness); }
    bool SetContrast(float percent, bool useDefault) override;
    float GetContrast() override { return Percent(kpl::CameraControl::Contrast); }
    bool SetHue(float p) override { return SetPercent(kpl::CameraControl::Hue, p); }
    float GetHue() override { return Percent(kpl::CameraControl::Hue); }
    bool SetSaturation(float p) override { return SetPercent(kpl::CameraControl::Saturation, p); }
    float GetSaturation() override { return Percent(kpl::CameraControl::Saturation); }
    bool SetSharpness(float p) override { return SetPercent(kpl::CameraControl::Sharpness, p); }
    float GetSharpness() override { return Percent(kpl::CameraControl::Sharpness); }
    bool SetGamma(float p) override { return SetPercent(kpl::CameraControl::Gamma, p); }
    float GetGamma() override { return Percent(kpl::CameraControl::Gamma); }
    bool SetColorEnable(float p) override { return SetPercent(kpl::CameraControl::ColorEnable, p); }
    float GetColorEnable() override { return Percent(kpl::CameraControl::ColorEnable); }
    bool SetWhiteBalance(float p) override { return SetPercent(kpl::CameraControl::WhiteBalance, p); }
    float GetWhiteBalance() override { return Percent(kpl::CameraControl::WhiteBalance); }
    bool SetBacklightCompensation(float p) override { return SetPercent(kpl::CameraControl::BacklightCompensation, p); }
    float GetBacklightCompensation() override { return Percent(kpl::CameraControl::BacklightCompensation); }
    bool SetGain(float p) override { return SetPercent(kpl::CameraControl::Gain, p); }
    float GetGain() override { return Percent(kpl::CameraControl::Gain); }
    bool SetReservedProperty(float) override { return false; }
    float GetReservedProperty() override { return 0; }
    bool SetFocus(float percent) override;
    float GetFocus() override;
    bool SetLights(bool on) override;
    bool GetLights() override { return (ReadStatus() & 0x04) != 0; }
    bool SetViewState(uint32_t) override { return true; }
    bool GetViewState() override { return (ReadStatus() & 0x01) != 0; }
    bool SetFeature(int32_t value) override;
    bool GetFeature() override { return (ReadStatus() & 0x20) != 0; }
    void ResetPicture() override;
    bool AutoFocus() override;
    bool AutoTune() override { return SendCommand(kAutoTune), true; }
    bool SetRotation(int32_t degrees) override;
    int32_t GetRotation();
    bool SetFrozen(bool frozen) override;
    bool GetEventSource(KOSEventSource** out) override;
    bool PollStatus() override;
    bool StopCapture() override;
    bool GetFrame(KGSImage** out) override;

    // KOSEventListenerCallback: the private host's events.
    void OnEvent(KOSEvent* event) override;
    // KOSMessageObjectCallback.
    bool SetValue(uint32_t, const void*, uint32_t) override { return true; }
    bool GetValue(uint32_t, KOSData**) override { return true; }
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;
    // KDCFrameSinkCallback: a converted picture.
    void OnFrame() override;

    // The resolution list, last capability first; empty before a build.
    std::vector<KDC_RESOLUTION_DATA> Resolutions();
    bool IsGraphConnected();
    // The camera's platform node.
    const kpl::CameraNode& Node() const { return m_node; }
    // Ends the object's threads and timers ahead of its last release (the manager's removal).
    void Shutdown();

    // The percent mapping: a percentage to a control value of the range, and back.
    static int32_t PercentToValue(float percent, const kpl::CameraControlRange& range);
    static float ValueToPercent(int32_t value, const kpl::CameraControlRange& range);

private:
    explicit KDCDocumentCameraDeviceImpl(const kpl::CameraNode& node);
    ~KDCDocumentCameraDeviceImpl() override;
    void Setup();

    // Makes the "KDCMessageBus" object (host in the system program, client elsewhere) and
    // listens to it; replaces an earlier one.
    void JoinMessageBus();
    // The message object knows the bus id of its name.
    bool OnMessageBus();
    void BuildGraph();
    bool RunGraph();
    void StopGraph();
    // A status byte: 255 when broken, without an extension unit or when the read failed.
    uint8_t ReadStatus();
    bool SendCommand(uint32_t command);
    bool SetPercent(kpl::CameraControl control, float percent);
    bool SetPercentReadBack(kpl::CameraControl control, float percent, bool useDefault);
    float Percent(kpl::CameraControl control);
    void ReadBackPercentages();
    // The sink's last picture in the bitmap the preview keeps, with a reference for the caller;
    // `*out` untouched when there is none.
    void PreviewPicture(KGSImage** out);
    void CastCamera(uint32_t code, uint32_t value);
    void CastHandOver(uint32_t code);
    void ToggleViewProgram();

    std::atomic<uint32_t> m_refCount{1};
    kpl::CameraNode m_node;
    bool m_system = false;

    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventSource> m_internal;
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSMessageObject> m_messages;
    KDKPtr<KOSEventSource> m_messageSource;

    // The lock of the flags, the status and the device's controls.
    std::recursive_mutex m_lock;
    bool m_open = false;
    bool m_firstFrame = false;
    bool m_closing = false; // Close runs: pictures that still arrive change nothing
    bool m_graphConnected = false;
    bool m_broken = false;
    std::atomic<bool> m_shutDown{false};
    uint8_t m_lastStatus = 255;
    std::u16string m_key;
    float m_width = 0;
    float m_height = 0;
    std::array<float, kpl::kCameraControlCount> m_percent{};
    int32_t m_rotation = 0;
    KDKPtr<KGSImage> m_frozenPicture;
    std::atomic<bool> m_frozen{false};

    std::unique_ptr<kpl::CameraDevice> m_device;
    std::shared_ptr<KDCFrameSink> m_sink;
    // What Draw paints, under a lock of its own: refreshing it never holds up a picture's arrival
    // (which takes m_lock). Taken after m_lock when both are held.
    std::mutex m_previewLock;
    KDCPreviewPicture m_preview;
    kpl::CameraFormat m_format;
    std::unique_ptr<kpl::CameraStream> m_stream;
    std::vector<KDC_RESOLUTION_DATA> m_resolutions;

    // The hand-over event: set when the system program let the camera go.
    std::mutex m_handOverLock;
    std::condition_variable m_handOverSignal;
    bool m_handOver = true;
};
