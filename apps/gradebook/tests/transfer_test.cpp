// The archive import job, the student-list import, the exports through the format dialog, the
// progress texts and the error boxes, run as the teacher runs them.
#include <algorithm>
#include <set>
#include <thread>

#include "KSAAddSessionDlg.h"
#include "KSASelectSerializerDlg.h"
#include "TransferTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"
#include "serializers/KVMStudentListSerializerImpl.h"
#include "serializers/KVMTextSerializerImpl.h"

namespace {

constexpr char16_t kArchive[] = u"kavra/vote-archive-database";
constexpr char16_t kStudentsTxt[] = u"kavra/vote-archive-students-txt";

class ImportTest : public TransferTest {
protected:
    // An archive of the class and its students at `name`; class and students then leave the model.
    void ArchiveAndForget(KVMClass* owner, const std::string& name)
    {
        KDKPtr<KOSList> students;
        owner->GetStudents(&students, 1);
        std::vector<KDKPtr<KVMStudent>> leaving;
        KDKPtr<KOSEnumeration> items;
        students->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (items->GetNextElement(&item)) leaving.emplace_back(static_cast<KVMStudent*>(item));
        }
        ASSERT_EQ(Serializer(kArchive)->Export(Path(name).c_str(), ListOf({owner}).Get(), nullptr), KVM_SERIALIZER_OK);
        ASSERT_TRUE(KSAVoteManager->DeleteClass(owner));
        for (auto& student : leaving) ASSERT_TRUE(KSAVoteManager->DeleteStudent(student.Get()));
    }
};

std::u16string StoredLastPath()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Gradebook");
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key.IsValid() || !key->GetValue(u"Last Path", &value) ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        return u"<none>";
    std::u16string text(static_cast<const char16_t*>(data->GetBuffer()), data->GetSize() / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

} // namespace

TEST_F(ImportTest, ArchivesAreImportedByTheirExactExtensionWhileTheWindowWaits)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    NewStudent(math.Get(), u"Bob", u"Ray");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(math->CreateSession(u"Quiz", KSAAddSessionDlg::kHomework, Day(2012, 3, 19), &quiz));
    ASSERT_TRUE(quiz->SetPoints(9));
    ASSERT_TRUE(quiz->SetScore(ann.Get(), 7));
    quiz.Release();
    ann.Release();
    ArchiveAndForget(math.Get(), "x.kva");
    math.Release();
    std::filesystem::copy_file(folder + "x.kva", folder + "X.KVA");
    std::filesystem::copy_file(folder + "x.kva", folder + "x.csv");
    Open();
    ASSERT_EQ(ClassCount(), 0u);

    for (const char* refused : {"X.KVA", "missing.kva", "x.csv"}) {
        EXPECT_FALSE(window->ImportArchive(Path(refused).c_str())) << refused;
        EXPECT_FALSE(window->ImportRunning()) << refused;
    }
    Settle();
    EXPECT_EQ(ClassCount(), 0u);

    ASSERT_TRUE(window->ImportArchive(Path("x.kva").c_str()));
    EXPECT_FALSE(window->Frame()->IsEnabled()) << "the window waits for the import";
    WaitForImports();
    EXPECT_TRUE(window->Frame()->IsEnabled());
    EXPECT_EQ(ClassCount(), 1u);
    EXPECT_EQ(StudentCount(), 2u);
    EXPECT_EQ(Items(window->ClassDropDown()), std::vector<std::string>{"Math 7"});
    EXPECT_EQ(Column(window->ClassNameColumn()), std::vector<std::string>{"Math 7"}) << "the class list refilled";
    // The count and score read ahead on the worker are those the model gives the window itself.
    EXPECT_EQ(Column(window->StudentCountColumn()), std::vector<std::string>{"2"});
    const std::vector<std::string> scores = Column(window->ClassScoreColumn());
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_NE(scores[0], "--");
    window->RefreshGrid();
    EXPECT_EQ(Column(window->ClassScoreColumn()), scores);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->TransferKind(), 0u);

    // Attached again: a class made afterwards is listed through its event.
    NewClass(u"Art");
    Settle();
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"Art", "Math 7"}));
}

TEST_F(ImportTest, ArchivesGivenTogetherAreImportedInTurn)
{
    for (const char16_t* name : {u"Band", u"Choir"}) {
        KDKPtr<KVMClass> owner = NewClass(name);
        NewStudent(owner.Get(), u"Ann", name);
        ArchiveAndForget(owner.Get(), kpl::ToUtf8(name) + ".kva");
    }
    Open();
    EXPECT_TRUE(window->ImportArchive(Path("Choir.kva").c_str()));
    EXPECT_TRUE(window->ImportArchive(Path("Band.kva").c_str())) << "waits its turn";
    WaitForImports();
    EXPECT_EQ(Items(window->ClassDropDown()), (std::vector<std::string>{"Band", "Choir"}));
    KDKPtr<KOSList> classes;
    KSAVoteManager->GetClasses(&classes);
    std::vector<std::pair<uint32_t, std::string>> byId;
    KDKPtr<KOSEnumeration> items;
    classes->GetEnumeration(&items);
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        KDKPtr<KOSString> name;
        static_cast<KVMClass*>(item)->GetName(&name);
        byId.emplace_back(static_cast<KVMClass*>(item)->GetId(), Narrow(name->GetBuffer()));
    }
    std::sort(byId.begin(), byId.end());
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId[0].second, "Choir") << "imported in the order given";
    EXPECT_EQ(byId[1].second, "Band");
}

TEST_F(ImportTest, ANewerArchiveIsRefusedWithABoxFromTheWindowThread)
{
    Zip("newer.kva", u"data.xml", "<?xml version=\"1.0\"?><KAVRA_VOTE_ARCHIVE VERSION=\"3,0,0,0\"/>");
    std::vector<std::thread::id> threads;
    kpl::SetMessageBoxScript([&](const kpl::MessageBoxRequest& request) {
        boxes.push_back({request.caption, request.text, request.type});
        threads.push_back(std::this_thread::get_id());
        return static_cast<int>(kpl::IDOK);
    });
    Open();
    ASSERT_TRUE(window->ImportArchive(Path("newer.kva").c_str()));
    WaitForImports();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Text(u"STR_IMPORT_ERROR_TITLE"));
    EXPECT_EQ(boxes[0].text, Text(u"STR_ERROR_INVALID_FILE"));
    EXPECT_EQ(boxes[0].type, kpl::MB_OK | kpl::MB_ICONWARNING) << "one OK button, the warning icon";
    EXPECT_EQ(threads[0], std::this_thread::get_id()) << "X11 windows belong to the window thread";
    EXPECT_EQ(ClassCount(), 0u);
    EXPECT_TRUE(window->Frame()->IsEnabled());
}

// An archive with a value the gradebook cannot show is refused, and the box names that value.
TEST_F(ImportTest, AnArchiveWithAValueOutOfRangeIsRefusedNamingIt)
{
    Zip("huge.kva", u"data.xml",
        "<?xml version=\"1.0\"?><KAVRA_VOTE_ARCHIVE VERSION=\"2,0,0,0\"><CLASSES><CLASS NAME=\"Choir\"><SESSIONS>"
        "<SESSION NAME=\"Quiz\" TYPE=\"TEST\" DATE=\"3/7/2012\" POINTS=\"3e38\"/></SESSIONS></CLASS></CLASSES>"
        "</KAVRA_VOTE_ARCHIVE>");
    Open();
    ASSERT_TRUE(window->ImportArchive(Path("huge.kva").c_str()));
    WaitForImports();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Text(u"STR_IMPORT_ERROR_TITLE"));
    KDKString expected;
    expected.Format(Text(u"STR_ERROR_ARCHIVE_VALUE").c_str(), u"SESSION POINTS=\"3e38\"");
    EXPECT_EQ(boxes[0].text, std::u16string(expected.GetBuffer()));
    EXPECT_EQ(ClassCount(), 0u);
}

TEST_F(ImportTest, AStudentListComesInThroughTheFileWindow)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    std::ofstream(folder + "three.csv") << "FirstName,LastName\nAnn,Lee\nBob,Ray\nCid,Fox\n";
    Open();
    OpenClass(math.Get());
    AnswerFileWindow(folder + "three.csv", u"CSV");
    Run(KSA_COMMAND_IMPORT_STUDENTS);
    WaitForImports();
    ASSERT_EQ(offeredTypes.size(), 2u) << "a filter for each student-list reader";
    EXPECT_TRUE(std::any_of(offeredTypes.begin(), offeredTypes.end(),
                            [](const std::string& t) { return t.find("CSV") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(offeredTypes.begin(), offeredTypes.end(),
                            [](const std::string& t) { return t.find("Unicode Text") != std::string::npos; }));
    EXPECT_EQ(StudentsOf(math.Get()), 3u);
    std::vector<std::string> last = Column(window->LastNameColumn());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Fox", "Lee", "Ray"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredLastPath(), kpl::FromUtf8(folder)) << "the folder of the confirmed window";
    EXPECT_EQ(std::u16string(window->LastPath().GetBuffer()), kpl::FromUtf8(folder));

    // A cancelled window imports nothing and keeps the last folder.
    std::filesystem::create_directories(folder + "other");
    AnswerFileWindow("");
    Run(KSA_COMMAND_IMPORT_STUDENTS);
    EXPECT_EQ(fileWindows, 2);
    EXPECT_EQ(StudentsOf(math.Get()), 3u);
    EXPECT_EQ(StoredLastPath(), kpl::FromUtf8(folder));
}

// A long list is read on the worker: the window's thread goes on, the status bar shows how far
// the list is, and the grid is built once at the end, sorted.
TEST_F(ImportTest, ALongStudentListComesInWhileTheWindowShowsItsProgress)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    {
        std::ofstream list(folder + "long.csv");
        list << "LastName,FirstName\n";
        for (int i = 0; i < 3000; ++i) list << "L" << (i * 7919) % 3000 << ",F" << i << "\n";
    }
    Open();
    OpenClass(math.Get());
    ASSERT_TRUE(window->ImportStudentList(Path("long.csv").c_str(), u"kavra/vote-archive-students-csv"));
    std::set<std::u16string> shown;
    // Sampled between short pumps: a wait for the model's events to settle would take in every
    // progress event at once on a slow build and see only the last.
    for (int i = 0; i < 60000 && window->ImportRunning(); ++i) {
        GradebookPump(1);
        shown.insert(window->StatusText());
    }
    Settle();
    ASSERT_FALSE(window->ImportRunning());
    const std::u16string label = Text(u"STR_PROGRESS_IMPORTING_STUDENTS");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::u16string& text) {
        return text.rfind(label, 0) == 0 && text.find(u'%') != std::u16string::npos;
    })) << "no progress shown";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->StatusText(), u"");
    EXPECT_EQ(StudentsOf(math.Get()), 3000u);
    const std::vector<std::string> last = Column(window->LastNameColumn());
    ASSERT_EQ(last.size(), 3000u);
    window->RefreshGrid();
    EXPECT_EQ(Column(window->LastNameColumn()), last) << "the grid as a fresh build sorts it";
}

// A list that takes a while shows its window: the list's name, a bar that moves, and Cancel.
// Cancel stops the list: the class, its grid and the gradebook stay as they were, no box shows,
// the window answers again, and the next list comes in.
TEST_F(ImportTest, CancelInTheProgressWindowStopsTheListAndLeavesTheGradebookAsItWas)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    {
        std::ofstream list(folder + "whole school.csv");
        list << "LastName,FirstName\n";
        for (int i = 0; i < 200000; ++i) list << "L" << i << ",F" << i << "\n";
    }
    std::ofstream(folder + "two.csv") << "FirstName,LastName\nBo,Lim\nCal,May\n";
    Open();
    OpenClass(math.Get());
    std::u16string named;
    uint32_t shownAt = 0;
    bool disabledMeanwhile = false;
    Drive(Text(u"STR_IMPORT_STUDENTS_TITLE"),
          {EditorDialogDriver::Until([&] {
               shownAt = window->ImportProgress() != nullptr ? window->ImportProgress()->Percent() : 0;
               shownAt = window->ImportProgress() != nullptr ? window->ImportProgress()->Percent() : 0;
               return shownAt > 0;
           }),
           EditorDialogDriver::Do([&](KWSModalDialogWindow* dialog) {
               KDKPtr<KWSTextWindow> text =
                   EditorDialogDriver::Element<KWSTextWindow>(dialog, u"TEXT_IMPORT_FILE", IID_KWSTextWindow);
               KDKPtr<KOSString> shown;
               if (text.IsValid() && text->GetWindowText(&shown) && shown.IsValid()) named = shown->GetBuffer();
               disabledMeanwhile = !window->Frame()->IsEnabled();
               // The commands are brought up to date after every command, the one that started the
               // list too: under the list's write that waits for nothing.
               window->UpdateCommands();
           }),
           EditorDialogDriver::Do([](KWSModalDialogWindow* dialog) {
               EXPECT_TRUE(EditorDialogDriver::ClickButton(dialog, KSAButtonCommand(u"BUTTON_CANCEL")));
           })},
          [&] {
              // A student added just before: the window hears of it while the list is written.
              NewStudent(math.Get(), u"Eve", u"Fox");
              ASSERT_TRUE(window->ImportStudentList(Path("whole school.csv").c_str(), u"kavra/vote-archive-students-csv"));
              // Pumped without Settle: the window thread reads nothing of the gradebook under the write.
              for (int i = 0; i < 60000 && window->ImportRunning(); ++i) GradebookPump(1);
          });
    ASSERT_FALSE(window->ImportRunning());
    EXPECT_GT(shownAt, 0u) << "the bar moved";
    EXPECT_LT(shownAt, 100u) << "the window showed while the list came in";
    EXPECT_NE(named.find(u"\"whole school.csv\""), std::u16string::npos) << kpl::ToUtf8(named);
    EXPECT_TRUE(disabledMeanwhile) << "nothing of the gradebook is changed under the import";
    EXPECT_TRUE(boxes.empty()) << "a stop is no failure";
    EXPECT_EQ(window->ImportProgress(), nullptr);
    EXPECT_EQ(StudentsOf(math.Get()), 2u);
    EXPECT_EQ(StudentCount(), 2u);
    std::vector<std::string> kept = Column(window->LastNameColumn());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"Fox", "Lee"}));
    EXPECT_EQ(window->StatusText(), u"");
    EXPECT_TRUE(window->Frame()->IsEnabled());

    // The next list comes in.
    ASSERT_TRUE(window->ImportStudentList(Path("two.csv").c_str(), u"kavra/vote-archive-students-csv"));
    WaitForImports();
    EXPECT_EQ(StudentsOf(math.Get()), 4u);
    std::vector<std::string> last = Column(window->LastNameColumn());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Fox", "Lee", "Lim", "May"}));
}

TEST_F(ImportTest, ARefusedStudentListShowsItsBoxAndChangesNothing)
{
    const struct {
        const char* name;
        const char* text;
        const char16_t* message;
    } cases[] = {{"empty.csv", "", u"STR_ERROR_CANNOT_OPEN_FILE"},
                 {"unnamed.csv", "Pet,Colour\nRex,brown\n", u"STR_ERROR_STUDENT_LIST_HEADER"},
                 {"no header.csv", "Ann,Lee\nBob,Ray\n", u"STR_ERROR_STUDENT_LIST_HEADER"}};
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    Open();
    OpenClass(math.Get());
    for (const auto& c : cases) {
        std::ofstream(folder + c.name) << c.text;
        boxes.clear();
        AnswerFileWindow(folder + c.name, u"CSV");
        Run(KSA_COMMAND_IMPORT_STUDENTS);
        WaitForImports();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, Text(u"STR_IMPORT_ERROR_TITLE")) << c.name;
        const std::u16string message = Text(c.message);
        if (message.find(u"%ls") == std::u16string::npos) {
            EXPECT_EQ(boxes[0].text, message) << c.name;
        } else {
            // The list's box names the file and the header row a list needs.
            EXPECT_NE(boxes[0].text.find(u"\"" + kpl::FromUtf8(c.name) + u"\""), std::u16string::npos) << c.name;
            EXPECT_NE(boxes[0].text.find(u"FirstName"), std::u16string::npos) << c.name;
            EXPECT_NE(boxes[0].text.find(u"LastName"), std::u16string::npos) << c.name;
            EXPECT_EQ(boxes[0].text.find(kpl::FromUtf8(folder)), std::u16string::npos) << "the name, not the path";
        }
        EXPECT_EQ(StudentCount(), 1u) << c.name;
        EXPECT_EQ(StudentsOf(math.Get()), 1u) << c.name;
        EXPECT_EQ(Column(window->LastNameColumn()), std::vector<std::string>{"Lee"}) << c.name;
        EXPECT_EQ(window->StatusText(), u"") << c.name;
        EXPECT_EQ(window->TransferKind(), 0u) << c.name;
    }
}

namespace {

class ExportTest : public TransferTest {
protected:
    // The export command's format dialog: its entries, whether the first is selected and OK is
    // on; the entry named `choose` is taken with OK, or the dialog is cancelled.
    std::vector<std::string> RunExport(uint32_t code, const char16_t* title, const char16_t* choose = nullptr)
    {
        std::vector<std::string> entries;
        Drive(Text(title),
              {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                   KDKPtr<KWSListWindow> list = EditorDialogDriver::Element<KWSListWindow>(d, u"LIST_SERIALIZERS",
                                                                                          IID_KWSListWindow);
                   for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
                       KDKPtr<KOSString> text;
                       list->GetItemText(list->GetItemID(i), &text);
                       entries.push_back(Narrow(text->GetBuffer()));
                       if (choose != nullptr && text->GetBuffer() == Text(choose)) list->SetSelectedItem(list->GetItemID(i));
                   }
                   firstSelected = list->GetItemCount() > 0 && list->IsItemSelected(list->GetItemID(0));
               }),
               Enabled(u"BUTTON_OK", &okEnabled), EditorDialogDriver::Command(choose != nullptr ? 1 : 2)},
              [&] { window->RunCommand(window->CommandId(code)); });
        Settle();
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // Runs the command; every modal dialog that comes to front meanwhile is cancelled and counted.
    int DialogsShownBy(uint32_t code)
    {
        static int shown;
        shown = 0;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            KDKPtr<KWSModalDialogWindow> dialog = EditorDialogDriver::FrontDialog();
            if (!dialog.IsValid() || !dialog->IsVisible()) return;
            ++shown;
            dialog->EndModal(2);
        });
        window->RunCommand(window->CommandId(code));
        kpl::KillTimer(nullptr, timer);
        Settle();
        return shown;
    }
    static std::vector<std::string> Names(std::initializer_list<const char16_t*> names)
    {
        std::vector<std::string> out;
        for (const char16_t* name : names) out.push_back(Narrow(Text(name)));
        std::sort(out.begin(), out.end());
        return out;
    }
    bool firstSelected = false, okEnabled = false;
};

} // namespace

TEST_F(ExportTest, EachExportOffersItsOwnFormats)
{
    // A format of a type the gradebook does not know is never offered.
    auto* unknown = new KVMTextSerializerImpl(u"test/other-class-txt", KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS);
    ASSERT_TRUE(KVMSerializers->Register(unknown));
    unknown->Release();
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    Open();
    OpenClass(math.Get());
    EXPECT_EQ(RunExport(KSA_COMMAND_EXPORT_CLASSES, u"STR_EXPORT_CLASS"),
              Names({u"STR_EXPORT_CLASS_NAME", u"STR_EXPORT_CLASS_RESULTS_NAME"}));
    EXPECT_TRUE(firstSelected);
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(RunExport(KSA_COMMAND_EXPORT_STUDENTS, u"STR_EXPORT_STUDENTS"), Names({u"STR_EXPORT_STUDENTS_NAME"}));

    KDKPtr<KVMSession> quiz = NewSession(math.Get(), u"Quiz", At(2010, 1, 15));
    Settle();
    EXPECT_EQ(RunExport(KSA_COMMAND_EXPORT_CLASSES, u"STR_EXPORT_CLASS"),
              Names({u"STR_EXPORT_CLASS_NAME", u"STR_EXPORT_CLASS_RESULTS_NAME",
                     u"STR_EXPORT_CLASS_SESSIONS_RESULTS_NAME"}))
        << "with sessions, their results too";
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfDay(Day(2010, 1, 15)));
    Settle();
    window->OnColumnHeaderDoubleClick(GridWindow(), window->ColumnOfSession(quiz->GetId()));
    Settle();
    ASSERT_EQ(window->GetView(), 4);
    EXPECT_EQ(RunExport(KSA_COMMAND_EXPORT_SESSIONS, u"STR_EXPORT_SESSION"),
              Names({u"STR_EXPORT_SESSIONS_RESULTS_NAME"}));
    EXPECT_EQ(fileWindows, 0) << "cancelled: no file window";
    KVMSerializers->Unregister(u"test/other-class-txt");
}

TEST_F(ExportTest, TheStudentListIsWrittenAsItsSerializerWritesIt)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    NewStudent(math.Get(), u"Bob", u"Ray");
    NewStudent(math.Get(), u"Cid", u"Fox");
    Open();
    OpenClass(math.Get());
    AnswerFileWindow(folder + "students.txt");
    RunExport(KSA_COMMAND_EXPORT_STUDENTS, u"STR_EXPORT_STUDENTS", u"STR_EXPORT_STUDENTS_NAME");
    ASSERT_EQ(fileWindows, 1);
    ASSERT_EQ(offeredTypes.size(), 1u);
    EXPECT_EQ(offeredName, Narrow(Text(u"STR_UNTITLED")) + ".txt") << "a new file's name, not its placeholder";
    KDKPtr<KOSList> students;
    math->GetStudents(&students, 1);
    ASSERT_EQ(Serializer(kStudentsTxt)->Export(Path("direct.txt").c_str(), students.Get(), nullptr),
              KVM_SERIALIZER_OK);
    const std::string written = Bytes(folder + "students.txt");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, Bytes(folder + "direct.txt"));
    EXPECT_EQ(StoredLastPath(), kpl::FromUtf8(folder));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ExportTest, ClassSessionsAreThoseOfTheSelectedDaysOrElseAll)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    NewSession(math.Get(), u"Monday quiz", At(2010, 1, 11));
    NewSession(math.Get(), u"Tuesday quiz", At(2010, 1, 12));
    NewSession(math.Get(), u"Friday quiz", At(2010, 1, 15));
    Open();
    OpenClass(math.Get());
    const struct {
        std::vector<uint16_t> days;
        std::vector<bool> expected; // Monday, Tuesday, Friday
    } cases[] = {{{11, 12}, {true, true, false}}, {{}, {true, true, true}}};
    int n = 0;
    for (const auto& c : cases) {
        Grid()->ClearSelection();
        for (uint16_t day : c.days) ASSERT_TRUE(Grid()->SelectColumn(window->ColumnOfDay(Day(2010, 1, day)), true));
        const std::string name = "sessions" + std::to_string(n++) + ".txt";
        AnswerFileWindow(folder + name);
        RunExport(KSA_COMMAND_EXPORT_CLASSES, u"STR_EXPORT_CLASS", u"STR_EXPORT_CLASS_SESSIONS_RESULTS_NAME");
        const std::string text = TextFile(folder + name);
        const char* sessions[] = {"Monday quiz", "Tuesday quiz", "Friday quiz"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(text.find(sessions[i]) != std::string::npos, c.expected[i]) << name << " " << sessions[i];
    }
}

TEST_F(ExportTest, TheFormatDialogSelectsItsFirstEntry)
{
    KSASelectSerializerDlg none(u"Export Nothing");
    bool ok = true;
    std::u16string description = u"<unread>";
    Drive(u"Export Nothing",
          {Enabled(u"BUTTON_OK", &ok), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
               description = EditorDialogDriver::TextOf(d, u"TEXT_DESCRIPTION");
           }),
           EditorDialogDriver::Command(1), EditorDialogDriver::Command(2)},
          [&] { EXPECT_EQ(none.DoModal(parent.Get()), 2u) << "OK without an entry does not end it"; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(description, u"");

    KSASelectSerializerDlg one(u"Export One");
    one.AddSerializer(u"kind/one", u"One", u"The only one");
    Drive(u"Export One",
          {Enabled(u"BUTTON_OK", &ok), EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
               description = EditorDialogDriver::TextOf(d, u"TEXT_DESCRIPTION");
           }),
           EditorDialogDriver::Command(1)},
          [&] { EXPECT_EQ(one.DoModal(parent.Get()), 1u); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(description, u"The only one");
    KDKString type;
    one.GetSelectedType(type);
    EXPECT_EQ(std::u16string(type.GetBuffer()), u"kind/one");
}

TEST_F(TransferTest, ProgressTextsFollowTheOperationAndTheTransfer)
{
    Open();
    const struct {
        uint32_t operation, kind, percent;
        const char16_t* name; // null: no text
    } cases[] = {
        {1, 1, 40, u"STR_PROGRESS_IMPORTING_CLASSES"},  {1, 2, 40, u"STR_PROGRESS_IMPORTING_STUDENTS"},
        {2, 1, 40, u"STR_PROGRESS_EXPORTING_CLASSES"},  {2, 2, 40, u"STR_PROGRESS_EXPORTING_STUDENTS"},
        {2, 3, 40, u"STR_PROGRESS_GENERATING_REPORT"},  {1, 3, 40, nullptr},
        {2, 0, 40, nullptr},                            {3, 1, 40, nullptr},
        {1, 1, 0, u"STR_PROGRESS_IMPORTING_CLASSES"},
    };
    for (const auto& c : cases) {
        window->SetTransferKind(c.kind);
        window->ShowProgressText(c.operation, c.percent);
        std::u16string expected;
        if (c.name != nullptr) expected = Text(c.name) + (c.percent != 0 ? u"... 40 %" : u"...");
        EXPECT_EQ(window->StatusText(), expected) << c.operation << " " << c.kind << " " << c.percent;
    }
    window->SetTransferKind(0);
}

TEST_F(TransferTest, OnlyUnopenableAndInvalidFilesShowABox)
{
    Open();
    const struct {
        bool exporting;
        int32_t code;
        const char16_t* title; // null: no box
        const char16_t* message;
    } cases[] = {{true, 3, u"STR_EXPORT_ERROR_TITLE", u"STR_ERROR_CANNOT_OPEN_FILE"},
                 {false, 4, u"STR_IMPORT_ERROR_TITLE", u"STR_ERROR_INVALID_FILE"},
                 {false, 0, nullptr, nullptr},
                 {true, 1, nullptr, nullptr},
                 {false, 2, nullptr, nullptr}};
    for (const auto& c : cases) {
        boxes.clear();
        window->ShowTransferError(c.exporting, c.code);
        if (c.title == nullptr) {
            EXPECT_TRUE(boxes.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes[0].caption, Text(c.title));
        EXPECT_EQ(boxes[0].text, Text(c.message));
    }
}

TEST_F(ExportTest, WithNothingToOfferNoFormatDialogOpens)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    NewStudent(math.Get(), u"Ann", u"Lee");
    Open();
    OpenClass(math.Get());
    EXPECT_GT(DialogsShownBy(KSA_COMMAND_EXPORT_STUDENTS), 0) << "the format dialog with the student list";

    // The student list's one writer gone: no entry, no dialog.
    KVMSerializers->Unregister(kStudentsTxt);
    EXPECT_EQ(DialogsShownBy(KSA_COMMAND_EXPORT_STUDENTS), 0);
    auto* writer = new KVMStudentListSerializerImpl(kStudentsTxt, u"Unicode Text", u"txt",
                                                    KVM_SERIALIZER_IMPORT | KVM_SERIALIZER_EXPORT, u'\t');
    ASSERT_TRUE(KVMSerializers->Register(writer));
    writer->Release();

    // No serializer manager: nothing offered.
    KDKRoot->UnregisterService(&IID_KVMSerializerManager);
    EXPECT_EQ(DialogsShownBy(KSA_COMMAND_EXPORT_CLASSES), 0);
    EXPECT_EQ(DialogsShownBy(KSA_COMMAND_EXPORT_STUDENTS), 0);
    EXPECT_EQ(fileWindows, 0);
}
