// The four views: their columns and frozen column, the footer, the day and session lists, the
// question columns, and the Back/Next history.
#include "GradebookWindowTest.h"
#include "KSAGradebookFormats.h"

namespace {

class ViewsTest : public GradebookMainTest {
protected:
    struct ColumnSpec {
        std::string title;
        uint32_t width;
        int kind, flags, alignment;
    };
    void ExpectColumns(const std::vector<ColumnSpec>& specs)
    {
        ASSERT_EQ(Grid()->GetColumnCount(), specs.size() + 1);
        for (size_t i = 0; i < specs.size(); ++i) {
            SCOPED_TRACE(specs[i].title);
            const uint16_t id = Grid()->GetColumnIdAt(static_cast<uint32_t>(i + 1));
            const KSAGridColumn* column = Grid()->GetColumn(id);
            ASSERT_NE(column, nullptr);
            std::u16string title;
            Grid()->GetColumnTitle(id, &title);
            EXPECT_EQ(Narrow(title), specs[i].title);
            EXPECT_EQ(column->width, specs[i].width);
            EXPECT_EQ(column->kind, specs[i].kind);
            EXPECT_EQ(column->flags, specs[i].flags);
            EXPECT_EQ(column->alignment, specs[i].alignment);
        }
    }
    // Math with Lee Ann and Ray Bob, a quiz and a homework on 2012-03-19 and attendance alone on
    // 2012-03-20.
    void MakeMath()
    {
        math = NewClass(u"Math");
        ann = NewStudent(math.Get(), u"Ann", u"Lee");
        bob = NewStudent(math.Get(), u"Bob", u"Ray");
        quiz = NewSession(math.Get(), u"Quiz", At(2012, 3, 19, 9));
        homework = NewSession(math.Get(), u"Homework", At(2012, 3, 19, 10), KVM_SESSION_HOMEWORK);
        ASSERT_TRUE(ann->SetAttendance(Day(2012, 3, 20), math.Get(), KVM_ATTENDANCE_PRESENT));
    }

    KDKPtr<KVMClass> math;
    KDKPtr<KVMStudent> ann, bob;
    KDKPtr<KVMSession> quiz, homework;
};

constexpr int kEdit = GRID_CELL_EDIT, kRead = GRID_CELL_READ_ONLY, kDrop = GRID_CELL_DROP_DOWN;

} // namespace

TEST_F(ViewsTest, EachViewHasItsColumnsFrozenColumnAndFooter)
{
    MakeMath();
    for (int i = 0; i < 5; ++i) {
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    }
    Open();
    EXPECT_EQ(window->GetView(), 1);
    ExpectColumns({{"Class", 160, kEdit, 0, 0x0A}, {"Students", 160, kRead, 0, 0x12}, {"Class Score", 160, kRead, 0, 0x12}});
    EXPECT_EQ(Grid()->GetFrozenColumn(), GRID_NO_ID);
    EXPECT_FALSE(Grid()->IsFooterVisible());

    OpenClass(math.Get());
    EXPECT_EQ(window->GetView(), 2);
    // A day with attendance alone has its column too.
    ExpectColumns({{"Last Name", 160, kEdit, 0, 0x0A},
                   {"First Name", 160, kEdit, 0, 0x0A},
                   {"Average", 130, kRead, 0, 0x12},
                   {"03/19/2012", 160, kRead, GRID_COLUMN_SELECTABLE, 0x12},
                   {"03/20/2012", 160, kRead, GRID_COLUMN_SELECTABLE, 0x12}});
    EXPECT_EQ(Grid()->GetFrozenColumn(), window->AverageColumn());
    EXPECT_TRUE(Grid()->IsFooterVisible());
    EXPECT_EQ(Footer(window->LastNameColumn()), "Class Average");
    EXPECT_EQ(Grid()->GetColumn(window->LastNameColumn())->footerSpan, 2);
    EXPECT_EQ(Column(window->LastNameColumn()), (std::vector<std::string>{"Lee", "Ray"}));

    Choose(window->DateDropDown(), "03/19/2012");
    ExpectColumns({{"Last Name", 160, kEdit, 0, 0x0A},
                   {"First Name", 160, kEdit, 0, 0x0A},
                   {"Attendance", 105, kDrop, 0, 0x0A},
                   {"Average", 130, kRead, 0, 0x12},
                   {"Quiz", 160, kEdit, GRID_COLUMN_SELECTABLE, 0x12},
                   {"Homework", 160, kEdit, GRID_COLUMN_SELECTABLE, 0x12}});
    EXPECT_EQ(Grid()->GetColumn(window->AttendanceColumn())->choices,
              (std::vector<std::u16string>{u"Absent", u"Excused", u"Present", u"Tardy"}));
    EXPECT_EQ(Grid()->GetFrozenColumn(), window->AverageColumn());

    Choose(window->SessionDropDown(), "Quiz");
    EXPECT_EQ(window->GetView(), 4);
    std::vector<ColumnSpec> specs = {{"Last Name", 160, kEdit, 0, 0x0A},
                                     {"First Name", 160, kEdit, 0, 0x0A},
                                     {"Attendance", 105, kDrop, 0, 0x0A},
                                     {"Average", 130, kEdit, 0, 0x12}};
    for (int i = 1; i <= 5; ++i) specs.push_back({"Q" + std::to_string(i), 80, kDrop, GRID_COLUMN_SELECTABLE, 0x12});
    ExpectColumns(specs);
    // The questions in the model's order.
    KDKPtr<KOSList> questions;
    ASSERT_TRUE(quiz->GetQuestions(&questions, 0));
    KOSInterface* first = nullptr;
    ASSERT_TRUE(questions->GetHead(&first));
    EXPECT_EQ(Grid()->GetColumnIndex(window->ColumnOfQuestion(static_cast<KVMQuestion*>(first)->GetId())), 5);
}

TEST_F(ViewsTest, DaysAndSessionsInTheirOrder)
{
    math = NewClass(u"Math");
    NewStudent(math.Get(), u"Ann", u"Lee");
    // A later day added before an earlier one.
    KDKPtr<KVMSession> gamma = NewSession(math.Get(), u"gamma", At(2012, 3, 19, 8));
    NewSession(math.Get(), u"Later", At(2012, 4, 2, 9));
    NewSession(math.Get(), u"Earlier", At(2009, 12, 1, 9));
    Open();
    OpenClass(math.Get());
    EXPECT_EQ(Items(window->DateDropDown()), (std::vector<std::string>{"12/01/2009", "03/19/2012", "04/02/2012"}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Last Name", "First Name", "Average", "12/01/2009", "03/19/2012",
                                                  "04/02/2012"}));
    Choose(window->DateDropDown(), "03/19/2012");
    // Added while the day is shown: beta at 9:00, then Alpha at 9:00.
    KDKPtr<KVMSession> beta = NewSession(math.Get(), u"beta", At(2012, 3, 19, 9));
    KDKPtr<KVMSession> alpha = NewSession(math.Get(), u"Alpha", At(2012, 3, 19, 9));
    Settle();
    // The drop-down ignores letter case; the columns go by time of day, a later-added session
    // before an earlier one at the same time.
    EXPECT_EQ(Items(window->SessionDropDown()), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    const std::vector<std::string> titles = Titles();
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 4, titles.end()),
              (std::vector<std::string>{"gamma", "Alpha", "beta"}));

    // A session renamed to sort first moves up and stays selected.
    Choose(window->SessionDropDown(), "gamma");
    ASSERT_TRUE(gamma->SetName(u"aardvark"));
    Settle();
    EXPECT_EQ(Items(window->SessionDropDown()), (std::vector<std::string>{"aardvark", "Alpha", "beta"}));
    EXPECT_EQ(Selected(window->SessionDropDown()), "aardvark");
}

TEST_F(ViewsTest, BackAndNextSkipWhatIsGoneAndRestoreSortAndSelection)
{
    MakeMath();
    KDKPtr<KVMClass> art = NewClass(u"Art");
    Open();
    // An empty Back list shows the class list.
    window->GoBack();
    EXPECT_EQ(window->GetView(), 1);
    EXPECT_EQ(window->BackCount() + window->NextCount(), 0u);

    OpenClass(math.Get());
    // Sorted by average descending, Ray's row selected.
    Grid()->SortByColumn(window->AverageColumn(), true);
    Grid()->SelectRow(window->RowOfStudent(bob->GetId()), true);
    Choose(window->DateDropDown(), "03/19/2012");
    EXPECT_EQ(window->GetView(), 3);
    window->GoBack();
    EXPECT_EQ(window->GetView(), 2);
    EXPECT_EQ(Grid()->GetSortColumn(), window->AverageColumn());
    EXPECT_TRUE(Grid()->IsSortDescending());
    EXPECT_TRUE(Grid()->IsRowSelected(window->RowOfStudent(bob->GetId())));
    EXPECT_EQ(window->NextCount(), 1u);
    window->GoForward();
    EXPECT_EQ(window->GetView(), 3);

    // Art's entry goes with Art: Back passes over it to the class list.
    Choose(window->ClassDropDown(), "Choose a class");
    Choose(window->ClassDropDown(), "Art");
    Choose(window->ClassDropDown(), "Math");
    window->RemoveClassItem(art.Get());
    ASSERT_TRUE(KSAVoteManager->DeleteClass(art.Get()));
    Settle();
    window->GoBack();
    EXPECT_EQ(window->GetView(), 1) << "the entry of Art was skipped";
    window->GoBack();
    EXPECT_EQ(window->GetView(), 3) << "the class list's entry equal to the screen was passed over";
    EXPECT_EQ(window->CurrentClass()->GetId(), math->GetId());
}

// The class list's counts and scores, read for all classes at once, are each class's own: a
// stored score, a computed one and a class without sessions, at start and back from a class.
TEST_F(ViewsTest, TheClassListShowsEachClassOwnCountAndScore)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), art = NewClass(u"Art"), drama = NewClass(u"Drama");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee"), bob = NewStudent(art.Get(), u"Bob", u"Ray"),
                       cy = NewStudent(art.Get(), u"Cy", u"Zed");
    KDKPtr<KVMSession> homework = NewSession(math.Get(), u"Homework", At(2012, 3, 19, 10), KVM_SESSION_HOMEWORK);
    ASSERT_TRUE(homework->SetPoints(9));
    ASSERT_TRUE(homework->SetScore(ann.Get(), 7));
    KDKPtr<KVMSession> quiz = NewSession(art.Get(), u"Quiz", At(2012, 3, 20));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    ASSERT_TRUE(question->SetCorrectAnswer(1));
    ASSERT_TRUE(question->SetWeight(2));
    for (KVMStudent* s : {bob.Get(), cy.Get()})
        ASSERT_TRUE(s->SetAttendance(Day(2012, 3, 20), art.Get(), KVM_ATTENDANCE_PRESENT));
    ASSERT_TRUE(question->SetResponse(bob.Get(), 1, 0));
    ASSERT_TRUE(question->SetResponse(cy.Get(), 2, 0));
    Open();
    const auto expectRows = [&](const char* mathScore) {
        const struct {
            KVMClass* owner;
            const char* count;
            const char* score;
        } rows[] = {{math.Get(), "1", mathScore}, {art.Get(), "2", "1.0/2.0 (50.0%)"}, {drama.Get(), "0", "--"}};
        for (const auto& expected : rows) {
            const uint16_t row = window->RowOfClass(expected.owner->GetId());
            float earned = 0, possible = 0;
            const std::string own = expected.owner->GetTotalAverageScore(&earned, &possible)
                                        ? Narrow(FormatScoreOfPossible(earned, possible))
                                        : "--";
            EXPECT_EQ(Cell(row, window->ClassScoreColumn()), own) << expected.score;
            EXPECT_EQ(Cell(row, window->ClassScoreColumn()), expected.score);
            EXPECT_EQ(Cell(row, window->StudentCountColumn()), expected.count) << expected.score;
        }
    };
    ASSERT_EQ(window->GetView(), 1);
    expectRows("7.0/9.0 (77.8%)");
    // Back on the list the figures are read again, not those of the start.
    OpenClass(art.Get());
    ASSERT_TRUE(homework->SetScore(ann.Get(), 9));
    Choose(window->ClassDropDown(), "Choose a class");
    ASSERT_EQ(window->GetView(), 1);
    expectRows("9.0/9.0 (100.0%)");
}
