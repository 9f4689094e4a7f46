#include <cstring>

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

constexpr const char16_t* kTable = u"[STUDENT]";

} // namespace

KVMStudentImpl::KVMStudentImpl(uint32_t id) : m_id(id)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(this, nullptr, &m_source);
}

KVMStudentImpl::~KVMStudentImpl() = default;

bool KVMStudentImpl::GetStudentID(int32_t* out)
{
    KVMLock lock;
    return KVMGetInt(kTable, u"StudentID", m_id, out);
}

bool KVMStudentImpl::SetStudentID(int32_t id)
{
    KVMLock lock;
    const bool ran = id == -1 ? KVMDatabase != nullptr && KVMDatabase->Database().SetNullById(kTable, u"StudentID", m_id)
                              : KVMSetInt(kTable, u"StudentID", m_id, id);
    if (ran && KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_STUDENT, 0, this);
    return ran;
}

bool KVMStudentImpl::IsHidden()
{
    KVMLock lock;
    int32_t hidden = 0;
    return KVMGetInt(kTable, u"Hidden", m_id, &hidden) && (hidden & 0xFF) != 0;
}

bool KVMStudentImpl::GetFirstName(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"FirstName", m_id, out); }
bool KVMStudentImpl::GetMiddleName(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"MiddleName", m_id, out); }
bool KVMStudentImpl::GetLastName(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"LastName", m_id, out); }
bool KVMStudentImpl::GetGender(int32_t* out) { KVMLock lock; return KVMGetInt(kTable, u"Gender", m_id, out); }
bool KVMStudentImpl::GetAddress(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"Address", m_id, out); }
bool KVMStudentImpl::GetCity(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"City", m_id, out); }
bool KVMStudentImpl::GetState(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"State", m_id, out); }
bool KVMStudentImpl::GetZipcode(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"Zipcode", m_id, out); }
bool KVMStudentImpl::GetCountry(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"Country", m_id, out); }

bool KVMStudentImpl::GetBirthdate(KOS_DATETIME* out)
{
    KVMLock lock;
    if (KVMDatabase == nullptr) return false;
    KVMStatement select(KVMDatabase->Database().SelectColumnById(u"Birthdate", kTable, m_id));
    KDKPtr<KOSData> blob;
    // Only a value of the whole record is a birth date; nothing is read past a shorter one.
    if (!select || !select->GetBlob(0, &blob) || !blob.IsValid() || blob->GetSize() < sizeof(KOS_DATETIME)) return false;
    std::memcpy(out, blob->GetBuffer(), sizeof(KOS_DATETIME));
    return true;
}

bool KVMStudentImpl::SetText(const char16_t* column, const char16_t* text, uint32_t code)
{
    KVMLock lock;
    if (!KVMSetText(kTable, column, m_id, text)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_STUDENT, code, this);
    return true;
}

bool KVMStudentImpl::SetFirstName(const char16_t* text) { return SetText(u"FirstName", text, 1); }
bool KVMStudentImpl::SetMiddleName(const char16_t* text) { return SetText(u"MiddleName", text, 2); }
bool KVMStudentImpl::SetLastName(const char16_t* text) { return SetText(u"LastName", text, 3); }
bool KVMStudentImpl::SetAddress(const char16_t* text) { return SetText(u"Address", text, 6); }
bool KVMStudentImpl::SetCity(const char16_t* text) { return SetText(u"City", text, 7); }
bool KVMStudentImpl::SetState(const char16_t* text) { return SetText(u"State", text, 8); }
bool KVMStudentImpl::SetZipcode(const char16_t* text) { return SetText(u"Zipcode", text, 9); }
bool KVMStudentImpl::SetCountry(const char16_t* text) { return SetText(u"Country", text, 10); }

bool KVMStudentImpl::SetGender(int32_t gender)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"Gender", m_id, gender)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_STUDENT, 4, this);
    return true;
}

bool KVMStudentImpl::SetBirthdate(KOS_DATETIME date)
{
    KVMLock lock;
    if (!KVMSetBlob(kTable, u"Birthdate", m_id, &date, sizeof date)) return false;
    if (KVMManager_ != nullptr) KVMManager_->CastEvent(KVM_GROUP_STUDENT, 5, this);
    return true;
}

bool KVMStudentImpl::SetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t value)
{
    if (classObject == nullptr || KVMDatabase == nullptr) return false;
    const std::u16string text = KVMFormatDay(day);
    KVMLock lock;
    // The old day's row and the new one change together: a failed insert keeps the old row.
    if (!KVMDatabase->BeginWrite()) return false;
    bool ok = false;
    {
        KVMStatement remove(u"DELETE FROM [STUDENT_ATTENDANCE] WHERE StudentID=? AND Date=? AND ClassID=?");
        ok = remove && remove->BindInt(0, static_cast<int32_t>(m_id)) && remove->BindText(1, text.c_str()) &&
             remove->BindInt(2, static_cast<int32_t>(classObject->GetId())) && remove->Run();
    }
    if (ok && value != 0) {
        KVMStatement insert(u"INSERT INTO [STUDENT_ATTENDANCE] ( [StudentID], [Date], [ClassID], [Attendance] ) "
                            u"VALUES( ?, ?, ?, ? )");
        ok = insert && insert->BindInt(0, static_cast<int32_t>(m_id)) && insert->BindText(1, text.c_str()) &&
             insert->BindInt(2, static_cast<int32_t>(classObject->GetId())) && insert->BindInt(3, value) &&
             insert->Run();
    }
    if (!ok) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    if (KVMManager_ != nullptr) KVMManager_->CastAttendanceEvent(this, day, classObject);
    return KVMDatabase->CommitWrite();
}

bool KVMStudentImpl::GetAttendanceDates(KVMClass* classObject, KOSList** out, uint32_t)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    KVMStatement select(classObject != nullptr ? u"SELECT Date FROM [STUDENT_ATTENDANCE] WHERE StudentID=? AND ClassID=?"
                                               : u"SELECT Date FROM [STUDENT_ATTENDANCE] WHERE StudentID=?");
    if (!select || !select->BindInt(0, static_cast<int32_t>(m_id)) ||
        (classObject != nullptr && !select->BindInt(1, static_cast<int32_t>(classObject->GetId()))) || !select->Run())
        return true;
    while (select->NextRow()) {
        KDKPtr<KOSString> text;
        if (!select->GetText(0, &text) || !text.IsValid()) continue;
        const KOS_DATETIME date = KVMParseDate(text->GetBuffer());
        KDKPtr<KOSData> data;
        if (KDKObjectFactory->CreateData(&date, sizeof date, true, &data) && data.IsValid()) (*out)->AddTail(data.Get());
    }
    return true;
}

bool KVMStudentImpl::GetAttendance(KOS_DATETIME day, KVMClass* classObject, int32_t* out)
{
    const std::u16string text = KVMFormatDay(day);
    KVMLock lock;
    KVMStatement select(classObject != nullptr
                            ? u"SELECT Attendance FROM [STUDENT_ATTENDANCE] WHERE StudentID=? AND Date=? AND ClassID=?"
                            : u"SELECT Attendance FROM [STUDENT_ATTENDANCE] WHERE StudentID=? AND Date=?");
    return select && select->BindInt(0, static_cast<int32_t>(m_id)) && select->BindText(1, text.c_str()) &&
           (classObject == nullptr || select->BindInt(2, static_cast<int32_t>(classObject->GetId()))) &&
           select->Run() && select->NextRow() && select->GetInt(0, out);
}

namespace {

std::vector<uint32_t> IdsOf(const char16_t* sql, uint32_t id)
{
    std::vector<uint32_t> ids;
    KVMStatement select(sql);
    if (!select || !select->BindInt(0, static_cast<int32_t>(id)) || !select->Run()) return ids;
    while (select->NextRow()) {
        int32_t value = 0;
        if (select->GetInt(0, &value)) ids.push_back(static_cast<uint32_t>(value));
    }
    return ids;
}

} // namespace

bool KVMStudentImpl::GetClasses(KOSList** out, uint32_t)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    for (uint32_t id : IdsOf(u"SELECT ClassID FROM [CLASS_STUDENT] WHERE StudentID=?", m_id)) {
        KDKPtr<KVMClass> item;
        if (KVMManager_ != nullptr && KVMManager_->GetClass(id, &item)) (*out)->AddTail(item.Get());
    }
    return true;
}

bool KVMStudentImpl::GetSessions(KOSList** out, uint32_t)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    // The sessions the student has a stored score in or answered a question of.
    for (uint32_t id : IdsOf(u"SELECT SessionID FROM [SESSION_STUDENT_SCORE] WHERE StudentID=? UNION "
                             u"SELECT QUESTION.SessionID FROM QUESTION_RESPONSE, QUESTION WHERE "
                             u"QUESTION_RESPONSE.QuestionID = QUESTION.ID AND QUESTION_RESPONSE.StudentID = ?1",
                             m_id)) {
        KDKPtr<KVMSession> item;
        if (KVMManager_ != nullptr && KVMManager_->GetSessionById(id, &item)) (*out)->AddTail(item.Get());
    }
    return true;
}

bool KVMStudentImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}
