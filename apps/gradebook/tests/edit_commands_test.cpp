// The add-session, delete and clipboard commands run as the teacher runs them: the dialogs typed
// into, the grid and the drop-downs checked against the vote model afterwards.
#include <sqlite3.h>

#include <ctime>

#include "GradebookWindowTest.h"
#include "kdk/KDKCore.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

class EditCommandsTest : public GradebookMainTest {
protected:
    void SetUp() override
    {
        GradebookMainTest::SetUp();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        year = static_cast<uint16_t>(local.tm_year + 1900);
    }
    void TearDown() override
    {
        // The model's objects go before the model stops.
        math.Release();
        art.Release();
        bob.Release();
        GradebookMainTest::TearDown();
    }
    void Run(uint32_t code) { window->RunCommand(window->CommandId(code)); }
    // Runs the delete command; the confirm dialog gets the delete word and OK, or Cancel. The
    // dialog's message comes back; empty when no dialog was shown.
    std::u16string RunDelete(bool confirm)
    {
        std::u16string message;
        Drive(Text(u"STR_GRADEBOOK_NAME"),
              {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                   message = EditorDialogDriver::TextOf(d, u"TEXT_WARNING_MESSAGE");
               }),
               EditorDialogDriver::Type(u"EDIT_CONFIRM_DELETE", Text(u"STR_DELETE")),
               EditorDialogDriver::Command(confirm ? 1 : 2)},
              [&] { Run(KSA_COMMAND_DELETE); });
        Settle();
        return message;
    }
    static bool InClass(KVMClass* owner, KVMStudent* student)
    {
        KDKPtr<KOSList> students;
        if (!owner->GetStudents(&students, 1)) return false;
        KDKPtr<KOSEnumeration> items;
        students->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (items->GetNextElement(&item) && static_cast<KVMStudent*>(item)->GetId() == student->GetId()) return true;
        }
        return false;
    }
    static bool Exists(KVMStudent* student)
    {
        KDKPtr<KVMStudent> found;
        return KSAVoteManager->GetStudent(student->GetId(), &found) && found.IsValid();
    }
    static size_t Count(KOSList* list) { return list != nullptr ? list->GetCount() : 0; }
    size_t SessionCount(KVMClass* owner)
    {
        KDKPtr<KOSList> sessions;
        owner->GetSessions(&sessions, 0);
        return Count(sessions.Get());
    }
    static KDKPtr<KWSClipboard> Clipboard()
    {
        KDKPtr<KWSClipboard> clipboard;
        KDKWindowSystem->GetClipboard(&clipboard);
        return clipboard;
    }
    static uint32_t StudentFormat() { return KDKWindowFactory->RegisterClipboardFormat(&KSA_GRADEBOOK_CLIPBOARD_FORMAT); }
    static void PutBytes(const std::vector<uint8_t>& bytes)
    {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), true, &data));
        ASSERT_TRUE(Clipboard()->SetData(StudentFormat(), data.Get()));
    }
    // Math with Ann and Art with Bob; the window shows Math's class view, or Art's.
    void OpenTwoClasses(bool showMath)
    {
        math = NewClass(u"Math");
        art = NewClass(u"Art");
        NewStudent(math.Get(), u"Ann", u"Lee");
        bob = NewStudent(art.Get(), u"Bob", u"Ray");
        Open();
        OpenClass(showMath ? math.Get() : art.Get());
    }
    void SelectStudent(KVMStudent* student) { Grid()->SelectRow(window->RowOfStudent(student->GetId()), true); }

    uint16_t year = 0;
    KDKPtr<KVMClass> math, art;
    KDKPtr<KVMStudent> bob;
};

} // namespace

TEST_F(EditCommandsTest, AddSessionOnTheShownDayOpensItInTheSessionView)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    NewStudent(math.Get(), u"Ann", u"Lee");
    KDKPtr<KVMSession> quiz = NewSession(math.Get(), u"Quiz", At(year, 5, 2));
    Open();
    OpenClass(math.Get());
    EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_ADD_SESSION));
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(year, 5, 2)));
    Settle();
    ASSERT_EQ(window->GetView(), 3);
    Drive(Text(u"STR_ADD_SESSION"),
          {EditorDialogDriver::Type(u"EDIT_SESSION_NAME", u"Review"), EditorDialogDriver::Type(u"EDIT_POINTS", u"12"),
           EditorDialogDriver::Command(1)},
          [&] { Run(KSA_COMMAND_ADD_SESSION); });
    Settle();
    ASSERT_EQ(window->GetView(), 4);
    KVMSession* review = window->CurrentSession();
    ASSERT_NE(review, nullptr);
    KDKPtr<KOSString> name;
    review->GetName(&name);
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Review");
    KOS_DATETIME date{};
    ASSERT_TRUE(review->GetDate(&date));
    EXPECT_EQ(date.year, year);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, 2);
    float points = 0;
    bool fromQuestions = true;
    review->GetPoints(&points, &fromQuestions);
    EXPECT_FLOAT_EQ(points, 12.0f);
    int32_t weight = 0;
    review->GetWeight(&weight);
    EXPECT_EQ(weight, 1);
    EXPECT_EQ(SessionCount(math.Get()), 2u);
    EXPECT_EQ(Selected(window->SessionDropDown()), "Review");
    EXPECT_EQ(Items(window->SessionDropDown()).size(), 2u) << "listed once, though its event came too";
    EXPECT_EQ(window->DateItems().size(), 1u) << "the day's entry holds both sessions";

    // Cancelled: nothing is made.
    Drive(Text(u"STR_ADD_SESSION"), {EditorDialogDriver::Command(2)}, [&] { Run(KSA_COMMAND_ADD_SESSION); });
    Settle();
    EXPECT_EQ(SessionCount(math.Get()), 2u);
}

TEST_F(EditCommandsTest, DeletingAClassDeletesOnlyTheStudentsOfNoOtherClass)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), art = NewClass(u"Art");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee"), bob = NewStudent(math.Get(), u"Bob", u"Ray");
    ASSERT_TRUE(art->AddStudent(bob.Get()));
    Open();
    const uint32_t mathId = math->GetId();
    Grid()->SelectRow(window->RowOfClass(mathId), true);
    EXPECT_EQ(RunDelete(false), Text(u"STR_DELETE_CLASS_MESSAGE"));
    EXPECT_NE(window->RowOfClass(mathId), GRID_NO_ID) << "refused: nothing goes";
    EXPECT_TRUE(Exists(ann.Get()));

    Grid()->SelectRow(window->RowOfClass(mathId), true);
    EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_CLASS_MESSAGE"));
    KDKPtr<KVMClass> gone;
    EXPECT_FALSE(KSAVoteManager->GetClass(mathId, &gone) && gone.IsValid());
    EXPECT_EQ(window->RowOfClass(mathId), GRID_NO_ID);
    EXPECT_EQ(window->ClassItemOf(mathId), GRID_NO_ID);
    EXPECT_FALSE(Exists(ann.Get()));
    EXPECT_TRUE(Exists(bob.Get()));
    EXPECT_TRUE(InClass(art.Get(), bob.Get()));
}

// A step of the class's delete that the gradebook refuses (a trigger here) leaves everything of
// the class as it was: its members (none taken out into no class), its session and the
// responses, the row and the drop-down's item; a box says so.
TEST_F(EditCommandsTest, AClassDeleteThatFailsKeepsTheWholeClassAndSaysSo)
{
    for (const char* refusing : {"QUESTION_RESPONSE", "CLASS"}) {
        SCOPED_TRACE(refusing);
        TearDown();
        SetUp();
        KDKPtr<KVMClass> algebra = NewClass(u"Algebra"), music = NewClass(u"Music");
        KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee"), ben = NewStudent(algebra.Get(), u"Ben", u"Ray");
        ASSERT_TRUE(music->AddStudent(ben.Get()));
        KDKPtr<KVMSession> quiz = NewSession(algebra.Get(), u"Quiz", At(2012, 3, 19));
        KDKPtr<KVMQuestion> question;
        ASSERT_TRUE(quiz->CreateQuestion(0, &question));
        ASSERT_TRUE(question->SetResponse(ann.Get(), 1, 10));
        ASSERT_TRUE(question->SetResponse(ben.Get(), 2, 12));
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 5000);
            const std::string trigger = std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + refusing +
                                        " BEGIN SELECT RAISE(ABORT, 'refused'); END";
            EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        Open();
        const uint32_t algebraId = algebra->GetId();
        Grid()->SelectRow(window->RowOfClass(algebraId), true);
        boxes.clear();
        EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_CLASS_MESSAGE"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(u"STR_ERROR_DELETE_CLASS"));
        KDKPtr<KVMClass> kept;
        EXPECT_TRUE(KSAVoteManager->GetClass(algebraId, &kept) && kept.IsValid());
        EXPECT_TRUE(Exists(ann.Get()));
        EXPECT_TRUE(InClass(algebra.Get(), ann.Get())) << "not taken out into no class";
        EXPECT_TRUE(InClass(algebra.Get(), ben.Get()));
        EXPECT_TRUE(InClass(music.Get(), ben.Get()));
        EXPECT_EQ(SessionCount(algebra.Get()), 1u);
        int32_t response = 0, time = 0;
        EXPECT_TRUE(question->GetResponse(ann.Get(), &response, &time));
        EXPECT_EQ(response, 1);
        EXPECT_NE(window->RowOfClass(algebraId), GRID_NO_ID) << "the row stays";
        EXPECT_NE(window->ClassItemOf(algebraId), GRID_NO_ID);
        algebra.Release();
        music.Release();
        ann.Release();
        ben.Release();
        quiz.Release();
        question.Release();
    }
}

TEST_F(EditCommandsTest, DeletingAStudentTakesItOutOfTheShownClassOnly)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), art = NewClass(u"Art");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee"), bob = NewStudent(math.Get(), u"Bob", u"Ray");
    ASSERT_TRUE(art->AddStudent(bob.Get()));
    Open();
    OpenClass(math.Get());
    SelectStudent(bob.Get());
    EXPECT_EQ(RunDelete(false), Text(u"STR_DELETE_STUDENT_MESSAGE"));
    EXPECT_TRUE(InClass(math.Get(), bob.Get()));
    SelectStudent(bob.Get());
    EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_STUDENT_MESSAGE"));
    EXPECT_FALSE(InClass(math.Get(), bob.Get()));
    EXPECT_TRUE(InClass(art.Get(), bob.Get()));
    EXPECT_EQ(window->RowOfStudent(bob->GetId()), GRID_NO_ID);
    EXPECT_NE(window->RowOfStudent(ann->GetId()), GRID_NO_ID);
}

TEST_F(EditCommandsTest, DeletingADayDeletesItsSessionsAndClearsItsAttendance)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    NewSession(math.Get(), u"Quiz", At(2012, 3, 19));
    NewSession(math.Get(), u"Test", At(2012, 3, 19, 11));
    KDKPtr<KVMSession> later = NewSession(math.Get(), u"Later", At(2012, 4, 2));
    ASSERT_TRUE(ann->SetAttendance(Day(2012, 3, 19), math.Get(), 3));
    Open();
    OpenClass(math.Get());
    const auto select = [&] { Grid()->SelectColumn(window->ColumnOfDay(Day(2012, 3, 19)), true); };
    select();
    EXPECT_EQ(RunDelete(false), Text(u"STR_DELETE_DATE_MESSAGE"));
    EXPECT_EQ(SessionCount(math.Get()), 3u);
    select();
    EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_DATE_MESSAGE"));
    EXPECT_EQ(SessionCount(math.Get()), 1u);
    int32_t value = -1;
    EXPECT_TRUE(!ann->GetAttendance(Day(2012, 3, 19), math.Get(), &value) || value == 0);
    KDKPtr<KOSList> days;
    ASSERT_TRUE(math->GetAttendanceDates(&days, 1));
    EXPECT_EQ(Count(days.Get()), 0u) << "the day's attendance rows are gone";
    EXPECT_EQ(window->ColumnOfDay(Day(2012, 3, 19)), GRID_NO_ID);
    EXPECT_NE(window->ColumnOfDay(Day(2012, 4, 2)), GRID_NO_ID);
    EXPECT_EQ(window->DateItems().size(), 1u);
}

TEST_F(EditCommandsTest, DeletingASessionAndAQuestionAskWithTheirOwnMessages)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    NewStudent(math.Get(), u"Ann", u"Lee");
    KDKPtr<KVMSession> quiz = NewSession(math.Get(), u"Quiz", At(2012, 3, 19));
    KDKPtr<KVMSession> test = NewSession(math.Get(), u"Test", At(2012, 3, 19, 11));
    KDKPtr<KVMQuestion> first, second;
    ASSERT_TRUE(test->CreateQuestion(2, &first));
    ASSERT_TRUE(test->CreateQuestion(2, &second));
    Open();
    OpenClass(math.Get());
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2012, 3, 19)));
    Settle();
    const uint32_t quizId = quiz->GetId();
    Grid()->SelectColumn(window->ColumnOfSession(quizId), true);
    EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_SESSION_MESSAGE"));
    quiz.Release();
    EXPECT_EQ(SessionCount(math.Get()), 1u);
    EXPECT_EQ(window->ColumnOfSession(quizId), GRID_NO_ID);
    EXPECT_EQ(Items(window->SessionDropDown()), std::vector<std::string>{"Test"});

    Choose(window->SessionDropDown(), "Test");
    ASSERT_EQ(window->GetView(), 4);
    Grid()->SelectColumn(window->ColumnOfQuestion(first->GetId()), true);
    EXPECT_EQ(RunDelete(false), Text(u"STR_DELETE_QUESTION_MESSAGE"));
    KDKPtr<KOSList> questions;
    ASSERT_TRUE(test->GetQuestions(&questions, 0));
    EXPECT_EQ(Count(questions.Get()), 2u);
    Grid()->SelectColumn(window->ColumnOfQuestion(first->GetId()), true);
    EXPECT_EQ(RunDelete(true), Text(u"STR_DELETE_QUESTION_MESSAGE")) << "a question is no session";
    questions.Release();
    ASSERT_TRUE(test->GetQuestions(&questions, 0));
    EXPECT_EQ(Count(questions.Get()), 1u);
    EXPECT_EQ(window->ColumnOfQuestion(first->GetId()), GRID_NO_ID);
    EXPECT_NE(window->ColumnOfQuestion(second->GetId()), GRID_NO_ID);
    EXPECT_EQ(SessionCount(math.Get()), 1u) << "the session stays";
}

TEST_F(EditCommandsTest, ACopiedStudentIsPastedIntoAnotherClass)
{
    OpenTwoClasses(false);
    SelectStudent(bob.Get());
    Run(KSA_COMMAND_COPY);
    KDKPtr<KOSInterface> object;
    KDKPtr<KOSData> data;
    ASSERT_TRUE(Clipboard()->GetData(StudentFormat(), &object));
    ASSERT_TRUE(object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)));
    ASSERT_EQ(data->GetSize(), 4u);
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    EXPECT_EQ(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24,
              bob->GetId())
        << "little endian";
    EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_PASTE)) << "already in the class";

    Choose(window->ClassDropDown(), "Math");
    EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_PASTE));
    Run(KSA_COMMAND_PASTE);
    Settle();
    EXPECT_TRUE(InClass(math.Get(), bob.Get()));
    EXPECT_TRUE(InClass(art.Get(), bob.Get()));
    EXPECT_NE(window->RowOfStudent(bob->GetId()), GRID_NO_ID);
    EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_PASTE));
}

TEST_F(EditCommandsTest, ClipboardDataOfAnotherSizeIsNoStudent)
{
    OpenTwoClasses(true);
    const uint32_t id = bob->GetId();
    const std::vector<uint8_t> exact = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    for (const auto& [bytes, offered] :
         std::vector<std::pair<std::vector<uint8_t>, bool>>{{exact, true},
                                                            {{exact[0], exact[1], exact[2]}, false},
                                                            {{exact[0], exact[1], exact[2], exact[3], 0}, false}}) {
        SCOPED_TRACE(bytes.size());
        PutBytes(bytes);
        window->UpdateCommands();
        EXPECT_EQ(window->IsCommandEnabled(KSA_COMMAND_PASTE), offered);
        Run(KSA_COMMAND_PASTE);
        Settle();
        EXPECT_EQ(InClass(math.Get(), bob.Get()), offered);
        math->RemoveStudent(bob.Get());
        Settle();
    }
}

TEST_F(EditCommandsTest, WithTheEditorOpenCutCopyAndPasteWorkOnItsText)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Leeds");
    Open();
    OpenClass(math.Get());
    const uint16_t row = window->RowOfStudent(ann->GetId());
    ASSERT_TRUE(Grid()->BeginCellEdit(row, window->LastNameColumn()));
    Settle();
    KWSEditWindow* edit = Grid()->GetCellEditor()->GetEditBox();
    const auto editText = [&] {
        KDKPtr<KOSString> text;
        text.Attach(edit->GetTextRange(0, -1));
        return text.IsValid() && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
    };
    const auto clipboardText = [&] {
        KDKPtr<KOSInterface> object;
        KDKPtr<KOSString> text;
        if (!Clipboard()->GetData(KWS_CLIPBOARD_TEXT, &object) || !object.IsValid() ||
            !object->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)))
            return std::u16string();
        return std::u16string(text->GetBuffer());
    };
    edit->SetSelection(0, 3);
    window->OnEditSelectionChanged(edit);
    Run(KSA_COMMAND_COPY);
    EXPECT_EQ(clipboardText(), u"Lee");
    EXPECT_EQ(editText(), u"Leeds");
    edit->SetSelection(3, 5);
    window->OnEditSelectionChanged(edit);
    Run(KSA_COMMAND_CUT);
    EXPECT_EQ(clipboardText(), u"ds");
    EXPECT_EQ(editText(), u"Lee");
    edit->SetSelection(0, 0);
    window->OnEditSelectionChanged(edit);
    Run(KSA_COMMAND_PASTE);
    EXPECT_EQ(editText(), u"dsLee");
    window->CloseCellEditor();
    Settle();
}
