#include "KSAColorPickerWindow.h"

#include <cmath>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// A borderless-capable, top-most top-level window painted from one buffer. It may be activated:
// going full screen makes it the foreground window, so Escape and Alt+F4 reach it. It is left out
// of screen captures: a second start, while the window covers the screen, captures what lies
// behind it rather than the picker's own frozen picture.
constexpr uint32_t kPickerStyle = KWS_STYLE_TOPMOST | KWS_STYLE_WHOLE_BUFFER | KWS_STYLE_CAPTION |
                                  KWS_STYLE_CAPTURE_TRANSPARENT;
constexpr uint8_t kEscapeKey = 71;
constexpr float kSwatchSize = 24.0f;
constexpr float kSwatchOffset = 14.0f;
constexpr float kSwatchMargin = 4.0f;
constexpr uint32_t kSwatchOutline = 0xFF323232;
// The hot spot of the picker's cursor image: the pipette's tip.
constexpr float kCursorHotSpotX = 2.0f;
constexpr float kCursorHotSpotY = 17.0f;

// The picker's events carry no data: their accessor answers nothing.
void* NoEventData(void*, uint32_t) { return nullptr; }

} // namespace

KSAColorPickerWindow::KSAColorPickerWindow()
{
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventCaster(&m_caster);
        m_pickerEventType = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_COLOR_PICKER);
    }
    if (KDKWindowFactory.IsValid() &&
        KDKWindowFactory->CreateWindow(u"", 0, 0, 100, 100, kPickerStyle, 0, nullptr, &m_window) &&
        m_window != nullptr) {
        KDKPtr<KGSImage> cursor;
        if (KDKGetImage(u"IMAGE_CURSOR_COLOR_PICKER", &cursor))
            m_window->SetCursor(cursor.Get(), kCursorHotSpotX, kCursorHotSpotY);
    } else {
        m_window = nullptr;
    }
    if (KDKGraphicsFactory.IsValid()) KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &m_sampler);
    if (m_window != nullptr && m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSAColorPickerWindow::~KSAColorPickerWindow()
{
    EndPicking(true);
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_sampler.Release();
    m_screen.Release();
    m_caster.Release();
}

uint32_t KSAColorPickerWindow::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KSAColorPickerWindow::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KSAColorPickerWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    *out = static_cast<KOSInterface*>(this);
    AddRef();
    return true;
}

bool KSAColorPickerWindow::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KSAColorPickerWindow::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KSAColorPickerWindow::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

bool KSAColorPickerWindow::IsOwnWindow(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAColorPickerWindow::OnEvent(KOSEvent* event)
{
    // A listener of the picker's events may let the picker go while a handler casts; the picker
    // stays alive until the handler has returned. Not during destruction (count 0).
    KDKPtr<KSAColorPickerWindow> hold;
    if (__atomic_load_n(&m_refCount, __ATOMIC_SEQ_CST) > 0) hold = this;
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KSAColorPickerWindow::StartPicking()
{
    if (m_window == nullptr) return;
    m_screen.Release();
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->CaptureMonitorBehindWindows(KWS_MONITOR_VIRTUAL_SCREEN, &m_screen);
    Cast(KSA_COLOR_PICKER_STARTED);
    m_window->SetFullScreen(true, KWS_MONITOR_VIRTUAL_SCREEN);
    m_window->SetVisible(true);
    // A second start keeps the window where it is: it shows the new image.
    m_window->Redraw(0, nullptr);
    if (KDKWindowSystem.IsValid()) {
        // The window covers the virtual screen from its top-left corner: its points are screen
        // points less that corner.
        const KOSPOINT cursor = KDKWindowSystem->GetCursorPosition();
        const KOSRECT screen = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
        MoveSwatch(cursor.x - screen.left, cursor.y - screen.top);
    }
    m_picking = true;
}

void KSAColorPickerWindow::EndPicking(bool cancelled)
{
    if (!m_picking) return;
    m_picking = false;
    if (m_window != nullptr) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
    }
    Cast(cancelled ? KSA_COLOR_PICKER_CANCELLED : KSA_COLOR_PICKER_PICKED);
}

void KSAColorPickerWindow::Sample(float x, float y)
{
    if (!m_screen.IsValid() || !m_sampler.IsValid()) return;
    const float px = std::floor(x), py = std::floor(y);
    if (px < 0 || py < 0 || px >= static_cast<float>(m_screen->GetWidth()) ||
        py >= static_cast<float>(m_screen->GetHeight()))
        return;
    m_sampler->DrawImage(m_screen.Get(), px, py, px + 1, py + 1, 0, 0, 1, 1);
    KGSImage* pixelImage = nullptr; // lent by the sampler
    if (!m_sampler->GetImage(&pixelImage) || pixelImage == nullptr) return;
    KDKPtr<KGSBitmapImage> bitmap;
    uint32_t pixel = 0;
    if (pixelImage->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) && bitmap->GetPixels(&pixel))
        m_color = pixel;
}

void KSAColorPickerWindow::MoveSwatch(float x, float y)
{
    Sample(x, y);
    if (m_window == nullptr) return;
    const float before[4] = {m_swatch.left - kSwatchMargin, m_swatch.top - kSwatchMargin,
                             m_swatch.right + kSwatchMargin, m_swatch.bottom + kSwatchMargin};
    m_window->Redraw(1, before);
    m_swatch.left = x + kSwatchOffset;
    m_swatch.top = y - kSwatchOffset - kSwatchSize;
    m_swatch.right = m_swatch.left + kSwatchSize;
    m_swatch.bottom = m_swatch.top + kSwatchSize;
    const float after[4] = {m_swatch.left - kSwatchMargin, m_swatch.top - kSwatchMargin,
                            m_swatch.right + kSwatchMargin, m_swatch.bottom + kSwatchMargin};
    m_window->Redraw(KWS_REDRAW_NOW, after);
}

void KSAColorPickerWindow::Cast(uint32_t code)
{
    if (!m_caster.IsValid() || !KDKEventFactory.IsValid()) return;
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_pickerEventType, 0, code);
    record.context = nullptr;
    record.accessor = &NoEventData;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event) && event.IsValid()) m_caster->Cast(event.Get());
}

void KSAColorPickerWindow::OnWindowActiveChanged(KWSWindow* window)
{
    if (!IsOwnWindow(window) || !KDKDebug.IsValid()) return;
    KDKDebug->Log(__FILE__, __LINE__, "KSAColorPickerWindow::OnWindowActiveChanged", KOS_LOG_TRACE, KOS_LOG_RING, 0,
                  this, u"KSAColorPickerWindow::OnWindowActiveChanged\n");
}

void KSAColorPickerWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!IsOwnWindow(window)) return;
    // A close (Alt+F4) ends picking with the colour under the pointer; the window stays for the
    // next use.
    EndPicking(false);
    if (cancel != nullptr) *cancel = true;
}

void KSAColorPickerWindow::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (IsOwnWindow(window)) MoveSwatch(x, y);
}

void KSAColorPickerWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsOwnWindow(window)) return;
    if (key == KWS_KEY_LEFT_BUTTON) {
        // The colour under the release point, not the last point the pointer moved over.
        MoveSwatch(x, y);
        EndPicking(false);
    } else {
        EndPicking(true);
    }
}

void KSAColorPickerWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (IsOwnWindow(window) && key == kEscapeKey) EndPicking(true);
}

void KSAColorPickerWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    if (m_screen.IsValid())
        graphics->DrawImage(m_screen.Get(), update.left, update.top, update.right, update.bottom, update.left,
                            update.top, update.right, update.bottom);
    graphics->SetSmoothing(true);
    if (!m_picking) return;
    graphics->FillEllipse(m_swatch.left, m_swatch.top, m_swatch.right, m_swatch.bottom, m_color);
    graphics->DrawEllipse(m_swatch.left, m_swatch.top, m_swatch.right, m_swatch.bottom, kSwatchOutline, 1.0f,
                          KGS_DASH_SOLID, KGS_JOIN_MITER, false);
}

void KSAColorPickerWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsOwnWindow(window)) return;
    if (command == KSA_COLOR_PICKER_START)
        StartPicking();
    else if (command == KSA_COLOR_PICKER_CANCEL)
        EndPicking(true);
}
