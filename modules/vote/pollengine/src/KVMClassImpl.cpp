#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"

// Column access

bool KVMGetText(const char16_t* table, const char16_t* column, uint32_t id, KOSString** out)
{
    *out = nullptr;
    if (KVMDatabase == nullptr) return false;
    KVMStatement select(KVMDatabase->Database().SelectColumnById(column, table, id));
    return select && select->GetText(0, out) && *out != nullptr;
}

bool KVMGetInt(const char16_t* table, const char16_t* column, uint32_t id, int32_t* out)
{
    if (KVMDatabase == nullptr) return false;
    KVMStatement select(KVMDatabase->Database().SelectColumnById(column, table, id));
    return select && select->GetInt(0, out);
}

bool KVMGetDouble(const char16_t* table, const char16_t* column, uint32_t id, double* out)
{
    if (KVMDatabase == nullptr) return false;
    KVMStatement select(KVMDatabase->Database().SelectColumnById(column, table, id));
    return select && select->GetDouble(0, out);
}

namespace {

template <class Bind>
bool Update(const char16_t* table, const char16_t* column, uint32_t id, Bind bind)
{
    if (KVMDatabase == nullptr) return false;
    KVMStatement update(KVMDatabase->Database().PrepareUpdateById(table, column, id));
    return update && bind(update.Get()) && update->Run();
}

} // namespace

bool KVMSetText(const char16_t* table, const char16_t* column, uint32_t id, const char16_t* text)
{
    return Update(table, column, id, [text](KOSDatabaseQuery* q) { return q->BindText(0, text); });
}

bool KVMSetInt(const char16_t* table, const char16_t* column, uint32_t id, int32_t value)
{
    return Update(table, column, id, [value](KOSDatabaseQuery* q) { return q->BindInt(0, value); });
}

bool KVMSetDouble(const char16_t* table, const char16_t* column, uint32_t id, double value)
{
    return Update(table, column, id, [value](KOSDatabaseQuery* q) { return q->BindDouble(0, value); });
}

bool KVMSetBlob(const char16_t* table, const char16_t* column, uint32_t id, const void* data, uint32_t size)
{
    return Update(table, column, id, [data, size](KOSDatabaseQuery* q) { return q->BindBlob(0, data, size); });
}

// The class

KVMClassImpl::KVMClassImpl(uint32_t id) : m_id(id)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(this, nullptr, &m_source);
}

KVMClassImpl::~KVMClassImpl() = default;

bool KVMClassImpl::GetName(KOSString** out)
{
    KVMLock lock;
    return KVMGetText(u"[CLASS]", u"Name", m_id, out);
}

bool KVMClassImpl::SetName(const char16_t* name)
{
    KVMLock lock;
    if (!KVMSetText(u"[CLASS]", u"Name", m_id, name)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_NAME, this);
    return true;
}

bool KVMClassImpl::IsHidden()
{
    KVMLock lock;
    int32_t hidden = 0;
    return KVMGetInt(u"[CLASS]", u"Hidden", m_id, &hidden) && hidden != 0;
}

bool KVMClassImpl::AddStudent(KVMStudent* student)
{
    if (student == nullptr) return false;
    KVMLock lock;
    bool added = false;
    {
        KVMStatement insert(u"INSERT INTO [CLASS_STUDENT] ( [ClassID], [StudentID] ) VALUES( ?, ? )");
        added = insert && insert->BindInt(0, static_cast<int32_t>(m_id)) &&
                insert->BindInt(1, static_cast<int32_t>(student->GetId())) && insert->Run();
    }
    if (!added) {
        // Already a member (or the row could not be written): true only when the membership is there.
        KVMStatement select(u"SELECT ClassID FROM [CLASS_STUDENT] WHERE StudentID=? AND ClassID=?");
        return select && select->BindInt(0, static_cast<int32_t>(student->GetId())) &&
               select->BindInt(1, static_cast<int32_t>(m_id)) && select->Run() && select->NextRow();
    }
    m_members.clear();
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_STUDENT_ADDED, this, student);
    return true;
}

bool KVMClassImpl::RemoveStudent(KVMStudent* student)
{
    if (student == nullptr) return false;
    KVMLock lock;
    {
        KVMStatement remove(u"DELETE FROM [CLASS_STUDENT] WHERE ClassID=? AND StudentID=?");
        if (!remove || !remove->BindInt(0, static_cast<int32_t>(m_id)) ||
            !remove->BindInt(1, static_cast<int32_t>(student->GetId())) || !remove->Run())
            return false;
    }
    m_members.clear();
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_STUDENT_REMOVED, this, student);
    return true;
}

bool KVMClassImpl::GetStudents(KOSList** out, uint32_t)
{
    *out = nullptr;
    KVMLock lock;
    if (m_members.empty() && KVMManager_ != nullptr) {
        std::vector<uint32_t> ids;
        {
            KVMStatement select(u"SELECT StudentID FROM [CLASS_STUDENT] WHERE ClassID=?");
            if (select && select->BindInt(0, static_cast<int32_t>(m_id)) && select->Run())
                while (select->NextRow()) {
                    int32_t id = 0;
                    if (select->GetInt(0, &id)) ids.push_back(static_cast<uint32_t>(id));
                }
        }
        for (uint32_t id : ids) {
            KDKPtr<KVMStudent> student;
            if (KVMManager_->GetStudent(id, &student)) m_members.push_back(student);
        }
    }
    return KVMListOf(m_members, out);
}

namespace {

// Appends each Date text of the statement's rows as a 16-byte record.
void AppendDates(KVMStatement& select, KOSList* list)
{
    while (select->NextRow()) {
        KDKPtr<KOSString> text;
        if (!select->GetText(0, &text) || !text.IsValid()) continue;
        const KOS_DATETIME date = KVMParseDate(text->GetBuffer());
        KDKPtr<KOSData> data;
        if (KDKObjectFactory->CreateData(&date, sizeof date, true, &data) && data.IsValid()) list->AddTail(data.Get());
    }
}

} // namespace

bool KVMClassImpl::GetAttendanceDates(KOSList** out, uint32_t)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    KVMStatement select(u"SELECT DISTINCT Date FROM [STUDENT_ATTENDANCE] WHERE ClassID=?");
    if (select && select->BindInt(0, static_cast<int32_t>(m_id)) && select->Run()) AppendDates(select, *out);
    return true;
}

bool KVMClassImpl::CreateSession(const char16_t* name, int32_t type, KOS_DATETIME date, KVMSession** out)
{
    *out = nullptr;
    KVMLock lock;
    int32_t id = 0;
    {
        const std::u16string when = KVMFormatDateTime(date);
        KVMStatement insert(u"INSERT INTO [SESSION] ( [Name], [Type], [ClassID], [Date] ) VALUES( ?, ?, ?, ? )");
        if (!insert || !insert->BindText(0, name) || !insert->BindInt(1, type) ||
            !insert->BindInt(2, static_cast<int32_t>(m_id)) || !insert->BindText(3, when.c_str()) || !insert->Run() ||
            !insert->GetInt(1, &id) || id == 0)
            return false;
    }
    KDKPtr<KVMSessionImpl> session;
    session.Attach(new KVMSessionImpl(static_cast<uint32_t>(id)));
    if (KVMManager_ != nullptr) {
        KVMManager_->CacheSession(session.Get());
        KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_SESSION_CREATED, session.Get());
    }
    session->AddRef();
    *out = session.Get();
    return true;
}

bool KVMClassImpl::CreateSessionNow(const char16_t* name, int32_t type, KVMSession** out)
{
    KOS_DATETIME now{};
    if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&now);
    return CreateSession(name, type, now, out);
}

bool KVMClassImpl::GetSession(uint32_t id, KVMSession** out)
{
    *out = nullptr;
    return KVMManager_ != nullptr && KVMManager_->GetSessionById(id, out);
}

bool KVMClassImpl::GetSessions(KOSList** out, uint32_t)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    std::vector<uint32_t> ids;
    {
        KVMStatement select(u"SELECT ID FROM [SESSION] WHERE ClassID=? ORDER BY [Date]");
        if (select && select->BindInt(0, static_cast<int32_t>(m_id)) && select->Run())
            while (select->NextRow()) {
                int32_t id = 0;
                if (select->GetInt(0, &id)) ids.push_back(static_cast<uint32_t>(id));
            }
    }
    for (uint32_t id : ids) {
        KDKPtr<KVMSession> session;
        if (KVMManager_ != nullptr && KVMManager_->GetSessionById(id, &session)) (*out)->AddTail(session.Get());
    }
    return true;
}

bool KVMClassImpl::DeleteSession(KVMSession* session)
{
    if (session == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    const uint32_t id = session->GetId();
    if (!KVMDatabase->BeginWrite()) return false;
    KDKPtr<KOSList> questions;
    if (session->GetQuestions(&questions, 1) && questions.IsValid()) {
        KOSInterface* head = nullptr;
        while (questions->TakeHead(&head)) {
            session->DeleteQuestion(static_cast<KVMQuestion*>(head));
            head->Release();
            head = nullptr;
        }
    }
    {
        KVMStatement scores(u"DELETE FROM [SESSION_STUDENT_SCORE] WHERE SessionID=?");
        if (scores && scores->BindInt(0, static_cast<int32_t>(id))) scores->Run();
    }
    bool deleted = false;
    {
        KVMStatement remove(u"DELETE FROM [SESSION] WHERE ID=?");
        deleted = remove && remove->BindInt(0, static_cast<int32_t>(id)) && remove->Run();
    }
    if (!deleted) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_SESSION_DELETED, session);
    if (!KVMDatabase->CommitWrite()) return false;
    if (KVMManager_ != nullptr) KVMManager_->ForgetSession(id);
    return true;
}

bool KVMClassImpl::SetHandset(KVMStudent* student, int32_t handset)
{
    if (student == nullptr) return false;
    KVMLock lock;
    {
        KVMStatement update(u"UPDATE [CLASS_STUDENT] SET HandsetID=? WHERE StudentID=? AND ClassID=?");
        if (!update || !(handset == -1 ? update->BindNull(0) : update->BindInt(0, handset)) ||
            !update->BindInt(1, static_cast<int32_t>(student->GetId())) ||
            !update->BindInt(2, static_cast<int32_t>(m_id)) || !update->Run())
            return false;
    }
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_CLASS, KVM_CLASS_HANDSET, this, student);
    return true;
}

bool KVMClassImpl::GetHandset(KVMStudent* student, int32_t* out)
{
    if (student == nullptr) return false;
    KVMLock lock;
    KVMStatement select(u"SELECT HandsetID FROM [CLASS_STUDENT] WHERE StudentID=? AND ClassID=?");
    return select && select->BindInt(0, static_cast<int32_t>(student->GetId())) &&
           select->BindInt(1, static_cast<int32_t>(m_id)) && select->Run() && select->NextRow() &&
           select->GetInt(0, out);
}

namespace {

template <class Each>
bool OverSessions(KVMClass* owner, Each each)
{
    KDKPtr<KOSList> sessions;
    if (!owner->GetSessions(&sessions, 1) || !sessions.IsValid()) return false;
    bool any = false;
    KDKPtr<KOSEnumeration> items;
    if (!sessions->GetEnumeration(&items) || !items.IsValid()) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr && each(static_cast<KVMSession*>(item))) any = true;
    }
    return any;
}

} // namespace

bool KVMClassImpl::GetTotalAverageScore(float* score, float* points)
{
    KVMLock lock;
    return OverSessions(this, [&](KVMSession* session) {
        float s = 0, p = 0;
        if (!session->GetAverageScore(&s, &p)) return false;
        *score += s;
        *points += p;
        return true;
    });
}

bool KVMClassImpl::GetStudentTotalScore(KVMStudent* student, float* score, float* points)
{
    KVMLock lock;
    return OverSessions(this, [&](KVMSession* session) {
        float s = 0, p = 0;
        int32_t time = 0;
        if (!session->GetScore(student, &s, &p, &time, nullptr)) return false;
        *score += s;
        *points += p;
        return true;
    });
}

bool KVMClassImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}
