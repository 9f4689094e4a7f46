// The cells of each view as the vote model reports them, and the model's events reaching the
// grid and the panels: only what an event touches is written.
#include "GradebookWindowTest.h"

namespace {

class EventsTest : public GradebookMainTest {
protected:
    // Math with Lee Ann, Ray Bob and Zed Cy, present on 2012-03-19; a homework of 9 points and a
    // quiz with a multiple-choice question (correct answer A) that day; Art with nobody.
    void MakeMath()
    {
        math = NewClass(u"Math");
        art = NewClass(u"Art");
        ann = NewStudent(math.Get(), u"Ann", u"Lee");
        bob = NewStudent(math.Get(), u"Bob", u"Ray");
        cy = NewStudent(math.Get(), u"Cy", u"Zed");
        for (KVMStudent* s : {ann.Get(), bob.Get(), cy.Get()})
            ASSERT_TRUE(s->SetAttendance(Day(2012, 3, 19), math.Get(), KVM_ATTENDANCE_PRESENT));
        homework = NewSession(math.Get(), u"Homework", At(2012, 3, 19, 10), KVM_SESSION_HOMEWORK);
        ASSERT_TRUE(homework->SetPoints(9));
        quiz = NewSession(math.Get(), u"Quiz", At(2012, 3, 19, 9));
        ASSERT_TRUE(quiz->CreateQuestion(2, &question));
        ASSERT_TRUE(question->SetCorrectAnswer(1));
        ASSERT_TRUE(question->SetWeight(1));
    }
    uint16_t RowOf(KVMStudent* s) { return window->RowOfStudent(s->GetId()); }
    void ShowDay() { Choose(window->DateDropDown(), "03/19/2012"); }

    KDKPtr<KVMClass> math, art;
    KDKPtr<KVMStudent> ann, bob, cy;
    KDKPtr<KVMSession> homework, quiz;
    KDKPtr<KVMQuestion> question;
};

} // namespace

TEST_F(EventsTest, CellsOfTheViews)
{
    MakeMath();
    ASSERT_TRUE(homework->SetScore(ann.Get(), 7));
    ASSERT_TRUE(homework->SetScore(bob.Get(), 2.25f));
    Open();
    OpenClass(math.Get());
    const uint16_t day = window->ColumnOfDay(Day(2012, 3, 19));
    EXPECT_EQ(Cell(RowOf(bob.Get()), day), "2.3");
    EXPECT_EQ(Cell(RowOf(cy.Get()), day), "--") << "no part in any session of the day";
    ShowDay();
    const uint16_t hw = window->ColumnOfSession(homework->GetId());
    EXPECT_EQ(Cell(RowOf(ann.Get()), hw), "7.0");
    EXPECT_EQ(Cell(RowOf(ann.Get()), window->AttendanceColumn()), "Present");
    Choose(window->SessionDropDown(), "Homework");
    EXPECT_EQ(Cell(RowOf(ann.Get()), window->AverageColumn()), "7.0/9.0 (77.8%)");

    // A question: nobody answered; then one of three present students answers right, one wrong.
    Choose(window->SessionDropDown(), "Quiz");
    const uint16_t q1 = window->ColumnOfQuestion(question->GetId());
    EXPECT_EQ(Footer(q1), "--");
    ASSERT_TRUE(question->SetResponse(ann.Get(), 0x5, 0));
    ASSERT_TRUE(question->SetResponse(bob.Get(), 0x2, 0));
    Settle();
    EXPECT_EQ(Cell(RowOf(ann.Get()), q1), "AC");
    EXPECT_EQ(Cell(RowOf(bob.Get()), q1), "B");
    EXPECT_EQ(Footer(q1), "1/3");
    // True/false: bit 1 reads F.
    KDKPtr<KVMQuestion> tf;
    ASSERT_TRUE(quiz->CreateQuestion(1, &tf));
    ASSERT_TRUE(tf->SetResponse(cy.Get(), 0x2, 0));
    Settle();
    EXPECT_EQ(Cell(RowOf(cy.Get()), window->ColumnOfQuestion(tf->GetId())), "F");
    EXPECT_EQ(Footer(window->ColumnOfQuestion(tf->GetId())), "--") << "no correct answer stored";
}

TEST_F(EventsTest, StudentsAddedHereAndElsewhere)
{
    MakeMath();
    Open();
    OpenClass(math.Get());
    ShowDay();
    const uint32_t rows = Grid()->GetRowCount();
    // Another class: nothing changes.
    NewStudent(art.Get(), u"Di", u"Art");
    Settle();
    EXPECT_EQ(Grid()->GetRowCount(), rows);
    // The shown class: a row of "--" until its attendance or scores are reported.
    KDKPtr<KVMStudent> eve = NewStudent(math.Get(), u"Eve", u"Ng");
    Settle();
    ASSERT_EQ(Grid()->GetRowCount(), rows + 1);
    const uint16_t row = RowOf(eve.Get());
    ASSERT_NE(row, GRID_NO_ID);
    for (uint16_t column : {window->AttendanceColumn(), window->AverageColumn(),
                            window->ColumnOfSession(homework->GetId()), window->ColumnOfSession(quiz->GetId())})
        EXPECT_EQ(Cell(row, column), "--");
    EXPECT_EQ(Column(window->LastNameColumn()), (std::vector<std::string>{"Lee", "Ng", "Ray", "Zed"}));
}

TEST_F(EventsTest, AttendanceOfTheDayAndOfAnotherDay)
{
    MakeMath();
    Open();
    OpenClass(math.Get());
    ShowDay();
    const uint16_t row = RowOf(bob.Get());
    ASSERT_TRUE(bob->SetAttendance(Day(2012, 3, 19), math.Get(), KVM_ATTENDANCE_TARDY));
    Settle();
    EXPECT_EQ(Cell(row, window->AttendanceColumn()), "Tardy");
    // Another day leaves the day's column alone...
    ASSERT_TRUE(bob->SetAttendance(Day(2012, 3, 21), math.Get(), KVM_ATTENDANCE_ABSENT));
    Settle();
    EXPECT_EQ(Cell(row, window->AttendanceColumn()), "Tardy");
    // ...a value out of the table, or none, shows "--".
    const bool stored = bob->SetAttendance(Day(2012, 3, 19), math.Get(), 7);
    Settle();
    if (stored) {
        EXPECT_EQ(Cell(row, window->AttendanceColumn()), "--");
    }
    ASSERT_TRUE(bob->SetAttendance(Day(2012, 3, 19), math.Get(), 0));
    Settle();
    EXPECT_EQ(Cell(row, window->AttendanceColumn()), "--");
    // In the class view a new day of attendance adds its day.
    Choose(window->DateDropDown(), "Choose a date");
    ASSERT_EQ(window->GetView(), 2);
    ASSERT_TRUE(cy->SetAttendance(Day(2012, 3, 23), math.Get(), KVM_ATTENDANCE_PRESENT));
    Settle();
    EXPECT_NE(window->ColumnOfDay(Day(2012, 3, 23)), GRID_NO_ID);
    // A session on a day already shown refreshes that day's column: no second one.
    const uint32_t columns = Grid()->GetColumnCount();
    KDKPtr<KVMSession> extra = NewSession(math.Get(), u"Extra", At(2012, 3, 23, 11));
    ASSERT_TRUE(extra->SetScore(cy.Get(), 4));
    Settle();
    EXPECT_EQ(Grid()->GetColumnCount(), columns);
    EXPECT_EQ(Cell(RowOf(cy.Get()), window->ColumnOfDay(Day(2012, 3, 23))), "4.0");
    EXPECT_EQ(Items(window->DateDropDown()).back(), "03/23/2012");
}

TEST_F(EventsTest, QuestionsResponsesAndNames)
{
    MakeMath();
    Open();
    // View 1: a response rewrites the class score only.
    const uint16_t mathRow = window->RowOfClass(math->GetId());
    const std::string before = Cell(mathRow, window->ClassScoreColumn());
    ASSERT_TRUE(question->SetResponse(ann.Get(), 1, 0));
    Settle();
    EXPECT_NE(Cell(mathRow, window->ClassScoreColumn()), before);
    EXPECT_EQ(Cell(mathRow, window->StudentCountColumn()), "3");

    // A renamed class refreshes the class panel.
    Grid()->SelectRow(window->RowOfClass(art->GetId()), true);
    ASSERT_TRUE(PanelShows(window->ClassPanel(), u"Art"));
    ASSERT_TRUE(art->SetName(u"Drawing"));
    Settle();
    EXPECT_TRUE(PanelShows(window->ClassPanel(), u"Drawing"));
    EXPECT_EQ(Cell(window->RowOfClass(art->GetId()), window->ClassNameColumn()), "Drawing");

    // View 4 of the quiz: a question of the homework adds no column; one of the quiz is Q2.
    OpenClass(math.Get());
    ShowDay();
    Choose(window->SessionDropDown(), "Quiz");
    const uint32_t columns = Grid()->GetColumnCount();
    KDKPtr<KVMQuestion> other, second;
    ASSERT_TRUE(homework->CreateQuestion(2, &other));
    Settle();
    EXPECT_EQ(Grid()->GetColumnCount(), columns);
    ASSERT_TRUE(quiz->CreateQuestion(2, &second));
    Settle();
    ASSERT_EQ(Grid()->GetColumnCount(), columns + 1);
    EXPECT_EQ(Titles().back(), "Q2");
    // A response from the model shows in its cell and in the average.
    ASSERT_TRUE(second->SetCorrectAnswer(2));
    ASSERT_TRUE(second->SetWeight(1));
    ASSERT_TRUE(second->SetResponse(cy.Get(), 2, 0));
    Settle();
    EXPECT_EQ(Cell(RowOf(cy.Get()), window->ColumnOfQuestion(second->GetId())), "B");
    EXPECT_EQ(Cell(RowOf(cy.Get()), window->AverageColumn()), "1.0/2.0 (50.0%)");
    // A renamed student's row follows.
    ASSERT_TRUE(cy->SetLastName(u"Able"));
    Settle();
    EXPECT_EQ(Cell(RowOf(cy.Get()), window->LastNameColumn()), "Able");
}
