#include <vector>

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

namespace {

constexpr const char16_t* kTable = u"[QUESTION]";
constexpr const char16_t* kAnswerColumns[5] = {u"Answer1", u"Answer2", u"Answer3", u"Answer4", u"Answer5"};
constexpr uint32_t kStreamMode = 7; // read, write, create

} // namespace

KVMQuestionImpl::KVMQuestionImpl(uint32_t id) : m_id(id)
{
    KVMLock lock;
    KVMStatement select(u"SELECT SessionID, Type, CorrectAnswer, Weight, AllowPartialCredit FROM QUESTION WHERE ID = ?");
    if (!select || !select->BindInt(0, static_cast<int32_t>(id)) || !select->Run() || !select->NextRow()) return;
    int32_t sessionId = -1, partial = 0;
    const bool hasSession = select->GetInt(0, &sessionId);
    select->GetInt(1, &m_type);
    m_correctKnown = select->GetInt(2, &m_correct);
    m_weightKnown = select->GetDouble(3, &m_weight);
    m_partialCredit = select->GetInt(4, &partial) && partial == 1;
    if (hasSession && sessionId != -1 && KVMManager_ != nullptr)
        KVMManager_->GetSessionById(static_cast<uint32_t>(sessionId), &m_session);
}

KVMQuestionImpl::~KVMQuestionImpl() = default;

int32_t KVMQuestionImpl::GetType()
{
    KVMLock lock;
    return m_type;
}

bool KVMQuestionImpl::GetText(KOSString** out) { KVMLock lock; return KVMGetText(kTable, u"Text", m_id, out); }

bool KVMQuestionImpl::GetAnswers(KOSArray** out)
{
    *out = nullptr;
    KVMLock lock;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(out) || *out == nullptr) return false;
    // Answer n stays at position n - 1 while a later answer follows: an unset answer in between
    // reads as an empty text, so the answer masks keep naming the right texts.
    std::vector<KDKPtr<KOSString>> texts(5);
    size_t last = 0;
    for (size_t i = 0; i < 5; ++i)
        if (KVMGetText(kTable, kAnswerColumns[i], m_id, &texts[i]) && texts[i].IsValid()) last = i + 1;
    for (size_t i = 0; i < last; ++i) {
        if (!texts[i].IsValid()) KDKObjectFactory->CreateEmptyString(&texts[i]);
        if (texts[i].IsValid()) (*out)->Add(texts[i].Get());
    }
    return true;
}

bool KVMQuestionImpl::GetCorrectAnswer(int32_t* out)
{
    KVMLock lock;
    if (!m_correctKnown) {
        int32_t mask = 0;
        m_correctKnown = KVMGetInt(kTable, u"CorrectAnswer", m_id, &mask);
        if (m_correctKnown) m_correct = mask;
    }
    *out = m_correct;
    return m_correctKnown;
}

bool KVMQuestionImpl::GetWeight(float* out)
{
    KVMLock lock;
    if (!m_weightKnown) {
        double weight = 0;
        m_weightKnown = KVMGetDouble(kTable, u"Weight", m_id, &weight);
        if (m_weightKnown) m_weight = weight;
    }
    *out = static_cast<float>(m_weight);
    return m_weightKnown;
}

bool KVMQuestionImpl::AllowsPartialCredit()
{
    KVMLock lock;
    return m_partialCredit;
}

bool KVMQuestionImpl::Changed(uint32_t code)
{
    KDKPtr<KVMSession> session;
    if (GetSession(&session) && KVMManager_ != nullptr)
        KVMManager_->CastEvent(KVM_GROUP_QUESTION, code, session.Get(), this);
    return true;
}

bool KVMQuestionImpl::SetType(int32_t type)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"Type", m_id, type)) return false;
    m_type = type;
    return Changed(KVM_QUESTION_TYPE);
}

bool KVMQuestionImpl::SetText(const char16_t* text)
{
    KVMLock lock;
    return KVMSetText(kTable, u"Text", m_id, text) && Changed(KVM_QUESTION_TEXT);
}

bool KVMQuestionImpl::SetAnswers(KOSArray* answers)
{
    const uint32_t count = answers != nullptr ? answers->GetCount() : 0;
    if (count >= 6 || KVMDatabase == nullptr) return false;
    KVMLock lock;
    bool ok = true;
    for (uint32_t i = 0; i < 5 && ok; ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSString> text;
        if (i < count && answers->GetAt(i, &item) && item != nullptr)
            item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text));
        ok = text.IsValid() ? KVMSetText(kTable, kAnswerColumns[i], m_id, text->GetBuffer())
                            : KVMDatabase->Database().SetNullById(kTable, kAnswerColumns[i], m_id);
    }
    return ok && Changed(KVM_QUESTION_ANSWERS);
}

bool KVMQuestionImpl::SetCorrectAnswer(int32_t mask)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"CorrectAnswer", m_id, mask)) return false;
    m_correct = mask;
    m_correctKnown = true;
    return Changed(KVM_QUESTION_CORRECT_ANSWER);
}

bool KVMQuestionImpl::SetWeight(float weight)
{
    KVMLock lock;
    if (!KVMSetDouble(kTable, u"Weight", m_id, weight)) return false;
    m_weight = weight;
    m_weightKnown = true;
    return Changed(KVM_QUESTION_WEIGHT);
}

bool KVMQuestionImpl::SetAllowPartialCredit(bool allow)
{
    KVMLock lock;
    if (!KVMSetInt(kTable, u"AllowPartialCredit", m_id, allow ? 1 : 0)) return false;
    m_partialCredit = allow;
    return Changed(KVM_QUESTION_PARTIAL_CREDIT);
}

bool KVMQuestionImpl::GetImage(KGSImage** out)
{
    *out = nullptr;
    KVMLock lock;
    if (KVMDatabase == nullptr || !KDKIOFactory.IsValid() || !KDKGraphicsFactory.IsValid()) return false;
    KDKPtr<KOSData> blob;
    {
        KVMStatement select(KVMDatabase->Database().SelectColumnById(u"Image", kTable, m_id));
        if (!select || !select->GetBlob(0, &blob) || !blob.IsValid()) return false;
    }
    KDKPtr<KOSIO> stream;
    uint32_t written = 0;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream.IsValid() || !stream->Open(u"", kStreamMode) ||
        !stream->Write(blob->GetBuffer(), 1, blob->GetSize(), &written) || written != blob->GetSize() ||
        !stream->SetPosition(0))
        return false;
    return KDKGraphicsFactory->LoadImage(stream.Get(), u"image/png", out) && *out != nullptr;
}

bool KVMQuestionImpl::SetImage(KGSImage* image)
{
    if (image == nullptr || !KDKIOFactory.IsValid()) return false;
    KVMLock lock;
    KDKPtr<KOSIO> stream;
    uint32_t size = 0, read = 0;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream.IsValid() || !stream->Open(u"", kStreamMode) ||
        !image->Save(stream.Get(), u"image/png") || !stream->GetSize(&size) || size == 0 || !stream->SetPosition(0))
        return false;
    std::vector<uint8_t> bytes(size);
    if (!stream->Read(bytes.data(), 1, size, &read) || read != size) return false;
    return KVMSetBlob(kTable, u"Image", m_id, bytes.data(), size) && Changed(KVM_QUESTION_IMAGE);
}

bool KVMQuestionImpl::GetSession(KVMSession** out)
{
    *out = nullptr;
    KVMLock lock;
    if (!m_session.IsValid()) {
        int32_t sessionId = -1;
        if (KVMGetInt(kTable, u"SessionID", m_id, &sessionId) && sessionId != -1 && KVMManager_ != nullptr)
            KVMManager_->GetSessionById(static_cast<uint32_t>(sessionId), &m_session);
    }
    if (!m_session.IsValid()) return false;
    m_session->AddRef();
    *out = m_session.Get();
    return true;
}

int32_t KVMQuestionImpl::GetResponseCount()
{
    KVMLock lock;
    KVMStatement select(u"SELECT COUNT(StudentID) FROM [QUESTION_RESPONSE] WHERE QuestionID=?");
    int32_t count = 0;
    if (!select || !select->BindInt(0, static_cast<int32_t>(m_id)) || !select->Run() || !select->NextRow() ||
        !select->GetInt(0, &count))
        return 0;
    return count;
}

bool KVMQuestionImpl::SetResponse(KVMStudent* student, int32_t response, int32_t time)
{
    if (student == nullptr || KVMDatabase == nullptr) return false;
    KVMLock lock;
    const int32_t studentId = static_cast<int32_t>(student->GetId());
    // The old answer and the new one change together: a failed insert keeps the old answer.
    if (!KVMDatabase->BeginWrite()) return false;
    bool ok = false;
    {
        KVMStatement remove(u"DELETE FROM [QUESTION_RESPONSE] WHERE QuestionID=? AND StudentID=?");
        ok = remove && remove->BindInt(0, static_cast<int32_t>(m_id)) && remove->BindInt(1, studentId) && remove->Run();
    }
    if (ok) {
        KVMStatement insert(u"INSERT INTO [QUESTION_RESPONSE] ( [QuestionID], [StudentID], [Response], [ResponseTime] ) "
                            u"VALUES( ?, ?, ?, ? )");
        ok = insert && insert->BindInt(0, static_cast<int32_t>(m_id)) && insert->BindInt(1, studentId) &&
             insert->BindInt(2, response) && insert->BindInt(3, time) && insert->Run();
    }
    if (!ok) {
        KVMDatabase->RollbackWrite();
        return false;
    }
    KDKPtr<KVMSession> session;
    if (GetSession(&session) && KVMManager_ != nullptr) KVMManager_->CastResponseEvent(session.Get(), this, student);
    if (!KVMDatabase->CommitWrite()) return false;
    // This process's own scores must see the new answer at once.
    if (KVMManager_ != nullptr) KVMManager_->ClearResponses();
    return true;
}

bool KVMQuestionImpl::GetResponse(KVMStudent* student, int32_t* response, int32_t* time)
{
    if (student == nullptr || KVMManager_ == nullptr) return false;
    KVMLock lock;
    KDKPtr<KVMSession> session;
    if (!GetSession(&session)) return false;
    return KVMManager_->LookupResponse(session->GetId(), student->GetId(), m_id, response, time);
}

bool KVMQuestionImpl::GetPoints(KVMStudent* student, float* points, float* weight)
{
    if (student == nullptr) return false;
    KVMLock lock;
    KDKPtr<KVMSession> session;
    KDKPtr<KVMClass> owner;
    KOS_DATETIME day{};
    if (!GetSession(&session) || !session->GetDate(&day) || !session->GetClass(&owner)) return false;
    int32_t attendance = 0;
    const bool attended = student->GetAttendance(day, owner.Get(), &attendance) &&
                          (attendance == KVM_ATTENDANCE_PRESENT || attendance == KVM_ATTENDANCE_TARDY);
    float value = 0;
    if (!GetWeight(&value) && value > -0.0001f && value < 0.0001f) return false;
    if (!attended) return false;
    *weight = value;
    int32_t response = 0, time = 0;
    if (!GetResponse(student, &response, &time)) {
        *points = 0;
        return true;
    }
    int32_t correct = 0;
    if (!GetCorrectAnswer(&correct) || correct == 0) return false;
    if (m_partialCredit) {
        int bits = 0, matched = 0;
        for (uint32_t bit = 1; bit != 0 && bit <= static_cast<uint32_t>(correct); bit <<= 1) {
            if ((static_cast<uint32_t>(correct) & bit) == 0) continue;
            ++bits;
            if ((static_cast<uint32_t>(response) & bit) != 0) ++matched;
        }
        *points = bits == 0 ? 0 : static_cast<float>(matched) / static_cast<float>(bits) * value;
    } else {
        *points = response == correct ? value : 0;
    }
    return true;
}

bool KVMQuestionImpl::ClassStudents(std::vector<KDKPtr<KVMStudent>>& out)
{
    KDKPtr<KVMSession> session;
    KDKPtr<KVMClass> owner;
    KDKPtr<KOSList> students;
    if (!GetSession(&session) || !session->GetClass(&owner) || !owner->GetStudents(&students, 1) || !students.IsValid())
        return false;
    KDKPtr<KOSEnumeration> items;
    if (!students->GetEnumeration(&items) || !items.IsValid()) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr) out.emplace_back(static_cast<KVMStudent*>(item));
    }
    return true;
}

bool KVMQuestionImpl::GetAveragePoints(float* points, float* weight)
{
    KVMLock lock;
    std::vector<KDKPtr<KVMStudent>> students;
    ClassStudents(students);
    float pointsSum = 0, weightSum = 0;
    int counted = 0;
    for (const KDKPtr<KVMStudent>& student : students) {
        float p = 0, w = 0;
        if (!GetPoints(student.Get(), &p, &w)) continue;
        pointsSum += p;
        weightSum += w;
        ++counted;
    }
    if (counted == 0) return false;
    *points = pointsSum / static_cast<float>(counted);
    *weight = weightSum / static_cast<float>(counted);
    return true;
}

bool KVMQuestionImpl::GetAnswerStatistics(int32_t mask, int32_t* chosen, int32_t* responded)
{
    KVMLock lock;
    std::vector<KDKPtr<KVMStudent>> students;
    if (!ClassStudents(students)) return false;
    *chosen = 0;
    *responded = 0;
    for (const KDKPtr<KVMStudent>& student : students) {
        int32_t response = 0, time = 0;
        if (!GetResponse(student.Get(), &response, &time)) continue;
        ++*responded;
        if ((response & mask) != 0) ++*chosen;
    }
    return true;
}
