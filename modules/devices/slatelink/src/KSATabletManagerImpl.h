// KSATabletManagerImpl: the tablet module's manager. It owns the tablet event source and the
// tablet device manager, and turns the tablets' reports into mouse input and express-key events.
//
// Pen report, 8 bytes:
//   0     report id 16
//   1     bits 0-1: 0 hover, 1 tip, 2 barrel, 3 both
//   2-3   x, u16 little-endian; 16000 spans the primary monitor's width
//   4-5   y, u16 little-endian; 12000 spans its height
// Express-key report: byte 0 id 5, byte 1 bit 2 set while a key is down, byte 3 the key code
// (1 to 32; code k is command index (k - 1) / 2). A command fires when the key that went down
// first comes up.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "KOSRefCounted.h"
#include "KSATabletDeviceManager.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "ksa/KSATabletManager.h"

// Where pen reports go: the primary monitor and the desktop's mouse. The module's is the window
// system's; tests record.
class KSATabletPointer {
public:
    virtual ~KSATabletPointer() = default;
    // The primary monitor's whole area in screen pixels.
    virtual KOSRECT GetPrimaryMonitorRect() = 0;
    // Keys 147 (left button), 148 (right button), 0 (none: a move only).
    virtual void SendMouseDown(uint8_t key, float x, float y) = 0;
    virtual void SendMouseUp(uint8_t key, float x, float y) = 0;
    virtual void SendMouseMove(uint8_t key, float x, float y) = 0;
};

inline constexpr uint8_t KSA_TABLET_REPORT_KEYS = 5;
inline constexpr uint8_t KSA_TABLET_REPORT_PEN = 16;
inline constexpr uint8_t KSA_KEY_LEFT_BUTTON = 147;
inline constexpr uint8_t KSA_KEY_RIGHT_BUTTON = 148;
// Express-key codes and the commands they select.
inline constexpr uint16_t KSA_EXPRESS_KEY_FIRST = 1;
inline constexpr uint16_t KSA_EXPRESS_KEY_LAST = 32;
inline constexpr uint32_t KSA_EXPRESS_COMMANDS = 16;

// Whether the desktop's own tablet input drives the pen; this desktop has none, so the module's
// check answers no. Asked anew for every pen report.
using KSANativeTabletCheck = std::function<bool()>;

class KSATabletManagerImpl final : public KOSRefCounted<KSATabletManager, KOSAtomicCount>,
                                   public KSATabletDeviceManagerCallback {
public:
    // Borrowed: `pointer` outlives the manager. `eventType` is the process's number of the
    // tablet event type. Null when the event source cannot be made. `startDevices` false leaves
    // the tablets unread (reports then come only through OnReport).
    static KSATabletManagerImpl* Create(KSATabletPointer* pointer, uint32_t eventType, KSANativeTabletCheck check,
                                        bool startDevices = true);

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetDevices(KOSList** out) override;
    bool GetEventSource(KOSEventSource** out) override;

    void OnReport(const uint8_t* report, uint32_t length) override;

    // The command index of an express-key code; -1 outside 1..32.
    static int32_t CommandIndexOf(uint16_t keyCode);

    KSATabletDeviceManager& Devices() { return m_devices; }

private:
    KSATabletManagerImpl(KSATabletPointer* pointer, uint32_t eventType, KSANativeTabletCheck check);
    ~KSATabletManagerImpl() override;

    void OnPen(const uint8_t* report);
    void OnExpressKey(const uint8_t* report);
    // Rebuilds the transform when the monitor's rectangle moved; under m_reportLock.
    void UpdateTransform(const KOSRECT& monitor);
    void CastExpressKey(uint16_t keyCode, uint16_t index);

    KSATabletPointer* m_pointer;
    uint32_t m_eventType;
    KSANativeTabletCheck m_nativeCheck;
    KDKPtr<KOSEventSource> m_source;
    std::mutex m_devicesLock;
    // The report state all tablets share, with the transform that must not change while a point
    // is mapped through it.
    std::mutex m_reportLock;
    uint8_t m_buttons = 0;
    uint16_t m_heldKey = 0xFFFF;
    KOSRECT m_monitor{0, 0, 0, 0};
    KDKPtr<KOSTransform> m_transform;
    KSATabletDeviceManager m_devices;
};
