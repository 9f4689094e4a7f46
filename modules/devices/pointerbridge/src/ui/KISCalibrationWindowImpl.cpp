#include "KISCalibrationWindowImpl.h"

#include <cstdio>
#include <string>
#include <utility>

#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;
constexpr float kLineWidth = 2.0f;
constexpr float kDefaultFontSize = 12.0f;
constexpr uint32_t kBold = 1;
constexpr uint32_t kCentred = KGS_ALIGN_VCENTER | KGS_ALIGN_HCENTER;

// "STR_CALIBRATION_FONT_SIZE" when it reads as a number, else 12 points.
float FontSize()
{
    const char16_t* text = KDKGetString(u"STR_CALIBRATION_FONT_SIZE");
    if (text == nullptr) return kDefaultFontSize;
    float size = 0;
    const std::string narrow = kpl::ToUtf8(text);
    return std::sscanf(narrow.c_str(), "%f", &size) == 1 ? size : kDefaultFontSize;
}

std::u16string DefaultFont()
{
    KDKPtr<KOSString> font;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &font) && font.IsValid())
        return font->GetBuffer();
    return u"%DEFAULT_FONT%";
}

} // namespace

KISCalibrationWindowImpl::KISCalibrationWindowImpl(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}

KISCalibrationWindowImpl::~KISCalibrationWindowImpl() = default;

std::shared_ptr<KISCalibrationWindow> KISCalibrationWindowImpl::Open(std::function<void()> cancel)
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid()) return nullptr;
    auto* window = new KISCalibrationWindowImpl(std::move(cancel));
    if (!window->Create()) {
        window->End();
        return nullptr;
    }
    // The manager's handle: its release hands the end to the GUI thread.
    return std::shared_ptr<KISCalibrationWindow>(window, [](KISCalibrationWindow* handle) {
        static_cast<KISCalibrationWindowImpl*>(handle)->Post(kEnd);
    });
}

bool KISCalibrationWindowImpl::Create()
{
    m_monitor = static_cast<int32_t>(KDKWindowSystem->GetPrimaryMonitor());
    m_command = KDKWindowSystem->AllocateCommandID();
    const char16_t* title = KDKGetString(u"STR_CALIBRATION_WINDOW");
    if (m_command == 0 || !m_listener.IsValid() ||
        !KDKWindowFactory->CreateWindow(title, 0, 0, 0, 0, kStyle, 0, nullptr, &m_window) || m_window == nullptr)
        return false;
    m_windowId = m_window->GetID();
    m_window->AddListener(m_listener.Get());
    // Full-screen sizing casts the size change that lays out the targets.
    FullScreen(m_monitor);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    return true;
}

void KISCalibrationWindowImpl::FullScreen(int32_t monitor)
{
    // The window system makes a window full screen on the monitor it lies on: it is moved there
    // first.
    const KOSRECT r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    m_window->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW);
}

KISPointSet KISCalibrationWindowImpl::LayOutTargets(float w, float h)
{
    const float m = kMargin;
    return {{{m, m},
             {w * 0.5f, m},
             {w - m, m},
             {w - m, h * 0.5f},
             {w - m, h - m},
             {w * 0.5f, h - m},
             {m, h - m},
             {m, h * 0.5f},
             {w * 0.5f, h * 0.5f}}};
}

// ---- The calibration's operations (manager thread) -------------------------------------------

int32_t KISCalibrationWindowImpl::GetTargetIndex()
{
    std::lock_guard lock(m_lock);
    return m_index < 9 ? m_index : -1;
}

bool KISCalibrationWindowImpl::AdvanceTarget()
{
    bool done = false;
    {
        std::lock_guard lock(m_lock);
        if (m_index < 9) ++m_index;
        done = m_index >= 9;
    }
    // After the ninth target the window goes from the screen at once; it ends when the manager
    // lets it go.
    Post(done ? kHide : kRedraw);
    return done;
}

KISPointSet KISCalibrationWindowImpl::GetTargets()
{
    std::lock_guard lock(m_lock);
    return m_targets;
}

int32_t KISCalibrationWindowImpl::GetMonitor()
{
    std::lock_guard lock(m_lock);
    return m_monitor;
}

void KISCalibrationWindowImpl::NextMonitor()
{
    const uint32_t count = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetMonitorCount() : 0;
    if (count <= 1) return;
    {
        std::lock_guard lock(m_lock);
        m_monitor = (m_monitor + 1) % static_cast<int32_t>(count);
        m_index = 0;
    }
    Post(kMove);
}

// ---- GUI thread -------------------------------------------------------------------------------

void KISCalibrationWindowImpl::Post(uint32_t work)
{
    bool post = false;
    {
        std::lock_guard lock(m_lock);
        if (m_ending) return;
        post = m_work == 0;
        m_work |= work;
        if (work & kEnd) {
            m_ending = true;
            m_cancel = nullptr;
        }
    }
    if (post && !(KDKWindowSystem.IsValid() && m_window != nullptr && KDKWindowSystem->PostCommand(m_window, m_command)))
        End(); // the window is gone: nothing will call this object any more
}

void KISCalibrationWindowImpl::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!Ours(window) || command != m_command) return;
    uint32_t work = 0;
    int32_t monitor = 0;
    {
        std::lock_guard lock(m_lock);
        std::swap(work, m_work);
        monitor = m_monitor;
    }
    if (work & kEnd) {
        End();
        return;
    }
    if (work & kMove) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, 0);
        m_window->SetTopMost(true);
        FullScreen(monitor);
        m_window->SetVisible(true);
        m_window->BringToForeground();
        m_window->Redraw(0, nullptr);
    }
    if (work & kHide) m_window->SetVisible(false);
    if (work & kRedraw) m_window->Redraw(0, nullptr);
}

void KISCalibrationWindowImpl::End()
{
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    if (m_command != 0 && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_command);
    m_command = 0;
    Release();
}

bool KISCalibrationWindowImpl::Ours(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_windowId;
}

void KISCalibrationWindowImpl::Cancel()
{
    std::function<void()> cancel;
    {
        std::lock_guard lock(m_lock);
        // Once every target is done the calibration is the manager's to finish.
        if (m_index >= 9) return;
        cancel = m_cancel;
    }
    if (cancel) cancel();
}

void KISCalibrationWindowImpl::OnClientSizeChanged(KWSWindow* window)
{
    if (!Ours(window)) return;
    float w = 0;
    float h = 0;
    window->GetSize(&w, &h);
    {
        std::lock_guard lock(m_lock);
        m_targets = LayOutTargets(w, h);
        m_index = 0;
    }
    // A paint of the old size may have come first.
    window->Redraw(0, nullptr);
}

void KISCalibrationWindowImpl::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (!Ours(window) || g == nullptr) return;
    float w = 0;
    float h = 0;
    window->GetSize(&w, &h);
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, w, h, kWhite);
    g->SetSmoothing(true);
    if (const char16_t* text = KDKGetString(u"STR_CALIBRATION_INSTRUCTIONS"); text != nullptr) {
        const std::u16string font = DefaultFont();
        g->DrawText(text, w / 8, h / 8, w - w / 8, h - (h / 8 + h / 2), font.c_str(), FontSize(), kBold, 0, kCentred,
                    kRed);
    }
    KOS_POINTF target{};
    {
        std::lock_guard lock(m_lock);
        if (m_index >= 9) return;
        target = m_targets[m_index];
    }
    const float r = kMargin;
    g->DrawEllipse(target.x - r, target.y - r, target.x + r, target.y + r, kRed, kLineWidth, 0, 0, false);
    const KOS_POINTF down[2] = {{target.x - r, target.y - r}, {target.x + r, target.y + r}};
    const KOS_POINTF up[2] = {{target.x + r, target.y - r}, {target.x - r, target.y + r}};
    g->DrawLines(down, 2, kBlack, kLineWidth, 0, 0, 0, 0);
    g->DrawLines(up, 2, kBlack, kLineWidth, 0, 0, 0, 0);
}

void KISCalibrationWindowImpl::OnMouseClick(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (Ours(window)) Cancel();
}

// Plain windows report a click as its press and release.
void KISCalibrationWindowImpl::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (Ours(window)) m_pressed = true;
}

void KISCalibrationWindowImpl::OnMouseUp(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (!Ours(window) || !std::exchange(m_pressed, false)) return;
    Cancel();
}

void KISCalibrationWindowImpl::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!Ours(window)) return;
    if (key == kKeyEscape)
        Cancel();
    else if (key == kKeyReturn)
        NextMonitor();
}

void KISCalibrationWindowImpl::OnCloseRequest(KWSWindow* window, bool* veto)
{
    if (!Ours(window)) return;
    {
        std::lock_guard lock(m_lock);
        // The end closes the window itself, after the listener has gone.
        if (m_ending) return;
    }
    // Closed from outside (a window-manager close): the calibration is cancelled and the window
    // stays until the manager lets it go.
    *veto = true;
    Cancel();
}
