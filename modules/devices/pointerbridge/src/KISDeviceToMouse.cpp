#include "KISDeviceToMouse.h"

#include <cmath>
#include <cstring>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint8_t kKeyAlt = 80;
constexpr uint8_t kKeyControl = 79;
constexpr uint8_t kKeyShift = 78;
constexpr uint32_t kTip = 0x2;
constexpr uint32_t kSnapMilliseconds = 400;

bool IsMouseCommand(uint8_t key) { return key == 0 || (key >= 0x93 && key <= 0x9C); }

uint32_t StylusIdOf(KCSPen* pen)
{
    KDKPtr<KCSStylus> stylus;
    return pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) && stylus.IsValid()
               ? stylus->GetStylusID()
               : 0;
}

float EraserWidthOf(KCSPen* pen)
{
    KDKPtr<KCSEraser> eraser;
    return pen->QueryInterface(&IID_KCSEraser, reinterpret_cast<void**>(&eraser)) && eraser.IsValid()
               ? eraser->GetWidth()
               : 0.0f;
}

} // namespace

class KISDeviceToMouse::Body final : public KOSThreadCallback {
public:
    explicit Body(KISDeviceToMouse& owner) : m_owner(owner) {}
    uint32_t Run() override { return m_owner.Run(); }

private:
    KISDeviceToMouse& m_owner;
};

KISDeviceToMouse* KISDeviceToMouse::Create(KISManagerHost* host, KCSDevice* device, const KISCoefficients& coefficients,
                                           int32_t monitor, const KOSRECT& calibrated, KOSEventQueue* managerQueue)
{
    if (host == nullptr || device == nullptr || !KDKEventFactory.IsValid() || !KDKThreadFactory.IsValid())
        return nullptr;
    KDKPtr<KISDeviceToMouse> self;
    self.Attach(new KISDeviceToMouse);
    KISDeviceToMouse& d = *self.Get();
    d.m_host = host;
    d.m_device = device;
    d.m_restricted = KISManagerHost::IsRestricted(device);
    d.m_managerQueue = managerQueue;
    d.m_deviceType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    d.m_managerType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER);
    if ((device->GetStyle() & KCS_STYLE_ANYWHERE) == 0 && device->ModifyStyle(0, KCS_STYLE_ANYWHERE)) d.m_styleSet = true;
    d.m_coefficients = coefficients;
    d.m_monitor = monitor;
    d.m_calibrated = calibrated;
    if (KDKWindowSystem.IsValid()) d.m_monitorRect = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    const KOSRECT& a = d.m_calibrated;
    const KOSRECT& b = d.m_monitorRect;
    const float aw = a.right - a.left;
    const float ah = a.bottom - a.top;
    const float bw = b.right - b.left;
    const float bh = b.bottom - b.top;
    d.m_sx = std::fabs(bw - aw) < 0.0001f ? 1.0f : bw / aw;
    d.m_sy = std::fabs(bh - ah) < 0.0001f ? 1.0f : bh / ah;
    d.m_transform = !(d.m_sx > 0.9999f && d.m_sx < 1.0001f && d.m_sy > 0.9999f && d.m_sy < 1.0001f &&
                      b.left > -0.0001f && b.left < 0.0001f && b.top > -0.0001f && b.top < 0.0001f);

    KDKPtr<KOSEventProcessor> processor;
    if (!KDKEventFactory->CreateEventQueue(&d.m_queue) || !device->GetEventSource(&d.m_deviceSource) ||
        !d.m_deviceSource.IsValid() ||
        !d.m_deviceSource->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) ||
        !processor.IsValid() || !processor->AddHook(&d)) {
        d.Stop();
        return nullptr;
    }
    d.m_hooked = true;
    d.m_deviceSource->AddQueue(d.m_queue.Get());
    if (host->GetEventSource(&d.m_managerSource) && d.m_managerSource.IsValid())
        d.m_managerSource->AddQueue(d.m_queue.Get());
    d.m_clickCommand = host->GetClickCommand();
    {
        KISBindingMap map;
        host->BuildBindingMap(map, KIS_INFO_PARSE);
        std::lock_guard lock(d.m_bindingLock);
        d.m_bindings.swap(map);
    }
    d.m_body = std::make_unique<Body>(d);
    if (!KDKThreadFactory->CreateThread(d.m_body.get(), u"Device to Mouse", 5, 0, &d.m_thread) || !d.m_thread->Start()) {
        d.m_thread.Release();
        d.Stop();
        return nullptr;
    }
    KISDeviceToMouse* out = self.Get();
    out->AddRef();
    return out;
}

KISDeviceToMouse::~KISDeviceToMouse() { Stop(); }

void KISDeviceToMouse::Stop()
{
    if (m_stopped) return;
    m_stopped = true;
    if (m_deviceSource.IsValid() && m_queue.IsValid()) m_deviceSource->RemoveQueue(m_queue.Get());
    if (m_managerSource.IsValid() && m_queue.IsValid()) m_managerSource->RemoveQueue(m_queue.Get());
    if (m_hooked) {
        m_hooked = false;
        KDKPtr<KOSEventProcessor> processor;
        // The processor's reference goes here; the owner still holds its own.
        if (m_deviceSource->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) &&
            processor.IsValid())
            processor->RemoveHook(this);
    }
    if (m_thread.IsValid()) {
        m_queue->Push(nullptr);
        m_thread->Stop();
        m_thread.Release();
    }
    if (m_styleSet && m_device.IsValid()) m_device->ModifyStyle(KCS_STYLE_ANYWHERE, 0);
    m_styleSet = false;
}

void KISDeviceToMouse::RebuildBindings()
{
    KISBindingMap map;
    m_host->BuildBindingMap(map, KIS_INFO_PARSE);
    std::lock_guard lock(m_bindingLock);
    m_bindings.swap(map);
}

KISDeviceToMouse::Action KISDeviceToMouse::ActionOf(const KOS_EVENT_DATA* data) const
{
    Action result;
    const uint32_t code = KOSEventCodeOf(data->code);
    if (code <= 2) {
        if (data->size < sizeof(KCS_INPUT_EVENT_DATA)) return result;
        const auto* record = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
        KCSPen* pen = record->pen;
        if (pen == nullptr) return result;
        switch (pen->GetKind()) {
        case KCS_PEN_GENERIC: result.action = {0, static_cast<int32_t>(record->flags)}; break;
        case KCS_PEN_STYLUS: result.action = {1, static_cast<int32_t>(StylusIdOf(pen))}; break;
        case KCS_PEN_ERASER: result.action = {2, static_cast<int32_t>(EraserWidthOf(pen) * 100.0f)}; break;
        default: return result;
        }
        result.valid = true;
    } else if (code == 3) {
        if (data->size < sizeof(KCS_COMMAND_EVENT_DATA)) return result;
        result.action = {3, static_cast<int32_t>(static_cast<const KCS_COMMAND_EVENT_DATA*>(data)->command)};
        result.valid = true;
    }
    return result;
}

bool KISDeviceToMouse::OnEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (m_deviceType & 0xFFF) || KOSEventGroupOf(code) != 2) return true;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return true;
    const Action action = ActionOf(data);
    if (!action.valid) return true;
    {
        std::lock_guard lock(m_bindingLock);
        if (m_bindings.find(action.action) == m_bindings.end()) return true;
    }
    m_queue->Push(event);
    return false;
}

uint32_t KISDeviceToMouse::Run()
{
    for (;;) {
        KDKPtr<KOSEvent> event;
        if (!m_queue->WaitPop(&event) || !event.IsValid()) break;
        const uint32_t code = event->GetType();
        const KOS_EVENT_DATA* data = event->GetData();
        if (data == nullptr) continue;
        if (KOSEventTypeOf(code) == (m_managerType & 0xFFF) && KOSEventGroupOf(code) == 0) {
            if (KOSEventCodeOf(code) == 4) m_clickCommand = m_host->GetClickCommand();
            if (KOSEventCodeOf(code) == 6) RebuildBindings();
            continue;
        }
        if (KOSEventTypeOf(code) != (m_deviceType & 0xFFF) || KOSEventGroupOf(code) != 2) continue;
        const uint32_t phase = KOSEventCodeOf(code);
        if (phase <= 2 && data->size >= sizeof(KCS_INPUT_EVENT_DATA))
            HandlePen(*static_cast<const KCS_INPUT_EVENT_DATA*>(data), phase);
        else if (phase == 3 && data->size >= sizeof(KCS_COMMAND_EVENT_DATA))
            HandleButton(event.Get(), *static_cast<const KCS_COMMAND_EVENT_DATA*>(data));
    }
    return 0;
}

void KISDeviceToMouse::RecordDownPoint(uint32_t kind, float x, float y)
{
    if (kind <= KCS_PEN_ERASER) {
        m_snap = true;
        m_downTime = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
        m_downPoint = {x, y};
    } else {
        m_snap = false;
    }
}

void KISDeviceToMouse::HandlePen(const KCS_INPUT_EVENT_DATA& record, uint32_t phase)
{
    KCSPen* pen = record.pen;
    if (pen == nullptr) return;
    const uint32_t kind = pen->GetKind();
    if (!(kind == KCS_PEN_GENERIC || (kind == KCS_PEN_STYLUS && !m_restricted))) return;
    const int64_t penId = pen->GetPenID();
    if (phase == KIS_PHASE_DOWN) {
        if (m_trackedPen != -1) return;
        m_trackedPen = penId;
        RecordDownPoint(kind, record.x, record.y);
    } else {
        if (penId != m_trackedPen) return;
        if (phase == KIS_PHASE_UP) m_trackedPen = -1;
    }
    // A pen up carries the buttons of the tracked pen's last down or move, so the button that
    // went down is the one that comes up; the events of an ignored second pen do not count.
    uint32_t buttons = record.flags;
    if (phase == KIS_PHASE_UP) {
        buttons = m_lastButtons;
        m_lastButtons = 0;
    } else {
        m_lastButtons = record.flags;
    }
    KOS_POINTF p{record.x, record.y};
    if (m_snap && kind <= KCS_PEN_ERASER) {
        const float radius = (kind == KCS_PEN_STYLUS || kind == KCS_PEN_ERASER || (buttons & kTip)) ? 0.25f : 0.5f;
        const float dx = p.x - m_downPoint.x;
        const float dy = p.y - m_downPoint.y;
        const uint32_t now = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
        if (std::sqrt(dx * dx + dy * dy) <= radius && now - m_downTime <= kSnapMilliseconds)
            p = m_downPoint;
        else
            m_snap = false;
    } else {
        m_snap = false;
    }
    KISManagerHost::MapCalibratedPoint(p, m_coefficients);
    if (m_transform) {
        p.x = m_sx * p.x + m_monitorRect.left;
        p.y = m_sy * p.y + m_monitorRect.top;
    }
    p.x = std::fmin(std::fmax(p.x, m_monitorRect.left), m_monitorRect.right);
    p.y = std::fmin(std::fmax(p.y, m_monitorRect.top), m_monitorRect.bottom);

    uint8_t m = 0;
    const bool emit = ResolveButton(phase, pen, buttons, 0, m);
    if (m == KIS_CLICK_LEFT) m = m_clickCommand;
    if (phase == KIS_PHASE_MOVE && m != m_pressed) RecordDownPoint(kind, record.x, record.y);
    if (!emit || !KDKWindowSystem.IsValid()) return;
    KWSWindowSystem* ws = KDKWindowSystem.Get();
    if (phase == KIS_PHASE_DOWN) {
        m_pressed = m;
        if (m != 0) ws->SendMouseDown(m, p.x, p.y);
    } else if (phase == KIS_PHASE_UP) {
        if (m != 0) ws->SendMouseUp(m, p.x, p.y);
        if (m_clickCommand != KIS_CLICK_LEFT) m_host->SetClickCommand(KIS_CLICK_LEFT);
        m_pressed = 0;
    } else {
        if (m_pressed != m) {
            if (m_pressed != 0) ws->SendMouseUp(m_pressed, p.x, p.y);
            if (m_clickCommand != KIS_CLICK_LEFT) m_host->SetClickCommand(KIS_CLICK_LEFT);
            m_pressed = m;
            if (m != 0) ws->SendMouseDown(m, p.x, p.y);
        }
        ws->SendMouseMove(m, p.x, p.y);
    }
}

void KISDeviceToMouse::HandleButton(KOSEvent* event, const KCS_COMMAND_EVENT_DATA& record)
{
    uint8_t m = 0;
    ResolveButton(KIS_PHASE_BUTTON, nullptr, 0, record.command, m);
    if (record.command == KIS_INTERACTIVE_BUTTON && m_managerQueue.IsValid()) m_managerQueue->Push(event);
}

bool KISDeviceToMouse::ResolveButton(uint32_t phase, KCSPen* pen, uint32_t buttons, uint32_t command, uint8_t& m)
{
    m = 0;
    KIS_ACTION action{};
    if (phase == KIS_PHASE_BUTTON)
        action = {3, static_cast<int32_t>(command)};
    else if (pen->GetKind() == KCS_PEN_GENERIC)
        action = {0, static_cast<int32_t>(buttons)};
    else
        action = {1, static_cast<int32_t>(StylusIdOf(pen))};
    KIS_COMMAND entry;
    {
        std::lock_guard lock(m_bindingLock);
        auto it = m_bindings.find(action);
        if (it == m_bindings.end()) {
            // A hovering pen moves the pointer.
            return pen != nullptr && pen->GetKind() == KCS_PEN_GENERIC && buttons == 1;
        }
        entry = it->second;
    }
    if (IsMouseCommand(entry.key)) {
        if (pen == nullptr) return false;
        m = entry.key;
        return true;
    }
    if (entry.key == 0xFF) {
        const int32_t result = m_host->RunCommandByText(entry.text.c_str(), static_cast<int32_t>(phase), pen, &m);
        return (result & KIS_RUN_EMIT_MOUSE) != 0;
    }
    if (phase == KIS_PHASE_UP || phase == KIS_PHASE_BUTTON) SendKeyCommand(entry);
    return false;
}

void KISDeviceToMouse::SendKeyCommand(const KIS_COMMAND& command)
{
    if (!KDKWindowSystem.IsValid()) return;
    KWSWindowSystem* ws = KDKWindowSystem.Get();
    const bool keyDown = (ws->GetKeyState(command.key) & 1) != 0;
    const struct {
        bool wanted;
        uint8_t key;
    } modifiers[] = {{command.alt != 0, kKeyAlt}, {command.ctrl != 0, kKeyControl}, {command.shift != 0, kKeyShift}};
    bool pressed[3] = {false, false, false};
    for (int i = 0; i < 3; ++i)
        if (modifiers[i].wanted && (ws->GetKeyState(modifiers[i].key) & 1) == 0) {
            ws->SendKeyDown(modifiers[i].key);
            pressed[i] = true;
        }
    if (!keyDown) {
        ws->SendKeyDown(command.key);
        ws->SendKeyUp(command.key);
    }
    for (int i = 0; i < 3; ++i)
        if (pressed[i]) ws->SendKeyUp(modifiers[i].key);
}
