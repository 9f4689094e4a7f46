// The teacher's road with the staged gradebook on an X display: another program makes a
// gradebook through the vote model (classes "Art" and "Math 7", three students, one day with a
// two-question quiz and a homework); the gradebook opens Math 7 by a double-click on its row
// header, the day from its drop-down, takes a score typed into a homework cell, sorts by the
// average, shows a response written meanwhile by the other program, and "<CLOSE>" from a second
// start ends both with 0. No window manager runs: the frame covers the screen from 0,0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BusPeer.h"
#include "ShellCommand.h"
#include "StagedProgram.h"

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
constexpr int kSessionAdd[] = {506, 503};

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
    void StartRoad()
    {
        writer = std::make_unique<BusPeer>(KAVRA_GRADEBOOK_WRITER, std::vector<std::string>{KAVRA_STAGE_DIR});
        ASSERT_EQ(writer->Ask("start", "started"), "1");
        ASSERT_EQ(writer->Ask("road", "road"), "1");
        program = std::make_unique<StagedProcess>(StagedDesktop::Stage("gradebook"), std::vector<std::string>{},
                                                  desktop->Environment());
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Gradebook")).empty(); }, 60));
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
    void Type(const std::string& text) { RunCommand("xdotool type --delay 40 '" + text + "'; xdotool key Return"); }
    XWindowShot Shot() { return TakeXWindowShot(window, desktop->Home()); }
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

    std::unique_ptr<StagedDesktop> desktop;
    std::unique_ptr<BusPeer> writer;
    std::unique_ptr<StagedProcess> program;
    std::string window;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(GradebookRoad, OpenEditSortFollowAndClose)
{
    ASSERT_NO_FATAL_FAILURE(StartRoad());
    StagedProcess& gradebook = *program;
    XWindowShot shot = Shot();
    // The class list: nothing chosen, so the class panel is empty.
    EXPECT_FALSE(shot.Has(0x005195));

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
    WaitUntil([] { return false; }, 1.5);
    RunCommand("xdotool type --delay 40 'Review'");
    RunCommand("xdotool key --delay 80 Tab Tab Tab Tab");
    RunCommand("xdotool type --delay 40 '5'");
    WaitUntil([] { return false; }, 0.3);
    Click(kSessionAdd);
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("sessions", "sessions") == "3"; }, 10)) << "no activity was added";
    WaitUntil([] { return false; }, 1);
    RunCommand("import -window root '" + shots + "added.png' 2>/dev/null");

    // The third student's row header, the delete button, the delete word and Return.
    Click(kThirdRowHeader);
    WaitUntil([] { return false; }, 0.5);
    Click(kDeleteButton);
    WaitUntil([] { return false; }, 1.5);
    RunCommand("import -window root '" + shots + "confirm.png' 2>/dev/null");
    Type("delete");
    ASSERT_TRUE(WaitUntil([&] { return writer->Ask("students", "students") == "2"; }, 10))
        << "the student was not taken out of the class";
    WaitUntil([] { return false; }, 1);
    RunCommand("import -window root '" + shots + "deleted.png' 2>/dev/null");
}
