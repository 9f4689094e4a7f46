// The grid's callbacks: double-clicks open views, edited cells reach the vote model, the
// context menu keeps what applies where it opens, and the number columns sort by percent.
#include "GradebookWindowTest.h"

namespace {

class CallbacksTest : public GradebookMainTest {
protected:
    void MakeMath()
    {
        math = NewClass(u"Math");
        ann = NewStudent(math.Get(), u"Ann", u"Lee");
        bob = NewStudent(math.Get(), u"Bob", u"Ray");
        quiz = NewSession(math.Get(), u"Quiz", At(2012, 3, 19, 9));
        ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    }
    uint16_t RowOf(KVMStudent* s) { return window->RowOfStudent(s->GetId()); }
    void Edit(uint16_t row, uint16_t column, const char16_t* text)
    {
        window->OnCellEdited(GridWindow(), row, column, text);
        Settle();
    }
    std::u16string LastName(KVMStudent* s)
    {
        KDKPtr<KOSString> name;
        s->GetLastName(&name);
        return name.IsValid() && name->GetBuffer() != nullptr ? name->GetBuffer() : u"";
    }
    std::u16string FirstName(KVMStudent* s)
    {
        KDKPtr<KOSString> name;
        s->GetFirstName(&name);
        return name.IsValid() && name->GetBuffer() != nullptr ? name->GetBuffer() : u"";
    }

    KDKPtr<KVMClass> math;
    KDKPtr<KVMStudent> ann, bob;
    KDKPtr<KVMSession> quiz;
    KDKPtr<KVMQuestion> question;
};

} // namespace

TEST_F(CallbacksTest, DoubleClicksOpenTheViews)
{
    MakeMath();
    Open();
    // A header double-click in the class list, a row double-click in a class: nothing.
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ClassNameColumn());
    EXPECT_EQ(window->GetView(), 1);
    OpenClass(math.Get());
    EXPECT_EQ(window->GetView(), 2);
    window->OnRowHeaderDoubleClick(GridWindow(), RowOf(ann.Get()));
    EXPECT_EQ(window->GetView(), 2);
    window->OnColumnHeaderDoubleClick(GridWindow(), window->AverageColumn());
    EXPECT_EQ(window->GetView(), 2) << "the average column is no day";
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2012, 3, 19)));
    EXPECT_EQ(window->GetView(), 3);
    EXPECT_EQ(Selected(window->DateDropDown()), "03/19/2012");
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfSession(quiz->GetId()));
    EXPECT_EQ(window->GetView(), 4);
    EXPECT_EQ(Selected(window->SessionDropDown()), "Quiz");
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfQuestion(question->GetId()));
    EXPECT_EQ(window->GetView(), 4);
    EXPECT_EQ(window->BackCount(), 3u);
}

TEST_F(CallbacksTest, NamesEditedInTheGrid)
{
    MakeMath();
    KDKPtr<KVMStudent> nameless = NewStudent(math.Get(), u"Cy", u"");
    Open();
    Edit(window->RowOfClass(math->GetId()), window->ClassNameColumn(), u"   ");
    KDKPtr<KOSString> className;
    math->GetName(&className);
    EXPECT_EQ(std::u16string(className->GetBuffer()), u"Math") << "a blank name is no name";
    Edit(window->RowOfClass(math->GetId()), window->ClassNameColumn(), u"Algebra");
    EXPECT_EQ(Selected(window->ClassDropDown()), "Choose a class");
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"Algebra"}));

    OpenClass(math.Get());
    // Ray Bob renamed to Lee Bob: no other Lee Bob, no question.
    Edit(RowOf(bob.Get()), window->LastNameColumn(), u"Lee");
    EXPECT_EQ(LastName(bob.Get()), u"Lee");
    EXPECT_TRUE(boxes.empty());
    // Ann renamed to Bob: Lee Bob is a classmate; No keeps Ann.
    answers = {kpl::IDNO};
    Edit(RowOf(ann.Get()), window->FirstNameColumn(), u"bob");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_STUDENT_EXISTS"));
    EXPECT_EQ(FirstName(ann.Get()), u"Ann");
    EXPECT_EQ(Cell(RowOf(ann.Get()), window->FirstNameColumn()), "Ann");
    answers = {kpl::IDYES};
    Edit(RowOf(ann.Get()), window->FirstNameColumn(), u"bob");
    EXPECT_EQ(FirstName(ann.Get()), u"bob");
    // Cy has no last name: an empty first name is refused; with a last name it is stored.
    Edit(RowOf(nameless.Get()), window->FirstNameColumn(), u"");
    EXPECT_EQ(FirstName(nameless.Get()), u"Cy");
    Edit(RowOf(nameless.Get()), window->LastNameColumn(), u"Zed");
    Edit(RowOf(nameless.Get()), window->FirstNameColumn(), u" ");
    EXPECT_EQ(FirstName(nameless.Get()), u"");
    EXPECT_EQ(Cell(RowOf(nameless.Get()), window->LastNameColumn()), "Zed");
}

TEST_F(CallbacksTest, ScoresAnswersAndAttendanceTypedIntoCells)
{
    MakeMath();
    Open();
    OpenClass(math.Get());
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2012, 3, 19)));
    const uint16_t column = window->ColumnOfSession(quiz->GetId());
    const uint16_t row = RowOf(ann.Get());
    auto stored = [&] {
        float score = -5, points = 0;
        int32_t time = 0;
        bool computed = true;
        return quiz->GetScore(ann.Get(), &score, &points, &time, &computed) && !computed ? score : -5.0f;
    };
    const struct {
        const char16_t* text;
        float expected;
    } cases[] = {{u"1000", 1000}, {u"1000.5", 1000}, {u"-1", 1000}, {u"12.5", 12.5f}, {u"", -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        Edit(row, column, c.text);
        EXPECT_FLOAT_EQ(stored(), c.expected);
    }
    // Attendance by its text.
    Edit(row, window->AttendanceColumn(), u"Excused");
    int32_t attendance = 0;
    ASSERT_TRUE(ann->GetAttendance(Day(2012, 3, 19), math.Get(), &attendance));
    EXPECT_EQ(attendance, KVM_ATTENDANCE_EXCUSED);
    EXPECT_EQ(Cell(row, window->AttendanceColumn()), "Excused");
    // An answer typed as letters.
    window->OnColumnHeaderDoubleClick(GridWindow(), column);
    Edit(row, window->ColumnOfQuestion(question->GetId()), u"ca");
    int32_t bits = 0, time = 0;
    ASSERT_TRUE(question->GetResponse(ann.Get(), &bits, &time));
    EXPECT_EQ(bits, 5);
    EXPECT_EQ(Cell(row, window->ColumnOfQuestion(question->GetId())), "AC");
    // The average column edits the score alone.
    std::u16string text;
    ASSERT_TRUE(quiz->SetScore(bob.Get(), 3));
    Settle();
    EXPECT_FALSE(window->GetCellEditText(GridWindow(), RowOf(bob.Get()), window->LastNameColumn(), &text));
    ASSERT_TRUE(window->GetCellEditText(GridWindow(), RowOf(bob.Get()), window->AverageColumn(), &text));
    EXPECT_EQ(text, u"3.0");
}

TEST_F(CallbacksTest, ContextMenuKeepsWhatApplies)
{
    MakeMath();
    Open();
    using E = std::vector<uint32_t>;
    const uint32_t kClass = KSA_COMMAND_ADD_CLASS, kStudent = KSA_COMMAND_ADD_STUDENT, kSession = KSA_COMMAND_ADD_SESSION,
                   kCopy = KSA_COMMAND_COPY, kPaste = KSA_COMMAND_PASTE, kDelete = KSA_COMMAND_DELETE, kSep = 0;
    const uint16_t classRow = window->RowOfClass(math->GetId());
    // View 1.
    EXPECT_EQ(window->GridMenuEntries(false, GRID_NO_ID, GRID_NO_ID), (E{kClass}));
    EXPECT_EQ(window->GridMenuEntries(true, classRow, GRID_HEADER_ID), (E{kClass, kStudent, kSession, kSep, kCopy, kPaste, kDelete}))
        << "no class selected";
    Grid()->SelectRow(classRow, true);
    EXPECT_EQ(window->GridMenuEntries(true, classRow, GRID_HEADER_ID), (E{kStudent, kSep, kPaste, kDelete}));
    EXPECT_EQ(window->GridMenuEntries(true, GRID_HEADER_ID, window->ClassNameColumn()),
              (E{kClass, kStudent, kSession, kSep, kCopy, kPaste, kDelete}));
    EXPECT_EQ(window->GridMenuEntries(true, classRow, window->ClassNameColumn()), E{}) << "a plain cell";
    // View 2.
    OpenClass(math.Get());
    EXPECT_EQ(window->GridMenuEntries(false, GRID_NO_ID, GRID_NO_ID), (E{kStudent, kSep, kPaste}));
    EXPECT_EQ(window->GridMenuEntries(true, GRID_HEADER_ID, window->AverageColumn()), (E{kSession, kSep, kDelete}));
    Grid()->SelectRow(RowOf(ann.Get()), true);
    EXPECT_EQ(window->GridMenuEntries(true, RowOf(ann.Get()), GRID_HEADER_ID), (E{kCopy, kPaste, kDelete}));
    // Views 3 and 4.
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2012, 3, 19)));
    EXPECT_EQ(window->GridMenuEntries(true, GRID_HEADER_ID, window->AverageColumn()), (E{kSession, kDelete}));
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfSession(quiz->GetId()));
    EXPECT_EQ(window->GridMenuEntries(true, GRID_HEADER_ID, window->AverageColumn()), (E{kDelete}));
}

TEST_F(CallbacksTest, NumberColumnsSortByPercent)
{
    Open();
    const uint16_t average = window->AverageColumn();
    const std::u16string high = u"9.0/10.0 (90.0%)", low = u"10.0/100.0 (10.0%)", none = u"--";
    EXPECT_EQ(window->CompareCells(GridWindow(), window->ClassScoreColumn(), &high, &low, false), 1);
    EXPECT_EQ(window->CompareCells(GridWindow(), window->ClassScoreColumn(), &none, &low, false), -1);
    EXPECT_EQ(window->CompareCells(GridWindow(), window->ClassScoreColumn(), &none, &low, true), 1);
    EXPECT_EQ(window->CompareCells(GridWindow(), average, &low, &low, false), 0);
    // The name columns compare as text: capitals first.
    const std::u16string zed = u"Zed", adam = u"adam";
    EXPECT_EQ(window->CompareCells(GridWindow(), window->ClassNameColumn(), &zed, &adam, false), -1);
}
