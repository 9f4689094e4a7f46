// The host's side of the message object "KISManager": the values clients read, the click command
// they may set, their requests, and the calibration notices sent to them.
#pragma once

#include "KISManagerClient.h"
#include "KISManagerHost.h"
#include "kdk/KDKCore.h"

class KISManagerHost::BusSide final : public KOSMessageObjectCallback {
public:
    explicit BusSide(KISManagerHost& host) : m_host(host) {}

    // Called with the object's lock held (a client's batch): the command is set on the manager's
    // thread, which takes the state lock before the object's.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override
    {
        KISBusState value;
        if (id != KIS_VALUE_CLICK_COMMAND || !KISDecodeValue(id, data, size, value)) return false;
        KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_host.m_requestType, KIS_REQUEST_CLICK_GROUP, value.clickCommand),
                              nullptr, KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        if (KDKEventFactory->CreateEvent(&record, &event)) m_host.m_queue->Push(event.Get());
        return true;
    }
    bool GetValue(uint32_t id, KOSData** out) override
    {
        *out = nullptr;
        std::vector<uint8_t> bytes;
        {
            std::lock_guard lock(m_host.m_publishedLock);
            bytes = KISEncodeValue(id, m_host.m_published);
        }
        return !bytes.empty() && KDKObjectFactory.IsValid() &&
               KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, out);
    }
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override
    {
        return KISNotificationData(event, m_host.m_managerType, m_host.m_requestType, out);
    }
    // A client's request; never an event of its own.
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override
    {
        *out = nullptr;
        uint32_t selector = 0, group = 0, code = 0;
        if (!KISDecodeNotification(data, size, &selector, &group, &code) || selector != KIS_SELECTOR_REQUEST ||
            group != KIS_CLIENT_REQUEST_GROUP)
            return false;
        switch (code) {
        case KIS_CLIENT_REQUEST_ENABLE: m_host.SetEnabled(true); break;
        case KIS_CLIENT_REQUEST_DISABLE: m_host.SetEnabled(false); break;
        case KIS_CLIENT_REQUEST_CALIBRATE: m_host.Calibrate(); break;
        default: break;
        }
        return false;
    }

private:
    KISManagerHost& m_host;
};
