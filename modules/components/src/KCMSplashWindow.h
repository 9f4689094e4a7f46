// KCMSplashWindow: the suite's splash screen, a borderless top-most window the size of the splash
// picture, centred on a monitor's work area. It draws the picture, the system logo, the suite
// title and the copyright text, closes itself kLifetimeMs after its first paint (or unseen, after
// twice that without a paint) and deletes itself once its window is destroyed. Open splash windows are listed in a KCMSplashList so that the component manager's
// stop can close them. GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"

// What a splash draws. A null image or an empty text is left out.
struct KCMSplashArt {
    KDKPtr<KGSImage> splash; // its size is the window's size
    KDKPtr<KGSImage> logo;
    std::u16string copyright;
    std::u16string title;
    std::u16string font;
};

// The splash picture and the module's texts: IMAGE_SPLASH of the module's image table,
// IMAGE_SYSTEM_LOGO of the shared packages, "%COPYRIGHTS%" and "%DEFAULT_FONT%" expanded.
KCMSplashArt KCMLoadSplashArt(const std::u16string& title);
// "%DEFAULT_FONT%" expanded by the object factory.
std::u16string KCMDefaultFont();

// Draws `text` in the bottom-right corner of a `width` x `height` picture: measured at `size` in
// `font`, it ends one pixel left of the right edge and on the bottom edge. Nothing for an empty text.
void KCMDrawBottomRightText(KGSGraphics* graphics, const std::u16string& text, const std::u16string& font, float size,
                            uint32_t colour, uint32_t width, uint32_t height);
// Paints the whole splash into `graphics`.
void KCMPaintSplash(KGSGraphics* graphics, const KCMSplashArt& art);
// The top-left corner of a `width` x `height` splash centred on `area`, in whole pixels.
KOS_POINTF KCMSplashOrigin(const KOSRECT& area, uint32_t width, uint32_t height);

class KCMSplashWindow;

// The open splash windows; the list does not own them (each deletes itself). Copies share one
// list: each splash keeps one, so a splash that outlives its owner's list still unlists itself.
class KCMSplashList {
public:
    static constexpr std::chrono::milliseconds kCloseWait{5000};

    KCMSplashList() : m_shared(std::make_shared<Shared>()) {}

    void Add(KCMSplashWindow* splash);
    void Remove(KCMSplashWindow* splash);
    bool IsEmpty();
    bool Contains(KCMSplashWindow* splash);
    // Closes every listed splash and returns once each has deleted itself (looking every 25 ms and
    // serving the calling thread's queue in between), or after `limit` with a log line: a splash
    // whose window thread does not serve its queue then goes whenever that thread gets to it.
    // True when every splash went.
    bool CloseAll(std::chrono::milliseconds limit = kCloseWait);

private:
    struct Shared {
        std::mutex lock;
        std::vector<KCMSplashWindow*> windows;
    };
    std::shared_ptr<Shared> m_shared;
};

// The window thread's side of the module's event managers: the first use starts them
// (KDKEventManager::Startup), the last ends them. GUI thread only.
void KCMAcquireEventManagers();
void KCMReleaseEventManagers();

class KCMSplashWindow final : public KDKWindow<KWSWindow> {
public:
    static constexpr uint32_t kLifetimeMs = 1700;
    static constexpr const char16_t* kWindowName = u"kavra Splash Window";

    // Shows a splash of `art` on `monitor` (a monitor number or KWS_MONITOR_*) and lists it in
    // `list` (it keeps a copy). The splash is borrowed by nobody: the pointer is for looking
    // at it while it is listed. Null when there is no splash picture or the window cannot be made.
    static KCMSplashWindow* Show(int32_t monitor, KCMSplashArt art, KCMSplashList* list);

    // Borrowed; null once the window is gone.
    KWSWindow* Window() const { return m_window; }
    void Close();

    void OnEvent(KOSEvent* event) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMenuDestroyed(KWSWindow* window) override;

private:
    KCMSplashWindow(KCMSplashArt art, const KCMSplashList& list);
    ~KCMSplashWindow() override;
    bool Create(int32_t monitor);
    // Runs the one-shot timer again from now.
    void Restart();
    // The timer's tick: closes the splash kLifetimeMs after its first paint.
    void OnTimeUp();

    KCMSplashArt m_art;
    KCMSplashList m_list;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KOSTimerEventSource> m_timer;
    uint32_t m_eventType = 0;
    bool m_eventManagers = false;
    std::optional<std::chrono::steady_clock::time_point> m_paintedAt; // the first paint
    uint32_t m_unpaintedTimes = 0; // times up before the first paint
    // Event deliveries running in this splash, and whether its window was destroyed: the splash
    // deletes itself when the last delivery after the destruction ends.
    uint32_t m_depth = 0;
    bool m_destroyed = false;
};
