#include "KSAGradebookRoutines.h"
#include "KSAGradebookWindow.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "kos/KOSCollections.h"
#include "kdk/KDKModule.h"
#include "kos/KOSString.h"

KDKPtr<KVMManager> KSAVoteManager;

namespace {

// Calls `each` with every element of the list, in order, until it answers true.
template <class T>
bool AnyOf(KOSList* list, const std::function<bool(T*)>& each)
{
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items) || !items.IsValid()) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr && each(static_cast<T*>(item))) return true;
    }
    return false;
}

bool SameText(KOSString* text, const char16_t* other)
{
    return text != nullptr && other != nullptr && std::u16string_view(text->GetBuffer()) == std::u16string_view(other);
}

bool IsClassNamed(KVMClass* item, const char16_t* name)
{
    KDKPtr<KOSString> own;
    return item->GetName(&own) && SameText(own.Get(), name);
}

} // namespace

bool IsDecimalText(const char16_t* text)
{
    if (text == nullptr) return false;
    int points = 0;
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == u'.') {
            if (++points > 1) return false;
        } else if (*p < u'0' || *p > u'9') {
            return false;
        }
    }
    return true;
}

float RoundDecimals(uint32_t n, float value)
{
    const double scale = std::pow(10.0, static_cast<double>(n));
    return static_cast<float>(std::floor(static_cast<double>(value) * scale + 0.5) / scale);
}

void FormatTwoDecimals(float value, KDKString& out) { out.Format(u"%.2f", static_cast<double>(RoundDecimals(2, value))); }

KDKString ToLowerCopy(const char16_t* text)
{
    KDKString copy(text != nullptr ? text : u"");
    copy.MakeLower();
    return copy;
}

bool IsBlankText(const KDKString& text)
{
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) != u' ') return false;
    return true;
}

bool ClassNameExists(const char16_t* name)
{
    return AnyClass([name](KVMClass* item) { return IsClassNamed(item, name); });
}

bool SessionExistsOnDay(const char16_t* className, const char16_t* sessionName, uint16_t year, uint16_t month,
                        uint16_t day)
{
    KDKPtr<KVMClass> found;
    AnyClass([&](KVMClass* item) {
        if (!IsClassNamed(item, className)) return false;
        found = item;
        return true;
    });
    KDKPtr<KOSList> sessions;
    if (!found.IsValid() || !found->GetSessions(&sessions, 1)) return false;
    return AnyOf<KVMSession>(sessions.Get(), [&](KVMSession* session) {
        KOS_DATETIME date{};
        KDKPtr<KOSString> name;
        return session->GetDate(&date) && date.year == year && date.month == month && date.day == day &&
               session->GetName(&name) && SameText(name.Get(), sessionName);
    });
}

bool KSAGradebookWindow::StudentExists(const char16_t* className, const char16_t* firstName, const char16_t* lastName)
{
    const KDKString first = ToLowerCopy(firstName), last = ToLowerCopy(lastName);
    auto holds = [&](KVMClass* item) {
        KDKPtr<KOSList> students;
        if (!item->GetStudents(&students, 1)) return false;
        return AnyOf<KVMStudent>(students.Get(), [&](KVMStudent* student) {
            KDKPtr<KOSString> own;
            if (!student->GetFirstName(&own) || !own.IsValid() || ToLowerCopy(own->GetBuffer()) != first.GetBuffer())
                return false;
            own.Release();
            return student->GetLastName(&own) && own.IsValid() && ToLowerCopy(own->GetBuffer()) == last.GetBuffer();
        });
    };
    if (className == nullptr) return AnyClass(holds);
    // The first class of that name is the one searched.
    bool searched = false, found = false;
    AnyClass([&](KVMClass* item) {
        if (!IsClassNamed(item, className)) return false;
        searched = true;
        found = holds(item);
        return true;
    });
    return searched && found;
}

void ListStudentsByAttendance(KVMClass* inClass, const KOS_DATETIME& day, KSAAttendanceLists& lists)
{
    KDKPtr<KOSList> students;
    if (inClass == nullptr || !inClass->GetStudents(&students, 1)) return;
    AnyOf<KVMStudent>(students.Get(), [&](KVMStudent* student) {
        int32_t value = 0;
        if (!student->GetAttendance(day, inClass, &value)) return false;
        std::vector<KDKString>* list = value == KVM_ATTENDANCE_PRESENT   ? &lists.present
                                       : value == KVM_ATTENDANCE_ABSENT  ? &lists.absent
                                       : value == KVM_ATTENDANCE_TARDY   ? &lists.tardy
                                       : value == KVM_ATTENDANCE_EXCUSED ? &lists.excused
                                                                         : nullptr;
        if (list == nullptr) return false;
        KDKPtr<KOSString> first, last;
        student->GetFirstName(&first);
        student->GetLastName(&last);
        KDKString name(first.IsValid() ? first->GetBuffer() : u"");
        name += u" ";
        name += last.IsValid() ? last->GetBuffer() : u"";
        list->push_back(name);
        return false;
    });
}

bool IsEnglishUSLocale()
{
    KDKPtr<KOSString> locale;
    return KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid() &&
           std::u16string_view(locale->GetBuffer()) == u"en_us";
}

bool AnyClass(const std::function<bool(KVMClass*)>& each)
{
    KDKPtr<KOSList> classes;
    if (!KSAVoteManager.IsValid() || !KSAVoteManager->GetClasses(&classes)) return false;
    return AnyOf<KVMClass>(classes.Get(), each);
}

int32_t StudentCount(KVMClass* of)
{
    KDKPtr<KOSList> students;
    return of != nullptr && of->GetStudents(&students, 1) && students.IsValid() ? int32_t(students->GetCount()) : 0;
}

KDKPtr<KVMStudent> FindHandsetHolder(KVMClass* inClass, int32_t handset)
{
    KDKPtr<KVMStudent> holder;
    KDKPtr<KOSList> students;
    if (inClass == nullptr || handset < 0 || !inClass->GetStudents(&students, 1)) return holder;
    AnyOf<KVMStudent>(students.Get(), [&](KVMStudent* student) {
        int32_t held = -1;
        if (!inClass->GetHandset(student, &held) || held != handset) return false;
        holder = student;
        return true;
    });
    return holder;
}

namespace {

constexpr int32_t kHandsets = 64;

// The class's members and their handsets, read in one query (with one query per member where
// the batch read fails); empty when the members cannot be listed.
std::vector<std::pair<KDKPtr<KVMStudent>, int32_t>> MemberHandsets(KVMClass* inClass)
{
    std::vector<std::pair<KDKPtr<KVMStudent>, int32_t>> members;
    KDKPtr<KOSList> students;
    if (inClass == nullptr || !inClass->GetStudents(&students, 1)) return members;
    AnyOf<KVMStudent>(students.Get(), [&](KVMStudent* student) {
        members.emplace_back(student, -1);
        return false;
    });
    std::vector<KVM_STUDENT_HANDSET> records(members.size());
    for (size_t i = 0; i < members.size(); ++i) records[i] = {members[i].first->GetId(), -1};
    const bool batched = !records.empty() && KSAVoteManager.IsValid() &&
                         KSAVoteManager->GetHandsets(inClass, records.data(), static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        int32_t handset = -1;
        if (batched)
            members[i].second = records[i].handset;
        else if (inClass->GetHandset(members[i].first.Get(), &handset))
            members[i].second = handset;
    }
    return members;
}

} // namespace

int32_t NextFreeHandset(KVMClass* inClass)
{
    bool held[kHandsets] = {};
    for (const auto& [student, handset] : MemberHandsets(inClass))
        if (handset >= 0 && handset < kHandsets) held[handset] = true;
    for (int32_t handset = 0; handset < kHandsets; ++handset)
        if (!held[handset]) return handset;
    return -1;
}

bool AssignFreeHandsets(KVMClass* inClass, KVMStudent* student)
{
    const auto members = MemberHandsets(inClass);
    bool held[kHandsets] = {};
    for (const auto& [member, handset] : members)
        if (handset >= 0 && handset < kHandsets) held[handset] = true;
    int32_t next = 0;
    const auto free = [&] {
        while (next < kHandsets && held[next]) ++next;
        return next < kHandsets;
    };
    for (const auto& [member, handset] : members) {
        if (handset >= 0 || (student != nullptr && member.Get() != student)) continue;
        if (!free()) return false;
        if (!inClass->SetHandset(member.Get(), next)) return true;
        held[next] = true;
    }
    return free();
}
