// KVDDeviceImpl: one vote base unit. In the system process it is the host object that the device
// source connects to the hardware through a KVDDeviceCallback; elsewhere it is a mirror that the
// message object "KVDDevice0x%08X" keeps current and through which it sends assessments and
// feedback to the host.
//
// Message values: 0 connected flag (u8, host), 1 assessment record (mirror), 2 stop (mirror,
// empty), 3 feedback record (mirror), 4 handset base (u32, host).
//
// Counting: a listed device holds the list's reference and the manager's extra one, and, when it
// is merged into the master device, the master's. When Release brings the count down to those,
// the manager takes the device off its list.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KVDEvents.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"
#include "kvd/KVDDevice.h"

class KVDDeviceManagerImpl;

// The device core: the fields the device's lock guards, and the callback of its message object.
class KVDDeviceCoreImpl : public KOSMessageObjectCallback {
protected:
    bool m_host = false;
    uint32_t m_unitCode = 0;
    uint32_t m_deviceId = 0;
    uint32_t m_uid = 0;
    bool m_connected = false;
    bool m_connecting = false; // a Connect is bringing the unit up, outside the lock
    std::u16string m_name;
    KVD_DEVICE_INFO m_info{};
    uint32_t m_handsetBase = 0;
    std::map<uint32_t, std::vector<KDKPtr<KVDResponse>>> m_responses;
    KDKPtr<KOSInterface> m_connection;
    KVDDeviceCallback* m_callback = nullptr; // not counted: the device source's
    std::u16string m_typeName = u"Simple";
    std::u16string m_idText;
    KDKPtr<KVDDeviceEventHook> m_hook;
    KDKPtr<KVDAssessment> m_assessment;
    KDKPtr<KOSCollection> m_feedback;
    KDKPtr<KOSMessageObject> m_message;
    KDKPtr<KOSEventSource> m_source;
};

class KVDDeviceImpl final : public KVDDevice, public KVDDeviceCoreImpl {
public:
    // A new unlisted device (the manager lists it); null when its event source cannot be made.
    static KVDDeviceImpl* Create(KVDDeviceManagerImpl* manager, const char16_t* name, uint32_t unitCode,
                                 uint32_t deviceId, const KVD_DEVICE_INFO* info);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetName(KOSString** out) override;
    void SetName(const char16_t* name) override;
    uint32_t GetUnitCode() override { return m_unitCode; }
    uint32_t GetDeviceID() override { return m_deviceId; }
    uint32_t GetUID() override;
    uint32_t GetCapabilities() override;
    uint32_t GetButtons() override;
    uint32_t GetUnitCount() override;
    bool QueryDeviceInterface(const GUID* id, void** out) override;
    bool Disconnect() override;
    bool Connect(KVDDeviceCallback* callback, KOSInterface* connection) override;
    bool IsConnected() override;
    bool StartAssessment(KVDAssessment* assessment) override;
    bool StopAssessment() override;
    bool GetResponses(uint32_t handset, KOSCollection** out) override;
    bool UpdateFeedback(KOSCollection* feedback, uint32_t flag) override;
    bool GetEventSource(KOSEventSource** out) override;

    // KOSMessageObjectCallback.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override { LoadSettings(); }
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    // For the manager.
    const std::u16string& IdText() const { return m_idText; }
    void SetUID(uint32_t uid);
    // Whether the master device counts a reference (set while listed).
    void SetMerged(bool merged) { m_merged = merged; }
    bool Merged() const { return m_merged.load(); }
    // Set while listed: the manager clears it (true once) when it takes the device off.
    std::atomic<bool>& Listed() { return m_listed; }
    uint32_t HandsetBase();
    // Handset numbering: base 0 and no numbers while not connected or not `numbered`; else
    // `base`, told to the unit. Returns the handsets the unit takes.
    uint32_t Renumber(uint32_t base, bool numbered);
    // Reads the stored settings (each value only when present).
    void LoadSettings();

private:
    class CoreLock;
    explicit KVDDeviceImpl(KVDDeviceManagerImpl* manager);
    ~KVDDeviceImpl() override;
    void SaveSettings();
    void MarkChanged(uint32_t id);
    void Cast(uint32_t group, uint32_t code);

    std::atomic<int32_t> m_refCount{1};
    std::atomic<bool> m_merged{false};
    std::atomic<bool> m_listed{false};
    KDKPtr<KVDDeviceManagerImpl> m_manager;
    std::recursive_mutex m_mutex;    // the lock while there is no message object
};
