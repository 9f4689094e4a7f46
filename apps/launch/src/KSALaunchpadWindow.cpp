#include "KSALaunchpadWindow.h"

#include <cmath>

#include "kdk/KDKApplication.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSApplication.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kWindowStyle = 0x35000;
constexpr uint8_t kOpacity = 240;
constexpr uint32_t kFrame = 0xFF808080;
constexpr uint32_t kInside = 0xFF1E1E1E;
constexpr uint32_t kOutline = 0xFF000000;
constexpr uint32_t kLabelColour = 0xFFFFFFFF;
constexpr float kFontSize = 8;
constexpr uint32_t kTextFormat = 18; // centred both ways
constexpr size_t kTilesPerRow = 8;

std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); }

// The label as it is drawn: its two lines one under the other.
std::u16string DrawnLabel(const std::u16string& label)
{
    const KSALabelLines lines = KSASplitLabel(label);
    return lines.split ? lines.first + u"\n" + lines.second : lines.first;
}

} // namespace

KSALaunchpadWindow::KSALaunchpadWindow()
{
    if (KDKGetImage(u"IMAGE_SYSTEM_LOGO", &m_logo) && m_logo.IsValid()) {
        m_logoWidth = static_cast<float>(m_logo->GetWidth());
        m_logoHeight = static_cast<float>(m_logo->GetHeight());
    }
    const char16_t* title = KDKGetString(u"STR_LAUNCHPAD_WINDOW");
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateWindow(title != nullptr ? title : u"", 0, 0, 100, 100, kWindowStyle, 0, nullptr,
                                        &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->SetOpacity(kOpacity);
    if (KDKWindowSystem.IsValid()) m_stepCommand = KDKWindowSystem->AllocateCommandID();
    BuildShortcuts();
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    StartAnimation(kOpening);
}

KSALaunchpadWindow::~KSALaunchpadWindow()
{
    StopAnimation();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    if (m_stepCommand != 0 && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_stepCommand);
}

uint32_t KSALaunchpadWindow::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

void KSALaunchpadWindow::BuildShortcuts()
{
    KDKPtr<KOSList> applications;
    if (KDKApplicationManager.IsValid() && KDKApplicationManager->GetApplications(&applications, 1) &&
        applications.IsValid()) {
        KDKPtr<KOSEnumeration> each;
        if (!applications->GetEnumeration(&each)) each.Release();
        while (each.IsValid() && each->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed
            KDKPtr<KOSApplication> application;
            if (!each->GetNextElement(&element) || element == nullptr ||
                !element->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)))
                continue;
            KDKPtr<KOSString> launch;
            if (!application->GetAttribute(u"LAUNCH", &launch) || !launch.IsValid()) continue;
            KDKPtr<KOSString> name, target, systemName, manifest, picture;
            application->GetName(&name);
            application->GetSystemName(&systemName);
            application->GetTarget(&target); // the program file, its folder macros expanded
            application->GetManifestPath(&manifest);
            application->GetAttribute(u"ICON", &picture);
            AddShortcut(Text(name.Get()).c_str(), Text(target.Get()).c_str(),
                        systemName.IsValid() ? systemName->GetBuffer() : nullptr, launch->GetBuffer(),
                        {Text(manifest.Get()), Text(picture.Get())});
        }
    }
    LayoutShortcuts();
}

void KSALaunchpadWindow::AddShortcut(const char16_t* name, const char16_t* programPath, const char16_t* systemName,
                                     const char16_t* launchValue, const KSAManifestPicture& picture)
{
    KDKPtr<KGSImage> icon;
    if (KDKWindowSystem.IsValid() && !KDKWindowSystem->GetFileIcon(programPath, &icon)) icon.Release();
    // A program that no desktop entry starts (run from a build's stage) has the picture its
    // manifest names, the one the system program's menu shows.
    if (!icon.IsValid() && !KDKLoadPackageImage(picture.package.c_str(), picture.entry.c_str(), &icon)) icon.Release();
    KDKPtr<KSAShortcut> tile;
    tile.Attach(new KSAShortcut());
    tile->SetIcon(icon.Get());
    tile->SetLayout(KSAShortcut::kIconSize, KSAShortcut::kIconSize, 0, 0);
    tile->SetLabel(name);
    tile->SetProgramPath(programPath != nullptr ? programPath : u"");
    if (systemName != nullptr) tile->SetSystemName(systemName);
    if (launchValue != nullptr) tile->SetLaunchValue(launchValue);
    m_tiles.push_back(tile);
}

KOSSIZE KSALaunchpadWindow::MeasureShortcut(KSAShortcut* tile) const
{
    KOSSIZE size{KSAShortcut::kIconSize, KSAShortcut::kHeight};
    const KSALabelLines lines = KSASplitLabel(tile->Label());
    if (!lines.split) return size;
    KDKPtr<KGSGraphics> measure;
    if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure) ||
        !measure.IsValid())
        return size;
    const KDKString font = KDKGetDefaultFontName();
    for (const std::u16string* line : {&lines.first, &lines.second}) {
        const KOSSIZE text = measure->MeasureText(line->c_str(), font.GetBuffer(), kFontSize, 0, 0, kTextFormat);
        size.width = std::max(size.width, std::ceil(text.width));
    }
    return size;
}

void KSALaunchpadWindow::LayoutShortcuts()
{
    const float top = m_logoHeight + 6;
    float width = 0, height = 0;
    for (const KDKPtr<KSAShortcut>& tile : m_tiles) {
        const KOSSIZE size = MeasureShortcut(tile.Get());
        width = std::max(width, size.width);
        height = std::max(height, size.height);
    }
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const float column = static_cast<float>(i % kTilesPerRow), row = static_cast<float>(i / kTilesPerRow);
        m_tiles[i]->SetLayout(width, height, (width + 20) * column + 23, top + 13 + (height + 10) * row);
    }
    const size_t rows = std::max<size_t>(1, (m_tiles.size() + kTilesPerRow - 1) / kTilesPerRow);
    const size_t widest = std::min(m_tiles.size(), kTilesPerRow);
    m_fullWidth = (width + 20) * static_cast<float>(widest) + 26;
    m_fullHeight = top + (height + 10) * static_cast<float>(rows) + 10;
    CenterOnPrimaryMonitor(1, m_fullHeight);
}

void KSALaunchpadWindow::CenterOnPrimaryMonitor(float width, float height)
{
    if (m_window == nullptr || !KDKWindowSystem.IsValid()) return;
    const KOSRECT monitor = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_PRIMARY);
    const float x = monitor.left + (monitor.right - monitor.left - width) / 2;
    const float y = monitor.top + (monitor.bottom - monitor.top - height) / 2;
    m_window->SetBounds(std::floor(x), std::floor(y), width, height);
}

void KSALaunchpadWindow::StartAnimation(uint32_t mode)
{
    {
        std::lock_guard<std::mutex> lock(m_timerLock);
        // Once closed the pad stays closed: the focus it loses as its window goes starts nothing.
        const uint32_t current = m_mode.load();
        if ((current >> 16) != 0 || current == kClosed || m_window == nullptr || !KDKEventFactory.IsValid()) return;
        m_mode = mode;
        m_step = 0;
        const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), kTimerEventCode, nullptr, nullptr};
        KDKPtr<KOSEventHost> host;
        if (!KDKEventFactory->CreateEvent(&record, &m_timerEvent) ||
            !KDKEventFactory->CreateTimerEventSource(nullptr, kStepMs, true, m_timerEvent.Get(), &m_timer) ||
            !KDKEventFactory->GetEventHost(&host) || !host.IsValid()) {
            m_timer.Release();
            m_timerEvent.Release();
            m_mode = mode & 0xFFFF;
        } else {
            host->AddListener(m_timer.Get(), m_listener.Get());
            m_timer->Start();
        }
    }
    if (!m_window->IsVisible()) m_window->SetVisible(true);
}

void KSALaunchpadWindow::OnAnimationStep()
{
    const uint32_t mode = m_mode.load();
    if ((mode >> 16) == 0) return;
    const int32_t step = ++m_step;
    const float fraction = static_cast<float>((mode & 0xFFFF) == 1 ? step : kSteps - step) / kSteps;
    if (step <= kSteps) CenterOnPrimaryMonitor(std::max(1.0f, std::floor(m_fullWidth * fraction)), m_fullHeight);
    if (step >= kSteps) StopAnimation();
}

void KSALaunchpadWindow::StopAnimation()
{
    uint32_t mode = 0;
    {
        std::lock_guard<std::mutex> lock(m_timerLock);
        mode = m_mode.load();
        if ((mode >> 16) == 0) return;
        if (m_timer.IsValid()) {
            m_timer->Stop();
            KDKPtr<KOSEventHost> host;
            if (KDKEventFactory.IsValid() && KDKEventFactory->GetEventHost(&host) && host.IsValid())
                host->RemoveListener(m_timer.Get(), m_listener.Get());
        }
        m_timer.Release();
        m_timerEvent.Release();
        mode &= 0xFFFF;
        m_mode = mode;
    }
    if (m_window == nullptr) return;
    if (mode == kClosed) {
        m_window->Close(); // its destruction ends the program
    } else {
        m_window->BringToForeground();
        m_window->Redraw(0, nullptr);
    }
}

void KSALaunchpadWindow::OnEvent(KOSEvent* event)
{
    if (event != nullptr && event->GetType() == kTimerEventCode) {
        // On the event host's thread: the step runs on the GUI thread.
        if (m_window != nullptr && m_stepCommand != 0 && KDKWindowSystem.IsValid())
            KDKWindowSystem->PostCommand(m_window, m_stepCommand);
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KSALaunchpadWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (IsOurs(window) && command == m_stepCommand) OnAnimationStep();
}

void KSALaunchpadWindow::OnFocusChanged(KWSWindow* window)
{
    if (IsOurs(window) && !m_window->HasFocus()) StartAnimation(kClosing);
}

void KSALaunchpadWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (IsOurs(window) && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}

void KSALaunchpadWindow::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsOurs(window) || m_mode.load() != kOpen) return;
    for (const KDKPtr<KSAShortcut>& tile : m_tiles)
        if (KDKPointInRect(x, y, tile->HitRect()) && !tile->SystemName().empty()) LaunchShortcut(tile.Get());
    StartAnimation(kClosing);
}

void KSALaunchpadWindow::OnKeyUp(KWSWindow* window, uint8_t key)
{
    if (IsOurs(window) && key == kEscape) StartAnimation(kClosing);
}

void KSALaunchpadWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (IsOurs(window) && graphics != nullptr) Paint(graphics);
}

void KSALaunchpadWindow::Paint(KGSGraphics* graphics)
{
    float w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    graphics->FillRectangle(0, 0, w, h, kFrame);
    graphics->FillRectangle(6, 6, w - 6, h - 6, kInside);
    graphics->DrawRectangle(0, 0, w - 1, h - 1, kOutline, 1, 0, 0, false);
    graphics->DrawRectangle(6, 6, w - 7, h - 7, kOutline, 1, 0, 0, false);
    if (m_mode.load() != kOpen) return;
    if (m_logo.IsValid()) graphics->DrawImageAt(m_logo.Get(), std::floor(w / 2 - m_logoWidth / 2), 3);
    const KOS_POINTF rule[2] = {{9, m_logoHeight + 3}, {w - 9, m_logoHeight + 3}};
    graphics->DrawPolygon(rule, 2, kFrame, 1, 0, 0, false);
    for (const KDKPtr<KSAShortcut>& tile : m_tiles) DrawShortcut(tile.Get(), graphics);
}

void KSALaunchpadWindow::DrawShortcut(KSAShortcut* tile, KGSGraphics* graphics)
{
    const bool smoothing = graphics->IsSmoothing();
    graphics->SetSmoothing(true);
    const KOSRECT r = tile->IconRect();
    if (tile->Icon() != nullptr) {
        graphics->DrawImageStretched(tile->Icon(), r.left, r.top, r.right, r.bottom);
    } else {
        const KOS_POINTF outline[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.top}};
        const KOS_POINTF back[4] = {{r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}, {r.right, r.bottom}};
        const KOS_POINTF cross[2] = {{r.left, r.bottom}, {r.right, r.top}};
        graphics->DrawLines(outline, 4, kFrame, 1, 0, 0, 0, 0);
        graphics->DrawLines(back, 4, kFrame, 1, 0, 0, 0, 0);
        graphics->DrawLines(cross, 2, kFrame, 1, 0, 0, 0, 0);
    }
    const KOSRECT l = tile->LabelRect();
    const KDKString font = KDKGetDefaultFontName();
    graphics->DrawText(DrawnLabel(tile->Label()).c_str(), l.left, l.top, l.right, l.bottom, font.GetBuffer(), kFontSize,
                       0, 0, kTextFormat, kLabelColour);
    graphics->SetSmoothing(smoothing);
}

void KSALaunchpadWindow::LaunchShortcut(KSAShortcut* tile)
{
    KDKPtr<KOSApplication> application;
    if (tile == nullptr || !KDKApplicationManager.IsValid() ||
        !KDKApplicationManager->GetApplication(tile->SystemName().c_str(), &application) || !application.IsValid())
        return;
    const KSALaunchCommands commands = KSASplitLaunchValue(tile->LaunchValue());
    KDKPtr<KOSList> instances;
    if (!application->GetInstances(&instances) || !instances.IsValid()) return;
    if (instances->IsEmpty()) {
        if (commands.start.empty()) return;
        // One argument holding the bracketed command, quoted so that nothing in it splits the line.
        const std::u16string line = KDKQuoteArgument(u"<" + commands.start + u">");
        KDKPtr<KOSApplicationInstance> started;
        application->Launch(line.c_str(), &started);
        return;
    }
    if (commands.activate.empty()) return;
    KDKPtr<KOSEnumeration> each;
    if (!instances->GetEnumeration(&each)) return;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr;
        KDKPtr<KOSApplicationInstance> instance;
        if (each->GetNextElement(&element) && element != nullptr &&
            element->QueryInterface(&IID_KOSApplicationInstance, reinterpret_cast<void**>(&instance)))
            instance->Activate(commands.activate.c_str());
    }
}
