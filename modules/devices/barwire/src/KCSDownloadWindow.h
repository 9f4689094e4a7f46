// KCSDownloadWindow: the modal dialog that downloads the ink a capture bar stored and shows how far
// the download and then the decoding have come. It is built from the layout "LAYOUT_DOWNLOAD_INK"
// of the module's window table: a display window with a small animation, a progress bar, a line of
// text and a Cancel button.
//
// Threads: the dialog runs on the GUI thread. The storage's events and the animation timer's ticks
// arrive on the event host's thread; they are queued there and the dialog's own command, posted to
// it, hands them to the GUI thread, so no window is touched from the host's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "kcs/KCSLocalStorage.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSRangeWindow.h"

class KCSDownloadWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Modal results.
    static constexpr int32_t kDownloaded = 1;
    static constexpr int32_t kCancelled = 2;

    // Keeps a reference to `storage`.
    explicit KCSDownloadWindow(KCSLocalStorage* storage);
    ~KCSDownloadWindow() override;

    // Runs the dialog over `parent` (may be null): 1 when the ink was downloaded and decoded, 2
    // when the download was cancelled or failed, or the dialog could not be made. One run per
    // object.
    int32_t Run(KWSWindow* parent);

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    // The dialog's window is gone: a download still running is cancelled.
    void OnMenuDestroyed(KWSWindow* window) override;

private:
    friend struct KCSDownloadWindowTestPeer;

    // Takes the events of one source (the storage's or the timer's) on the host's thread.
    class Relay final : public KOSEventListenerCallback {
    public:
        Relay(KCSDownloadWindow* owner, bool ticks) : m_owner(owner), m_ticks(ticks) {}
        void OnEvent(KOSEvent* event) override;

    private:
        KCSDownloadWindow* m_owner;
        bool m_ticks;
    };

    // A storage event copied off the host's thread.
    struct Pending {
        uint32_t groupAndCode;
        uint32_t total;
        uint32_t done;
    };

    void Queue(KOSEvent* event, bool tick);
    void Apply(const Pending& event);
    void ShowProgress(const char16_t* formatName, uint32_t total, uint32_t done);
    void End(int32_t result);
    bool IsDialog(KWSWindow* window) const;
    // Detaches the listeners, stops the timer and lets go of the controls and pictures.
    void TearDown();

    KDKPtr<KCSLocalStorage> m_storage;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventHost> m_host;
    Relay m_storageRelay{this, false};
    Relay m_tickRelay{this, true};
    KDKPtr<KOSEventListener> m_storageListener;
    KDKPtr<KOSEventListener> m_tickListener;
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KGSImage> m_computerImage;
    KDKPtr<KGSImage> m_deviceImage;
    KDKPtr<KGSImage> m_dataImage;
    KDKPtr<KWSRangeWindow> m_progress;
    KDKPtr<KWSWindow> m_text;
    KDKPtr<KWSWindow> m_display;
    uint32_t m_storageType = 0;
    uint16_t m_command = 0xFFFF;
    uint32_t m_startTick = 0;
    int32_t m_position = 0; // of the animation, 0..98
    bool m_downloading = false;
    bool m_ended = false;

    std::mutex m_lock; // guards what the host's thread hands over
    std::deque<Pending> m_pending;
    uint32_t m_pendingTicks = 0;
};
