// The manager, classes and students: one object per row, the rows each operation leaves, and
// the events it casts.
#include <algorithm>
#include <cstring>
#include <functional>

#include "VoteTest.h"

using ModelTest = VoteTest;

TEST_F(ModelTest, ClassesAreOneObjectPerRowAndNamesAreUnique)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    EXPECT_EQ(events.Take(), (Events{{0, 0}}));
    KDKPtr<KVMClass> twin;
    EXPECT_FALSE(manager->CreateClass(u"Algebra", false, &twin));
    EXPECT_FALSE(twin.IsValid());
    EXPECT_EQ(events.Take(), Events{});

    KDKPtr<KVMClass> first, second, missing;
    ASSERT_TRUE(manager->GetClass(algebra->GetId(), &first));
    ASSERT_TRUE(manager->GetClass(algebra->GetId(), &second));
    EXPECT_EQ(first.Get(), algebra.Get());
    EXPECT_EQ(second.Get(), algebra.Get());
    EXPECT_FALSE(manager->GetClass(algebra->GetId() + 100, &missing));
    EXPECT_FALSE(missing.IsValid());
    // Nothing was cached for the missing id: a row made later under it is found.
    Sql db(GradebookPath());
    db.Exec("INSERT INTO CLASS (ID, Name) VALUES (" + std::to_string(algebra->GetId() + 100) + ", 'Late')");
    EXPECT_TRUE(manager->GetClass(algebra->GetId() + 100, &missing));

    KDKPtr<KVMClass> biology = NewClass(u"Biology");
    events.Take();
    EXPECT_FALSE(biology->SetName(u"Algebra"));
    EXPECT_TRUE(biology->SetName(u"Botany"));
    EXPECT_EQ(events.Take(), (Events{{1, 0}}));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(biology->GetName(&name));
    EXPECT_EQ(Text(name.Get()), u"Botany");

    KDKPtr<KOSList> all;
    ASSERT_TRUE(manager->GetClasses(&all));
    EXPECT_EQ(all->GetCount(), 3u);
}

TEST_F(ModelTest, DeleteClassLeavesNoRowOfTheClass)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMClass> other = NewClass(u"Other");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada"), bob = NewStudent(u"Bob");
    for (KVMClass* c : {algebra.Get(), other.Get()}) {
        ASSERT_TRUE(c->AddStudent(ada.Get()));
        ASSERT_TRUE(c->AddStudent(bob.Get()));
        ASSERT_TRUE(ada->SetAttendance(Day(2012, 3, 7), c, KVM_ATTENDANCE_PRESENT));
    }
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2012, 3, 7, 9), &quiz));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(quiz->CreateQuestion(0, &question));
    ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 10));
    ASSERT_TRUE(quiz->SetScore(bob.Get(), 4.0f));
    events.Take();

    const std::string id = std::to_string(algebra->GetId());
    ASSERT_TRUE(manager->DeleteClass(algebra.Get()));
    const Events seen = events.Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<uint32_t, uint32_t>{0, 1}));
    Sql db(GradebookPath());
    const std::string session = std::to_string(quiz->GetId());
    for (const std::string& sql :
         {"SELECT count(*) FROM CLASS WHERE ID=" + id, "SELECT count(*) FROM CLASS_STUDENT WHERE ClassID=" + id,
          "SELECT count(*) FROM STUDENT_ATTENDANCE WHERE ClassID=" + id, "SELECT count(*) FROM SESSION WHERE ClassID=" + id,
          "SELECT count(*) FROM QUESTION WHERE SessionID=" + session,
          "SELECT count(*) FROM SESSION_STUDENT_SCORE WHERE SessionID=" + session,
          std::string("SELECT count(*) FROM QUESTION_RESPONSE")})
        EXPECT_EQ(db.Count(sql), 0) << sql;
    EXPECT_EQ(db.Count("SELECT count(*) FROM CLASS_STUDENT"), 2) << "the other class keeps its members";
    KDKPtr<KOSString> name;
    EXPECT_FALSE(algebra->GetName(&name));
    KDKPtr<KVMClass> again;
    EXPECT_FALSE(manager->GetClass(algebra->GetId(), &again));
}

TEST_F(ModelTest, DeleteStudentEmptiesEveryTableOfTheStudent)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada"), bob = NewStudent(u"Bob");
    KDKPtr<KVMSession> quiz;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2012, 3, 7, 9), &quiz));
    ASSERT_TRUE(quiz->CreateQuestion(0, &question));
    for (KVMStudent* s : {ada.Get(), bob.Get()}) {
        ASSERT_TRUE(algebra->AddStudent(s));
        ASSERT_TRUE(s->SetAttendance(Day(2012, 3, 7), algebra.Get(), KVM_ATTENDANCE_PRESENT));
        ASSERT_TRUE(question->SetResponse(s, 1, 10));
        ASSERT_TRUE(quiz->SetScore(s, 2.0f));
    }
    events.Take();
    ASSERT_TRUE(manager->DeleteStudent(ada.Get()));
    EXPECT_EQ(events.Take(), (Events{{0, 3}}));
    Sql db(GradebookPath());
    const std::string id = std::to_string(ada->GetId());
    for (const char* table : {"CLASS_STUDENT", "STUDENT_ATTENDANCE", "SESSION_STUDENT_SCORE", "QUESTION_RESPONSE"}) {
        EXPECT_EQ(db.Count(std::string("SELECT count(*) FROM ") + table + " WHERE StudentID=" + id), 0) << table;
        EXPECT_EQ(db.Count(std::string("SELECT count(*) FROM ") + table), 1) << table << " keeps Bob's row";
    }
    EXPECT_EQ(db.Count("SELECT count(*) FROM STUDENT WHERE ID=" + id), 0);
}

// The row counts and events of the class and student operations, one case each.
TEST_F(ModelTest, OperationsLeaveTheirRowsAndCastTheirEvents)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada");
    events.Take();
    Sql db(GradebookPath());
    const std::string cid = std::to_string(algebra->GetId()), sid = std::to_string(ada->GetId());
    struct Case {
        const char* what;
        std::function<bool()> run;
        Events expected;
        std::string sql, rows;
    } cases[] = {
        {"add a member", [&] { return algebra->AddStudent(ada.Get()); }, {{1, 1}},
         "SELECT ClassID, StudentID, HandsetID FROM CLASS_STUDENT", cid + "|" + sid + "|NULL"},
        {"add again: no second row, no event", [&] { return algebra->AddStudent(ada.Get()); }, {},
         "SELECT count(*) FROM CLASS_STUDENT", "1"},
        {"handset 7", [&] { return algebra->SetHandset(ada.Get(), 7); }, {{1, 3}},
         "SELECT HandsetID FROM CLASS_STUDENT", "7"},
        {"handset -1 stores NULL", [&] { return algebra->SetHandset(ada.Get(), -1); }, {{1, 3}},
         "SELECT HandsetID FROM CLASS_STUDENT", "NULL"},
        {"attendance at 09:00", [&] { return ada->SetAttendance(Day(2012, 3, 7, 9), algebra.Get(), 2); }, {{2, 11}},
         "SELECT Date, Attendance FROM STUDENT_ATTENDANCE", "2012-03-07|2"},
        {"attendance at 14:00 of the same day", [&] { return ada->SetAttendance(Day(2012, 3, 7, 14), algebra.Get(), 1); },
         {{2, 11}}, "SELECT Date, Attendance FROM STUDENT_ATTENDANCE", "2012-03-07|1"},
        {"attendance 0 deletes the day", [&] { return ada->SetAttendance(Day(2012, 3, 7), algebra.Get(), 0); },
         {{2, 11}}, "SELECT count(*) FROM STUDENT_ATTENDANCE", "0"},
        {"student number", [&] { return ada->SetStudentID(1234); }, {{2, 0}}, "SELECT StudentID FROM STUDENT", "1234"},
        {"student number -1 stores NULL", [&] { return ada->SetStudentID(-1); }, {{2, 0}},
         "SELECT StudentID FROM STUDENT", "NULL"},
        {"last name", [&] { return ada->SetLastName(u"Lovelace"); }, {{2, 3}}, "SELECT LastName FROM STUDENT", "Lovelace"},
        {"country", [&] { return ada->SetCountry(u"UK"); }, {{2, 10}}, "SELECT Country FROM STUDENT", "UK"},
        {"gender", [&] { return ada->SetGender(2); }, {{2, 4}}, "SELECT Gender FROM STUDENT", "2"},
        {"remove the member", [&] { return algebra->RemoveStudent(ada.Get()); }, {{1, 2}},
         "SELECT count(*) FROM CLASS_STUDENT", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.what;
        EXPECT_EQ(events.Take(), c.expected) << c.what;
        EXPECT_EQ(db.One(c.sql), c.rows) << c.what;
    }
    int32_t value = 0;
    EXPECT_FALSE(algebra->GetHandset(ada.Get(), &value));
    EXPECT_FALSE(ada->GetStudentID(&value));
    EXPECT_FALSE(ada->GetAttendance(Day(2012, 3, 7), algebra.Get(), &value));
}

TEST_F(ModelTest, AttendanceEventCarriesTheDateAndTheBirthdateRoundTrips)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada");
    events.Take();
    ASSERT_TRUE(ada->SetAttendance(Day(2012, 3, 7, 9, 30), algebra.Get(), 1));
    events.Take();
    ASSERT_EQ(events.Last().size(), 2u);
    EXPECT_EQ(events.Last()[0].date.day, 7);
    EXPECT_EQ(events.Last()[0].date.minute, 30);

    KOS_DATETIME birth{1815, 12, 0, 10, 23, 59, 58, 999};
    ASSERT_TRUE(ada->SetBirthdate(birth));
    KOS_DATETIME read{};
    ASSERT_TRUE(ada->GetBirthdate(&read));
    EXPECT_EQ(std::memcmp(&read, &birth, sizeof birth), 0);
    EXPECT_EQ(events.Take(), (Events{{2, 5}}));

    // A value shorter than a record is no birth date, and nothing past it is read.
    Sql db(GradebookPath());
    db.Exec("UPDATE STUDENT SET Birthdate=x'010203'");
    KOS_DATETIME untouched{};
    EXPECT_FALSE(ada->GetBirthdate(&untouched));
    EXPECT_EQ(untouched.year, 0);
}

TEST_F(ModelTest, SessionsComeInDateOrderAndAttendanceDaysOnce)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada"), bob = NewStudent(u"Bob");
    KDKPtr<KVMSession> late, early, middle;
    ASSERT_TRUE(algebra->CreateSession(u"Late", 0, Day(2012, 11, 2, 9), &late));
    ASSERT_TRUE(algebra->CreateSession(u"Early", 0, Day(2011, 1, 5, 9), &early));
    ASSERT_TRUE(algebra->CreateSession(u"Middle", 0, Day(2012, 3, 7, 13), &middle));
    EXPECT_EQ(events.Take(), (Events{{0, 0}, {0, 2}, {0, 2}, {1, 4}, {1, 4}, {1, 4}}));
    KDKPtr<KOSList> sessions;
    ASSERT_TRUE(algebra->GetSessions(&sessions, 1));
    std::vector<uint32_t> order;
    KOSInterface* head = nullptr;
    while (sessions->TakeHead(&head)) {
        order.push_back(static_cast<KVMSession*>(head)->GetId());
        head->Release();
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{early->GetId(), middle->GetId(), late->GetId()}));

    for (KVMStudent* s : {ada.Get(), bob.Get()}) {
        ASSERT_TRUE(s->SetAttendance(Day(2012, 3, 7), algebra.Get(), 1));
        ASSERT_TRUE(s->SetAttendance(Day(2012, 3, 8), algebra.Get(), 1));
    }
    // Texts that are no date read as a zero date.
    Sql db(GradebookPath());
    db.Exec("INSERT INTO STUDENT_ATTENDANCE VALUES (1, 'garbage', " + std::to_string(algebra->GetId()) + ", 1)");
    db.Exec("INSERT INTO STUDENT_ATTENDANCE VALUES (1, '99999-1-1', " + std::to_string(algebra->GetId()) + ", 1)");
    KDKPtr<KOSList> days;
    ASSERT_TRUE(algebra->GetAttendanceDates(&days, 1));
    std::vector<std::string> seen;
    while (days->TakeHead(&head)) {
        auto* data = static_cast<KOSData*>(head);
        EXPECT_EQ(data->GetSize(), sizeof(KOS_DATETIME));
        KOS_DATETIME date{};
        std::memcpy(&date, data->GetBuffer(), sizeof date);
        seen.push_back(std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day));
        head->Release();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"0-0-0", "0-0-0", "2012-3-7", "2012-3-8"}));
}

// A replacing write that fails keeps the old row: the delete and the insert are one transaction.
TEST_F(ModelTest, AFailedReplacementKeepsTheOldRow)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada");
    KDKPtr<KVMSession> quiz;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(algebra->AddStudent(ada.Get()));
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7, 9), &quiz));
    ASSERT_TRUE(quiz->CreateQuestion(0, &question));
    ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 10));
    ASSERT_TRUE(ada->SetAttendance(Day(2012, 3, 7), algebra.Get(), 2));
    ASSERT_TRUE(quiz->SetScore(ada.Get(), 3.0f));
    Sql db(GradebookPath());
    for (const char* table : {"QUESTION_RESPONSE", "STUDENT_ATTENDANCE", "SESSION_STUDENT_SCORE"})
        db.Exec(std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    db.Exec("CREATE TRIGGER refuse_class BEFORE DELETE ON CLASS BEGIN SELECT RAISE(ABORT, 'refused'); END");
    events.Take();
    EXPECT_FALSE(question->SetResponse(ada.Get(), 4, 20));
    EXPECT_FALSE(ada->SetAttendance(Day(2012, 3, 7), algebra.Get(), 1));
    EXPECT_FALSE(quiz->SetScore(ada.Get(), 5.0f));
    EXPECT_FALSE(manager->DeleteClass(algebra.Get()));
    EXPECT_EQ(events.Take(), Events{});
    EXPECT_EQ(db.One("SELECT Response, ResponseTime FROM QUESTION_RESPONSE"), "1|10");
    EXPECT_EQ(db.One("SELECT Attendance FROM STUDENT_ATTENDANCE"), "2");
    EXPECT_EQ(db.One("SELECT Score FROM SESSION_STUDENT_SCORE"), "3.0");
    EXPECT_EQ(db.Count("SELECT count(*) FROM CLASS_STUDENT"), 1) << "no half-deleted class";
    EXPECT_EQ(db.Count("SELECT count(*) FROM SESSION"), 1);
    EXPECT_EQ(db.Count("SELECT count(*) FROM QUESTION"), 1);
}

// A dependent delete that fails undoes the whole delete: every row stays, no event is cast.
TEST_F(ModelTest, AFailedDependentDeleteKeepsEveryRow)
{
    struct Case {
        const char* table;
        const char* remove;
    } cases[] = {
        {"CLASS_STUDENT", "class"},       {"STUDENT_ATTENDANCE", "class"}, {"SESSION_STUDENT_SCORE", "class"},
        {"QUESTION_RESPONSE", "class"},   {"QUESTION", "class"},           {"CLASS_STUDENT", "student"},
        {"STUDENT_ATTENDANCE", "student"}, {"SESSION_STUDENT_SCORE", "student"}, {"QUESTION_RESPONSE", "student"},
        {"SESSION_STUDENT_SCORE", "session"}, {"QUESTION_RESPONSE", "session"}, {"QUESTION_RESPONSE", "question"},
    };
    const char* tables[] = {"CLASS", "STUDENT", "CLASS_STUDENT", "STUDENT_ATTENDANCE", "SESSION", "QUESTION",
                            "SESSION_STUDENT_SCORE", "QUESTION_RESPONSE"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remove) + " with " + c.table + " refusing deletes");
        TearDown();
        SetUp();
        KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
        KDKPtr<KVMStudent> ada = NewStudent(u"Ada");
        KDKPtr<KVMSession> quiz;
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(algebra->AddStudent(ada.Get()));
        ASSERT_TRUE(ada->SetAttendance(Day(2012, 3, 7), algebra.Get(), KVM_ATTENDANCE_PRESENT));
        ASSERT_TRUE(algebra->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2012, 3, 7, 9), &quiz));
        ASSERT_TRUE(quiz->CreateQuestion(0, &question));
        ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 10));
        ASSERT_TRUE(quiz->SetScore(ada.Get(), 4.0f));
        Sql db(GradebookPath());
        db.Exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + c.table +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        events.Take();
        const std::string what = c.remove;
        if (what == "class")
            EXPECT_FALSE(manager->DeleteClass(algebra.Get()));
        else if (what == "student")
            EXPECT_FALSE(manager->DeleteStudent(ada.Get()));
        else if (what == "session")
            EXPECT_FALSE(algebra->DeleteSession(quiz.Get()));
        else
            EXPECT_FALSE(quiz->DeleteQuestion(question.Get()));
        EXPECT_EQ(events.Take(), Events{});
        for (const char* table : tables)
            EXPECT_EQ(db.Count(std::string("SELECT count(*) FROM ") + table), 1) << table;
    }
}

// Every member's handset at once is each member's own GetHandset; others get -1.
TEST_F(ModelTest, EveryHandsetOfAClassAtOnceIsEachMembersHandset)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra"), other = NewClass(u"Other");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada"), bob = NewStudent(u"Bob"), cy = NewStudent(u"Cy"),
                       outsider = NewStudent(u"Di");
    for (KVMStudent* s : {ada.Get(), bob.Get(), cy.Get()}) ASSERT_TRUE(algebra->AddStudent(s));
    ASSERT_TRUE(other->AddStudent(outsider.Get()));
    ASSERT_TRUE(algebra->SetHandset(ada.Get(), 5));
    ASSERT_TRUE(algebra->SetHandset(cy.Get(), 0));
    ASSERT_TRUE(other->SetHandset(outsider.Get(), 9));
    std::vector<KVM_STUDENT_HANDSET> records;
    for (KVMStudent* s : {ada.Get(), bob.Get(), cy.Get(), outsider.Get()}) records.push_back({s->GetId(), 42});
    ASSERT_TRUE(manager->GetHandsets(algebra.Get(), records.data(), static_cast<uint32_t>(records.size())));
    EXPECT_EQ(records[0].handset, 5);
    EXPECT_EQ(records[1].handset, -1);
    EXPECT_EQ(records[2].handset, 0);
    EXPECT_EQ(records[3].handset, -1) << "not a member of the class";
    EXPECT_FALSE(manager->GetHandsets(nullptr, records.data(), 1));
}

TEST_F(ModelTest, StudentsListTheirClassesAndSessions)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra"), biology = NewClass(u"Biology");
    KDKPtr<KVMStudent> ada = NewStudent(u"Ada");
    ASSERT_TRUE(algebra->AddStudent(ada.Get()));
    ASSERT_TRUE(biology->AddStudent(ada.Get()));
    KDKPtr<KOSList> classes, sessions, students;
    ASSERT_TRUE(ada->GetClasses(&classes, 0));
    EXPECT_EQ(classes->GetCount(), 2u);
    ASSERT_TRUE(algebra->GetStudents(&students, 1));
    EXPECT_EQ(students->GetCount(), 1u);
    KDKPtr<KVMSession> quiz, test;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7, 9), &quiz));
    ASSERT_TRUE(biology->CreateSession(u"Test", 0, Day(2012, 3, 8, 9), &test));
    ASSERT_TRUE(quiz->CreateQuestion(0, &question));
    ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 1));
    ASSERT_TRUE(test->SetScore(ada.Get(), 1.0f));
    ASSERT_TRUE(ada->GetSessions(&sessions, 0));
    EXPECT_EQ(sessions->GetCount(), 2u);
    KDKPtr<KOSList> none;
    ASSERT_TRUE(NewStudent(u"Cy")->GetAttendanceDates(nullptr, &none, 0));
    EXPECT_EQ(none->GetCount(), 0u);
}
