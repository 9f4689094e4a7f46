// A notebook in another process than the system program's: the capture bar is attached in the
// system process, the notebook's process sees a mirror of it, and the notebook's Download Ink
// brings the bar's stored ink onto its page. The system process is an editorpeer host with a
// simulated bar on its USB bus; the notebook an editorpeer client with the device module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "EditorPeerDesktop.h"

namespace {

class BoardDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string folder = ::testing::TempDir() + "board-download.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        ASSERT_NO_FATAL_FAILURE(desktop.Prepare(root, "kavra-board-download", 53005));
        // The device module, the device source with its USB links and the bar's protocol, and
        // the device packages.
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so"})
            std::filesystem::copy_file(stage + "/system/" + module, desktop.install + "/system/" + module);
        std::filesystem::copy(stage + "/devices", desktop.install + "/devices");
    }
    void TearDown() override
    {
        notebook.reset();
        host.reset();
        desktop.Release();
        std::filesystem::remove_all(root);
    }

    // The system process with the bar (`bar`: "bar", or "bar later" to plug it in afterwards),
    // then the notebook's process with a board document "lesson" that downloads only on command,
    // or, with `autodownload`, as soon as it takes the bar.
    void StartBoth(const std::string& bar, bool autodownload = false)
    {
        host = std::make_unique<BusPeer>("host", desktop.install);
        host->Ask(bar, "bar");
        const std::string services = host->Ask("start", "started");
        ASSERT_TRUE(services == "4" || services == "6") << services;
        notebook = std::make_unique<BusPeer>("client", desktop.install);
        ASSERT_EQ(notebook->Ask("start devices", "started"), "6");
        const std::string download = autodownload ? "1" : "0";
        ASSERT_EQ(notebook->Ask("autodownload " + download, "autodownload"), download);
        ASSERT_EQ(notebook->Ask("boarddoc lesson", "boarddoc"), "lesson");
    }
    // Attaches the bar's mirror to "lesson", asking up to `tries` times (2 s each), and checks
    // that the mirror shows the bar's stored ink.
    void TakeBar(int tries)
    {
        std::string took = "- -";
        for (int i = 0; i < tries && took.find('-') != std::string::npos; ++i)
            took = notebook->Ask("takedevice lesson", "took");
        ASSERT_EQ(took.find('-'), std::string::npos) << "the bar's mirror and its storage: " << took;
        EXPECT_NE(took.substr(took.find(' ') + 1), "0") << "the bar holds stored ink";
    }

    std::string root;
    EditorPeerDesktop desktop;
    std::unique_ptr<BusPeer> host;
    std::unique_ptr<BusPeer> notebook;
};

} // namespace

TEST_F(BoardDownloadTest, ANotebooksDownloadInkBringsTheBarsStoredStrokesOntoItsPage)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth("bar")); // the download is the command's
    // The system process attaches the bar a moment after its start; the mirror follows, with the
    // size of the bar's stored ink.
    ASSERT_NO_FATAL_FAILURE(TakeBar(15));
    EXPECT_EQ(notebook->Ask("strokes lesson 0", "strokes"), "0");
    ASSERT_EQ(notebook->Ask("download lesson", "download"), "1") << "the command is enabled and runs";
    EXPECT_EQ(notebook->Ask("strokes lesson 1", "strokes"), "1") << "the stored stroke on the page";
}

// The bar comes after the notebook joined: the system process sends its new device table to the
// notebook's process at once, which mirrors the bar and its stored ink.
TEST_F(BoardDownloadTest, ABarAttachedAfterTheNotebookJoinedReachesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth("bar later"));
    host->Ask("plug", "plugged");
    ASSERT_NO_FATAL_FAILURE(TakeBar(10));
}

// With the notebook's automatic download, taking the bar brings its stored ink at once.
TEST_F(BoardDownloadTest, TakingTheBarDownloadsItsInkWhenTheNotebookDownloadsAutomatically)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth("bar", true));
    ASSERT_NO_FATAL_FAILURE(TakeBar(15));
    EXPECT_EQ(notebook->Ask("strokes lesson 1", "strokes"), "1") << "the stored stroke on the page";
}
