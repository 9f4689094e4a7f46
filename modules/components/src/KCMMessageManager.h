// KCMMessageManager: the bus object "KCMMessageManager" through which other processes ask the
// system process for an update check. The system process hosts it, the others are clients; a
// client's request travels as a notification whose payload is the u32 request code 1.
#pragma once

#include <atomic>
#include <mutex>

#include "kcm/KCMComponentManager.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"

class KCMComponentManagerImpl;

class KCMMessageManager final : public KOSInterface, public KOSMessageObjectCallback {
public:
    // A new host (`host`) or client object serving `manager` (not counted: it outlives this
    // object); null when the bus object cannot be made.
    static KCMMessageManager* Create(KCMComponentManagerImpl* manager, uint32_t eventType, bool host);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Client: casts the check request on the bus object's source; false without the object.
    bool SendCheckRequest();
    // Lets the bus object go; no request arrives afterwards.
    void Close();

    // KOSMessageObjectCallback: the object carries no values.
    bool SetValue(uint32_t, const void*, uint32_t) override { return false; }
    bool GetValue(uint32_t, KOSData**) override { return false; }
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

private:
    KCMMessageManager(KCMComponentManagerImpl* manager, uint32_t eventType, bool host)
        : m_manager(manager), m_eventType(eventType), m_host(host)
    {
    }
    ~KCMMessageManager() override = default;

    std::atomic<uint32_t> m_refCount{1};
    KCMComponentManagerImpl* m_manager;
    const uint32_t m_eventType;
    const bool m_host;
    std::atomic<bool> m_closed{false};
    std::mutex m_lock;
    KDKPtr<KOSMessageObject> m_object;
};
