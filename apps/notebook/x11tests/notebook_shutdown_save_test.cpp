// The system's shut-down asks a changed notebook whether to save it: answered Yes, the notebook
// writes its file whole and its process ends. The shut-down is the system program's own command
// file (`kavracore shortcuts/Shutdown.kos`), as a teacher's session ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;
using namespace notebook_screen;

// The Insert menu's title and its New Page item, in the frame.
constexpr int kShutdownInsertMenu = 120, kShutdownNewPage = 31;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class NotebookShutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v unzip"), 0) << "xdotool or unzip is missing";
        desktop = std::make_unique<StagedDesktop>("notebook-shutdown", 58000);
        ASSERT_TRUE(desktop->Ok());
    }
    void TearDown() override
    {
        if (HasFailure() && desktop) std::cerr << desktop->Report(true);
        desktop.reset();
    }
    // The id of the first shown window whose name matches `pattern`, or "".
    static std::string Shown(const std::string& pattern)
    {
        for (const std::string& id : ShownWindowIds(pattern))
            if (XWindowViewable(id)) return id;
        return {};
    }

    std::unique_ptr<StagedDesktop> desktop;
};

} // namespace

TEST_F(NotebookShutdown, YesToTheSavePromptWritesTheFileWholeAndEndsTheProgram)
{
    const std::string path = desktop->Home() + "/documents/lesson.ink";
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Shown("^Untitled - Notebook$")).empty(); }, 60)) << "no notebook window";

    // The notebook gets its file: saved once under a name.
    RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+s");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = Shown("^Save As$")).empty(); })) << "no save dialog";
    RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 10 '" + path + "'");
    RunCommand("xdotool key Return");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(path) && !Shown("^lesson[.a-z]* - Notebook$").empty(); }))
        << "not saved";
    const std::string first = RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null");
    ASSERT_EQ(CountOf(first, "<PAGE"), 1u) << first.substr(0, 500);

    // Changed: a page is added (the menu is chosen again when a busy machine let the click go by).
    const XWindowPlace frame = XWindowPlaceOf(id);
    bool changed = false;
    for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
        if (attempt > 0) RunCommand("xdotool key Escape");
        MenuItem(frame, kShutdownInsertMenu, kShutdownInsertMenu + 30, kShutdownNewPage);
        changed = WaitUntil([&] { return !Shown("^lesson[.a-z]*\\* - Notebook$").empty(); }, 5);
    }
    ASSERT_TRUE(changed) << "no '*' in the title after a new page";

    // The system shuts down; the notebook asks whether to save, and is answered Yes.
    StagedProcess shutdown(StagedDesktop::Stage("kavracore"), {StagedDesktop::Stage("shortcuts/Shutdown.kos")},
                           desktop->Environment());
    std::string box;
    ASSERT_TRUE(WaitUntil([&] {
        box = RunCommand("xdotool search --onlyvisible --classname '^#32770$' 2>/dev/null | head -1");
        while (!box.empty() && (box.back() == '\n' || box.back() == ' ')) box.pop_back();
        return !box.empty();
    }, 30)) << "no save prompt";
    RunCommand("timeout 20 xdotool windowfocus --sync " + box + " key Return");

    ASSERT_TRUE(notebook->Ended(60)) << "the notebook still runs after the save was answered Yes";
    EXPECT_EQ(notebook->TerminatingSignal(), 0);
    if (notebook->StatusKnown()) {
        EXPECT_EQ(notebook->ExitCode(), 0);
    }
    // Whole, with the added page, and no temporary file left beside it.
    EXPECT_EQ(RunCommandStatus("unzip -tq '" + path + "' >/dev/null 2>&1"), 0) << "a broken package";
    EXPECT_EQ(CountOf(RunCommand("unzip -p '" + path + "' objects.xml 2>/dev/null"), "<PAGE"), 2u)
        << "the change is not in the file";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename(), "lesson.ink") << "left beside the file";
    EXPECT_TRUE(shutdown.Ended(30)) << "the shut-down does not end";
}
