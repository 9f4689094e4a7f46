#include "ui/KHDFirmwareUpgradeWindow.h"

#include <algorithm>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace upgrade_window {

constexpr const char16_t* kUpgradeLayout = u"LAYOUT_FIRMWARE_UPGRADE";
// Caption, visible, double-buffered and above other windows.
constexpr uint32_t kStyle = KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION | KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_TOPMOST;
constexpr uint32_t kPlacement = 0x22;
// The system colour the display is filled and outlined with.
constexpr uint32_t kDisplayColour = 12;

std::u16string Formatted(const char16_t* name, const std::u16string& a, const std::u16string* b = nullptr)
{
    const char16_t* format = KDKGetString(name);
    if (format == nullptr) return {};
    return b != nullptr ? kpl::Format(format, a.c_str(), b->c_str()) : kpl::Format(format, a.c_str());
}

} // namespace upgrade_window

using namespace upgrade_window;

void KHDFirmwareUpgradeWindow::Relay::OnEvent(KOSEvent*)
{
    if (m_owner->m_window != nullptr && *m_command != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_owner->m_window, *m_command);
}

KHDFirmwareUpgradeWindow::KHDFirmwareUpgradeWindow(const char16_t* deviceName)
    : m_deviceName(deviceName != nullptr ? deviceName : u" ")
{
    KDKGetImage(u"IMAGE_COMPUTER", &m_computerImage);
    KDKGetImage(u"IMAGE_DEVICE", &m_deviceImage);
    KDKGetImage(u"IMAGE_DATA", &m_dataImage);
    if (!KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid() || !KDKEventFactory.IsValid() || !m_listener.IsValid() ||
        !KDKWindowTable->CreateDialogWindow(kUpgradeLayout, 0, 0, 0, 0, kStyle, kPlacement, nullptr, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->GetElement(u"WINDOW_DOWNLOAD_DISPLAY", true, &m_display);
    m_window->GetElement(u"TEXT_FIRMWARE_LINE1", true, &m_line1);
    m_window->GetElement(u"TEXT_FIRMWARE_LINE2", true, &m_line2);
    KDKPtr<KWSWindow> progress;
    if (m_window->GetElement(u"PROGRESS_FIRMWARE", true, &progress) && progress.IsValid())
        progress->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&m_progress));
    if (m_progress.IsValid()) m_progress->SetRange(0, 100);
    m_window->UpdateLayout(false);

    // The commands come first: the timers post them from their first tick on.
    m_animationCommand = KDKWindowSystem->AllocateCommandID();
    m_waitCommand = KDKWindowSystem->AllocateCommandID();
    m_blinkCommand = KDKWindowSystem->AllocateCommandID();
    KDKEventFactory->GetEventHost(&m_host);
    m_animationTimer = MakeTimer(kAnimationMs, m_animationRelay, m_animationListener);
    m_waitTimer = MakeTimer(kWaitMs, m_waitRelay, m_waitListener);
    m_blinkTimer = MakeTimer(kBlinkTickMs, m_blinkRelay, m_blinkListener);

    m_window->BringToForeground();
    m_window->SetFocus();
    m_window->AddListener(m_listener.Get());
}

KHDFirmwareUpgradeWindow::~KHDFirmwareUpgradeWindow()
{
    m_cyclePrompt = false;
    // After these no timer ticks, and no command of this window is posted again.
    auto drop = [this](KDKPtr<KOSTimerEventSource>& timer, KOSEventListener* listener) {
        if (!timer.IsValid()) return;
        timer->Stop();
        if (m_host.IsValid()) m_host->RemoveListener(timer.Get(), listener);
        timer.Release();
    };
    drop(m_waitTimer, m_waitListener.Get());
    drop(m_animationTimer, m_animationListener.Get());
    drop(m_blinkTimer, m_blinkListener.Get());
    if (KDKWindowSystem.IsValid())
        for (uint16_t* command : {&m_animationCommand, &m_waitCommand, &m_blinkCommand})
            if (*command != KWS_NO_COMMAND_ID) {
                KDKWindowSystem->FreeCommandID(*command);
                *command = KWS_NO_COMMAND_ID;
            }
    m_host.Release();
    m_display.Release();
    m_line1.Release();
    m_line2.Release();
    m_progress.Release();
    m_computerImage.Release();
    m_deviceImage.Release();
    m_dataImage.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->SetVisible(false);
        m_window->Release();
        m_window = nullptr;
    }
}

KDKPtr<KOSTimerEventSource> KHDFirmwareUpgradeWindow::MakeTimer(uint32_t intervalMs, Relay& relay,
                                                                KDKPtr<KOSEventListener>& listener)
{
    KDKPtr<KOSTimerEventSource> timer;
    if (!m_host.IsValid() || !KDKEventFactory->CreateEventListener(&relay, false, &listener)) return timer;
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), 0xFFFFFFFF, nullptr, nullptr};
    KDKPtr<KOSEvent> tick;
    if (KDKEventFactory->CreateEvent(&record, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, intervalMs, true, tick.Get(), &timer) && timer.IsValid())
        m_host->AddListener(timer.Get(), listener.Get());
    return timer;
}

void KHDFirmwareUpgradeWindow::StopTimer(KOSTimerEventSource* timer)
{
    if (timer != nullptr && timer->IsRunning()) timer->Stop();
}

void KHDFirmwareUpgradeWindow::StartTimer(KOSTimerEventSource* timer)
{
    if (timer != nullptr && !timer->IsRunning()) timer->Start();
}

void KHDFirmwareUpgradeWindow::SetLine(KWSWindow* line, const std::u16string& text)
{
    if (line != nullptr) line->SetText(text.c_str());
}

void KHDFirmwareUpgradeWindow::EndCyclePrompt()
{
    m_cyclePrompt = false;
    StopTimer(m_blinkTimer.Get());
    if (m_line1.IsValid()) m_line1->SetVisible(true);
}

void KHDFirmwareUpgradeWindow::ShowStarting()
{
    if (m_window == nullptr) return;
    EndCyclePrompt();
    SetLine(m_line1.Get(), Formatted(u"STR_FIRMWARE_UPGRADE_STARTING", m_deviceName));
    SetLine(m_line2.Get(), u"");
    m_window->UpdateLayout(false);
    StartTimer(m_waitTimer.Get());
}

void KHDFirmwareUpgradeWindow::SetProgress(uint32_t percent)
{
    if (m_window == nullptr) return;
    EndCyclePrompt();
    StopTimer(m_waitTimer.Get());
    if (static_cast<int32_t>(percent) == m_lastPercent) return;
    const auto shown = static_cast<int32_t>(std::min<uint32_t>(percent, 100));
    const std::u16string text = kpl::Format(u"%2d%%", shown);
    SetLine(m_line1.Get(), Formatted(u"STR_FIRMWARE_DEVICEINFO", m_deviceName, &text));
    const char16_t* warning = KDKGetString(u"STR_FIRMWARE_WARNING");
    SetLine(m_line2.Get(), warning != nullptr ? warning : u"");
    if (m_progress.IsValid()) m_progress->SetRangePosition(shown);
    m_lastPercent = shown;
    StartTimer(m_animationTimer.Get());
    m_window->UpdateLayout(false);
}

bool KHDFirmwareUpgradeWindow::IsWindow(KWSWindow* window, KWSWindow* element) const
{
    return window != nullptr && element != nullptr && window->GetID() == element->GetID();
}

void KHDFirmwareUpgradeWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsWindow(window, m_window) || command == KWS_NO_COMMAND_ID) return;
    if (command == m_animationCommand)
        AnimationStep();
    else if (command == m_waitCommand)
        CyclePrompt();
    else if (command == m_blinkCommand)
        BlinkStep();
}

void KHDFirmwareUpgradeWindow::AnimationStep()
{
    m_position += 2;
    if (m_position >= 100) m_position = -2;
    if (m_display.IsValid()) m_display->Redraw(0, nullptr);
}

void KHDFirmwareUpgradeWindow::CyclePrompt()
{
    // A tick posted before the wait ended is late: progress has come since.
    if (m_waitTimer.IsValid() && !m_waitTimer->IsRunning()) return;
    StopTimer(m_waitTimer.Get());
    m_cyclePrompt = true;
    SetLine(m_line1.Get(), Formatted(u"STR_CYCLE_DEVICE", m_deviceName));
    SetLine(m_line2.Get(), u"");
    m_window->UpdateLayout(false);
    // The first tick hides the line at once; the blink timer does the rest.
    m_blinkTick = 0;
    BlinkStep();
    StartTimer(m_blinkTimer.Get());
}

void KHDFirmwareUpgradeWindow::BlinkStep()
{
    if (!m_cyclePrompt || !m_line1.IsValid()) return;
    const uint32_t phase = m_blinkTick++ % kBlinkTicks;
    if (phase == 0)
        m_line1->SetVisible(false);
    else if (phase == 1)
        m_line1->SetVisible(true);
}

void KHDFirmwareUpgradeWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || !IsWindow(window, m_display.Get())) return;
    float width = 0, height = 0;
    m_display->GetClientSize(&width, &height);
    const uint32_t colour = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(kDisplayColour) : 0;
    graphics->FillRectangle(0, 0, width, height, colour);
    graphics->DrawRectangle(0, 0, width, height, colour, 1, 0, 0, true);
    if (!m_computerImage.IsValid() || !m_deviceImage.IsValid() || !m_dataImage.IsValid()) return;
    const auto computerWidth = static_cast<float>(m_computerImage->GetWidth());
    const auto deviceWidth = static_cast<float>(m_deviceImage->GetWidth());
    const float y = height * 0.5f - static_cast<float>(m_computerImage->GetHeight() / 2);
    const float travel = (width - 10) - computerWidth * 1.5f - deviceWidth * 0.5f;
    graphics->DrawImageAt(m_dataImage.Get(), 10 + deviceWidth * 0.5f + travel * static_cast<float>(m_position) / 100,
                          y);
    graphics->DrawImageAt(m_computerImage.Get(), 10, y);
    graphics->DrawImageAt(m_deviceImage.Get(), width - computerWidth - 10, y);
}
