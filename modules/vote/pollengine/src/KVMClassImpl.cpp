#include <map>
#include <set>
#include <string>
#include <unordered_map>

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
        KVMStatement select(u"SELECT ID FROM [SESSION] WHERE ClassID=? ORDER BY [Date], [ID]");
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
    // Any dependent delete that fails undoes the whole delete: no orphaned rows.
    bool deleted = true;
    KDKPtr<KOSList> questions;
    if (session->GetQuestions(&questions, 1) && questions.IsValid()) {
        KOSInterface* head = nullptr;
        while (deleted && questions->TakeHead(&head)) {
            deleted = session->DeleteQuestion(static_cast<KVMQuestion*>(head));
            head->Release();
            head = nullptr;
        }
    }
    if (deleted) {
        KVMStatement scores(u"DELETE FROM [SESSION_STUDENT_SCORE] WHERE SessionID=?");
        deleted = scores && scores->BindInt(0, static_cast<int32_t>(id)) && scores->Run();
    }
    if (deleted) {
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

namespace {

std::u16string TextAt(KOSDatabaseQuery* select, uint32_t column)
{
    KDKPtr<KOSString> text;
    return select->GetText(column, &text) && text.IsValid() && text->GetBuffer() != nullptr
               ? std::u16string(text->GetBuffer())
               : std::u16string();
}

// What KVMSessionImpl::GetAverageScore reads of one session, gathered for all sessions at once.
struct SessionFigures {
    uint32_t id = 0;
    std::u16string day;
    // Its weight and stored scores; the rest is the class's.
    KVMSessionFigures figures;
    std::set<uint32_t> storedStudents;
};

} // namespace

bool KVMManagerImpl::GetHandsets(KVMClass* classObject, KVM_STUDENT_HANDSET* handsets, uint32_t count)
{
    if (classObject == nullptr || (handsets == nullptr && count != 0)) return false;
    KVMLock lock;
    std::unordered_map<uint32_t, int32_t> held;
    {
        KVMStatement select(u"SELECT StudentID, HandsetID FROM [CLASS_STUDENT] WHERE ClassID=? AND HandsetID IS NOT NULL");
        if (!select || !select->BindInt(0, static_cast<int32_t>(classObject->GetId())) || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t student = 0, handset = -1;
            if (select->GetInt(0, &student) && select->GetInt(1, &handset))
                held[static_cast<uint32_t>(student)] = handset;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto found = held.find(handsets[i].studentId);
        handsets[i].handset = found != held.end() ? found->second : -1;
    }
    return true;
}

bool KVMManagerImpl::GetTotalAverageScores(KVM_CLASS_SCORE* scores, uint32_t count)
{
    if (scores == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    // The sessions in the order of each class's GetSessions, by class.
    std::map<uint32_t, std::vector<SessionFigures>> byClass;
    std::map<uint32_t, SessionFigures*> byId;
    for (uint32_t i = 0; i < count; ++i) byClass[scores[i].classId];
    {
        KVMStatement select(u"SELECT ID, ClassID, Date FROM [SESSION] ORDER BY [Date], [ID]");
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t id = 0, owner = 0;
            if (!select->GetInt(0, &id) || !select->GetInt(1, &owner)) continue;
            const auto found = byClass.find(static_cast<uint32_t>(owner));
            if (found == byClass.end()) continue;
            SessionFigures session;
            session.id = static_cast<uint32_t>(id);
            session.day = KVMFormatDay(KVMParseDate(TextAt(select.Get(), 2).c_str()));
            found->second.push_back(std::move(session));
        }
    }
    for (auto& [owner, sessions] : byClass)
        for (SessionFigures& session : sessions) byId[session.id] = &session;
    {
        KVMStatement select(u"SELECT SessionID, sum(Weight) FROM [QUESTION] WHERE CorrectAnswer != 0 GROUP BY SessionID");
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t id = 0;
            double weight = 0;
            const auto found = select->GetInt(0, &id) ? byId.find(static_cast<uint32_t>(id)) : byId.end();
            if (found != byId.end() && select->GetDouble(1, &weight)) {
                found->second->figures.weighted = true;
                found->second->figures.weight = weight;
            }
        }
    }
    {
        KVMStatement select(u"SELECT SessionID, count(*), sum(Score) FROM [SESSION_STUDENT_SCORE] GROUP BY SessionID");
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t id = 0;
            const auto found = select->GetInt(0, &id) ? byId.find(static_cast<uint32_t>(id)) : byId.end();
            if (found == byId.end()) continue;
            KVMSessionFigures& figures = found->second->figures;
            figures.stored = select->GetInt(1, &figures.storedCount) && select->GetDouble(2, &figures.storedSum);
        }
    }
    {
        KVMStatement select(u"SELECT SessionID, StudentID FROM [SESSION_STUDENT_SCORE]");
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t id = 0, student = 0;
            const auto found = select->GetInt(0, &id) ? byId.find(static_cast<uint32_t>(id)) : byId.end();
            if (found != byId.end() && select->GetInt(1, &student))
                found->second->storedStudents.insert(static_cast<uint32_t>(student));
        }
    }
    // The members of each class present or tardy on each day, once per attendance row.
    std::map<std::pair<uint32_t, std::u16string>, std::vector<uint32_t>> present;
    {
        KVMStatement select(
            u"SELECT STUDENT_ATTENDANCE.ClassID, STUDENT_ATTENDANCE.Date, STUDENT_ATTENDANCE.StudentID FROM "
            u"CLASS_STUDENT, STUDENT_ATTENDANCE WHERE CLASS_STUDENT.ClassID = STUDENT_ATTENDANCE.ClassID AND "
            u"CLASS_STUDENT.StudentID = STUDENT_ATTENDANCE.StudentID AND ( STUDENT_ATTENDANCE.Attendance=1 OR "
            u"STUDENT_ATTENDANCE.Attendance=2 )");
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t owner = 0, student = 0;
            if (!select->GetInt(0, &owner) || byClass.count(static_cast<uint32_t>(owner)) == 0 ||
                !select->GetInt(2, &student))
                continue;
            present[{static_cast<uint32_t>(owner), TextAt(select.Get(), 1)}].push_back(static_cast<uint32_t>(student));
        }
    }
    // Each student's points in each session, summed here: grouped by SQLite the rows would be
    // sorted first, which costs more than reading them. Only answers worth points are read (a
    // wrong answer adds 0); whether a session's counted students answered at all is asked
    // separately where none of them earned anything.
    // What an answer is worth, as GetAverageScore sums it.
    const std::u16string worth = u"((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION.Weight )";
    std::unordered_map<uint64_t, double> earned;
    {
        // Question by question (CROSS JOIN keeps that order): each question's responses are then
        // one range of the index on question, student and response, which holds all the query
        // reads of them.
        KVMStatement select((u"SELECT ( QUESTION.SessionID << 32 ) | QUESTION_RESPONSE.StudentID, " + worth +
                             u" FROM QUESTION CROSS JOIN QUESTION_RESPONSE WHERE QUESTION_RESPONSE.QuestionID = "
                             u"QUESTION.ID AND " + worth + u" != 0")
                                .c_str());
        if (!select || !select->Run()) return false;
        while (select->NextRow()) {
            int64_t key = 0;
            double points = 0;
            if (select->GetInt64(0, &key) && select->GetDouble(1, &points)) earned[static_cast<uint64_t>(key)] += points;
        }
    }
    // Whether `student` has an answer in `session` that counts, worth points or not: one whose
    // question has a correct answer and a weight (the points of any other are NULL, which an SQL
    // sum leaves out).
    const std::u16string answeredSql = u"SELECT 1 FROM QUESTION CROSS JOIN QUESTION_RESPONSE WHERE QUESTION.SessionID = ? "
                                       u"AND QUESTION_RESPONSE.QuestionID = QUESTION.ID AND QUESTION_RESPONSE.StudentID = ? "
                                       u"AND " + worth + u" IS NOT NULL LIMIT 1";
    const auto answered = [&answeredSql](uint32_t session, uint32_t student) {
        KVMStatement select(answeredSql.c_str());
        return select && select->BindInt(0, static_cast<int32_t>(session)) &&
               select->BindInt(1, static_cast<int32_t>(student)) && select->Run() && select->NextRow();
    };
    for (uint32_t i = 0; i < count; ++i) {
        KVM_CLASS_SCORE& result = scores[i];
        result.scored = 0;
        result.score = 0;
        result.points = 0;
        const uint32_t owner = result.classId;
        for (const SessionFigures& session : byClass[owner]) {
            KVMSessionFigures figures = session.figures;
            const auto day = present.find({owner, session.day});
            if (day != present.end()) {
                std::set<uint32_t> counted;
                for (uint32_t student : day->second) {
                    if (session.storedStudents.count(student) != 0) continue;
                    ++figures.present;
                    if (!counted.insert(student).second) continue;
                    const auto points = earned.find((uint64_t(session.id) << 32) | student);
                    if (points == earned.end()) continue;
                    figures.earned += points->second;
                    figures.earnedRead = true;
                }
                // Nobody counted earned a point: the sum is 0 if one of them answered, none otherwise.
                // It only matters to a session with a scorable weight.
                if (!figures.earnedRead && figures.weighted)
                    for (uint32_t student : counted)
                        if (answered(session.id, student)) {
                            figures.earnedRead = true;
                            break;
                        }
            }
            if (figures.stored) {
                figures.possible = figures.weight;
                if (!figures.weighted && !KVMGetDouble(u"[SESSION]", u"Points", session.id, &figures.possible)) {
                    figures.possible = 100.0;
                    KDKPtr<KVMSession> held;
                    if (GetSessionById(session.id, &held)) held->SetPoints(100.0f);
                }
            }
            float score = 0, points = 0;
            if (!KVMAverageOfSession(figures, &score, &points)) continue;
            result.scored = 1;
            result.score += score;
            result.points += points;
        }
    }
    return true;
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
