// The vote model's objects: the manager with its per-kind caches and its bus object, and the
// class, student, session and question of one database row each.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KVMNotification.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"
#include "kvm/KVMModel.h"

// The count of the vote objects: 1 at creation, deleted at 0; answers its own id and
// IID_KOSInterface.
template <class Interface, const GUID& Id>
class KVMRefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override
    {
        const uint32_t n = --m_refCount;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        *out = nullptr;
        if (id == nullptr || (*id != Id && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<Interface*>(this);
        return true;
    }

protected:
    virtual ~KVMRefCounted() = default;

private:
    std::atomic<uint32_t> m_refCount{1};
};

class KVMClassImpl;
class KVMStudentImpl;
class KVMSessionImpl;
class KVMQuestionImpl;

class KVMManagerImpl final : public KVMRefCounted<KVMManager, IID_KVMManager>, public KOSMessageObjectCallback {
public:
    KVMManagerImpl(uint32_t eventType);

    bool CreateClass(const char16_t* name, bool hidden, KVMClass** out) override;
    bool CreateStudent(const char16_t* firstName, const char16_t* middleName, const char16_t* lastName, bool hidden,
                       KVMStudent** out) override;
    bool GetClass(uint32_t id, KVMClass** out) override;
    bool GetStudent(uint32_t id, KVMStudent** out) override;
    bool DeleteClass(KVMClass* classObject) override;
    bool DeleteStudent(KVMStudent* student) override;
    bool GetClasses(KOSList** out) override;
    bool GetStudents(KOSList** out) override;
    bool GetEventSource(KOSEventSource** out) override;
    bool GetTotalAverageScores(KVM_CLASS_SCORE* scores, uint32_t count) override;
    bool GetHandsets(KVMClass* classObject, KVM_STUDENT_HANDSET* handsets, uint32_t count) override;
    bool WriteAsOne(bool (*change)(void* context), void* context) override;

    bool GetSessionById(uint32_t id, KVMSession** out);
    bool GetQuestionById(uint32_t id, KVMQuestion** out);
    void CacheSession(KVMSessionImpl* session);
    void CacheQuestion(KVMQuestionImpl* question);
    void ForgetSession(uint32_t id) { m_sessions.erase(id); }
    void ForgetQuestion(uint32_t id) { m_questions.erase(id); }

    // The message object "KVMManager": the host in the process that hosts the message bus, a
    // client elsewhere; its source becomes the manager's event source.
    bool CreateBusObject(bool host);
    void ReleaseBusObject();

    // Events of the vote model on the manager's source; inside a write transaction they wait
    // for its outermost commit. Each answers whether the event was cast (or kept for the commit).
    bool CastEvent(uint32_t group, uint32_t code, KOSInterface* object);
    bool CastEvent(uint32_t group, uint32_t code, KOSInterface* first, KOSInterface* second);
    bool CastAttendanceEvent(KVMStudent* student, const KOS_DATETIME& date, KVMClass* classObject);
    bool CastResponseEvent(KVMSession* session, KVMQuestion* question, KVMStudent* student);
    void MarkPending() { m_pendingMarks.push_back(m_pending.size()); }
    void KeepPending() { if (!m_pendingMarks.empty()) m_pendingMarks.pop_back(); }
    void DropPending();
    void CastPending();

    // The response cache: one record per student, for one session at a time.
    struct Responses {
        std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> byQuestion; // response, time
    };
    bool LookupResponse(uint32_t sessionId, uint32_t studentId, uint32_t questionId, int32_t* response, int32_t* time);
    void ClearResponses() { m_responses.clear(); m_responseSession = 0; }

    uint32_t EventType() const { return m_eventType; }

    // KOSMessageObjectCallback: the object has no values; events become records and back.
    bool SetValue(uint32_t, const void*, uint32_t) override { return false; }
    bool GetValue(uint32_t, KOSData** out) override { *out = nullptr; return false; }
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    // The record of a vote event (kind -1 for events of another type or outside the table).
    KVM_NOTIFICATION RecordOf(KOSEvent* event);

private:
    ~KVMManagerImpl() override;

    // A new event of the layout the (group, code) pair uses, holding references to its objects
    // until it is dispatched.
    bool BuildEvent(void* sender, uint32_t group, uint32_t code, KOSInterface* a, KOSInterface* b, KOSInterface* c,
                    const KOS_DATETIME* date, KOSEvent** out);
    bool Cast(KOSEvent* event);
    // After an undone write: the object caches as they were before it, every held list and value
    // read again from the rows.
    struct Caches;
    void RestoreCaches(Caches& before);

    uint32_t m_eventType;
    std::unordered_map<uint32_t, KDKPtr<KVMClassImpl>> m_classes;
    std::unordered_map<uint32_t, KDKPtr<KVMStudentImpl>> m_students;
    std::unordered_map<uint32_t, KDKPtr<KVMSessionImpl>> m_sessions;
    std::unordered_map<uint32_t, KDKPtr<KVMQuestionImpl>> m_questions;
    std::unordered_map<uint32_t, Responses> m_responses;
    uint32_t m_responseSession = 0;
    KDKPtr<KOSMessageObject> m_busObject;
    KDKPtr<KOSEventSource> m_source;
    std::vector<KDKPtr<KOSEvent>> m_pending;
    std::vector<size_t> m_pendingMarks;
};

// The module-wide manager; null outside the module's life.
extern KVMManagerImpl* KVMManager_;

class KVMClassImpl final : public KVMRefCounted<KVMClass, IID_KVMClass> {
public:
    explicit KVMClassImpl(uint32_t id);

    uint32_t GetId() override { return m_id; }
    bool GetName(KOSString** out) override;
    bool SetName(const char16_t* name) override;
    bool IsHidden() override;
    bool AddStudent(KVMStudent* student) override;
    bool RemoveStudent(KVMStudent* student) override;
    bool GetStudents(KOSList** out, uint32_t flag) override;
    bool GetAttendanceDates(KOSList** out, uint32_t flag) override;
    bool CreateSession(const char16_t* name, int32_t type, KOS_DATETIME date, KVMSession** out) override;
    bool CreateSessionNow(const char16_t* name, int32_t type, KVMSession** out) override;
    bool GetSession(uint32_t id, KVMSession** out) override;
    bool GetSessions(KOSList** out, uint32_t flag) override;
    bool DeleteSession(KVMSession* session) override;
    bool SetHandset(KVMStudent* student, int32_t handset) override;
    bool GetHandset(KVMStudent* student, int32_t* out) override;
    bool GetTotalAverageScore(float* score, float* points) override;
    bool GetStudentTotalScore(KVMStudent* student, float* score, float* points) override;
    bool GetEventSource(KOSEventSource** out) override;

    KOSEventSource* Source() const { return m_source.Get(); }
    // Forgets the held member list (a write that changed it was undone).
    void ForgetMembers() { m_members.clear(); }

private:
    ~KVMClassImpl() override;

    uint32_t m_id;
    KDKPtr<KOSEventSource> m_source;
    std::vector<KDKPtr<KVMStudent>> m_members;
};

class KVMStudentImpl final : public KVMRefCounted<KVMStudent, IID_KVMStudent> {
public:
    explicit KVMStudentImpl(uint32_t id);

    uint32_t GetId() override { return m_id; }
    bool GetStudentID(int32_t* out) override;
    bool SetStudentID(int32_t id) override;
    bool IsHidden() override;
    bool GetFirstName(KOSString** out) override;
    bool GetMiddleName(KOSString** out) override;
    bool GetLastName(KOSString** out) override;
    bool GetGender(int32_t* out) override;
    bool GetBirthdate(KOS_DATETIME* out) override;
    bool GetAddress(KOSString** out) override;
    bool GetCity(KOSString** out) override;
    bool GetState(KOSString** out) override;
    bool GetZipcode(KOSString** out) override;
    bool GetCountry(KOSString** out) override;
    bool SetFirstName(const char16_t* text) override;
    bool SetMiddleName(const char16_t* text) override;
    bool SetLastName(const char16_t* text) override;
    bool SetGender(int32_t gender) override;
    bool SetBirthdate(KOS_DATETIME date) override;
    bool SetAddress(const char16_t* text) override;
    bool SetCity(const char16_t* text) override;
    bool SetState(const char16_t* text) override;
    bool SetZipcode(const char16_t* text) override;
    bool SetCountry(const char16_t* text) override;
    bool SetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t value) override;
    bool GetAttendanceDates(KVMClass* classObject, KOSList** out, uint32_t reserved) override;
    bool GetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t* out) override;
    bool GetClasses(KOSList** out, uint32_t reserved) override;
    bool GetSessions(KOSList** out, uint32_t reserved) override;
    bool GetEventSource(KOSEventSource** out) override;

    KOSEventSource* Source() const { return m_source.Get(); }

private:
    ~KVMStudentImpl() override;
    bool SetText(const char16_t* column, const char16_t* text, uint32_t code);

    uint32_t m_id;
    KDKPtr<KOSEventSource> m_source;
};

class KVMSessionImpl final : public KVMRefCounted<KVMSession, IID_KVMSession> {
public:
    explicit KVMSessionImpl(uint32_t id);

    uint32_t GetId() override { return m_id; }
    bool GetName(KOSString** out) override;
    bool SetName(const char16_t* name) override;
    bool GetDate(KOS_DATETIME* out) override;
    bool GetType(int32_t* out) override;
    bool SetType(int32_t type) override;
    bool GetWeight(int32_t* out) override;
    bool SetWeight(int32_t weight) override;
    bool CreateQuestion(int32_t type, KVMQuestion** out) override;
    bool GetQuestion(uint32_t id, KVMQuestion** out) override;
    bool DeleteQuestion(KVMQuestion* question) override;
    bool GetQuestions(KOSList** out, uint32_t reserved) override;
    bool GetClass(KVMClass** out) override;
    bool GetPoints(float* points, bool* fromQuestions) override;
    bool SetPoints(float points) override;
    bool SetScore(KVMStudent* student, float score) override;
    bool GetScore(KVMStudent* student, float* score, float* points, int32_t* time, bool* computed) override;
    bool GetAverageScore(float* score, float* points) override;
    bool GetEventSource(KOSEventSource** out) override;

    // A student's score, total and time as GetScore gives them.
    struct Score {
        float score = 0, points = 0;
        int32_t time = 0;
    };
    // Every student's score in this session at once, keyed by the student's id, as GetScore gives
    // them one at a time (a student GetScore fails for is left out); false when the stored scores
    // cannot be read. One query for the stored scores and one for the computed ones.
    bool GetScores(std::unordered_map<uint32_t, Score>& out);
    // Forgets the held question list (another process changed the questions).
    void ResetQuestions();
    // One student's responses in this session; false when a row cannot be read.
    bool LoadStudentResponses(uint32_t studentId, KVMManagerImpl::Responses& record);
    // Every student's responses in this session, keyed by the student's id, in one query; false
    // when a row cannot be read.
    bool LoadResponses(std::unordered_map<uint32_t, KVMManagerImpl::Responses>& out);
    KOSEventSource* Source() const { return m_source.Get(); }
    // Lets go of the session's class and questions (a question holds its session): the manager
    // breaks these cycles when it goes.
    void DropLinks()
    {
        m_questionList.clear();
        m_class.Release();
    }

private:
    ~KVMSessionImpl() override;
    void LoadDate();
    bool ReadQuestions();
    // The sum of the weights of the questions with a correct answer; false when none has one.
    bool ScorableWeight(double* weight);

    uint32_t m_id;
    KDKPtr<KVMClass> m_class;
    KOS_DATETIME m_date{};
    std::vector<KDKPtr<KVMQuestion>> m_questionList;
    KDKPtr<KOSEventSource> m_source;
};

class KVMQuestionImpl final : public KVMRefCounted<KVMQuestion, IID_KVMQuestion> {
public:
    explicit KVMQuestionImpl(uint32_t id);

    uint32_t GetId() override { return m_id; }
    int32_t GetType() override;
    bool GetText(KOSString** out) override;
    bool GetAnswers(KOSArray** out) override;
    bool GetCorrectAnswer(int32_t* out) override;
    bool GetWeight(float* out) override;
    bool AllowsPartialCredit() override;
    bool SetType(int32_t type) override;
    bool SetText(const char16_t* text) override;
    bool SetAnswers(KOSArray* answers) override;
    bool SetCorrectAnswer(int32_t mask) override;
    bool SetWeight(float weight) override;
    bool SetAllowPartialCredit(bool allow) override;
    bool GetImage(KGSImage** out) override;
    bool SetImage(KGSImage* image) override;
    bool GetSession(KVMSession** out) override;
    int32_t GetResponseCount() override;
    bool SetResponse(KVMStudent* student, int32_t response, int32_t time) override;
    bool GetResponse(KVMStudent* student, int32_t* response, int32_t* time) override;
    bool GetPoints(KVMStudent* student, float* points, float* weight) override;
    bool GetAveragePoints(float* points, float* weight) override;
    bool GetAnswerStatistics(int32_t mask, int32_t* chosen, int32_t* responded) override;

    // Forgets the cached correct answer and weight (another process changed the question).
    void ForgetValues() { m_correctKnown = false; m_weightKnown = false; }
    // Lets go of the question's session (the session holds its questions).
    void DropLinks() { m_session.Release(); }

private:
    ~KVMQuestionImpl() override;
    bool Changed(uint32_t code);
    bool ClassStudents(std::vector<KDKPtr<KVMStudent>>& out);

    uint32_t m_id;
    KDKPtr<KVMSession> m_session;
    int32_t m_type = 0;
    bool m_partialCredit = false;
    int32_t m_correct = 0;
    bool m_correctKnown = false;
    double m_weight = 0;
    bool m_weightKnown = false;
};

// One column of one row, read or written under the caller's database lock.
bool KVMGetText(const char16_t* table, const char16_t* column, uint32_t id, KOSString** out);
bool KVMGetInt(const char16_t* table, const char16_t* column, uint32_t id, int32_t* out);
bool KVMGetDouble(const char16_t* table, const char16_t* column, uint32_t id, double* out);
bool KVMSetText(const char16_t* table, const char16_t* column, uint32_t id, const char16_t* text);
bool KVMSetInt(const char16_t* table, const char16_t* column, uint32_t id, int32_t value);
bool KVMSetDouble(const char16_t* table, const char16_t* column, uint32_t id, double value);
bool KVMSetBlob(const char16_t* table, const char16_t* column, uint32_t id, const void* data, uint32_t size);
// A new empty list of the object factory.
bool KVMNewList(KOSList** out);
// A list holding `items`, each with a reference.
template <class T>
bool KVMListOf(const std::vector<KDKPtr<T>>& items, KOSList** out)
{
    if (!KVMNewList(out)) return false;
    for (const KDKPtr<T>& item : items) (*out)->AddTail(item.Get());
    return true;
}
