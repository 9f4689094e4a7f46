#include <algorithm>
#include <cmath>
#include <vector>

#include "KVMVoteViewFunctions.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kpl/format.h"

namespace {

std::vector<KOSInterface*> Items(KOSCollection* collection) { return KVMItems(collection); }

std::u16string TextOf(KOSString* text) { return text != nullptr ? std::u16string(text->GetBuffer()) : u""; }

std::u16string Number(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

KDKPtr<KOSXMLElement> AppendElement(KOSXMLNode* parent, const char16_t* name)
{
    KDKPtr<KOSXMLElement> element;
    if (KDKXMLFactory->CreateElement(name, &element) && element.IsValid()) parent->AppendChild(element.Get());
    return element;
}

void AppendCData(KOSXMLNode* parent, const std::u16string& text)
{
    KDKPtr<KOSXMLCharacterData> data;
    if (KDKXMLFactory->CreateCDATASection(text.c_str(), &data) && data.IsValid()) parent->AppendChild(data.Get());
}

// The answer as the letters of its bits (TRUE, FALSE for a true/false question).
std::u16string ResponseText(int32_t type, int32_t bits)
{
    std::u16string text;
    if (type == 1) {
        if (bits & 1) text += u"TRUE";
        if (bits & 2) text += u"FALSE";
    } else if (type == 2) {
        for (int i = 0; i < 5; ++i)
            if (bits & (1 << i)) text += static_cast<char16_t>(u'A' + i);
    }
    return text;
}

// A document with `name` as its root; the root is handed back.
bool NewRecord(const char16_t* name, KDKPtr<KOSXMLDocument>& document, KDKPtr<KOSXMLElement>& root)
{
    if (!KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) || !document.IsValid()) return false;
    root = AppendElement(document.Get(), name);
    return root.IsValid();
}

bool Detach(KOSXMLDocument* document, KOSXMLElement* root, KOSXMLElement** out)
{
    document->RemoveChild(root);
    *out = root;
    root->AddRef();
    return true;
}

} // namespace

std::u16string KVMString(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

std::vector<KOSInterface*> KVMItems(KOSCollection* collection)
{
    std::vector<KOSInterface*> items;
    KDKPtr<KOSEnumeration> e;
    if (collection == nullptr || !collection->GetEnumeration(&e) || !e.IsValid()) return items;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        items.push_back(item);
    }
    return items;
}

uint32_t KVMRoundedPercent(float part, float whole)
{
    if (whole == 0.0f) return 0;
    const float value = std::floor(part / whole * 100.0f + 0.5f);
    return value > 0.0f ? static_cast<uint32_t>(value) : 0;
}

std::u16string KVMStudentDisplayName(KVMStudent* student)
{
    KDKPtr<KOSString> first, last;
    student->GetFirstName(&first);
    if (student->IsHidden()) {
        // The name format holds one text argument, the student's number.
        const std::u16string format = KVMString(u"STR_ANONYMOUS_STUDENT");
        const size_t at = format.find(u"%ls");
        if (at == std::u16string::npos) return format;
        return format.substr(0, at) + TextOf(first.Get()) + format.substr(at + 3);
    }
    student->GetLastName(&last);
    return TextOf(first.Get()) + u" " + TextOf(last.Get());
}

void KVMSortStudentsByName(KOSList* students)
{
    if (students == nullptr) return;
    std::vector<std::pair<std::u16string, KDKPtr<KVMStudent>>> entries;
    for (KOSInterface* item : KVMItems(students)) {
        auto* student = static_cast<KVMStudent*>(item);
        entries.emplace_back(KVMStudentDisplayName(student), KDKPtr<KVMStudent>(student));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    students->Clear();
    for (const auto& entry : entries) students->AddTail(entry.second.Get());
}

bool KVMBuildQuestionResult(KVMQuestion* question, KOSXMLElement** out)
{
    *out = nullptr;
    if (question == nullptr) return false;
    KDKPtr<KVMQuestion> held(question);
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!NewRecord(u"MM_VOTE_QUESTION_RESULT", document, root)) return false;
    KDKPtr<KVMSession> session;
    question->GetSession(&session);
    KDKPtr<KVMClass> cls;
    const int32_t type = question->GetType();
    if (session.IsValid() && session->GetClass(&cls) && cls.IsValid()) {
        KDKPtr<KOSXMLElement> element = AppendElement(root.Get(), u"CLASS");
        KDKPtr<KOSString> name;
        cls->GetName(&name);
        element->SetAttribute(u"ID", Number(cls->GetId()).c_str());
        element->SetAttribute(u"NAME", TextOf(name.Get()).c_str());
        KDKPtr<KOSList> students;
        cls->GetStudents(&students, 1);
        for (KOSInterface* item : Items(students.Get())) {
            auto* student = static_cast<KVMStudent*>(item);
            KDKPtr<KOSXMLElement> entry = AppendElement(element.Get(), u"STUDENT");
            entry->SetAttribute(u"ID", Number(student->GetId()).c_str());
            entry->SetAttribute(u"NAME", KVMStudentDisplayName(student).c_str());
            int32_t bits = 0, time = 0;
            if (!question->GetResponse(student, &bits, &time)) bits = time = 0;
            entry->SetAttribute(u"RESPONSE", ResponseText(type, bits).c_str());
            entry->SetAttribute(u"RESPONSE_TIME", Number(time).c_str());
        }
    }
    KDKPtr<KOSXMLElement> element = AppendElement(root.Get(), u"QUESTION");
    KDKPtr<KOSXMLElement> textElement = AppendElement(element.Get(), u"TEXT");
    KDKPtr<KOSString> text;
    question->GetText(&text);
    AppendCData(textElement.Get(), TextOf(text.Get()));
    KDKPtr<KOSArray> answers;
    int32_t correct = 0;
    if (!question->GetCorrectAnswer(&correct)) correct = 0;
    std::u16string typeText;
    if (question->GetAnswers(&answers) && answers.IsValid()) {
        const uint32_t count = answers->GetCount();
        uint32_t listed = 0;
        if (type == 1 && count >= 2) {
            typeText = u"TF";
            listed = 2;
        } else if (type == 2 && count >= 2) {
            listed = count < 5 ? count : 5;
            typeText = std::u16string(u"ABCDE").substr(0, listed);
        }
        for (uint32_t i = 0; i < listed; ++i) {
            const int32_t value = 1 << i;
            KOSInterface* answer = nullptr;
            answers->GetAt(i, &answer);
            KDKPtr<KOSXMLElement> entry = AppendElement(element.Get(), u"ANSWER");
            AppendCData(entry.Get(), TextOf(static_cast<KOSString*>(static_cast<KOSObject*>(answer))));
            if (correct & value) entry->SetAttribute(u"CORRECT", u"YES");
            int32_t chosen = 0, responded = 0;
            if (!question->GetAnswerStatistics(value, &chosen, &responded)) chosen = responded = 0;
            entry->SetAttribute(u"SCORE",
                                Number(KVMRoundedPercent(static_cast<float>(static_cast<uint32_t>(chosen)),
                                                         static_cast<float>(static_cast<uint32_t>(responded))))
                                    .c_str());
            entry->SetAttribute(u"COUNT", Number(chosen).c_str());
        }
    }
    element->SetAttribute(u"TYPE", typeText.c_str());
    uint32_t number = 0, position = 0;
    KDKPtr<KOSList> questions;
    if (session.IsValid()) session->GetQuestions(&questions, 1);
    const std::vector<KOSInterface*> all = Items(questions.Get());
    for (KOSInterface* item : all) {
        ++position;
        if (static_cast<KVMQuestion*>(item)->GetId() == question->GetId()) {
            number = position;
            break;
        }
    }
    if (number == 0) number = static_cast<uint32_t>(all.size()) + 1;
    element->SetAttribute(u"NUMBER", Number(number).c_str());
    float earned = 0, possible = 0;
    if (!question->GetAveragePoints(&earned, &possible)) earned = possible = 0;
    element->SetAttribute(u"SCORE", Number(KVMRoundedPercent(earned, possible)).c_str());
    return Detach(document.Get(), root.Get(), out);
}

bool KVMBuildSessionResult(KVMSession* session, KOSXMLElement** out)
{
    *out = nullptr;
    if (session == nullptr) return false;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!NewRecord(u"MM_VOTE_SESSION_RESULT", document, root)) return false;
    KDKPtr<KVMClass> cls;
    if (session->GetClass(&cls) && cls.IsValid()) {
        KDKPtr<KOSXMLElement> element = AppendElement(root.Get(), u"CLASS");
        KDKPtr<KOSString> name;
        cls->GetName(&name);
        element->SetAttribute(u"ID", Number(cls->GetId()).c_str());
        element->SetAttribute(u"NAME", TextOf(name.Get()).c_str());
        float earned = 0, possible = 0;
        if (!session->GetAverageScore(&earned, &possible)) earned = possible = 0;
        element->SetAttribute(u"SCORE", Number(KVMRoundedPercent(earned, possible)).c_str());
        struct Ranking {
            KDKPtr<KVMStudent> student;
            float percent; // NaN without possible points
            uint32_t time;
        };
        std::vector<Ranking> ranking;
        KDKPtr<KOSList> students;
        cls->GetStudents(&students, 1);
        for (KOSInterface* item : Items(students.Get())) {
            auto* student = static_cast<KVMStudent*>(item);
            float score = 0, points = 0;
            int32_t time = 0;
            if (!session->GetScore(student, &score, &points, &time, nullptr)) continue;
            // Without possible points there is no percentage: it compares as neither lower
            // than nor equal to any other.
            const float percent = points != 0.0f ? score / points * 100.0f : std::nanf("");
            Ranking entry{KDKPtr<KVMStudent>(student), percent, static_cast<uint32_t>(time)};
            auto at = ranking.begin();
            for (; at != ranking.end(); ++at)
                if (at->percent < percent || (at->percent == percent && at->time > entry.time)) break;
            ranking.insert(at, entry);
        }
        for (const Ranking& entry : ranking) {
            KDKPtr<KOSXMLElement> line = AppendElement(element.Get(), u"STUDENT");
            line->SetAttribute(u"ID", Number(entry.student->GetId()).c_str());
            line->SetAttribute(u"NAME", KVMStudentDisplayName(entry.student.Get()).c_str());
            const float rounded = std::isnan(entry.percent) ? 0.0f : std::floor(entry.percent + 0.5f);
            line->SetAttribute(u"SCORE", Number(rounded > 0 ? static_cast<int64_t>(rounded) : 0).c_str());
            line->SetAttribute(u"RESPONSE_TIME", Number(entry.time).c_str());
        }
    }
    return Detach(document.Get(), root.Get(), out);
}
