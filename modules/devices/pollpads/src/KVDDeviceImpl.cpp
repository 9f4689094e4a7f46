#include "KVDDeviceImpl.h"

#include "KCSRegistryUtil.h"
#include "KVDDeviceManagerImpl.h"
#include "KVDRecords.h"
#include "KVDValueObjects.h"
#include "kdk/KDKCore.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kValueIds[] = {0, 1, 2, 3, 4};
constexpr uint32_t kValueConnected = 0;
constexpr uint32_t kValueAssessment = 1;
constexpr uint32_t kValueStop = 2;
constexpr uint32_t kValueFeedback = 3;
constexpr uint32_t kValueHandsetBase = 4;
// How often a connection lets the unit follow assessments started or stopped while it came up.
constexpr int kFollowRounds = 4;

bool NewData(const void* bytes, uint32_t size, KOSData** out)
{
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(bytes, size, false, out);
}

// A data object with the bytes a writer put into a memory stream; false when it fails.
template <class Write>
bool StreamData(Write write, KOSData** out)
{
    KDKPtr<KOSIO> stream = KVDMemoryStream();
    if (!stream.IsValid() || !write(stream.Get())) return false;
    const std::vector<uint8_t> bytes = KVDStreamBytes(stream.Get());
    return NewData(bytes.data(), static_cast<uint32_t>(bytes.size()), out);
}

} // namespace

// The device's lock: its message object's when it has one (the bus thread takes it around every
// value it hands over), else a lock of its own.
class KVDDeviceImpl::CoreLock {
public:
    explicit CoreLock(KVDDeviceImpl* device) : m_device(device)
    {
        if (m_device->m_message.IsValid())
            m_device->m_message->Lock();
        else
            m_device->m_mutex.lock();
    }
    ~CoreLock()
    {
        if (m_device->m_message.IsValid())
            m_device->m_message->Unlock();
        else
            m_device->m_mutex.unlock();
    }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;

private:
    KVDDeviceImpl* m_device;
};

KVDDeviceImpl::KVDDeviceImpl(KVDDeviceManagerImpl* manager) : m_manager(manager) {}

KVDDeviceImpl* KVDDeviceImpl::Create(KVDDeviceManagerImpl* manager, const char16_t* name, uint32_t unitCode,
                                     uint32_t deviceId, const KVD_DEVICE_INFO* info)
{
    if (manager == nullptr || !KDKEventFactory.IsValid()) return nullptr;
    auto* device = new KVDDeviceImpl(manager);
    device->m_host = manager->IsHost();
    device->m_unitCode = unitCode;
    device->m_deviceId = deviceId;
    if (info != nullptr) device->m_info = *info;
    if (name != nullptr) device->m_name = name;
    manager->CoreCreated();
    device->m_idText = kpl::Format(u"0x%08X", deviceId);
    KOSMessageFactory* messages = manager->MessageFactory();
    const std::u16string objectName = u"KVDDevice" + device->m_idText;
    KDKPtr<KOSMessageObject> message;
    if (messages != nullptr &&
        messages->CreateMessageObject(objectName.c_str(),
                                      device->m_host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT, device,
                                      kValueIds, 5, &message) &&
        message.IsValid()) {
        device->m_message = message;
        device->m_message->GetEventSource(&device->m_source);
    }
    if (!device->m_source.IsValid() && !KDKEventFactory->CreateEventSource(nullptr, nullptr, &device->m_source)) {
        device->Release();
        return nullptr;
    }
    device->m_hook.Attach(new KVDDeviceEventHook);
    KDKPtr<KOSEventProcessor> processor;
    if (device->m_source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) &&
        processor.IsValid())
        processor->AddHook(device->m_hook.Get());
    device->LoadSettings();
    return device;
}

KVDDeviceImpl::~KVDDeviceImpl()
{
    KDKPtr<KOSEventProcessor> processor;
    if (m_source.IsValid() && m_hook.IsValid() &&
        m_source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) && processor.IsValid())
        processor->RemoveHook(m_hook.Get());
    m_source.Release();
    m_message.Release();
    m_feedback.Release();
    m_assessment.Release();
    m_connection.Release();
    m_responses.clear();
    m_manager->CoreDestroyed();
}

uint32_t KVDDeviceImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    // Only the list's, the manager's and (merged) the master's references remain.
    if (m_listed.load() && left == (m_merged.load() ? 3 : 2)) m_manager->RemoveDevice(this);
    return static_cast<uint32_t>(left);
}

bool KVDDeviceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KVDDevice)) return false;
    *out = static_cast<KVDDevice*>(this);
    AddRef();
    return true;
}

bool KVDDeviceImpl::GetName(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    CoreLock lock(this);
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

void KVDDeviceImpl::SetName(const char16_t* name)
{
    {
        CoreLock lock(this);
        m_name = name != nullptr ? name : u"";
        SaveSettings();
    }
    Cast(KVD_GROUP_DEVICE, KVD_NAME_CHANGED);
}

uint32_t KVDDeviceImpl::GetUID()
{
    CoreLock lock(this);
    return m_uid;
}

void KVDDeviceImpl::SetUID(uint32_t uid)
{
    CoreLock lock(this);
    m_uid = uid;
}

uint32_t KVDDeviceImpl::GetCapabilities()
{
    CoreLock lock(this);
    return m_info.Capabilities;
}

uint32_t KVDDeviceImpl::GetButtons()
{
    CoreLock lock(this);
    return m_info.Buttons;
}

uint32_t KVDDeviceImpl::GetUnitCount()
{
    CoreLock lock(this);
    return m_info.UnitS;
}

uint32_t KVDDeviceImpl::HandsetBase()
{
    CoreLock lock(this);
    return m_handsetBase;
}

bool KVDDeviceImpl::QueryDeviceInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    CoreLock lock(this);
    return m_connection.IsValid() && m_connection->QueryInterface(id, out);
}

bool KVDDeviceImpl::Connect(KVDDeviceCallback* callback, KOSInterface* connection)
{
    KDKPtr<KVDAssessment> sent; // the assessment the unit has been given
    {
        CoreLock lock(this);
        if (m_connected) return true;
        if (m_connecting) return false; // another caller is bringing the unit up
        m_connecting = true;
        sent = m_assessment;
    }
    // The unit is brought up without the lock: a restart reads the link for as long as its channel
    // scan takes, and every other caller of the device is answered meanwhile (not connected yet).
    const bool drives = m_host && callback != nullptr;
    const bool done = !drives || (sent.IsValid() ? callback->StartAssessment(sent.Get()) : callback->Restart());
    for (int round = 0;; ++round) {
        KDKPtr<KVDAssessment> current;
        {
            CoreLock lock(this);
            current = m_assessment;
            if (!done || !drives || current.Get() == sent.Get() || round == kFollowRounds) {
                m_connecting = false;
                if (!done) return false; // a unit that did not come up is not connected
                m_connected = true;
                m_callback = callback;
                m_connection = connection;
                if (m_host) MarkChanged(kValueConnected);
                SaveSettings();
                break;
            }
        }
        // An assessment started or stopped while the unit came up went without it: it follows now.
        if (sent.IsValid()) callback->StopAssessment();
        if (current.IsValid()) callback->StartAssessment(current.Get());
        sent = current;
    }
    Cast(KVD_GROUP_DEVICE, KVD_CONNECTION_CHANGED);
    m_manager->RenumberHandsets();
    return true;
}

bool KVDDeviceImpl::Disconnect()
{
    {
        CoreLock lock(this);
        if (!m_connected) return true;
        m_connected = false;
        if (m_host) MarkChanged(kValueConnected);
        m_callback = nullptr;
        m_connection.Release();
        SaveSettings();
    }
    Cast(KVD_GROUP_DEVICE, KVD_CONNECTION_CHANGED);
    m_manager->RenumberHandsets();
    return true;
}

bool KVDDeviceImpl::IsConnected()
{
    CoreLock lock(this);
    return m_connected;
}

bool KVDDeviceImpl::StartAssessment(KVDAssessment* assessment)
{
    {
        CoreLock lock(this);
        if (m_assessment.IsValid() || assessment == nullptr) return false;
        m_assessment = assessment;
        if (!m_host)
            MarkChanged(kValueAssessment);
        else if (m_callback == nullptr || !m_callback->StartAssessment(assessment))
            Cast(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STARTED);
    }
    AddRef(); // held while the assessment is current
    return true;
}

bool KVDDeviceImpl::StopAssessment()
{
    {
        CoreLock lock(this);
        if (!m_assessment.IsValid()) return false;
        m_assessment.Release();
        if (!m_host)
            MarkChanged(kValueStop);
        else if (m_callback == nullptr || !m_callback->StopAssessment())
            Cast(KVD_GROUP_ASSESSMENT, KVD_ASSESSMENT_STOPPED);
    }
    Release(); // the reference taken at the start
    return true;
}

bool KVDDeviceImpl::GetResponses(uint32_t handset, KOSCollection** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    CoreLock lock(this);
    auto found = m_responses.find(handset);
    KDKPtr<KOSList> list;
    if (found == m_responses.end() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list))
        return false;
    for (const auto& response : found->second) list->AddTail(response.Get());
    *out = KVDHandOut(list);
    return true;
}

bool KVDDeviceImpl::UpdateFeedback(KOSCollection* feedback, uint32_t)
{
    CoreLock lock(this);
    if (m_host) {
        if (m_callback != nullptr && feedback != nullptr) m_callback->UpdateFeedback(feedback, 1);
        return true;
    }
    m_feedback = feedback;
    MarkChanged(kValueFeedback);
    return true;
}

bool KVDDeviceImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KVDHandOut(m_source);
    return true;
}

uint32_t KVDDeviceImpl::Renumber(uint32_t base, bool numbered)
{
    CoreLock lock(this);
    MarkChanged(kValueHandsetBase);
    m_handsetBase = 0;
    if (!numbered || m_callback == nullptr || !m_connected) return 0;
    m_handsetBase = base;
    m_callback->SetOption(base);
    return m_info.UnitS;
}

void KVDDeviceImpl::MarkChanged(uint32_t id)
{
    if (m_message.IsValid()) m_message->SetValueChanged(id);
}

void KVDDeviceImpl::Cast(uint32_t group, uint32_t code) { KVDCastDeviceEvent(m_source.Get(), this, group, code); }

void KVDDeviceImpl::LoadSettings()
{
    CoreLock lock(this);
    KDKPtr<KOSRegistry> key = KCSOpenKey(u"KVD\\VoteDevice\\" + m_typeName + u"\\" + m_idText, true);
    if (!key.IsValid()) return;
    std::u16string name;
    if (KCSReadText(key.Get(), u"Name", name) && !name.empty()) m_name = name;
    KCSReadU32(key.Get(), u"UID", m_uid);
    KCSReadU32(key.Get(), u"Capabilities", m_info.Capabilities);
    KCSReadU32(key.Get(), u"Buttons", m_info.Buttons);
    KCSReadU32(key.Get(), u"UnitS", m_info.UnitS);
}

void KVDDeviceImpl::SaveSettings()
{
    KDKPtr<KOSRegistry> key = KCSOpenKey(u"KVD\\VoteDevice\\" + m_typeName + u"\\" + m_idText, true);
    if (!key.IsValid()) return;
    KCSWriteText(key.Get(), u"Name", m_name.c_str());
    KCSWriteU32(key.Get(), u"UID", m_uid);
    KCSWriteU32(key.Get(), u"Capabilities", m_info.Capabilities);
    KCSWriteU32(key.Get(), u"Buttons", m_info.Buttons);
    KCSWriteU32(key.Get(), u"UnitS", m_info.UnitS);
}

bool KVDDeviceImpl::GetValue(uint32_t id, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    CoreLock lock(this);
    if (m_host) {
        if (id == kValueConnected) {
            const uint8_t connected = m_connected ? 1 : 0;
            return NewData(&connected, 1, out);
        }
        if (id == kValueHandsetBase) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(m_handsetBase), static_cast<uint8_t>(m_handsetBase >> 8),
                                      static_cast<uint8_t>(m_handsetBase >> 16),
                                      static_cast<uint8_t>(m_handsetBase >> 24)};
            return NewData(bytes, 4, out);
        }
        return false;
    }
    if (id == kValueAssessment && m_assessment.IsValid()) {
        KVDAssessment* assessment = m_assessment.Get();
        return StreamData([assessment](KOSIO* stream) { return KVDWriteAssessment(stream, assessment); }, out);
    }
    if (id == kValueStop) return NewData(nullptr, 0, out);
    if (id == kValueFeedback && m_feedback.IsValid()) {
        KOSCollection* feedback = m_feedback.Get();
        return StreamData([feedback](KOSIO* stream) { return KVDWriteFeedbackList(stream, feedback); }, out);
    }
    return false;
}

bool KVDDeviceImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!m_host) {
        CoreLock lock(this);
        if (id == kValueConnected && size >= 1 && bytes != nullptr) m_connected = bytes[0] != 0;
        if (id == kValueHandsetBase && size >= 4 && bytes != nullptr)
            m_handsetBase = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                            uint32_t{bytes[3]} << 24;
        return true;
    }
    if (id == kValueAssessment) {
        // The questions read before a damaged one are started all the same.
        KDKPtr<KVDAssessment> assessment;
        assessment.Attach(new KVDAssessmentImpl);
        KDKPtr<KOSIO> stream = KVDMemoryStream(data, size);
        if (!stream.IsValid()) return false;
        KVDReadAssessment(stream.Get(), assessment.Get());
        return StartAssessment(assessment.Get());
    }
    if (id == kValueStop) return StopAssessment();
    if (id == kValueFeedback) {
        KDKPtr<KOSIO> stream = KVDMemoryStream(data, size);
        KDKPtr<KOSList> feedback;
        if (!stream.IsValid() || !KVDReadFeedbackList(stream.Get(), &feedback)) return false;
        return UpdateFeedback(feedback.Get(), 1);
    }
    return false;
}

bool KVDDeviceImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    uint32_t group = 0, code = 0;
    if (!KVDEventOf(event, group, code)) return false;
    const auto* record = static_cast<const KVD_DEVICE_EVENT_DATA*>(event->GetData());
    const uint32_t uid = record->device != nullptr ? record->device->GetUID() : 0xFFFFFFFF;
    std::vector<uint8_t> bytes;
    if ((group == KVD_GROUP_DEVICE && code <= KVD_CONNECTION_CHANGED) ||
        (group == KVD_GROUP_ASSESSMENT && code <= KVD_ASSESSMENT_STOPPED))
        bytes = KVDMakeNotification(group, code, uid, nullptr);
    else if (group == KVD_GROUP_ASSESSMENT && code == KVD_RESPONSE)
        bytes = KVDMakeNotification(group, code, uid, static_cast<const KVD_RESPONSE_EVENT_DATA*>(record)->response);
    else
        return false;
    return NewData(bytes.data(), static_cast<uint32_t>(bytes.size()), out);
}

bool KVDDeviceImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KVDNotification note;
    if (!KVDReadNotification(data, size, note) || !KDKEventFactory.IsValid()) return false;
    if (note.group == KVD_GROUP_DEVICE && note.code <= KVD_CONNECTION_CHANGED) LoadSettings();
    const bool device = (note.group == KVD_GROUP_DEVICE && note.code <= KVD_CONNECTION_CHANGED) ||
                        (note.group == KVD_GROUP_ASSESSMENT && note.code <= KVD_ASSESSMENT_STOPPED);
    if (device) {
        if (note.group == KVD_GROUP_ASSESSMENT && note.code == KVD_ASSESSMENT_STARTED) {
            CoreLock lock(this);
            m_responses.clear();
        }
        KVD_DEVICE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KVDEventCode(note.group, note.code);
        record.context = m_source.Get();
        record.accessor = KOSEventAccessor;
        record.device = this;
        record.deviceAccessor = KOSEventAccessor;
        return KDKEventFactory->CreateEvent(&record, out);
    }
    if (note.group != KVD_GROUP_ASSESSMENT || note.code != KVD_RESPONSE) return false;
    KDKPtr<KVDResponse> response;
    response.Attach(new KVDResponseImpl);
    response->SetQuestionId(note.questionId);
    response->SetHandset(note.handset);
    response->SetTime(note.time);
    response->SetAnswers(note.answers.data(), static_cast<uint32_t>(note.answers.size()));
    if (note.text.has_value()) response->SetText(note.text->c_str());
    KVD_RESPONSE_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KVDEventCode(note.group, note.code);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.device = this;
    record.deviceAccessor = KOSEventAccessor;
    record.response = response.Get();
    record.responseAccessor = KOSEventAccessor;
    auto* trigger = new KOSObjectEventTriggerImpl(response.Get());
    if (!KDKEventFactory->CreateTriggerEvent(&record, trigger, out)) {
        delete trigger;
        return false;
    }
    CoreLock lock(this);
    m_responses[note.handset].push_back(response);
    return true;
}
