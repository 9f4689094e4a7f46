#include "KCSControlPanelLocationWindow.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kStyle = 0x9A0;
constexpr uint32_t kPlacement = 0x22;
constexpr uint32_t kButtonStyle = 0x1002;
constexpr float kInner = 15;
constexpr float kButton = 64;
constexpr uint32_t kCentred = KGS_ALIGN_VCENTER | KGS_ALIGN_HCENTER;

std::u16string DefaultFont()
{
    KDKPtr<KOSString> font;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &font) && font.IsValid())
        return font->GetBuffer();
    return u"%DEFAULT_FONT%";
}

// The instruction's text: the string-table entry, its first "%d" replaced by the seconds left.
// The text is never used as a format, so a translation cannot make it read other arguments.
std::u16string InstructionText(const KCSLocatingState::View& view)
{
    const char16_t* entry = KDKGetString(view.instruction.c_str());
    std::u16string text = entry != nullptr ? entry : view.instruction;
    const size_t at = text.find(u"%d");
    if (at != std::u16string::npos && view.seconds >= 0) {
        const std::string number = std::to_string(view.seconds);
        text.replace(at, 2, std::u16string(number.begin(), number.end()));
    }
    return text;
}

float ScreenDpi()
{
    const float scale = KDKGraphicsManager.IsValid() ? KDKGraphicsManager->GetScreenScale() : 1.0f;
    return scale > 0 ? 96.0f / scale : 96.0f;
}

uint32_t Now() { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0; }

} // namespace

class KCSControlPanelLocationWindow::TickListener final : public KOSEventListenerCallback {
public:
    explicit TickListener(KCSControlPanelLocationWindow* window) : m_window(window) {}
    void OnEvent(KOSEvent*) override { m_window->Post(kTick); }

private:
    KCSControlPanelLocationWindow* m_window;
};

KCSControlPanelLocationWindow::KCSControlPanelLocationWindow(std::vector<KDKPtr<KCSControlPanel>> panels,
                                                             KCSLocationWindowCallback* done)
    : KCSPanelRefCounted(1), m_state(std::move(panels), Now), m_done(done)
{
}

KCSControlPanelLocationWindow::~KCSControlPanelLocationWindow() = default;

bool KCSControlPanelLocationWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

std::shared_ptr<KCSLocatingWindow> KCSControlPanelLocationWindow::Open(std::vector<KDKPtr<KCSControlPanel>> panels,
                                                                       KCSLocationWindowCallback* done)
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() || !KDKEventFactory.IsValid()) return nullptr;
    const bool show = !panels.empty();
    auto* window = new KCSControlPanelLocationWindow(std::move(panels), done);
    if (!window->Create(show)) {
        window->End();
        return nullptr;
    }
    return std::shared_ptr<KCSLocatingWindow>(window, [](KCSLocatingWindow* handle) {
        static_cast<KCSControlPanelLocationWindow*>(handle)->Post(kEnd);
    });
}

bool KCSControlPanelLocationWindow::Create(bool show)
{
    for (uint16_t& command : m_commands) {
        command = KDKWindowSystem->AllocateCommandID();
        if (command == 0) return false;
    }
    const char16_t* title = KDKGetString(u"STR_CONTROL_PANEL_LOCATION_NAME");
    if (!m_listener.IsValid() ||
        !KDKWindowFactory->CreateWindow(title != nullptr ? title : u"Control Panel", 0, 0, kWidth, kHeight, kStyle,
                                        kPlacement, nullptr, &m_window) ||
        m_window == nullptr)
        return false;
    m_windowId = m_window->GetID();
    m_window->AddListener(m_listener.Get());
    float w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    const float imageBottom = kInner + 550;
    const float y = (imageBottom - kInner) / 2 - 32;
    KDKPtr<KGSImage> previous, next;
    KDKGetImage(u"IMAGE_CONTROL_PANEL_PREVIOUS", &previous);
    KDKGetImage(u"IMAGE_CONTROL_PANEL_NEXT", &next);
    KDKWindowFactory->CreateToggleButtonWindow(u"PreviousButton", kInner, y, kButton, kButton, kButtonStyle, 0, m_window,
                                               m_commands[kPrevious], nullptr, previous.Get(), previous.Get(),
                                               previous.Get(), previous.Get(), &m_previous);
    KDKWindowFactory->CreateToggleButtonWindow(u"NextButton", w - kInner - kButton, y, kButton, kButton, kButtonStyle,
                                               0, m_window, m_commands[kNext], nullptr, next.Get(), next.Get(),
                                               next.Get(), next.Get(), &m_next);
    KDKGetImage(u"IMAGE_CONTROL_PANEL_LOCATION_POINT", &m_point);
    KDKGetImage(u"IMAGE_CONTROL_PANEL_EXIT", &m_exit);
    // The countdown's clock: ticks on the process's event host become commands on the GUI thread.
    m_ticks = std::make_unique<TickListener>(this);
    KOS_EVENT_DATA tick{};
    tick.size = sizeof tick;
    tick.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCATING_TICK), 0, 0);
    KDKPtr<KOSEvent> tickEvent;
    if (KDKEventFactory->CreateEvent(&tick, &tickEvent) &&
        KDKEventFactory->CreateEventListener(m_ticks.get(), true, &m_tickListener) &&
        KDKEventFactory->GetEventHost(&m_host) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, 500, true, tickEvent.Get(), &m_timer)) {
        m_host->AddListener(m_timer.Get(), m_tickListener.Get());
        m_timer->Start();
    }
    if (show) {
        m_window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW);
        m_window->SetVisible(true);
        m_window->BringToForeground();
        std::lock_guard lock(m_lock);
        m_shown = true;
    }
    return true;
}

bool KCSControlPanelLocationWindow::Ours(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_windowId;
}

bool KCSControlPanelLocationWindow::IsShown()
{
    std::lock_guard lock(m_lock);
    return m_shown && !m_ending;
}

void KCSControlPanelLocationWindow::HandleTap(KCSDevice* device, float x, float y)
{
    {
        std::lock_guard lock(m_lock);
        if (m_ending || m_located) return;
    }
    if (m_state.HandleTap(device, x, y) == KCSLocatingState::Outcome::Placed) Located();
    Post(kRefresh);
}

void KCSControlPanelLocationWindow::NextPanel() { Post(kNext); }

void KCSControlPanelLocationWindow::Located()
{
    {
        std::lock_guard lock(m_lock);
        if (m_located) return;
        m_located = true;
    }
    if (m_done != nullptr) m_done->OnLocated();
}

void KCSControlPanelLocationWindow::Post(Command command)
{
    bool posted = false;
    {
        std::lock_guard lock(m_lock);
        if (m_ending) return;
        if (command == kEnd) m_ending = true;
        posted = KDKWindowSystem.IsValid() && m_window != nullptr &&
                 KDKWindowSystem->PostCommand(m_window, m_commands[command]);
    }
    if (!posted && command == kEnd) End(); // the window is gone: nothing will call this object any more
}

void KCSControlPanelLocationWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!Ours(window)) return;
    if (command == m_commands[kEnd]) {
        End();
        return;
    }
    {
        std::lock_guard lock(m_lock);
        if (m_ending) return;
    }
    if (command == m_commands[kNext] || command == m_commands[kPrevious]) {
        m_state.SelectPanel(command == m_commands[kNext] ? 1 : -1);
        m_window->Redraw(0, nullptr);
    } else if (command == m_commands[kRefresh]) {
        m_window->Redraw(0, nullptr);
    } else if (command == m_commands[kClose]) {
        Located();
    } else if (command == m_commands[kTick]) {
        const KCSLocatingState::Outcome outcome = m_state.Tick();
        m_window->Redraw(0, nullptr);
        if (outcome == KCSLocatingState::Outcome::Finished) Located();
    }
}

void KCSControlPanelLocationWindow::OnCloseRequest(KWSWindow* window, bool* veto)
{
    if (!Ours(window)) return;
    {
        std::lock_guard lock(m_lock);
        // The end closes the window itself, after the listener has gone.
        if (m_ending) return;
    }
    *veto = true;
    Located();
}

void KCSControlPanelLocationWindow::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (!Ours(window) || g == nullptr) return;
    m_state.BeforePaint();
    const KCSLocatingState::View view = m_state.GetView();
    float w = 0, h = 0;
    window->GetClientSize(&w, &h);
    const KOSRECT image{kInner + 64, kInner, w - kInner - 64, kInner + 550};
    const KOSRECT name{kInner, image.bottom + 5, w - kInner, image.bottom + 55};
    const KOSRECT instruction{kInner, name.bottom + 5, w - kInner, h - kInner};
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, w, h, kWhite);
    g->SetSmoothing(true);
    const std::u16string font = DefaultFont();
    const float dpi = ScreenDpi();
    KGSImage* shown = m_exit.Get();
    if (view.panel.IsValid()) {
        view.panel->GetDisplayImage(&shown);
        KDKPtr<KOSString> text;
        if (view.panel->GetName(&text) && text.IsValid())
            g->DrawText(text->GetBuffer(), name.left, name.top, name.right, name.bottom, font.c_str(), 32 * dpi / 96, 0, 0,
                        kCentred, kBlack);
    }
    if (shown != nullptr && shown->GetWidth() != 0 && shown->GetHeight() != 0) {
        const float aw = image.right - image.left;
        const float ah = image.bottom - image.top;
        const float s = std::min(aw / static_cast<float>(shown->GetWidth()), ah / static_cast<float>(shown->GetHeight()));
        const float fw = static_cast<float>(shown->GetWidth()) * s;
        const float fh = static_cast<float>(shown->GetHeight()) * s;
        const float x1 = image.left + (aw / 2 - fw / 2);
        const float y1 = image.top + (ah / 2 - fh / 2);
        g->DrawImageStretched(shown, x1, y1, x1 + fw, y1 + fh);
        if (m_point.IsValid() && view.state <= KCSLocatingState::kCheck && view.panel.IsValid()) {
            const float p = std::min(s, 1.0f);
            const float pw = static_cast<float>(m_point->GetWidth()) * p;
            const float ph = static_cast<float>(m_point->GetHeight()) * p;
            float px = x1;
            float py = y1;
            if (view.state == KCSLocatingState::kTopRight || view.state == KCSLocatingState::kBottomRight)
                px = x1 + fw - pw;
            if (view.state == KCSLocatingState::kBottomRight || view.state == KCSLocatingState::kCheck)
                py = y1 + fh - ph;
            g->DrawImageStretched(m_point.Get(), px, py, px + pw, py + ph);
        }
    }
    const std::u16string text = InstructionText(view);
    g->DrawText(text.c_str(), instruction.left, instruction.top, instruction.right, instruction.bottom, font.c_str(),
                22 * dpi / 96, 0, 0, kCentred, kBlack);
}

void KCSControlPanelLocationWindow::End()
{
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_host.IsValid() && m_tickListener.IsValid()) m_host->RemoveListener(m_timer.Get(), m_tickListener.Get());
    }
    m_timer.Release();
    m_tickListener.Release();
    m_host.Release();
    m_ticks.reset();
    KWSWindow* window = nullptr;
    {
        std::lock_guard lock(m_lock);
        std::swap(window, m_window);
    }
    if (window != nullptr) {
        window->RemoveListener(m_listener.Get());
        window->Close();
        window->Release();
    }
    if (m_previous != nullptr) m_previous->Release();
    if (m_next != nullptr) m_next->Release();
    m_previous = m_next = nullptr;
    for (uint16_t& command : m_commands) {
        if (command != 0 && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(command);
        command = 0;
    }
    Release();
}
