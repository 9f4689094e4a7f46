// KISManagerClient: the interactive manager of every process but the system process. It mirrors
// the system process's manager through the message object "KISManager": the host's values become
// this object's state and events, calibration notices become its group 1 events, and switching
// the mode or calibrating travel to the host as requests. Commands and bindings live only in the
// system process.
//
// Locks: the message object's lock, then the client's lock. The core applies a host batch with
// the object's lock held, so taking them the other way round could deadlock against it.
#pragma once

#include <cstdint>
#include <mutex>

#include "KISBusValues.h"
#include "KISRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"

class KISManagerClient final : public KISRefCounted<KISManager>, public KOSMessageObjectCallback {
public:
    // Count 1, defaults set, not on the bus yet. Null when the core's event services are missing.
    static KISManagerClient* Create();

    bool QueryInterface(const GUID* id, void** out) override { return Answer(id, out, IID_KISManager); }

    // Module start: the client object of "KISManager" (from `factory`, null for the process's
    // message factory). Blocks until the host answers or there is no bus; false when no object
    // can be made.
    bool Start(KOSMessageFactory* factory = nullptr);
    // Module stop: lets go of the mirrored device and the message object.
    void Stop();

    bool GetDevice(KCSDevice** out) override;
    int32_t GetMonitor() override;
    bool Calibrate() override;
    bool SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    bool ModifyFlags(uint32_t clear, uint32_t set) override;
    uint32_t GetFlags() override;
    bool SetClickCommand(uint8_t command) override;
    uint8_t GetClickCommand() override;
    bool AddCommand(const char16_t* name, const char16_t* command, KISCommandCallback* callback) override;
    bool RemoveCommand(const char16_t* command) override;
    bool GetCommands(KOSList** out) override;
    bool GetCommand(const char16_t* command, KOSString** name) override;
    bool GetPenCommand(uint32_t key, KOSString** command) override;
    bool GetStylusCommand(uint32_t key, KOSString** command) override;
    bool GetEraserCommand(float width, KOSString** command) override;
    bool GetFunctionCommand(uint32_t key, KOSString** command) override;
    bool SetPenCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool SetStylusCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool SetEraserCommand(float width, const char16_t* command, uint32_t flags) override;
    bool SetFunctionCommand(uint32_t key, const char16_t* command, uint32_t flags) override;
    bool GetEventSource(KOSEventSource** out) override;

    // The message object's callback.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override;
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    // For tests and the settings page.
    float GetScale();
    bool IsCalibrating();

private:
    class Guard;

    KISManagerClient() = default;
    ~KISManagerClient() override;

    void Cast(uint32_t groupAndCode);
    bool Request(uint32_t code);
    void ReleaseDevice();
    void FindDevice();

    std::recursive_mutex m_lock;
    KDKPtr<KOSMessageObject> m_object;
    KDKPtr<KOSEventSource> m_objectSource;
    KDKPtr<KOSEventSource> m_source;
    KISBusState m_state;
    KDKPtr<KCSDevice> m_device;
    bool m_calibrating = false;
    uint32_t m_managerType = 0;
    uint32_t m_requestType = 0;
};

// Encodes an event cast on a "KISManager" message object as its notification: the manager's
// event type gives selector 0, the internal request type selector 1, any other type nothing.
bool KISNotificationData(KOSEvent* event, uint32_t managerType, uint32_t requestType, KOSData** out);
