// The vote model: classes, students, sessions, questions and responses kept in the gradebook
// database that every program of a desktop shares. The manager (a root service) hands out one
// object per database row and process; the objects keep only their row id and read or write the
// database on every call. Every change is announced as an event of the vote model's type on the
// manager's event source, which the message object "KVMManager" shares with every process.
//
// Texts are NUL-terminated UTF-16. Out values carry one reference for the caller; on failure an
// out object is null and a number is left as it was unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

class KGSImage;

KOS_DEFINE_ID(IID_KVMManager, "{CB0D04CE-6487-4BF1-9E7D-CDDD4BC6930F}");
KOS_DEFINE_ID(IID_KVMClass, "{A18779A6-7FF1-42F7-9AAC-81315B88B581}");
KOS_DEFINE_ID(IID_KVMStudent, "{BE9C4A33-C676-4DFE-BAE1-174926B2BE2D}");
KOS_DEFINE_ID(IID_KVMSession, "{2B549D4A-C057-4BAC-9902-E532A44426E6}");
KOS_DEFINE_ID(IID_KVMQuestion, "{11F7F68E-C582-4F0E-8856-52907BAE5C96}");
// The event type of the vote model (KOSEventFactory::GetEventType).
KOS_DEFINE_ID(KVM_EVENT_TYPE, "{C5FB7FDF-A786-4A74-8710-95FEBAFAC1DA}");

// Event groups and codes (KOSMakeEventCode(type, group, code)).
inline constexpr uint32_t KVM_GROUP_MANAGER = 0;  // 0 class created, 1 class deleted, 2 student created, 3 student deleted
inline constexpr uint32_t KVM_GROUP_CLASS = 1;    // 0 name, 1 student added, 2 removed, 3 handset, 4 session created, 5 deleted
inline constexpr uint32_t KVM_GROUP_STUDENT = 2;  // 0-10 a field (StudentID ... Country), 11 attendance set
inline constexpr uint32_t KVM_GROUP_SESSION = 3;  // 0 name, 1 type, 2 weight, 3 score, 4 question created, 5 deleted, 6 points
inline constexpr uint32_t KVM_GROUP_QUESTION = 4; // 0 type, 1 text, 2 answers, 3 correct answer, 4 weight, 5 partial credit, 6 image, 7 response
inline constexpr uint32_t KVM_GROUP_PROGRESS = 5; // progress of the serializers

inline constexpr uint32_t KVM_CLASS_CREATED = 0, KVM_CLASS_DELETED = 1, KVM_STUDENT_CREATED = 2, KVM_STUDENT_DELETED = 3;
inline constexpr uint32_t KVM_CLASS_NAME = 0, KVM_CLASS_STUDENT_ADDED = 1, KVM_CLASS_STUDENT_REMOVED = 2,
                          KVM_CLASS_HANDSET = 3, KVM_CLASS_SESSION_CREATED = 4, KVM_CLASS_SESSION_DELETED = 5;
inline constexpr uint32_t KVM_STUDENT_ATTENDANCE = 11;
inline constexpr uint32_t KVM_SESSION_NAME = 0, KVM_SESSION_TYPE = 1, KVM_SESSION_WEIGHT = 2, KVM_SESSION_SCORE = 3,
                          KVM_SESSION_QUESTION_CREATED = 4, KVM_SESSION_QUESTION_DELETED = 5, KVM_SESSION_POINTS = 6;
inline constexpr uint32_t KVM_QUESTION_TYPE = 0, KVM_QUESTION_TEXT = 1, KVM_QUESTION_ANSWERS = 2,
                          KVM_QUESTION_CORRECT_ANSWER = 3, KVM_QUESTION_WEIGHT = 4, KVM_QUESTION_PARTIAL_CREDIT = 5,
                          KVM_QUESTION_IMAGE = 6, KVM_QUESTION_RESPONSE = 7;

// Attendance values.
inline constexpr int32_t KVM_ATTENDANCE_PRESENT = 1, KVM_ATTENDANCE_TARDY = 2, KVM_ATTENDANCE_ABSENT = 3,
                         KVM_ATTENDANCE_EXCUSED = 4;
// Session kinds.
inline constexpr int32_t KVM_SESSION_TEST = 0, KVM_SESSION_HOMEWORK = 0x10000,
                         KVM_SESSION_OTHER = static_cast<int32_t>(0xFFFF0000u);

// Event records. Every object pair is (object, accessor): the accessor asked with 1 answers the
// object (a KVMClass*, KVMStudent*, KVMSession* or KVMQuestion* as the event says). The header's
// context is the sender: the manager's event source, or null for an event rebuilt from the bus.
// A listener adds its own reference to keep an object beyond the event.
struct KVM_OBJECT_EVENT_DATA : KOS_EVENT_DATA {
    void* object;
    KOSEventAccessorProc objectAccessor;
};
struct KVM_TWO_OBJECT_EVENT_DATA : KOS_EVENT_DATA {
    void* first;
    KOSEventAccessorProc firstAccessor;
    void* second;
    KOSEventAccessorProc secondAccessor;
};
struct KVM_ATTENDANCE_EVENT_DATA : KOS_EVENT_DATA {
    void* student;
    KOSEventAccessorProc studentAccessor;
    KOS_DATETIME date;
    void* classObject;
    KOSEventAccessorProc classAccessor;
};
struct KVM_RESPONSE_EVENT_DATA : KOS_EVENT_DATA {
    void* session;
    KOSEventAccessorProc sessionAccessor;
    void* question;
    KOSEventAccessorProc questionAccessor;
    void* student;
    KOSEventAccessorProc studentAccessor;
};

class KVMClass;
class KVMStudent;
class KVMSession;
class KVMQuestion;

// One class's total average score: `classId` is given, the rest is filled in.
struct KVM_CLASS_SCORE {
    uint32_t classId;
    int32_t scored; // 1 when the class's GetTotalAverageScore answers true, else 0
    float score;
    float points;
};

// One member's handset in a class: `studentId` is given, `handset` is filled in (-1 for none).
struct KVM_STUDENT_HANDSET {
    uint32_t studentId;
    int32_t handset;
};

class KVMManager : public KOSInterface {
public:
    virtual bool CreateClass(const char16_t* name, bool hidden, KVMClass** out) = 0;
    virtual bool CreateStudent(const char16_t* firstName, const char16_t* middleName, const char16_t* lastName,
                               bool hidden, KVMStudent** out) = 0;
    virtual bool GetClass(uint32_t id, KVMClass** out) = 0;
    virtual bool GetStudent(uint32_t id, KVMStudent** out) = 0;
    virtual bool DeleteClass(KVMClass* classObject) = 0;
    virtual bool DeleteStudent(KVMStudent* student) = 0;
    virtual bool GetClasses(KOSList** out) = 0;
    virtual bool GetStudents(KOSList** out) = 0;
    // The source every vote event is cast on; false until the module's service has started
    // (the source is that of the message object "KVMManager").
    virtual bool GetEventSource(KOSEventSource** out) = 0;
    // The total average scores of `count` classes, each as that class's GetTotalAverageScore
    // gives it, read in one pass over the gradebook's sessions instead of one series of queries
    // per session. A class that is not in the gradebook gets scored 0. False (the records left
    // as they were) when the gradebook could not be read.
    virtual bool GetTotalAverageScores(KVM_CLASS_SCORE* scores, uint32_t count) = 0;
    // The handsets of `count` students in a class, each as that class's GetHandset gives it, read
    // in one query instead of one per student. A student who is not a member, or has no handset,
    // gets -1. False (the records left as they were) when the gradebook could not be read.
    virtual bool GetHandsets(KVMClass* classObject, KVM_STUDENT_HANDSET* handsets, uint32_t count) = 0;
    // Runs `change` as one write of the gradebook: what it changes through the model is kept when
    // it answers true and the write commits, else none of it is (its events are not cast and the
    // model's objects read the rows as they were). The model stays locked for this process while
    // it runs. False when `change` answered false or the write could not be made.
    virtual bool WriteAsOne(bool (*change)(void* context), void* context) = 0;
};

class KVMClass : public KOSInterface {
public:
    virtual uint32_t GetId() = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool SetName(const char16_t* name) = 0;
    virtual bool IsHidden() = 0;
    virtual bool AddStudent(KVMStudent* student) = 0;
    virtual bool RemoveStudent(KVMStudent* student) = 0;
    virtual bool GetStudents(KOSList** out, uint32_t flag) = 0;
    // Days with attendance in the class, each once, as 16-byte KOSData of a KOS_DATETIME.
    virtual bool GetAttendanceDates(KOSList** out, uint32_t flag) = 0;
    virtual bool CreateSession(const char16_t* name, int32_t type, KOS_DATETIME date, KVMSession** out) = 0;
    virtual bool CreateSessionNow(const char16_t* name, int32_t type, KVMSession** out) = 0;
    virtual bool GetSession(uint32_t id, KVMSession** out) = 0;
    // The class's sessions in date order.
    virtual bool GetSessions(KOSList** out, uint32_t flag) = 0;
    virtual bool DeleteSession(KVMSession* session) = 0;
    // -1 clears the handset.
    virtual bool SetHandset(KVMStudent* student, int32_t handset) = 0;
    virtual bool GetHandset(KVMStudent* student, int32_t* out) = 0;
    // Add to the outs, which the caller zeroes.
    virtual bool GetTotalAverageScore(float* score, float* points) = 0;
    virtual bool GetStudentTotalScore(KVMStudent* student, float* score, float* points) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KVMStudent : public KOSInterface {
public:
    virtual uint32_t GetId() = 0;
    virtual bool GetStudentID(int32_t* out) = 0;
    // -1 clears the number.
    virtual bool SetStudentID(int32_t id) = 0;
    virtual bool IsHidden() = 0;
    virtual bool GetFirstName(KOSString** out) = 0;
    virtual bool GetMiddleName(KOSString** out) = 0;
    virtual bool GetLastName(KOSString** out) = 0;
    virtual bool GetGender(int32_t* out) = 0;
    virtual bool GetBirthdate(KOS_DATETIME* out) = 0;
    virtual bool GetAddress(KOSString** out) = 0;
    virtual bool GetCity(KOSString** out) = 0;
    virtual bool GetState(KOSString** out) = 0;
    virtual bool GetZipcode(KOSString** out) = 0;
    virtual bool GetCountry(KOSString** out) = 0;
    virtual bool SetFirstName(const char16_t* text) = 0;
    virtual bool SetMiddleName(const char16_t* text) = 0;
    virtual bool SetLastName(const char16_t* text) = 0;
    virtual bool SetGender(int32_t gender) = 0;
    virtual bool SetBirthdate(KOS_DATETIME date) = 0;
    virtual bool SetAddress(const char16_t* text) = 0;
    virtual bool SetCity(const char16_t* text) = 0;
    virtual bool SetState(const char16_t* text) = 0;
    virtual bool SetZipcode(const char16_t* text) = 0;
    virtual bool SetCountry(const char16_t* text) = 0;
    // 0 removes the day's attendance in the class.
    virtual bool SetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t value) = 0;
    virtual bool GetAttendanceDates(KVMClass* classObject, KOSList** out, uint32_t reserved) = 0;
    virtual bool GetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t* out) = 0;
    virtual bool GetClasses(KOSList** out, uint32_t reserved) = 0;
    // Sessions with a stored score or a response of the student.
    virtual bool GetSessions(KOSList** out, uint32_t reserved) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KVMSession : public KOSInterface {
public:
    virtual uint32_t GetId() = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool SetName(const char16_t* name) = 0;
    virtual bool GetDate(KOS_DATETIME* out) = 0;
    virtual bool GetType(int32_t* out) = 0;
    virtual bool SetType(int32_t type) = 0;
    virtual bool GetWeight(int32_t* out) = 0;
    virtual bool SetWeight(int32_t weight) = 0;
    virtual bool CreateQuestion(int32_t type, KVMQuestion** out) = 0;
    virtual bool GetQuestion(uint32_t id, KVMQuestion** out) = 0;
    virtual bool DeleteQuestion(KVMQuestion* question) = 0;
    virtual bool GetQuestions(KOSList** out, uint32_t reserved) = 0;
    virtual bool GetClass(KVMClass** out) = 0;
    // fromQuestions may be null.
    virtual bool GetPoints(float* points, bool* fromQuestions) = 0;
    virtual bool SetPoints(float points) = 0;
    // -1.0 removes the stored score.
    virtual bool SetScore(KVMStudent* student, float score) = 0;
    // computed may be null.
    virtual bool GetScore(KVMStudent* student, float* score, float* points, int32_t* time, bool* computed) = 0;
    virtual bool GetAverageScore(float* score, float* points) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KVMQuestion : public KOSInterface {
public:
    virtual uint32_t GetId() = 0;
    virtual int32_t GetType() = 0;
    virtual bool GetText(KOSString** out) = 0;
    // Answer texts 1 to 5 as KOSString; an unset answer before a later one is an empty text.
    virtual bool GetAnswers(KOSArray** out) = 0;
    virtual bool GetCorrectAnswer(int32_t* out) = 0;
    virtual bool GetWeight(float* out) = 0;
    virtual bool AllowsPartialCredit() = 0;
    virtual bool SetType(int32_t type) = 0;
    virtual bool SetText(const char16_t* text) = 0;
    virtual bool SetAnswers(KOSArray* answers) = 0;
    virtual bool SetCorrectAnswer(int32_t mask) = 0;
    virtual bool SetWeight(float weight) = 0;
    virtual bool SetAllowPartialCredit(bool allow) = 0;
    virtual bool GetImage(KGSImage** out) = 0;
    virtual bool SetImage(KGSImage* image) = 0;
    virtual bool GetSession(KVMSession** out) = 0;
    virtual int32_t GetResponseCount() = 0;
    virtual bool SetResponse(KVMStudent* student, int32_t response, int32_t time) = 0;
    virtual bool GetResponse(KVMStudent* student, int32_t* response, int32_t* time) = 0;
    virtual bool GetPoints(KVMStudent* student, float* points, float* weight) = 0;
    virtual bool GetAveragePoints(float* points, float* weight) = 0;
    virtual bool GetAnswerStatistics(int32_t mask, int32_t* chosen, int32_t* responded) = 0;
};
