#include "KBSDeviceImpl.h"

#include <new>

#include "KBSDeviceSourceImpl.h"
#include "kdk/KDKCore.h"

namespace {

constexpr int32_t kDevicePriority = 6;

} // namespace

KBSDeviceImpl::KBSDeviceImpl(KBSDeviceSourceImpl* source, KBSConnection* link, KBSProtocol* protocol,
                             KCSDevice* device, KOSInterface* info)
    : m_source(source), m_link(link), m_protocol(protocol), m_device(device)
{
    if (!m_device.IsValid()) return;
    m_device->GetEventSource(&m_eventSource);
    KDKPtr<KCSDeviceClass> deviceClass;
    KDKPtr<KOSArray> pens;
    if (!m_device->GetDeviceClass(&deviceClass)) return;
    m_hubViewEntry = source->RegisterHubViewDevice(link, deviceClass->GetProductID(), m_device->GetDeviceID(), info);
    if (!deviceClass->GetPens(&pens, 1) || !pens.IsValid()) return;
    for (uint32_t i = 0; i < pens->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KCSPen> pen;
        if (pens->GetAt(i, &item) && item != nullptr)
            item->QueryInterface(&IID_KCSPen, reinterpret_cast<void**>(&pen));
        m_pens.push_back(pen); // an index keeps its place even when its pen is missing
    }
}

bool KBSDeviceImpl::Start(KBSDeviceSourceImpl* source, KBSConnection* link, KBSProtocol* protocol, KCSDevice* device,
                          KOSInterface* info)
{
    auto* object = new (std::nothrow) KBSDeviceImpl(source, link, protocol, device, info);
    if (object == nullptr) {
        source->GiveBack(link, protocol);
        return false;
    }
    if (!KDKThreadFactory->CreateThread(object, u"Byte Stream Capture Device", kDevicePriority, 0, &object->m_thread) ||
        !object->m_thread->Start()) {
        source->GiveBack(link, protocol);
        delete object;
        return false;
    }
    return true;
}

void KBSDeviceImpl::RaisePenEvent(uint32_t phase, KCSPen* pen, int32_t flags, float x, float y)
{
    KCS_INPUT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(m_source->DeviceEventType(), KCS_INPUT_DOWN + phase);
    record.context = m_eventSource.Get();
    record.accessor = KOSEventAccessor;
    record.device = m_device.Get();
    record.deviceAccessor = KOSEventAccessor;
    record.pen = pen;
    record.penAccessor = KOSEventAccessor;
    record.x = x;
    record.y = y;
    record.flags = static_cast<uint32_t>(flags);
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_eventSource->Cast(event.Get());
}

void KBSDeviceImpl::RaiseCommand(int32_t command)
{
    KCS_COMMAND_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(m_source->DeviceEventType(), KCS_INPUT_COMMAND);
    record.context = m_eventSource.Get();
    record.accessor = KOSEventAccessor;
    record.device = m_device.Get();
    record.deviceAccessor = KOSEventAccessor;
    record.command = static_cast<uint32_t>(command);
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_eventSource->Cast(event.Get());
}

uint32_t KBSDeviceImpl::Run()
{
    const bool haveDevice = m_device.IsValid() && m_eventSource.IsValid();
    const size_t n = haveDevice ? m_pens.size() : 0;
    std::vector<uint8_t> down(n, 0);
    std::vector<KOS_POINTF> last(n, KOS_POINTF{0, 0});
    if (haveDevice) m_device->Connect(m_protocol.Get());
    KBSClock* clock = m_source->Clock();
    for (bool running = true; running;) {
        int32_t index = 0, flags = 0;
        float point[2] = {0, 0};
        const int32_t result = m_protocol->ReadEvent(&index, &flags, point);
        const bool penIndex = index >= 0 && static_cast<size_t>(index) < n;
        switch (result) {
        case KBS_EVENT_NONE:
            clock->Sleep(1);
            break;
        case KBS_EVENT_PEN_DOWN:
        case KBS_EVENT_PEN_MOVE: {
            if (!penIndex) break;
            // The down flag decides the phase: a move without a down starts a stroke, a second
            // down continues it.
            last[index] = {point[0], point[1]};
            const uint32_t phase = down[index] != 0 ? 2 : 0;
            down[index] = 1;
            RaisePenEvent(phase, m_pens[index].Get(), flags, point[0], point[1]);
            break;
        }
        case KBS_EVENT_PEN_UP:
            if (!penIndex || down[index] == 0) break;
            down[index] = 0;
            RaisePenEvent(1, m_pens[index].Get(), flags, last[index].x, last[index].y);
            break;
        case KBS_EVENT_COMMAND:
            if (haveDevice) RaiseCommand(index);
            break;
        case KBS_EVENT_LINK_LOST:
            if (index == 0) running = false;
            break;
        case KBS_EVENT_STYLE:
            if (haveDevice) m_device->ModifyStyle(static_cast<uint32_t>(index), static_cast<uint32_t>(flags));
            break;
        default:
            break;
        }
        clock->Sleep(0);
    }
    // A stroke cut by the lost link ends at its last point, so that no listener keeps it open.
    for (size_t i = 0; i < n; ++i)
        if (down[i] != 0) RaisePenEvent(1, m_pens[i].Get(), 0, last[i].x, last[i].y);
    if (haveDevice) m_device->Disconnect();

    KBSDeviceSourceImpl* source = m_source.Get();
    source->AddRef();
    m_eventSource.Release();
    m_device.Release();
    m_hubViewEntry.Release();
    source->GiveBack(m_link.Get(), m_protocol.Get());
    source->Finished(m_thread.Get());
    delete this;
    source->Release();
    return 0;
}
