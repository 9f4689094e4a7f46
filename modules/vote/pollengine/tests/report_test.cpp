// HTML reports over templates written by the tests.
#include "SerializerTest.h"
#include "serializers/KVMReportSerializerImpl.h"

struct GradedClass;

class ReportTest : public SerializerTest {
protected:
    void SetUp() override
    {
        SerializerTest::SetUp();
        templates = folder + "/set";
        std::filesystem::create_directories(templates);
    }
    void Template(const std::string& text, const char* name = "template.html")
    {
        std::ofstream(templates + "/" + name, std::ios::binary) << text;
    }
    int32_t Run(const char16_t* type, std::initializer_list<KOSInterface*> items, const char* output = "report.html")
    {
        KDKPtr<KOSList> list = ListOf(items);
        const std::u16string set = kpl::Utf8ToUtf16Lossy(templates);
        return Serializer(type)->Export(File(output).c_str(), list.Get(), nullptr, set.c_str());
    }
    // A written page as UTF-8 ("" when missing); `marked` tells whether it started with FF FE.
    std::string Page(const char* name, bool* marked = nullptr)
    {
        const std::string bytes = Bytes(File(name));
        if (marked != nullptr) *marked = bytes.rfind("\xFF\xFE", 0) == 0;
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        return kpl::ToUtf8(text);
    }
    static std::string Encoded(const std::string& link)
    {
        std::string out;
        char buffer[16];
        for (char ch : link) {
            std::snprintf(buffer, sizeof buffer, "&#X%04X;", static_cast<unsigned>(static_cast<unsigned char>(ch)));
            out += buffer;
        }
        return out;
    }

    GradedClass MakeGradedClass();

    std::string templates;
};

constexpr const char16_t* kClassStudents = u"kavra/vote-report-class-students";
constexpr const char16_t* kSession = u"kavra/vote-report-session";

TEST_F(ReportTest, TemplatesConditionsAndErrors)
{
    KDKPtr<KVMClass> big = NewClass(u"Big"), none = NewClass(u"None");
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(big->AddStudent(NewStudent(u"S").Get()));
    const std::string nested =
        "$$IF_CLASS_HAS_STUDENTS$$X$$IF_CLASS_HAS_SESSIONS$$Y$$ELSE$$Z$$END_IF$$$$ELSE$$W$$END_IF$$";
    struct Case {
        std::string text;
        KVMClass* about;
        int32_t result;
        std::string page;
    } cases[] = {
        {"<p>plain & simple</p>", big.Get(), 0, "<p>plain & simple</p>"},
        {"Total: $$CLASS_TOTAL_STUDENTS$$", big.Get(), 0, "Total: 24"},
        {nested, big.Get(), 0, "XZ"},
        {nested, none.Get(), 0, "W"},
        {"a $$ b", big.Get(), 1, ""},
        {"$$NO_SUCH_FIELD$$", big.Get(), 1, ""},
        {"$$IF_NOTHING$$a$$END_IF$$", big.Get(), 1, ""},
        {"$$FOR_EACH_STUDENT$$open", big.Get(), 1, ""},
        {"$$IF_CLASS_HAS_STUDENTS$$open", big.Get(), 1, ""},
        {"$$FOR_EACH_QUESTION$$x$$END_FOR$$", big.Get(), 1, ""}, // no session
    };
    for (const Case& c : cases) {
        std::filesystem::remove(folder + "/report.html");
        Template(c.text);
        EXPECT_EQ(Run(kClassStudents, {c.about}), c.result) << c.text;
        EXPECT_EQ(Page("report.html"), c.page) << c.text;
        EXPECT_EQ(std::filesystem::exists(folder + "/report.html"), c.result == 0) << c.text;
    }
    // Deep nesting is refused, not followed.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "$$IF_CLASS_HAS_STUDENTS$$";
    for (int i = 0; i < 10000; ++i) deep += "$$END_IF$$";
    Template(deep);
    EXPECT_EQ(Run(kClassStudents, {big.Get()}), KVM_SERIALIZER_FAILED);
    // No template set, no items.
    std::filesystem::remove(templates + "/template.html");
    EXPECT_EQ(Run(kClassStudents, {big.Get()}), KVM_SERIALIZER_FAILED);
    Template("x");
    EXPECT_EQ(Run(kClassStudents, {}), KVM_SERIALIZER_FAILED);
    KDKPtr<KOSList> list = ListOf({big.Get()});
    EXPECT_EQ(Serializer(kClassStudents)->Export(File("r.html").c_str(), list.Get(), nullptr, nullptr),
              KVM_SERIALIZER_FAILED);
}

TEST_F(ReportTest, EncodingsOfTheTemplate)
{
    KDKPtr<KVMClass> math = NewClass(u"Mäth");
    const std::u16string text = u"<h1>$$CLASS_NAME$$ – ü</h1>";
    std::string big = "\xFE\xFF";
    for (char16_t ch : text) {
        big += static_cast<char>(ch >> 8);
        big += static_cast<char>(ch & 0xFF);
    }
    std::string pages[2];
    int i = 0;
    for (const std::string& bytes : {kpl::ToUtf8(text), big}) {
        Template(bytes);
        EXPECT_EQ(Run(kClassStudents, {math.Get()}), KVM_SERIALIZER_OK);
        bool marked = false;
        pages[i++] = Page("report.html", &marked);
        EXPECT_TRUE(marked);
    }
    EXPECT_EQ(pages[0], "<h1>Mäth – ü</h1>");
    EXPECT_EQ(pages[1], pages[0]);
}

TEST_F(ReportTest, LinkedPagesAreWrittenOnceBesideTheMainPage)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann"), bob = NewStudent(u"Bob"), cid = NewStudent(u"Cid");
    for (auto* s : {ann.Get(), bob.Get(), cid.Get()}) ASSERT_TRUE(math->AddStudent(s));
    Template("$$IF_PREVIOUS$$p$$END_IF$$[$$FOR_EACH_STUDENT$$<a href=\"$$STUDENT_HYPERLINK$$\">$$STUDENT_NAME$$</a>"
             "$$END_FOR$$]$$IF_PREVIOUS$$P$$END_IF$$");
    Template("$$STUDENT_NAME$$|$$IF_PREVIOUS$$prev=$$PAGE_PREVIOUS$$$$END_IF$$|$$IF_NEXT$$next=$$PAGE_NEXT$$$$END_IF$$|"
             "$$PAGE_HOME$$|$$STUDENT_HYPERLINK$$",
             "data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get(), bob.Get()}), KVM_SERIALIZER_OK);
    const std::string a = "student" + std::to_string(ann->GetId()) + ".html";
    const std::string b = "student" + std::to_string(bob->GetId()) + ".html";
    EXPECT_EQ(Page("report.html"), "[<a href=\"" + Encoded("report/" + a) + "\">Ann Doe</a><a href=\"" +
                                       Encoded("report/" + b) + "\">Bob Doe</a>]P");
    EXPECT_EQ(Page(("report/" + a).c_str()),
              "Ann Doe||next=" + Encoded(b) + "|" + Encoded("../report.html") + "|" + Encoded("report/" + a));
    EXPECT_EQ(Page(("report/" + b).c_str()), "Bob Doe|prev=" + Encoded(a) + "||" + Encoded("../report.html") + "|" +
                                                 Encoded("report/" + b));
    size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/report")) pages += entry.is_regular_file();
    EXPECT_EQ(pages, 2u);

    // A linked page that cannot be made fails the report.
    std::filesystem::remove(templates + "/data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get()}, "second.html"), KVM_SERIALIZER_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder + "/second.html"));
}

TEST_F(ReportTest, FieldsOfASession)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    std::vector<KDKPtr<KVMStudent>> students;
    for (const char16_t* name : {u"Ann", u"Bob", u"Cid", u"Dan", u"Eve"}) {
        students.push_back(NewStudent(name));
        ASSERT_TRUE(math->AddStudent(students.back().Get()));
    }
    KDKPtr<KVMSession> quiz;
    const KOS_DATETIME day = Day(2012, 3, 7, 9, 0);
    ASSERT_TRUE(math->CreateSession(u"Quiz", KVM_SESSION_TEST, day, &quiz));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(students[i]->SetAttendance(day, math.Get(), KVM_ATTENDANCE_PRESENT));
    ASSERT_TRUE(students[4]->SetAttendance(day, math.Get(), KVM_ATTENDANCE_ABSENT));
    KDKPtr<KVMQuestion> choice, multiple;
    ASSERT_TRUE(quiz->CreateQuestion(2, &choice) && quiz->CreateQuestion(3, &multiple));
    KDKPtr<KOSArray> answers;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&answers));
    for (const char16_t* text : {u"one", u"<two>", u"three", u"four"}) {
        KDKPtr<KOSString> s;
        ASSERT_TRUE(KDKObjectFactory->CreateString(text, &s));
        answers->Add(s.Get());
    }
    ASSERT_TRUE(choice->SetAnswers(answers.Get()) && choice->SetCorrectAnswer(0xA) && multiple->SetCorrectAnswer(0x3));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(choice->SetResponse(students[i].Get(), 0x2, 100 + i));
    ASSERT_TRUE(multiple->SetResponse(students[0].Get(), 0x3, 5));
    // Stored scores live in a session without questions.
    KDKPtr<KVMSession> graded;
    ASSERT_TRUE(math->CreateSession(u"Graded", KVM_SESSION_TEST, day, &graded));
    ASSERT_TRUE(graded->SetPoints(10.0f) && graded->SetScore(students[0].Get(), 7.5f));

    struct Case {
        std::string text, page;
        KVMSession* session;
    } cases[] = {
        {"$$SESSION_NAME$$ $$SESSION_START_TIME$$$$SESSION_TOTAL_ATTENDANCE$$ $$SESSION_TOTAL_QUESTIONS$$",
         "Quiz 4 2", quiz.Get()},
        {"$$SESSION_DATE$$", "03/07/12", quiz.Get()},
        {"$$FOR_EACH_STUDENT$$$$STUDENT_NAME$$:$$SESSION_STUDENT_SCORE$$,$$SESSION_STUDENT_GRADE$$,"
         "$$SESSION_STUDENT_POINTS$$,$$SESSION_STUDENT_TOTAL_RESPONSES$$;$$END_FOR$$",
         "Ann Doe:10 (75%),75.0%,7,0;Bob Doe:-,-,-,0;Cid Doe:-,-,-,0;Dan Doe:-,-,-,0;Eve Doe:-,-,-,-;",
         graded.Get()},
        {"$$FOR_EACH_STUDENT$$$$SESSION_STUDENT_TOTAL_RESPONSES$$/$$SESSION_STUDENT_CORRECT_RESPONSES$$;$$END_FOR$$",
         "2/0;1/0;1/0;0/0;-/-;", quiz.Get()},
        {"$$FOR_EACH_QUESTION$$$$QUESTION_NUMBER$$=$$QUESTION_CORRECT_ANSWER_SHORT$$/"
         "$$QUESTION_CORRECT_ANSWER_LONG$$/$$QUESTION_STUDENTS_NOT_RESPONDED$$ $$END_FOR$$",
         "1=B/B. &lt;two&gt;/25.0 2=//75.0 ", quiz.Get()},
        {"$$FOR_EACH_QUESTION$$$$FOR_EACH_ANSWER$$$$ANSWER_SHORT_TEXT$$:$$ANSWER_RESULT$$ $$END_FOR$$$$END_FOR$$",
         "A:0.0 B:100.0 C:0.0 D:0.0 ", quiz.Get()},
        {"$$CLASS_NAME$$", "Math", quiz.Get()},
    };
    for (const Case& c : cases) {
        Template(c.text);
        EXPECT_EQ(Run(kSession, {c.session, students[0].Get(), students[1].Get(), students[2].Get(),
                                 students[3].Get(), students[4].Get()}),
                  KVM_SERIALIZER_OK)
            << c.text;
        EXPECT_EQ(Page("report.html"), c.page) << c.text;
    }
    // A field of an object the report is not about fails it.
    Template("$$CLASS_NAME$$");
    EXPECT_EQ(Run(u"kavra/vote-report-student-sessions", {students[0].Get(), quiz.Get()}), KVM_SERIALIZER_FAILED);
}

TEST_F(ReportTest, FieldTextsAreEscapedOnEveryPage)
{
    KDKPtr<KVMClass> math = NewClass(u"M&M's");
    KDKPtr<KVMStudent> evil;
    ASSERT_TRUE(manager->CreateStudent(u"<script>x</script>", u"&", u"\"Q\"", false, &evil));
    ASSERT_TRUE(math->AddStudent(evil.Get()));
    Template("<b>$$CLASS_NAME$$</b>$$FOR_EACH_STUDENT$$$$STUDENT_NAME$$$$STUDENT_HYPERLINK$$$$END_FOR$$");
    Template("<i>$$STUDENT_NAME$$</i>", "data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), evil.Get()}), KVM_SERIALIZER_OK);
    const std::string name = "&lt;script&gt;x&lt;/script&gt; &amp; &quot;Q&quot;";
    EXPECT_EQ(Page("report.html"), "<b>M&amp;M&#39;s</b>" + name +
                                       Encoded("report/student" + std::to_string(evil->GetId()) + ".html"));
    EXPECT_EQ(Page(("report/student" + std::to_string(evil->GetId()) + ".html").c_str()), "<i>" + name + "</i>");
}

// A small gradebook whose statistics are worked out by hand. Math has Ann (handset 7, student
// number 1234), Bob (no number) and Cid (number 0). Quiz (03/07/2012, weight 2; Ann present, Bob
// tardy, Cid absent) has Q1, multiple choice "Capital?" (Paris, Rome, Oslo; correct A; weight 2)
// and Q2, true/false without text (Oui, Nein; correct the second; weight 1). Ann answers A in
// 1500 ms and Nein in 800 ms, Bob C in 3000 ms and Nein in 400 ms, Cid (absent) A in 100 ms.
// Homework (03/08/2012, weight 1) has no questions, 10 points and Ann's stored score 7.5, which
// marks her present that day. Art has no students and Drawing (03/09/2012, type other), without
// questions, points or weight.
//
// Quiz: scorable weight 3; Ann 2 + 1 = 3 of 3, Bob 0 + 1 = 1 of 3, Cid none (absent); average
// over the 2 attending (3 + 1) / 2 = 2.0 of 3. Homework: Ann 7.5 of 10 (stored), no other score;
// average 7.5 of 10. Class totals 2 + 7.5 = 9.5 of 3 + 10 = 13 (73.1%). Student totals: Ann
// 10.5 of 13 (80.8%), Bob 1 of 3 (33.3%), Cid none. Q1's class grade: Ann 2 of 2, Bob 0 of 2,
// Cid not counted: 50.0%; Q2's: 1 of 1 twice: 100.0%.
struct GradedClass {
    KDKPtr<KVMClass> math, art;
    KDKPtr<KVMStudent> ann, bob, cid;
    KDKPtr<KVMSession> quiz, homework, drawing;
    KDKPtr<KVMQuestion> q1, q2;
};

GradedClass ReportTest::MakeGradedClass()
{
    GradedClass g;
    g.math = NewClass(u"Math");
    g.art = NewClass(u"Art");
    g.ann = NewStudent(u"Ann");
    g.bob = NewStudent(u"Bob");
    g.cid = NewStudent(u"Cid");
    auto& [math, art, ann, bob, cid, quiz, homework, drawing, q1, q2] = g;
    for (auto* s : {ann.Get(), bob.Get(), cid.Get()}) EXPECT_TRUE(math->AddStudent(s));
    EXPECT_TRUE(math->SetHandset(ann.Get(), 7));
    const KOS_DATETIME quizDay = Day(2012, 3, 7, 9, 0);
    EXPECT_TRUE(math->CreateSession(u"Quiz", KVM_SESSION_TEST, quizDay, &quiz));
    EXPECT_TRUE(math->CreateSession(u"Homework", KVM_SESSION_HOMEWORK, Day(2012, 3, 8), &homework));
    EXPECT_TRUE(art->CreateSession(u"Drawing", KVM_SESSION_OTHER, Day(2012, 3, 9), &drawing));
    EXPECT_TRUE(ann->SetAttendance(quizDay, math.Get(), KVM_ATTENDANCE_PRESENT) &&
                bob->SetAttendance(quizDay, math.Get(), KVM_ATTENDANCE_TARDY) &&
                cid->SetAttendance(quizDay, math.Get(), KVM_ATTENDANCE_ABSENT));
    auto answers = [](std::initializer_list<const char16_t*> texts) {
        KDKPtr<KOSArray> list;
        EXPECT_TRUE(KDKObjectFactory->CreateArray(&list));
        for (const char16_t* text : texts) {
            KDKPtr<KOSString> s;
            EXPECT_TRUE(KDKObjectFactory->CreateString(text, &s));
            list->Add(s.Get());
        }
        return list;
    };
    EXPECT_TRUE(quiz->CreateQuestion(2, &q1) && quiz->CreateQuestion(1, &q2));
    EXPECT_TRUE(q1->SetText(u"Capital?") && q1->SetAnswers(answers({u"Paris", u"Rome", u"Oslo"}).Get()) &&
                q1->SetCorrectAnswer(0x1) && q1->SetWeight(2.0f));
    EXPECT_TRUE(q2->SetAnswers(answers({u"Oui", u"Nein"}).Get()) && q2->SetCorrectAnswer(0x2) && q2->SetWeight(1.0f));
    EXPECT_TRUE(q1->SetResponse(ann.Get(), 0x1, 1500) && q2->SetResponse(ann.Get(), 0x2, 800));
    EXPECT_TRUE(q1->SetResponse(bob.Get(), 0x4, 3000) && q2->SetResponse(bob.Get(), 0x2, 400));
    EXPECT_TRUE(q1->SetResponse(cid.Get(), 0x1, 100));
    EXPECT_TRUE(homework->SetPoints(10.0f) && homework->SetScore(ann.Get(), 7.5f));
    EXPECT_TRUE(ann->SetStudentID(1234) && cid->SetStudentID(0));
    EXPECT_TRUE(quiz->SetWeight(2) && homework->SetWeight(1));
    return g;
}

TEST_F(ReportTest, FieldsAndConditionsOfAGradedClass)
{
    const GradedClass g = MakeGradedClass();
    ASSERT_FALSE(HasFailure());
    const auto& [math, art, ann, bob, cid, quiz, homework, drawing, q1, q2] = g;
    struct Case {
        const char* what;
        std::string text, page;
    } cases[] = {
        {"class totals", "$$CLASS_PERCENTAGE$$|$$CLASS_POINTS$$", "73.1%|9.5/13.0"},
        {"student totals and handsets",
         "$$FOR_EACH_STUDENT$$$$CLASS_STUDENT_PERCENTAGE$$,$$CLASS_STUDENT_POINTS$$,$$CLASS_STUDENT_GRADE$$,"
         "$$STUDENT_HANDSET_ID$$;$$END_FOR$$",
         "80.8%,10.5/13.0,10.5/13.0 (80.8%),7;33.3%,1.0/3.0,1.0/3.0 (33.3%),0;-,-,-,0;"},
        {"session averages",
         "$$FOR_EACH_SESSION$$$$SESSION_AVERAGE_POINTS$$,$$SESSION_AVERAGE_GRADE$$,$$SESSION_SCORE$$;$$END_FOR$$",
         "2.0,2.0/3.0 (66.7%),3 (66%);7.5,7.5/10.0 (75.0%),10 (75%);"},
        {"student scores",
         "$$FOR_EACH_STUDENT$$$$FOR_EACH_SESSION$$$$SESSION_STUDENT_SCORE$$ $$END_FOR$$;$$END_FOR$$",
         "3 (100%) 10 (75%) ;3 (33%) - ;- - ;"},
        {"question grades and texts",
         "$$FOR_EACH_SESSION$$$$FOR_EACH_QUESTION$$$$QUESTION_CLASS_GRADE$$[$$IF_QUESTION_HAS_TEXT$$$$QUESTION_TEXT$$"
         "$$ELSE$$no text$$END_IF$$]$$END_FOR$$;$$END_FOR$$",
         "50.0%[Capital?]100.0%[no text];;"},
        {"answers of each student",
         "$$FOR_EACH_STUDENT$$$$FOR_EACH_SESSION$$$$IF_STUDENT_ATTENDED$$here$$ELSE$$away$$END_IF$$"
         "$$FOR_EACH_QUESTION$$($$IF_QUESTION_WAS_ANSWERED$$$$STUDENT_ANSWER_SHORT$$ $$STUDENT_RESPONSE_TIME$$ms"
         "$$ELSE$$none$$END_IF$$ $$STUDENT_QUESTION_POINTS$$)$$END_FOR$$ $$END_FOR$$;$$END_FOR$$",
         "here(A 1500ms 2)(N 800ms 1) here ;here(C 3000ms 0)(N 400ms 1) away ;away(A 100ms -)(none -) away ;"},
        {"answer texts and true/false labels",
         "$$FOR_EACH_SESSION$$$$FOR_EACH_QUESTION$$[$$ANSWER_TEXT$$]$$FOR_EACH_ANSWER$$$$ANSWER_TEXT$$="
         "$$ANSWER_LONG_TEXT$$,$$END_FOR$$ $$QUESTION_CORRECT_ANSWER_SHORT$$/$$QUESTION_CORRECT_ANSWER_LONG$$;"
         "$$END_FOR$$$$END_FOR$$",
         "[]Paris=A. Paris,Rome=B. Rome,Oslo=C. Oslo, A/A. Paris;[]Oui=O. Oui,Nein=N. Nein, N/N. Nein;"},
        {"sessions of the class",
         "$$CLASS_TOTAL_SESSIONS$$|$$FOR_EACH_SESSION$$$$SESSION_TYPE$$,$$SESSION_WEIGHT$$,$$SESSION_TOTAL_POINTS$$,"
         "$$CLASS_SESSION_GRADE$$,[$$SESSION_START_TIME$$$$SESSION_END_TIME$$];$$END_FOR$$",
         "2|0,2,3.0,66.7%,[];65536,1,10.0,75.0%,[];"},
        {"student numbers", "$$FOR_EACH_STUDENT$$$$STUDENT_ID$$;$$END_FOR$$", "1234;-;0;"},
        {"question types, weights and long answers",
         "$$FOR_EACH_STUDENT$$$$FOR_EACH_SESSION$$$$FOR_EACH_QUESTION$$$$QUESTION_TYPE$$/$$QUESTION_WEIGHT$$/"
         "$$STUDENT_ANSWER_LONG$$,$$END_FOR$$$$END_FOR$$;$$END_FOR$$",
         "2/2.0/A. Paris,1/1.0/N. Nein,;2/2.0/C. Oslo,1/1.0/N. Nein,;2/2.0/A. Paris,1/1.0/,;"},
    };
    for (const Case& c : cases) {
        Template(c.text);
        EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get(), bob.Get(), cid.Get()}), KVM_SERIALIZER_OK) << c.what;
        EXPECT_EQ(Page("report.html"), c.page) << c.what;
    }

    // A report about a student listing classes has no sessions list: each class's session loop
    // goes over that class's own sessions.
    Template("$$FOR_EACH_CLASS$$$$CLASS_NAME$$:$$FOR_EACH_SESSION$$$$SESSION_NAME$$,$$END_FOR$$;$$END_FOR$$");
    EXPECT_EQ(Run(u"kavra/vote-report-student-classes", {ann.Get(), math.Get(), art.Get()}), KVM_SERIALIZER_OK);
    EXPECT_EQ(Page("report.html"), "Math:Quiz,Homework,;Art:Drawing,;");

    // The conditions need their objects like the fields do.
    for (const char* text : {"$$IF_QUESTION_WAS_ANSWERED$$x$$END_IF$$", "$$IF_QUESTION_HAS_TEXT$$x$$END_IF$$",
                             "$$FOR_EACH_STUDENT$$$$IF_STUDENT_ATTENDED$$x$$END_IF$$$$END_FOR$$"}) {
        Template(text);
        EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get()}), KVM_SERIALIZER_FAILED) << text;
    }
}

// A report that fails part-way leaves the pages of the earlier one as they were, and no
// temporary file beside them.
TEST_F(ReportTest, AFailedReportKeepsTheEarlierPages)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann"), bob = NewStudent(u"Bob");
    for (auto* s : {ann.Get(), bob.Get()}) ASSERT_TRUE(math->AddStudent(s));
    const std::string a = "report/student" + std::to_string(ann->GetId()) + ".html";
    const std::string b = "report/student" + std::to_string(bob->GetId()) + ".html";
    Template("$$FOR_EACH_STUDENT$$$$STUDENT_HYPERLINK$$$$END_FOR$$");
    Template("first $$STUDENT_NAME$$", "data.html");
    ASSERT_EQ(Run(kClassStudents, {math.Get(), ann.Get(), bob.Get()}), KVM_SERIALIZER_OK);
    ASSERT_EQ(Page(a.c_str()), "first Ann Doe");
    const std::string main = Page("report.html");

    // Ann's page is made, Bob's (the last) names an unknown field.
    Template("second $$STUDENT_NAME$$$$IF_NEXT$$$$ELSE$$$$NO_SUCH_FIELD$$$$END_IF$$", "data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get(), bob.Get()}), KVM_SERIALIZER_FAILED);
    EXPECT_EQ(Page(a.c_str()), "first Ann Doe");
    EXPECT_EQ(Page(b.c_str()), "first Bob Doe");
    EXPECT_EQ(Page("report.html"), main);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/report")) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".html") << entry.path();
    }
    EXPECT_EQ(files, 2u);
}

// A linked page whose place holds a symbolic link is written to the file the link leads to, and
// the link stays.
TEST_F(ReportTest, APageThatIsALinkIsWrittenThroughIt)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann");
    ASSERT_TRUE(math->AddStudent(ann.Get()));
    const std::string page = folder + "/report/student" + std::to_string(ann->GetId()) + ".html";
    std::filesystem::create_directories(folder + "/report");
    Write(File("kept.html"), "old");
    std::filesystem::create_symlink(folder + "/kept.html", page);
    Template("$$FOR_EACH_STUDENT$$$$STUDENT_HYPERLINK$$$$END_FOR$$");
    Template("$$STUDENT_NAME$$", "data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get()}), KVM_SERIALIZER_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(page));
    EXPECT_EQ(Page("kept.html"), "Ann Doe");
}

// The temporary files a killed report left beside its pages go when the pages are written again;
// those of other files stay.
TEST_F(ReportTest, LeftoversOfAKilledReportAreRemoved)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(u"Ann");
    ASSERT_TRUE(math->AddStudent(ann.Get()));
    const std::string page = "report/student" + std::to_string(ann->GetId()) + ".html";
    std::filesystem::create_directories(folder + "/report");
    for (const std::string& name : {page + ".999999.1.tmp", std::string("report.html.999999.2.tmp"),
                                    std::string("report/other.html.999999.3.tmp"), std::string("keep.99.tmp")})
        Write(File(name.c_str()), "left");
    Template("$$FOR_EACH_STUDENT$$$$STUDENT_HYPERLINK$$$$END_FOR$$");
    Template("$$STUDENT_NAME$$", "data.html");
    EXPECT_EQ(Run(kClassStudents, {math.Get(), ann.Get()}), KVM_SERIALIZER_OK);
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + page + ".999999.1.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/report.html.999999.2.tmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/report/other.html.999999.3.tmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/keep.99.tmp"));
    EXPECT_EQ(Page(page.c_str()), "Ann Doe");
}

// A Class Sessions Report lists the selected sessions, in the order given, against all the
// class's students (a selected student does not narrow them); each session gets one linked page,
// and the pages follow the sessions' order.
TEST_F(ReportTest, ClassSessionsReportLinksEachSelectedSession)
{
    const GradedClass g = MakeGradedClass();
    ASSERT_FALSE(HasFailure());
    Template("$$CLASS_NAME$$:$$FOR_EACH_SESSION$$$$SESSION_NAME$$[$$FOR_EACH_STUDENT$$$$SESSION_STUDENT_SCORE$$,"
             "$$END_FOR$$]<$$SESSION_HYPERLINK$$>;$$END_FOR$$");
    Template("$$SESSION_NAME$$|$$IF_PREVIOUS$$$$PAGE_PREVIOUS$$$$END_IF$$|$$IF_NEXT$$$$PAGE_NEXT$$$$END_IF$$|"
             "$$FOR_EACH_STUDENT$$$$STUDENT_NAME$$=$$SESSION_STUDENT_POINTS$$,$$END_FOR$$",
             "data.html");
    EXPECT_EQ(Run(u"kavra/vote-report-class-sessions", {g.math.Get(), g.homework.Get(), g.quiz.Get(), g.ann.Get()}),
              KVM_SERIALIZER_OK);
    const std::string homework = "session" + std::to_string(g.homework->GetId()) + ".html";
    const std::string quiz = "session" + std::to_string(g.quiz->GetId()) + ".html";
    EXPECT_EQ(Page("report.html"), "Math:Homework[10 (75%),-,-,]<" + Encoded("report/" + homework) +
                                       ">;Quiz[3 (100%),3 (33%),-,]<" + Encoded("report/" + quiz) + ">;");
    EXPECT_EQ(Page(("report/" + homework).c_str()), "Homework||" + Encoded(quiz) + "|Ann Doe=7,Bob Doe=-,Cid Doe=-,");
    EXPECT_EQ(Page(("report/" + quiz).c_str()), "Quiz|" + Encoded(homework) + "||Ann Doe=3,Bob Doe=1,Cid Doe=-,");
    size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/report")) pages += entry.is_regular_file();
    EXPECT_EQ(pages, 2u);
}

// In a Student Sessions Report each session of the session loop brings its own class, for the
// fields of the page and of the linked page it makes, and takes it away after the loop.
TEST_F(ReportTest, StudentSessionsReportMakesEachSessionsClassCurrent)
{
    const GradedClass g = MakeGradedClass();
    ASSERT_FALSE(HasFailure());
    const char16_t* kind = u"kavra/vote-report-student-sessions";
    Template("$$STUDENT_NAME$$:$$FOR_EACH_SESSION$$$$CLASS_NAME$$/$$SESSION_NAME$$ $$SESSION_TYPE$$ "
             "$$SESSION_TOTAL_POINTS$$ $$CLASS_SESSION_GRADE$$ $$STUDENT_HANDSET_ID$$<$$SESSION_HYPERLINK$$>;$$END_FOR$$");
    Template("$$CLASS_NAME$$ $$CLASS_TOTAL_SESSIONS$$/$$SESSION_NAME$$/$$STUDENT_NAME$$/$$SESSION_STUDENT_SCORE$$|"
             "$$PAGE_NEXT$$",
             "data.html");
    EXPECT_EQ(Run(kind, {g.ann.Get(), g.quiz.Get(), g.drawing.Get()}), KVM_SERIALIZER_OK);
    const std::string quiz = "session" + std::to_string(g.quiz->GetId()) + ".html";
    const std::string drawing = "session" + std::to_string(g.drawing->GetId()) + ".html";
    EXPECT_EQ(Page("report.html"), "Ann Doe:Math/Quiz 0 3.0 66.7% 7<" + Encoded("report/" + quiz) +
                                       ">;Art/Drawing -65536 - - 0<" + Encoded("report/" + drawing) + ">;");
    EXPECT_EQ(Page(("report/" + quiz).c_str()), "Math 2/Quiz/Ann Doe/3 (100%)|" + Encoded(drawing));
    EXPECT_EQ(Page(("report/" + drawing).c_str()), "Art 1/Drawing/Ann Doe/-|");

    // After the loop no class is current.
    Template("$$FOR_EACH_SESSION$$$$CLASS_NAME$$$$END_FOR$$$$CLASS_NAME$$");
    EXPECT_EQ(Run(kind, {g.ann.Get(), g.quiz.Get()}, "after.html"), KVM_SERIALIZER_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder + "/after.html"));
}

// A Student Classes Report links one page per selected class, in the order given.
TEST_F(ReportTest, StudentClassesReportLinksEachSelectedClass)
{
    const GradedClass g = MakeGradedClass();
    ASSERT_FALSE(HasFailure());
    Template("$$FOR_EACH_CLASS$$<$$CLASS_HYPERLINK$$>$$END_FOR$$");
    Template("$$CLASS_NAME$$ $$CLASS_TOTAL_SESSIONS$$ $$CLASS_STUDENT_GRADE$$|$$PAGE_PREVIOUS$$|$$PAGE_NEXT$$",
             "data.html");
    EXPECT_EQ(Run(u"kavra/vote-report-student-classes", {g.ann.Get(), g.art.Get(), g.math.Get()}), KVM_SERIALIZER_OK);
    const std::string art = "class" + std::to_string(g.art->GetId()) + ".html";
    const std::string math = "class" + std::to_string(g.math->GetId()) + ".html";
    EXPECT_EQ(Page("report.html"), "<" + Encoded("report/" + art) + "><" + Encoded("report/" + math) + ">");
    EXPECT_EQ(Page(("report/" + art).c_str()), "Art 1 -||" + Encoded(math));
    EXPECT_EQ(Page(("report/" + math).c_str()), "Math 2 10.5/13.0 (80.8%)|" + Encoded(art) + "|");
}
