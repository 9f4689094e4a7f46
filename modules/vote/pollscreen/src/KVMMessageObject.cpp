#include "KVMMessageObject.h"

#include <atomic>
#include <vector>

#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"

namespace {

constexpr const char16_t* kButtonsMode = u"Buttons Mode";
constexpr const char16_t* kCaptureImage = u"Capture Image";
constexpr const char16_t* kShowScore = u"Self Paced Show Score";

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The widths of values 1 to 4 on the bus.
uint32_t WidthOf(uint32_t id)
{
    switch (id) {
    case KVOTE_VALUE_BUTTONS_MODE: return 4;
    case KVOTE_VALUE_SHOW_SCORE:
    case KVOTE_VALUE_CAPTURE_IMAGE: return 1;
    case KVOTE_VALUE_OWNER: return 8;
    default: return 0;
    }
}

std::atomic<uint32_t> s_lastManagerNumber{0};

} // namespace

uint32_t KVMNextManagerNumber()
{
    uint32_t number = ++s_lastManagerNumber;
    if (number == 0) number = ++s_lastManagerNumber;
    return number;
}

KVMMessageObject::KVMMessageObject(bool systemProcess, uint32_t eventType, bool onBus)
    : m_systemProcess(systemProcess), m_eventType(eventType)
{
    if (m_systemProcess) LoadSettings();
    if (!onBus || !KDKMessageFactory.IsValid()) return;
    const uint32_t ids[5] = {KVOTE_VALUE_RAISED_HANDS, KVOTE_VALUE_BUTTONS_MODE, KVOTE_VALUE_SHOW_SCORE,
                             KVOTE_VALUE_CAPTURE_IMAGE, KVOTE_VALUE_OWNER};
    if (KDKMessageFactory->CreateMessageObject(u"KVMVoteSettings",
                                               systemProcess ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT,
                                               this, ids, 5, &m_object) &&
        m_object.IsValid())
        m_object->GetEventSource(&m_source);
}

KVMMessageObject::~KVMMessageObject()
{
    m_source.Release();
    m_object.Release();
}

uint32_t KVMMessageObject::AddRef()
{
    return KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount) : ++m_refCount;
}

uint32_t KVMMessageObject::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount) : --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KVMMessageObject::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

void KVMMessageObject::Lock()
{
    if (m_object.IsValid()) m_object->Lock();
}

void KVMMessageObject::Unlock()
{
    if (m_object.IsValid()) m_object->Unlock();
}

bool KVMMessageObject::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

// The bus side

bool KVMMessageObject::SetValue(uint32_t id, const void* data, uint32_t size)
{
    if (id > KVOTE_VALUE_OWNER) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr && size > 0) return false;
    if (id == KVOTE_VALUE_RAISED_HANDS) {
        Lock();
        m_raisedHands.clear();
        for (uint32_t at = 0; at + 8 <= size; at += 8) m_raisedHands[Get32(bytes + at)] = bytes[at + 4] != 0;
        Unlock();
        return true;
    }
    // A block shorter than its value is refused: the peer's GetValue never writes one.
    if (size < WidthOf(id)) return false;
    Lock();
    switch (id) {
    case KVOTE_VALUE_BUTTONS_MODE: m_buttonsMode = Get32(bytes); break;
    case KVOTE_VALUE_SHOW_SCORE: m_showScore = bytes[0] != 0; break;
    case KVOTE_VALUE_CAPTURE_IMAGE: m_captureImage = bytes[0] != 0; break;
    case KVOTE_VALUE_OWNER:
        m_ownerProcess = Get32(bytes);
        m_ownerManager = Get32(bytes + 4);
        break;
    default: break;
    }
    if (id != KVOTE_VALUE_OWNER) SaveSettings();
    Unlock();
    return true;
}

bool KVMMessageObject::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    if (id > KVOTE_VALUE_OWNER || !KDKObjectFactory.IsValid()) return false;
    std::vector<uint8_t> bytes;
    Lock();
    switch (id) {
    case KVOTE_VALUE_RAISED_HANDS:
        for (const auto& [handset, raised] : m_raisedHands) {
            uint8_t entry[8];
            Put32(entry, handset);
            Put32(entry + 4, raised ? 1 : 0);
            bytes.insert(bytes.end(), entry, entry + 8);
        }
        break;
    case KVOTE_VALUE_BUTTONS_MODE:
        bytes.resize(4);
        Put32(bytes.data(), m_buttonsMode);
        break;
    case KVOTE_VALUE_SHOW_SCORE: bytes.push_back(m_showScore ? 1 : 0); break;
    case KVOTE_VALUE_CAPTURE_IMAGE: bytes.push_back(m_captureImage ? 1 : 0); break;
    case KVOTE_VALUE_OWNER:
        bytes.resize(8);
        Put32(bytes.data(), m_ownerProcess);
        Put32(bytes.data() + 4, m_ownerManager);
        break;
    default: break;
    }
    Unlock();
    return KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), true, out);
}

bool KVMMessageObject::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    if (event == nullptr || !KDKObjectFactory.IsValid()) return false;
    uint8_t bytes[4];
    Put32(bytes, event->GetType() & 0xFF);
    return KDKObjectFactory->CreateData(bytes, 4, true, out);
}

bool KVMMessageObject::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    if (data == nullptr || size < 1 || !KDKEventFactory.IsValid()) return false;
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_eventType & 0xFFF, 0, *static_cast<const uint8_t*>(data)),
                          m_source.Get(), KOSEventAccessor};
    return KDKEventFactory->CreateEvent(&record, out);
}

void KVMMessageObject::Notify(uint8_t code)
{
    if (!m_source.IsValid() || !KDKEventFactory.IsValid()) return;
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_eventType & 0xFFF, 0, code), m_source.Get(),
                          KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_source->Cast(event.Get());
}

// Settings

void KVMMessageObject::LoadSettings()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, u"KVM");
    if (!key.IsValid()) return;
    KDKGetSettingValue(key, kButtonsMode, m_buttonsMode);
    KDKGetSettingValue(key, kCaptureImage, m_captureImage);
    KDKGetSettingValue(key, kShowScore, m_showScore);
}

void KVMMessageObject::SaveSettings()
{
    if (!m_systemProcess) return;
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, u"KVM");
    if (!key.IsValid()) return;
    KDKSetSettingValue(key, kButtonsMode, m_buttonsMode);
    KDKSetSettingValue(key, kCaptureImage, m_captureImage);
    KDKSetSettingValue(key, kShowScore, m_showScore);
}

uint32_t KVMMessageObject::GetButtonsMode()
{
    Lock();
    const uint32_t mode = m_buttonsMode;
    Unlock();
    return mode;
}

bool KVMMessageObject::GetSelfPacedShowScore()
{
    Lock();
    const bool show = m_showScore;
    Unlock();
    return show;
}

bool KVMMessageObject::GetCaptureImage()
{
    Lock();
    const bool capture = m_captureImage;
    Unlock();
    return capture;
}

template <class T>
void KVMMessageObject::ChangeSetting(T& field, T value, uint32_t id)
{
    Lock();
    field = value;
    SaveSettings();
    if (m_object.IsValid()) m_object->SetValueChanged(id);
    Unlock();
    Notify(KVM_VOTE_VIEW_SETTINGS);
}

void KVMMessageObject::SetButtonsMode(uint32_t mode) { ChangeSetting(m_buttonsMode, mode, KVOTE_VALUE_BUTTONS_MODE); }
void KVMMessageObject::SetSelfPacedShowScore(bool show) { ChangeSetting(m_showScore, show, KVOTE_VALUE_SHOW_SCORE); }
void KVMMessageObject::SetCaptureImage(bool capture) { ChangeSetting(m_captureImage, capture, KVOTE_VALUE_CAPTURE_IMAGE); }

// Raised hands

std::map<uint32_t, bool> KVMMessageObject::GetRaisedHands()
{
    Lock();
    std::map<uint32_t, bool> copy = m_raisedHands;
    Unlock();
    return copy;
}

void KVMMessageObject::SetRaisedHand(uint32_t handset, bool raised)
{
    Lock();
    const auto found = m_raisedHands.find(handset);
    if (found != m_raisedHands.end() && found->second == raised) {
        Unlock();
        return;
    }
    m_raisedHands[handset] = raised;
    if (m_object.IsValid()) m_object->SetValueChanged(KVOTE_VALUE_RAISED_HANDS);
    Unlock();
    Notify(KVM_VOTE_VIEW_RAISED_HANDS);
}

void KVMMessageObject::ClearRaisedHands()
{
    Lock();
    if (m_raisedHands.empty()) {
        Unlock();
        return;
    }
    m_raisedHands.clear();
    if (m_object.IsValid()) m_object->SetValueChanged(KVOTE_VALUE_RAISED_HANDS);
    Unlock();
    Notify(KVM_VOTE_VIEW_RAISED_HANDS);
}

// The activity owner

bool KVMMessageObject::AcquireOwner(uint32_t manager)
{
    Lock();
    if (m_ownerProcess != KVOTE_NO_PROCESS) {
        Unlock();
        return false;
    }
    m_ownerProcess = KDKSystem.IsValid() ? KDKSystem->GetProcessId() : 0;
    m_ownerManager = manager;
    if (m_object.IsValid()) m_object->SetValueChanged(KVOTE_VALUE_OWNER);
    Unlock();
    Notify(KVM_VOTE_VIEW_OWNER);
    return true;
}

bool KVMMessageObject::ReleaseOwner(uint32_t manager)
{
    Lock();
    const uint32_t process = KDKSystem.IsValid() ? KDKSystem->GetProcessId() : 0;
    if (m_ownerProcess != process || m_ownerManager != manager) {
        Unlock();
        return false;
    }
    m_ownerProcess = KVOTE_NO_PROCESS;
    m_ownerManager = 0;
    if (m_object.IsValid()) m_object->SetValueChanged(KVOTE_VALUE_OWNER);
    Unlock();
    Notify(KVM_VOTE_VIEW_OWNER);
    return true;
}

bool KVMMessageObject::IsOwnerOrFree(uint32_t manager)
{
    Lock();
    const uint32_t process = KDKSystem.IsValid() ? KDKSystem->GetProcessId() : 0;
    const bool answer =
        m_ownerProcess == KVOTE_NO_PROCESS || (m_ownerProcess == process && m_ownerManager == manager);
    Unlock();
    return answer;
}

bool KVMMessageObject::ReleaseOwnerOfProcess(uint32_t processId)
{
    Lock();
    if (m_ownerProcess == KVOTE_NO_PROCESS || m_ownerProcess != processId) {
        Unlock();
        return true;
    }
    m_ownerProcess = KVOTE_NO_PROCESS;
    m_ownerManager = 0;
    if (m_object.IsValid()) m_object->SetValueChanged(KVOTE_VALUE_OWNER);
    Unlock();
    Notify(KVM_VOTE_VIEW_OWNER);
    return false;
}

void KVMMessageObject::GetOwner(uint32_t* process, uint32_t* manager)
{
    Lock();
    *process = m_ownerProcess;
    *manager = m_ownerManager;
    Unlock();
}
