// Report packages read through the view's filter, the report dialog, and reports written to a
// folder of their own in the user's data folder and handed to the desktop's opener.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "KSASelectReportDlg.h"
#include "TransferTest.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "serializers/KVMReportSerializerImpl.h"

namespace {

class ReportTest : public TransferTest {
protected:
    void TearDown() override
    {
        if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
        for (const std::string& made : temporary) std::filesystem::remove_all(made);
        TransferTest::TearDown();
    }
    // <folder>/reports/<name>/report.krr holding `xml` as report.xml.
    void Package(const std::string& name, const std::string& xml)
    {
        std::filesystem::create_directories(folder + "reports/" + name);
        Zip("reports/" + name + "/report.krr", u"report.xml", xml);
    }
    std::vector<std::string> Listed(uint32_t filter)
    {
        std::vector<KSA_REPORT_INFO> reports;
        KSAReadReports(Path("reports").c_str(), filter, reports);
        std::vector<std::string> names;
        for (const KSA_REPORT_INFO& report : reports) names.push_back(Narrow(report.name));
        std::sort(names.begin(), names.end());
        return names;
    }
    // A recording opener first on PATH: each argument on a line of <folder>/xdg-open.args.
    void RecordOpener()
    {
        const std::string bin = folder + "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" << folder
                                         << "xdg-open.args\"\n";
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    std::vector<std::string> Opened(size_t wanted)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines.clear();
            std::ifstream in(folder + "xdg-open.args");
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= wanted) break;
            Settle(10);
        }
        return lines;
    }
    // The reports' folder, emptied of earlier reports ("" when there is none).
    std::string EmptyReportsFolder()
    {
        const std::filesystem::path reports = KSAGradebookWindow::ReportsFolder();
        if (reports.empty()) return "";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(reports, error))
            std::filesystem::remove_all(entry.path(), error);
        temporary.push_back(reports.string());
        return reports.string() + "/";
    }
    // The report dialog of the command: its entries, then OK.
    std::vector<std::string> RunReport(uint32_t code)
    {
        std::vector<std::string> entries;
        Drive(Text(u"STR_GRADEBOOK_NAME"),
              {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                   KDKPtr<KWSListWindow> list =
                       EditorDialogDriver::Element<KWSListWindow>(d, u"LIST_REPORTS", IID_KWSListWindow);
                   for (uint16_t i = 0; list.IsValid() && i < list->GetItemCount(); ++i) {
                       KDKPtr<KOSString> text;
                       list->GetItemText(list->GetItemID(i), &text);
                       entries.push_back(Narrow(text->GetBuffer()));
                   }
               }),
               EditorDialogDriver::Command(1)},
              [&] { window->RunCommand(window->CommandId(code)); });
        Settle();
        return entries;
    }

    std::string savedPath;
    std::vector<std::string> temporary;
};

// The text with its "&#XHHHH;" references read (the report's links are written so).
std::string CharacterReferencesRead(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "&#X") == 0 && i + 8 <= text.size() && text[i + 7] == ';') {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 3, 4), nullptr, 16)));
            i += 8;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::string Report(const char* type, const char* data, const char* name, const char* description = "STR_D")
{
    return std::string("<REPORT TYPE=\"") + type + "\" DATA=\"" + data + "\"><NAME>" + name + "</NAME><DESCRIPTION>" +
           description + "</DESCRIPTION></REPORT>";
}

std::string Document(const std::string& reports, bool table = true)
{
    return "<?xml version=\"1.0\"?><REPORTS>" +
           std::string(table ? "<STRINGTABLE><STRING NAME=\"STR_CS\">Class students</STRING>"
                               "<STRING NAME=\"STR_CX\">Class sessions</STRING>"
                               "<STRING NAME=\"STR_SC\">Student classes</STRING>"
                               "<STRING NAME=\"STR_SX\">Student sessions</STRING>"
                               "<STRING NAME=\"STR_LOWER\">Lower case</STRING>"
                               "<STRING NAME=\"STR_D\">What it shows</STRING></STRINGTABLE>"
                             : "") +
           reports + "</REPORTS>";
}

} // namespace

TEST_F(ReportTest, PackagesOfferTheReportsThatFitTheView)
{
    Package("classes", Document(Report("CLASS", "STUDENT", "STR_CS") + Report("CLASS", "SESSION", "STR_CX")));
    Package("students", Document(Report("STUDENT", "CLASS", "STR_SC") + Report("STUDENT", "SESSION", "STR_SX")));
    Package("refused", Document(Report("class", "STUDENT", "STR_LOWER") + Report("CLASS", "STUDENT", "STR_MISSING") +
                                Report("CLASS", "STUDENT", "STR_CS", "STR_MISSING") +
                                Report("CLASS", "students", "STR_CS")));
    Package("plain", Document(Report("CLASS", "CLASS", "Plain name", "Plain description"), false));
    std::filesystem::create_directories(folder + "reports/empty");
    std::ofstream(folder + "reports/broken.krr") << "not a folder";
    std::filesystem::create_directories(folder + "reports/broken");
    std::ofstream(folder + "reports/broken/report.krr") << "not a package";

    const struct {
        uint32_t filter;
        std::vector<std::string> names;
    } cases[] = {
        {0x210, {"Class students"}},
        {0x610, {"Class sessions", "Class students"}},
        {0x120, {"Student classes"}},
        {0x520, {"Student classes", "Student sessions"}},
        {0x110, {"Plain name"}},
        {0x440, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Listed(c.filter), c.names) << std::hex << c.filter;

    std::vector<KSA_REPORT_INFO> reports;
    KSAReadReports(Path("reports").c_str(), 0x610, reports);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].path, reports[1].path) << "two reports of one package";
    EXPECT_EQ(reports[0].path, Path("reports/classes"));
    EXPECT_EQ(Narrow(reports[0].description), "What it shows");
    std::vector<uint32_t> flags = {reports[0].flags, reports[1].flags};
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x210, 0x410}));
}

TEST_F(ReportTest, WithoutPackagesTheDialogOffersNothing)
{
    std::filesystem::create_directories(folder + "reports");
    KSASelectReportDlg dialog(0x210, Path("reports").c_str());
    EXPECT_TRUE(dialog.Reports().empty());
    bool ok = true;
    Drive(Text(u"STR_GRADEBOOK_NAME"), {Enabled(u"BUTTON_OK", &ok), EditorDialogDriver::Command(1),
                                        EditorDialogDriver::Command(4), EditorDialogDriver::Command(2)},
          [&] { EXPECT_EQ(dialog.DoModal(parent.Get()), 2u) << "OK does nothing without a report"; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(help.topics, std::vector<std::u16string>{u"kavraVote/Using the Gradebook/Generating Reports.htm"});
    KDKString path(u"untouched");
    dialog.GetReportPath(path);
    EXPECT_EQ(std::u16string(path.GetBuffer()), u"untouched");
    EXPECT_EQ(dialog.GetSelectedReport(), nullptr);
}

TEST_F(ReportTest, ClassReportsAreWrittenNumberedAndOpened)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    KDKPtr<KVMStudent> odd = NewStudent(math.Get(), u"<b>x</b>", u"Ray");
    RecordOpener();
    const std::string reports = EmptyReportsFolder();
    ASSERT_FALSE(reports.empty());
    Open();
    OpenClass(math.Get());

    EXPECT_EQ(RunReport(KSA_COMMAND_REPORT_CLASS), std::vector<std::string>{"Class students"});
    EXPECT_EQ(RunReport(KSA_COMMAND_REPORT_CLASS), std::vector<std::string>{"Class students"});
    const std::string first = reports + "report-0/report.html", second = reports + "report-1/report.html";
    EXPECT_EQ(Opened(2), (std::vector<std::string>{first, second})) << "each report opened once";
    EXPECT_EQ(window->TransferKind(), 0u);
    EXPECT_EQ(window->StatusText(), u"");

    EXPECT_EQ(Bytes(first).substr(0, 2), "\xFF\xFE");
    const std::string page = TextFile(first);
    EXPECT_NE(page.find("Math 7"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
    for (KVMStudent* student : {ann.Get(), odd.Get()}) {
        const std::string linked = "report/student" + std::to_string(student->GetId()) + ".html";
        EXPECT_TRUE(std::filesystem::exists(reports + "report-0/" + linked)) << linked;
        EXPECT_NE(CharacterReferencesRead(page).find("href=\"" + linked + "\""), std::string::npos) << linked;
    }
    // The report and its pages stay once the gradebook has ended: the browser still shows them.
    CloseWindow();
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(reports + "report-0/report/student" + std::to_string(ann->GetId()) + ".html"));
}

// Report folders older than their lifetime go when a report is written; anything else stays.
TEST_F(ReportTest, OldReportFoldersAreRemovedByAge)
{
    const std::string reports = EmptyReportsFolder();
    ASSERT_FALSE(reports.empty());
    const auto now = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* name;
        std::chrono::hours age;
        bool kept;
    } cases[] = {{"report-3", std::chrono::hours(24 * 15), false},
                 {"report-4", std::chrono::hours(24 * 13), true},
                 {"notes", std::chrono::hours(24 * 400), true}};
    for (const auto& c : cases) {
        std::filesystem::create_directories(reports + c.name + "/report");
        std::ofstream(reports + c.name + "/report.html") << "x";
        std::filesystem::last_write_time(reports + c.name, now - c.age);
    }
    KSAGradebookWindow::RemoveOldReports(reports, now);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(reports + c.name), c.kept) << c.name;
}

TEST_F(ReportTest, AStudentReportListsTheStudentsClass)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    RecordOpener();
    const std::string reports = EmptyReportsFolder();
    ASSERT_FALSE(reports.empty());
    Open();
    OpenClass(math.Get());
    Grid()->SelectRow(window->RowOfStudent(ann->GetId()), true);
    Settle();
    EXPECT_EQ(RunReport(KSA_COMMAND_REPORT_STUDENT), std::vector<std::string>{"Student classes"});
    ASSERT_EQ(Opened(1), std::vector<std::string>{reports + "report-0/report.html"});
    const std::string page = TextFile(reports + "report-0/report.html");
    EXPECT_NE(page.find("Ann"), std::string::npos);
    EXPECT_NE(page.find("Math 7"), std::string::npos);
}

TEST_F(ReportTest, AReportKindWithTwoSerializersHasNone)
{
    constexpr int32_t kind = KVM_SERIALIZER_REPORT | KVM_SERIALIZER_CLASS | KVM_SERIALIZER_STUDENTS;
    EXPECT_TRUE(KSAGradebookWindow::GetReportSerializer(kind).IsValid());
    auto* second = new KVMReportSerializerImpl(u"test/second-class-students", u"Second", kind);
    ASSERT_TRUE(KVMSerializers->Register(second));
    second->Release();
    EXPECT_FALSE(KSAGradebookWindow::GetReportSerializer(kind).IsValid()) << "which one would be ambiguous";
    KVMSerializers->Unregister(u"test/second-class-students");
    EXPECT_TRUE(KSAGradebookWindow::GetReportSerializer(kind).IsValid());
}

TEST_F(ReportTest, EveryInstalledReportWritesItsPages)
{
    KDKPtr<KVMClass> math = NewClass(u"Math 7");
    KDKPtr<KVMStudent> ann = NewStudent(math.Get(), u"Ann", u"Lee");
    KDKPtr<KVMSession> quiz;
    ASSERT_TRUE(math->CreateSession(u"Quiz", KVM_SESSION_TEST, Day(2010, 1, 15), &quiz));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(quiz->CreateQuestion(2, &question));
    ASSERT_TRUE(question->SetCorrectAnswer(1));
    ASSERT_TRUE(question->SetResponse(ann.Get(), 1, 3));

    std::vector<KSA_REPORT_INFO> reports;
    KSAReadReports(nullptr, 0x770, reports);
    std::vector<uint32_t> flags;
    for (const KSA_REPORT_INFO& report : reports) flags.push_back(report.flags);
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x120, 0x210, 0x410, 0x420})) << "the four installed packages";
    for (const KSA_REPORT_INFO& report : reports) {
        // The objects the report command gathers for the report's kind.
        const bool aboutClass = (report.flags & 0x10) != 0;
        KDKPtr<KOSList> objects = ListOf({aboutClass ? static_cast<KOSInterface*>(math.Get()) : ann.Get()});
        if ((report.flags & 0x100) != 0) objects->AddTail(math.Get());
        if ((report.flags & 0x400) != 0) objects->AddTail(quiz.Get());
        if ((report.flags & 0x200) != 0) objects->AddTail(ann.Get());
        KDKPtr<KVMSerializer> serializer = KSAGradebookWindow::GetReportSerializer(static_cast<int32_t>(report.flags | 2));
        ASSERT_TRUE(serializer.IsValid()) << Narrow(report.name);
        const std::string page = "report" + std::to_string(report.flags) + ".html";
        EXPECT_EQ(serializer->Export(Path(page).c_str(), objects.Get(), nullptr, report.path.c_str()), KVM_SERIALIZER_OK)
            << Narrow(report.name);
        const std::string text = TextFile(folder + page);
        EXPECT_NE(text.find(aboutClass ? "Math 7" : "Ann"), std::string::npos) << Narrow(report.name);
        // What the report lists: the students, the activities or the classes.
        const char* listed = (report.flags & 0x200) != 0 ? "Ann" : (report.flags & 0x400) != 0 ? "Quiz" : "Math 7";
        EXPECT_NE(text.find(listed), std::string::npos) << Narrow(report.name) << text;
    }
}
