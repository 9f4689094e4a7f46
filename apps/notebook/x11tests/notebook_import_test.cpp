// A Word file imported by File > Open on an X display, with the staged install: the import runs
// beside the window, in a window of its own with Cancel. Cancel ends it at once, and so does
// closing the notebook during an import, by its close box or a SIGTERM; either way no process of
// the office it started remains, nor does any when the notebook is killed, nor the import's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NotebookScreen.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XWindowInfo.h"

namespace {

namespace fs = std::filesystem;

// A Word package whose table of `rows` rows keeps the office busy for a good while.
void WriteLongDocx(const std::string& folder, const std::string& path, int rows)
{
    fs::create_directories(folder + "/_rels");
    fs::create_directories(folder + "/word");
    std::ofstream(folder + "/[Content_Types].xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    std::ofstream(folder + "/_rels/.rels")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/></Relationships>";
    std::ofstream document(folder + "/word/document.xml");
    document << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>";
    for (int row = 0; row < rows; ++row)
        document << "<w:tr><w:tc><w:p><w:r><w:t>Row " << row << "</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>"
                 << row * 7 << "</w:t></w:r></w:p></w:tc></w:tr>";
    document << "</w:tbl><w:p/></w:body></w:document>";
    document.close();
    ASSERT_EQ(RunCommandStatus("cd '" + folder + "' && zip -q -X -r '" + path + "' '[Content_Types].xml' _rels word"), 0);
}

// The processes below `root`: each one's id and command name.
std::map<pid_t, std::string> DescendantsOf(pid_t root)
{
    std::map<pid_t, std::pair<pid_t, std::string>> all;
    std::istringstream lines(RunCommand("ps -e -o pid=,ppid=,comm="));
    pid_t pid = 0, parent = 0;
    std::string name;
    while (lines >> pid >> parent >> name) all[pid] = {parent, name};
    std::map<pid_t, std::string> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [id, facts] : all)
            if (!found.count(id) && (facts.first == root || found.count(facts.first))) {
                found[id] = facts.second;
                grew = true;
            }
    }
    return found;
}

// The office's processes the notebook `notebook` runs: its guard's and what that started.
std::set<pid_t> OfficeOf(pid_t notebook)
{
    std::set<pid_t> office;
    for (const auto& [id, name] : DescendantsOf(notebook))
        if (name.rfind("kavracapture-of", 0) == 0) {
            office.insert(id);
            for (const auto& below : DescendantsOf(id)) office.insert(below.first);
        }
    return office;
}

// True when none of `pids` runs any more (gone, or a zombie).
bool AllEnded(const std::set<pid_t>& pids)
{
    for (pid_t pid : pids) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
    }
    return true;
}

// The import's folder, which the office's guard `guard` was given (its second argument).
std::string FolderOf(pid_t guard)
{
    std::ifstream in("/proc/" + std::to_string(guard) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args.size() > 2 ? args[2] : std::string();
}

class NotebookImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo && command -v zip && command -v soffice"),
                  0)
            << "xdotool, xwininfo, zip or LibreOffice is missing (scripts/deps installs them)";
        desktop = std::make_unique<StagedDesktop>("notebook-import", 53100);
        ASSERT_TRUE(desktop->Ok());
        home = desktop->Home();
    }
    void TearDown() override { desktop.reset(); }

    // Opens `path` by Ctrl+O in the notebook window `id`; the import's window once it shows, and
    // the office's processes once its program runs.
    void StartImport(const std::string& id, const std::string& path, pid_t notebook, std::string& importing,
                     std::set<pid_t>& office)
    {
        RunCommand("timeout 20 xdotool windowfocus --sync " + id + " key ctrl+o");
        std::string dialog;
        ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Open")).empty() && XWindowViewable(dialog); }))
            << "no open dialog";
        RunCommand("timeout 20 xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
        RunCommand("xdotool key Return");
        ASSERT_TRUE(WaitUntil([&] {
            return !(importing = XWindowIdOf("Importing")).empty() && XWindowViewable(importing);
        })) << "no import window";
        // The office's program itself, not only its guard.
        ASSERT_TRUE(WaitUntil([&] {
            office = OfficeOf(notebook);
            return office.size() >= 2;
        })) << "the office does not start";
    }

    std::unique_ptr<StagedDesktop> desktop;
    std::string home;
};

} // namespace

TEST_F(NotebookImport, CancelCloseSigtermAndKillEndTheImportAndItsOffice)
{
    const std::string path = home + "/documents/long-table.docx";
    fs::create_directories(home + "/documents");
    WriteLongDocx(home + "/long-table", path, 20000);
    auto notebook = desktop->Start("notebook");
    ASSERT_TRUE(notebook->Started());
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window";
    ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";

    // Cancel, clicked in the import's window: the window goes and the office ends.
    std::string importing;
    std::set<pid_t> office;
    StartImport(id, path, notebook->Pid(), importing, office);
    const XWindowPlace box = XWindowPlaceOf(importing);
    // Cancel sits under the text at the window's left.
    auto start = std::chrono::steady_clock::now();
    RunCommand("xdotool mousemove " + std::to_string(box.x + 40) + " " + std::to_string(box.y + box.height - 18) +
               " click 1");
    EXPECT_TRUE(WaitUntil([&] { return !XWindowViewable(importing) || XWindowIdOf("Importing").empty(); }, 5))
        << "the import's window stays after Cancel";
    const double cancelSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(office); }, 5)) << "the office runs on after Cancel";
    std::printf("Cancel answered in %.2f s\n", cancelSeconds);
    ASSERT_FALSE(notebook->Ended(0)) << "Cancel ended the notebook";

    // Closing the notebook by its close box during another import: it closes, and the office ends.
    StartImport(id, path, notebook->Pid(), importing, office);
    const XWindowPlace frame = XFramePlaceOf(id);
    start = std::chrono::steady_clock::now();
    RunCommand("xdotool mousemove " + std::to_string(frame.x + frame.width - 12) + " " + std::to_string(frame.y + 10) +
               " click 1");
    EXPECT_TRUE(notebook->Ended(10)) << "the notebook does not close during an import";
    std::printf("The close answered in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(office); }, 5)) << "the office outlives the notebook";

    // A SIGTERM during an import: the notebook closes as for the close box, and the office ends.
    auto second = desktop->Start("notebook");
    ASSERT_TRUE(second->Started());
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window";
    StartImport(id, path, second->Pid(), importing, office);
    ASSERT_EQ(kill(second->Pid(), SIGTERM), 0);
    EXPECT_TRUE(second->Ended(10)) << "the notebook does not end on SIGTERM during an import";
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(office); }, 5)) << "the office outlives the notebook";

    // A notebook killed during an import takes its office and the import's folder along.
    auto third = desktop->Start("notebook");
    ASSERT_TRUE(third->Started());
    ASSERT_TRUE(WaitUntil([&] { return !(id = XWindowIdOf("Untitled - Notebook")).empty(); }, 60)) << "no notebook window";
    StartImport(id, path, third->Pid(), importing, office);
    std::string folder;
    for (const auto& [pid, name] : DescendantsOf(third->Pid()))
        if (name.rfind("kavracapture-of", 0) == 0) folder = FolderOf(pid);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(fs::exists(folder));
    ASSERT_EQ(kill(third->Pid(), SIGKILL), 0);
    ASSERT_TRUE(third->Ended(10));
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(office); }, 5)) << "the office outlives the killed notebook";
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(folder); }, 5)) << "the import's folder outlives the notebook";
}
