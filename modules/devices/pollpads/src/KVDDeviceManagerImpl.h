// KVDDeviceManagerImpl: the list of the process's vote devices (the master device first while any
// unit exists), the numbering of their handsets, and the message object "KVDManager" whose value 0
// (the device list record) lets every other process mirror the system process's units.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "KVDDeviceImpl.h"
#include "KVDMasterDeviceImpl.h"
#include "KVDRecords.h"
#include "KVDRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"
#include "kvd/KVDDevice.h"

class KVDDeviceManagerImpl final : public KVDRefCounted<KVDDeviceManager, IID_KVDDeviceManager>,
                                   public KOSEventListenerCallback,
                                   public KOSMessageObjectCallback {
public:
    static KVDDeviceManagerImpl* Create(bool host);

    bool GetDevices(KOSList** out, uint32_t flag) override;
    bool GetEventSource(KOSEventSource** out) override;

    // KOSEventListenerCallback: relays the devices' name and connection changes.
    void OnEvent(KOSEvent* event) override;

    // KOSMessageObjectCallback of "KVDManager".
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override;
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent*, KOSData** out) override;
    bool CreateNotificationEvent(const void*, uint32_t, KOSEvent** out) override;

    // KVDDeviceFactory::CreateDevice.
    bool CreateDevice(const char16_t* name, uint32_t unitCode, uint32_t deviceId, const KVD_DEVICE_INFO* info,
                      KVDDevice** out);

    // The service's start and stop: the message object, then stop-all.
    bool Start();
    bool Stop();
    // Lets every listed device and the master go (module unload).
    void Shutdown();

    bool IsHost() const { return m_host; }
    // The factory of the message objects (the core's unless a test put in another; not counted).
    KOSMessageFactory* MessageFactory() const { return m_messages; }
    void SetMessageFactory(KOSMessageFactory* factory) { m_messages = factory; }

    // For the devices.
    void CoreCreated();
    void CoreDestroyed();
    void RemoveDevice(KVDDeviceImpl* device);
    void RenumberHandsets();
    // The master device (counted) while any device core exists.
    KDKPtr<KVDDevice> Master();

private:
    struct Entry {
        KDKPtr<KVDDevice> device;
        KVDDeviceImpl* unit = nullptr; // null for the master device
    };

    explicit KVDDeviceManagerImpl(bool host) : m_host(host) {}
    ~KVDDeviceManagerImpl() override = default;
    void List(KVDDeviceImpl* device);
    void MarkListChanged();
    void MirrorRelease();
    std::vector<Entry> Snapshot();
    uint32_t NextStoredId();

    bool m_host;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_eventHost;
    std::recursive_mutex m_lock; // the list, the rank counter, the master and the mirror's holds
    std::vector<Entry> m_list;
    uint32_t m_rank = 0;
    KDKPtr<KVDMasterDeviceImpl> m_master;
    KDKPtr<KOSMessageObject> m_message;
    int32_t m_cores = 0;
    // Mirror: the devices created from the host's list, one reference each.
    std::set<KVDDeviceImpl*> m_mirrored;
    KOSMessageFactory* m_messages = nullptr;
};
