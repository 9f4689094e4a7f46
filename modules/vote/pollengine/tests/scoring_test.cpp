// Scores: one answer's points, a session's stored and computed scores and averages, and the
// response cache.
#include "VoteTest.h"
#include "kgs/KGSImage.h"

class ScoringTest : public VoteTest {
protected:
    void SetUp() override
    {
        VoteTest::SetUp();
        algebra = NewClass(u"Algebra");
        ada = NewStudent(u"Ada");
        ASSERT_TRUE(algebra->AddStudent(ada.Get()));
        ASSERT_TRUE(algebra->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2012, 3, 7, 9), &quiz));
    }
    void TearDown() override
    {
        quiz.Release();
        ada.Release();
        algebra.Release();
        VoteTest::TearDown();
    }
    KDKPtr<KVMQuestion> Question(int32_t mask, float weight, bool partial)
    {
        KDKPtr<KVMQuestion> question;
        EXPECT_TRUE(quiz->CreateQuestion(0, &question));
        EXPECT_TRUE(question->SetCorrectAnswer(mask));
        EXPECT_TRUE(question->SetWeight(weight));
        EXPECT_TRUE(question->SetAllowPartialCredit(partial));
        return question;
    }
    void Attend(int32_t value) { ASSERT_TRUE(ada->SetAttendance(Day(2012, 3, 7), algebra.Get(), value)); }

    KDKPtr<KVMClass> algebra;
    KDKPtr<KVMStudent> ada;
    KDKPtr<KVMSession> quiz;
};

TEST_F(ScoringTest, OneAnswerIsScoredByItsMaskAndPartialCredit)
{
    Attend(KVM_ATTENDANCE_PRESENT);
    struct Case {
        int32_t correct;
        bool partial;
        int32_t response;
        float points;
    } cases[] = {
        {0x5, true, 0x1, 2.0f}, {0x5, true, 0x7, 4.0f},  {0x5, false, 0x7, 0.0f},
        {0x5, false, 0x5, 4.0f}, {0x5, true, 0x2, 0.0f}, {0x10, true, 0x10, 4.0f},
    };
    for (const Case& c : cases) {
        KDKPtr<KVMQuestion> question = Question(c.correct, 4.0f, c.partial);
        ASSERT_TRUE(question->SetResponse(ada.Get(), c.response, 5));
        float points = -1, weight = -1;
        ASSERT_TRUE(question->GetPoints(ada.Get(), &points, &weight)) << c.correct << " " << c.response;
        EXPECT_FLOAT_EQ(points, c.points) << c.correct << " " << c.partial << " " << c.response;
        EXPECT_FLOAT_EQ(weight, 4.0f);
    }
}

TEST_F(ScoringTest, AttendanceDecidesWhetherThereArePoints)
{
    KDKPtr<KVMQuestion> question = Question(0x1, 2.0f, false);
    float points = -1, weight = -1;
    Attend(KVM_ATTENDANCE_ABSENT);
    EXPECT_FALSE(question->GetPoints(ada.Get(), &points, &weight));
    Attend(KVM_ATTENDANCE_PRESENT);
    ASSERT_TRUE(question->GetPoints(ada.Get(), &points, &weight));
    EXPECT_FLOAT_EQ(points, 0.0f) << "present without a response";
    float score = -1, possible = -1;
    int32_t time = -1;
    EXPECT_FALSE(quiz->GetScore(ada.Get(), &score, &possible, &time, nullptr)) << "no response, no computed score";
    ASSERT_TRUE(question->SetResponse(ada.Get(), 0x2, 7));
    bool computed = false;
    ASSERT_TRUE(quiz->GetScore(ada.Get(), &score, &possible, &time, &computed));
    EXPECT_FLOAT_EQ(score, 0.0f) << "every answer wrong";
    EXPECT_FLOAT_EQ(possible, 2.0f);
    EXPECT_TRUE(computed);
}

// A new answer is scored at once in the process that stored it.
TEST_F(ScoringTest, ANewResponseIsSeenAtOnce)
{
    Attend(KVM_ATTENDANCE_PRESENT);
    KDKPtr<KVMQuestion> question = Question(0x1, 2.0f, false);
    ASSERT_TRUE(question->SetResponse(ada.Get(), 0x2, 7));
    int32_t response = 0, time = 0;
    ASSERT_TRUE(question->GetResponse(ada.Get(), &response, &time));
    EXPECT_EQ(response, 0x2);
    ASSERT_TRUE(question->SetResponse(ada.Get(), 0x1, 9));
    ASSERT_TRUE(question->GetResponse(ada.Get(), &response, &time));
    EXPECT_EQ(response, 0x1);
    EXPECT_EQ(time, 9);
    float points = 0, weight = 0;
    ASSERT_TRUE(question->GetPoints(ada.Get(), &points, &weight));
    EXPECT_FLOAT_EQ(points, 2.0f);
    // A deleted question's answer is not answered from the cache either.
    ASSERT_TRUE(quiz->DeleteQuestion(question.Get()));
    EXPECT_FALSE(question->GetResponse(ada.Get(), &response, &time));
}

TEST_F(ScoringTest, StoredScoresMarkAttendanceAndClearWithMinusOne)
{
    KDKPtr<KVMStudent> bob = NewStudent(u"Bob"), cy = NewStudent(u"Cy"), di = NewStudent(u"Di");
    for (KVMStudent* s : {bob.Get(), cy.Get(), di.Get()}) ASSERT_TRUE(algebra->AddStudent(s));
    Attend(KVM_ATTENDANCE_ABSENT);
    ASSERT_TRUE(cy->SetAttendance(Day(2012, 3, 7), algebra.Get(), KVM_ATTENDANCE_TARDY));
    ASSERT_TRUE(di->SetAttendance(Day(2012, 3, 7), algebra.Get(), KVM_ATTENDANCE_EXCUSED));
    Question(0x1, 5.0f, false);
    events.Take();
    struct Case {
        KVMStudent* student;
        int32_t attendance;
    } cases[] = {{ada.Get(), KVM_ATTENDANCE_PRESENT}, {bob.Get(), KVM_ATTENDANCE_PRESENT},
                 {cy.Get(), KVM_ATTENDANCE_TARDY}, {di.Get(), KVM_ATTENDANCE_EXCUSED}};
    for (const Case& c : cases) {
        ASSERT_TRUE(quiz->SetScore(c.student, 3.0f));
        int32_t attendance = 0;
        ASSERT_TRUE(c.student->GetAttendance(Day(2012, 3, 7), algebra.Get(), &attendance));
        EXPECT_EQ(attendance, c.attendance);
    }
    float score = 0, points = 0;
    int32_t time = -1;
    bool computed = true;
    ASSERT_TRUE(quiz->GetScore(ada.Get(), &score, &points, &time, &computed));
    EXPECT_FLOAT_EQ(score, 3.0f);
    EXPECT_FLOAT_EQ(points, 5.0f);
    EXPECT_FALSE(computed);
    events.Take();
    ASSERT_TRUE(quiz->SetScore(ada.Get(), -1.0f));
    EXPECT_EQ(events.Take(), (Events{{3, 3}}));
    Sql db(GradebookPath());
    EXPECT_EQ(db.Count("SELECT count(*) FROM SESSION_STUDENT_SCORE WHERE StudentID=" + std::to_string(ada->GetId())), 0);
}

TEST_F(ScoringTest, AStoredScoreWithoutQuestionsOrPointsCountsOutOfHundred)
{
    ASSERT_TRUE(quiz->SetScore(ada.Get(), 80.0f));
    events.Take();
    float score = 0, points = 0;
    int32_t time = -1;
    ASSERT_TRUE(quiz->GetScore(ada.Get(), &score, &points, &time, nullptr));
    EXPECT_FLOAT_EQ(points, 100.0f);
    EXPECT_EQ(events.Take(), (Events{{3, 6}}));
    Sql db(GradebookPath());
    EXPECT_EQ(db.One("SELECT Points FROM SESSION"), "100.0");
    bool fromQuestions = true;
    ASSERT_TRUE(quiz->GetPoints(&points, &fromQuestions));
    EXPECT_FALSE(fromQuestions);
}

TEST_F(ScoringTest, QuestionsWithoutCorrectAnswersAreNotScored)
{
    Attend(KVM_ATTENDANCE_PRESENT);
    KDKPtr<KVMQuestion> question = Question(0, 3.0f, false);
    ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 1));
    float score = -1, points = -1;
    int32_t time = 0;
    EXPECT_FALSE(quiz->GetScore(ada.Get(), &score, &points, &time, nullptr));
    bool fromQuestions = false;
    ASSERT_TRUE(quiz->GetPoints(&points, &fromQuestions));
    EXPECT_FLOAT_EQ(points, 0.0f);
    EXPECT_TRUE(fromQuestions);
    EXPECT_FALSE(quiz->SetPoints(10.0f)) << "points come from the questions";
    Sql db(GradebookPath());
    EXPECT_EQ(db.One("SELECT Points FROM SESSION"), "NULL");
    float weight = 0;
    EXPECT_FALSE(question->GetPoints(ada.Get(), &points, &weight));
}

TEST_F(ScoringTest, AveragesCountPresentAndStoredStudents)
{
    float score = -7, points = -8;
    EXPECT_FALSE(quiz->GetAverageScore(&score, &points));
    EXPECT_FLOAT_EQ(score, -7) << "nobody counted: outputs as set";
    EXPECT_FLOAT_EQ(points, -8);

    KDKPtr<KVMStudent> bob = NewStudent(u"Bob");
    ASSERT_TRUE(algebra->AddStudent(bob.Get()));
    KDKPtr<KVMQuestion> first = Question(0x1, 2.0f, false), second = Question(0x2, 3.0f, false);
    Attend(KVM_ATTENDANCE_PRESENT);
    ASSERT_TRUE(first->SetResponse(ada.Get(), 0x1, 4));
    ASSERT_TRUE(second->SetResponse(ada.Get(), 0x1, 4));
    ASSERT_TRUE(quiz->SetScore(bob.Get(), 4.0f));
    ASSERT_TRUE(quiz->GetAverageScore(&score, &points));
    EXPECT_FLOAT_EQ(score, (2.0f + 4.0f) / 2);
    EXPECT_FLOAT_EQ(points, 5.0f);
    float total = 0, possible = 0;
    ASSERT_TRUE(algebra->GetTotalAverageScore(&total, &possible));
    EXPECT_FLOAT_EQ(total, 3.0f);
}

TEST_F(ScoringTest, AnswersKeepTheirPlacesAndPicturesRoundTrip)
{
    KDKPtr<KVMQuestion> question = Question(0x4, 1.0f, false);
    Sql db(GradebookPath());
    db.Exec("UPDATE QUESTION SET Answer1='one', Answer2=NULL, Answer3='three', Answer4=NULL, Answer5=NULL");
    KDKPtr<KOSArray> answers;
    ASSERT_TRUE(question->GetAnswers(&answers));
    ASSERT_EQ(answers->GetCount(), 3u) << "a gap reads as an empty text, trailing gaps are dropped";
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < 3; ++i) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(answers->GetAt(i, &item));
        texts.push_back(Text(static_cast<KOSString*>(item)));
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"one", u"", u"three"}));

    const uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(2, 2, pixels, &image));
    events.Take();
    ASSERT_TRUE(question->SetImage(image.Get()));
    EXPECT_EQ(events.Take(), (Events{{4, 6}}));
    EXPECT_EQ(db.One("SELECT hex(substr(Image, 1, 4)) FROM QUESTION"), "89504E47");
    KDKPtr<KGSImage> read;
    ASSERT_TRUE(question->GetImage(&read));
    EXPECT_EQ(read->GetWidth(), 2u);
    EXPECT_EQ(read->GetHeight(), 2u);
}

// A session's scores read at once are those GetScore gives one student at a time: stored,
// computed, tardy, absent, without answers, without attendance, and in sessions whose questions
// have no weight or that have no questions.
TEST_F(ScoringTest, EveryScoreOfASessionAtOnceIsTheScoreOfEachStudent)
{
    const KOS_DATETIME day = Day(2012, 3, 7);
    KDKPtr<KVMStudent> bo = NewStudent(u"Bo"), cy = NewStudent(u"Cy"), di = NewStudent(u"Di"), ed = NewStudent(u"Ed");
    std::vector<KVMStudent*> everyone = {ada.Get(), bo.Get(), cy.Get(), di.Get(), ed.Get()};
    for (KVMStudent* s : {bo.Get(), cy.Get(), di.Get(), ed.Get()}) ASSERT_TRUE(algebra->AddStudent(s));
    Attend(KVM_ATTENDANCE_PRESENT);
    ASSERT_TRUE(bo->SetAttendance(day, algebra.Get(), KVM_ATTENDANCE_TARDY) &&
                cy->SetAttendance(day, algebra.Get(), KVM_ATTENDANCE_ABSENT) &&
                di->SetAttendance(day, algebra.Get(), KVM_ATTENDANCE_PRESENT));
    KDKPtr<KVMQuestion> first = Question(0x1, 2.5f, false), second = Question(0x6, 1.0f, false);
    ASSERT_TRUE(first->SetResponse(ada.Get(), 0x1, 700) && second->SetResponse(ada.Get(), 0x2, 300) &&
                first->SetResponse(cy.Get(), 0x1, 100) && second->SetResponse(di.Get(), 0x8, 50));
    ASSERT_TRUE(quiz->SetScore(ed.Get(), 4.0f) && quiz->SetScore(di.Get(), 3.0f)); // Di's answer is passed over
    KDKPtr<KVMSession> unweighted, stored;
    ASSERT_TRUE(algebra->CreateSession(u"Unweighted", KVM_SESSION_TEST, Day(2012, 3, 7, 10), &unweighted));
    KDKPtr<KVMQuestion> open;
    ASSERT_TRUE(unweighted->CreateQuestion(2, &open) && open->SetResponse(ada.Get(), 0x1, 10));
    ASSERT_TRUE(algebra->CreateSession(u"Stored", KVM_SESSION_HOMEWORK, Day(2012, 3, 8), &stored));
    ASSERT_TRUE(stored->SetPoints(20.0f) && stored->SetScore(bo.Get(), 12.5f));

    size_t scored = 0;
    for (KVMSession* session : {quiz.Get(), unweighted.Get(), stored.Get()}) {
        std::unordered_map<uint32_t, KVMSessionImpl::Score> all;
        ASSERT_TRUE(static_cast<KVMSessionImpl*>(session)->GetScores(all));
        for (KVMStudent* student : everyone) {
            float score = 0, points = 0;
            int32_t time = 0;
            const bool ok = session->GetScore(student, &score, &points, &time, nullptr);
            const auto found = all.find(student->GetId());
            ASSERT_EQ(found != all.end(), ok) << session->GetId() << "/" << student->GetId();
            if (!ok) continue;
            ++scored;
            EXPECT_EQ(found->second.score, score);
            EXPECT_EQ(found->second.points, points);
            EXPECT_EQ(found->second.time, time);
        }
        EXPECT_EQ(all.size(), session == quiz.Get() ? 3u : session == stored.Get() ? 1u : 0u);
    }
    // Ada, Di and Ed (stored) in the quiz, not Bo (no answer) nor Cy (absent); Bo's stored homework.
    EXPECT_EQ(scored, 4u);
}

// The class totals read at once for every class against each class's own: classes with present,
// tardy, absent and excused students, weights that are not one, stored scores beside computed
// ones, a stored score out of 100, two sessions at the same time, a wrong answer only, a present
// student without answers, an attendance row written twice, a former member's answer, wrong
// answers of the present beside an absent student's right one, a present student's only answer
// to a question without a correct answer, a class without sessions and one that does not exist.
TEST_F(ScoringTest, EveryClassTotalAtOnceIsEachClassTotal)
{
    KDKPtr<KVMStudent> bob = NewStudent(u"Bob"), cy = NewStudent(u"Cy"), dee = NewStudent(u"Dee");
    KDKPtr<KVMClass> biology = NewClass(u"Biology"), chemistry = NewClass(u"Chemistry"), drama = NewClass(u"Drama");
    for (KVMStudent* s : {bob.Get(), cy.Get(), dee.Get()}) {
        ASSERT_TRUE(algebra->AddStudent(s));
        ASSERT_TRUE(biology->AddStudent(s));
    }
    ASSERT_TRUE(chemistry->AddStudent(ada.Get()));
    ASSERT_TRUE(chemistry->AddStudent(cy.Get()));
    const auto ask = [](KVMSession* session, int32_t correct, float weight) {
        KDKPtr<KVMQuestion> question;
        EXPECT_TRUE(session->CreateQuestion(0, &question));
        EXPECT_TRUE(question->SetCorrectAnswer(correct));
        EXPECT_TRUE(question->SetWeight(weight));
        return question;
    };
    // Algebra: the quiz of the fixture (weights 2 and 0.5) and a homework at the same time with
    // a stored score; Ada present, Bob tardy, Cy absent, Dee excused.
    KDKPtr<KVMQuestion> q1 = ask(quiz.Get(), 0x1, 2.0f), q2 = ask(quiz.Get(), 0x2, 0.5f);
    const int32_t states[] = {KVM_ATTENDANCE_PRESENT, KVM_ATTENDANCE_TARDY, KVM_ATTENDANCE_ABSENT,
                              KVM_ATTENDANCE_EXCUSED};
    KVMStudent* students[] = {ada.Get(), bob.Get(), cy.Get(), dee.Get()};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(students[i]->SetAttendance(Day(2012, 3, 7), algebra.Get(), states[i]));
        ASSERT_TRUE(q1->SetResponse(students[i], i % 2 == 0 ? 0x1 : 0x4, 3));
        ASSERT_TRUE(q2->SetResponse(students[i], 0x2, 3));
    }
    KDKPtr<KVMSession> homework;
    ASSERT_TRUE(algebra->CreateSession(u"Homework", KVM_SESSION_HOMEWORK, Day(2012, 3, 7, 9), &homework));
    ask(homework.Get(), 0x8, 3.0f)->SetResponse(ada.Get(), 0x8, 1);
    ASSERT_TRUE(homework->SetScore(bob.Get(), 2.5f));
    // Biology: a test everybody present answers wrongly; a second day where Bob, present, does
    // not answer and Cy's attendance row is there twice; a stored score with neither weighted
    // questions nor points (out of 100).
    KDKPtr<KVMSession> test, lab, essay;
    ASSERT_TRUE(biology->CreateSession(u"Test", KVM_SESSION_TEST, Day(2012, 4, 2, 10), &test));
    KDKPtr<KVMQuestion> wrong = ask(test.Get(), 0x1, 1.0f);
    for (KVMStudent* s : {bob.Get(), cy.Get()}) {
        ASSERT_TRUE(s->SetAttendance(Day(2012, 4, 2), biology.Get(), KVM_ATTENDANCE_PRESENT));
        ASSERT_TRUE(wrong->SetResponse(s, 0x2, 2));
    }
    ASSERT_TRUE(biology->CreateSession(u"Lab", KVM_SESSION_TEST, Day(2012, 4, 9, 10), &lab));
    KDKPtr<KVMQuestion> labQuestion = ask(lab.Get(), 0x3, 4.0f);
    for (KVMStudent* s : {bob.Get(), cy.Get()})
        ASSERT_TRUE(s->SetAttendance(Day(2012, 4, 9), biology.Get(), KVM_ATTENDANCE_PRESENT));
    ASSERT_TRUE(labQuestion->SetResponse(cy.Get(), 0x2, 2));
    {
        Sql db(GradebookPath());
        db.Exec("INSERT INTO STUDENT_ATTENDANCE (StudentID, Date, ClassID, Attendance) VALUES (" +
                std::to_string(cy->GetId()) + ", '2012-04-09', " + std::to_string(biology->GetId()) + ", 2)");
    }
    ASSERT_TRUE(biology->CreateSession(u"Essay", KVM_SESSION_HOMEWORK, Day(2012, 5, 1), &essay));
    ASSERT_TRUE(essay->SetScore(dee.Get(), 70.0f));
    // Chemistry: Cy answers while a member, then leaves the class.
    KDKPtr<KVMSession> practical;
    ASSERT_TRUE(chemistry->CreateSession(u"Practical", KVM_SESSION_TEST, Day(2012, 6, 1), &practical));
    KDKPtr<KVMQuestion> flask = ask(practical.Get(), 0x1, 1.5f);
    for (KVMStudent* s : {ada.Get(), cy.Get()}) {
        ASSERT_TRUE(s->SetAttendance(Day(2012, 6, 1), chemistry.Get(), KVM_ATTENDANCE_PRESENT));
        ASSERT_TRUE(flask->SetResponse(s, 0x1, 2));
    }
    ASSERT_TRUE(chemistry->RemoveStudent(cy.Get()));
    // Economics: Bob present, Dee absent. A poll Bob answers wrongly and Dee rightly; a survey
    // whose weighted question nobody answers, where Bob answers one without a correct answer.
    KDKPtr<KVMClass> economics = NewClass(u"Economics");
    KDKPtr<KVMSession> poll, survey;
    ASSERT_TRUE(economics->AddStudent(bob.Get()) && economics->AddStudent(dee.Get()));
    ASSERT_TRUE(bob->SetAttendance(Day(2012, 7, 2), economics.Get(), KVM_ATTENDANCE_PRESENT));
    ASSERT_TRUE(dee->SetAttendance(Day(2012, 7, 2), economics.Get(), KVM_ATTENDANCE_ABSENT));
    ASSERT_TRUE(economics->CreateSession(u"Poll", KVM_SESSION_TEST, Day(2012, 7, 2, 9), &poll));
    KDKPtr<KVMQuestion> pollQuestion = ask(poll.Get(), 0x1, 2.0f);
    ASSERT_TRUE(pollQuestion->SetResponse(bob.Get(), 0x2, 2) && pollQuestion->SetResponse(dee.Get(), 0x1, 2));
    ASSERT_TRUE(economics->CreateSession(u"Survey", KVM_SESSION_TEST, Day(2012, 7, 2, 10), &survey));
    ask(survey.Get(), 0x1, 1.0f);
    ASSERT_TRUE(ask(survey.Get(), 0, 1.0f)->SetResponse(bob.Get(), 0x4, 2));

    KVMClass* classes[] = {algebra.Get(), biology.Get(), chemistry.Get(), drama.Get(), economics.Get()};
    std::vector<KVM_CLASS_SCORE> scores;
    for (KVMClass* c : classes) scores.push_back({c->GetId(), -1, -1, -1});
    scores.push_back({economics->GetId() + 100, -1, -1, -1});
    ASSERT_TRUE(manager->GetTotalAverageScores(scores.data(), static_cast<uint32_t>(scores.size())));
    for (size_t i = 0; i < std::size(classes); ++i) {
        float score = 0, points = 0;
        const bool scored = classes[i]->GetTotalAverageScore(&score, &points);
        EXPECT_EQ(scores[i].scored, scored ? 1 : 0) << "class " << i;
        EXPECT_EQ(scores[i].score, score) << "class " << i;
        EXPECT_EQ(scores[i].points, points) << "class " << i;
    }
    // The figures themselves, so that both ways agreeing on a wrong figure shows too. Algebra's
    // quiz: Ada 2.5 and Bob 0.5 of 2.5 each, so 1.5 of 2.5; the homework: Ada's 3 of 3 and Bob's
    // stored 2.5 of 3, so 2.75 of 3.
    EXPECT_FLOAT_EQ(scores[0].score, 1.5f + 2.75f);
    EXPECT_FLOAT_EQ(scores[0].points, 2.5f + 3.0f);
    // Biology: 0 of 1; the lab 4 / 3 present rows (Bob, Cy twice) of 4; the essay 70 of 100.
    EXPECT_FLOAT_EQ(scores[1].score, 0.0f + 4.0f / 3 + 70.0f);
    EXPECT_FLOAT_EQ(scores[1].points, 1.0f + 4.0f + 100.0f);
    // Chemistry: Ada only.
    EXPECT_FLOAT_EQ(scores[2].score, 1.5f);
    EXPECT_EQ(scores[3].scored, 0) << "no sessions";
    // Economics: the poll 0 of 2 (Dee's right answer does not count), the survey 0 of 1.
    EXPECT_EQ(scores[4].scored, 1);
    EXPECT_FLOAT_EQ(scores[4].score, 0.0f);
    EXPECT_FLOAT_EQ(scores[4].points, 2.0f + 1.0f);
    EXPECT_EQ(scores[5].scored, 0) << "no such class";
}
