#include "KVMReportSerializerImpl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "KVMManagerImpl.h"
#include "KVMSerializerFunctions.h"
#include "kdk/KDKHTML.h"
#include "kdk/KDKTextFile.h"
#include "kpl/replace_file.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

// Nested blocks and linked pages deeper than this fail the report.
constexpr int kMaxDepth = 64;

std::u16string U16(const std::string& text) { return kpl::Utf8ToUtf16Lossy(text); }
std::u16string Int(long long value) { return U16(std::to_string(value)); }

template <class T>
using Items = std::vector<KDKPtr<T>>;

// The pages of a report, each written to a temporary file beside its place and put there when the
// report is done, the main page last: the disk starts on each page as it is written and its
// folder is flushed once, not one wait a page, and a report that fails keeps the pages it had.
// Past kMaxOpen pages the ones written so far are put in place first, so that the descriptors
// held stay few. A place where no replacement can begin (another kind of file, one this process
// may not write) is left to the single save, which refuses what it must.
class PageBatch {
public:
    bool Add(const std::filesystem::path& target, const std::u16string& text)
    {
        if (m_pages.size() >= kMaxOpen && !Commit()) return false;
        auto page = std::make_unique<kpl::FileReplacement>();
        if (!page->Begin(target.string()))
            return KVMSaveTextFile(text, kpl::Utf8ToUtf16Lossy(target.string()).c_str());
        std::string bytes;
        bytes.reserve(2 + text.size() * 2);
        bytes += "\xFF\xFE";
        for (char16_t ch : text) {
            bytes += static_cast<char>(ch & 0xFF);
            bytes += static_cast<char>(ch >> 8);
        }
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t written = ::write(page->Descriptor(), bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false; // the replacement discards its temporary
            done += static_cast<size_t>(written);
        }
        // The disk starts on it now; the commit waits for it.
        ::sync_file_range(page->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
        m_pages.push_back(std::move(page));
        return true;
    }

    // Puts the pages written in place in the order they were added and flushes their folders;
    // false (the pages not yet in place removed) when any step fails.
    bool Commit()
    {
        bool ok = true;
        std::set<std::string> folders;
        for (const std::unique_ptr<kpl::FileReplacement>& page : m_pages) {
            const std::string folder = std::filesystem::path(page->Target()).parent_path().string();
            ok = ok && page->Commit(false);
            if (ok) folders.insert(folder);
        }
        m_pages.clear();
        for (const std::string& folder : folders) kpl::SyncFolder(folder);
        return ok;
    }

private:
    static constexpr size_t kMaxOpen = 256;
    std::vector<std::unique_ptr<kpl::FileReplacement>> m_pages; // a page not committed is discarded
};

// What the main page and its linked pages share, with what the templates ask again and again,
// read once a report: the linked pages' template, each session's questions, scores and answers,
// each class's sessions, the students' and sessions' names.
struct Report {
    int32_t kind = 0;
    std::filesystem::path folder, output, pageFolder;
    std::u16string outputStem, outputName;
    bool pagesListed = false;
    std::vector<std::u16string> pageList;
    std::map<std::u16string, bool> generated;
    PageBatch pages;
    std::u16string data; // the linked pages' template, read once; empty when it cannot be read
    bool dataRead = false;
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, KVMSessionImpl::Score>> scores; // by session
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, KVMManagerImpl::Responses>> answers; // by session
    std::unordered_map<uint32_t, Items<KVMSession>> classSessions;
    std::unordered_map<uint32_t, Items<KVMQuestion>> sessionQuestions;
    std::unordered_map<uint32_t, std::u16string> studentNames, sessionNames;
};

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
        std::snprintf(buffer, sizeof buffer, "&#X%04X;", static_cast<unsigned>(ch));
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

// The student's score in the session as GetScore gives it, from the session's scores read at once.
bool ScoreOf(Report& r, KVMSession* session, KVMStudent* student, float* a, float* b, int32_t* t)
{
    const uint32_t id = session->GetId();
    auto found = r.scores.find(id);
    if (found == r.scores.end()) {
        std::unordered_map<uint32_t, KVMSessionImpl::Score> all;
        KDKPtr<KVMSession> own;
        if (KVMManager_ == nullptr || !KVMManager_->GetSessionById(id, &own) || !own.IsValid() ||
            !static_cast<KVMSessionImpl*>(own.Get())->GetScores(all))
            return session->GetScore(student, a, b, t, nullptr);
        found = r.scores.emplace(id, std::move(all)).first;
    }
    const auto score = found->second.find(student->GetId());
    if (score == found->second.end()) return false;
    *a = score->second.score;
    *b = score->second.points;
    *t = score->second.time;
    return true;
}

// The session's questions, read once a report.
const Items<KVMQuestion>& QuestionsOf(Report& r, KVMSession* session)
{
    auto found = r.sessionQuestions.try_emplace(session->GetId());
    if (found.second) found.first->second = QuestionsOf(session);
    return found.first->second;
}

// The student's answer to the question as the question's GetResponse gives it, from the session's
// answers read at once.
bool ResponseOf(Report& r, KVMQuestion* question, KVMStudent* student, int32_t* response, int32_t* time)
{
    KDKPtr<KVMSession> session;
    if (!question->GetSession(&session) || !session.IsValid()) return false;
    const uint32_t id = session->GetId();
    auto found = r.answers.find(id);
    if (found == r.answers.end()) {
        std::unordered_map<uint32_t, KVMManagerImpl::Responses> all;
        KDKPtr<KVMSession> own;
        if (KVMManager_ == nullptr || !KVMManager_->GetSessionById(id, &own) || !own.IsValid() ||
            !static_cast<KVMSessionImpl*>(own.Get())->LoadResponses(all))
            return question->GetResponse(student, response, time);
        found = r.answers.emplace(id, std::move(all)).first;
    }
    const auto record = found->second.find(student->GetId());
    if (record == found->second.end()) return false;
    const auto answer = record->second.byQuestion.find(question->GetId());
    if (answer == record->second.byQuestion.end()) return false;
    *response = answer->second.first;
    *time = answer->second.second;
    return true;
}

// The student's total over the class's sessions, as the class's GetStudentTotalScore adds it up.
bool StudentTotal(Report& r, KVMClass* cls, KVMStudent* student, float* a, float* b)
{
    bool any = false;
    auto sessions = r.classSessions.try_emplace(cls->GetId());
    if (sessions.second) sessions.first->second = SessionsOf(cls);
    for (const KDKPtr<KVMSession>& session : sessions.first->second) {
        float s = 0, p = 0;
        int32_t t = 0;
        if (!ScoreOf(r, session.Get(), student, &s, &p, &t)) continue;
        *a += s;
        *b += p;
        any = true;
    }
    return any;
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
        if (!r.dataRead) {
            r.dataRead = true;
            if (!ReadTemplate(r.folder / "data.html", r.data)) r.data.clear();
        }
        if (r.data.empty()) {
            c.error = true;
            return;
        }
        child->text = r.data;
        Process(*child, child->text.size());
        if (child->error) {
            c.error = true;
            return;
        }
        if (!r.pages.Add(r.pageFolder / kpl::ToUtf8(page), child->output)) {
            c.error = true;
            return;
        }
    }
    c.output += Encode(r.outputStem + u"/" + page);
}

// ---- fields ----

// The fields a template may name.
enum class Tag {
    UNKNOWN,
    CLASS_NAME,
    CLASS_TOTAL_SESSIONS,
    CLASS_TOTAL_STUDENTS,
    CLASS_PERCENTAGE,
    CLASS_POINTS,
    CLASS_STUDENT_PERCENTAGE,
    CLASS_STUDENT_POINTS,
    CLASS_STUDENT_GRADE,
    CLASS_SESSION_GRADE,
    SESSION_NAME,
    SESSION_TYPE,
    SESSION_DATE,
    SESSION_START_TIME,
    SESSION_END_TIME,
    SESSION_WEIGHT,
    SESSION_TOTAL_ATTENDANCE,
    SESSION_TOTAL_QUESTIONS,
    SESSION_TOTAL_POINTS,
    SESSION_SCORE,
    SESSION_AVERAGE_POINTS,
    SESSION_AVERAGE_GRADE,
    SESSION_STUDENT_SCORE,
    SESSION_STUDENT_POINTS,
    SESSION_STUDENT_GRADE,
    SESSION_STUDENT_TOTAL_RESPONSES,
    SESSION_STUDENT_CORRECT_RESPONSES,
    STUDENT_ID,
    STUDENT_NAME,
    QUESTION_NUMBER,
    QUESTION_TEXT,
    QUESTION_TYPE,
    QUESTION_WEIGHT,
    QUESTION_CORRECT_ANSWER_LONG,
    QUESTION_CORRECT_ANSWER_SHORT,
    QUESTION_CLASS_GRADE,
    QUESTION_STUDENTS_NOT_RESPONDED,
    STUDENT_ANSWER_LONG,
    STUDENT_ANSWER_SHORT,
    STUDENT_RESPONSE_TIME,
    STUDENT_HANDSET_ID,
    STUDENT_QUESTION_POINTS,
    ANSWER_TEXT,
    ANSWER_LONG_TEXT,
    ANSWER_SHORT_TEXT,
    ANSWER_RESULT,
    CLASS_HYPERLINK,
    STUDENT_HYPERLINK,
    SESSION_HYPERLINK,
    PAGE_PREVIOUS,
    PAGE_NEXT,
    PAGE_HOME,
};

// The field a tag names; UNKNOWN for any other text.
Tag TagOf(const std::u16string& text)
{
    static const std::unordered_map<std::u16string, Tag> tags = {
        {u"CLASS_NAME", Tag::CLASS_NAME},
        {u"CLASS_TOTAL_SESSIONS", Tag::CLASS_TOTAL_SESSIONS},
        {u"CLASS_TOTAL_STUDENTS", Tag::CLASS_TOTAL_STUDENTS},
        {u"CLASS_PERCENTAGE", Tag::CLASS_PERCENTAGE},
        {u"CLASS_POINTS", Tag::CLASS_POINTS},
        {u"CLASS_STUDENT_PERCENTAGE", Tag::CLASS_STUDENT_PERCENTAGE},
        {u"CLASS_STUDENT_POINTS", Tag::CLASS_STUDENT_POINTS},
        {u"CLASS_STUDENT_GRADE", Tag::CLASS_STUDENT_GRADE},
        {u"CLASS_SESSION_GRADE", Tag::CLASS_SESSION_GRADE},
        {u"SESSION_NAME", Tag::SESSION_NAME},
        {u"SESSION_TYPE", Tag::SESSION_TYPE},
        {u"SESSION_DATE", Tag::SESSION_DATE},
        {u"SESSION_START_TIME", Tag::SESSION_START_TIME},
        {u"SESSION_END_TIME", Tag::SESSION_END_TIME},
        {u"SESSION_WEIGHT", Tag::SESSION_WEIGHT},
        {u"SESSION_TOTAL_ATTENDANCE", Tag::SESSION_TOTAL_ATTENDANCE},
        {u"SESSION_TOTAL_QUESTIONS", Tag::SESSION_TOTAL_QUESTIONS},
        {u"SESSION_TOTAL_POINTS", Tag::SESSION_TOTAL_POINTS},
        {u"SESSION_SCORE", Tag::SESSION_SCORE},
        {u"SESSION_AVERAGE_POINTS", Tag::SESSION_AVERAGE_POINTS},
        {u"SESSION_AVERAGE_GRADE", Tag::SESSION_AVERAGE_GRADE},
        {u"SESSION_STUDENT_SCORE", Tag::SESSION_STUDENT_SCORE},
        {u"SESSION_STUDENT_POINTS", Tag::SESSION_STUDENT_POINTS},
        {u"SESSION_STUDENT_GRADE", Tag::SESSION_STUDENT_GRADE},
        {u"SESSION_STUDENT_TOTAL_RESPONSES", Tag::SESSION_STUDENT_TOTAL_RESPONSES},
        {u"SESSION_STUDENT_CORRECT_RESPONSES", Tag::SESSION_STUDENT_CORRECT_RESPONSES},
        {u"STUDENT_ID", Tag::STUDENT_ID},
        {u"STUDENT_NAME", Tag::STUDENT_NAME},
        {u"QUESTION_NUMBER", Tag::QUESTION_NUMBER},
        {u"QUESTION_TEXT", Tag::QUESTION_TEXT},
        {u"QUESTION_TYPE", Tag::QUESTION_TYPE},
        {u"QUESTION_WEIGHT", Tag::QUESTION_WEIGHT},
        {u"QUESTION_CORRECT_ANSWER_LONG", Tag::QUESTION_CORRECT_ANSWER_LONG},
        {u"QUESTION_CORRECT_ANSWER_SHORT", Tag::QUESTION_CORRECT_ANSWER_SHORT},
        {u"QUESTION_CLASS_GRADE", Tag::QUESTION_CLASS_GRADE},
        {u"QUESTION_STUDENTS_NOT_RESPONDED", Tag::QUESTION_STUDENTS_NOT_RESPONDED},
        {u"STUDENT_ANSWER_LONG", Tag::STUDENT_ANSWER_LONG},
        {u"STUDENT_ANSWER_SHORT", Tag::STUDENT_ANSWER_SHORT},
        {u"STUDENT_RESPONSE_TIME", Tag::STUDENT_RESPONSE_TIME},
        {u"STUDENT_HANDSET_ID", Tag::STUDENT_HANDSET_ID},
        {u"STUDENT_QUESTION_POINTS", Tag::STUDENT_QUESTION_POINTS},
        {u"ANSWER_TEXT", Tag::ANSWER_TEXT},
        {u"ANSWER_LONG_TEXT", Tag::ANSWER_LONG_TEXT},
        {u"ANSWER_SHORT_TEXT", Tag::ANSWER_SHORT_TEXT},
        {u"ANSWER_RESULT", Tag::ANSWER_RESULT},
        {u"CLASS_HYPERLINK", Tag::CLASS_HYPERLINK},
        {u"STUDENT_HYPERLINK", Tag::STUDENT_HYPERLINK},
        {u"SESSION_HYPERLINK", Tag::SESSION_HYPERLINK},
        {u"PAGE_PREVIOUS", Tag::PAGE_PREVIOUS},
        {u"PAGE_NEXT", Tag::PAGE_NEXT},
        {u"PAGE_HOME", Tag::PAGE_HOME},
    };
    const auto found = tags.find(text);
    return found != tags.end() ? found->second : Tag::UNKNOWN;
}

void Field(Context& c, const std::u16string& text)
{
    const Tag tag = TagOf(text);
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

    if (tag == Tag::CLASS_NAME) {
        if (need({cls})) put(Read([&](KOSString** out) { return cls->GetName(out); }));
    } else if (tag == Tag::CLASS_TOTAL_SESSIONS) {
        if (need({cls})) put(Int(static_cast<long long>(SessionsOf(cls).size())));
    } else if (tag == Tag::CLASS_TOTAL_STUDENTS) {
        if (need({cls})) put(Int(static_cast<long long>(StudentsOf(cls).size())));
    } else if (tag == Tag::CLASS_PERCENTAGE || tag == Tag::CLASS_POINTS) {
        if (!need({cls})) return;
        const bool ok = cls->GetTotalAverageScore(&a, &b);
        put(!ok ? u"-" : tag == Tag::CLASS_PERCENTAGE ? Percent(a, b) : Points(a, b));
    } else if (tag == Tag::CLASS_STUDENT_PERCENTAGE || tag == Tag::CLASS_STUDENT_POINTS || tag == Tag::CLASS_STUDENT_GRADE) {
        if (!need({cls, student})) return;
        const bool ok = StudentTotal(*c.report, cls, student, &a, &b);
        put(!ok                                    ? u"-"
            : tag == Tag::CLASS_STUDENT_PERCENTAGE ? Percent(a, b)
            : tag == Tag::CLASS_STUDENT_POINTS     ? Points(a, b)
                                                 : Grade(a, b));
    } else if (tag == Tag::CLASS_SESSION_GRADE) {
        if (need({session})) put(session->GetAverageScore(&a, &b) ? Percent(a, b) : u"-");
    } else if (tag == Tag::SESSION_NAME) {
        if (!need({session})) return;
        auto name = c.report->sessionNames.try_emplace(session->GetId());
        if (name.second) name.first->second = Read([&](KOSString** out) { return session->GetName(out); });
        put(name.first->second);
    } else if (tag == Tag::SESSION_TYPE) {
        if (need({session}) && session->GetType(&n)) put(Int(n));
    } else if (tag == Tag::SESSION_DATE) {
        KOS_DATETIME day{};
        if (need({session}) && session->GetDate(&day)) put(KVMFormatShortDate(day));
    } else if (tag == Tag::SESSION_START_TIME || tag == Tag::SESSION_END_TIME) {
        need({session});
    } else if (tag == Tag::SESSION_WEIGHT) {
        if (need({session})) put(session->GetWeight(&n) ? Int(n) : u"-");
    } else if (tag == Tag::SESSION_TOTAL_ATTENDANCE) {
        if (need({session})) put(Int(static_cast<long long>(Attending(session).size())));
    } else if (tag == Tag::SESSION_TOTAL_QUESTIONS) {
        if (!need({session})) return;
        const size_t count = QuestionsOf(*c.report, session).size();
        put(count == 0 ? u"-" : Int(static_cast<long long>(count)));
    } else if (tag == Tag::SESSION_TOTAL_POINTS) {
        if (need({session})) put(session->GetPoints(&a, nullptr) ? KVMFormatOneDecimal(a) : u"-");
    } else if (tag == Tag::SESSION_SCORE || tag == Tag::SESSION_AVERAGE_POINTS || tag == Tag::SESSION_AVERAGE_GRADE) {
        if (!need({session})) return;
        const bool ok = session->GetAverageScore(&a, &b);
        put(!ok                          ? u"-"
            : tag == Tag::SESSION_SCORE    ? Score(a, b)
            : tag == Tag::SESSION_AVERAGE_POINTS ? KVMFormatOneDecimal(a)
                                               : Grade(a, b));
    } else if (tag == Tag::SESSION_STUDENT_SCORE || tag == Tag::SESSION_STUDENT_POINTS || tag == Tag::SESSION_STUDENT_GRADE) {
        if (!need({session, student})) return;
        const bool ok = ScoreOf(*c.report, session, student, &a, &b, &t);
        if (tag == Tag::SESSION_STUDENT_SCORE) put(ok ? Score(a, b) : u"-");
        else if (tag == Tag::SESSION_STUDENT_GRADE) put(ok ? Percent(a, b) : u"-");
        else put(ok && std::fabs(b) >= 0.0001f ? Int(static_cast<long long>(std::floor(a))) : u"-");
    } else if (tag == Tag::SESSION_STUDENT_TOTAL_RESPONSES) {
        if (!need({session, student})) return;
        if (!Attended(session, student)) return put(u"-");
        long long answered = 0;
        for (const auto& q : QuestionsOf(*c.report, session)) answered += ResponseOf(*c.report, q.Get(), student, &n, &t);
        put(Int(answered));
    } else if (tag == Tag::SESSION_STUDENT_CORRECT_RESPONSES) {
        if (!need({session, student})) return;
        const Items<KVMQuestion>& questions = QuestionsOf(*c.report, session);
        if (questions.empty() || !Attended(session, student)) return put(u"-");
        long long correct = 0;
        for (const auto& q : questions) {
            int32_t mask = 0;
            const int32_t type = q->GetType();
            correct += (type == 1 || type == 2) && ResponseOf(*c.report, q.Get(), student, &n, &t) && q->GetCorrectAnswer(&mask) &&
                       n == mask;
        }
        put(Int(correct));
    } else if (tag == Tag::STUDENT_ID) {
        if (need({student})) put(student->GetStudentID(&n) ? Int(n) : u"-");
    } else if (tag == Tag::STUDENT_NAME) {
        if (!need({student})) return;
        auto name = c.report->studentNames.try_emplace(student->GetId());
        if (name.second) {
            const std::u16string first = Read([&](KOSString** out) { return student->GetFirstName(out); });
            const std::u16string middle = Read([&](KOSString** out) { return student->GetMiddleName(out); });
            const std::u16string last = Read([&](KOSString** out) { return student->GetLastName(out); });
            // The names there are, one space between each: no double space without a middle name.
            std::u16string joined;
            for (const std::u16string* part : {&first, &middle, &last}) {
                if (part->empty()) continue;
                if (!joined.empty()) joined += u' ';
                joined += *part;
            }
            name.first->second = joined;
        }
        put(name.first->second);
    } else if (tag == Tag::QUESTION_NUMBER) {
        if (need({question})) put(Int(c.questionNumber));
    } else if (tag == Tag::QUESTION_TEXT) {
        if (need({question})) put(Read([&](KOSString** out) { return question->GetText(out); }));
    } else if (tag == Tag::QUESTION_TYPE) {
        if (need({question})) put(Int(question->GetType()));
    } else if (tag == Tag::QUESTION_WEIGHT) {
        if (need({question})) put(question->GetWeight(&a) ? KVMFormatOneDecimal(a) : u"-");
    } else if (tag == Tag::QUESTION_CORRECT_ANSWER_LONG || tag == Tag::QUESTION_CORRECT_ANSWER_SHORT) {
        if (!need({question})) return;
        int32_t mask = 0;
        const int32_t index = question->GetCorrectAnswer(&mask) ? LowestBit(mask) : -1;
        put(tag == Tag::QUESTION_CORRECT_ANSWER_LONG ? LongLabel(question, index) : ShortLabel(question, index));
    } else if (tag == Tag::QUESTION_CLASS_GRADE) {
        if (need({question})) put(question->GetAveragePoints(&a, &b) ? Percent(a, b) : u"-");
    } else if (tag == Tag::QUESTION_STUDENTS_NOT_RESPONDED) {
        if (!need({session, question})) return;
        const Items<KVMStudent> attending = Attending(session);
        long long silent = 0;
        for (const auto& who : attending) silent += !ResponseOf(*c.report, question, who.Get(), &n, &t);
        put(attending.empty() ? u"0.0"
                              : KVMFormatOneDecimal(static_cast<float>(silent) * 100.0f /
                                                    static_cast<float>(attending.size())));
    } else if (tag == Tag::STUDENT_ANSWER_LONG || tag == Tag::STUDENT_ANSWER_SHORT) {
        if (!need({question, student}) || !ResponseOf(*c.report, question, student, &n, &t)) return;
        const int32_t index = LowestBit(n);
        put(tag == Tag::STUDENT_ANSWER_LONG ? LongLabel(question, index) : ShortLabel(question, index));
    } else if (tag == Tag::STUDENT_RESPONSE_TIME) {
        if (need({question, student}) && ResponseOf(*c.report, question, student, &n, &t)) put(Int(t));
    } else if (tag == Tag::STUDENT_HANDSET_ID) {
        if (need({cls, student})) put(Int(cls->GetHandset(student, &n) ? n : 0));
    } else if (tag == Tag::STUDENT_QUESTION_POINTS) {
        if (need({question, student}))
            put(question->GetPoints(student, &a, &b) ? Int(static_cast<long long>(std::floor(a))) : u"-");
    } else if (tag == Tag::ANSWER_TEXT) {
        if (need({question})) put(AnswerText(question, c.answerIndex));
    } else if (tag == Tag::ANSWER_LONG_TEXT) {
        if (need({question})) put(LongLabel(question, c.answerIndex));
    } else if (tag == Tag::ANSWER_SHORT_TEXT) {
        if (need({question})) put(ShortLabel(question, c.answerIndex));
    } else if (tag == Tag::ANSWER_RESULT) {
        if (!need({question})) return;
        const bool ok = c.answerIndex >= 0 && c.answerIndex < 31 &&
                        question->GetAnswerStatistics(1 << c.answerIndex, &n, &t) && t != 0;
        put(ok ? KVMFormatOneDecimal(static_cast<float>(n) * 100.0f / static_cast<float>(t)) : u"-");
    } else if (tag == Tag::CLASS_HYPERLINK) {
        if (!need({cls})) return;
        std::snprintf(name, sizeof name, "class%d.html", static_cast<int>(cls->GetId()));
        Link(c, U16(name));
    } else if (tag == Tag::STUDENT_HYPERLINK) {
        if (!need({student})) return;
        std::snprintf(name, sizeof name, "student%d.html", static_cast<int>(student->GetId()));
        Link(c, U16(name));
    } else if (tag == Tag::SESSION_HYPERLINK) {
        if (!need({session})) return;
        std::snprintf(name, sizeof name, "session%d.html", static_cast<int>(session->GetId()));
        Link(c, U16(name));
    } else if (tag == Tag::PAGE_PREVIOUS) {
        const auto& list = c.report->pageList;
        if (c.pageIndex >= 1 && c.pageIndex - 1 < list.size()) c.output += Encode(list[c.pageIndex - 1]);
    } else if (tag == Tag::PAGE_NEXT) {
        const auto& list = c.report->pageList;
        if (c.pageIndex + 1 < list.size()) c.output += Encode(list[c.pageIndex + 1]);
    } else if (tag == Tag::PAGE_HOME) {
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
        *out = ResponseOf(*c.report, question, student, &n, &t);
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
        const Items<KVMQuestion> questions = QuestionsOf(*c.report, c.currentSession.Get());
        Each(c, questions, body, end, &Context::currentQuestion);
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
            // The main page goes in place after its linked pages, so that it never links to a missing one.
            if (!c->error && report.pages.Add(report.output, c->output) && report.pages.Commit())
                result = KVM_SERIALIZER_OK;
        }
    }
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 100, listener);
    return result;
}
