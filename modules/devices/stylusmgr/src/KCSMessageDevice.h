// KCSMessageDevice: mirrors the system process's capture devices in every other process over the
// message bus. In the system process (the host) it publishes the device table and forwards every
// device and pen event; in a client it creates and removes mirrored devices from the table,
// re-casts the forwarded events on them, and sends shape changes and storage requests back.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KCSMirrorRecords.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSLocalStorage.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"

class KCSMessageDevice final : public KOSInterface, public KOSMessageObjectCallback {
public:
    // `factory`: null for the process's message factory. Null when no message object is made.
    static KCSMessageDevice* Create(bool host, KOSMessageFactory* factory = nullptr);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refs); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // The message object's callback.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override;
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    // Applies a received record; always false (nothing is cast by the message object itself).
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    bool IsHost() const { return m_host; }
    KOSMessageObject* Object() const { return m_object.Get(); }
    bool ForwardPenEvent(KOSEvent* event);
    bool ForwardDeviceEvent(KOSEvent* event);
    void DeviceRegistered(KCSDevice* device);
    void DeviceDropped(KCSDevice* device);
    // Client: asks the host to download (0) or clear (1) the device's storage.
    bool SendStorageRequest(KCSDevice* device, uint32_t code);
    // The devices the mirror holds (client) or publishes (host).
    size_t Count();
    // Ends the object's work before it goes (ends a running download relay and waits for it).
    void Shutdown();
    // How long a relayed download may go without any event of the device's storage before it is
    // ended as failed.
    void SetRelayIdleLimit(std::chrono::milliseconds limit) { m_relayIdleLimit = limit; }

    static KCS_DEVICE KeyOf(KCSDevice* device);
    static KCS_PEN_KEY KeyOf(KCSPen* pen);

private:
    explicit KCSMessageDevice(bool host);
    ~KCSMessageDevice() override;
    // Runs `edit` on the device map under its lock; in the host the clients then get the table.
    void EditDeviceMap(const std::function<void()>& edit);
    void AddMirroredDevice(const KCS_DEVICE& key, KCSDevice* device);
    void RemoveMirroredDevice(const KCS_DEVICE& key);
    void SetCapabilities(KCSDevice* device, const KCS_STORAGE_INFO& storage);
    void ReloadParentLinks();
    void Clear();
    KCSDevice* FindDevice(const std::array<uint32_t, 3>& key);
    KDKPtr<KCSPen> FindPen(const KCS_PEN_KEY& key);
    void Cast(const KOS_EVENT_DATA* record);
    void ApplyDevice(const KCSMirrorRecord& record);
    void ApplyStorage(const KCSMirrorRecord& record);
    void RelayDownload(KDKPtr<KCSDevice> device, KCS_DEVICE key);

    std::atomic<int32_t> m_refs{1};
    bool m_host;
    KDKPtr<KOSMessageObject> m_object;
    KDKPtr<KOSEventSource> m_source;
    // Guards both maps. The message object calls back while it is being made (a client's first
    // table can come before CreateMessageObject returns), so the maps have a lock of their own.
    std::recursive_mutex m_mapLock;
    std::map<KCS_DEVICE, KCSDevice*> m_devices; // a reference each in a client
    std::map<KCSDevice*, KDKPtr<KCSLocalStorage>> m_capabilities;
    std::thread m_relay;
    std::atomic<bool> m_relaying{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::chrono::milliseconds> m_relayIdleLimit{std::chrono::seconds(30)};
};
