#include "KVMVoteViewTimerWindow.h"

#include <algorithm>

#include "KVMVoteViewModule.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/format.h"
#include "kws/KWSWindowFactory.h"

namespace {

// The clock's tick in the vote view's event type.
constexpr uint32_t kTickGroup = 0x71;
constexpr float kGap = 5;
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
// The digit cells and the steps of the arrow cells.
constexpr size_t kDigits[] = {1, 5, 8, 12, 15};
constexpr int32_t kSteps[KVMVoteViewTimerWindow::kCellCount] = {3600, 0,  -3600, 0, 600, 0, -600, 60, 0,
                                                                -60,  0,  10,    0, -10, 1, 0,    -1};

} // namespace

KVMVoteViewTimerWindow::KVMVoteViewTimerWindow(KVMVoteViewVoteTimerCallback* owner, KWSWindow* parent) : m_owner(owner)
{
    for (size_t i = 0; i < kCellCount; ++i) {
        Cell& cell = m_cells[i];
        if (kSteps[i] != 0) {
            cell.text = u" ";
            KDKGetImage(kSteps[i] > 0 ? u"IMAGE_UP_ARROW" : u"IMAGE_DOWN_ARROW", &cell.picture);
            if (cell.picture.IsValid()) KDKCreateGrayImage(cell.picture.Get(), &cell.grey);
        } else {
            cell.text = (i == 3 || i == 10) ? u":" : u"0";
        }
    }
    if (KDKWindowFactory.IsValid() && m_listener.IsValid() &&
        (!KDKWindowFactory->CreateWindow(u"Self Paced Window", 0, 0, 0, 0, 0x5000, 0, parent, &m_window) ||
         m_window == nullptr))
        m_window = nullptr;
    if (m_window == nullptr) return;
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    m_tickCode = KOSMakeEventCode(KVMVoteView().voteViewEventType, kTickGroup, 0);
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = m_tickCode;
    KDKPtr<KOSEvent> tick;
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, 1000, true, tick.Get(), &m_timer) && m_timer.IsValid())
        m_events->Attach(m_timer.Get());
    m_window->AddListener(m_listener.Get());
}

KVMVoteViewTimerWindow::~KVMVoteViewTimerWindow()
{
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_events.IsValid()) m_events->Detach(m_timer.Get());
    }
    m_timer.Release();
    m_events.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KVMVoteViewTimerWindow::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

void KVMVoteViewTimerWindow::Start()
{
    if (m_running) return;
    m_countingDown = m_time != 0;
    m_running = true;
    if (m_timer.IsValid()) m_timer->Start();
}

void KVMVoteViewTimerWindow::Stop()
{
    if (!m_running) return;
    m_running = false;
    if (m_timer.IsValid()) m_timer->Stop();
    if (m_owner != nullptr) m_owner->OnTimerExpired();
    AdjustTime(0);
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KVMVoteViewTimerWindow::AdjustTime(int32_t delta)
{
    const int64_t time = std::clamp<int64_t>(static_cast<int64_t>(m_time) + delta, 0, kMaximum);
    m_time = static_cast<uint32_t>(time);
    SetDigits();
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
    if (m_time == 0 && m_countingDown && m_running) Stop();
}

void KVMVoteViewTimerWindow::Tick()
{
    if (m_running) AdjustTime(m_countingDown ? -1 : 1);
}

void KVMVoteViewTimerWindow::SetDigits()
{
    const uint32_t values[] = {m_time / 3600, m_time % 3600 / 600, m_time / 60 % 10, m_time % 60 / 10, m_time % 10};
    for (size_t i = 0; i < std::size(kDigits); ++i) m_cells[kDigits[i]].text = kpl::Format(u"%d", values[i]);
}

std::u16string KVMVoteViewTimerWindow::GetDisplay() const
{
    return m_cells[1].text + u":" + m_cells[5].text + m_cells[8].text + u":" + m_cells[12].text + m_cells[15].text;
}

void KVMVoteViewTimerWindow::Layout(float width, float height)
{
    m_arrowHeight = (height - 20) * 0.15f;
    const float digitHeight = (height - 20) * 0.7f;
    const float digitWidth = (width - 30) / 5;
    KDKPtr<KGSGraphics> measure;
    if (KDKGraphicsFactory.IsValid() && KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure) && measure.IsValid()) {
        const KDKString font = KDKGetDefaultFontName();
        auto size = [&](const std::u16string& text, float points) {
            return measure->MeasureText(text.c_str(), font.GetBuffer(), points, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER);
        };
        std::u16string tallest = u"0";
        float tallestHeight = 0;
        for (int d = 0; d < 10; ++d) {
            const std::u16string text = kpl::Format(u"%d", d);
            const float h = size(text, 12).height;
            if (h > tallestHeight) tallestHeight = h, tallest = text;
        }
        float points = digitHeight > tallestHeight ? 12 : m_fontSize + 1;
        KOSSIZE measured = size(tallest, points);
        while (measured.height < digitHeight && measured.width < digitWidth && points < 2000) {
            points += 1;
            measured = size(tallest, points);
        }
        m_fontSize = std::max(1.0f, points - 1);
        measured = size(tallest, m_fontSize);
        m_digitWidth = measured.width;
        m_colonWidth = measured.width;
        m_digitHeight = measured.height;
    }
    // Seven columns 5 apart: hours, colon, minute tens, minute units, colon, second tens, units.
    const float blockWidth = 6 * m_digitWidth + 30;
    const float blockHeight = 2 * m_arrowHeight + m_digitHeight + 20;
    const float x0 = (width - blockWidth) * 0.5f, y0 = (height - blockHeight) * 0.5f;
    const float digitTop = y0 + m_arrowHeight, digitBottom = digitTop + m_digitHeight;
    float x = x0;
    size_t cell = 0;
    for (int column = 0; column < 7; ++column) {
        const bool colon = column == 1 || column == 4;
        const float columnWidth = colon ? m_digitWidth * 0.5f : m_digitWidth;
        if (colon) {
            m_cells[cell++].rect = {x, digitTop, x + columnWidth, digitBottom};
        } else {
            m_cells[cell++].rect = {x, y0, x + columnWidth, digitTop};
            m_cells[cell++].rect = {x, digitTop, x + columnWidth, digitBottom};
            m_cells[cell++].rect = {x, digitBottom + kGap, x + columnWidth, digitBottom + kGap + m_arrowHeight};
        }
        x += columnWidth + kGap;
    }
    for (size_t digit : kDigits) m_cells[digit].text = u"0";
}

void KVMVoteViewTimerWindow::Paint(KGSGraphics* graphics, const KOSRECT& update)
{
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, kWhite);
    const bool enabled = m_window == nullptr || m_window->IsEnabled();
    const KDKString font = KDKGetDefaultFontName();
    graphics->SetSmoothing(true);
    for (const Cell& cell : m_cells) {
        if (cell.text != u" ") {
            graphics->DrawText(cell.text.c_str(), cell.rect.left, cell.rect.top, cell.rect.right, cell.rect.bottom,
                               font.GetBuffer(), m_fontSize, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kBlack);
        } else {
            KDKDrawImageFitted(graphics, enabled ? cell.picture.Get() : cell.grey.Get(), cell.rect.left, cell.rect.top,
                               cell.rect.right, cell.rect.bottom);
        }
    }
}

void KVMVoteViewTimerWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    if (event->GetType() == m_tickCode) {
        Tick();
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KVMVoteViewTimerWindow::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!KVMSameWindow(window, m_window) || !m_window->IsEnabled()) return;
    for (size_t i = 0; i < kCellCount; ++i) {
        const KOSRECT& r = m_cells[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            if (kSteps[i] != 0) AdjustTime(kSteps[i]);
            return;
        }
    }
}

void KVMVoteViewTimerWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window)) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    Layout(width, height);
}

void KVMVoteViewTimerWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics != nullptr && KVMSameWindow(window, m_window)) Paint(graphics, update);
}
