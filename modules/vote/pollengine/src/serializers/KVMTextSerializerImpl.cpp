#include "KVMTextSerializerImpl.h"

#include <vector>

#include "KVMSerializerFunctions.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

// Empty when there are no possible points to measure the score against.
std::u16string Percent(float score, float points)
{
    if (!(points > 0.0f)) return {};
    return KVMFormatOneDecimal(score / points * 100.0f) + u"%";
}

std::vector<KDKPtr<KVMStudent>> Students(KVMClass* classObject, bool* ok)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KOSList> list;
    *ok = classObject->GetStudents(&list, 0);
    if (*ok) KVMCollect(list.Get(), IID_KVMStudent, students);
    return students;
}

// First name, last name and student number, each followed by a TAB.
void AppendStudentFields(std::u16string& text, KVMStudent* student)
{
    KDKPtr<KOSString> first, last;
    student->GetFirstName(&first);
    student->GetLastName(&last);
    KVMAppendTextField(text, KVMText(first.Get()), false);
    KVMAppendTextField(text, KVMText(last.Get()), false);
    int32_t number = 0;
    std::u16string numberText;
    if (student->GetStudentID(&number)) numberText = kpl::Utf8ToUtf16Lossy(std::to_string(number));
    KVMAppendTextField(text, numberText, false);
}

std::u16string ClassName(KVMClass* classObject)
{
    KDKPtr<KOSString> name;
    classObject->GetName(&name);
    return KVMText(name.Get());
}

bool AppendClassBlock(std::u16string& text, KVMClass* classObject, const std::vector<KDKPtr<KVMSession>>& sessions,
                      bool withSessions)
{
    bool ok = false;
    const std::vector<KDKPtr<KVMStudent>> students = Students(classObject, &ok);
    if (!ok) return false;
    std::vector<KVMSession*> listed;
    for (const KDKPtr<KVMSession>& session : sessions) {
        KDKPtr<KVMClass> owner;
        if (session->GetClass(&owner) && owner->GetId() == classObject->GetId()) listed.push_back(session.Get());
    }
    KVMAppendTextField(text, ClassName(classObject), true);
    text += u"\r\n";
    text += u"\t\t\t";
    if (withSessions) {
        text += u'\t';
        for (KVMSession* session : listed) KVMAppendTextField(text, KVMFormatSessionTitle(session), false);
    }
    text += u"\r\n";
    for (const KDKPtr<KVMStudent>& student : students) {
        AppendStudentFields(text, student.Get());
        float score = 0, points = 0;
        const std::u16string total =
            classObject->GetStudentTotalScore(student.Get(), &score, &points) ? Percent(score, points) : u"";
        KVMAppendTextField(text, total, !withSessions);
        if (!withSessions) continue;
        for (KVMSession* session : listed)
            KVMAppendTextField(text, KVMFormatScorePercent(session, student.Get()), false);
        text += u"\r\n";
    }
    return true;
}

bool AppendSessionBlock(std::u16string& text, KVMSession* session)
{
    KDKPtr<KVMClass> classObject;
    if (!session->GetClass(&classObject)) return false;
    bool ok = false;
    const std::vector<KDKPtr<KVMStudent>> students = Students(classObject.Get(), &ok);
    if (!ok) return false;
    KVMAppendTextField(text, ClassName(classObject.Get()), true);
    text += u"\r\n";
    KVMAppendTextField(text, KVMFormatSessionTitle(session), true);
    text += u"\r\n\t\t\t\r\n";
    for (const KDKPtr<KVMStudent>& student : students) {
        AppendStudentFields(text, student.Get());
        KVMAppendTextField(text, KVMFormatScorePercent(session, student.Get()), true);
    }
    return true;
}

} // namespace

std::u16string KVMFormatScorePercent(KVMSession* session, KVMStudent* student)
{
    float score = 0, points = 0;
    int32_t time = 0;
    return session->GetScore(student, &score, &points, &time, nullptr) ? Percent(score, points) : u"";
}

std::u16string KVMFormatSessionTitle(KVMSession* session)
{
    KDKPtr<KOSString> name;
    session->GetName(&name);
    KOS_DATETIME date{};
    const std::u16string day = session->GetDate(&date) ? KVMFormatShortDate(date) : u"";
    return KVMText(name.Get()) + u" (" + day + u")";
}

KVMTextSerializerImpl::KVMTextSerializerImpl(const char16_t* type, int32_t kind)
    : KVMSerializerBase(type, u"Unicode Text", u"txt", kind, KVM_SERIALIZER_EXPORT)
{
}

int32_t KVMTextSerializerImpl::Import(const char16_t*, KOSInterface*, KOSEventListener*)
{
    return KVM_SERIALIZER_CANNOT_IMPORT;
}

int32_t KVMTextSerializerImpl::Export(const char16_t* path, KOSInterface* subject, KOSEventListener*,
                                      const char16_t*)
{
    std::vector<KDKPtr<KVMClass>> classes;
    std::vector<KDKPtr<KVMSession>> sessions;
    KVMCollect(subject, IID_KVMClass, classes);
    KVMCollect(subject, IID_KVMSession, sessions);
    const int32_t kind = GetKind();
    std::u16string text;
    if ((kind & KVM_SERIALIZER_CLASS) != 0) {
        if (classes.empty()) return KVM_SERIALIZER_FAILED;
        for (const KDKPtr<KVMClass>& classObject : classes)
            if (!AppendClassBlock(text, classObject.Get(), sessions, !sessions.empty())) return KVM_SERIALIZER_FAILED;
    } else if ((kind & KVM_SERIALIZER_SESSION) != 0) {
        if (sessions.empty()) return KVM_SERIALIZER_FAILED;
        for (const KDKPtr<KVMSession>& session : sessions)
            if (!AppendSessionBlock(text, session.Get())) return KVM_SERIALIZER_FAILED;
    } else {
        return KVM_SERIALIZER_FAILED;
    }
    return KVMSaveTextFile(text, path) ? KVM_SERIALIZER_OK : KVM_SERIALIZER_FILE_ERROR;
}
