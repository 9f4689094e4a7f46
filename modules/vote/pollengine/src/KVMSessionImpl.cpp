#include <cmath>

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

constexpr const char16_t* kTable = u"[SESSION]";

} // namespace

KVMSessionImpl::KVMSessionImpl(uint32_t id) : m_id(id)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(this, nullptr, &m_source);
    KVMLock lock;
    LoadDate();
    int32_t classId = -1;
    if (!KVMGetInt(kTable, u"ClassID", m_id, &classId)) classId = -1;
    if (classId != -1 && KVMManager_ != nullptr) KVMManager_->GetClass(static_cast<uint32_t>(classId), &m_class);
}

KVMSessionImpl::~KVMSessionImpl()
{
    m_source.Release();
    m_questionList.clear();
    m_class.Release();
}

void KVMSessionImpl::LoadDate()
{
    m_date = {};
    KDKPtr<KOSString> text;
    if (KVMGetText(kTable, u"Date", m_id, &text) && text.IsValid()) m_date = KVMParseDate(text->GetBuffer());
}

bool KVMSessionImpl::GetName(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"Name", m_id, out); }

bool KVMSessionImpl::SetName(const char16_t* name)
{
    KVMLock lock;
    if (!KVMSetText(kTable, u"Name", m_id, name)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_NAME, this);
    return true;
}

bool KVMSessionImpl::GetDate(KOS_DATETIME* out)
{
    KVMLock lock;
    if (m_date.year != 0) {
        *out = m_date;
        return true;
    }
    m_date = {};
    KDKPtr<KOSString> text;
    const bool read = KVMGetText(kTable, u"Date", m_id, &text) && text.IsValid();
    if (read) m_date = KVMParseDate(text->GetBuffer());
    *out = m_date;
    return read;
}

bool KVMSessionImpl::GetType(int32_t* out) { KVMLock lock; return KVMGetInt(kTable, u"Type", m_id, out); }

bool KVMSessionImpl::SetType(int32_t type)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"Type", m_id, type)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_TYPE, this);
    return true;
}

bool KVMSessionImpl::GetWeight(int32_t* out) { KVMLock lock; return KVMGetInt(kTable, u"Weight", m_id, out); }

bool KVMSessionImpl::SetWeight(int32_t weight)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"Weight", m_id, weight)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_WEIGHT, this);
    return true;
}

bool KVMSessionImpl::CreateQuestion(int32_t type, KVMQuestion** out)
{
    *out = nullptr;
    KVMLock lock;
    int32_t id = 0;
    {
        KVMStatement insert(u"INSERT INTO [QUESTION] ( [SessionID], [Type] ) VALUES( ?, ? )");
        if (!insert || !insert->BindInt(0, static_cast<int32_t>(m_id)) || !insert->BindInt(1, type) || !insert->Run() ||
            !insert->GetInt(1, &id) || id == 0)
            return false;
    }
    KDKPtr<KVMQuestionImpl> question;
    question.Attach(new KVMQuestionImpl(static_cast<uint32_t>(id)));
    if (KVMManager_ != nullptr) KVMManager_->CacheQuestion(question.Get());
    m_questionList.clear();
    if (KVMManager_ != nullptr)
        KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_QUESTION_CREATED, this, question.Get());
    question->AddRef();
    *out = question.Get();
    return true;
}

bool KVMSessionImpl::GetQuestion(uint32_t id, KVMQuestion** out)
{
    *out = nullptr;
    return KVMManager_ != nullptr && KVMManager_->GetQuestionById(id, out);
}

bool KVMSessionImpl::DeleteQuestion(KVMQuestion* question)
{
    if (question == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    const uint32_t id = question->GetId();
    // The question and its responses go together.
    if (!KVMDatabase->BeginWrite()) return false;
    bool deleted = false;
    {
        KVMStatement responses(u"DELETE FROM [QUESTION_RESPONSE] WHERE QuestionID=?");
        deleted = responses && responses->BindInt(0, static_cast<int32_t>(id)) && responses->Run();
    }
    if (deleted) {
        KVMStatement remove(u"DELETE FROM [QUESTION] WHERE ID=?");
        deleted = remove && remove->BindInt(0, static_cast<int32_t>(id)) && remove->Run();
    }
    if (!deleted) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    if (KVMManager_ != nullptr)
        KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_QUESTION_DELETED, this, question);
    if (!KVMDatabase->CommitWrite()) return false;
    m_questionList.clear();
    if (KVMManager_ != nullptr) {
        KVMManager_->ForgetQuestion(id);
        // Cached responses may name the deleted question.
        KVMManager_->ClearResponses();
    }
    return true;
}

bool KVMSessionImpl::ReadQuestions()
{
    if (!m_questionList.empty()) return true;
    std::vector<uint32_t> ids;
    {
        KVMStatement select(u"SELECT ID FROM [QUESTION] WHERE SessionID=?");
        if (!select || !select->BindInt(0, static_cast<int32_t>(m_id)) || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t id = -1;
            if (!select->GetInt(0, &id)) id = -1;
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    for (uint32_t id : ids) {
        KDKPtr<KVMQuestion> question;
        if (GetQuestion(id, &question)) m_questionList.push_back(question);
    }
    return true;
}

bool KVMSessionImpl::GetQuestions(KOSList** out, uint32_t)
{
    *out = nullptr;
    KVMLock lock;
    ReadQuestions();
    return KVMListOf(m_questionList, out);
}

void KVMSessionImpl::ResetQuestions()
{
    KVMLock lock;
    m_questionList.clear();
}

bool KVMSessionImpl::GetClass(KVMClass** out)
{
    *out = nullptr;
    KVMLock lock;
    if (!m_class.IsValid()) {
        int32_t classId = -1;
        if (!KVMGetInt(kTable, u"ClassID", m_id, &classId)) classId = -1;
        if (classId != -1 && KVMManager_ != nullptr) KVMManager_->GetClass(static_cast<uint32_t>(classId), &m_class);
    }
    if (!m_class.IsValid()) return false;
    m_class->AddRef();
    *out = m_class.Get();
    return true;
}

bool KVMSessionImpl::GetPoints(float* points, bool* fromQuestions)
{
    KVMLock lock;
    *points = 0;
    ReadQuestions();
    if (!m_questionList.empty()) {
        if (fromQuestions != nullptr) *fromQuestions = true;
        float sum = 0;
        for (const KDKPtr<KVMQuestion>& question : m_questionList) {
            int32_t mask = 0;
            float weight = 0;
            if (question->GetCorrectAnswer(&mask) && mask != 0 && question->GetWeight(&weight)) sum += weight;
        }
        *points = sum;
        return true;
    }
    double stored = 0;
    if (!KVMGetDouble(kTable, u"Points", m_id, &stored)) return false;
    *points = static_cast<float>(stored);
    if (fromQuestions != nullptr) *fromQuestions = false;
    return true;
}

bool KVMSessionImpl::SetPoints(float points)
{
    KVMLock lock;
    ReadQuestions();
    if (!m_questionList.empty()) return false;
    if (!KVMSetDouble(kTable, u"Points", m_id, points)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_POINTS, this);
    return true;
}

bool KVMSessionImpl::SetScore(KVMStudent* student, float score)
{
    if (student == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    // The old score and the new one change together: a failed insert keeps the old score.
    if (!KVMDatabase->BeginWrite()) return false;
    bool ok = false;
    {
        KVMStatement remove(u"DELETE FROM [SESSION_STUDENT_SCORE] WHERE SessionID=? AND StudentID=?");
        ok = remove && remove->BindInt(0, static_cast<int32_t>(m_id)) &&
             remove->BindInt(1, static_cast<int32_t>(student->GetId())) && remove->Run();
    }
    const bool clearing = score == -1.0f;
    if (ok && !clearing) {
        KVMStatement insert(
            u"INSERT INTO [SESSION_STUDENT_SCORE] ( [SessionID], [StudentID], [Score] ) VALUES( ?, ?, ? )");
        ok = insert && insert->BindInt(0, static_cast<int32_t>(m_id)) &&
             insert->BindInt(1, static_cast<int32_t>(student->GetId())) && insert->BindDouble(2, score) &&
             insert->Run();
    }
    if (!ok) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    if (!clearing) {
        // A stored score means the student took part: an absent or missing attendance becomes present.
        KDKPtr<KVMClass> owner;
        if (GetClass(&owner)) {
            KOS_DATETIME day{};
            GetDate(&day);
            int32_t attendance = 0;
            if (!student->GetAttendance(day, owner.Get(), &attendance) || attendance == KVM_ATTENDANCE_ABSENT)
                student->SetAttendance(day, owner.Get(), KVM_ATTENDANCE_PRESENT);
        }
    }
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_SESSION, KVM_SESSION_SCORE, this, student);
    return KVMDatabase->CommitWrite();
}

bool KVMSessionImpl::ScorableWeight(double* weight)
{
    KVMStatement select(u"SELECT sum(Weight) FROM [QUESTION] WHERE QUESTION.CorrectAnswer != 0 AND SessionID = ?");
    return select && select->BindInt(0, static_cast<int32_t>(m_id)) && select->Run() && select->NextRow() &&
           select->GetDouble(0, weight);
}

bool KVMSessionImpl::GetScore(KVMStudent* student, float* score, float* points, int32_t* time, bool* computed)
{
    if (student == nullptr) return false;
    KVMLock lock;
    *score = 0;
    *points = 0;
    if (computed != nullptr) *computed = false;
    double stored = 0;
    bool hasStored = false;
    {
        KVMStatement select(u"SELECT Score FROM [SESSION_STUDENT_SCORE] WHERE SessionID=? AND StudentID=?");
        hasStored = select && select->BindInt(0, static_cast<int32_t>(m_id)) &&
                    select->BindInt(1, static_cast<int32_t>(student->GetId())) && select->Run() &&
                    select->GetDouble(0, &stored);
    }
    if (hasStored) {
        *score = static_cast<float>(stored);
        if (!GetPoints(points, nullptr)) {
            *points = 100.0f;
            SetPoints(100.0f);
        }
        *time = 0;
        return true;
    }
    KDKPtr<KVMClass> owner;
    KOS_DATETIME day{};
    if (!GetClass(&owner) || !GetDate(&day)) return false;
    const std::u16string text = KVMFormatDay(day);
    {
        KVMStatement select(
            u"SELECT sum((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION.Weight ), "
            u"sum((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION_RESPONSE.ResponseTime ) "
            u"FROM QUESTION_RESPONSE, QUESTION, STUDENT_ATTENDANCE WHERE QUESTION_RESPONSE.QuestionID = QUESTION.ID "
            u"AND QUESTION.SessionID = ? AND QUESTION_RESPONSE.StudentID = ? AND STUDENT_ATTENDANCE.StudentID = ?  AND "
            u"STUDENT_ATTENDANCE.Date=? AND STUDENT_ATTENDANCE.ClassID = ? AND ( STUDENT_ATTENDANCE.Attendance=1 OR "
            u"STUDENT_ATTENDANCE.Attendance=2 )");
        const int32_t studentId = static_cast<int32_t>(student->GetId());
        double sum = 0;
        int32_t spent = 0;
        if (!select || !select->BindInt(0, static_cast<int32_t>(m_id)) || !select->BindInt(1, studentId) ||
            !select->BindInt(2, studentId) || !select->BindText(3, text.c_str()) ||
            !select->BindInt(4, static_cast<int32_t>(owner->GetId())) || !select->Run() || !select->NextRow() ||
            !select->GetDouble(0, &sum) || !select->GetInt(1, &spent))
            return false;
        *score = static_cast<float>(sum);
        *time = spent;
    }
    double weight = 0;
    if (!ScorableWeight(&weight)) return false;
    *points = static_cast<float>(weight);
    if (*points > -0.0001f && *points < 0.0001f) return false;
    if (computed != nullptr) *computed = true;
    return true;
}

bool KVMSessionImpl::GetScores(std::unordered_map<uint32_t, Score>& out)
{
    KVMLock lock;
    out.clear();
    const int32_t sessionId = static_cast<int32_t>(m_id);
    {
        KVMStatement select(u"SELECT StudentID, Score FROM [SESSION_STUDENT_SCORE] WHERE SessionID=?");
        if (!select || !select->BindInt(0, sessionId) || !select->Run()) return false;
        while (select->NextRow()) {
            int32_t student = 0;
            double stored = 0;
            if (select->GetInt(0, &student) && select->GetDouble(1, &stored))
                out[static_cast<uint32_t>(student)] = {static_cast<float>(stored), 0, 0};
        }
    }
    if (!out.empty()) {
        float points = 0;
        if (!GetPoints(&points, nullptr)) {
            points = 100.0f;
            SetPoints(100.0f);
        }
        for (auto& entry : out) entry.second.points = points;
    }
    // The computed scores of the students present that day who answered, one row a student.
    KDKPtr<KVMClass> owner;
    KOS_DATETIME day{};
    double weight = 0;
    if (!GetClass(&owner) || !GetDate(&day) || !ScorableWeight(&weight)) return true;
    const float points = static_cast<float>(weight);
    if (points > -0.0001f && points < 0.0001f) return true;
    const std::u16string text = KVMFormatDay(day);
    KVMStatement select(
        u"SELECT QUESTION_RESPONSE.StudentID, "
        u"sum((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION.Weight ), "
        u"sum((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION_RESPONSE.ResponseTime ) "
        u"FROM QUESTION_RESPONSE, QUESTION, STUDENT_ATTENDANCE WHERE QUESTION_RESPONSE.QuestionID = QUESTION.ID "
        u"AND QUESTION.SessionID = ? AND STUDENT_ATTENDANCE.StudentID = QUESTION_RESPONSE.StudentID AND "
        u"STUDENT_ATTENDANCE.Date=? AND STUDENT_ATTENDANCE.ClassID = ? AND ( STUDENT_ATTENDANCE.Attendance=1 OR "
        u"STUDENT_ATTENDANCE.Attendance=2 ) GROUP BY QUESTION_RESPONSE.StudentID");
    if (!select || !select->BindInt(0, sessionId) || !select->BindText(1, text.c_str()) ||
        !select->BindInt(2, static_cast<int32_t>(owner->GetId())) || !select->Run())
        return true;
    while (select->NextRow()) {
        int32_t student = 0, spent = 0;
        double sum = 0;
        // A stored score comes first, as in GetScore.
        if (!select->GetInt(0, &student) || out.count(static_cast<uint32_t>(student)) != 0 ||
            !select->GetDouble(1, &sum) || !select->GetInt(2, &spent))
            continue;
        out[static_cast<uint32_t>(student)] = {static_cast<float>(sum), points, spent};
    }
    return true;
}

bool KVMSessionImpl::GetAverageScore(float* score, float* points)
{
    KVMLock lock;
    KDKPtr<KVMClass> owner;
    KOS_DATETIME day{};
    if (!GetClass(&owner) || !GetDate(&day)) return false;
    const std::u16string text = KVMFormatDay(day);
    const int32_t classId = static_cast<int32_t>(owner->GetId());
    const int32_t sessionId = static_cast<int32_t>(m_id);
    KVMSessionFigures figures;
    {
        KVMStatement select(
            u"SELECT COUNT(*) FROM CLASS_STUDENT, STUDENT_ATTENDANCE WHERE CLASS_STUDENT.ClassID=? AND "
            u"CLASS_STUDENT.StudentID = STUDENT_ATTENDANCE.StudentID AND STUDENT_ATTENDANCE.ClassID=? AND "
            u"STUDENT_ATTENDANCE.Date=? AND ( STUDENT_ATTENDANCE.Attendance=1 OR STUDENT_ATTENDANCE.Attendance=2 ) AND "
            u"CLASS_STUDENT.StudentID NOT IN (SELECT StudentID FROM SESSION_STUDENT_SCORE WHERE SessionID=? )");
        if (select && select->BindInt(0, classId) && select->BindInt(1, classId) && select->BindText(2, text.c_str()) &&
            select->BindInt(3, sessionId) && select->Run() && select->NextRow())
            select->GetInt(0, &figures.present);
    }
    if (figures.present != 0) {
        KVMStatement select(
            u"SELECT sum((( QUESTION_RESPONSE.Response & QUESTION.CorrectAnswer ) != 0) * QUESTION.Weight ) FROM "
            u"QUESTION_RESPONSE, QUESTION WHERE QUESTION_RESPONSE.QuestionID = QUESTION.ID AND QUESTION.SessionID = ? "
            u"AND QUESTION_RESPONSE.StudentID IN ( SELECT CLASS_STUDENT.StudentID FROM CLASS_STUDENT, "
            u"STUDENT_ATTENDANCE WHERE CLASS_STUDENT.ClassID=? AND CLASS_STUDENT.StudentID = "
            u"STUDENT_ATTENDANCE.StudentID AND STUDENT_ATTENDANCE.ClassID=? AND STUDENT_ATTENDANCE.Date=? AND ( "
            u"STUDENT_ATTENDANCE.Attendance=1 OR STUDENT_ATTENDANCE.Attendance=2 ) ) AND QUESTION_RESPONSE.StudentID "
            u"NOT IN (SELECT StudentID FROM SESSION_STUDENT_SCORE WHERE SessionID=?)");
        figures.earnedRead = select && select->BindInt(0, sessionId) && select->BindInt(1, classId) &&
                             select->BindInt(2, classId) && select->BindText(3, text.c_str()) &&
                             select->BindInt(4, sessionId) && select->Run() && select->NextRow() &&
                             select->GetDouble(0, &figures.earned);
    }
    {
        KVMStatement select(u"SELECT count(*), sum(Score) from SESSION_STUDENT_SCORE WHERE SessionID = ?");
        figures.stored = select && select->BindInt(0, sessionId) && select->Run() && select->NextRow() &&
                         select->GetInt(0, &figures.storedCount) && select->GetDouble(1, &figures.storedSum);
    }
    // The weight matters only to scores read.
    figures.weighted = (figures.earnedRead || figures.stored) && ScorableWeight(&figures.weight);
    if (figures.stored) {
        figures.possible = figures.weight;
        if (!figures.weighted && !KVMGetDouble(kTable, u"Points", m_id, &figures.possible)) {
            figures.possible = 100.0;
            SetPoints(100.0f);
        }
    }
    return KVMAverageOfSession(figures, score, points);
}

bool KVMAverageOfSession(const KVMSessionFigures& figures, float* score, float* points)
{
    int32_t count = 0;
    double scoreSum = 0, pointsSum = 0;
    bool result = false;
    if (figures.present != 0) {
        count += figures.present;
        if (figures.earnedRead && figures.weighted) {
            scoreSum += figures.earned;
            pointsSum += figures.present * figures.weight;
            result = true;
        }
    }
    if (figures.stored) {
        count += figures.storedCount;
        scoreSum += figures.storedSum;
        pointsSum += figures.storedCount * figures.possible;
        result = true;
    }
    if (count != 0) {
        *score = static_cast<float>(scoreSum) / static_cast<float>(count);
        *points = static_cast<float>(pointsSum) / static_cast<float>(count);
    }
    return result;
}

bool KVMSessionImpl::LoadStudentResponses(uint32_t studentId, KVMManagerImpl::Responses& record)
{
    KVMLock lock;
    record.byQuestion.clear();
    KVMStatement select(u"SELECT QuestionID, Response, ResponseTime from QUESTION_RESPONSE WHERE StudentID = ? AND "
                        u"QuestionID IN (SELECT ID from QUESTION WHERE sessionID = ?)");
    if (!select || !select->BindInt(0, static_cast<int32_t>(studentId)) ||
        !select->BindInt(1, static_cast<int32_t>(m_id)) || !select->Run())
        return false;
    while (select->NextRow()) {
        int32_t question = 0, response = 0, time = 0;
        if (!select->GetInt(0, &question) || !select->GetInt(1, &response) || !select->GetInt(2, &time)) {
            record.byQuestion.clear();
            return false;
        }
        record.byQuestion[static_cast<uint32_t>(question)] = {response, time};
    }
    return true;
}

bool KVMSessionImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KVMSessionImpl::LoadResponses(std::unordered_map<uint32_t, KVMManagerImpl::Responses>& out)
{
    KVMLock lock;
    out.clear();
    KVMStatement select(u"SELECT StudentID, QuestionID, Response, ResponseTime from QUESTION_RESPONSE WHERE "
                        u"QuestionID IN (SELECT ID from QUESTION WHERE sessionID = ?)");
    if (!select || !select->BindInt(0, static_cast<int32_t>(m_id)) || !select->Run()) return false;
    while (select->NextRow()) {
        int32_t student = 0, question = 0, response = 0, time = 0;
        if (!select->GetInt(0, &student) || !select->GetInt(1, &question) || !select->GetInt(2, &response) ||
            !select->GetInt(3, &time)) {
            out.clear();
            return false;
        }
        out[static_cast<uint32_t>(student)].byQuestion[static_cast<uint32_t>(question)] = {response, time};
    }
    return true;
}
