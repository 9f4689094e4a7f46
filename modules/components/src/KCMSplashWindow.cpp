#include "KCMSplashWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "kcm/KCMComponentManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSString.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Top-most and double-buffered, without caption or frame.
constexpr uint32_t kSplashStyle = KWS_STYLE_TOPMOST | KWS_STYLE_DOUBLE_BUFFER;
constexpr uint32_t kTitleColour = 0xFFFFFFFF;
constexpr float kTitleSize = 12;
constexpr uint32_t kCopyrightColour = 0xFF5C5C5C;
constexpr uint32_t kCopyrightFlags = KGS_TEXT_ELLIPSIS | KGS_TEXT_SCREEN_SIZE;

uint32_t g_eventManagerUsers = 0;

std::u16string Expanded(const char16_t* text)
{
    KDKPtr<KOSString> out;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(text, &out) && out.IsValid())
        return out->GetBuffer();
    return {};
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

} // namespace

void KCMAcquireEventManagers()
{
    if (g_eventManagerUsers++ == 0) KDKEventManager::Startup();
}

void KCMReleaseEventManagers()
{
    if (g_eventManagerUsers == 0) return;
    if (--g_eventManagerUsers == 0) KDKEventManager::Shutdown();
}

std::u16string KCMDefaultFont() { return Expanded(u"%DEFAULT_FONT%"); }

KCMSplashArt KCMLoadSplashArt(const std::u16string& title)
{
    KCMSplashArt art;
    KDKGetImage(u"IMAGE_SPLASH", &art.splash);
    if (KDKGraphicsFactory.IsValid()) KDKGraphicsFactory->GetSharedImage(u"IMAGE_SYSTEM_LOGO", &art.logo);
    // An unknown name stays as it is: no copyright text rather than the placeholder.
    art.copyright = Expanded(u"%COPYRIGHTS%");
    if (art.copyright == u"%COPYRIGHTS%") art.copyright.clear();
    art.title = title;
    art.font = KCMDefaultFont();
    return art;
}

void KCMDrawBottomRightText(KGSGraphics* graphics, const std::u16string& text, const std::u16string& font, float size,
                            uint32_t colour, uint32_t width, uint32_t height)
{
    if (graphics == nullptr || text.empty()) return;
    const KOSSIZE measured = graphics->MeasureText(text.c_str(), font.c_str(), size, 0, 0, 0);
    const float right = static_cast<float>(width), bottom = static_cast<float>(height);
    const float x = right - measured.width - 1, y = bottom - measured.height;
    graphics->DrawText(text.c_str(), x, y, right, bottom, font.c_str(), size, 0, 0, 0, colour);
}

void KCMPaintSplash(KGSGraphics* graphics, const KCMSplashArt& art)
{
    if (graphics == nullptr || !art.splash.IsValid()) return;
    const uint32_t width = art.splash->GetWidth(), height = art.splash->GetHeight();
    graphics->DrawImageAt(art.splash.Get(), 0, 0);
    if (art.logo.IsValid()) {
        const float logoWidth = static_cast<float>(art.logo->GetWidth());
        const float logoHeight = static_cast<float>(art.logo->GetHeight());
        graphics->DrawImageAt(art.logo.Get(), (static_cast<float>(width) - logoWidth) / 2,
                              static_cast<float>(height) - 2 * logoHeight + 5);
    }
    KCMDrawBottomRightText(graphics, art.title, art.font, kTitleSize, kTitleColour, width, height);
    if (art.copyright.empty()) return;
    const float left = 5, top = static_cast<float>(height) - 50;
    const float right = static_cast<float>(width) - 5, bottom = static_cast<float>(height) - 5;
    // The largest size from 8 down to 1 whose text fits the box's height; none fits: no text.
    for (int size = 8; size >= 1; --size) {
        const KOSSIZE measured = graphics->MeasureText(art.copyright.c_str(), art.font.c_str(),
                                                       static_cast<float>(size), 0, kCopyrightFlags, 0);
        if (measured.height > bottom - top) continue;
        graphics->DrawText(art.copyright.c_str(), left, top, right, bottom, art.font.c_str(), static_cast<float>(size),
                           0, kCopyrightFlags, 0, kCopyrightColour);
        return;
    }
}

KOS_POINTF KCMSplashOrigin(const KOSRECT& area, uint32_t width, uint32_t height)
{
    const float areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    return {std::floor(area.left + (areaWidth / 2 - static_cast<float>(width) / 2)),
            std::floor(area.top + (areaHeight / 2 - static_cast<float>(height) / 2))};
}

void KCMSplashList::Add(KCMSplashWindow* splash)
{
    std::lock_guard lock(m_shared->lock);
    m_shared->windows.push_back(splash);
}

void KCMSplashList::Remove(KCMSplashWindow* splash)
{
    std::lock_guard lock(m_shared->lock);
    auto& windows = m_shared->windows;
    windows.erase(std::remove(windows.begin(), windows.end(), splash), windows.end());
}

bool KCMSplashList::IsEmpty()
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->windows.empty();
}

bool KCMSplashList::Contains(KCMSplashWindow* splash)
{
    std::lock_guard lock(m_shared->lock);
    const auto& windows = m_shared->windows;
    return std::find(windows.begin(), windows.end(), splash) != windows.end();
}

bool KCMSplashList::CloseAll(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<KCMSplashWindow*> open;
    {
        std::lock_guard lock(m_shared->lock);
        open = m_shared->windows;
    }
    // A splash closed here may delete itself at once and so leave the list.
    for (KCMSplashWindow* splash : open)
        if (Contains(splash)) splash->Close();
    // A close request is posted to the window's thread: when that is this thread, its queue is
    // served between the looks, or the splashes could never go.
    while (!IsEmpty()) {
        kpl::MSG message;
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        if (IsEmpty()) break;
        if (std::chrono::steady_clock::now() >= end) {
            if (KDKDebug.IsValid())
                KDKDebug->Log(__FILE__, __LINE__, "KCMSplashList::CloseAll", KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                              u"%ls", u"A splash window did not close in time; the stop goes on without it.");
            return false;
        }
        usleep(25000);
    }
    return true;
}

KCMSplashWindow* KCMSplashWindow::Show(int32_t monitor, KCMSplashArt art, KCMSplashList* list)
{
    if (!art.splash.IsValid() || list == nullptr) return nullptr;
    auto* splash = new (std::nothrow) KCMSplashWindow(std::move(art), *list);
    if (splash == nullptr) return nullptr;
    if (!splash->Create(monitor)) {
        delete splash;
        return nullptr;
    }
    return splash;
}

KCMSplashWindow::KCMSplashWindow(KCMSplashArt art, const KCMSplashList& list) : m_art(std::move(art)), m_list(list) {}

bool KCMSplashWindow::Create(int32_t monitor)
{
    if (!m_listener.IsValid() || !KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() ||
        !KDKEventFactory.IsValid())
        return false;
    const uint32_t width = m_art.splash->GetWidth(), height = m_art.splash->GetHeight();
    const KOS_POINTF origin =
        KCMSplashOrigin(KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, monitor), width, height);
    if (!KDKWindowFactory->CreateWindow(kWindowName, origin.x, origin.y, static_cast<float>(width),
                                        static_cast<float>(height), kSplashStyle, 0, nullptr, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return false;
    }
    m_window->AddListener(m_listener.Get());
    KCMAcquireEventManagers();
    m_eventManagers = true;
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
    m_eventType = KDKEventFactory->GetEventType(&KCM_EVENT_TYPE);
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_eventType, 0, 0), nullptr, nullptr};
    KDKPtr<KOSEvent> tick;
    if (m_events.IsValid() && KDKEventFactory->CreateEvent(&record, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, kLifetimeMs, false, tick.Get(), &m_timer) && m_timer.IsValid())
        m_events->Attach(m_timer.Get());
    m_window->SetVisible(true);
    m_list.Add(this);
    // Without its timer the splash would stay: it closes at once instead. Its first paint starts
    // the time again (OnPaint).
    if (!m_timer.IsValid() || !m_timer->Start()) Close();
    return true;
}

KCMSplashWindow::~KCMSplashWindow()
{
    m_list.Remove(this);
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_events.IsValid()) m_events->Detach(m_timer.Get());
    }
    m_timer.Release();
    m_events.Release();
    if (m_eventManagers) KCMReleaseEventManagers();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

void KCMSplashWindow::Close()
{
    if (m_window != nullptr && !m_destroyed) m_window->Close();
}

void KCMSplashWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    ++m_depth;
    if (!m_events.IsValid() || !KDKEventManager::HandleWindowEvent(event, m_events.Get())) {
        if (m_eventType != 0 && KOSEventTypeOf(event->GetType()) == (m_eventType & 0xFFF))
            OnTimeUp();
        else
            KDKWindow<KWSWindow>::OnEvent(event);
    }
    if (--m_depth == 0 && m_destroyed) delete this;
}

void KCMSplashWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!SameWindow(window, m_window)) return;
    KCMPaintSplash(graphics, m_art);
    // A thread still busy starting its program paints the splash late: its whole time runs from
    // its first paint.
    if (m_paintedAt || m_destroyed) return;
    m_paintedAt = std::chrono::steady_clock::now();
    Restart();
}

void KCMSplashWindow::Restart()
{
    if (!m_timer.IsValid()) return;
    m_timer->Stop();
    if (!m_timer->Start()) Close();
}

void KCMSplashWindow::OnTimeUp()
{
    if (!m_paintedAt) {
        // Not painted yet: once more, then it goes unseen rather than stay.
        if (++m_unpaintedTimes < 2)
            Restart();
        else
            Close();
        return;
    }
    // A tick from before the first paint, which started the time again, is left alone.
    if (std::chrono::steady_clock::now() - *m_paintedAt >= std::chrono::milliseconds(kLifetimeMs / 2)) Close();
}

void KCMSplashWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (SameWindow(window, m_window)) m_destroyed = true;
}
