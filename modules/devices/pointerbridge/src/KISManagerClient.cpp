#include "KISManagerClient.h"

#include <cmath>
#include <new>

#include "KISManagerHost.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

// Takes the message object's lock, then the client's.
class KISManagerClient::Guard {
public:
    explicit Guard(KISManagerClient& client) : m_client(client)
    {
        {
            std::lock_guard lock(client.m_lock);
            m_object = client.m_object;
        }
        if (m_object.IsValid()) m_object->Lock();
        m_client.m_lock.lock();
    }
    ~Guard()
    {
        m_client.m_lock.unlock();
        if (m_object.IsValid()) m_object->Unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    KISManagerClient& m_client;
    KDKPtr<KOSMessageObject> m_object;
};

namespace {

// The first device of this process's device manager that `wanted` accepts, with a reference; null
// when none does.
template <class Wanted>
KDKPtr<KCSDevice> FirstLocalDevice(Wanted wanted)
{
    KDKPtr<KOSList> devices;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (!KDKDeviceManager.IsValid() || !KDKDeviceManager->GetDevices(0, 0, &devices, 1) || !devices.IsValid() ||
        !devices->GetEnumeration(&walk))
        return {};
    while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
        auto* device = static_cast<KCSDevice*>(item);
        if (device != nullptr && wanted(device)) return KDKPtr<KCSDevice>(device);
    }
    return {};
}

} // namespace

bool KISNotificationData(KOSEvent* event, uint32_t managerType, uint32_t requestType, KOSData** out)
{
    *out = nullptr;
    if (event == nullptr || !KDKObjectFactory.IsValid()) return false;
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code);
    uint32_t selector = 0;
    if (type == (managerType & 0xFFF))
        selector = KIS_SELECTOR_MANAGER;
    else if (type == (requestType & 0xFFF))
        selector = KIS_SELECTOR_REQUEST;
    else
        return false;
    const auto payload = KISEncodeNotification(selector, KOSEventGroupOf(code), KOSEventCodeOf(code));
    return KDKObjectFactory->CreateData(payload.data(), static_cast<uint32_t>(payload.size()), false, out);
}

KISManagerClient* KISManagerClient::Create()
{
    if (!KDKEventFactory.IsValid() || !KDKObjectFactory.IsValid()) return nullptr;
    auto* client = new (std::nothrow) KISManagerClient;
    if (client == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(static_cast<KISManager*>(client), nullptr, &client->m_source)) {
        client->Release();
        return nullptr;
    }
    client->m_managerType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER);
    client->m_requestType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_REQUEST);
    return client;
}

KISManagerClient::~KISManagerClient() { Stop(); }

bool KISManagerClient::Start(KOSMessageFactory* factory)
{
    if (factory == nullptr) factory = KDKMessageFactory.Get();
    if (factory == nullptr) return false;
    {
        std::lock_guard lock(m_lock);
        if (m_object.IsValid()) return true;
    }
    // Values may arrive before the object is returned; they land in the state under the lock.
    KDKPtr<KOSMessageObject> object;
    if (!factory->CreateMessageObject(KIS_MESSAGE_OBJECT_NAME, KOS_MESSAGE_OBJECT_CLIENT, this, nullptr, 0, &object) ||
        !object.IsValid())
        return false;
    KDKPtr<KOSEventSource> source;
    object->GetEventSource(&source);
    std::lock_guard lock(m_lock);
    m_object = object;
    m_objectSource = source;
    return true;
}

void KISManagerClient::Stop()
{
    KDKPtr<KOSMessageObject> object;
    KDKPtr<KOSEventSource> source;
    {
        std::lock_guard lock(m_lock);
        ReleaseDevice();
        object = std::move(m_object);
        source = std::move(m_objectSource);
        m_object.Release();
        m_objectSource.Release();
    }
    // The object's last reference ends its bus traffic; released outside the client's lock, as
    // the bus thread may be waiting for it.
}

void KISManagerClient::ReleaseDevice() { m_device.Release(); }

// ---- Events and requests -------------------------------------------------------------------------

void KISManagerClient::Cast(uint32_t groupAndCode)
{
    if (!m_source.IsValid()) return;
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_managerType, groupAndCode >> 8, groupAndCode & 0xFF),
                          m_source.Get(), KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_source->Cast(event.Get());
}

bool KISManagerClient::Request(uint32_t code)
{
    KDKPtr<KOSEventSource> source;
    {
        std::lock_guard lock(m_lock);
        source = m_objectSource;
    }
    if (!source.IsValid()) return false;
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_requestType, KIS_CLIENT_REQUEST_GROUP, code), source.Get(),
                          KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateEvent(&record, &event)) return false;
    // The client object sends the event to the host instead of delivering it here, so the cast
    // itself always answers false: handing it over is the success.
    source->Cast(event.Get());
    return true;
}

bool KISManagerClient::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

// ---- KISManager ------------------------------------------------------------------------------------

bool KISManagerClient::GetDevice(KCSDevice** out)
{
    Guard guard(*this);
    *out = (m_state.flags & KIS_FLAG_ENABLED) != 0 ? m_device.Get() : nullptr;
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

int32_t KISManagerClient::GetMonitor()
{
    Guard guard(*this);
    return m_state.monitor;
}

bool KISManagerClient::Calibrate()
{
    Guard guard(*this);
    return Request(KIS_CLIENT_REQUEST_CALIBRATE);
}

bool KISManagerClient::SetEnabled(bool enabled)
{
    Guard guard(*this);
    Request(enabled ? KIS_CLIENT_REQUEST_ENABLE : KIS_CLIENT_REQUEST_DISABLE);
    if (!enabled) {
        m_state.flags &= ~KIS_FLAG_ENABLED;
        ReleaseDevice();
        return true;
    }
    // The host decides with its own devices; this answers whether this process sees one it could use.
    return FirstLocalDevice(KISManagerHost::IsUsable).IsValid();
}

bool KISManagerClient::IsEnabled()
{
    Guard guard(*this);
    return (m_state.flags & KIS_FLAG_ENABLED) != 0;
}

bool KISManagerClient::ModifyFlags(uint32_t, uint32_t) { return false; }

uint32_t KISManagerClient::GetFlags()
{
    Guard guard(*this);
    return m_state.flags;
}

bool KISManagerClient::SetClickCommand(uint8_t command)
{
    if (command != KIS_CLICK_LEFT && command != KIS_CLICK_RIGHT) return false;
    Guard guard(*this);
    if (command != m_state.clickCommand) {
        m_state.clickCommand = command;
        Cast(KIS_EVENT_CLICK_COMMAND_CHANGED);
        // Sent to the host when the guard leaves the object's lock.
        if (m_object.IsValid()) m_object->SetValueChanged(KIS_VALUE_CLICK_COMMAND);
    }
    return true;
}

uint8_t KISManagerClient::GetClickCommand()
{
    Guard guard(*this);
    return m_state.clickCommand;
}

float KISManagerClient::GetScale()
{
    Guard guard(*this);
    return m_state.scale;
}

bool KISManagerClient::IsCalibrating()
{
    Guard guard(*this);
    return m_calibrating;
}

// Commands and bindings live in the system process only.
bool KISManagerClient::AddCommand(const char16_t*, const char16_t*, KISCommandCallback*) { return false; }
bool KISManagerClient::RemoveCommand(const char16_t*) { return false; }
bool KISManagerClient::GetCommands(KOSList** out)
{
    *out = nullptr;
    return false;
}
bool KISManagerClient::GetCommand(const char16_t*, KOSString** name)
{
    *name = nullptr;
    return false;
}
bool KISManagerClient::GetPenCommand(uint32_t, KOSString** command)
{
    *command = nullptr;
    return false;
}
bool KISManagerClient::GetStylusCommand(uint32_t, KOSString** command)
{
    *command = nullptr;
    return false;
}
bool KISManagerClient::GetEraserCommand(float, KOSString** command)
{
    *command = nullptr;
    return false;
}
bool KISManagerClient::GetFunctionCommand(uint32_t, KOSString** command)
{
    *command = nullptr;
    return false;
}
bool KISManagerClient::SetPenCommand(uint32_t, const char16_t*, uint32_t) { return false; }
bool KISManagerClient::SetStylusCommand(uint32_t, const char16_t*, uint32_t) { return false; }
bool KISManagerClient::SetEraserCommand(float, const char16_t*, uint32_t) { return false; }
bool KISManagerClient::SetFunctionCommand(uint32_t, const char16_t*, uint32_t) { return false; }

// ---- The message object's callback -------------------------------------------------------------

void KISManagerClient::FindDevice()
{
    ReleaseDevice();
    m_device = FirstLocalDevice([&](KCSDevice* device) { return KISDeviceTriple(device) == m_state.device; });
}

bool KISManagerClient::SetValue(uint32_t id, const void* data, uint32_t size)
{
    // The caller holds the object's lock.
    std::lock_guard lock(m_lock);
    KISBusState next = m_state;
    // A value of the wrong size is not read at all.
    if (!KISDecodeValue(id, data, size, next)) return false;
    switch (id) {
    case KIS_VALUE_FLAGS:
        if (next.flags != m_state.flags) {
            m_state.flags = next.flags;
            Cast(KIS_EVENT_FLAGS_CHANGED);
        }
        return true;
    case KIS_VALUE_CLICK_COMMAND:
        if (next.clickCommand != m_state.clickCommand) {
            m_state.clickCommand = next.clickCommand;
            Cast(KIS_EVENT_CLICK_COMMAND_CHANGED);
        }
        return true;
    case KIS_VALUE_SCALE:
        // Small changes are not taken over.
        if (std::fabs(next.scale - m_state.scale) >= 0.1f)
            m_state.scale = next.scale;
        return false;
    case KIS_VALUE_DEVICE:
        m_state.device = next.device;
        FindDevice();
        for (uint32_t code : {KIS_EVENT_DEVICE_CHANGED, KIS_EVENT_MONITOR_CHANGED, KIS_EVENT_SCALE_CHANGED,
                              KIS_EVENT_FLAGS_CHANGED})
            Cast(code);
        return true;
    case KIS_VALUE_MONITOR:
        if (next.monitor != m_state.monitor) {
            m_state.monitor = next.monitor;
            Cast(KIS_EVENT_MONITOR_CHANGED);
        }
        return false;
    default: return false;
    }
}

bool KISManagerClient::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    if (id != KIS_VALUE_CLICK_COMMAND || !KDKObjectFactory.IsValid()) return false;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(m_lock);
        bytes = KISEncodeValue(id, m_state);
    }
    return KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, out);
}

void KISManagerClient::OnDisconnected()
{
    Guard guard(*this);
    ReleaseDevice();
    const bool calibrating = m_calibrating;
    m_state = KISBusState{};
    m_calibrating = false;
    for (uint32_t code : {KIS_EVENT_DEVICE_CHANGED, KIS_EVENT_MONITOR_CHANGED, KIS_EVENT_SCALE_CHANGED,
                          KIS_EVENT_FLAGS_CHANGED})
        Cast(code);
    if (calibrating) Cast(KIS_EVENT_CALIBRATION_ENDED);
}

bool KISManagerClient::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    return KISNotificationData(event, m_managerType, m_requestType, out);
}

bool KISManagerClient::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    uint32_t selector = 0, group = 0, code = 0;
    if (!KISDecodeNotification(data, size, &selector, &group, &code)) return false;
    if (selector != KIS_SELECTOR_MANAGER || group != 1) return false;
    std::lock_guard lock(m_lock);
    m_calibrating = code == 0;
    Cast(0x100 | code);
    return false;
}
