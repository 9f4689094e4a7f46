// KISManagerHost: the interactive manager of the system process. It keeps the usable capture
// devices, decides which one drives the mouse through which calibration, switches interactive
// mode (creating and releasing the device-to-mouse object), runs calibrations, keeps the
// settings and stored calibrations in the machine's registry store, owns the command table and
// the bindings, and runs the thread "Interactive Manager" that reacts to device, calibration and
// display events.
//
// Locks: the state lock, then the command lock, always in this order. Objects that own a thread
// which may wait for the state lock (device to mouse) are released only after the outermost
// state lock is given back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KISBusValues.h"
#include "KISRefCounted.h"
#include "kce/KCECommandManager.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSMessageObject.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSThread.h"

class KISDeviceToMouse;
class KISExclusiveEventHook;
class KISApplicationCommandHandler;
class KWSWindowSystem;

// The internal requests pushed into the manager's own queue (group 0).
KOS_DEFINE_ID(KIS_EVENT_TYPE_REQUEST, "{B4F75726-11E5-46EC-8D80-F695DEF98DD4}");
inline constexpr uint32_t KIS_REQUEST_START_CALIBRATION = 0x000;
inline constexpr uint32_t KIS_REQUEST_STOP_CALIBRATION = 0x001;
// A client's click command (group 2, the code the command byte), set on the manager's thread.
inline constexpr uint32_t KIS_REQUEST_CLICK_GROUP = 2;

// Calibration states.
inline constexpr int32_t KIS_STATE_IDLE = 0;
inline constexpr int32_t KIS_STATE_RUNNING = 1;
inline constexpr int32_t KIS_STATE_CALIBRATING = 2;
inline constexpr int32_t KIS_STATE_REQUESTED = 3;
inline constexpr int32_t KIS_STATE_STOP_REQUESTED = 4;

// The device button that switches interactive mode and drives calibrations.
inline constexpr uint32_t KIS_INTERACTIVE_BUTTON = 0x40000;

// A binding's key: kind 0 pen button mask, 1 stylus id, 2 eraser width x 100, 3 device button.
struct KIS_ACTION {
    int32_t kind;
    int32_t key;
};
// Bindings compare as their eight bytes.
struct KISActionLess {
    bool operator()(const KIS_ACTION& a, const KIS_ACTION& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// One command of the table, and a value of the effective binding map.
struct KIS_COMMAND {
    std::u16string name;
    std::u16string text;
    KDKPtr<KISCommandCallback> callback;
    uint8_t key = 0xFF;
    uint8_t alt = 0;
    uint8_t ctrl = 0;
    uint8_t shift = 0;
};

using KISBindingMap = std::map<KIS_ACTION, KIS_COMMAND, KISActionLess>;

// Flags of command information and of the effective binding map.
inline constexpr uint32_t KIS_INFO_NAME = 0x1;
inline constexpr uint32_t KIS_INFO_TEXT = 0x2;
inline constexpr uint32_t KIS_INFO_CALLBACK = 0x4;
inline constexpr uint32_t KIS_INFO_PARSE = 0x8;

// Nine points in the target order of a calibration (top-left, top-centre, top-right,
// right-middle, bottom-right, bottom-centre, bottom-left, left-middle, centre).
using KISPointSet = std::array<KOS_POINTF, 9>;
// Row 1 (display x) in [0..8], row 2 (display y) in [9..17]; column k multiplies term k of
// x, x^2, y, y^2, xy, x^2y, xy^2, x^2y^2, 1.
using KISCoefficients = std::array<double, 18>;

// Parses a key command text ("KIS_CMD_[CTRL_][ALT_][SHIFT_]<hex>"): key 0xFF when the text is
// no key command.
void KISParseCommandText(const char16_t* text, KIS_COMMAND& out);

// What the calibration procedure asks of the window that shows the nine targets.
class KISCalibrationWindow {
public:
    virtual ~KISCalibrationWindow() = default;
    // 0..8, or -1 once every target is done.
    virtual int32_t GetTargetIndex() = 0;
    // Moves to the next target; true (and the window closes) after the ninth.
    virtual bool AdvanceTarget() = 0;
    // The nine target centres in the window's client coordinates.
    virtual KISPointSet GetTargets() = 0;
    virtual int32_t GetMonitor() = 0;
    // Moves the window to the next monitor and restarts at target 0.
    virtual void NextMonitor() = 0;
};
// Opens the calibration window when a calibration begins (on the manager's thread, outside its
// state lock); null when none can be shown. Releasing the window closes it.
using KISCalibrationWindowOpener = std::function<std::shared_ptr<KISCalibrationWindow>()>;
// Plays a sound of the calibration by its clip name; called under the manager's state lock.
using KISSoundPlayer = std::function<void(const char16_t* name)>;

class KISManagerHost final : public KISRefCounted<KISManager>, public KCECommandCallback {
public:
    // Construction as the module's Initialize does it: count 1, settings and commands read.
    // Null when the core's event or thread services are missing.
    static KISManagerHost* Create();

    bool QueryInterface(const GUID* id, void** out) override { return Answer(id, out, IID_KISManager); }

    bool GetDevice(KCSDevice** out) override;
    int32_t GetMonitor() override;
    bool Calibrate() override;
    bool SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    bool ModifyFlags(uint32_t clear, uint32_t set) override;
    uint32_t GetFlags() override;
    bool SetClickCommand(uint8_t command) override;
    uint8_t GetClickCommand() override;
    bool AddCommand(const char16_t* name, const char16_t* command, KISCommandCallback* callback) override;
    bool RemoveCommand(const char16_t* command) override;
    bool GetCommands(KOSList** out) override;
    bool GetCommand(const char16_t* command, KOSString** name) override;
    bool GetPenCommand(uint32_t key, KOSString** command) override;
    bool GetStylusCommand(uint32_t key, KOSString** command) override;
    bool GetEraserCommand(float width, KOSString** command) override;
    bool GetFunctionCommand(uint32_t key, KOSString** command) override;
    bool SetPenCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool SetStylusCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool SetEraserCommand(float width, const char16_t* command, uint32_t flags) override;
    bool SetFunctionCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool GetEventSource(KOSEventSource** out) override;

    // The command manager's commands "KIS_ENABLE_INTERACTIVE", "KIS_CALIBRATE_INTERACTIVE" and
    // "KIS_COMMAND".
    bool OnCommand(const char16_t* name, KOSXMLElement* command) override;

    // Module start and stop: the message object "KISManager" (from `factory`, null for the
    // process's message factory) and the thread "Interactive Manager".
    bool Start(KOSMessageFactory* factory = nullptr);
    void Stop();
    // The host's side of the message object.
    KOSMessageObjectCallback* BusCallback();

    // Interactive mode on for `device` (with the just completed calibration when a calibration
    // window is open), or off for null.
    void Apply(KCSDevice* device);
    void RequestCalibration();
    void RequestCalibrationStop();
    // The calibration window the next calibration opens (by default the full-screen window).
    void SetCalibrationWindowOpener(KISCalibrationWindowOpener opener);
    // What plays the feedback sound of an accepted target (by default nothing plays it).
    void SetSoundPlayer(KISSoundPlayer player);

    // Commands and bindings, for device to mouse and the settings page.
    bool GetCommandInfo(const char16_t* text, KIS_COMMAND& out, uint32_t flags);
    void BuildBindingMap(KISBindingMap& out, uint32_t flags);
    int32_t RunCommandByText(const char16_t* text, int32_t phase, KCSPen* pen, uint8_t* button);
    // The default binding of `action` in a device family (0 or 0x01000000); false when none.
    bool GetDefaultBinding(uint32_t family, const KIS_ACTION& action, std::u16string* text);

    // The calibration mathematics; no manager state.
    // False (out untouched) when the nine device points give a singular system.
    static bool SolveCalibration(const KISPointSet& display, const KISPointSet& device, KISCoefficients& out);
    // Replaces the point by its display position (not clamped). Always true.
    static bool MapCalibratedPoint(KOS_POINTF& point, const KISCoefficients& coefficients);
    // True when every point lies within `radius` of the points' mean (single precision).
    static bool IsSampleStable(uint32_t count, const KOS_POINTF* points, float radius);
    // Size and origin of a monitor's whole area; -1 the primary monitor. Always true.
    static bool GetMonitorGeometry(int32_t monitor, KOS_POINTF* size, KOS_POINTF* origin);
    void PushCalibrationSample(KOS_POINTF point);

    // State for tests and the settings page.
    int32_t GetCalibrationState();
    // The usable devices the manager knows.
    size_t GetDeviceCount();
    float GetScale();
    // The device points of the running calibration and the five-sample ring.
    KISPointSet GetDevicePoints();
    std::array<KOS_POINTF, 5> GetSampleRing(uint32_t* count);

    // Writes "Version" (the layout of "Commands").
    void WriteVersion(uint32_t version);

    static std::u16string DeviceKey(KCSDevice* device);
    // Connected, offered and top level: a device interactive mode can use.
    static bool IsUsable(KCSDevice* device);
    // Class style bit 0x8 (for a device without class: any of its children's, recursively):
    // only pens of kind 0 count.
    static bool IsRestricted(KCSDevice* device);
    // The class product id & 0xFF000000; without class the family the children share, else -1.
    static uint32_t FamilyOf(KCSDevice* device);

private:
    friend class KISStateLock;
    struct DeviceEntry {
        KDKPtr<KCSDevice> device;
        KDKPtr<KISExclusiveEventHook> hook;
        bool styleSet = false;
    };
    class ThreadBody;
    class DisplayListener;
    class BusSide;

    KISManagerHost();
    ~KISManagerHost() override;
    bool Construct();

    // Thread.
    uint32_t Run();
    void HandleEvent(KOSEvent* event);
    void HandlePen(KOS_EVENT_DATA* data, uint32_t phase);
    void HandleButton(KCSDevice* device, uint32_t button);
    void HandleDisplayChange();

    // Devices.
    int FindDevice(KCSDevice* device);
    void ExamineDevice(KCSDevice* device, bool removed);
    bool PassesPenFilter(KCSDevice* device, KCSPen* pen);
    void AttachHook(DeviceEntry& entry);
    void DetachHook(DeviceEntry& entry);
    void HookAll();
    void UnhookAllBut(KCSDevice* keep);
    void SetListening(bool on);
    bool AutoEnable(KCSDevice* device);
    void RememberLastDevice(KCSDevice* device);

    // Calibration procedure.
    void BeginCalibration();
    void EndCalibration();
    void CompleteCalibration();
    void ComputeScale(const KISPointSet* display, const KISPointSet* device);

    // Settings and stored calibrations.
    KDKPtr<KOSRegistry> OpenSettings(bool write);
    void WriteStyle();
    void ReadStyle();
    void WriteLastDevice();
    bool SelectStoredLastDevice();
    bool LoadCalibration(KCSDevice* device);
    bool LoadCurrentLayout(KCSDevice* device);
    bool LoadOlderLayout(KCSDevice* device);
    void SaveCalibration(KCSDevice* device, const KISPointSet& devicePoints, const KISPointSet& displayPoints);
    void MakeCurrent(KCSDevice* device);

    // Commands and bindings.
    void RegisterBuiltInCommands();
    void LoadDefaultBindings();
    void LoadApplicationCommands();
    void ReadCommands();
    void WriteCommands();
    bool SetBinding(uint32_t flags, const char16_t* text, int32_t kind, int32_t key);
    bool GetUserBinding(int32_t kind, int32_t key, KOSString** out);
    void RemoveApplicationCommands();

    // Events and requests.
    void Cast(uint32_t groupAndCode);
    void PushRequest(uint32_t code);
    void ReleaseRetired();
    // Under the state lock and the object's lock: marks the values that changed (or must be
    // sent again) since they were last published.
    void PublishValues();
    void StartBus(KOSMessageFactory* factory);
    void StopBus();
    KISBusState CurrentValues();

    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventQueue> m_queue;
    std::recursive_mutex m_stateLock;
    int m_stateDepth = 0; // held levels of the state lock, under it
    std::vector<KDKPtr<KISDeviceToMouse>> m_retired;
    std::unique_ptr<ThreadBody> m_body;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KOSEventListener> m_displayListener;
    std::unique_ptr<DisplayListener> m_displayCallback;

    uint32_t m_flags = 0;
    uint8_t m_clickCommand = KIS_CLICK_LEFT;
    KDKPtr<KCSDevice> m_current;
    int32_t m_monitor = -1;
    std::vector<DeviceEntry> m_devices;
    bool m_hooksOnAll = false;
    bool m_listening = true;
    std::array<int32_t, 3> m_lastDevice{-1, -1, -1};
    bool m_reenablePending = false;
    int32_t m_calibrationState = KIS_STATE_IDLE;
    std::shared_ptr<KISCalibrationWindow> m_window;
    KISCalibrationWindowOpener m_windowOpener;
    KISSoundPlayer m_soundPlayer;
    KISPointSet m_devicePoints{};
    KDKPtr<KCSDevice> m_calibrating;
    uint32_t m_sampleCount = 0;
    std::array<KOS_POINTF, 5> m_samples{};
    KISCoefficients m_coefficients{};
    KOSRECT m_displayDimensions{};
    KDKPtr<KISDeviceToMouse> m_deviceToMouse;
    float m_scale = 0;
    float m_baseScale = 0;
    KOS_POINTF m_savedDoubleClick{};

    std::recursive_mutex m_commandLock;
    std::vector<std::u16string> m_commandList;
    std::map<std::u16string, KIS_COMMAND> m_commandTable;
    std::map<KIS_ACTION, std::u16string, KISActionLess> m_userBindings;
    std::map<uint32_t, std::map<KIS_ACTION, std::u16string, KISActionLess>> m_defaultBindings;
    bool m_loading = false;
    std::vector<KDKPtr<KISApplicationCommandHandler>> m_handlers;

    KDKPtr<KCECommandManager> m_commandManager;
    uint32_t m_managerType = 0;
    uint32_t m_requestType = 0;
    uint32_t m_deviceType = 0;
    uint32_t m_windowType = 0;

    // The message object "KISManager" (module start to stop). The core reads the values from the
    // bus thread with the object's lock held, so they are read from a copy under a lock of its own.
    KDKPtr<KOSMessageObject> m_object;
    KDKPtr<KOSEventSource> m_objectSource;
    std::unique_ptr<BusSide> m_busSide;
    std::mutex m_publishedLock;
    KISBusState m_published;      // under m_publishedLock
    uint32_t m_forcedValues = 0;  // value ids (bit per id) sent even when unchanged
};

// Holds the manager's state lock for a block; the outermost release also releases the objects
// retired under it (their threads may be waiting for this lock).
class KISStateLock {
public:
    explicit KISStateLock(KISManagerHost& host);
    ~KISStateLock();
    KISStateLock(const KISStateLock&) = delete;
    KISStateLock& operator=(const KISStateLock&) = delete;

private:
    KISManagerHost& m_host;
    KDKPtr<KOSMessageObject> m_object; // locked by the outermost holder
};
