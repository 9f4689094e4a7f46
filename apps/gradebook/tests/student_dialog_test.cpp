// The student dialog run as the teacher runs it over a gradebook of the test's own: the name
// checks with their warnings, the student number and handset controls, and what OK hands back.
#include <set>

#include "GradebookModelTest.h"
#include "KSAAddStudentDlg.h"

namespace {

class StudentDialogTest : public GradebookModelTest {
protected:
    // Runs an add dialog for `inClass` typing the names, pressing OK, then `after`.
    uint32_t Add(KSAAddStudentDlg& dialog, const char16_t* first, const char16_t* last, std::vector<EditorDialogStep> after)
    {
        std::vector<EditorDialogStep> steps = {EditorDialogDriver::Type(u"EDIT_FIRST_NAME", first),
                                               EditorDialogDriver::Type(u"EDIT_LAST_NAME", last),
                                               EditorDialogDriver::Command(1)};
        steps.insert(steps.end(), after.begin(), after.end());
        uint32_t result = 0;
        Drive(Text(u"STR_ADD_STUDENT"), steps, [&] { result = dialog.DoModal(parent.Get()); });
        return result;
    }
    // Waits for the next message box, then for the dialog to be in front again.
    EditorDialogStep BoxShown(size_t count)
    {
        return EditorDialogDriver::Until([this, count] { return boxes.size() >= count; });
    }
};

} // namespace

TEST_F(StudentDialogTest, TheSameNameInTheClassWarnsAndYesAddsASecondStudent)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    NewStudent(algebra.Get(), u"ann", u"lee");
    answers = {kpl::IDNO, kpl::IDYES};
    KSAAddStudentDlg dialog(Text(u"STR_ADD_STUDENT").c_str(), u"Algebra");
    // No keeps the dialog open; OK again and Yes ends it.
    const uint32_t result = Add(dialog, u"Ann", u"Lee",
                                {BoxShown(1), EditorDialogDriver::Shown(Text(u"STR_ADD_STUDENT")),
                                 EditorDialogDriver::Command(1)});
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_STUDENT_EXISTS"));
    EXPECT_EQ(boxes[0].caption, Text(u"STR_GRADEBOOK_NAME"));
    EXPECT_EQ(std::u16string(dialog.firstName.GetBuffer()), u"Ann");
    // The caller stores what came back: a second student of that name.
    NewStudent(algebra.Get(), dialog.firstName.GetBuffer(), dialog.lastName.GetBuffer());
    KDKPtr<KOSList> students;
    ASSERT_TRUE(algebra->GetStudents(&students, 1));
    EXPECT_EQ(students->GetCount(), 2u);
}

TEST_F(StudentDialogTest, TheSameNameInAnotherClassAsksToMerge)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra"), botany = NewClass(u"Botany");
    NewStudent(botany.Get(), u"Bob", u"Ray");
    const struct {
        int answer;
        uint32_t result;
    } cases[] = {{kpl::IDYES, 3}, {kpl::IDNO, 1}, {kpl::IDCANCEL, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        answers = {c.answer};
        KSAAddStudentDlg dialog(Text(u"STR_ADD_STUDENT").c_str(), u"Algebra");
        // Cancel leaves the dialog open: the teacher cancels it then.
        std::vector<EditorDialogStep> after;
        if (c.answer == kpl::IDCANCEL)
            after = {BoxShown(1), EditorDialogDriver::Shown(Text(u"STR_ADD_STUDENT")), EditorDialogDriver::Command(2)};
        EXPECT_EQ(Add(dialog, u"bob", u"RAY", after), c.result);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(u"STR_WARNING_MERGE_STUDENT"));
    }
    // Editing never asks to merge.
    boxes.clear();
    KSAAddStudentDlg editing(Text(u"STR_EDIT_STUDENT").c_str(), u"Algebra");
    editing.firstName = u"Rob";
    editing.lastName = u"Ray";
    uint32_t result = 0;
    Drive(Text(u"STR_EDIT_STUDENT"), {EditorDialogDriver::Type(u"EDIT_FIRST_NAME", u"Bob"), EditorDialogDriver::Command(1)},
          [&] { result = editing.DoModal(parent.Get()); });
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StudentDialogTest, NumberHandsetAndNameControls)
{
    NewClass(u"Algebra");
    KSAAddStudentDlg dialog(Text(u"STR_ADD_STUDENT").c_str(), u"Algebra");
    dialog.country = u"Narnia";
    std::u16string typed, firstItem, lastItem, country;
    uint16_t items = 0;
    std::set<uint16_t> unitIds;
    bool okBlank = true, okMiddleOnly = true, okSpaces = true, okLast = false;
    size_t unitsWhileOpen = 0;
    uint32_t result = 0;
    float unitBottom = 0, addressTop = 0;
    auto list = [](KWSModalDialogWindow* d) {
        return EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_UNIT_NUMBER", IID_KWSListWindow);
    };
    auto itemText = [&](KWSListWindow* units, uint16_t index) {
        KDKPtr<KOSString> text;
        return units->GetItemText(units->GetItemID(index), &text) && text.IsValid() ? std::u16string(text->GetBuffer())
                                                                                    : std::u16string(u"<none>");
    };
    Drive(Text(u"STR_ADD_STUDENT"),
          {Enabled(u"BUTTON_OK", &okBlank), EditorDialogDriver::Type(u"EDIT_MIDDLE_NAME", u"Jo"),
           Enabled(u"BUTTON_OK", &okMiddleOnly), EditorDialogDriver::Type(u"EDIT_FIRST_NAME", u"   "),
           Enabled(u"BUTTON_OK", &okSpaces), EditorDialogDriver::Type(u"EDIT_LAST_NAME", u" Lee "),
           Enabled(u"BUTTON_OK", &okLast), EditorDialogDriver::Type(u"EDIT_STUDENT_NUMBER", u"12"),
           EditorDialogDriver::Type(u"EDIT_STUDENT_NUMBER", u"12a"),
           EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
               typed = EditorDialogDriver::TextOf(d, u"EDIT_STUDENT_NUMBER");
               country = EditorDialogDriver::TextOf(d, u"EDIT_COUNTRY");
               unitsWhileOpen = dialog.GetUnitItemCount();
               unitBottom = ScreenRowsOf(d, u"DROP_DOWN_UNIT_NUMBER").bottom;
               addressTop = ScreenRowsOf(d, u"EDIT_ADDRESS").top;
               KDKPtr<KWSListWindow> units = list(d);
               if (!units.IsValid()) return;
               items = units->GetItemCount();
               for (uint16_t i = 0; i < items; ++i) unitIds.insert(units->GetItemID(i));
               firstItem = itemText(units.Get(), 0);
               lastItem = itemText(units.Get(), static_cast<uint16_t>(items - 1));
               units->SetSelectedItem(units->GetItemID(1));
           }),
           EditorDialogDriver::Command(1)},
          [&] { result = dialog.DoModal(parent.Get()); });
    EXPECT_GT(addressTop, 0);
    EXPECT_LE(unitBottom, addressTop) << "the handset list reaches over the address";
    EXPECT_FALSE(okBlank);
    EXPECT_FALSE(okMiddleOnly) << "a middle name alone";
    EXPECT_FALSE(okSpaces) << "blanks only";
    EXPECT_TRUE(okLast);
    EXPECT_EQ(typed, u"12");
    EXPECT_EQ(country, u"Narnia");
    EXPECT_EQ(items, 65);
    EXPECT_EQ(unitsWhileOpen, 65u);
    EXPECT_EQ(firstItem, Text(u"STR_AUTO_ASSIGN"));
    EXPECT_EQ(lastItem, u"64");
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(dialog.studentNumber, 12);
    EXPECT_EQ(dialog.unitNumber, 0) << "handset 1 is unit 0";
    EXPECT_EQ(std::u16string(dialog.lastName.GetBuffer()), u"Lee") << "trimmed";
    EXPECT_EQ(std::u16string(dialog.middleName.GetBuffer()), u"Jo");
    EXPECT_EQ(dialog.GetUnitItemCount(), 0u) << "the item ids are given back";
    // The window system hands each of the 65 ids out again: the dialog keeps none. Ids come back
    // in the order they were given back, after those other tests of the process gave back (a big
    // class gives back thousands): the whole pool may be taken to reach them.
    ASSERT_EQ(unitIds.size(), 65u);
    std::vector<uint16_t> taken;
    size_t found = 0;
    for (int i = 0; i < 65536 && found < unitIds.size(); ++i) {
        const uint16_t id = KDKWindowSystem->AllocateCommandID();
        if (id == 0) break;
        taken.push_back(id);
        if (unitIds.count(id) != 0) ++found;
    }
    for (uint16_t id : taken) KDKWindowSystem->FreeCommandID(id);
    EXPECT_EQ(found, unitIds.size());

    // Editing: the number shown, emptied stores -1; the handset shown is kept.
    KSAAddStudentDlg editing(Text(u"STR_EDIT_STUDENT").c_str(), u"Algebra");
    editing.firstName = u"Ann";
    editing.lastName = u"Lee";
    editing.studentNumber = 42;
    editing.unitNumber = 5;
    std::u16string shownNumber;
    uint16_t selected = 0, sixth = 1;
    Drive(Text(u"STR_EDIT_STUDENT"),
          {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
               shownNumber = EditorDialogDriver::TextOf(d, u"EDIT_STUDENT_NUMBER");
               KDKPtr<KWSListWindow> units = list(d);
               if (units.IsValid()) selected = units->GetSelectedItem(), sixth = units->GetItemID(6);
           }),
           EditorDialogDriver::Type(u"EDIT_STUDENT_NUMBER", u""), EditorDialogDriver::Command(1)},
          [&] { result = editing.DoModal(parent.Get()); });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(shownNumber, u"42");
    EXPECT_EQ(selected, sixth);
    EXPECT_EQ(editing.studentNumber, -1);
    EXPECT_EQ(editing.unitNumber, 5);
}

TEST_F(StudentDialogTest, AMissingLayoutEndsWithCancelAndChangesNothing)
{
    KDKPtr<KWSWindowTable> own = KDKWindowTable;
    KDKWindowTable.Release();
    KSAAddStudentDlg dialog(Text(u"STR_ADD_STUDENT").c_str(), u"Algebra");
    dialog.firstName = u"Ann";
    dialog.studentNumber = 7;
    EXPECT_EQ(dialog.DoModal(parent.Get()), 2u);
    KDKWindowTable = own.Get();
    EXPECT_EQ(std::u16string(dialog.firstName.GetBuffer()), u"Ann");
    EXPECT_EQ(dialog.studentNumber, 7);
    EXPECT_EQ(dialog.GetUnitItemCount(), 0u);
}

TEST_F(StudentDialogTest, StudentHelpTopicFollowsTheCaption)
{
    const struct {
        std::u16string caption;
        std::vector<std::u16string> topics;
    } cases[] = {
        {Text(u"STR_ADD_STUDENT"), {u"kavraVote/Using the Gradebook/Setting Up Gradebook/Adding Students.htm"}},
        {Text(u"STR_EDIT_STUDENT"),
         {u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Student Information.htm"}},
        {u"Another", {}}};
    for (const auto& c : cases) {
        help.topics.clear();
        KSAAddStudentDlg dialog(c.caption.c_str(), u"Algebra");
        uint32_t result = 0;
        Drive(c.caption, {EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)},
              [&] { result = dialog.DoModal(parent.Get()); });
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(help.topics, c.topics) << kpl::ToUtf8(c.caption);
    }
}
