// KSANetMeeting: the bridge between one capture device and the conferencing program's shared
// whiteboard. It polls for the whiteboard's main window every second, locates the child windows
// it drives, attaches one suitable capture device and turns that device's pen events into mouse
// messages posted to the whiteboard's drawing area, after selecting pen, eraser and colour with
// menu commands and palette clicks.
//
// Every event (device manager, attached device, timer, interactive mode) arrives on the bridge's
// own event host, one at a time; the public operations take the same lock.
//
// Settings, machine hive, System\KSA\NetMeeting:
//   "Enable"               1 byte, nonzero = on (default on)
//   "Device Unique ID"     UTF-16 with its terminating zero: the chosen device's key; empty = any
//   "Device Display Name"  the same form: the chosen device's name
// A device key is "0x%08X-" of the device class's product id (left out for a device without a
// class), then "0x%08X-0x%08X" of the device id and net id.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "KOSRefCounted.h"
#include "KSAMouseHook.h"
#include "KSAWhiteboardRules.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"

// The core's timer event type.
KOS_DEFINE_ID(KSA_EVENT_TYPE_TIMER, "{CBD699DF-43B3-42D1-957F-3465B8D634AF}");

// The whiteboard's main window classes.
inline constexpr char16_t KSA_WHITEBOARD_CLASS_T126[] = u"T126WBMainWindowClass";
inline constexpr char16_t KSA_WHITEBOARD_CLASS_WB32[] = u"Wb32MainWindowClass";

// A device choice: its key and display name.
struct KAS_DEVICE_INFO {
    std::u16string key;
    std::u16string name;
};

struct KSA_NETMEETING_SETUP {
    // Borrowed; the device manager and the hook installer outlive the bridge. `interactive` may
    // be null (then every connected top-level device may be used).
    KCSDeviceManager* devices = nullptr;
    KISManager* interactive = nullptr;
    KSAMouseHookInstaller* hook = nullptr;
    // The layout kind of the installed conferencing program (1 when it cannot be told).
    std::function<uint32_t()> layoutProbe;
    // Starts the one-second poll (tests poll by hand).
    bool pollTimer = true;
};

class KSANetMeeting final : public KOSRefCounted<KOSInterface, KOSAtomicCount>, public KOSEventListenerCallback {
public:
    // Loads the settings, listens to the device manager, looks for the whiteboard once and
    // starts the poll. Null when the event machinery cannot be made.
    static KSANetMeeting* Create(const KSA_NETMEETING_SETUP& setup);
    // Stops the poll and every listening, removes the hook and detaches; before the last release.
    void Shutdown();

    bool QueryInterface(const GUID* id, void** out) override;
    void OnEvent(KOSEvent* event) override;

    void SetEnabled(bool enabled);
    void SetDevice(const KAS_DEVICE_INFO& device);
    KAS_DEVICE_INFO GetDevice();
    bool IsEnabled();

    // One look for the whiteboard, as the poll does.
    void Poll();

    // The device key of a capture device.
    static std::u16string DeviceKeyOf(KCSDevice* device);

    // For tests: the whiteboard windows found and the attached device.
    kpl::HWND MainWindow();
    kpl::HWND DrawingArea();
    kpl::HWND ToolTarget();
    kpl::HWND PageWindow();
    kpl::HWND Palette();
    KCSDevice* AttachedDevice();

private:
    explicit KSANetMeeting(const KSA_NETMEETING_SETUP& setup);
    ~KSANetMeeting() override;

    void LoadSettings();
    void SaveSettings();
    bool LocateChildren(uint32_t variant);
    void ForgetWhiteboard();
    bool IsSuitable(KCSDevice* device);
    void AttachFirstSuitable();
    void CheckDevice(KCSDevice* device);
    void Attach(KCSDevice* device);
    void Detach();
    void InstallHook();
    void RemoveHook();
    void OnPenDown(KCSPen* pen, float x, float y);
    void OnPenMove(KCSPen* pen, float x, float y);
    void OnPenUp(float x, float y);
    void OnDeviceCommand(uint32_t command);
    void PostToArea(kpl::UINT message, KSA_AREA_POINT point);

    KSA_NETMEETING_SETUP m_setup;
    uint32_t m_deviceEventType = 0;
    uint32_t m_interactiveEventType = 0;
    uint32_t m_timerEventType = 0;
    std::recursive_mutex m_lock;

    bool m_enabled = true;
    std::u16string m_deviceKey;
    std::u16string m_deviceName;

    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventSource> m_deviceManagerSource;
    KDKPtr<KOSEventSource> m_interactiveSource;
    KDKPtr<KOSTimerEventSource> m_timer;

    uint32_t m_layoutKind = KSA_LAYOUT_KIND_1;
    kpl::HWND m_main = nullptr;
    uint32_t m_variant = 0;
    kpl::HWND m_toolTarget = nullptr;
    kpl::HWND m_pageWindow = nullptr;
    kpl::HWND m_intermediate = nullptr;
    kpl::HWND m_palette = nullptr;
    KSA_WHITEBOARD_COMMANDS m_commands = KSAWhiteboardCommandsOf(KSA_LAYOUT_KIND_1);

    KDKPtr<KCSDevice> m_device;
    KDKPtr<KOSEventSource> m_deviceSource;
    KSA_DRAWING_SCALE m_area;
};
