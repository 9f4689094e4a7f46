// KISDeviceToMouse: while interactive mode is on, turns the pen of the current device into
// mouse input (and, through the bindings, into key strokes and application commands). A hook on
// the device's events takes every bound pen and button event from the device's other listeners;
// the thread "Device to Mouse" maps each pen point through the calibration onto the calibrated
// monitor and injects input through the window system.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "KISManagerHost.h"
#include "KISRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"

class KISDeviceToMouse final : public KISRefCounted<KOSEventHook> {
public:
    // Starts driving `device` (kept with a reference) with a copy of `coefficients`, on monitor
    // `monitor` whose rectangle at calibration time was `calibrated`. `host` must outlive the
    // object; `managerQueue` receives the interactive-button events. Count 1; null on failure.
    static KISDeviceToMouse* Create(KISManagerHost* host, KCSDevice* device, const KISCoefficients& coefficients,
                                    int32_t monitor, const KOSRECT& calibrated, KOSEventQueue* managerQueue);

    // On the device's casting thread: takes bound events (false), lets the rest pass.
    bool OnEvent(KOSEvent* event) override;

    // Unhooks, ends the thread and gives the device's style bit back. Called by the owner before
    // its last release, never while it holds the manager's state lock (the thread may wait for
    // it).
    void Stop();

private:
    class Body;
    KISDeviceToMouse() = default;
    ~KISDeviceToMouse() override;

    struct Action {
        bool valid = false;
        KIS_ACTION action{};
    };
    Action ActionOf(const KOS_EVENT_DATA* data) const;
    uint32_t Run();
    void HandlePen(const KCS_INPUT_EVENT_DATA& record, uint32_t phase);
    void HandleButton(KOSEvent* event, const KCS_COMMAND_EVENT_DATA& record);
    // Resolves the mouse button of a pen event or device button: true when input is emitted.
    bool ResolveButton(uint32_t phase, KCSPen* pen, uint32_t buttons, uint32_t command, uint8_t& button);
    void SendKeyCommand(const KIS_COMMAND& command);
    void RecordDownPoint(uint32_t kind, float x, float y);
    void RebuildBindings();

    KISManagerHost* m_host = nullptr;
    KDKPtr<KCSDevice> m_device;
    KDKPtr<KOSEventSource> m_deviceSource;
    KDKPtr<KOSEventSource> m_managerSource;
    KDKPtr<KOSEventQueue> m_queue;
    KDKPtr<KOSEventQueue> m_managerQueue;
    std::unique_ptr<Body> m_body;
    KDKPtr<KOSThread> m_thread;
    std::atomic<uint8_t> m_clickCommand{KIS_CLICK_LEFT};
    KISCoefficients m_coefficients{};
    // The map from the calibrated monitor to the monitor now: x' = sx x + left, y' = sy y + top.
    bool m_transform = false;
    float m_sx = 1;
    float m_sy = 1;
    KOSRECT m_calibrated{};
    KOSRECT m_monitorRect{};
    int32_t m_monitor = -1;
    bool m_styleSet = false;
    bool m_hooked = false;
    bool m_stopped = false;
    // Jitter suppression.
    bool m_snap = false;
    uint32_t m_downTime = 0;
    KOS_POINTF m_downPoint{};
    std::mutex m_bindingLock;
    KISBindingMap m_bindings;
    bool m_restricted = false;
    int64_t m_trackedPen = -1;
    uint32_t m_lastButtons = 0;
    uint8_t m_pressed = 0;
    uint32_t m_deviceType = 0;
    uint32_t m_managerType = 0;
};
