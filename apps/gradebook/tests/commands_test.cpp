// The add-class and add-student commands, the availability of the menu items and buttons over
// views, selections and the cell editor, and the panels that follow the selection.
#include "GradebookWindowTest.h"

#include <set>

namespace {

class CommandsTest : public GradebookMainTest {
protected:
    int32_t Handset(KVMClass* owner, KVMStudent* s)
    {
        int32_t handset = -1;
        owner->GetHandset(s, &handset);
        return handset;
    }
    // Runs the add-student command typing the names and choosing handset `unit` (-1: automatic).
    void AddStudent(const char16_t* first, const char16_t* last, int32_t unit, std::vector<EditorDialogStep> after = {})
    {
        std::vector<EditorDialogStep> steps = {
            EditorDialogDriver::Type(u"EDIT_FIRST_NAME", first), EditorDialogDriver::Type(u"EDIT_LAST_NAME", last),
            EditorDialogDriver::Do([unit](KWSModalDialogWindow* dialog) {
                KDKPtr<KWSListWindow> units =
                    EditorDialogDriver::Element<KWSListWindow>(dialog, u"DROP_DOWN_UNIT_NUMBER", IID_KWSListWindow);
                if (units.IsValid()) units->SetSelectedItem(units->GetItemID(static_cast<uint16_t>(unit + 1)));
            }),
            EditorDialogDriver::Command(1)};
        steps.insert(steps.end(), after.begin(), after.end());
        Drive(Text(u"STR_ADD_STUDENT"), steps, [&] { window->RunCommand(window->CommandId(KSA_COMMAND_ADD_STUDENT)); });
        Settle();
    }
    struct Availability {
        bool exportClasses, importStudents, exportStudents, exportSessions, reportClass, reportStudent, addStudent,
            addSession, cut, copy, paste, del;
    };
    void ExpectAvailability(const Availability& a)
    {
        const std::pair<uint32_t, bool> menu[] = {
            {KSA_COMMAND_IMPORT_CLASSES, true},        {KSA_COMMAND_EXPORT_CLASSES, a.exportClasses},
            {KSA_COMMAND_IMPORT_STUDENTS, a.importStudents}, {KSA_COMMAND_EXPORT_STUDENTS, a.exportStudents},
            {KSA_COMMAND_EXPORT_SESSIONS, a.exportSessions}, {KSA_COMMAND_REPORT_CLASS, a.reportClass},
            {KSA_COMMAND_REPORT_STUDENT, a.reportStudent},   {KSA_COMMAND_ADD_CLASS, true},
            {KSA_COMMAND_ADD_STUDENT, a.addStudent},         {KSA_COMMAND_ADD_SESSION, a.addSession},
            {KSA_COMMAND_CUT, a.cut},                        {KSA_COMMAND_COPY, a.copy},
            {KSA_COMMAND_PASTE, a.paste},                    {KSA_COMMAND_DELETE, a.del}};
        for (const auto& [code, enabled] : menu) EXPECT_EQ(window->IsCommandEnabled(code), enabled) << "command " << code;
        const std::pair<const char16_t*, bool> buttons[] = {
            {u"BUTTON_ADD_CLASS", true},         {u"BUTTON_ADD_STUDENT", a.addStudent}, {u"BUTTON_ADD_SESSION", a.addSession},
            {u"BUTTON_CUT", a.cut},              {u"BUTTON_COPY", a.copy},              {u"BUTTON_PASTE", a.paste},
            {u"BUTTON_DELETE", a.del}};
        for (const auto& [name, enabled] : buttons) EXPECT_EQ(window->IsButtonEnabled(name), enabled) << Narrow(name);
    }
};

} // namespace

TEST_F(CommandsTest, AHandsetGivenToANewStudentMovesItsHolder)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee"), bob = NewStudent(math.Get(), u"Bob", u"Ray");
    ASSERT_TRUE(math->SetHandset(ann.Get(), 3));
    ASSERT_TRUE(math->SetHandset(bob.Get(), 0));
    Open();
    OpenClass(math.Get());
    AddStudent(u"Eve", u"Ng", 3);
    KDKPtr<KOSList> students;
    ASSERT_TRUE(math->GetStudents(&students, 1));
    ASSERT_EQ(students->GetCount(), 3u);
    KDKPtr<KVMStudent> eve;
    for (uint32_t id = 0; id < 100 && !eve.IsValid(); ++id) {
        KDKPtr<KVMStudent> s;
        if (KSAVoteManager->GetStudent(id, &s) && s.IsValid() && s->GetId() != ann->GetId() && s->GetId() != bob->GetId())
            eve = s;
    }
    ASSERT_TRUE(eve.IsValid());
    EXPECT_EQ(Handset(math.Get(), eve.Get()), 3);
    EXPECT_EQ(Handset(math.Get(), ann.Get()), 1) << "the lowest number nobody holds";
    // The new student's row came with the event and is selected.
    const uint16_t row = window->RowOfStudent(eve->GetId());
    ASSERT_NE(row, GRID_NO_ID);
    EXPECT_TRUE(Grid()->IsRowSelected(row));
    EXPECT_EQ(window->WaitingStudent(), 0xFFFFFFFFu);
    EXPECT_EQ(window->VisiblePanel(), window->StudentPanel()->GetWindow());
}

TEST_F(CommandsTest, AClassWhoseSixtyFourHandsetsAreHeldHasNoFreeOne)
{
    KDKPtr<KVMClass> big = NewClass(u"Big");
    for (int32_t handset = 0; handset < 64; ++handset) {
        KDKPtr<KVMStudent> s = NewStudent(big.Get(), u"S", kpl::FromUtf8(std::to_string(handset)).c_str());
        ASSERT_TRUE(big->SetHandset(s.Get(), handset));
    }
    EXPECT_EQ(NextFreeHandset(big.Get()), -1);
    // A row added to such a class keeps the student without a handset.
    Open();
    OpenClass(big.Get());
    EXPECT_EQ(Grid()->GetRowCount(), 65u);
}

// Opening a class gives its members without a handset the free ones in member order: those past
// the 64th handset keep none.
TEST_F(CommandsTest, OpeningAClassGivesTheFreeHandsetsOnce)
{
    KDKPtr<KVMClass> big = NewClass(u"Big");
    std::vector<KDKPtr<KVMStudent>> members;
    for (int i = 0; i < 70; ++i) members.push_back(NewStudent(big.Get(), u"S", kpl::FromUtf8(std::to_string(i)).c_str()));
    ASSERT_TRUE(big->SetHandset(members[1].Get(), 0));
    ASSERT_TRUE(big->SetHandset(members[3].Get(), 2));
    Open();
    OpenClass(big.Get());
    EXPECT_EQ(Grid()->GetRowCount(), 71u);
    std::set<int32_t> held;
    for (size_t i = 0; i < members.size(); ++i) {
        const int32_t handset = Handset(big.Get(), members[i].Get());
        if (i < 64) {
            EXPECT_TRUE(handset >= 0 && handset < 64 && held.insert(handset).second) << i << ": " << handset;
        } else {
            EXPECT_EQ(handset, -1) << i;
        }
    }
    EXPECT_EQ(Handset(big.Get(), members[0].Get()), 1) << "the lowest free one to the first without";
    EXPECT_EQ(Handset(big.Get(), members[2].Get()), 3);
    // A member who joins the open class finds every handset held and keeps none.
    KDKPtr<KVMStudent> latecomer = NewStudent(big.Get(), u"Late", u"Comer");
    Settle();
    EXPECT_EQ(Grid()->GetRowCount(), 72u);
    EXPECT_EQ(Handset(big.Get(), latecomer.Get()), -1);
}

TEST_F(CommandsTest, AStudentOfAnotherClassJoinsThisOne)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), art = NewClass(u"Art");
    KDKPtr<KVMStudent> bob = NewStudent(art.Get(), u"Bob", u"Ray");
    Open();
    OpenClass(math.Get());
    answers = {kpl::IDYES};
    AddStudent(u"Bob", u"Ray", -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_MERGE_STUDENT"));
    KDKPtr<KOSList> students, all;
    ASSERT_TRUE(math->GetStudents(&students, 1));
    ASSERT_EQ(students->GetCount(), 1u);
    KOSInterface* first = nullptr;
    students->GetHead(&first);
    EXPECT_EQ(static_cast<KVMStudent*>(first)->GetId(), bob->GetId()) << "the same student, no new one";
    ASSERT_TRUE(KSAVoteManager->GetStudents(&all));
    EXPECT_EQ(all->GetCount(), 1u);
    EXPECT_EQ(Column(window->LastNameColumn()), (std::vector<std::string>{"Ray"}));
}

TEST_F(CommandsTest, AddClassOpensTheNewClass)
{
    Open();
    Drive(Text(u"STR_ADD_CLASS"), {EditorDialogDriver::Type(u"EDIT_CLASS_NAME", u"Botany"), EditorDialogDriver::Command(1)},
          [&] { window->RunCommand(window->CommandId(KSA_COMMAND_ADD_CLASS)); });
    Settle();
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"Botany"}));
    EXPECT_EQ(window->GetView(), 2);
    EXPECT_EQ(Selected(window->ClassDropDown()), "Botany");
    EXPECT_TRUE(window->ClassDropDown()->IsEnabled());
    EXPECT_EQ(window->VisiblePanel(), window->ClassPanel()->GetWindow());
}

TEST_F(CommandsTest, AvailabilityFollowsViewsSelectionsAndTheEditor)
{
    KDKPtr<KVMClass> math = NewClass(u"Math"), empty = NewClass(u"Empty");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    KDKPtr<KVMSession> quiz = NewSession(math.Get(), u"Quiz", At(2012, 3, 19));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    Open();
    {
        SCOPED_TRACE("class list");
        ExpectAvailability({false, false, false, false, false, false, false, false, false, false, false, false});
        EXPECT_EQ(window->VisiblePanel(), window->ClassPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("a class row");
        Grid()->SelectRow(window->RowOfClass(math->GetId()), true);
        ExpectAvailability({true, true, false, false, true, false, true, false, false, false, false, true});
        Grid()->ClearSelection();
        EXPECT_EQ(window->VisiblePanel(), nullptr) << "the information dock hides";
    }
    {
        SCOPED_TRACE("a class without students");
        OpenClass(empty.Get());
        ExpectAvailability({true, true, false, false, true, false, true, false, false, false, false, false});
    }
    {
        SCOPED_TRACE("a class");
        Choose(window->ClassDropDown(), "Math");
        ExpectAvailability({true, true, true, false, true, false, true, true, false, false, false, false});
        EXPECT_EQ(window->VisiblePanel(), window->ClassPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("a student row");
        Grid()->SelectRow(window->RowOfStudent(ann->GetId()), true);
        ExpectAvailability({true, true, true, false, true, true, true, true, false, true, false, true});
        EXPECT_EQ(window->VisiblePanel(), window->StudentPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("a day column");
        Grid()->ClearRowSelection();
        Grid()->SelectColumn(window->ColumnOfDay(Day(2012, 3, 19)), true);
        ExpectAvailability({true, true, true, false, true, false, true, true, false, false, false, true});
        EXPECT_EQ(window->VisiblePanel(), window->DateColumnPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("a session column");
        window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2012, 3, 19)));
        Grid()->SelectColumn(window->ColumnOfSession(quiz->GetId()), true);
        ExpectAvailability({true, true, true, true, true, false, true, true, false, false, false, true});
        EXPECT_EQ(window->VisiblePanel(), window->SessionPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("a session");
        Choose(window->SessionDropDown(), "Quiz");
        ExpectAvailability({true, true, true, true, true, false, true, true, false, false, false, false});
        Grid()->SelectColumn(window->ColumnOfQuestion(question->GetId()), true);
        EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_DELETE));
        EXPECT_EQ(window->VisiblePanel(), window->QuestionPanel()->GetWindow());
    }
    {
        SCOPED_TRACE("the text editor with selected text, then the drop-down editor");
        const uint16_t row = window->RowOfStudent(ann->GetId());
        ASSERT_TRUE(Grid()->BeginCellEdit(row, window->LastNameColumn()));
        Settle();
        KWSEditWindow* edit = Grid()->GetCellEditor()->GetEditBox();
        edit->SetSelection(0, 2);
        window->OnEditSelectionChanged(edit);
        EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_CUT));
        EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_COPY));
        EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_DELETE));
        edit->SetSelection(1, 1);
        window->OnEditSelectionChanged(edit);
        EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_CUT));
        EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_DELETE));
        ASSERT_TRUE(Grid()->BeginCellEdit(row, window->AttendanceColumn()));
        Settle();
        EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_COPY));
        EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_PASTE));
        EXPECT_FALSE(window->IsCommandEnabled(KSA_COMMAND_DELETE));
        window->CloseCellEditor();
        Settle();
    }
}

TEST_F(CommandsTest, AToolBarButtonRunsItsCommandOnce)
{
    Open();
    // The tool bar passes its events on through the tool bar row to the frame: the window hears
    // the button's command once, however many of those windows it listens to. Every add-class
    // dialog that comes is counted and cancelled, until none has come for a second.
    std::set<uint32_t> dialogs;
    uint64_t quietSince = 0;
    const EditorDialogStep cancelEach = [&](KWSModalDialogWindow* dialog) {
        const uint64_t now = kpl::GetTickCount64();
        if (dialog != nullptr) {
            if (dialogs.insert(dialog->GetID()).second)
                KDKWindowSystem->SendCommand(dialog, 2, KWS_SENDCOMMAND_POST);
            quietSince = 0;
            return false;
        }
        if (quietSince == 0) quietSince = now;
        return now - quietSince > 1000;
    };
    Drive(Text(u"STR_ADD_CLASS"), {cancelEach}, [&] {
        ASSERT_NE(window->EditBar(), nullptr);
        KDKWindowSystem->SendCommand(window->EditBar(), window->ButtonId(u"BUTTON_ADD_CLASS"), KWS_SENDCOMMAND_SEND);
        GradebookPump(1500);
    });
    EXPECT_EQ(dialogs.size(), 1u);
}
