#include "KVMVoteViewManagerImpl.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "KVMSelectClassDlg.h"
#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewSelfPacedPrint.h"
#include "kdk/KDKModule.h"
#include "kos/KOSApplication.h"
#include "kpl/format.h"
#include "kws/KWSWindow.h"

#define KVM_LOG(level, further, ...)                                                                                   \
    do {                                                                                                               \
        if (KDKDebug.IsValid())                                                                                        \
            KDKDebug->Log("KVMVoteViewManagerImpl", __LINE__, kFunction, level, 2, further, this, __VA_ARGS__);         \
    } while (0)

namespace {

std::vector<KOSInterface*> Items(KOSCollection* collection) { return KVMItems(collection); }

template <class T>
T* ObjectOf(void* object)
{
    return static_cast<T*>(static_cast<KOSInterface*>(object));
}

bool SameDay(const KOS_DATETIME& a, const KOS_DATETIME& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

KOS_DATETIME Today()
{
    KOS_DATETIME now{};
    if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&now);
    return now;
}

// Device question types of the vote model's question types.
uint32_t DeviceQuestionType(int32_t type)
{
    switch (type) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
    }
}

constexpr uint32_t kRaisedHandKey = 0x20000;
constexpr uint32_t kSubmission = 0x10000;
constexpr uint32_t kShowScore = 0x04000000;
constexpr uint32_t kNoScore = 0x02000000;
constexpr uint32_t kHandUp = 0x20000001;
constexpr uint32_t kHandDown = 0x20000002;

// A raised hand belongs to the process, not to a manager: every manager of the system process that
// tracks the master device hears the same hand, and each one toggling it would put it down again.
// The one that has tracked the device longest (the first in this list, in the order they began to
// listen to it) toggles the hands and shows them on the units.
std::mutex s_handKeepersLock;
std::vector<uint32_t> s_handKeepers;

void AddHandKeeper(uint32_t number)
{
    std::lock_guard lock(s_handKeepersLock);
    if (std::find(s_handKeepers.begin(), s_handKeepers.end(), number) == s_handKeepers.end())
        s_handKeepers.push_back(number);
}

void RemoveHandKeeper(uint32_t number)
{
    std::lock_guard lock(s_handKeepersLock);
    s_handKeepers.erase(std::remove(s_handKeepers.begin(), s_handKeepers.end(), number), s_handKeepers.end());
}

bool KeepsRaisedHands(uint32_t number)
{
    std::lock_guard lock(s_handKeepersLock);
    return !s_handKeepers.empty() && s_handKeepers.front() == number;
}

} // namespace

KVMVoteViewManagerImpl::KVMVoteViewManagerImpl(KWSWindow* owner, KVMVoteViewManagerCallback* callback)
    : m_number(KVMNextManagerNumber()), m_owner(owner), m_callback(callback)
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventListener(this, false, &m_listener);
    if (m_listener.IsValid() && m_owner.IsValid()) {
        m_events.Attach(new KDKEventManager(m_owner.Get(), m_listener.Get()));
        m_owner->AddListener(m_listener.Get());
    }
    KDKPtr<KOSEventSource> source;
    if (globals.devices.IsValid() && globals.devices->GetEventSource(&source) && m_events.IsValid())
        m_events->Attach(source.Get());
    KDKPtr<KOSList> devices;
    if (globals.devices.IsValid() && globals.devices->GetDevices(&devices, 1))
        for (KOSInterface* item : Items(devices.Get())) OnVoteDeviceConnectionChanged(static_cast<KVDDevice*>(item));
    source.Release();
    if (globals.model.IsValid() && globals.model->GetEventSource(&source) && m_events.IsValid())
        m_events->Attach(source.Get());
    KDKPtr<KOSList> classes;
    if (globals.model.IsValid() && globals.model->GetClasses(&classes))
        for (KOSInterface* item : Items(classes.Get())) {
            if (m_callback != nullptr) m_callback->OnClassAdded(static_cast<KVMClass*>(item));
            if (m_toolbar != nullptr) m_toolbar->AddClass(static_cast<KVMClass*>(item));
        }
    source.Release();
    if (globals.settings.IsValid() && globals.settings->GetEventSource(&source) && m_events.IsValid())
        m_events->Attach(source.Get());
    if (globals.systemProcess && KDKApplicationManager.IsValid() && m_listener.IsValid())
        m_listensToApplications = KDKApplicationManager->AddListener(m_listener.Get());
}

KVMVoteViewManagerImpl::~KVMVoteViewManagerImpl()
{
    if (m_state != KVM_ACTIVITY_IDLE) {
        StopActivity();
        if (m_callback != nullptr) m_callback->OnActivityEnded();
    }
    SetSession(nullptr);
    RemoveHandKeeper(m_number);
    if (m_owner.IsValid() && m_listener.IsValid()) m_owner->RemoveListener(m_listener.Get());
    if (m_listensToApplications) KDKApplicationManager->RemoveListener(m_listener.Get());
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (m_events.IsValid()) {
        KDKPtr<KOSEventSource> source;
        if (globals.settings.IsValid() && globals.settings->GetEventSource(&source)) m_events->Detach(source.Get());
        source.Release();
        if (globals.model.IsValid() && globals.model->GetEventSource(&source)) m_events->Detach(source.Get());
        source.Release();
        if (globals.devices.IsValid() && globals.devices->GetEventSource(&source)) m_events->Detach(source.Get());
        source.Release();
        if (m_device.IsValid() && m_device->GetEventSource(&source)) m_events->Detach(source.Get());
    }
    m_device.Release();
    m_events.Release();
    m_listener.Release();
    m_handsets.clear();
    m_students.clear();
    m_assessment.Release();
    m_questions.Release();
    m_session.Release();
    m_class.Release();
    m_owner.Release();
}

uint32_t KVMVoteViewManagerImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : ++m_refCount);
}

uint32_t KVMVoteViewManagerImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount) : --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KVMVoteViewManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KVMVoteViewManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KVMVoteViewManager*>(this);
    return true;
}

// Classes and sessions

void KVMVoteViewManagerImpl::SetClass(KVMClass* cls)
{
    SetSession(nullptr);
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (globals.settings.IsValid())
        for (const auto& [handset, raised] : globals.settings->GetRaisedHands())
            if (raised) globals.settings->SetRaisedHand(handset, false);
    m_class = KDKPtr<KVMClass>(cls);
    AddStudentMapping();
}

void KVMVoteViewManagerImpl::FillClassList()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    KDKPtr<KOSList> classes;
    if (globals.model.IsValid() && globals.model->GetClasses(&classes)) {
        const std::vector<KOSInterface*> items = Items(classes.Get());
        if (items.size() == 1) {
            auto* only = static_cast<KVMClass*>(items.front());
            KDKPtr<KOSString> name;
            if (only->GetName(&name) && name.IsValid() &&
                std::u16string(name->GetBuffer()) == KVMString(u"STR_ANONYMOUS_CLASS")) {
                if (m_toolbar != nullptr) m_toolbar->AddClass(only);
                SetClass(only);
                if (m_toolbar != nullptr) m_toolbar->SelectClassByName(name->GetBuffer());
            }
        } else if (items.size() > 1 && m_toolbar != nullptr) {
            for (KOSInterface* item : items) m_toolbar->AddClass(static_cast<KVMClass*>(item));
        }
    }
    if (m_device.IsValid()) UpdateToolbar();
}

bool KVMVoteViewManagerImpl::GetCurrentClass(KVMClass** out)
{
    *out = nullptr;
    if (m_class.IsValid()) {
        *out = m_class.Get();
        (*out)->AddRef();
        return true;
    }
    KVMVoteViewGlobals& globals = KVMVoteView();
    KDKPtr<KOSList> classes, names;
    if (!globals.model.IsValid() || !globals.model->GetClasses(&classes) || !KDKObjectFactory.IsValid() ||
        !KDKObjectFactory->CreateList(&names))
        return false;
    std::map<std::u16string, KDKPtr<KVMClass>> byName;
    for (KOSInterface* item : Items(classes.Get())) {
        auto* cls = static_cast<KVMClass*>(item);
        KDKPtr<KOSString> name;
        if (!cls->GetName(&name) || !name.IsValid()) continue;
        names->AddTail(name.Get());
        byName.emplace(name->GetBuffer(), KDKPtr<KVMClass>(cls));
    }
    KVMSelectClassDlg dialog(names.Get());
    if (dialog.RunModal(m_owner.Get()) != KVMSelectClassDlg::kResultChosen) return false;
    const std::u16string chosen = dialog.GetChosenName();
    const auto found = byName.find(chosen);
    if (found == byName.end()) return false;
    *out = found->second.Get();
    (*out)->AddRef();
    SetClass(found->second.Get());
    if (m_callback != nullptr) m_callback->OnClassSelected(chosen.c_str());
    if (m_toolbar != nullptr) m_toolbar->SelectClassByName(chosen.c_str());
    return true;
}

bool KVMVoteViewManagerImpl::StartSession(uint32_t type)
{
    KDKPtr<KVMClass> cls;
    if (!GetCurrentClass(&cls)) return false;
    std::u16string base;
    if (type == static_cast<uint32_t>(KVM_SESSION_TEST))
        base = KVMString(u"STR_SESSION_TYPE_TEST");
    else if (type == static_cast<uint32_t>(KVM_SESSION_HOMEWORK))
        base = KVMString(u"STR_SESSION_TYPE_HOMEWORK");
    else if (type == static_cast<uint32_t>(KVM_SESSION_OTHER))
        base = KVMString(u"STR_SESSION_TYPE_MISC");
    const KOS_DATETIME today = Today();
    KDKPtr<KOSList> sessions;
    cls->GetSessions(&sessions, 1);
    std::vector<std::u16string> sameDay;
    for (KOSInterface* item : Items(sessions.Get())) {
        auto* session = static_cast<KVMSession*>(item);
        KOS_DATETIME date{};
        KDKPtr<KOSString> name;
        if (session->GetDate(&date) && SameDay(date, today) && session->GetName(&name) && name.IsValid())
            sameDay.emplace_back(name->GetBuffer());
    }
    std::u16string candidate = base;
    for (int n = 1; std::find(sameDay.begin(), sameDay.end(), candidate) != sameDay.end(); ++n)
        candidate = kpl::Format(u"%ls[%d]", base.c_str(), n);
    KDKPtr<KVMSession> made;
    // A session the model cannot make leaves the current one as it was.
    if (!cls->CreateSessionNow(candidate.c_str(), static_cast<int32_t>(type), &made) || !made.IsValid()) return false;
    made->SetWeight(1);
    SetSession(made.Get());
    UpdateToolbar();
    return true;
}

void KVMVoteViewManagerImpl::EndSession()
{
    if (!m_session.IsValid()) return;
    SetSession(nullptr);
    UpdateToolbar();
}

bool KVMVoteViewManagerImpl::GetSession(KVMSession** out)
{
    *out = m_session.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

void KVMVoteViewManagerImpl::SetSession(KVMSession* session)
{
    ResetResponses();
    if (m_session.IsValid()) {
        KDKPtr<KVMClass> owner;
        if (m_session->GetClass(&owner) && owner.IsValid() && owner->IsHidden()) owner->DeleteSession(m_session.Get());
        // An activity on the session ends with it: the pads stop and the owner is free again.
        if (m_state != KVM_ACTIVITY_IDLE) AbandonActivity();
        m_state = KVM_ACTIVITY_IDLE;
        m_kind = KVM_KIND_NONE_ACTIVITY;
        m_assessment.Release();
        m_questions.Release();
    }
    m_session = KDKPtr<KVMSession>(session);
    if (m_callback != nullptr) m_callback->OnSessionChanged();
}

void KVMVoteViewManagerImpl::AbandonActivity()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (globals.settings.IsValid()) globals.settings->ReleaseOwner(m_number);
    if (m_device.IsValid()) m_device->StopAssessment();
}

void KVMVoteViewManagerImpl::AddStudentMapping()
{
    static constexpr const char* kFunction = "KVMVoteViewManagerImpl::AddStudentMapping";
    m_handsets.clear();
    m_students.clear();
    if (!m_class.IsValid()) return;
    KDKPtr<KOSList> students;
    if (!m_class->GetStudents(&students, 1)) return;
    for (KOSInterface* item : Items(students.Get())) {
        auto* student = static_cast<KVMStudent*>(item);
        int32_t handset = -1;
        if (!m_class->GetHandset(student, &handset) || handset < 0) {
            KVM_LOG(2, 0, u"Student does not have a valid handset id!!!\n");
            continue;
        }
        m_handsets[static_cast<uint32_t>(handset)] = KDKPtr<KVMStudent>(student);
        m_students[student->GetId()] = KDKPtr<KVMStudent>(student);
    }
}

// Devices

bool KVMVoteViewManagerImpl::IsDeviceAvailable()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    return m_device.IsValid() && m_device->IsConnected() &&
           (!globals.settings.IsValid() || globals.settings->IsOwnerOrFree(m_number));
}

bool KVMVoteViewManagerImpl::CanStartActivity() { return m_state == KVM_ACTIVITY_IDLE && IsDeviceAvailable(); }

void KVMVoteViewManagerImpl::TrackDevice(KVDDevice* device)
{
    if (m_device.IsValid()) ForgetDevice();
    m_device = KDKPtr<KVDDevice>(device);
    KDKPtr<KOSEventSource> source;
    if (m_events.IsValid() && m_device->GetEventSource(&source) && m_events->Attach(source.Get()) &&
        KVMVoteView().systemProcess)
        AddHandKeeper(m_number);
}

void KVMVoteViewManagerImpl::ForgetDevice()
{
    RemoveHandKeeper(m_number);
    KDKPtr<KOSEventSource> source;
    if (m_events.IsValid() && m_device.IsValid() && m_device->GetEventSource(&source)) m_events->Detach(source.Get());
    m_device.Release();
}

void KVMVoteViewManagerImpl::OnVoteDeviceConnectionChanged(KVDDevice* device)
{
    static constexpr const char* kFunction = "KVMVoteViewManagerImpl::OnVoteDeviceConnectionChanged";
    if (device == nullptr || device->GetUnitCode() != KVD_MASTER_ID) return;
    const bool connected = device->IsConnected();
    if (connected && device != m_device.Get()) {
        KVM_LOG(0, 0xFFFF00FF, u"Vote Device Connected\n");
        TrackDevice(device);
        if (m_callback != nullptr) m_callback->OnDeviceConnectionChanged(device);
        UpdateToolbar();
    } else if (!connected && device == m_device.Get()) {
        KVM_LOG(0, 0, u"Vote Device Disconnected\n");
        KDKPtr<KVDDevice> held(device);
        // During an activity the device stays: its stop report is still to come.
        if (m_state == KVM_ACTIVITY_IDLE) ForgetDevice();
        if (m_callback != nullptr) m_callback->OnDeviceConnectionChanged(held.Get());
        UpdateToolbar();
    }
}

// Events

void KVMVoteViewManagerImpl::OnEvent(KOSEvent* event)
{
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    KDKPtr<KVMVoteViewManagerImpl> self(this); // a callback may let the host release the manager
    const KVMVoteViewGlobals& globals = KVMVoteView();
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code), group = KOSEventGroupOf(code), what = KOSEventCodeOf(code);
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    if (type == (globals.deviceEventType & 0xFFF)) {
        if (data->size < sizeof(KVD_DEVICE_EVENT_DATA)) return;
        KVDDevice* device = static_cast<const KVD_DEVICE_EVENT_DATA*>(data)->device;
        if ((group == KVD_GROUP_LIST && (what == KVD_DEVICE_ADDED || what == KVD_DEVICE_REMOVED)) ||
            (group == KVD_GROUP_DEVICE && what == KVD_CONNECTION_CHANGED)) {
            OnVoteDeviceConnectionChanged(device);
        } else if (group == KVD_GROUP_ASSESSMENT && what == KVD_ASSESSMENT_STARTED) {
            if (IsDeviceAvailable()) OnVoteDeviceAssessmentStarted(device);
        } else if (group == KVD_GROUP_ASSESSMENT && what == KVD_ASSESSMENT_STOPPED) {
            if (IsDeviceAvailable()) OnVoteDeviceAssessmentStopped(device);
        } else if (group == KVD_GROUP_ASSESSMENT && what == KVD_RESPONSE && data->size >= sizeof(KVD_RESPONSE_EVENT_DATA)) {
            OnVoteDeviceAssessmentResponse(static_cast<const KVD_RESPONSE_EVENT_DATA*>(data)->response);
        }
        return;
    }
    if (type == (globals.modelEventType & 0xFFF)) {
        void* object = data->size >= sizeof(KVM_OBJECT_EVENT_DATA) ? static_cast<const KVM_OBJECT_EVENT_DATA*>(data)->object
                                                                   : nullptr;
        if (object == nullptr) return;
        if (group == KVM_GROUP_MANAGER && what == KVM_CLASS_CREATED) {
            if (m_callback != nullptr) m_callback->OnClassAdded(ObjectOf<KVMClass>(object));
            if (m_toolbar != nullptr) m_toolbar->AddClass(ObjectOf<KVMClass>(object));
        } else if (group == KVM_GROUP_MANAGER && what == KVM_CLASS_DELETED) {
            if (m_callback != nullptr) m_callback->OnClassRemoved(ObjectOf<KVMClass>(object));
            if (m_toolbar != nullptr) m_toolbar->RemoveClass(ObjectOf<KVMClass>(object));
        } else if (group == KVM_GROUP_CLASS && what == KVM_CLASS_NAME) {
            if (m_callback != nullptr) m_callback->OnClassChanged(ObjectOf<KVMClass>(object));
            if (m_toolbar != nullptr) m_toolbar->RenameClass(ObjectOf<KVMClass>(object));
        } else if (group == KVM_GROUP_CLASS && what == KVM_CLASS_HANDSET) {
            if (m_class.IsValid() && ObjectOf<KVMClass>(object)->GetId() == m_class->GetId()) AddStudentMapping();
        } else if (group == KVM_GROUP_CLASS && what == KVM_CLASS_SESSION_DELETED) {
            if (m_session.IsValid() && ObjectOf<KVMSession>(object)->GetId() == m_session->GetId()) SetSession(nullptr);
        } else if (group == KVM_GROUP_STUDENT && what == KVM_STUDENT_ATTENDANCE &&
                   data->size >= sizeof(KVM_ATTENDANCE_EVENT_DATA)) {
            if (m_toolbar != nullptr)
                m_toolbar->UpdateAttendance(
                    ObjectOf<KVMStudent>(static_cast<const KVM_ATTENDANCE_EVENT_DATA*>(data)->student));
        }
        return;
    }
    if (type == (globals.voteViewEventType & 0xFFF) && group == 0) {
        if (what == KVM_VOTE_VIEW_RAISED_HANDS) {
            OnRaisedHandsChanged();
        } else if (what == KVM_VOTE_VIEW_SETTINGS) {
            if (m_callback != nullptr) m_callback->OnSettingsChanged();
        } else if (what == KVM_VOTE_VIEW_OWNER) {
            UpdateToolbar();
        }
        return;
    }
    if (type == (globals.applicationEventType & 0xFFF) && group == 0 && what == KOS_APPLICATION_EVENT_ENDED &&
        globals.systemProcess)
        OnApplicationEnded(event);
}

void KVMVoteViewManagerImpl::OnApplicationEnded(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data->size < sizeof(KOS_OBJECT_EVENT_DATA)) return;
    const auto* record = static_cast<const KOS_OBJECT_EVENT_DATA*>(data);
    void* subject = record->subjectAccessor != nullptr ? record->subjectAccessor(record->subject, 1) : record->subject;
    KDKPtr<KOSApplicationInstance> instance;
    if (subject == nullptr ||
        !static_cast<KOSInterface*>(subject)->QueryInterface(&IID_KOSApplicationInstance,
                                                             reinterpret_cast<void**>(&instance)))
        return;
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (globals.settings.IsValid() && !globals.settings->ReleaseOwnerOfProcess(instance->GetProcessId()) &&
        m_device.IsValid())
        m_device->StopAssessment();
}

void KVMVoteViewManagerImpl::UpdateToolbar()
{
    if (m_toolbar != nullptr) m_toolbar->UpdateState();
}

// Settings

uint32_t KVMVoteViewManagerImpl::GetButtonsMode()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    return globals.settings.IsValid() ? globals.settings->GetButtonsMode() : 1;
}

bool KVMVoteViewManagerImpl::GetSelfPacedShowScore()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    return !globals.settings.IsValid() || globals.settings->GetSelfPacedShowScore();
}

bool KVMVoteViewManagerImpl::GetCaptureImage()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    return !globals.settings.IsValid() || globals.settings->GetCaptureImage();
}

// Activities

bool KVMVoteViewManagerImpl::StartAssessment(KOSList* questions, bool selfPaced)
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (questions == nullptr || questions->IsEmpty() || !m_device.IsValid() || !globals.deviceFactory.IsValid())
        return false;
    if (globals.settings.IsValid() && !globals.settings->AcquireOwner(m_number)) return false;
    m_kind = selfPaced ? KVM_KIND_SELF_PACED : KVM_KIND_POLLING;
    m_questions.Release();
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&m_questions))
        for (KOSInterface* item : Items(questions)) m_questions->AddTail(item);
    m_assessment.Release();
    globals.deviceFactory->CreateAssessment(&m_assessment);
    if (m_assessment.IsValid()) {
        for (KOSInterface* item : Items(m_questions.Get())) {
            auto* question = static_cast<KVMQuestion*>(item);
            KDKPtr<KVDQuestion> converted;
            if (!globals.deviceFactory->CreateQuestion(&converted) || !converted.IsValid()) continue;
            if (const uint32_t type = DeviceQuestionType(question->GetType())) converted->SetType(type);
            KDKPtr<KOSString> text;
            if (question->GetText(&text) && text.IsValid()) converted->SetText(text->GetBuffer());
            KDKPtr<KOSArray> answers;
            if (question->GetAnswers(&answers) && answers.IsValid()) converted->SetAnswers(answers.Get());
            converted->SetId(question->GetId());
            m_assessment->AddQuestion(converted.Get());
        }
        uint32_t flags = selfPaced ? 0x423C00 : 0x20000;
        const uint32_t mode = GetButtonsMode();
        if (mode == 0)
            flags &= ~0x20000u;
        else if (mode == 1)
            flags |= 0x40000;
        m_assessment->SetFlags(flags);
    }
    const bool started = m_assessment.IsValid() && m_device->StartAssessment(m_assessment.Get());
    if (started) {
        m_state = KVM_ACTIVITY_STARTING;
        UpdateToolbar();
    } else if (globals.settings.IsValid()) {
        globals.settings->ReleaseOwner(m_number);
    }
    return started;
}

bool KVMVoteViewManagerImpl::StartAttendance()
{
    if (m_state != KVM_ACTIVITY_IDLE) return false;
    KDKPtr<KVMClass> cls;
    if (!GetCurrentClass(&cls) || !m_device.IsValid()) return false;
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (!globals.deviceFactory.IsValid()) return false;
    if (globals.settings.IsValid() && !globals.settings->AcquireOwner(m_number)) return false;
    m_assessment.Release();
    KDKPtr<KVDQuestion> question;
    bool started = false;
    if (globals.deviceFactory->CreateAssessment(&m_assessment) && globals.deviceFactory->CreateQuestion(&question)) {
        m_assessment->SetFlags(0x20600);
        question->SetType(0);
        question->SetId(0);
        m_assessment->AddQuestion(question.Get());
        started = m_device->StartAssessment(m_assessment.Get());
    }
    if (started) {
        m_kind = KVM_KIND_ATTENDANCE;
        m_state = KVM_ACTIVITY_STARTING;
        UpdateToolbar();
    } else if (globals.settings.IsValid()) {
        globals.settings->ReleaseOwner(m_number);
    }
    return started;
}

void KVMVoteViewManagerImpl::StopActivity()
{
    if (m_state == KVM_ACTIVITY_IDLE) return;
    m_state = KVM_ACTIVITY_STOPPING;
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (m_device.IsValid()) {
        if (globals.settings.IsValid()) globals.settings->ReleaseOwner(m_number);
        if (!m_device->StopAssessment()) m_state = KVM_ACTIVITY_IDLE;
        if (!m_device->IsConnected()) ForgetDevice();
    } else {
        m_state = KVM_ACTIVITY_IDLE;
    }
    UpdateToolbar();
}

void KVMVoteViewManagerImpl::StopAttendance()
{
    if (m_kind != KVM_KIND_ATTENDANCE || m_state == KVM_ACTIVITY_IDLE) return;
    m_kind = KVM_KIND_NONE_ACTIVITY;
    m_state = KVM_ACTIVITY_STOPPING;
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (m_device.IsValid()) {
        if (globals.settings.IsValid()) globals.settings->ReleaseOwner(m_number);
        if (!m_device->StopAssessment()) m_state = KVM_ACTIVITY_IDLE;
    } else {
        m_state = KVM_ACTIVITY_IDLE;
    }
    UpdateToolbar();
}

void KVMVoteViewManagerImpl::StopActivityAndNotify()
{
    StopActivity();
    if (m_callback != nullptr) m_callback->OnActivityEnded();
}

void KVMVoteViewManagerImpl::OnVoteDeviceAssessmentStarted(KVDDevice* device)
{
    static constexpr const char* kFunction = "KVMVoteViewManagerImpl::OnVoteDeviceAssessmentStarted";
    if (m_state == KVM_ACTIVITY_STARTING) {
        KVM_LOG(0, 0, u"Vote Device Assessment Started: 0x%x-0x%x\n", device->GetUnitCode(), device->GetDeviceID());
        m_state = KVM_ACTIVITY_RUNNING;
        UpdateToolbar();
        if (m_toolbar != nullptr) m_toolbar->StartTimers();
    } else {
        KVM_LOG(2, 0, u"Unexpected Assessment Started Message: 0x%x-0x%x\n", device->GetUnitCode(),
                device->GetDeviceID());
    }
    if (m_callback != nullptr) m_callback->OnAssessmentStarted();
}

void KVMVoteViewManagerImpl::OnVoteDeviceAssessmentStopped(KVDDevice* device)
{
    static constexpr const char* kFunction = "KVMVoteViewManagerImpl::OnVoteDeviceAssessmentStopped";
    KVM_LOG(0, 0, u"Vote Device Assessment Stopped: 0x%x-0x%x\n", device->GetUnitCode(), device->GetDeviceID());
    if (m_state != KVM_ACTIVITY_STOPPING) return;
    m_state = KVM_ACTIVITY_IDLE;
    if (m_callback != nullptr) m_callback->OnAssessmentStopped();
    UpdateToolbar();
    if (m_toolbar != nullptr) m_toolbar->StopTimers();
    if (m_kind != KVM_KIND_SELF_PACED) ResetResponses();
}

void KVMVoteViewManagerImpl::OnVoteDeviceAssessmentResponse(KVDResponse* response)
{
    static constexpr const char* kFunction = "KVMVoteViewManagerImpl::OnVoteDeviceAssessmentResponse";
    if (response == nullptr) return;
    KVMVoteViewGlobals& globals = KVMVoteView();
    const uint32_t code = response->GetAnswer();
    const uint32_t handset = response->GetHandset();
    if ((code & kRaisedHandKey) != 0) {
        if (globals.systemProcess && globals.settings.IsValid() && KeepsRaisedHands(m_number)) {
            const std::map<uint32_t, bool> hands = globals.settings->GetRaisedHands();
            const auto found = hands.find(handset);
            globals.settings->SetRaisedHand(handset, !(found != hands.end() && found->second));
        }
        return;
    }
    if (!IsDeviceAvailable()) return;
    const auto mapped = m_handsets.find(handset);
    if (mapped == m_handsets.end() || m_state == KVM_ACTIVITY_IDLE) {
        KVM_LOG(2, 0, u"Vote Assessment Response with no student!\n");
        return;
    }
    KDKPtr<KVMStudent> student = mapped->second;
    KVM_LOG(0, 0, u"Vote Device Assessment Response: StudentUID=%d, Response=%d\n", student->GetId(), code);
    if (m_kind == KVM_KIND_ATTENDANCE) {
        RecordAttendance(student.Get());
        return;
    }
    if (m_kind == KVM_KIND_SELF_PACED && code == kSubmission) {
        KVM_LOG(0, 0, u"Student submitted self paced assessment\n");
        OnStudentResponded(student.Get());
        SendScore(handset, student.Get());
        return;
    }
    KVM_LOG(0, 0, u"Received response for question: %d\n", response->GetQuestionId());
    KDKPtr<KVMQuestion> question;
    if (m_session.IsValid() && m_session->GetQuestion(response->GetQuestionId(), &question) && question.IsValid())
        question->SetResponse(student.Get(), static_cast<int32_t>(code & 0x1F), static_cast<int32_t>(response->GetTime()));
    else
        KVM_LOG(2, 0, u"Could not find question with ID=%d!\n", response->GetQuestionId());
    if (m_kind == KVM_KIND_POLLING) OnStudentResponded(student.Get());
}

void KVMVoteViewManagerImpl::OnStudentResponded(KVMStudent* student)
{
    if (m_toolbar == nullptr) return;
    m_responded[student->GetId()] = true;
    m_toolbar->RemoveAnsweredStudent(student);
    m_toolbar->SetResponseCount(static_cast<uint32_t>(m_responded.size()));
    if (m_responded.size() == m_handsets.size() ||
        (m_device.IsValid() && m_responded.size() >= m_device->GetUnitCount())) {
        StopActivity();
        if (m_callback != nullptr) m_callback->OnActivityEnded();
    }
}

void KVMVoteViewManagerImpl::ResetResponses()
{
    if (m_toolbar == nullptr) return;
    m_responded.clear();
    m_toolbar->SetResponseCount(0);
}

void KVMVoteViewManagerImpl::RecordAttendance(KVMStudent* student)
{
    const KOS_DATETIME today = Today();
    KDKPtr<KVMClass> cls;
    if (!GetCurrentClass(&cls)) return;
    int32_t value = KVM_ATTENDANCE_ABSENT;
    student->GetAttendance(today, cls.Get(), &value);
    if (value == KVM_ATTENDANCE_ABSENT) student->SetAttendance(today, cls.Get(), KVM_ATTENDANCE_PRESENT);
}

void KVMVoteViewManagerImpl::GetUnansweredStudents(KOSList** out)
{
    *out = nullptr;
    const KOS_DATETIME today = Today();
    for (const auto& [id, student] : m_students) {
        if (m_responded.count(id) != 0) continue;
        int32_t value = KVM_ATTENDANCE_ABSENT;
        student->GetAttendance(today, m_class.Get(), &value);
        if (value != KVM_ATTENDANCE_PRESENT && value != KVM_ATTENDANCE_TARDY) continue;
        if (*out == nullptr && (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out))) return;
        (*out)->AddTail(student.Get());
    }
}

bool KVMVoteViewManagerImpl::BuildScoreFeedback(KVMStudent* student, uint32_t handset, uint32_t code,
                                                KVDFeedback** out)
{
    *out = nullptr;
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (!globals.deviceFactory.IsValid() || !globals.deviceFactory->CreateFeedback(out) || *out == nullptr) return false;
    float earned = 0, possible = 0;
    int32_t time = 0;
    bool read = true;
    if (m_session.IsValid()) read = m_session->GetScore(student, &earned, &possible, &time, nullptr);
    if (code == kShowScore && (!read || !GetSelfPacedShowScore())) code = kNoScore;
    const uint32_t percent = KVMRoundedPercent(earned, possible);
    (*out)->SetValue(percent);
    (*out)->SetHandset(handset);
    (*out)->SetState(code);
    return true;
}

void KVMVoteViewManagerImpl::SendScore(uint32_t handset, KVMStudent* student)
{
    KDKPtr<KVDFeedback> feedback;
    KDKPtr<KOSList> list;
    if (!m_device.IsValid() || !BuildScoreFeedback(student, handset, kShowScore, &feedback) ||
        !KDKObjectFactory->CreateList(&list))
        return;
    list->AddTail(feedback.Get());
    m_device->UpdateFeedback(list.Get(), 1);
}

void KVMVoteViewManagerImpl::SendScores(uint32_t code)
{
    KDKPtr<KOSList> list;
    if (!m_device.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return;
    const uint32_t count = m_device->GetUnitCount();
    for (uint32_t handset = 0; handset < count; ++handset) {
        const auto mapped = m_handsets.find(handset);
        if (mapped == m_handsets.end()) continue;
        KDKPtr<KVDFeedback> feedback;
        if (BuildScoreFeedback(mapped->second.Get(), handset, code, &feedback)) list->AddTail(feedback.Get());
    }
    if (!list->IsEmpty()) m_device->UpdateFeedback(list.Get(), 1);
}

void KVMVoteViewManagerImpl::OnRaisedHandsChanged()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (globals.systemProcess && KeepsRaisedHands(m_number) && m_device.IsValid() && globals.settings.IsValid() &&
        globals.deviceFactory.IsValid())
        for (const auto& [handset, raised] : globals.settings->GetRaisedHands()) {
            KDKPtr<KVDFeedback> feedback;
            KDKPtr<KOSList> list;
            if (!globals.deviceFactory->CreateFeedback(&feedback) || !KDKObjectFactory->CreateList(&list)) continue;
            feedback->SetHandset(handset);
            feedback->SetState(raised ? kHandUp : kHandDown);
            list->AddTail(feedback.Get());
            m_device->UpdateFeedback(list.Get(), 1);
        }
    if (m_toolbar != nullptr) m_toolbar->UpdateRaisedHands();
}

bool KVMVoteViewManagerImpl::HasRaisedHand()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (!globals.settings.IsValid()) return false;
    for (const auto& [handset, raised] : globals.settings->GetRaisedHands())
        if (raised && m_handsets.count(handset) != 0) return true;
    return false;
}

// Printout and results

void KVMVoteViewManagerImpl::PrintSelfPacedTest()
{
    KDKPtr<KVMClass> cls;
    if (!GetCurrentClass(&cls)) return;
    KDKPtr<KOSString> name;
    cls->GetName(&name);
    KVMVoteViewSelfPacedPrint print(m_callback);
    print.Print(name.IsValid() ? name->GetBuffer() : u"");
}

bool KVMVoteViewManagerImpl::GetQuestionResult(KVMQuestion* question, KOSXMLElement** out)
{
    *out = nullptr;
    KDKPtr<KVMQuestion> resolved(question);
    if (!resolved.IsValid()) {
        KOSInterface* first = nullptr;
        if (m_kind != KVM_KIND_POLLING || !m_questions.IsValid() || !m_questions->GetHead(&first) || first == nullptr)
            return false;
        resolved = KDKPtr<KVMQuestion>(static_cast<KVMQuestion*>(first));
    }
    return KVMBuildQuestionResult(resolved.Get(), out);
}

bool KVMVoteViewManagerImpl::GetSessionResult(KVMSession* session, KOSXMLElement** out)
{
    *out = nullptr;
    KVMSession* resolved = session != nullptr ? session : m_session.Get();
    return resolved != nullptr && KVMBuildSessionResult(resolved, out);
}
