// The capture bar's own settings dialog: the environmental test with its two results and its
// progress, the bar's hardware versions, and, for a bar with ink memory, a gauge of the stored ink
// and a button that clears it. Built from "LAYOUT_DEVICE_SETTINGS" or, with a local storage,
// "LAYOUT_DEVICE_SETTINGS_WITH_LOCAL_STORAGE" of the module's window table. (The device module
// has a settings page of the same class name; this one lives in its own namespace.)
//
// Threads: the dialog runs on the GUI thread. The test's events arrive on the event host's thread;
// they are copied into a queue there and the dialog's own command, posted to it, applies them on
// the GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "kcs/KCSDeviceSettings.h"
#include "kcs/KCSLocalStorage.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSEvent.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSRangeWindow.h"

struct KCSBarSettingsWindowTestPeer;

namespace barwire {

class KCSDeviceSettingsWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Keeps references to `test` and `storage` (null for a bar without ink memory). Versions are
    // major << 8 | minor.
    KCSDeviceSettingsWindow(KCSEnvironmentalTest* test, KCSLocalStorage* storage, int32_t dsp, int32_t pm,
                            int32_t scratchpad);
    ~KCSDeviceSettingsWindow() override;

    // Runs the dialog over `parent` (may be null): 1 after OK, 2 after cancel, a lost link, or when
    // the dialog cannot be made.
    int32_t Run(KWSWindow* parent);

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // "%d.%02d" of a version number.
    static std::u16string VersionText(int32_t version);

private:
    friend struct ::KCSBarSettingsWindowTestPeer;

    class Relay final : public KOSEventListenerCallback {
    public:
        explicit Relay(KCSDeviceSettingsWindow* owner) : m_owner(owner) {}
        void OnEvent(KOSEvent* event) override { m_owner->Queue(event); }

    private:
        KCSDeviceSettingsWindow* m_owner;
    };
    struct Pending {
        uint32_t type;
        uint32_t groupAndCode;
        int32_t percent;
        int32_t ultrasound;
        int32_t infrared;
    };

    void Queue(KOSEvent* event);
    void Apply(const Pending& event);
    void Analyze();
    void Clear();
    bool IsDialog(KWSWindow* window) const;
    void SetText(KWSWindow* window, const char16_t* name);
    void TearDown();

    KDKPtr<KCSEnvironmentalTest> m_test;
    KDKPtr<KCSLocalStorage> m_storage;
    int32_t m_dsp, m_pm, m_scratchpad;
    Relay m_relay{this};
    KDKPtr<KOSEventListener> m_relayListener;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KWSWindow> m_infraredText;
    KDKPtr<KWSWindow> m_ultrasoundText;
    KDKPtr<KWSWindow> m_analyzeButton;
    KDKPtr<KWSRangeWindow> m_testProgress;
    KDKPtr<KWSWindow> m_okButton;
    KDKPtr<KWSRangeWindow> m_memory;
    KDKPtr<KWSWindow> m_clearButton;
    uint16_t m_analyzeCommand = 0xFFFF;
    int32_t m_clearCommand = -1;
    uint16_t m_eventCommand = 0xFFFF;
    uint32_t m_testType = 0;
    uint32_t m_lostType = 0;
    bool m_ended = false;

    std::mutex m_lock; // guards what the host's thread hands over
    std::deque<Pending> m_pending;
};

} // namespace barwire
