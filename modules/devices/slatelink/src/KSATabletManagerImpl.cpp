#include "KSATabletManagerImpl.h"

#include <cmath>

#include "kdk/KDKCore.h"

namespace {

constexpr float kPenWidth = 16000.0f;
constexpr float kPenHeight = 12000.0f;
constexpr float kRectTolerance = 0.0001f;
constexpr uint8_t kHover = 0;
constexpr uint8_t kTip = 1;
constexpr uint8_t kBarrel = 2;
constexpr uint8_t kBoth = 3;
constexpr uint8_t kKeyDownBit = 0x04;

uint8_t ButtonKey(uint8_t state)
{
    return state == kTip ? KSA_KEY_LEFT_BUTTON : state == kBarrel ? KSA_KEY_RIGHT_BUTTON : 0;
}

bool Moved(const KOSRECT& a, const KOSRECT& b)
{
    return std::fabs(a.left - b.left) >= kRectTolerance || std::fabs(a.top - b.top) >= kRectTolerance ||
           std::fabs(a.right - b.right) >= kRectTolerance || std::fabs(a.bottom - b.bottom) >= kRectTolerance;
}

} // namespace

KSATabletManagerImpl* KSATabletManagerImpl::Create(KSATabletPointer* pointer, uint32_t eventType,
                                                   KSANativeTabletCheck check, bool startDevices)
{
    auto* manager = new KSATabletManagerImpl(pointer, eventType, std::move(check));
    if (!KDKEventFactory.IsValid() ||
        !KDKEventFactory->CreateEventSource(static_cast<KSATabletManager*>(manager), nullptr, &manager->m_source)) {
        manager->Release();
        return nullptr;
    }
    if (startDevices) manager->m_devices.Start();
    return manager;
}

KSATabletManagerImpl::KSATabletManagerImpl(KSATabletPointer* pointer, uint32_t eventType, KSANativeTabletCheck check)
    : m_pointer(pointer), m_eventType(eventType), m_nativeCheck(std::move(check)), m_devices(this)
{
}

KSATabletManagerImpl::~KSATabletManagerImpl() { m_devices.Stop(); }

bool KSATabletManagerImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KSATabletManager, IID_KOSInterface);
}

bool KSATabletManagerImpl::GetDevices(KOSList** out)
{
    *out = nullptr;
    std::lock_guard lock(m_devicesLock);
    // No tablet device objects are made: the copy is always empty.
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(out);
}

bool KSATabletManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = nullptr;
    if (!m_source.IsValid()) return false;
    *out = m_source.Get();
    (*out)->AddRef();
    return true;
}

int32_t KSATabletManagerImpl::CommandIndexOf(uint16_t keyCode)
{
    if (keyCode < KSA_EXPRESS_KEY_FIRST || keyCode > KSA_EXPRESS_KEY_LAST) return -1;
    return (keyCode - 1) / 2;
}

void KSATabletManagerImpl::OnReport(const uint8_t* report, uint32_t length)
{
    if (report == nullptr || length < KSA_TABLET_INPUT_LENGTH) return;
    if (report[0] == KSA_TABLET_REPORT_KEYS) {
        OnExpressKey(report);
    } else if (report[0] == KSA_TABLET_REPORT_PEN) {
        if (m_nativeCheck && m_nativeCheck()) return;
        OnPen(report);
    }
}

void KSATabletManagerImpl::UpdateTransform(const KOSRECT& monitor)
{
    if (m_transform.IsValid() && !Moved(monitor, m_monitor)) return;
    m_monitor = monitor;
    KDKPtr<KOSTransform> transform;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateTranslation(0, 0, &transform)) return;
    const float width = monitor.right - monitor.left;
    const float height = monitor.bottom - monitor.top;
    if (std::fabs(width) >= kRectTolerance && std::fabs(height) >= kRectTolerance)
        transform->Scale(width / kPenWidth, height / kPenHeight);
    m_transform = transform;
}

void KSATabletManagerImpl::OnPen(const uint8_t* report)
{
    const KOSRECT monitor = m_pointer->GetPrimaryMonitorRect();
    std::lock_guard lock(m_reportLock);
    UpdateTransform(monitor);
    if (!m_transform.IsValid()) return;
    KOS_POINTF point{static_cast<float>(report[2] | report[3] << 8), static_cast<float>(report[4] | report[5] << 8)};
    m_transform->TransformPoint(&point);
    const float x = point.x + m_monitor.left;
    const float y = point.y + m_monitor.top;
    const uint8_t state = report[1] & 3;
    if (state != m_buttons) {
        if (m_buttons == kTip || m_buttons == kBarrel) m_pointer->SendMouseUp(ButtonKey(m_buttons), x, y);
        if (state == kBoth) {
            for (int click = 0; click < 2; ++click) {
                m_pointer->SendMouseDown(KSA_KEY_LEFT_BUTTON, x, y);
                m_pointer->SendMouseUp(KSA_KEY_LEFT_BUTTON, x, y);
            }
        } else if (state != kHover) {
            m_pointer->SendMouseDown(ButtonKey(state), x, y);
        }
    } else if (state != kBoth) {
        m_pointer->SendMouseMove(ButtonKey(state), x, y);
    }
    m_buttons = state;
}

void KSATabletManagerImpl::OnExpressKey(const uint8_t* report)
{
    const bool down = (report[1] & kKeyDownBit) != 0;
    const uint16_t code = report[3];
    uint16_t fired = 0xFFFF;
    {
        std::lock_guard lock(m_reportLock);
        if (down && m_heldKey == 0xFFFF) m_heldKey = code;
        if (m_heldKey == 0xFFFF || down) return;
        if (m_heldKey == code) fired = code;
        m_heldKey = 0xFFFF;
    }
    const int32_t index = fired == 0xFFFF ? -1 : CommandIndexOf(fired);
    if (index >= 0) CastExpressKey(fired, static_cast<uint16_t>(index));
}

void KSATabletManagerImpl::CastExpressKey(uint16_t keyCode, uint16_t index)
{
    KSA_TABLET_KEY_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, KSA_TABLET_GROUP_KEYS, KSA_TABLET_CODE_EXPRESS_KEY);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.value = keyCode;
    record.index = index;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &event)) m_source->Cast(event.Get());
}
