#include "KVMManagerImpl.h"

#include "KVMDatabase.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventCommandTrigger.h"

KVMManagerImpl* KVMManager_ = nullptr;

namespace {

using Trigger = KOSEventCommandTriggerImpl<KOSInterface, KOSInterface, KOSInterface>;

KOSInterface* Held(KOSInterface* object)
{
    if (object != nullptr) object->AddRef();
    return object;
}

// The id of a vote object (every vote interface starts with GetId), -1 for none.
template <class T>
int32_t IdOf(void* object)
{
    return object == nullptr ? -1 : static_cast<int32_t>(static_cast<T*>(object)->GetId());
}

} // namespace

bool KVMNewList(KOSList** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(out) && *out != nullptr;
}

KVMManagerImpl::KVMManagerImpl(uint32_t eventType) : m_eventType(eventType) {}

KVMManagerImpl::~KVMManagerImpl()
{
    ReleaseBusObject();
    for (auto& [id, session] : m_sessions) session->DropLinks();
    for (auto& [id, question] : m_questions) question->DropLinks();
}

bool KVMManagerImpl::CreateClass(const char16_t* name, bool hidden, KVMClass** out)
{
    *out = nullptr;
    KVMLock lock;
    KDKPtr<KVMClassImpl> made;
    {
        KVMStatement insert(u"INSERT INTO [CLASS] ( [Name], [Hidden] ) VALUES( ?, ? )");
        int32_t id = 0;
        if (insert && insert->BindText(0, name) && insert->BindInt(1, hidden ? 1 : 0) && insert->Run() &&
            insert->GetInt(1, &id) && id != 0) {
            made.Attach(new KVMClassImpl(static_cast<uint32_t>(id)));
            m_classes[static_cast<uint32_t>(id)] = made;
        }
    }
    if (!made.IsValid()) return false;
    CastEvent(KVM_GROUP_MANAGER, KVM_CLASS_CREATED, made.Get());
    made->AddRef();
    *out = made.Get();
    return true;
}

bool KVMManagerImpl::CreateStudent(const char16_t* firstName, const char16_t* middleName, const char16_t* lastName,
                                   bool hidden, KVMStudent** out)
{
    *out = nullptr;
    KVMLock lock;
    KDKPtr<KVMStudentImpl> made;
    {
        KVMStatement insert(
            u"INSERT INTO [STUDENT] ( [FirstName], [MiddleName], [LastName], [Hidden] ) VALUES( ?, ?, ?, ? )");
        int32_t id = 0;
        if (insert && insert->BindText(0, firstName) && insert->BindText(1, middleName) &&
            insert->BindText(2, lastName) && insert->BindInt(3, hidden ? 1 : 0) && insert->Run() &&
            insert->GetInt(1, &id) && id != 0) {
            made.Attach(new KVMStudentImpl(static_cast<uint32_t>(id)));
            m_students[static_cast<uint32_t>(id)] = made;
        }
    }
    if (!made.IsValid()) return false;
    CastEvent(KVM_GROUP_MANAGER, KVM_STUDENT_CREATED, made.Get());
    made->AddRef();
    *out = made.Get();
    return true;
}

namespace {

bool RowExists(const char16_t* sql, uint32_t id)
{
    KVMStatement select(sql);
    return select && select->BindInt64(0, id) && select->Run() && select->NextRow();
}

template <class Impl, class Interface>
bool Lookup(std::unordered_map<uint32_t, KDKPtr<Impl>>& cache, const char16_t* sql, uint32_t id, Interface** out)
{
    *out = nullptr;
    KVMLock lock;
    auto found = cache.find(id);
    if (found == cache.end()) {
        if (!RowExists(sql, id)) return false;
        KDKPtr<Impl> made;
        made.Attach(new Impl(id));
        found = cache.emplace(id, made).first;
    }
    found->second->AddRef();
    *out = found->second.Get();
    return true;
}

// The ids of every row of a one-column statement bound to `id` (none when `bind` is false).
std::vector<uint32_t> Ids(const char16_t* sql, bool bind = false, int32_t id = 0)
{
    std::vector<uint32_t> ids;
    KVMStatement select(sql);
    if (!select || (bind && !select->BindInt(0, id)) || !select->Run()) return ids;
    while (select->NextRow()) {
        int32_t value = 0;
        if (select->GetInt(0, &value)) ids.push_back(static_cast<uint32_t>(value));
    }
    return ids;
}

// Runs a statement with the id bound at 0.
bool RunWithId(const char16_t* sql, uint32_t id)
{
    KVMStatement statement(sql);
    return statement && statement->BindInt(0, static_cast<int32_t>(id)) && statement->Run();
}

} // namespace

bool KVMManagerImpl::GetClass(uint32_t id, KVMClass** out)
{
    return Lookup(m_classes, u"SELECT ID FROM [CLASS] WHERE ID=?", id, out);
}

bool KVMManagerImpl::GetStudent(uint32_t id, KVMStudent** out)
{
    return Lookup(m_students, u"SELECT ID FROM [STUDENT] WHERE ID=?", id, out);
}

bool KVMManagerImpl::GetSessionById(uint32_t id, KVMSession** out)
{
    return Lookup(m_sessions, u"SELECT ID FROM [SESSION] WHERE ID=?", id, out);
}

bool KVMManagerImpl::GetQuestionById(uint32_t id, KVMQuestion** out)
{
    return Lookup(m_questions, u"SELECT ID FROM [QUESTION] WHERE ID=?", id, out);
}

void KVMManagerImpl::CacheSession(KVMSessionImpl* session)
{
    m_sessions[session->GetId()] = KDKPtr<KVMSessionImpl>(session);
}

void KVMManagerImpl::CacheQuestion(KVMQuestionImpl* question)
{
    m_questions[question->GetId()] = KDKPtr<KVMQuestionImpl>(question);
}

bool KVMManagerImpl::GetClasses(KOSList** out)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    for (uint32_t id : Ids(u"SELECT ID FROM [CLASS]")) {
        KDKPtr<KVMClass> item;
        if (GetClass(id, &item)) (*out)->AddTail(item.Get());
    }
    return true;
}

bool KVMManagerImpl::GetStudents(KOSList** out)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    for (uint32_t id : Ids(u"SELECT ID FROM [STUDENT]")) {
        KDKPtr<KVMStudent> item;
        if (GetStudent(id, &item)) (*out)->AddTail(item.Get());
    }
    return true;
}

bool KVMManagerImpl::DeleteClass(KVMClass* classObject)
{
    if (classObject == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    const uint32_t id = classObject->GetId();
    // One transaction: a class is gone whole or not at all.
    if (!KVMDatabase->BeginWrite()) return false;
    // Any dependent delete that fails undoes the whole delete: no orphaned rows.
    bool ok = RunWithId(u"DELETE FROM [CLASS_STUDENT] WHERE ClassID=?", id) &&
              RunWithId(u"DELETE FROM [STUDENT_ATTENDANCE] WHERE ClassID=?", id);
    KDKPtr<KOSList> sessions;
    if (ok && classObject->GetSessions(&sessions, 1) && sessions.IsValid()) {
        KOSInterface* head = nullptr;
        while (ok && sessions->TakeHead(&head)) {
            ok = classObject->DeleteSession(static_cast<KVMSession*>(head));
            head->Release();
            head = nullptr;
        }
    }
    if (!ok || !RunWithId(u"DELETE FROM [CLASS] WHERE ID=?", id)) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    CastEvent(KVM_GROUP_MANAGER, KVM_CLASS_DELETED, classObject);
    if (!KVMDatabase->CommitWrite()) return false;
    m_classes.erase(id);
    return true;
}

struct KVMManagerImpl::Caches {
    std::unordered_map<uint32_t, KDKPtr<KVMClassImpl>> classes;
    std::unordered_map<uint32_t, KDKPtr<KVMStudentImpl>> students;
    std::unordered_map<uint32_t, KDKPtr<KVMSessionImpl>> sessions;
    std::unordered_map<uint32_t, KDKPtr<KVMQuestionImpl>> questions;
};

void KVMManagerImpl::RestoreCaches(Caches& before)
{
    // One object per row again: the objects of rows the write had deleted come back.
    m_classes.swap(before.classes);
    m_students.swap(before.students);
    m_sessions.swap(before.sessions);
    m_questions.swap(before.questions);
    for (auto& [id, item] : m_classes) item->ForgetMembers();
    for (auto& [id, item] : m_sessions) item->ResetQuestions();
    for (auto& [id, item] : m_questions) item->ForgetValues();
    ClearResponses();
}

bool KVMManagerImpl::WriteAsOne(bool (*change)(void* context), void* context)
{
    if (change == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    Caches before{m_classes, m_students, m_sessions, m_questions};
    if (!KVMDatabase->BeginWrite()) return false;
    if (change(context)) {
        if (KVMDatabase->CommitWrite()) return true;
        // A failed commit has rolled the write back already.
    } else {
        KVMDatabase->RollbackWrite();
    }
    RestoreCaches(before);
    return false;
}

bool KVMManagerImpl::DeleteStudent(KVMStudent* student)
{
    if (student == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    const uint32_t id = student->GetId();
    if (!KVMDatabase->BeginWrite()) return false;
    // Any dependent delete that fails undoes the whole delete: no orphaned rows.
    bool ok = true;
    for (const char16_t* sql : {u"DELETE FROM [CLASS_STUDENT] WHERE StudentID=?",
                                u"DELETE FROM [STUDENT_ATTENDANCE] WHERE StudentID=?",
                                u"DELETE FROM [SESSION_STUDENT_SCORE] WHERE StudentID=?",
                                u"DELETE FROM [QUESTION_RESPONSE] WHERE StudentID=?"})
        ok = ok && RunWithId(sql, id);
    if (!ok || !RunWithId(u"DELETE FROM [STUDENT] WHERE ID=?", id)) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    CastEvent(KVM_GROUP_MANAGER, KVM_STUDENT_DELETED, student);
    if (!KVMDatabase->CommitWrite()) return false;
    m_students.erase(id);
    // A deleted student's responses must not be answered from the cache.
    m_responses.erase(id);
    return true;
}

bool KVMManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = nullptr;
    KVMLock lock;
    if (!m_source.IsValid()) return false;
    m_source->AddRef();
    *out = m_source.Get();
    return true;
}

bool KVMManagerImpl::LookupResponse(uint32_t sessionId, uint32_t studentId, uint32_t questionId, int32_t* response,
                                    int32_t* time)
{
    KVMLock lock;
    if (m_responseSession != sessionId) {
        m_responses.clear();
        m_responseSession = sessionId;
    }
    auto found = m_responses.find(studentId);
    if (found == m_responses.end()) {
        KDKPtr<KVMSession> session;
        if (!GetSessionById(sessionId, &session)) return false;
        Responses record;
        if (!static_cast<KVMSessionImpl*>(session.Get())->LoadStudentResponses(studentId, record)) return false;
        found = m_responses.emplace(studentId, std::move(record)).first;
    }
    auto answer = found->second.byQuestion.find(questionId);
    if (answer == found->second.byQuestion.end()) return false;
    *response = answer->second.first;
    *time = answer->second.second;
    return true;
}

// Events

bool KVMManagerImpl::BuildEvent(void* sender, uint32_t group, uint32_t code, KOSInterface* a, KOSInterface* b,
                                KOSInterface* c, const KOS_DATETIME* date, KOSEvent** out)
{
    *out = nullptr;
    if (!KDKEventFactory.IsValid()) return false;
    const uint32_t eventCode = KOSMakeEventCode(m_eventType, group, code);
    KOS_EVENT_DATA header{0, eventCode, sender, KOSEventAccessor};
    union {
        KVM_OBJECT_EVENT_DATA one;
        KVM_TWO_OBJECT_EVENT_DATA two;
        KVM_ATTENDANCE_EVENT_DATA attendance;
        KVM_RESPONSE_EVENT_DATA response;
    } record{};
    if (date != nullptr) {
        record.attendance = {header, a, KOSEventAccessor, *date, b, KOSEventAccessor};
        record.attendance.size = sizeof(KVM_ATTENDANCE_EVENT_DATA);
    } else if (c != nullptr) {
        record.response = {header, a, KOSEventAccessor, b, KOSEventAccessor, c, KOSEventAccessor};
        record.response.size = sizeof(KVM_RESPONSE_EVENT_DATA);
    } else if (b != nullptr) {
        record.two = {header, a, KOSEventAccessor, b, KOSEventAccessor};
        record.two.size = sizeof(KVM_TWO_OBJECT_EVENT_DATA);
    } else {
        record.one = {header, a, KOSEventAccessor};
        record.one.size = sizeof(KVM_OBJECT_EVENT_DATA);
    }
    auto* trigger = new Trigger(Held(a), Held(b), Held(c));
    if (!KDKEventFactory->CreateTriggerEvent(&record.one, trigger, out) || *out == nullptr) {
        delete trigger;
        *out = nullptr;
        return false;
    }
    return true;
}

bool KVMManagerImpl::Cast(KOSEvent* event)
{
    if (KVMDatabase != nullptr && KVMDatabase->WriteDepth() > 0) {
        m_pending.emplace_back(event);
        return true;
    }
    return m_source.IsValid() && m_source->Cast(event);
}

bool KVMManagerImpl::CastEvent(uint32_t group, uint32_t code, KOSInterface* object)
{
    KDKPtr<KOSEvent> event;
    if (!m_source.IsValid() || !BuildEvent(m_source.Get(), group, code, object, nullptr, nullptr, nullptr, &event))
        return false;
    return Cast(event.Get());
}

bool KVMManagerImpl::CastEvent(uint32_t group, uint32_t code, KOSInterface* first, KOSInterface* second)
{
    KDKPtr<KOSEvent> event;
    if (!m_source.IsValid() || !BuildEvent(m_source.Get(), group, code, first, second, nullptr, nullptr, &event))
        return false;
    return Cast(event.Get());
}

bool KVMManagerImpl::CastAttendanceEvent(KVMStudent* student, const KOS_DATETIME& date, KVMClass* classObject)
{
    KDKPtr<KOSEvent> event;
    if (!m_source.IsValid() ||
        !BuildEvent(m_source.Get(), KVM_GROUP_STUDENT, KVM_STUDENT_ATTENDANCE, student, classObject, nullptr, &date,
                    &event))
        return false;
    return Cast(event.Get());
}

bool KVMManagerImpl::CastResponseEvent(KVMSession* session, KVMQuestion* question, KVMStudent* student)
{
    KDKPtr<KOSEvent> event;
    if (!m_source.IsValid() || !BuildEvent(m_source.Get(), KVM_GROUP_QUESTION, KVM_QUESTION_RESPONSE, session,
                                           question, student, nullptr, &event))
        return false;
    return Cast(event.Get());
}

void KVMManagerImpl::DropPending()
{
    const size_t keep = m_pendingMarks.empty() ? 0 : m_pendingMarks.back();
    if (!m_pendingMarks.empty()) m_pendingMarks.pop_back();
    if (m_pending.size() > keep) m_pending.resize(keep);
}

void KVMManagerImpl::CastPending()
{
    m_pendingMarks.clear();
    std::vector<KDKPtr<KOSEvent>> events;
    events.swap(m_pending);
    for (const KDKPtr<KOSEvent>& event : events)
        if (m_source.IsValid()) m_source->Cast(event.Get());
}

// The bus object

bool KVMManagerImpl::CreateBusObject(bool host)
{
    ReleaseBusObject();
    if (!KDKMessageFactory.IsValid()) return false;
    KDKPtr<KOSMessageObject> object;
    // Made outside the database lock: creation waits for the bus, whose thread takes the lock.
    if (!KDKMessageFactory->CreateMessageObject(u"KVMManager", host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT,
                                                this, nullptr, 0, &object) ||
        !object.IsValid())
        return false;
    KDKPtr<KOSEventSource> source;
    object->GetEventSource(&source);
    KVMLock lock;
    m_busObject = object;
    m_source = source;
    return m_source.IsValid();
}

void KVMManagerImpl::ReleaseBusObject()
{
    KDKPtr<KOSMessageObject> object;
    {
        KVMLock lock;
        m_source.Release();
        object = m_busObject;
        m_busObject.Release();
    }
    // The object's last reference ends its bus traffic, outside the database lock.
}

KVM_NOTIFICATION KVMManagerImpl::RecordOf(KOSEvent* event)
{
    KVM_NOTIFICATION record;
    const uint32_t code = event->GetType();
    record.group = KOSEventGroupOf(code);
    record.code = KOSEventCodeOf(code);
    const KOS_EVENT_DATA* data = event->GetData();
    if (KOSEventTypeOf(code) != (m_eventType & 0xFFF) || data == nullptr) return record;
    record.kind = KVMNotificationKindOf(record.group, record.code);
    auto one = [&](size_t size) -> const KVM_OBJECT_EVENT_DATA* {
        return data->size >= size ? static_cast<const KVM_OBJECT_EVENT_DATA*>(data) : nullptr;
    };
    switch (record.kind) {
    case KVM_KIND_CLASS:
        if (auto* r = one(sizeof(KVM_OBJECT_EVENT_DATA))) record.ids[0] = IdOf<KVMClass>(r->object);
        break;
    case KVM_KIND_STUDENT:
        if (auto* r = one(sizeof(KVM_OBJECT_EVENT_DATA))) record.ids[0] = IdOf<KVMStudent>(r->object);
        break;
    case KVM_KIND_SESSION:
        if (auto* r = one(sizeof(KVM_OBJECT_EVENT_DATA))) record.ids[0] = IdOf<KVMSession>(r->object);
        break;
    case KVM_KIND_ATTENDANCE:
        if (data->size >= sizeof(KVM_ATTENDANCE_EVENT_DATA)) {
            auto* r = static_cast<const KVM_ATTENDANCE_EVENT_DATA*>(data);
            record.ids[0] = IdOf<KVMStudent>(r->student);
            record.ids[1] = IdOf<KVMClass>(r->classObject);
            record.date = r->date;
        }
        break;
    case KVM_KIND_CLASS_STUDENT:
    case KVM_KIND_SESSION_STUDENT:
    case KVM_KIND_QUESTION:
        if (data->size >= sizeof(KVM_TWO_OBJECT_EVENT_DATA)) {
            auto* r = static_cast<const KVM_TWO_OBJECT_EVENT_DATA*>(data);
            if (record.kind == KVM_KIND_CLASS_STUDENT) {
                record.ids[0] = IdOf<KVMClass>(r->first);
                record.ids[1] = IdOf<KVMStudent>(r->second);
            } else if (record.kind == KVM_KIND_SESSION_STUDENT) {
                record.ids[0] = IdOf<KVMSession>(r->first);
                record.ids[1] = IdOf<KVMStudent>(r->second);
            } else {
                record.ids[0] = IdOf<KVMSession>(r->first);
                record.ids[1] = IdOf<KVMQuestion>(r->second);
            }
        }
        break;
    case KVM_KIND_RESPONSE:
        if (data->size >= sizeof(KVM_RESPONSE_EVENT_DATA)) {
            auto* r = static_cast<const KVM_RESPONSE_EVENT_DATA*>(data);
            record.ids[0] = IdOf<KVMSession>(r->session);
            record.ids[1] = IdOf<KVMQuestion>(r->question);
            record.ids[2] = IdOf<KVMStudent>(r->student);
        }
        break;
    default: break;
    }
    return record;
}

bool KVMManagerImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    if (event == nullptr || !KDKObjectFactory.IsValid()) return false;
    const auto bytes = KVMEncodeNotification(RecordOf(event));
    return KDKObjectFactory->CreateData(bytes.data(), KVM_NOTIFICATION_SIZE, true, out);
}

namespace {

// The local object of a row, or a stand-alone object of that id when the row is gone.
template <class Impl, class Interface>
KDKPtr<Interface> Resolve(bool found, Interface* object, int32_t id)
{
    KDKPtr<Interface> held;
    if (found) {
        held.Attach(object);
    } else if (id >= 0) {
        held.Attach(new Impl(static_cast<uint32_t>(id)));
    }
    return held;
}

} // namespace

bool KVMManagerImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    KVM_NOTIFICATION record;
    if (!KVMDecodeNotification(data, size, record) || record.kind < KVM_KIND_CLASS || record.kind > KVM_KIND_RESPONSE)
        return false;
    KVMLock lock;
    auto classOf = [&](int32_t id) {
        KVMClass* object = nullptr;
        const bool found = id >= 0 && GetClass(static_cast<uint32_t>(id), &object);
        return Resolve<KVMClassImpl, KVMClass>(found, object, id);
    };
    auto studentOf = [&](int32_t id) {
        KVMStudent* object = nullptr;
        const bool found = id >= 0 && GetStudent(static_cast<uint32_t>(id), &object);
        return Resolve<KVMStudentImpl, KVMStudent>(found, object, id);
    };
    bool sessionFound = false, questionFound = false;
    auto sessionOf = [&](int32_t id) {
        KVMSession* object = nullptr;
        sessionFound = id >= 0 && GetSessionById(static_cast<uint32_t>(id), &object);
        return Resolve<KVMSessionImpl, KVMSession>(sessionFound, object, id);
    };
    auto questionOf = [&](int32_t id) {
        KVMQuestion* object = nullptr;
        questionFound = id >= 0 && GetQuestionById(static_cast<uint32_t>(id), &object);
        return Resolve<KVMQuestionImpl, KVMQuestion>(questionFound, object, id);
    };

    KDKPtr<KOSInterface> a, b, c;
    KOSEventSource* own = nullptr; // the affected object's own source
    switch (record.kind) {
    case KVM_KIND_CLASS: {
        KDKPtr<KVMClass> object = classOf(record.ids[0]);
        if (object.IsValid()) own = static_cast<KVMClassImpl*>(object.Get())->Source();
        a = KDKPtr<KOSInterface>(object.Get());
        break;
    }
    case KVM_KIND_STUDENT: {
        KDKPtr<KVMStudent> object = studentOf(record.ids[0]);
        if (object.IsValid()) own = static_cast<KVMStudentImpl*>(object.Get())->Source();
        a = KDKPtr<KOSInterface>(object.Get());
        break;
    }
    case KVM_KIND_ATTENDANCE: {
        KDKPtr<KVMStudent> student = studentOf(record.ids[0]);
        if (student.IsValid()) own = static_cast<KVMStudentImpl*>(student.Get())->Source();
        a = KDKPtr<KOSInterface>(student.Get());
        b = KDKPtr<KOSInterface>(classOf(record.ids[1]).Get());
        break;
    }
    case KVM_KIND_CLASS_STUDENT: {
        KDKPtr<KVMClass> object = classOf(record.ids[0]);
        if (object.IsValid()) own = static_cast<KVMClassImpl*>(object.Get())->Source();
        a = KDKPtr<KOSInterface>(object.Get());
        b = KDKPtr<KOSInterface>(studentOf(record.ids[1]).Get());
        break;
    }
    case KVM_KIND_SESSION: {
        KDKPtr<KVMSession> session = sessionOf(record.ids[0]);
        if (session.IsValid()) {
            auto* impl = static_cast<KVMSessionImpl*>(session.Get());
            if (sessionFound) impl->ResetQuestions();
            own = impl->Source();
            if (record.group == KVM_GROUP_CLASS) {
                KDKPtr<KVMClass> owner;
                own = nullptr;
                if (impl->GetClass(&owner) && owner.IsValid()) own = static_cast<KVMClassImpl*>(owner.Get())->Source();
            }
        }
        a = KDKPtr<KOSInterface>(session.Get());
        break;
    }
    case KVM_KIND_SESSION_STUDENT: {
        KDKPtr<KVMSession> session = sessionOf(record.ids[0]);
        if (session.IsValid()) own = static_cast<KVMSessionImpl*>(session.Get())->Source();
        a = KDKPtr<KOSInterface>(session.Get());
        b = KDKPtr<KOSInterface>(studentOf(record.ids[1]).Get());
        break;
    }
    case KVM_KIND_QUESTION:
    case KVM_KIND_RESPONSE: {
        KDKPtr<KVMSession> session = sessionOf(record.ids[0]);
        if (session.IsValid()) {
            auto* impl = static_cast<KVMSessionImpl*>(session.Get());
            if (sessionFound && record.kind == KVM_KIND_QUESTION) impl->ResetQuestions();
            own = impl->Source();
        }
        KDKPtr<KVMQuestion> question = questionOf(record.ids[1]);
        if (questionFound && record.kind == KVM_KIND_QUESTION)
            static_cast<KVMQuestionImpl*>(question.Get())->ForgetValues();
        ClearResponses();
        a = KDKPtr<KOSInterface>(session.Get());
        b = KDKPtr<KOSInterface>(question.Get());
        if (record.kind == KVM_KIND_RESPONSE) c = KDKPtr<KOSInterface>(studentOf(record.ids[2]).Get());
        break;
    }
    default: return false;
    }

    const KOS_DATETIME* date = record.kind == KVM_KIND_ATTENDANCE ? &record.date : nullptr;
    if (!BuildEvent(nullptr, record.group, record.code, a.Get(), b.Get(), c.Get(), date, out)) return false;
    if (record.group != KVM_GROUP_MANAGER && own != nullptr) {
        KDKPtr<KOSEvent> second;
        if (BuildEvent(own, record.group, record.code, a.Get(), b.Get(), c.Get(), date, &second)) own->Cast(second.Get());
    }
    return true;
}
