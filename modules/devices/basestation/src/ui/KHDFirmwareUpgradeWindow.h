// KHDFirmwareUpgradeWindow: the small window shown while a radio device's firmware is updated: two
// lines of text, a progress bar and an animation of data going from the computer to the device.
// When an update was announced but no progress comes within 10 s, it asks the user to switch the
// device off and on, with the first line blinking (hidden 200 ms, shown 5 s).
//
// Threads: made, fed and destroyed on the window thread. The timers tick on the event host's
// thread; each tick only posts the window a command, so every change of the window happens on
// the window thread and nothing waits on the host's thread.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSRangeWindow.h"

class KHDFirmwareUpgradeWindow final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint32_t kWaitMs = 10000;
    static constexpr uint32_t kAnimationMs = 100;
    // The blink: the first line is hidden for one tick and shown for the next 25.
    static constexpr uint32_t kBlinkTickMs = 200;
    static constexpr uint32_t kBlinkTicks = 26;

    explicit KHDFirmwareUpgradeWindow(const char16_t* deviceName);
    ~KHDFirmwareUpgradeWindow() override;

    bool IsCreated() const { return m_window != nullptr; }

    // The update is about to start: the wait for progress begins.
    void ShowStarting();
    // The update runs: `percent` (above 100 shows 100).
    void SetProgress(uint32_t percent);

    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    friend struct KHDFirmwareUpgradeWindowTestPeer;

    // Posts `command` to the window for every tick of its timer (on the event host's thread).
    class Relay final : public KOSEventListenerCallback {
    public:
        Relay(KHDFirmwareUpgradeWindow* owner, uint16_t* command) : m_owner(owner), m_command(command) {}
        void OnEvent(KOSEvent* event) override;

    private:
        KHDFirmwareUpgradeWindow* m_owner;
        uint16_t* m_command;
    };

    bool IsWindow(KWSWindow* window, KWSWindow* element) const;
    // A timer of `intervalMs` whose ticks reach `relay`; null when it cannot be made.
    KDKPtr<KOSTimerEventSource> MakeTimer(uint32_t intervalMs, Relay& relay, KDKPtr<KOSEventListener>& listener);
    void StopTimer(KOSTimerEventSource* timer);
    void StartTimer(KOSTimerEventSource* timer);
    void SetLine(KWSWindow* line, const std::u16string& text);
    void AnimationStep();
    void CyclePrompt();
    void BlinkStep();
    void EndCyclePrompt();

    std::u16string m_deviceName;
    int32_t m_lastPercent = -1;
    int32_t m_position = -2;
    bool m_cyclePrompt = false;
    uint32_t m_blinkTick = 0;

    KDKPtr<KOSEventHost> m_host;
    uint16_t m_animationCommand = 0xFFFF;
    uint16_t m_waitCommand = 0xFFFF;
    uint16_t m_blinkCommand = 0xFFFF;
    Relay m_animationRelay{this, &m_animationCommand};
    Relay m_waitRelay{this, &m_waitCommand};
    Relay m_blinkRelay{this, &m_blinkCommand};
    KDKPtr<KOSEventListener> m_animationListener;
    KDKPtr<KOSEventListener> m_waitListener;
    KDKPtr<KOSEventListener> m_blinkListener;
    KDKPtr<KOSTimerEventSource> m_animationTimer;
    KDKPtr<KOSTimerEventSource> m_waitTimer;
    KDKPtr<KOSTimerEventSource> m_blinkTimer;

    KDKPtr<KWSWindow> m_display;
    KDKPtr<KWSWindow> m_line1;
    KDKPtr<KWSWindow> m_line2;
    KDKPtr<KWSRangeWindow> m_progress;
    KDKPtr<KGSImage> m_computerImage;
    KDKPtr<KGSImage> m_deviceImage;
    KDKPtr<KGSImage> m_dataImage;
};
