// Every way of ending the notebook ends its process with 0 right after an Open or a Save through
// the file dialogs, while the worker may still be reading or writing: the file written is whole,
// and the tools palette the notebook started goes with it. The close box is the WM_DELETE_WINDOW
// client message sent here, as a window manager sends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XDeleteWindow.h"
#include "XWindowInfo.h"
#include "XWindowQuery.h"

namespace {

namespace fs = std::filesystem;

enum class Way { CtrlQ, FileExit, DeleteMessage, Terminate };
enum class After { Save, Open };

const char* ExitNameOf(Way way)
{
    switch (way) {
    case Way::CtrlQ: return "Ctrl+Q";
    case Way::FileExit: return "File > Exit";
    case Way::DeleteMessage: return "WM_DELETE_WINDOW";
    default: return "SIGTERM";
    }
}

// The File menu's title and its Exit item, in the frame at the screen's origin.
constexpr int kExitFileMenu = 17, kExitFileExit = 263;

class NotebookExit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v unzip"), 0) << "xdotool or unzip is missing";
        desktop = std::make_unique<StagedDesktop>("notebook-exit", 55000);
        ASSERT_TRUE(desktop->Ok());
    }
    void TearDown() override
    {
        if (HasFailure() && desktop) std::cerr << desktop->Report();
        desktop.reset();
    }

    // Starts a notebook and waits for its window: its id, or "". The window is the new process's
    // own (that of the notebook that ended before may still be listed for a moment).
    std::string StartNotebook(std::unique_ptr<StagedProcess>& notebook)
    {
        notebook = desktop->Start("notebook");
        if (!notebook->Started()) return {};
        return XWaitForWindow(Query("Untitled - Notebook", *notebook), 60);
    }
    // The shown top-level windows of the process `program` titled as `title` matches.
    static XWindowQuery Query(const std::string& title, const StagedProcess& program)
    {
        XWindowQuery query;
        query.name = title;
        query.pid = program.Pid();
        return query;
    }
    // Runs the file dialog of `keys` (ctrl+s or ctrl+o) with `path`; false when no dialog came.
    static bool FileDialog(const StagedProcess& notebook, const std::string& id, const std::string& keys,
                           const std::string& title, const std::string& path)
    {
        RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key " + keys);
        // A window manager shows the dialog a moment after it is made: the focus is given to it,
        // and the name typed, once it shows.
        const std::string dialog = XWaitForWindow(Query(title, notebook), 10);
        if (dialog.empty()) return false;
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 10 '" + path + "'");
        RunCommand("xdotool key Return");
        return true;
    }
    void Exit(Way way, const std::string& id)
    {
        switch (way) {
        case Way::CtrlQ: RunCommand("xdotool windowfocus " + id + " key ctrl+q"); break;
        case Way::FileExit: {
            // The menu lies where the window is (a window manager's frame moves it off the corner).
            const XWindowPlace at = XWindowPlaceOf(id);
            RunCommand("xdotool mousemove " + std::to_string(at.x + kExitFileMenu) + " " + std::to_string(at.y + 9) +
                       " click 1");
            usleep(300 * 1000);
            RunCommand("xdotool mousemove " + std::to_string(at.x + 40) + " " + std::to_string(at.y + kExitFileExit) +
                       " click 1");
            break;
        }
        case Way::DeleteMessage: EXPECT_TRUE(SendDeleteWindowMessage(id)); break;
        case Way::Terminate: desktop->Runs("notebook", SIGTERM); break;
        }
    }

    std::unique_ptr<StagedDesktop> desktop;
};

} // namespace

TEST_F(NotebookExit, EveryWayEndsTheProgramRightAfterASaveOrAnOpen)
{
    const std::string documents = desktop->Home() + "/documents/";
    const Way ways[] = {Way::CtrlQ, Way::FileExit, Way::DeleteMessage, Way::Terminate};
    std::string saved; // the first file saved, opened by the later rounds
    // Three times over (KAVRA_EXIT_ROUNDS sets another count, as for a long run by hand): a race
    // between the exit and the worker need not show every time.
    const char* roundsText = std::getenv("KAVRA_EXIT_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 3;
    for (int round = 0; round < rounds; ++round)
    for (After after : {After::Save, After::Open}) {
        for (Way way : ways) {
            const bool save = after == After::Save;
            SCOPED_TRACE(std::string(ExitNameOf(way)) + (save ? " after a Save" : " after an Open") + ", round " +
                         std::to_string(round));
            std::unique_ptr<StagedProcess> notebook;
            const std::string id = StartNotebook(notebook);
            ASSERT_FALSE(id.empty()) << "no notebook window\n" << desktop->Report(true);
            const std::string path =
                documents + "exit-" + std::to_string(round) + "-" + std::to_string(static_cast<int>(way)) + ".ink";
            if (save) {
                ASSERT_TRUE(FileDialog(*notebook, id, "ctrl+s", "Save As", path)) << "no save dialog";
            } else {
                ASSERT_FALSE(saved.empty());
                ASSERT_TRUE(FileDialog(*notebook, id, "ctrl+o", "Open", saved)) << "no open dialog";
            }
            usleep(100 * 1000);
            Exit(way, id);
            // A menu that opened late swallows its item's click, and keys sent while the dialog's
            // window is still going go to it: when the notebook's window is still there, the menu
            // is closed and Exit chosen again (a program that closed its windows and runs on
            // fails all the same).
            const bool retried = way == Way::FileExit || way == Way::CtrlQ;
            bool ended = notebook->Ended(retried ? 5 : 10);
            if (!ended && retried) {
                const std::string again = XFindWindow(Query(".* - Notebook", *notebook));
                EXPECT_FALSE(again.empty()) << "the notebook's window went, its process runs on";
                if (!again.empty()) {
                    if (way == Way::FileExit) RunCommand("xdotool key Escape");
                    Exit(way, again);
                    ended = notebook->Ended(10);
                }
            }
            if (!ended) std::cerr << desktop->Report(true);
            ASSERT_TRUE(ended) << "the notebook still runs";
            // A status reaped by another part of this test process is unknown; a signal that ended
            // the notebook, or an exit code other than 0, fails.
            EXPECT_EQ(notebook->TerminatingSignal(), 0);
            if (notebook->StatusKnown()) {
                EXPECT_EQ(notebook->ExitCode(), 0);
            }
            EXPECT_TRUE(WaitUntil([&] { return !desktop->Runs("kavra-tools"); }, 10))
                << "the tools palette outlives the last notebook";
            if (save) {
                // The save ran to its end before the program did: the package is whole.
                ASSERT_TRUE(fs::exists(path)) << "nothing saved";
                EXPECT_EQ(RunCommandStatus("unzip -tq '" + path + "' >/dev/null 2>&1"), 0) << "a broken package";
                EXPECT_NE(RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null").find("<PAGE"), std::string::npos);
                if (saved.empty()) saved = path;
            }
        }
    }
    // The file opened in the last rounds is the one saved first, unchanged.
    EXPECT_EQ(RunCommandStatus("unzip -tq '" + saved + "' >/dev/null 2>&1"), 0);
}
