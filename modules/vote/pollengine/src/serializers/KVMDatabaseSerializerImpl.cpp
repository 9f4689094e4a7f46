#include "KVMDatabaseSerializerImpl.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KVMSerializerFunctions.h"
#include "kdk/KDKLocaleIO.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKVersion.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

using Element = KDKPtr<KOSXMLElement>;

// Progress of one run: a step per object, percentages only when the total is known.
struct Progress {
    KOSEventListener* listener;
    uint32_t direction;
    uint32_t total = 0, done = 0;
    void Step()
    {
        ++done;
        if (total != 0)
            KVMNotifyProgress(direction,
                              static_cast<uint32_t>(std::floor(static_cast<float>(done) * 100.0f / total + 0.5f)),
                              listener);
    }
};

std::u16string Narrow(const char* text) { return kpl::Utf8ToUtf16Lossy(text); }

std::u16string IntText(long long value) { return Narrow(std::to_string(value).c_str()); }

std::u16string RealText(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return Narrow(buffer);
}

std::u16string DateText(const KOS_DATETIME& date)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2hd/%.2hd/%.4hd", static_cast<short>(date.month),
                  static_cast<short>(date.day), static_cast<short>(date.year));
    return Narrow(buffer);
}

constexpr std::pair<int32_t, const char16_t*> kQuestionTypes[] = {
    {1, u"TRUE_FALSE"}, {2, u"MULTIPLE_CHOICE"}, {3, u"MULTIPLE_ANSWER"}};
constexpr std::pair<int32_t, const char16_t*> kSessionTypes[] = {
    {KVM_SESSION_TEST, u"TEST"}, {KVM_SESSION_HOMEWORK, u"HOMEWORK"}, {KVM_SESSION_OTHER, u"OTHER"}};
constexpr std::pair<int32_t, const char16_t*> kAttendances[] = {{KVM_ATTENDANCE_PRESENT, u"PRESENT"},
                                                                {KVM_ATTENDANCE_TARDY, u"TARDY"},
                                                                {KVM_ATTENDANCE_ABSENT, u"ABSENT"},
                                                                {KVM_ATTENDANCE_EXCUSED, u"EXCUSED"}};

template <size_t N>
const char16_t* KeywordOf(const std::pair<int32_t, const char16_t*> (&table)[N], int32_t value)
{
    for (const auto& [v, word] : table)
        if (v == value) return word;
    return nullptr;
}
template <size_t N>
bool ValueOf(const std::pair<int32_t, const char16_t*> (&table)[N], const std::u16string& word, int32_t* out)
{
    for (const auto& [v, w] : table)
        if (word == w) {
            *out = v;
            return true;
        }
    return false;
}

// ---- writing ----

Element Append(KOSXMLNode* parent, const char16_t* name)
{
    Element element;
    if (!KDKXMLFactory->CreateElement(name, &element) || !parent->AppendChild(element.Get())) return {};
    return element;
}

void AppendText(KOSXMLElement* parent, const char16_t* name, const std::u16string& text)
{
    Element element = Append(parent, name);
    KDKPtr<KOSXMLCharacterData> node;
    if (element.IsValid() && KDKXMLFactory->CreateTextNode(text.c_str(), &node)) element->AppendChild(node.Get());
}

void SetText(KOSXMLElement* element, const char16_t* name, bool (KVMStudent::*get)(KOSString**), KVMStudent* student)
{
    KDKPtr<KOSString> text;
    if ((student->*get)(&text) && text.IsValid() && !KVMText(text.Get()).empty())
        element->SetAttribute(name, text->GetBuffer());
}

void WriteStudent(KOSXMLElement* parent, uint32_t id, KVMStudent* student)
{
    Element element = Append(parent, u"STUDENT");
    if (!element.IsValid()) return;
    element->SetAttribute(u"ID", IntText(id).c_str());
    SetText(element.Get(), u"FIRST_NAME", &KVMStudent::GetFirstName, student);
    SetText(element.Get(), u"MIDDLE_NAME", &KVMStudent::GetMiddleName, student);
    SetText(element.Get(), u"LAST_NAME", &KVMStudent::GetLastName, student);
    int32_t gender = 0;
    if (student->GetGender(&gender) && (gender == 1 || gender == 2))
        element->SetAttribute(u"GENDER", gender == 1 ? u"male" : u"female");
    KOS_DATETIME birthdate{};
    if (student->GetBirthdate(&birthdate)) element->SetAttribute(u"BIRTHDATE", DateText(birthdate).c_str());
    SetText(element.Get(), u"ADDRESS", &KVMStudent::GetAddress, student);
    SetText(element.Get(), u"CITY", &KVMStudent::GetCity, student);
    SetText(element.Get(), u"STATE", &KVMStudent::GetState, student);
    SetText(element.Get(), u"ZIP_CODE", &KVMStudent::GetZipcode, student);
    SetText(element.Get(), u"COUNTRY", &KVMStudent::GetCountry, student);
    int32_t number = 0;
    if (student->GetStudentID(&number)) element->SetAttribute(u"NUMBER", IntText(number).c_str());
}

template <class T>
std::vector<KDKPtr<T>> Items(KOSList* list, const GUID& id)
{
    std::vector<KDKPtr<T>> items;
    KVMCollect(list, id, items);
    return items;
}

struct Writer {
    KOSZipFileIO* zip;
    Progress progress;
    long picture = 100;
    std::map<uint32_t, KDKPtr<KVMStudent>> students;

    void WriteQuestion(KOSXMLElement* parent, KVMQuestion* question, const std::vector<KDKPtr<KVMStudent>>& members)
    {
        Element element = Append(parent, u"QUESTION");
        const char16_t* type = KeywordOf(kQuestionTypes, question->GetType());
        if (!element.IsValid() || type == nullptr) return;
        element->SetAttribute(u"TYPE", type);
        float weight = 0;
        if (question->GetWeight(&weight)) element->SetAttribute(u"WEIGHT", RealText(weight).c_str());
        element->SetAttribute(u"ALLOW_PARTIAL_CREDIT", question->AllowsPartialCredit() ? u"YES" : u"NO");
        KDKPtr<KGSImage> image;
        if (question->GetImage(&image) && image.IsValid()) {
            char name[64];
            std::snprintf(name, sizeof name, "image_%ld.png", ++picture);
            const std::u16string entry = Narrow(name);
            const bool saved = zip->OpenEntry(entry.c_str()) && image->Save(zip, u"image/png");
            if (zip->CloseEntry() && saved) element->SetAttribute(u"IMAGE", entry.c_str());
        }
        KDKPtr<KOSString> text;
        if (question->GetText(&text) && text.IsValid() && !KVMText(text.Get()).empty())
            AppendText(element.Get(), u"TEXT", KVMText(text.Get()));
        KDKPtr<KOSArray> answers;
        if (question->GetAnswers(&answers) && answers.IsValid() && answers->GetCount() > 0) {
            Element list = Append(element.Get(), u"ANSWERS");
            int32_t mask = 0;
            question->GetCorrectAnswer(&mask);
            for (uint32_t i = 0; list.IsValid() && i < answers->GetCount(); ++i) {
                KOSInterface* item = nullptr;
                KDKPtr<KOSString> answer;
                if (answers->GetAt(i, &item) && item != nullptr)
                    item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&answer));
                AppendText(list.Get(), u"ANSWER", KVMText(answer.Get()));
                KDKPtr<KOSXMLNode> last;
                KDKPtr<KOSXMLElement> written;
                if ((mask >> i & 1) != 0 && list->GetLastChild(&last) &&
                    last->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&written)))
                    written->SetAttribute(u"CORRECT", u"YES");
            }
        }
        Element responses;
        for (const KDKPtr<KVMStudent>& student : members) {
            int32_t response = 0, time = 0;
            if (!question->GetResponse(student.Get(), &response, &time)) continue;
            if (!responses.IsValid()) responses = Append(element.Get(), u"RESPONSES");
            Element entry = Append(responses.Get(), u"STUDENT");
            if (!entry.IsValid()) continue;
            entry->SetAttribute(u"ID", IntText(student->GetId()).c_str());
            entry->SetAttribute(u"RESPONSE", IntText(response).c_str());
            entry->SetAttribute(u"RESPONSE_TIME", IntText(time).c_str());
        }
    }

    void WriteSession(KOSXMLElement* parent, KVMSession* session, const std::vector<KDKPtr<KVMStudent>>& members)
    {
        Element element = Append(parent, u"SESSION");
        if (!element.IsValid()) return;
        KDKPtr<KOSString> name;
        if (session->GetName(&name) && name.IsValid()) element->SetAttribute(u"NAME", name->GetBuffer());
        KOS_DATETIME date{};
        if (session->GetDate(&date)) element->SetAttribute(u"DATE", DateText(date).c_str());
        int32_t type = 0, weight = 0;
        const char16_t* keyword = session->GetType(&type) ? KeywordOf(kSessionTypes, type) : nullptr;
        if (keyword != nullptr) element->SetAttribute(u"TYPE", keyword);
        if (session->GetWeight(&weight)) element->SetAttribute(u"WEIGHT", IntText(weight).c_str());
        Element scores;
        for (const KDKPtr<KVMStudent>& student : members) {
            float score = 0, points = 0;
            int32_t time = 0;
            bool computed = true;
            if (!session->GetScore(student.Get(), &score, &points, &time, &computed) || computed) continue;
            if (!scores.IsValid()) scores = Append(element.Get(), u"SCORES");
            Element entry = Append(scores.Get(), u"STUDENT");
            if (!entry.IsValid()) continue;
            entry->SetAttribute(u"ID", IntText(student->GetId()).c_str());
            entry->SetAttribute(u"SCORE", RealText(score).c_str());
        }
        KDKPtr<KOSList> list;
        const std::vector<KDKPtr<KVMQuestion>> questions =
            session->GetQuestions(&list, 0) ? Items<KVMQuestion>(list.Get(), IID_KVMQuestion)
                                            : std::vector<KDKPtr<KVMQuestion>>();
        if (questions.empty()) {
            float points = 0;
            if (session->GetPoints(&points, nullptr)) element->SetAttribute(u"POINTS", RealText(points).c_str());
        } else {
            Element all = Append(element.Get(), u"QUESTIONS");
            for (const KDKPtr<KVMQuestion>& question : questions) {
                if (all.IsValid()) WriteQuestion(all.Get(), question.Get(), members);
                progress.Step();
            }
        }
    }

    void WriteClass(KOSXMLElement* parent, KVMClass* classObject)
    {
        Element element = Append(parent, u"CLASS");
        if (!element.IsValid()) return;
        KDKPtr<KOSString> name;
        if (classObject->GetName(&name) && name.IsValid()) element->SetAttribute(u"NAME", name->GetBuffer());
        std::vector<KDKPtr<KVMStudent>> members;
        KDKPtr<KOSList> list;
        if (classObject->GetStudents(&list, 0)) {
            members = Items<KVMStudent>(list.Get(), IID_KVMStudent);
            Element all = Append(element.Get(), u"STUDENTS");
            for (const KDKPtr<KVMStudent>& student : members) {
                students.emplace(student->GetId(), student);
                Element entry = all.IsValid() ? Append(all.Get(), u"STUDENT") : Element();
                if (!entry.IsValid()) continue;
                entry->SetAttribute(u"ID", IntText(student->GetId()).c_str());
                int32_t handset = 0;
                if (classObject->GetHandset(student.Get(), &handset))
                    entry->SetAttribute(u"HANDSET", IntText(handset).c_str());
                KDKPtr<KOSList> dates;
                std::vector<KOS_DATETIME> days;
                KDKPtr<KOSEnumeration> items;
                if (student->GetAttendanceDates(classObject, &dates, 0) && dates->GetEnumeration(&items))
                    while (items->HasMoreElements()) {
                        KOSInterface* item = nullptr;
                        KDKPtr<KOSData> data;
                        if (items->GetNextElement(&item) && item != nullptr &&
                            item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) &&
                            data->GetSize() >= sizeof(KOS_DATETIME))
                            days.push_back(*static_cast<const KOS_DATETIME*>(data->GetBuffer()));
                    }
                Element attendances = days.empty() ? Element() : Append(entry.Get(), u"ATTENDANCES");
                for (const KOS_DATETIME& day : days) {
                    Element attendance = attendances.IsValid() ? Append(attendances.Get(), u"ATTENDANCE") : Element();
                    if (!attendance.IsValid()) continue;
                    attendance->SetAttribute(u"DATE", DateText(day).c_str());
                    int32_t value = 0;
                    const char16_t* keyword =
                        student->GetAttendance(day, classObject, &value) ? KeywordOf(kAttendances, value) : nullptr;
                    if (keyword != nullptr) attendance->SetAttribute(u"TYPE", keyword);
                }
            }
        }
        list.Release();
        if (classObject->GetSessions(&list, 0)) {
            Element all = Append(element.Get(), u"SESSIONS");
            for (const KDKPtr<KVMSession>& session : Items<KVMSession>(list.Get(), IID_KVMSession)) {
                if (all.IsValid()) WriteSession(all.Get(), session.Get(), members);
                progress.Step();
            }
        }
    }
};

uint32_t CountObjects(const std::vector<KDKPtr<KVMClass>>& classes)
{
    uint32_t count = 0;
    for (const KDKPtr<KVMClass>& classObject : classes) {
        ++count;
        KDKPtr<KOSList> students, sessions;
        if (classObject->GetStudents(&students, 0)) count += students->GetCount();
        if (!classObject->GetSessions(&sessions, 0)) continue;
        for (const KDKPtr<KVMSession>& session : Items<KVMSession>(sessions.Get(), IID_KVMSession)) {
            ++count;
            KDKPtr<KOSList> questions;
            if (session->GetQuestions(&questions, 0)) count += questions->GetCount();
        }
    }
    return count;
}

// ---- reading ----

std::vector<Element> Children(KOSXMLNode* node, const char16_t* name)
{
    std::vector<Element> children;
    KDKPtr<KOSList> list;
    if (node == nullptr || !KDKXMLGetChildElements(node, name, &list) || !list.IsValid()) return children;
    KVMCollect(list.Get(), IID_KOSXMLElement, children);
    return children;
}

Element Child(KOSXMLNode* node, const char16_t* name)
{
    Element child;
    if (node != nullptr) KDKXMLGetChildElement(node, name, &child);
    return child;
}

// Children named `item` of the child named `list`.
std::vector<Element> Listed(KOSXMLNode* node, const char16_t* list, const char16_t* item)
{
    Element holder = Child(node, list);
    return Children(holder.Get(), item);
}

bool Attribute(KOSXMLElement* element, const char16_t* name, std::u16string& out)
{
    KDKPtr<KOSString> value;
    if (!element->GetAttribute(name, &value) || !value.IsValid()) return false;
    out = KVMText(value.Get());
    return true;
}

std::u16string Text(KOSXMLElement* element)
{
    KDKPtr<KOSString> text;
    return element != nullptr && KDKXMLGetText(element, &text) ? KVMText(text.Get()) : std::u16string();
}

// "%ld": present even when the text is no number (the value is then 0).
bool IntAttribute(KOSXMLElement* element, const char16_t* name, long* out)
{
    std::u16string text;
    if (!Attribute(element, name, text)) return false;
    *out = std::strtol(kpl::ToUtf8(text).c_str(), nullptr, 10);
    return true;
}

bool RealAttribute(KOSXMLElement* element, const char16_t* name, float* out)
{
    std::u16string text;
    if (!Attribute(element, name, text)) return false;
    *out = std::strtof(kpl::ToUtf8(text).c_str(), nullptr);
    return true;
}

bool DateAttribute(KOSXMLElement* element, const char16_t* name, KOS_DATETIME* out)
{
    std::u16string text;
    if (!Attribute(element, name, text)) return false;
    short month = 0, day = 0, year = 0;
    std::sscanf(kpl::ToUtf8(text).c_str(), "%hd/%hd/%hd", &month, &day, &year);
    *out = KOS_DATETIME{};
    out->year = static_cast<uint16_t>(year);
    out->month = static_cast<uint16_t>(month);
    out->day = static_cast<uint16_t>(day);
    return true;
}

// The numbers and dates of an archive as the gradebook can hold and show them: a whole number
// fits 32 bits, a date is a day of the calendar up to the year 9999, and points, weights and
// scores lie within what the gradebook's own dialogs and cells can be given (never negative, at
// most six digits, a score -1 for none), so that every sum of them stays finite. An attribute
// that is absent, or whose text is no number at all, is left to the reader's own defaults. The
// first value refused is named in `refused` as "ELEMENT ATTRIBUTE=\"text\"".
constexpr double kMaxEnteredValue = 999999.0;

struct Check {
    std::u16string* refused;

    bool Refuse(KOSXMLElement* element, const char16_t* name, const std::u16string& text) const
    {
        if (refused != nullptr) {
            KDKPtr<KOSString> tag;
            std::u16string tagName = element->GetTagName(&tag) && tag.IsValid() ? KVMText(tag.Get()) : u"";
            *refused = tagName + u" " + name + u"=\"" + text + u"\"";
        }
        return false;
    }

    bool Real(KOSXMLElement* element, const char16_t* name, double lowest) const
    {
        std::u16string text;
        if (!Attribute(element, name, text)) return true;
        const double value = std::strtod(kpl::ToUtf8(text).c_str(), nullptr);
        if (std::isfinite(value) && value >= lowest && value <= kMaxEnteredValue) return true;
        return Refuse(element, name, text);
    }

    bool Int(KOSXMLElement* element, const char16_t* name, long long lowest = INT32_MIN,
             long long highest = INT32_MAX) const
    {
        std::u16string text;
        if (!Attribute(element, name, text)) return true;
        errno = 0;
        const long long value = std::strtoll(kpl::ToUtf8(text).c_str(), nullptr, 10);
        if (errno != ERANGE && value >= lowest && value <= highest) return true;
        return Refuse(element, name, text);
    }

    bool Date(KOSXMLElement* element, const char16_t* name) const
    {
        std::u16string text;
        if (!Attribute(element, name, text)) return true;
        int month = 0, day = 0, year = 0;
        if (std::sscanf(kpl::ToUtf8(text).c_str(), "%d/%d/%d", &month, &day, &year) == 3 &&
            KVMIsCalendarDay(year, month, day))
            return true;
        return Refuse(element, name, text);
    }

    bool Student(KOSXMLElement* student) const
    {
        return Int(student, u"ID") && Int(student, u"NUMBER") && Date(student, u"BIRTHDATE");
    }

    // Every number and date the reader would store, checked before anything is stored: an
    // archive with one it cannot hold is refused whole.
    bool Archive(KOSXMLElement* root) const
    {
        for (const Element& student : Listed(root, u"STUDENTS", u"STUDENT"))
            if (!Student(student.Get())) return false;
        for (const Element& classElement : Listed(root, u"CLASSES", u"CLASS")) {
            for (const Element& member : Listed(classElement.Get(), u"STUDENTS", u"STUDENT")) {
                if (!Int(member.Get(), u"ID") || !Int(member.Get(), u"HANDSET")) return false;
                for (const Element& attendance : Listed(member.Get(), u"ATTENDANCES", u"ATTENDANCE"))
                    if (!Date(attendance.Get(), u"DATE")) return false;
            }
            for (const Element& session : Listed(classElement.Get(), u"SESSIONS", u"SESSION")) {
                if (!Date(session.Get(), u"DATE") ||
                    !Int(session.Get(), u"WEIGHT", 0, static_cast<long long>(kMaxEnteredValue)) ||
                    !Real(session.Get(), u"POINTS", 0.0))
                    return false;
                for (const Element& score : Listed(session.Get(), u"SCORES", u"STUDENT"))
                    if (!Int(score.Get(), u"ID") || !Real(score.Get(), u"SCORE", -1.0)) return false;
                for (const Element& question : Listed(session.Get(), u"QUESTIONS", u"QUESTION")) {
                    if (!Real(question.Get(), u"WEIGHT", 0.0)) return false;
                    for (const Element& response : Listed(question.Get(), u"RESPONSES", u"STUDENT"))
                        if (!Int(response.Get(), u"ID") || !Int(response.Get(), u"RESPONSE") ||
                            !Int(response.Get(), u"RESPONSE_TIME"))
                            return false;
                }
            }
        }
        return true;
    }
};

struct Reader {
    KOSZipFileIO* zip;
    Progress progress;
    std::map<long, KDKPtr<KVMStudent>> students;

    KVMStudent* Student(KOSXMLElement* element)
    {
        long id = 0;
        if (!IntAttribute(element, u"ID", &id)) return nullptr;
        const auto found = students.find(id);
        return found != students.end() ? found->second.Get() : nullptr;
    }

    void ReadStudent(KOSXMLElement* element)
    {
        std::u16string first, middle, last, text;
        Attribute(element, u"FIRST_NAME", first);
        Attribute(element, u"MIDDLE_NAME", middle);
        Attribute(element, u"LAST_NAME", last);
        if (first.empty() && last.empty()) return;
        KDKPtr<KVMStudent> student;
        if (!KVMManager_->CreateStudent(first.c_str(), middle.c_str(), last.c_str(), false, &student)) return;
        long id = 0, number = 0;
        if (IntAttribute(element, u"ID", &id)) students[id] = student;
        if (IntAttribute(element, u"NUMBER", &number)) student->SetStudentID(static_cast<int32_t>(number));
        if (Attribute(element, u"GENDER", text) && (text == u"male" || text == u"female"))
            student->SetGender(text == u"male" ? 1 : 2);
        KOS_DATETIME birthdate{};
        if (DateAttribute(element, u"BIRTHDATE", &birthdate)) student->SetBirthdate(birthdate);
        if (Attribute(element, u"ADDRESS", text)) student->SetAddress(text.c_str());
        if (Attribute(element, u"CITY", text)) student->SetCity(text.c_str());
        if (Attribute(element, u"STATE", text)) student->SetState(text.c_str());
        if (Attribute(element, u"ZIP_CODE", text)) student->SetZipcode(text.c_str());
        if (Attribute(element, u"COUNTRY", text)) student->SetCountry(text.c_str());
    }

    void ReadQuestion(KOSXMLElement* element, KVMSession* session)
    {
        std::u16string text;
        int32_t type = 0;
        KDKPtr<KVMQuestion> question;
        if (!Attribute(element, u"TYPE", text) || !ValueOf(kQuestionTypes, text, &type) ||
            !session->CreateQuestion(type, &question))
            return;
        float weight = 0;
        if (RealAttribute(element, u"WEIGHT", &weight)) question->SetWeight(weight);
        if (Attribute(element, u"ALLOW_PARTIAL_CREDIT", text) && (text == u"YES" || text == u"NO"))
            question->SetAllowPartialCredit(text == u"YES");
        // IMAGE names an entry of this package, nothing else.
        if (Attribute(element, u"IMAGE", text) && !text.empty() && KDKGraphicsFactory.IsValid() &&
            zip->OpenEntry(text.c_str())) {
            KDKPtr<KGSImage> image;
            if (KDKGraphicsFactory->LoadImage(zip, u"image/png", &image) && image.IsValid())
                question->SetImage(image.Get());
            zip->CloseEntry();
        }
        Element textElement = Child(element, u"TEXT");
        if (textElement.IsValid()) question->SetText(Text(textElement.Get()).c_str());
        KDKPtr<KOSArray> answers;
        int32_t mask = 0;
        uint32_t count = 0;
        if (KDKObjectFactory->CreateArray(&answers))
            for (const Element& answer : Listed(element, u"ANSWERS", u"ANSWER")) {
                KDKPtr<KOSString> value;
                if (!KDKObjectFactory->CreateString(Text(answer.Get()).c_str(), &value)) continue;
                if (Attribute(answer.Get(), u"CORRECT", text) && text == u"YES" && count < 31) mask |= 1 << count;
                answers->Add(value.Get());
                ++count;
            }
        if (count > 0 && question->SetAnswers(answers.Get())) question->SetCorrectAnswer(mask);
        for (const Element& entry : Listed(element, u"RESPONSES", u"STUDENT")) {
            KVMStudent* student = Student(entry.Get());
            long response = 0, time = 0;
            if (student != nullptr && IntAttribute(entry.Get(), u"RESPONSE", &response) &&
                IntAttribute(entry.Get(), u"RESPONSE_TIME", &time))
                question->SetResponse(student, static_cast<int32_t>(response), static_cast<int32_t>(time));
        }
    }

    void ReadSession(KOSXMLElement* element, KVMClass* classObject)
    {
        std::u16string name, keyword;
        int32_t type = 0;
        KOS_DATETIME date{};
        KDKPtr<KVMSession> session;
        if (!Attribute(element, u"NAME", name) || !Attribute(element, u"TYPE", keyword) ||
            !ValueOf(kSessionTypes, keyword, &type) || !DateAttribute(element, u"DATE", &date) ||
            !classObject->CreateSession(name.c_str(), type, date, &session))
            return;
        long weight = 0;
        if (IntAttribute(element, u"WEIGHT", &weight)) session->SetWeight(static_cast<int32_t>(weight));
        for (const Element& entry : Listed(element, u"SCORES", u"STUDENT")) {
            KVMStudent* student = Student(entry.Get());
            float score = 0;
            if (student != nullptr && RealAttribute(entry.Get(), u"SCORE", &score)) session->SetScore(student, score);
        }
        float points = 0;
        if (RealAttribute(element, u"POINTS", &points)) session->SetPoints(points);
        for (const Element& question : Listed(element, u"QUESTIONS", u"QUESTION")) {
            ReadQuestion(question.Get(), session.Get());
            progress.Step();
        }
    }

    void ReadClass(KOSXMLElement* element)
    {
        std::u16string name;
        if (!Attribute(element, u"NAME", name)) return;
        std::set<std::u16string> names;
        KDKPtr<KOSList> list;
        if (KVMManager_->GetClasses(&list))
            for (const KDKPtr<KVMClass>& existing : Items<KVMClass>(list.Get(), IID_KVMClass)) {
                KDKPtr<KOSString> existingName;
                if (existing->GetName(&existingName)) names.insert(KVMText(existingName.Get()));
            }
        std::u16string chosen = name;
        for (int counter = 1; names.count(chosen) != 0; ++counter) chosen = name + u"[" + IntText(counter) + u"]";
        KDKPtr<KVMClass> classObject;
        if (!KVMManager_->CreateClass(chosen.c_str(), false, &classObject)) return;
        for (const Element& session : Listed(element, u"SESSIONS", u"SESSION")) {
            ReadSession(session.Get(), classObject.Get());
            progress.Step();
        }
        for (const Element& entry : Listed(element, u"STUDENTS", u"STUDENT")) {
            KVMStudent* student = Student(entry.Get());
            if (student == nullptr) continue;
            classObject->AddStudent(student);
            long handset = 0;
            if (IntAttribute(entry.Get(), u"HANDSET", &handset))
                classObject->SetHandset(student, static_cast<int32_t>(handset));
            for (const Element& attendance : Listed(entry.Get(), u"ATTENDANCES", u"ATTENDANCE")) {
                std::u16string keyword;
                int32_t value = 0;
                KOS_DATETIME day{};
                if (Attribute(attendance.Get(), u"TYPE", keyword) && ValueOf(kAttendances, keyword, &value) &&
                    DateAttribute(attendance.Get(), u"DATE", &day))
                    student->SetAttendance(day, classObject.Get(), value);
            }
        }
    }
};

// The archive's "data.xml" is read whole into memory, and no more of it than any gradebook
// needs: an entry that inflates past this is refused.
constexpr uint32_t kMaxDataSize = 64u << 20;

bool ReadBounded(KOSIO* entry, KDKPtr<KOSIO>& out)
{
    constexpr uint32_t kStreamMode = KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE;
    if (!KDKIOFactory->CreateMemoryIO(&out) || !out->Open(u"", kStreamMode)) return false;
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
        uint32_t read = 0, written = 0;
        if (!entry->Read(buffer.data(), 1, static_cast<uint32_t>(buffer.size()), &read) || read == 0) break;
        total += read;
        if (total > kMaxDataSize || !out->Write(buffer.data(), 1, read, &written) || written != read) return false;
    }
    return out->SetPosition(0);
}

} // namespace

KVMDatabaseSerializerImpl::KVMDatabaseSerializerImpl()
    : KVMSerializerBase(u"kavra/vote-archive-database", u"KavraSuite Gradebook Archive", u"kva",
                        KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS, KVM_SERIALIZER_IMPORT | KVM_SERIALIZER_EXPORT)
{
}

int32_t KVMDatabaseSerializerImpl::Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                                          const char16_t*)
{
    std::vector<KDKPtr<KVMClass>> classes;
    KVMCollect(subject, IID_KVMClass, classes);
    if (classes.empty() || path == nullptr) return KVM_SERIALIZER_FAILED;
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 0, listener);
    if (!KDKRoot.IsValid() || !KDKXMLFactory.IsValid()) return KVM_SERIALIZER_FAILED;
    // The package replaces a previous file only once it is complete.
    KDKPtr<KDKLocaleIO> zip;
    zip.Attach(new KDKLocaleIO(KDKRoot.Get(), KDKLocaleIO::Kind::Zip));
    if (!zip->IsUsable() || !zip->Open(path, KOS_IO_WRITE | KOS_IO_CREATE)) return KVM_SERIALIZER_FAILED;

    Writer writer{zip.Get(), Progress{listener, KVM_PROGRESS_EXPORT}, 100, {}};
    writer.progress.total = CountObjects(classes);
    bool written = false;
    KDKPtr<KOSXMLDocument> document;
    Element root;
    if (KDKXMLFactory->CreateDocument(&document) && (root = Append(document.Get(), u"KAVRA_VOTE_ARCHIVE")).IsValid()) {
        root->SetAttribute(u"VERSION", u"2,0,0,0");
        AppendText(root.Get(), u"NUMBER_OF_OBJECTS", IntText(writer.progress.total));
        Element students = Append(root.Get(), u"STUDENTS");
        Element all = Append(root.Get(), u"CLASSES");
        if (students.IsValid() && all.IsValid()) {
            for (const KDKPtr<KVMClass>& classObject : classes) {
                writer.WriteClass(all.Get(), classObject.Get());
                writer.progress.Step();
            }
            for (const auto& [id, student] : writer.students) {
                WriteStudent(students.Get(), id, student.Get());
                writer.progress.Step();
            }
            written = zip->OpenEntry(u"data.xml") && document->Save(zip.Get());
            written = zip->CloseEntry() && written;
        }
    }
    if (!written) zip->Discard();
    written = zip->Close() && written;
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 100, listener);
    return written ? KVM_SERIALIZER_OK : KVM_SERIALIZER_FAILED;
}

int32_t KVMDatabaseSerializerImpl::Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener)
{
    return ImportWithReason(path, subject, listener, nullptr);
}

int32_t KVMDatabaseSerializerImpl::ImportWithReason(const char16_t* path, KOSInterface*, KOSEventListener* listener,
                                                    KOSString** reason)
{
    if (reason != nullptr) *reason = nullptr;
    std::u16string refused;
    KVMNotifyProgress(KVM_PROGRESS_IMPORT, 0, listener);
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSXMLDocument> document;
    Element root;
    KDKPtr<KOSIO> data;
    const bool opened = path != nullptr && KVMManager_ != nullptr && KDKIOFactory.IsValid() &&
                        KDKXMLFactory.IsValid() && KDKIOFactory->CreateZipFileIO(&zip) &&
                        zip->Open(path, KOS_IO_READ) && zip->OpenEntry(u"data.xml") && ReadBounded(zip.Get(), data) &&
                        KDKXMLFactory->CreateDocument(&document) && document->Load(data.Get());
    if (zip.IsValid() && opened) zip->CloseEntry();
    if (opened) KDKXMLGetChildElement(document.Get(), u"KAVRA_VOTE_ARCHIVE", &root);
    int32_t result = KVM_SERIALIZER_UNREADABLE;
    KDK_VERSION version{}, known{};
    std::u16string versionText;
    if (root.IsValid()) Attribute(root.Get(), u"VERSION", versionText);
    KDKParseVersion(&version, versionText.c_str());
    KDKParseVersion(&known, u"2,0,0,0");
    // An archive of a newer version is not read: nothing changes and the caller hears so.
    if (root.IsValid() && KDKCompareVersion(version, known) <= 0 && Check{&refused}.Archive(root.Get())) {
        Reader reader{zip.Get(), Progress{listener, KVM_PROGRESS_IMPORT}, {}};
        Element count = Child(root.Get(), u"NUMBER_OF_OBJECTS");
        if (count.IsValid()) {
            const long total = std::strtol(kpl::ToUtf8(Text(count.Get())).c_str(), nullptr, 10);
            reader.progress.total = total > 0 && total <= INT32_MAX ? static_cast<uint32_t>(total) : 0;
        }
        for (const Element& student : Listed(root.Get(), u"STUDENTS", u"STUDENT")) {
            reader.ReadStudent(student.Get());
            reader.progress.Step();
        }
        for (const Element& classElement : Listed(root.Get(), u"CLASSES", u"CLASS")) {
            std::u16string name;
            if (!Attribute(classElement.Get(), u"NAME", name)) continue;
            reader.ReadClass(classElement.Get());
            reader.progress.Step();
        }
        result = KVM_SERIALIZER_OK;
    }
    if (zip.IsValid()) zip->Close();
    if (reason != nullptr && !refused.empty() && KDKObjectFactory.IsValid())
        KDKObjectFactory->CreateString(refused.c_str(), reason);
    KVMNotifyProgress(KVM_PROGRESS_IMPORT, 100, listener);
    return result;
}
