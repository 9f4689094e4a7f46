// What the interactive tests cast and hear: a device's input records cast on its own source as
// the device's thread casts them, and the manager's events as they arrive.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"

// Casts `record` from `device` on the device's own source.
template <class Record>
void CastDeviceRecord(KCSDevice* device, uint32_t groupAndCode, Record& record)
{
    KDKPtr<KOSEventSource> source;
    device->GetEventSource(&source);
    record.size = sizeof record;
    record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), groupAndCode);
    record.context = source.Get();
    record.accessor = KOSEventAccessor;
    record.device = device;
    record.deviceAccessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    KDKEventFactory->CreateEvent(&record, &event);
    source->Cast(event.Get());
}

// A pen record (down, move or up) of `pen` at (x, y) with the button bits `buttons`.
inline void CastPenRecord(KCSDevice* device, uint32_t groupAndCode, KCSPen* pen, float x, float y, uint32_t buttons)
{
    KCS_INPUT_EVENT_DATA record{};
    record.pen = pen;
    record.penAccessor = KOSEventAccessor;
    record.x = x;
    record.y = y;
    record.flags = buttons;
    CastDeviceRecord(device, groupAndCode, record);
}

// The manager's events, as codes (group << 8 | code) in arrival order.
class ManagerEventLog final : public KOSEventListenerCallback {
public:
    explicit ManagerEventLog(KISManager* manager)
    {
        manager->GetEventSource(&m_source);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~ManagerEventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(event->GetType() & 0xFFFF);
        m_changed.notify_all();
    }
    bool WaitFor(uint32_t code)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
        });
    }
    bool Has(uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_codes.clear();
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_codes;
};
