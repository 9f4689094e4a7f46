#include "KCSDownloadWindow.h"

#include <algorithm>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// The command of the dialog's Cancel button.
constexpr uint16_t kCancelCommand = 2;
// The system colour the display is filled and outlined with.
constexpr uint32_t kDisplayColour = 12;
// The progress texts are cut to this many UTF-16 units.
constexpr size_t kMaxTextLength = 128;

uint32_t Now() { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0; }

} // namespace

void KCSDownloadWindow::Relay::OnEvent(KOSEvent* event) { m_owner->Queue(event, m_ticks); }

KCSDownloadWindow::KCSDownloadWindow(KCSLocalStorage* storage) : m_storage(storage)
{
    if (!KDKEventFactory.IsValid()) return;
    m_storageType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE) & 0xFFF;
    if (!KDKEventFactory->CreateEventListener(&m_storageRelay, false, &m_storageListener))
        m_storageListener.Release();
    if (!KDKEventFactory->CreateEventListener(&m_tickRelay, false, &m_tickListener)) m_tickListener.Release();
}

KCSDownloadWindow::~KCSDownloadWindow() { TearDown(); }

int32_t KCSDownloadWindow::Run(KWSWindow* parent)
{
    if (m_window != nullptr || !m_storage.IsValid() || !KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid() ||
        !m_listener.IsValid() || !m_storageListener.IsValid() || !m_tickListener.IsValid())
        return kCancelled;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_DOWNLOAD_INK", 0, 0, 0, 0,
                                                 KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU, 0x22, &m_window) ||
        m_window == nullptr)
        return kCancelled;
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    TearDown();
    return result == static_cast<uint32_t>(kDownloaded) ? kDownloaded : kCancelled;
}

void KCSDownloadWindow::TearDown()
{
    // After these the host's thread and the timer call no relay of this window again.
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_host.IsValid()) m_host->RemoveListener(m_timer.Get(), m_tickListener.Get());
    }
    if (m_host.IsValid() && m_source.IsValid()) m_host->RemoveListener(m_source.Get(), m_storageListener.Get());
    m_timer.Release();
    m_source.Release();
    m_host.Release();
    if (m_command != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_command);
    m_command = KWS_NO_COMMAND_ID;
    m_progress.Release();
    m_text.Release();
    m_display.Release();
    m_computerImage.Release();
    m_deviceImage.Release();
    m_dataImage.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
    std::lock_guard guard(m_lock);
    m_pending.clear();
    m_pendingTicks = 0;
}

bool KCSDownloadWindow::IsDialog(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KCSDownloadWindow::OnInitDialog(KWSWindow* window)
{
    if (!IsDialog(window) || m_command != KWS_NO_COMMAND_ID) return;
    KDKGetImage(u"IMAGE_COMPUTER", &m_computerImage);
    KDKGetImage(u"IMAGE_DEVICE", &m_deviceImage);
    KDKGetImage(u"IMAGE_DATA", &m_dataImage);
    KDKPtr<KWSWindow> progress;
    if (m_window->GetElement(u"PROGRESS_DOWNLOAD_INK", true, &progress) && progress.IsValid())
        progress->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&m_progress));
    m_window->GetElement(u"TEXT_DOWNLOAD_PROGRESS_DESCRIPTION", true, &m_text);
    m_window->GetElement(u"WINDOW_DOWNLOAD_DISPLAY", true, &m_display);

    // The command comes first: the host's thread posts it for every event from now on.
    m_command = KDKWindowSystem->AllocateCommandID();
    if (KDKEventFactory->GetEventHost(&m_host) && m_storage->GetEventSource(&m_source))
        m_host->AddListener(m_source.Get(), m_storageListener.Get());
    m_startTick = Now();
    m_downloading = m_storage->StartDownload();
    // The timer writes itself into its tick's record, which is how the host finds the listener.
    const KOS_EVENT_DATA tickRecord{sizeof(KOS_EVENT_DATA), 0, nullptr, nullptr};
    KDKPtr<KOSEvent> tick;
    if (m_host.IsValid() && KDKEventFactory->CreateEvent(&tickRecord, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, 100, true, tick.Get(), &m_timer)) {
        m_host->AddListener(m_timer.Get(), m_tickListener.Get());
        m_timer->Start();
    }
    m_window->BringToForeground();
    m_window->SetFocus();
    if (!m_downloading) End(kCancelled);
}

void KCSDownloadWindow::Queue(KOSEvent* event, bool tick)
{
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr) return;
    {
        std::lock_guard guard(m_lock);
        if (tick) {
            ++m_pendingTicks;
        } else {
            if (KOSEventTypeOf(record->code) != m_storageType) return;
            Pending pending{record->code & 0xFFFF, 0, 0};
            if (record->size >= sizeof(KCS_STORAGE_PROGRESS_DATA)) {
                const auto* progress = static_cast<const KCS_STORAGE_PROGRESS_DATA*>(record);
                pending.total = progress->total;
                pending.done = progress->done;
            }
            m_pending.push_back(pending);
        }
    }
    if (m_window != nullptr && m_command != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_window, m_command);
}

void KCSDownloadWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsDialog(window)) return;
    if (command == kCancelCommand) {
        End(kCancelled);
        return;
    }
    if (command != m_command || m_command == KWS_NO_COMMAND_ID) return;
    std::deque<Pending> events;
    uint32_t ticks = 0;
    {
        std::lock_guard guard(m_lock);
        events.swap(m_pending);
        std::swap(ticks, m_pendingTicks);
    }
    for (const Pending& event : events) {
        if (m_ended) break;
        Apply(event);
    }
    if (ticks == 0 || m_ended) return;
    for (uint32_t i = 0; i < ticks; ++i) {
        m_position += 2;
        if (m_position > 99) m_position = 0;
    }
    if (m_display.IsValid()) m_display->Redraw(0, nullptr);
}

void KCSDownloadWindow::Apply(const Pending& event)
{
    switch (event.groupAndCode) {
    case KCS_STORAGE_PROGRESS:
        ShowProgress(u"STR_DOWNLOAD_PROGRESS_DESCRIPTION", event.total, event.done);
        break;
    case KCS_STORAGE_DECODE_PROGRESS:
        ShowProgress(u"STR_DECOMPRESS_PROGRESS_DESCRIPTION", event.total, event.done);
        break;
    case KCS_STORAGE_COMPLETE:
        if (const char16_t* title = KDKGetString(u"STR_DECOMPRESS_INK")) m_window->SetText(title);
        if (m_progress.IsValid()) m_progress->SetRangePosition(0);
        if (m_text.IsValid()) m_text->SetText(u"");
        m_startTick = Now();
        break;
    case KCS_STORAGE_DECODED:
        m_downloading = false;
        End(kDownloaded);
        break;
    case KCS_STORAGE_FAILED:
    case KCS_STORAGE_DECODE_FAILED: End(kCancelled); break;
    default: break;
    }
}

void KCSDownloadWindow::ShowProgress(const char16_t* formatName, uint32_t total, uint32_t done)
{
    if (m_progress.IsValid()) {
        int32_t minimum = 0, maximum = 0;
        m_progress->GetRange(&minimum, &maximum);
        const auto top = static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX));
        if (minimum != 0 || maximum != top) m_progress->SetRange(0, top);
        m_progress->SetRangePosition(static_cast<int32_t>(std::min<uint32_t>(done, INT32_MAX)));
    }
    const char16_t* format = KDKGetString(formatName);
    if (!m_text.IsValid() || format == nullptr) return;
    // Seconds left at the rate so far; none can be told before the first byte or the first
    // millisecond, and none are left once everything has come.
    const double elapsed = static_cast<double>(Now() - m_startTick) / 1000.0;
    double remaining = 0;
    if (done > 0 && elapsed > 0 && total > done)
        remaining = static_cast<double>(total - done) / (static_cast<double>(done) / elapsed);
    std::u16string text = kpl::Format(format, remaining, done, total);
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
    m_text->SetText(text.c_str());
}

void KCSDownloadWindow::End(int32_t result)
{
    if (m_ended || m_window == nullptr) return;
    m_ended = true;
    if (m_timer.IsValid()) m_timer->Stop();
    m_window->EndModal(static_cast<uint32_t>(result));
}

void KCSDownloadWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || window == nullptr || !m_display.IsValid() || window->GetID() != m_display->GetID())
        return;
    float width = 0, height = 0;
    m_display->GetClientSize(&width, &height);
    const uint32_t colour = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(kDisplayColour) : 0;
    graphics->FillRectangle(0, 0, width, height, colour);
    graphics->DrawRectangle(0, 0, width, height, colour, 1, 0, 0, true);
    if (!m_computerImage.IsValid() || !m_deviceImage.IsValid() || !m_dataImage.IsValid()) return;
    const auto computerWidth = static_cast<float>(m_computerImage->GetWidth());
    const auto deviceWidth = static_cast<float>(m_deviceImage->GetWidth());
    const float y = height / 2 - static_cast<float>(m_computerImage->GetHeight()) / 2;
    graphics->DrawImageAt(m_deviceImage.Get(), 10, y);
    graphics->DrawImageAt(m_computerImage.Get(), width - computerWidth - 10, y);
    const float travel = width - 10 - 1.5f * computerWidth - deviceWidth / 2;
    graphics->DrawImageAt(m_dataImage.Get(), 10 + deviceWidth / 2 + travel * static_cast<float>(m_position) / 100, y);
}

void KCSDownloadWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (IsDialog(window) && m_downloading) m_storage->CancelDownload();
}
