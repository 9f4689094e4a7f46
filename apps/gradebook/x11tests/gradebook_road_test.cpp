// The teacher's road with the staged gradebook on an X display: another program makes a
// gradebook through the vote model (classes "Art" and "Math 7", three students, one day with a
// two-question quiz and a homework); the gradebook opens Math 7 by a double-click on its row
// header, the day from its drop-down, takes a score typed into a homework cell, sorts by the
// average, shows a response written meanwhile by the other program, and "<CLOSE>" from a second
// start ends both with 0; the splash at the start and Help > About. Clicks are placed in the
// frame's or the dialog's own coordinates, wherever a window manager puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BusPeer.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

// Places in the frame (the tool bar row and the grid's rows are fixed by the resources).
constexpr int kMathRowHeader[] = {10, 123};
constexpr int kDateDropDown[] = {355, 39};
constexpr int kFirstDate[] = {330, 74};
constexpr int kAverageSortArea[] = {560, 72};
constexpr int kHomeworkFirstRow[] = {810, 99};
constexpr int kQuizThirdRow[] = {580, 140, 720, 156}; // left, top, right, bottom
constexpr int kAddSessionButton[] = {753, 39};
constexpr int kDeleteButton[] = {899, 39};
constexpr int kThirdRowHeader[] = {10, 148};
constexpr int kFileMenu[] = {16, 9};
constexpr int kBackButton[] = {22, 39};
constexpr int kCopyButton[] = {830, 39};
constexpr int kFirstRowHeader[] = {10, 99};
constexpr int kSecondRowHeader[] = {10, 123};
constexpr int kPasteButton[] = {852, 28, 878, 52}; // left, top, right, bottom
constexpr int kReportsMenu[] = {89, 9};
constexpr int kClassReportItem[] = {130, 33};
constexpr int kImportStudentsItem[] = {80, 55};
constexpr int kExportStudentsItem[] = {80, 103};
constexpr int kSeventhRow[] = {20, 242, 160, 258}; // left, top, right, bottom
constexpr int kHelpMenu[] = {140, 9};
constexpr int kAboutItem[] = {165, 60};

class GradebookRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xwd && command -v xdotool"), 0) << "xwd or xdotool is missing";
        desktop = std::make_unique<StagedDesktop>("gradebook-road", 56600);
        ASSERT_TRUE(desktop->Ok());
        // The writer inherits the desktop through this process's environment; the process's own
        // comes back at the end, since the desktop's folders go with it.
        for (const auto& [name, value] : desktop->Environment()) {
            const char* before = std::getenv(name.c_str());
            saved.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    void TearDown() override
    {
        program.reset();
        writer.reset();
        desktop.reset();
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    // The writer makes the road's gradebook; the staged program starts and shows its frame.
    void StartRoad(const std::vector<std::pair<std::string, std::string>>& more = {})
    {
        writer = std::make_unique<BusPeer>(KAVRA_GRADEBOOK_WRITER, std::vector<std::string>{KAVRA_STAGE_DIR});
        ASSERT_EQ(writer->Ask("start", "started"), "1");
        ASSERT_EQ(writer->Ask("road", "road"), "1");
        for (const auto& [command, answer] : more) ASSERT_EQ(writer->Ask(command, answer), "1") << command;
        program = std::make_unique<StagedProcess>(StagedDesktop::Stage("gradebook"), std::vector<std::string>{},
                                                  ProgramEnvironment());
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Gradebook")).empty(); }, 60));
        // The splash stands over the grid for the first seconds; it may show only after the frame.
        splashSeen = WaitUntil([] { return !XWindowIdOf("kavra Splash Window").empty(); }, 10);
        ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
        ASSERT_TRUE(WaitUntil([&] {
            const XWindowShot shot = Shot();
            return shot.Valid() && shot.Width() >= 758;
        }));
    }
    void Click(const int* at, int count = 1)
    {
        RunCommand("xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " + std::to_string(at[1]) +
                   " click --repeat " + std::to_string(count) + " --delay 80 1");
    }
    // Waits until a shown window other than the frame and `before` has a title (a dialog or a file
    // window opened); that window's id, or "" after 20 s. Keys typed go to the frame, which hands
    // them to its modal window.
    std::string OpenedDialog(const std::string& before = {})
    {
        std::string found;
        WaitUntil([&] {
            for (const std::string& id : ShownWindowIds("."))
                if (id != window && id != before) found = id;
            return !found.empty();
        });
        // The window takes typed keys once it has set its focus, a moment after it shows; on a
        // loaded machine that moment can be long.
        if (!found.empty()) WaitUntil([] { return false; }, 1);
        return found;
    }
    void Type(const std::string& text) { RunCommand("xdotool type --delay 40 '" + text + "'; xdotool key Return"); }
    // Math 7's class view, by a double-click on its row header, once its class panel shows.
    void OpenMath7()
    {
        Click(kMathRowHeader, 2);
        ASSERT_TRUE(WaitUntil([&] {
            const XWindowShot shot = Shot();
            return shot.Valid() && shot.Count(0x005195) > 100;
        })) << "Math 7 did not open";
    }
    // The students of the class `name` (no name: Math 7), read afresh by another program; "?" when
    // it cannot tell.
    static std::string StudentsOf(const std::string& name = {})
    {
        BusPeer reader(KAVRA_GRADEBOOK_WRITER, std::vector<std::string>{KAVRA_STAGE_DIR});
        if (reader.Ask("start", "started") != "1" || reader.Ask(name.empty() ? "find" : "find " + name, "found") != "1")
            return "?";
        return reader.Ask("students", "students");
    }
    XWindowShot Shot() { return TakeXWindowShot(window, desktop->Home()); }
    // The desktop's environment with a recording xdg-open first on PATH: each document it is
    // given goes on a line of <home>/opened.
    std::map<std::string, std::string> ProgramEnvironment()
    {
        std::map<std::string, std::string> environment = desktop->Environment();
        const std::string bin = desktop->Home() + "/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \""
                                         << desktop->Home() << "/opened\"\n";
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        environment["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        return environment;
    }
    // The dark text pixels of a rectangle of the frame.
    static int Ink(const XWindowShot& shot, const int* r)
    {
        int n = 0;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) {
                const uint32_t p = shot.Pixel(x, y);
                n += p != 0xFFFFFFFF && ((p >> 16) & 0xFF) < 128 && (p & 0xFF) < 200;
            }
        return n;
    }

    // The coloured pixels of a rectangle of the frame (a disabled button is grey).
    static int Colourful(const XWindowShot& shot, const int* r)
    {
        int n = 0;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) {
                const uint32_t p = shot.Pixel(x, y);
                const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                n += std::max({red, green, blue}) - std::min({red, green, blue}) > 40;
            }
        return n;
    }
    // The box and count of the pixels of `colour`, for a failure's message.
    static std::string Where(const XWindowShot& shot, uint32_t colour)
    {
        int left = shot.Width(), top = shot.Height(), right = -1, bottom = -1, n = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x)
                if (shot.Pixel(x, y) == colour) {
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
                    ++n;
                }
        return std::to_string(n) + " pixels in (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
               std::to_string(right) + ", " + std::to_string(bottom) + ") of " + std::to_string(shot.Width()) + " x " +
               std::to_string(shot.Height());
    }
    static std::vector<std::string> Lines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string Bytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // UTF-16 little-endian text, its ASCII kept (the checks read only ASCII).
    static std::string Utf16(const std::string& bytes)
    {
        std::string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
        return text;
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::unique_ptr<BusPeer> writer;
    std::unique_ptr<StagedProcess> program;
    std::string window;
    bool splashSeen = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A start on a display that cannot be opened ends with a failure and claims nothing: the next
// start on the test display shows its window.
TEST_F(GradebookRoad, AStartWithoutItsDisplayFailsAndTheNextShows)
{
    std::map<std::string, std::string> environment = ProgramEnvironment();
    environment["DISPLAY"] = ":199";
    StagedProcess lost(StagedDesktop::Stage("gradebook"), {}, environment);
    ASSERT_TRUE(lost.Started());
    ASSERT_TRUE(lost.Ended(60)) << "the gradebook runs on without its display";
    EXPECT_EQ(lost.ExitCode(), 1);
    StartRoad();
}

TEST_F(GradebookRoad, OpenEditSortFollowAndClose)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad());
    StagedProcess& gradebook = *program;
    XWindowShot shot = Shot();
    // The class list: nothing chosen, so the class panel is empty.
    EXPECT_FALSE(shot.Has(0x005195)) << "the panel's blue at " << Where(shot, 0x005195) << "\n"
                                     << RunCommand("xwininfo -root -children | grep '\"'") << desktop->Report();

    // Math 7's row header: the class view, and the class panel at the right edge.
    Click(kMathRowHeader, 2);
    ASSERT_TRUE(WaitUntil([&] {
        shot = Shot();
        return shot.Valid() && shot.Count(0x005195) > 100 && shot.Count(0xD0EBFF) > 1000;
    })) << "no class panel";
    int panelLeft = shot.Width();
    for (int x = 0; x < shot.Width(); ++x)
        if (shot.Pixel(x, 100) == 0xD0EBFF || shot.Pixel(x, 80) == 0x005195) {
            panelLeft = x;
            break;
        }
    EXPECT_GT(panelLeft, shot.Width() - 260) << "the panel is at the right edge";

    // The day from the date drop-down; a score typed into Lee Ann's homework cell.
    Click(kDateDropDown);
    WaitUntil([] { return false; }, 1);
    Click(kFirstDate);
    WaitUntil([] { return false; }, 1.5);
    Click(kHomeworkFirstRow);
    WaitUntil([] { return false; }, 0.5);
    Type("7");
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("homework 0", "homework") == "1 7"; }, 10))
        << "the gradebook did not store the typed score";

    // Bob's 9 from the other program; two clicks on the average's sort area put him first.
    ASSERT_EQ(writer->Ask("score 1 9", "scored"), "1");
    WaitUntil([] { return false; }, 1);
    Click(kAverageSortArea);
    WaitUntil([] { return false; }, 0.7);
    Click(kAverageSortArea);
    WaitUntil([] { return false; }, 0.7);
    Click(kHomeworkFirstRow);
    WaitUntil([] { return false; }, 0.5);
    Type("8");
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("homework 1", "homework") == "1 8"; }, 10))
        << "Ray Bob (90%) was not the first row";
    RunCommand("xdotool key Escape");

    // A response written meanwhile shows in Zed Cy's quiz cell (the third row).
    WaitUntil([] { return false; }, 1);
    const int before = Ink(Shot(), kQuizThirdRow);
    ASSERT_EQ(writer->Ask("respond 0 2 1", "responded"), "1");
    EXPECT_TRUE(WaitUntil([&] { return Ink(Shot(), kQuizThirdRow) != before; }, 10)) << "the response did not show";
    RunCommand("import -window root '" + desktop->Home() + "/../gradebook-road-last.png' 2>/dev/null");

    // Small letters do nothing; "<CLOSE>" ends both.
    StagedProcess lower(StagedDesktop::Stage("gradebook"), {"<close>"}, desktop->Environment());
    ASSERT_TRUE(lower.Ended(30));
    EXPECT_EQ(lower.ExitCode(), 0);
    EXPECT_FALSE(gradebook.Ended(1));
    StagedProcess closer(StagedDesktop::Stage("gradebook"), {"<CLOSE>"}, desktop->Environment());
    ASSERT_TRUE(closer.Ended(30));
    EXPECT_EQ(closer.ExitCode(), 0);
    ASSERT_TRUE(gradebook.Ended(30));
    EXPECT_EQ(gradebook.ExitCode(), 0);
}

} // namespace

// An activity added from the edit bar in Math 7's class view; then the third student, chosen by
// a click on his row header, taken out of the class after the delete word.
TEST_F(GradebookRoad, AddAnActivityAndDeleteAStudent)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad());
    XWindowShot shot;
    Click(kMathRowHeader, 2);
    ASSERT_TRUE(WaitUntil([&] {
        shot = Shot();
        return shot.Valid() && shot.Count(0x005195) > 100;
    })) << "Math 7 did not open";
    const std::string shots = desktop->Home() + "/../gradebook-road-";

    // The dialog opens on today with the name selected: a name, points (four tabs on), then a
    // click on Add.
    Click(kAddSessionButton);
    const std::string dialog = OpenedDialog();
    ASSERT_FALSE(dialog.empty()) << "no activity dialog";
    RunCommand("xdotool type --delay 40 'Review'");
    RunCommand("xdotool key --delay 80 Tab Tab Tab Tab");
    RunCommand("xdotool type --delay 40 '5'");
    WaitUntil([] { return false; }, 0.3);
    // Add, the first of the buttons along the dialog's bottom; the dialog lies wherever a window
    // manager put it, so the click is placed in the dialog itself.
    const int height = XWindowPlaceOf(dialog).height;
    ASSERT_GT(height, 18) << "the activity dialog has no size";
    RunCommand("xdotool mousemove --window " + dialog + " 40 " + std::to_string(height - 18) + " click 1");
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("sessions", "sessions") == "3"; }, 10)) << "no activity was added";
    WaitUntil([] { return false; }, 1);
    RunCommand("import -window root '" + shots + "added.png' 2>/dev/null");

    // The third student's row header, the delete button, the delete word and Return.
    Click(kThirdRowHeader);
    WaitUntil([] { return false; }, 0.5);
    Click(kDeleteButton);
    ASSERT_FALSE(OpenedDialog().empty()) << "no confirmation asked";
    RunCommand("import -window root '" + shots + "confirm.png' 2>/dev/null");
    Type("delete");
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("students", "students") == "2"; }, 10))
        << "the student was not taken out of the class";
    WaitUntil([] { return false; }, 1);
    RunCommand("import -window root '" + shots + "deleted.png' 2>/dev/null");
}

// Math 7's class report from the Reports menu, written to the user's data folder and handed to
// the desktop's opener; a student list
// imported through the file window (its path typed); the class's students exported as the TXT
// student list, byte for byte as the vote model writes it.
TEST_F(GradebookRoad, ReportImportAndExportStudents)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad({{"student <b>x</b> Odd", "student"}}));
    ASSERT_NO_FATAL_FAILURE(OpenMath7());
    const std::string home = desktop->Home(), shots = home + "/../gradebook-road-";

    // The report dialog offers the class students report; Return takes it.
    Click(kReportsMenu);
    WaitUntil([] { return false; }, 1);
    Click(kClassReportItem);
    WaitUntil([] { return false; }, 1.5);
    RunCommand("import -window root '" + shots + "report.png' 2>/dev/null");
    RunCommand("xdotool key Return");
    std::vector<std::string> opened;
    ASSERT_TRUE(WaitUntil([&] { return !(opened = Lines(home + "/opened")).empty(); }, 10)) << "no report opened";
    ASSERT_EQ(opened.size(), 1u);
    const std::filesystem::path report = opened[0];
    // In a folder of its own in the user's data folder, where it outlives the gradebook.
    EXPECT_EQ(report, std::filesystem::path(home + "/data/kavra/reports/report-0/report.html"));
    const std::string bytes = Bytes(report);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string page = Utf16(bytes.substr(2));
    EXPECT_NE(page.find("<h1>Math 7</h1>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << "the name reads escaped";
    EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
    size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(report.parent_path() / "report"))
        pages += entry.path().filename().string().rfind("student", 0) == 0;
    EXPECT_EQ(pages, 4u) << "a linked page per student";

    // Three students from a CSV file through the open-file window.
    std::ofstream(home + "/three.csv") << "FirstName,LastName\nAnn,Kay\nBo,Lim\nCal,May\n";
    Click(kFileMenu);
    WaitUntil([] { return false; }, 1);
    Click(kImportStudentsItem);
    ASSERT_FALSE(OpenedDialog().empty()) << "no file window";
    Type(home + "/three.csv");
    ASSERT_TRUE(WaitUntil([&] { return Ink(Shot(), kSeventhRow) > 0; }, 10)) << "no students imported";
    WaitUntil([] { return false; }, 1);
    RunCommand("import -window root '" + shots + "imported.png' 2>/dev/null");
    // Read afresh by another program (a program's model may still hold the class as it was).
    BusPeer reader(KAVRA_GRADEBOOK_WRITER, std::vector<std::string>{KAVRA_STAGE_DIR});
    ASSERT_EQ(reader.Ask("start", "started"), "1");
    ASSERT_EQ(reader.Ask("find", "found"), "1");
    EXPECT_EQ(reader.Ask("students", "students"), "7");

    // The students exported: the format dialog's first entry, then the save window.
    Click(kFileMenu);
    WaitUntil([] { return false; }, 1);
    Click(kExportStudentsItem);
    const std::string format = OpenedDialog();
    ASSERT_FALSE(format.empty()) << "no format dialog";
    RunCommand("import -window root '" + shots + "format.png' 2>/dev/null");
    RunCommand("xdotool key Return");
    ASSERT_FALSE(OpenedDialog(format).empty()) << "no save window";
    RunCommand("import -window root '" + shots + "save.png' 2>/dev/null");
    RunCommand("xdotool key ctrl+a");
    Type(home + "/students.txt");
    ASSERT_TRUE(WaitUntil([&] { return !Bytes(home + "/students.txt").empty(); }, 10)) << "nothing exported";
    ASSERT_EQ(reader.Ask("studentlist " + home + "/direct.txt", "studentlist"), "1");
    EXPECT_EQ(Bytes(home + "/students.txt"), Bytes(home + "/direct.txt"));
}

// A long student list through File > Import Students: its window names the list, shows a bar and
// Cancel, in front of the frame; a click on Cancel ends it, Math 7 keeps its three students, and the
// gradebook takes the next list.
TEST_F(GradebookRoad, ALongStudentListShowsItsProgressAndCancelStopsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad());
    ASSERT_NO_FATAL_FAILURE(OpenMath7());
    const std::string home = desktop->Home(), shots = home + "/../gradebook-road-";
    {
        std::ofstream list(home + "/whole school.csv");
        list << "LastName,FirstName\n";
        for (int i = 0; i < 150000; ++i) list << "L" << i << ",F" << i << "\n";
    }
    std::ofstream(home + "/three.csv") << "FirstName,LastName\nAnn,Kay\nBo,Lim\nCal,May\n";

    Click(kFileMenu);
    WaitUntil([] { return false; }, 1);
    Click(kImportStudentsItem);
    ASSERT_FALSE(OpenedDialog().empty()) << "no file window";
    Type(home + "/whole school.csv");
    std::string progress;
    if (!WaitUntil([&] { return !(progress = XWindowIdOf("Import Students")).empty(); }, 30)) {
        RunCommand("xwd -root -silent -out '" + shots + "no-progress.xwd'");
        FAIL() << "no progress window (the screen in " << shots << "no-progress.xwd)\n" << desktop->Report(true);
    }
    RunCommand("xwd -root -silent -out '" + shots + "progress.xwd'");
    // Cancel, the window's one button, at the left of its bottom.
    const XWindowPlace place = XWindowPlaceOf(progress);
    ASSERT_GT(place.height, 40) << "the progress window has no size";
    RunCommand("xdotool mousemove --window " + progress + " 40 " + std::to_string(place.height - 17) + " click 1");
    ASSERT_TRUE(WaitUntil([&] { return XWindowIdOf("Import Students").empty(); }, 20)) << "Cancel did not end it";
    EXPECT_EQ(StudentsOf(), "3") << "the list was not undone";

    // The frame answers again: the next list comes in through File.
    WaitUntil([] { return false; }, 1);
    Click(kFileMenu);
    WaitUntil([] { return false; }, 1);
    Click(kImportStudentsItem);
    ASSERT_FALSE(OpenedDialog().empty()) << "no file window after Cancel";
    Type(home + "/three.csv");
    EXPECT_TRUE(WaitUntil([&] { return StudentsOf() == "6"; }, 20)) << StudentsOf();
    WaitUntil([] { return false; }, 1);
    RunCommand("xwd -root -silent -out '" + shots + "after-cancel.xwd'");
}

// The clipboard between the gradebook and another program (xclip): a student copied in Math 7
// is served as 4 bytes of the gradebook's format; those bytes from the other program are pasted
// into Art, once; data of 3 or 5 bytes paste nothing; the cell editor's selected text is copied,
// cut and replaced through the clipboard.
TEST_F(GradebookRoad, ClipboardWithAnotherProgram)
{
    if (RunCommandStatus("command -v xclip") != 0) GTEST_SKIP() << "xclip is not installed";
    ASSERT_NO_FATAL_FAILURE(StartRoad());
    // The private target of the format the gradebook registers from its GUID.
    const std::string target = "application/x-kavra-format;name={ 0x70cb226d, 0x1573, 0x41bd, { 0x98, 0x89, 0x7f, "
                               "0x94, 0x00, 0x9c, 0x88, 0x1c } }";
    const std::string home = desktop->Home();
    const auto served = [&](const std::string& type) {
        return RunCommand("xclip -o -selection clipboard -t '" + type + "' 2>/dev/null | od -An -tx1 | tr -d ' \\n'");
    };
    // Another program takes the clipboard with these bytes (hex) in the format.
    const auto offer = [&](const std::string& hex, const std::string& type) {
        std::string escaped; // octal: the shell's printf knows no \\x
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o",
                          static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            escaped += octal;
        }
        RunCommand("printf '" + escaped + "' > '" + home + "/clip' && xclip -i -selection clipboard -t '" + type +
                   "' '" + home + "/clip' >/dev/null 2>&1");
        return WaitUntil([&] { return served(type) == hex; }, 5);
    };
    ASSERT_NO_FATAL_FAILURE(OpenMath7());

    // Ray Bob's and Lee Ann's rows copied: another program reads 4 bytes each time.
    std::string ray, lee;
    Click(kSecondRowHeader);
    WaitUntil([] { return false; }, 0.5);
    Click(kCopyButton);
    ASSERT_TRUE(WaitUntil([&] { return !(ray = served(target)).empty(); }, 5)) << "nothing served";
    EXPECT_EQ(ray.size(), 8u) << ray;
    Click(kFirstRowHeader);
    WaitUntil([] { return false; }, 0.5);
    Click(kCopyButton);
    ASSERT_TRUE(WaitUntil([&] { return (lee = served(target)) != ray; }, 5));
    EXPECT_EQ(lee.size(), 8u) << lee;

    // Art's class view; Lee Ann's id from the other program is pasted there, and only once.
    Click(kBackButton);
    WaitUntil([] { return false; }, 1);
    Click(kFirstRowHeader, 2);
    WaitUntil([] { return false; }, 1.5);
    ASSERT_TRUE(offer(lee, target));
    Click(kFirstRowHeader); // the commands follow the clipboard after a click
    WaitUntil([] { return false; }, 0.5);
    EXPECT_GT(Colourful(Shot(), kPasteButton), 20) << "paste offered";
    Click(kPasteButton);
    ASSERT_TRUE(WaitUntil([&] { return StudentsOf("Art") == "1"; }, 10)) << "Lee Ann was not pasted into Art";
    EXPECT_EQ(StudentsOf("Math 7"), "3") << "and stays in Math 7";
    WaitUntil([] { return false; }, 0.5);
    Click(kFirstRowHeader);
    WaitUntil([] { return false; }, 0.5);
    EXPECT_EQ(Colourful(Shot(), kPasteButton), 0) << "not offered where the student is";

    // Ray Bob's id with a byte more or less is no student: nothing to paste.
    for (const std::string& bytes : {ray + "00", ray.substr(0, 6)}) {
        ASSERT_TRUE(offer(bytes, target)) << bytes;
        Click(kFirstRowHeader);
        WaitUntil([] { return false; }, 0.5);
        EXPECT_EQ(Colourful(Shot(), kPasteButton), 0) << bytes;
        RunCommand("xdotool key ctrl+v");
        WaitUntil([] { return false; }, 1);
        EXPECT_EQ(StudentsOf("Art"), "1") << bytes;
    }

    // Math 7's day, Lee Ann's homework cell: typed text copied, cut, then another program's
    // text pasted over the selection and stored.
    Click(kBackButton);
    WaitUntil([] { return false; }, 1);
    Click(kMathRowHeader, 2);
    WaitUntil([] { return false; }, 1.5);
    Click(kDateDropDown);
    WaitUntil([] { return false; }, 1);
    Click(kFirstDate);
    WaitUntil([] { return false; }, 1.5);
    Click(kHomeworkFirstRow);
    WaitUntil([] { return false; }, 0.5);
    RunCommand("xdotool type --delay 40 '42'; xdotool key shift+Home ctrl+c");
    EXPECT_TRUE(WaitUntil([&] { return served("UTF8_STRING") == "3432"; }, 5)) << served("UTF8_STRING");
    RunCommand("xdotool type --delay 40 '65'; xdotool key shift+Home ctrl+x");
    EXPECT_TRUE(WaitUntil([&] { return served("UTF8_STRING") == "3635"; }, 5)) << served("UTF8_STRING");
    ASSERT_TRUE(offer("37", "UTF8_STRING"));
    RunCommand("xdotool key ctrl+v Return");
    EXPECT_TRUE(WaitUntil([&] { return writer->Ask("homework 0", "homework") == "1 7"; }, 10))
        << "the pasted text was not stored: " << writer->Ask("homework 0", "homework");
    RunCommand("import -window root '" + home + "/../gradebook-road-clipboard.png' 2>/dev/null");
}

// The gradebook shows the suite's splash at its start, and Help > About opens the about box over
// the frame; Escape closes it and the gradebook goes on.
TEST_F(GradebookRoad, TheSplashShowsAtTheStartAndHelpAboutOpensTheAboutBox)
{
    StartRoad();
    EXPECT_TRUE(splashSeen) << "no splash at the start";
    Click(kHelpMenu);
    WaitUntil([] { return false; }, 1);
    Click(kAboutItem);
    std::string about;
    ASSERT_TRUE(WaitUntil([&] { return !(about = XWindowIdOf("About KavraSuite")).empty(); }, 20))
        << "no about box\n"
        << desktop->Report();
    WaitUntil([] { return false; }, 1);
    RunCommand("xdotool key --window " + window + " Escape");
    EXPECT_TRUE(WaitUntil([&] { return XWindowIdOf("About KavraSuite").empty(); }, 20)) << "the about box stays";
    EXPECT_FALSE(program->Ended(0)) << "the gradebook ended with its about box";
}
