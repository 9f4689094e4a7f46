#include "KVMReportSerializerImpl.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "KVMSerializerFunctions.h"
#include "kdk/KDKHTML.h"
#include "kdk/KDKTextFile.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

// Nested blocks and linked pages deeper than this fail the report.
constexpr int kMaxDepth = 64;

std::u16string U16(const std::string& text) { return kpl::Utf8ToUtf16Lossy(text); }
std::u16string Int(long long value) { return U16(std::to_string(value)); }

// What the main page and its linked pages share.
struct Report {
    int32_t kind = 0;
    std::filesystem::path folder, output, pageFolder;
    std::u16string outputStem, outputName;
    bool pagesListed = false;
    std::vector<std::u16string> pageList;
    std::map<std::u16string, bool> generated;
};

template <class T>
using Items = std::vector<KDKPtr<T>>;

struct Context {
    Report* report;
    std::u16string text, output;
    size_t position = 0;
    Items<KVMClass> classes;
    Items<KVMSession> sessions;
    Items<KVMStudent> students;
    bool sessionsDropped = false;
    KDKPtr<KVMClass> currentClass;
    KDKPtr<KVMSession> currentSession;
    KDKPtr<KVMStudent> currentStudent;
    KDKPtr<KVMQuestion> currentQuestion;
    int32_t questionNumber = 0, answerIndex = -1;
    size_t pageIndex = 0;
    int depth = 0;
    bool error = false;
};

void Process(Context& c, size_t end);

std::u16string Encode(const std::u16string& link)
{
    std::u16string out;
    char buffer[16];
    for (char16_t ch : link) {
        std::snprintf(buffer, sizeof buffer, "&#X%04X", static_cast<unsigned>(ch));
        out += U16(buffer);
    }
    return out;
}

template <class T, class Get>
Items<T> ListOf(Get get, const GUID& id)
{
    Items<T> items;
    KDKPtr<KOSList> list;
    if (get(&list)) KVMCollect(list.Get(), id, items);
    return items;
}

Items<KVMSession> SessionsOf(KVMClass* c)
{
    return ListOf<KVMSession>([&](KOSList** out) { return c->GetSessions(out, 0); }, IID_KVMSession);
}
Items<KVMStudent> StudentsOf(KVMClass* c)
{
    return ListOf<KVMStudent>([&](KOSList** out) { return c->GetStudents(out, 0); }, IID_KVMStudent);
}
Items<KVMQuestion> QuestionsOf(KVMSession* s)
{
    return ListOf<KVMQuestion>([&](KOSList** out) { return s->GetQuestions(out, 0); }, IID_KVMQuestion);
}

bool ReadTemplate(const std::filesystem::path& file, std::u16string& out)
{
    KDKString text;
    const std::u16string path = U16(file.string());
    if (!KDKReadTextFile(path.c_str(), text) || text.IsEmpty()) return false;
    out = text.GetBuffer();
    return true;
}

// ---- values ----

std::u16string Percent(float a, float b)
{
    return b != 0.0f ? KVMFormatOneDecimal(a / b * 100.0f) + u"%" : u"-";
}
std::u16string Points(float a, float b) { return KVMFormatOneDecimal(a) + u"/" + KVMFormatOneDecimal(b); }
std::u16string Grade(float a, float b)
{
    return b != 0.0f ? Points(a, b) + u" (" + Percent(a, b) + u")" : u"-";
}
std::u16string Score(float a, float b)
{
    if (b == 0.0f) return u"-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d (%d%%)", static_cast<int>(std::floor(b)),
                  static_cast<int>(std::floor(a / b * 100.0f)));
    return U16(buffer);
}

// The text a getter hands out; empty when it fails.
template <class Get>
std::u16string Read(Get get)
{
    KDKPtr<KOSString> text;
    return get(&text) ? KVMText(text.Get()) : std::u16string();
}

bool Attended(KVMSession* session, KVMStudent* student)
{
    KDKPtr<KVMClass> owner;
    KOS_DATETIME day{};
    int32_t value = 0;
    return session->GetClass(&owner) && session->GetDate(&day) &&
           student->GetAttendance(day, owner.Get(), &value) && (value == 1 || value == 2);
}

Items<KVMStudent> Attending(KVMSession* session)
{
    Items<KVMStudent> attending;
    KDKPtr<KVMClass> owner;
    if (!session->GetClass(&owner)) return attending;
    for (const KDKPtr<KVMStudent>& student : StudentsOf(owner.Get()))
        if (Attended(session, student.Get())) attending.push_back(student);
    return attending;
}

std::u16string AnswerText(KVMQuestion* question, int32_t index)
{
    KDKPtr<KOSArray> answers;
    KOSInterface* item = nullptr;
    if (index < 0 || !question->GetAnswers(&answers) || !answers->GetAt(static_cast<uint32_t>(index), &item) ||
        item == nullptr)
        return {};
    KDKPtr<KOSString> text;
    return item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) ? KVMText(text.Get())
                                                                                 : std::u16string();
}

int32_t LowestBit(int32_t mask)
{
    for (int32_t i = 0; i < 32; ++i)
        if ((static_cast<uint32_t>(mask) >> i & 1) != 0) return i;
    return -1;
}

std::u16string ShortLabel(KVMQuestion* question, int32_t index)
{
    switch (question->GetType()) {
    case 2: return index >= 0 && index <= 4 ? std::u16string(1, static_cast<char16_t>(u'A' + index)) : u"-";
    case 1: return index < 0 ? u"-" : KVMGetAnswerAbbreviation(AnswerText(question, index), index);
    default: return {};
    }
}

std::u16string LongLabel(KVMQuestion* question, int32_t index)
{
    const int32_t type = question->GetType();
    if (type != 1 && type != 2) return {};
    const std::u16string label = ShortLabel(question, index), text = AnswerText(question, index);
    return text.empty() ? label : label + u". " + text;
}

// ---- links ----

void Link(Context& c, const std::u16string& page)
{
    Report& r = *c.report;
    if (!r.pagesListed) {
        r.pagesListed = true;
        auto list = [&](const char* form, auto& items) {
            for (const auto& item : items) {
                char name[64];
                std::snprintf(name, sizeof name, form, static_cast<int>(item->GetId()));
                r.pageList.push_back(U16(name));
                r.generated.emplace(U16(name), false);
            }
        };
        if ((r.kind & KVM_SERIALIZER_CLASSES) != 0) list("class%d.html", c.classes);
        if ((r.kind & KVM_SERIALIZER_STUDENTS) != 0) list("student%d.html", c.students);
        if ((r.kind & KVM_SERIALIZER_SESSIONS) != 0) list("session%d.html", c.sessions);
    }
    if (r.pageFolder.empty()) {
        std::error_code failed;
        const std::filesystem::path folder = r.output.parent_path() / r.output.stem();
        std::filesystem::create_directories(folder, failed);
        if (failed || !std::filesystem::is_directory(folder)) {
            c.error = true;
            return;
        }
        r.pageFolder = folder;
    }
    bool& generated = r.generated[page];
    if (!generated) {
        generated = true;
        if (c.depth >= kMaxDepth) {
            c.error = true;
            return;
        }
        auto child = std::make_unique<Context>();
        child->report = &r;
        child->classes = c.classes;
        child->sessions = c.sessions;
        child->students = c.students;
        child->sessionsDropped = c.sessionsDropped;
        child->currentClass = c.currentClass;
        child->currentSession = c.currentSession;
        child->currentStudent = c.currentStudent;
        child->pageIndex = c.pageIndex++;
        child->depth = c.depth + 1;
        if (!ReadTemplate(r.folder / "data.html", child->text)) {
            c.error = true;
            return;
        }
        Process(*child, child->text.size());
        if (child->error) {
            c.error = true;
            return;
        }
        const std::u16string path = U16((r.pageFolder / kpl::ToUtf8(page)).string());
        if (!KVMSaveTextFile(child->output, path.c_str())) {
            c.error = true;
            return;
        }
    }
    c.output += Encode(r.outputStem + u"/" + page);
}

// ---- fields ----

void Field(Context& c, const std::u16string& tag)
{
    KVMClass* cls = c.currentClass.Get();
    KVMSession* session = c.currentSession.Get();
    KVMStudent* student = c.currentStudent.Get();
    KVMQuestion* question = c.currentQuestion.Get();
    auto need = [&](std::initializer_list<const void*> objects) {
        for (const void* object : objects)
            if (object == nullptr) c.error = true;
        return !c.error;
    };
    auto put = [&](const std::u16string& text) { c.output += KDKEscapeHTML(text); };
    float a = 0, b = 0;
    int32_t n = 0, t = 0;
    char name[64];

    if (tag == u"CLASS_NAME") {
        if (need({cls})) put(Read([&](KOSString** out) { return cls->GetName(out); }));
    } else if (tag == u"CLASS_TOTAL_SESSIONS") {
        if (need({cls})) put(Int(static_cast<long long>(SessionsOf(cls).size())));
    } else if (tag == u"CLASS_TOTAL_STUDENTS") {
        if (need({cls})) put(Int(static_cast<long long>(StudentsOf(cls).size())));
    } else if (tag == u"CLASS_PERCENTAGE" || tag == u"CLASS_POINTS") {
        if (!need({cls})) return;
        const bool ok = cls->GetTotalAverageScore(&a, &b);
        put(!ok ? u"-" : tag == u"CLASS_PERCENTAGE" ? Percent(a, b) : Points(a, b));
    } else if (tag == u"CLASS_STUDENT_PERCENTAGE" || tag == u"CLASS_STUDENT_POINTS" || tag == u"CLASS_STUDENT_GRADE") {
        if (!need({cls, student})) return;
        const bool ok = cls->GetStudentTotalScore(student, &a, &b);
        put(!ok                                    ? u"-"
            : tag == u"CLASS_STUDENT_PERCENTAGE" ? Percent(a, b)
            : tag == u"CLASS_STUDENT_POINTS"     ? Points(a, b)
                                                 : Grade(a, b));
    } else if (tag == u"CLASS_SESSION_GRADE") {
        if (need({session})) put(session->GetAverageScore(&a, &b) ? Percent(a, b) : u"-");
    } else if (tag == u"SESSION_NAME") {
        if (need({session})) put(Read([&](KOSString** out) { return session->GetName(out); }));
    } else if (tag == u"SESSION_TYPE") {
        if (need({session}) && session->GetType(&n)) put(Int(n));
    } else if (tag == u"SESSION_DATE") {
        KOS_DATETIME day{};
        if (need({session}) && session->GetDate(&day)) put(KVMFormatShortDate(day));
    } else if (tag == u"SESSION_START_TIME" || tag == u"SESSION_END_TIME") {
        need({session});
    } else if (tag == u"SESSION_WEIGHT") {
        if (need({session})) put(session->GetWeight(&n) ? Int(n) : u"-");
    } else if (tag == u"SESSION_TOTAL_ATTENDANCE") {
        if (need({session})) put(Int(static_cast<long long>(Attending(session).size())));
    } else if (tag == u"SESSION_TOTAL_QUESTIONS") {
        if (!need({session})) return;
        const size_t count = QuestionsOf(session).size();
        put(count == 0 ? u"-" : Int(static_cast<long long>(count)));
    } else if (tag == u"SESSION_TOTAL_POINTS") {
        if (need({session})) put(session->GetPoints(&a, nullptr) ? KVMFormatOneDecimal(a) : u"-");
    } else if (tag == u"SESSION_SCORE" || tag == u"SESSION_AVERAGE_POINTS" || tag == u"SESSION_AVERAGE_GRADE") {
        if (!need({session})) return;
        const bool ok = session->GetAverageScore(&a, &b);
        put(!ok                          ? u"-"
            : tag == u"SESSION_SCORE"    ? Score(a, b)
            : tag == u"SESSION_AVERAGE_POINTS" ? KVMFormatOneDecimal(a)
                                               : Grade(a, b));
    } else if (tag == u"SESSION_STUDENT_SCORE" || tag == u"SESSION_STUDENT_POINTS" || tag == u"SESSION_STUDENT_GRADE") {
        if (!need({session, student})) return;
        const bool ok = session->GetScore(student, &a, &b, &t, nullptr);
        if (tag == u"SESSION_STUDENT_SCORE") put(ok ? Score(a, b) : u"-");
        else if (tag == u"SESSION_STUDENT_GRADE") put(ok ? Percent(a, b) : u"-");
        else put(ok && std::fabs(b) >= 0.0001f ? Int(static_cast<long long>(std::floor(a))) : u"-");
    } else if (tag == u"SESSION_STUDENT_TOTAL_RESPONSES") {
        if (!need({session, student})) return;
        if (!Attended(session, student)) return put(u"-");
        long long answered = 0;
        for (const auto& q : QuestionsOf(session)) answered += q->GetResponse(student, &n, &t);
        put(Int(answered));
    } else if (tag == u"SESSION_STUDENT_CORRECT_RESPONSES") {
        if (!need({session, student})) return;
        const Items<KVMQuestion> questions = QuestionsOf(session);
        if (questions.empty() || !Attended(session, student)) return put(u"-");
        long long correct = 0;
        for (const auto& q : questions) {
            int32_t mask = 0;
            const int32_t type = q->GetType();
            correct += (type == 1 || type == 2) && q->GetResponse(student, &n, &t) && q->GetCorrectAnswer(&mask) &&
                       n == mask;
        }
        put(Int(correct));
    } else if (tag == u"STUDENT_ID") {
        if (need({student})) put(student->GetStudentID(&n) ? Int(n) : u"-");
    } else if (tag == u"STUDENT_NAME") {
        if (!need({student})) return;
        const std::u16string first = Read([&](KOSString** out) { return student->GetFirstName(out); });
        const std::u16string middle = Read([&](KOSString** out) { return student->GetMiddleName(out); });
        const std::u16string last = Read([&](KOSString** out) { return student->GetLastName(out); });
        put(first + u" " + middle + u" " + last);
    } else if (tag == u"QUESTION_NUMBER") {
        if (need({question})) put(Int(c.questionNumber));
    } else if (tag == u"QUESTION_TEXT") {
        if (need({question})) put(Read([&](KOSString** out) { return question->GetText(out); }));
    } else if (tag == u"QUESTION_TYPE") {
        if (need({question})) put(Int(question->GetType()));
    } else if (tag == u"QUESTION_WEIGHT") {
        if (need({question})) put(question->GetWeight(&a) ? KVMFormatOneDecimal(a) : u"-");
    } else if (tag == u"QUESTION_CORRECT_ANSWER_LONG" || tag == u"QUESTION_CORRECT_ANSWER_SHORT") {
        if (!need({question})) return;
        int32_t mask = 0;
        const int32_t index = question->GetCorrectAnswer(&mask) ? LowestBit(mask) : -1;
        put(tag == u"QUESTION_CORRECT_ANSWER_LONG" ? LongLabel(question, index) : ShortLabel(question, index));
    } else if (tag == u"QUESTION_CLASS_GRADE") {
        if (need({question})) put(question->GetAveragePoints(&a, &b) ? Percent(a, b) : u"-");
    } else if (tag == u"QUESTION_STUDENTS_NOT_RESPONDED") {
        if (!need({session, question})) return;
        const Items<KVMStudent> attending = Attending(session);
        long long silent = 0;
        for (const auto& who : attending) silent += !question->GetResponse(who.Get(), &n, &t);
        put(attending.empty() ? u"0.0"
                              : KVMFormatOneDecimal(static_cast<float>(silent) * 100.0f /
                                                    static_cast<float>(attending.size())));
    } else if (tag == u"STUDENT_ANSWER_LONG" || tag == u"STUDENT_ANSWER_SHORT") {
        if (!need({question, student}) || !question->GetResponse(student, &n, &t)) return;
        const int32_t index = LowestBit(n);
        put(tag == u"STUDENT_ANSWER_LONG" ? LongLabel(question, index) : ShortLabel(question, index));
    } else if (tag == u"STUDENT_RESPONSE_TIME") {
        if (need({question, student}) && question->GetResponse(student, &n, &t)) put(Int(t));
    } else if (tag == u"STUDENT_HANDSET_ID") {
        if (need({cls, student})) put(Int(cls->GetHandset(student, &n) ? n : 0));
    } else if (tag == u"STUDENT_QUESTION_POINTS") {
        if (need({question, student}))
            put(question->GetPoints(student, &a, &b) ? Int(static_cast<long long>(std::floor(a))) : u"-");
    } else if (tag == u"ANSWER_TEXT") {
        if (need({question})) put(AnswerText(question, c.answerIndex));
    } else if (tag == u"ANSWER_LONG_TEXT") {
        if (need({question})) put(LongLabel(question, c.answerIndex));
    } else if (tag == u"ANSWER_SHORT_TEXT") {
        if (need({question})) put(ShortLabel(question, c.answerIndex));
    } else if (tag == u"ANSWER_RESULT") {
        if (!need({question})) return;
        const bool ok = c.answerIndex >= 0 && c.answerIndex < 31 &&
                        question->GetAnswerStatistics(1 << c.answerIndex, &n, &t) && t != 0;
        put(ok ? KVMFormatOneDecimal(static_cast<float>(n) * 100.0f / static_cast<float>(t)) : u"-");
    } else if (tag == u"CLASS_HYPERLINK") {
        if (!need({cls})) return;
        std::snprintf(name, sizeof name, "class%d.html", static_cast<int>(cls->GetId()));
        Link(c, U16(name));
    } else if (tag == u"STUDENT_HYPERLINK") {
        if (!need({student})) return;
        std::snprintf(name, sizeof name, "student%d.html", static_cast<int>(student->GetId()));
        Link(c, U16(name));
    } else if (tag == u"SESSION_HYPERLINK") {
        if (!need({session})) return;
        std::snprintf(name, sizeof name, "session%d.html", static_cast<int>(session->GetId()));
        Link(c, U16(name));
    } else if (tag == u"PAGE_PREVIOUS") {
        const auto& list = c.report->pageList;
        if (c.pageIndex >= 1 && c.pageIndex - 1 < list.size()) c.output += Encode(list[c.pageIndex - 1]);
    } else if (tag == u"PAGE_NEXT") {
        const auto& list = c.report->pageList;
        if (c.pageIndex + 1 < list.size()) c.output += Encode(list[c.pageIndex + 1]);
    } else if (tag == u"PAGE_HOME") {
        c.output += Encode(u"../" + c.report->outputName);
    } else {
        c.error = true;
    }
}

// ---- blocks ----

// The index of the closing marker that matches an opening one before `from`; npos when none.
size_t MatchingEnd(const std::u16string& text, size_t from, const std::u16string& open, const std::u16string& close)
{
    // Each marker is searched for once: the scan stays linear however deep the nesting.
    int depth = 1;
    size_t nextOpen = text.find(open, from), nextClose = text.find(close, from);
    for (size_t at = from;;) {
        if (nextClose != std::u16string::npos && nextClose < at) nextClose = text.find(close, at);
        if (nextOpen != std::u16string::npos && nextOpen < at) nextOpen = text.find(open, at);
        if (nextClose == std::u16string::npos) return std::u16string::npos;
        if (nextOpen == std::u16string::npos || nextClose < nextOpen) {
            if (--depth == 0) return nextClose;
            at = nextClose + close.size();
        } else {
            ++depth;
            at = nextOpen + open.size();
        }
    }
}

size_t ElseMarker(const std::u16string& text, size_t from, size_t end)
{
    for (size_t at = from;;) {
        const size_t marker = text.find(u"$$ELSE$$", at);
        if (marker == std::u16string::npos || marker > end) return std::u16string::npos;
        const size_t nested = text.find(u"$$IF_", at);
        if (nested == std::u16string::npos || nested > marker) return marker;
        const size_t nestedEnd = MatchingEnd(text, nested + 5, u"$$IF_", u"$$END_IF$$");
        if (nestedEnd == std::u16string::npos || nestedEnd > end) return std::u16string::npos;
        at = nestedEnd + 10;
    }
}

bool Condition(Context& c, const std::u16string& tag, bool* out)
{
    KVMClass* cls = c.currentClass.Get();
    KVMSession* session = c.currentSession.Get();
    KVMStudent* student = c.currentStudent.Get();
    KVMQuestion* question = c.currentQuestion.Get();
    int32_t n = 0, t = 0;
    if (tag == u"IF_QUESTION_WAS_ANSWERED") {
        if (question == nullptr || student == nullptr) return false;
        *out = question->GetResponse(student, &n, &t);
    } else if (tag == u"IF_QUESTION_HAS_TEXT") {
        KDKPtr<KOSString> text;
        if (question == nullptr) return false;
        *out = question->GetText(&text) && !KVMText(text.Get()).empty();
    } else if (tag == u"IF_STUDENT_ATTENDED") {
        if (cls == nullptr || session == nullptr || student == nullptr) return false;
        *out = Attended(session, student);
    } else if (tag == u"IF_PREVIOUS") {
        *out = c.pageIndex != 0;
    } else if (tag == u"IF_NEXT") {
        *out = c.pageIndex + 1 < c.report->pageList.size();
    } else if (tag == u"IF_CLASS_HAS_STUDENTS") {
        if (cls == nullptr) return false;
        *out = !StudentsOf(cls).empty();
    } else if (tag == u"IF_CLASS_HAS_SESSIONS") {
        if (cls == nullptr) return false;
        *out = !SessionsOf(cls).empty();
    } else {
        return false;
    }
    return true;
}

void RunCondition(Context& c, const std::u16string& tag)
{
    const size_t endIf = MatchingEnd(c.text, c.position, u"$$IF_", u"$$END_IF$$");
    bool holds = false;
    if (endIf == std::u16string::npos || !Condition(c, tag, &holds)) {
        c.error = true;
        return;
    }
    const size_t elseAt = ElseMarker(c.text, c.position, endIf);
    if (holds) {
        Process(c, elseAt != std::u16string::npos ? elseAt : endIf);
    } else if (elseAt != std::u16string::npos) {
        c.position = elseAt + 8;
        Process(c, endIf);
    }
    c.position = endIf + 10;
}

template <class T>
void Each(Context& c, const Items<T>& items, size_t body, size_t end, KDKPtr<T> Context::*current,
          bool withClass = false)
{
    for (const KDKPtr<T>& item : items) {
        if (c.error) return;
        c.*current = item;
        if constexpr (std::is_same_v<T, KVMSession>)
            if (withClass && !item->GetClass(&c.currentClass)) c.currentClass.Release();
        c.position = body;
        Process(c, end);
        (c.*current).Release();
        if (withClass) c.currentClass.Release();
        if constexpr (std::is_same_v<T, KVMClass>) {
            c.sessions.clear();
            c.sessionsDropped = true;
        }
        if constexpr (std::is_same_v<T, KVMQuestion>) ++c.questionNumber;
    }
}

void RunLoop(Context& c, const std::u16string& tag)
{
    const size_t body = c.position;
    const size_t end = MatchingEnd(c.text, body, u"$$FOR_EACH_", u"$$END_FOR$$");
    if (end == std::u16string::npos) {
        c.error = true;
        return;
    }
    if (tag == u"FOR_EACH_ANSWER") {
        KDKPtr<KOSArray> answers;
        if (!c.currentQuestion.IsValid()) {
            c.error = true;
            return;
        }
        const uint32_t count = c.currentQuestion->GetAnswers(&answers) ? answers->GetCount() : 0;
        for (uint32_t i = 0; i < count && !c.error; ++i) {
            c.answerIndex = static_cast<int32_t>(i);
            c.position = body;
            Process(c, end);
        }
    } else if (tag == u"FOR_EACH_CLASS") {
        const Items<KVMClass> classes = c.classes;
        Each(c, classes, body, end, &Context::currentClass);
    } else if (tag == u"FOR_EACH_SESSION") {
        Items<KVMSession> sessions = c.sessions;
        if (sessions.empty() && c.currentClass.IsValid()) sessions = SessionsOf(c.currentClass.Get());
        const int32_t kind = c.report->kind;
        const bool withClass = (kind & KVM_SERIALIZER_STUDENT) != 0 && (kind & KVM_SERIALIZER_CLASSES) == 0;
        Each(c, sessions, body, end, &Context::currentSession, withClass);
    } else if (tag == u"FOR_EACH_STUDENT") {
        const Items<KVMStudent> students = c.students;
        Each(c, students, body, end, &Context::currentStudent);
    } else if (tag == u"FOR_EACH_QUESTION") {
        if (!c.currentSession.IsValid()) {
            c.error = true;
            return;
        }
        c.questionNumber = 1;
        Each(c, QuestionsOf(c.currentSession.Get()), body, end, &Context::currentQuestion);
    } else {
        c.error = true;
        return;
    }
    c.answerIndex = -1;
    c.questionNumber = 0;
    c.position = end + 11;
}

void Process(Context& c, size_t end)
{
    if (++c.depth > kMaxDepth * 2) {
        c.error = true;
        return;
    }
    while (c.position < end && !c.error) {
        const size_t open = c.text.find(u"$$", c.position);
        if (open == std::u16string::npos) {
            c.output.append(c.text, c.position, std::u16string::npos);
            c.position = c.text.size();
            break;
        }
        const size_t close = c.text.find(u"$$", open + 2);
        if (close == std::u16string::npos) {
            c.error = true;
            break;
        }
        c.output.append(c.text, c.position, open - c.position);
        c.position = close + 2;
        const std::u16string tag = c.text.substr(open + 2, close - open - 2);
        if (tag.rfind(u"IF_", 0) == 0)
            RunCondition(c, tag);
        else if (tag.rfind(u"FOR_EACH_", 0) == 0)
            RunLoop(c, tag);
        else if (tag != u"END_IF" && tag != u"END_FOR" && tag != u"ELSE")
            Field(c, tag);
    }
    --c.depth;
}

} // namespace

KVMReportSerializerImpl::KVMReportSerializerImpl(const char16_t* type, const char16_t* description, int32_t kind)
    : KVMSerializerBase(type, description, u"html", kind, KVM_SERIALIZER_EXPORT)
{
}

int32_t KVMReportSerializerImpl::Import(const char16_t*, KOSInterface*, KOSEventListener*)
{
    return KVM_SERIALIZER_CANNOT_IMPORT;
}

int32_t KVMReportSerializerImpl::Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                                        const char16_t* folder)
{
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 0, listener);
    int32_t result = KVM_SERIALIZER_FAILED;
    Report report;
    auto c = std::make_unique<Context>();
    c->report = &report;
    KVMCollect(subject, IID_KVMClass, c->classes);
    KVMCollect(subject, IID_KVMSession, c->sessions);
    KVMCollect(subject, IID_KVMStudent, c->students);
    const int32_t kind = GetKind();
    report.kind = kind;
    const bool any = !c->classes.empty() || !c->sessions.empty() || !c->students.empty();
    if (any && folder != nullptr && path != nullptr && *path != 0) {
        report.folder = std::filesystem::path(kpl::ToUtf8(folder));
        report.output = std::filesystem::absolute(std::filesystem::path(kpl::ToUtf8(path)));
        report.outputStem = U16(report.output.stem().string());
        report.outputName = U16(report.output.filename().string());
        if ((kind & KVM_SERIALIZER_CLASS) != 0) {
            if (!c->classes.empty()) {
                c->currentClass = c->classes.front();
                if ((kind & KVM_SERIALIZER_STUDENTS) != 0)
                    c->sessions = SessionsOf(c->currentClass.Get());
                else if ((kind & KVM_SERIALIZER_SESSIONS) != 0)
                    c->students = StudentsOf(c->currentClass.Get());
            }
        } else if ((kind & KVM_SERIALIZER_SESSION) != 0) {
            if (!c->sessions.empty()) {
                c->currentSession = c->sessions.front();
                c->currentSession->GetClass(&c->currentClass);
            }
        } else if ((kind & KVM_SERIALIZER_STUDENT) != 0) {
            if (!c->students.empty()) c->currentStudent = c->students.front();
        }
        if (ReadTemplate(report.folder / "template.html", c->text)) {
            Process(*c, c->text.size());
            const std::u16string output = U16(report.output.string());
            if (!c->error && KVMSaveTextFile(c->output, output.c_str())) result = KVM_SERIALIZER_OK;
        }
    }
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 100, listener);
    return result;
}
