#include "KWSClipboardDragDrop.h"

#include "KWSClipboardDrop.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kpl/input.h"
#include "kws/KWSWindowEvents.h"

using namespace kpl;

namespace {

// Effects are those of copy and move only.
constexpr uint32_t kEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE;

} // namespace

uint32_t KWSRaiseDragEvent(uint8_t code, uint8_t key, KWSClipboard* clipboard, uint32_t allowedEffects, float x,
                           float y, KWSWindow* window, KOSEventCasterControl* caster)
{
    uint32_t effect = 0;
    if (caster == nullptr || !KDKEventFactory.IsValid()) return effect;
    KWS_DRAG_EVENT_DATA record{};
    record.size = sizeof(record);
    record.code = KWSWindowEventCode(KWS_FAMILY_DRAG, code);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    record.window = window;
    record.windowAccessor = KOSEventAccessor;
    record.key = static_cast<KWS_KEY_CODE>(key);
    record.x = x;
    record.y = y;
    record.data = clipboard;
    record.dataAccessor = KOSEventAccessor;
    record.allowedEffects = allowedEffects;
    record.effect = &effect;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) caster->Cast(event.Get());
    return effect;
}

// ---- KWSDropSourceImpl ---------------------------------------------------------------------------

KWSDropSourceImpl::KWSDropSourceImpl(KWSWindow* window, KOSEventCasterControl* caster, uint32_t buttonMask)
    : m_window(window), m_caster(caster), m_buttonMask(buttonMask)
{
}

HRESULT KWSDropSourceImpl::QueryContinueDrag(bool escapePressed, DWORD keyState)
{
    if (escapePressed || m_buttonMask == 0) return DRAGDROP_S_CANCEL;
    return (keyState & m_buttonMask) == m_buttonMask ? S_OK : DRAGDROP_S_DROP;
}

HRESULT KWSDropSourceImpl::GiveFeedback(DWORD effect)
{
    uint32_t allowed = effect & kEffects;
    if (allowed == kEffects) allowed = 0;
    const uint32_t answer = KWSRaiseDragEvent(4, 0, nullptr, allowed, 0, 0, m_window, m_caster);
    return answer == 0 ? DRAGDROP_S_USEDEFAULTCURSORS : S_OK;
}

// ---- KWSDropTargetImpl ---------------------------------------------------------------------------

KWSDropTargetImpl::KWSDropTargetImpl(HWND hwnd, KWSWindow* window, KOSEventCasterControl* caster,
                                     const float* originX, const float* originY)
    : m_hwnd(hwnd), m_window(window), m_caster(caster), m_originX(originX), m_originY(originY)
{
}

KWSDropTargetImpl::~KWSDropTargetImpl() { ReleaseClipboard(); }

void KWSDropTargetImpl::Detach()
{
    ReleaseClipboard();
    m_window = nullptr;
    m_caster = nullptr;
    m_originX = m_originY = nullptr;
}

void KWSDropTargetImpl::ReleaseClipboard()
{
    if (m_clipboard != nullptr) m_clipboard->Release();
    m_clipboard = nullptr;
}

void KWSDropTargetImpl::Notify(uint8_t code, DWORD keyState, POINT point, DWORD* effect)
{
    const uint32_t allowed = *effect & kEffects;
    *effect = DROPEFFECT_NONE;
    if (m_window == nullptr) return;
    ScreenToClient(m_hwnd, &point);
    float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    if (m_originX != nullptr && m_originY != nullptr) {
        x -= *m_originX;
        y -= *m_originY;
    }
    const uint8_t key = (keyState & MK_LBUTTON) ? KWS_KEY_LEFT_BUTTON : (keyState & MK_RBUTTON) ? KWS_KEY_RIGHT_BUTTON : 0;
    // Drop targets read the low byte of the listener's answer.
    *effect = KWSRaiseDragEvent(code, key, m_clipboard, allowed, x, y, m_window, m_caster) & 0xFF & kEffects;
}

HRESULT KWSDropTargetImpl::DragEnter(const std::shared_ptr<DragData>& data, DWORD keyState, POINT point,
                                     DWORD* effect)
{
    ReleaseClipboard();
    m_clipboard = new KWSDropClipboardImpl(data);
    Notify(0, keyState, point, effect);
    return S_OK;
}

HRESULT KWSDropTargetImpl::DragOver(DWORD keyState, POINT point, DWORD* effect)
{
    Notify(1, keyState, point, effect);
    return S_OK;
}

HRESULT KWSDropTargetImpl::DragLeave()
{
    DWORD none = DROPEFFECT_NONE;
    Notify(2, 0, POINT{0, 0}, &none);
    ReleaseClipboard();
    return S_OK;
}

HRESULT KWSDropTargetImpl::Drop(const std::shared_ptr<DragData>&, DWORD keyState, POINT point, DWORD* effect)
{
    Notify(3, keyState, point, effect);
    ReleaseClipboard();
    return S_OK;
}

// ---- Drags out of a window -----------------------------------------------------------------------

uint32_t KWSWindowDoDragDrop(KWSWindow* window, KOSEventCasterControl* caster, KWSClipboard* data,
                             uint32_t allowedEffects)
{
    if (data == nullptr || data->IsDragClipboard() != 1) return 0;
    auto* drag = dynamic_cast<KWSDropClipboardImpl*>(data);
    if (drag == nullptr) return 0; // a drag clipboard of somebody else's making carries nothing here
    std::shared_ptr<DragData> dragData = drag->GetDragData();
    const uint32_t mask = (GetAsyncKeyState(VK_LBUTTON) & 0x8000)   ? MK_LBUTTON
                          : (GetAsyncKeyState(VK_RBUTTON) & 0x8000) ? MK_RBUTTON
                                                                     : 0;
    KWSDropSourceImpl source(window, caster, mask);
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = kpl::DoDragDrop(std::move(dragData), &source, allowedEffects & kEffects, &effect);
    return hr == DRAGDROP_S_DROP ? (effect & kEffects) : 0;
}
