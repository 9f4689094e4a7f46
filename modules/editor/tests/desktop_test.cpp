// Three processes of one desktop: a system process whose core loads canvasedit from the install
// and two client processes running the editor, each an editorpeer driven over pipes. The editor
// state they share travels through the host; commands sent by name reach the front document that
// takes them, in whichever process it lives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "EditorPeerDesktop.h"

namespace {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string folder = ::testing::TempDir() + "editor-desktop.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        ASSERT_NO_FATAL_FAILURE(desktop.Prepare(root, "kavra-editor-desktop", 50005));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        host.reset();
        desktop.Release();
        std::filesystem::remove_all(root);
    }
    std::unique_ptr<BusPeer> Client() { return desktop.Client(); }
    // Asks until the answer is `want` (the shared state reaches a process a moment later).
    static bool AskUntil(BusPeer& peer, const std::string& command, const std::string& answer, const std::string& want)
    {
        for (int i = 0; i < 200; ++i) {
            if (peer.Ask(command, answer) == want) return true;
            usleep(50000);
        }
        return false;
    }

    std::string root;
    EditorPeerDesktop desktop;
    std::unique_ptr<BusPeer> host;
    std::unique_ptr<BusPeer> a;
    std::unique_ptr<BusPeer> b;
};

} // namespace

TEST_F(DesktopTest, TheEditorStateIsSharedAndCommandsReachTheFrontDocument)
{
    host = desktop.Host();
    a = Client();
    b = Client();

    // A's tool reaches B, which does not send it back.
    a->Ask("tool 65538", "tool");
    EXPECT_TRUE(b->Expect("toolset 65538"));
    EXPECT_EQ(a->Ask("marked 4", "marked"), "1");
    EXPECT_EQ(b->Ask("marked 4", "marked"), "0");

    // A's grid is saved by the host and seen by B.
    a->Ask("grid 9", "grid");
    EXPECT_TRUE(b->Expect("gridset 9"));
    EXPECT_TRUE(AskUntil(*host, "stored", "stored", "9"));

    // A's document declines screen captures and is in front of B's.
    a->Ask("doc a 40960", "doc");
    b->Ask("doc b", "doc");
    b->Ask("front b", "front");
    EXPECT_TRUE(AskUntil(*a, "isfront a", "isfront", "0"));
    a->Ask("front a", "front");
    EXPECT_TRUE(AskUntil(*b, "isfront b", "isfront", "0"));
    EXPECT_EQ(host->Ask("named SCREEN_CAPTURE", "named"), "1");
    EXPECT_EQ(host->Ask("named UNDO", "named"), "1");
    EXPECT_EQ(host->Ask("named SCREEN_CAPTURE", "named"), "1");
    // Each process prints the commands its documents take, in the order they came.
    EXPECT_EQ(a->Expect("command"), "command a 4101");
    EXPECT_EQ(b->Expect("command"), "command b 40960");
    EXPECT_EQ(b->Expect("command"), "command b 40960");
    EXPECT_EQ(host->Ask("named page_new", "named"), "1"); // not a name of the table: nothing

    // A device that A's document owns moves to B's when B attaches it.
    EXPECT_EQ(b->Ask("owner 16 2 3", "ownedby"), "-");
    a->Ask("attach a 16 2 3", "attached");
    EXPECT_TRUE(AskUntil(*b, "owner 16 2 3", "ownedby", "other"));
    EXPECT_EQ(a->Ask("owner 16 2 3", "ownedby"), "a");
    b->Ask("attach b 16 2 3", "attached");
    EXPECT_EQ(b->Ask("owner 16 2 3", "ownedby"), "b");
    EXPECT_TRUE(AskUntil(*a, "owner 16 2 3", "ownedby", "other"));

    // Once A's process has ended, B's document is in front.
    EXPECT_EQ(b->Ask("isfront b", "isfront"), "0");
    a->Stop();
    a.reset();
    EXPECT_TRUE(AskUntil(*b, "isfront b", "isfront", "1"));
    EXPECT_FALSE(b->Expect("command", std::chrono::milliseconds(0)));
}

TEST_F(DesktopTest, ABoardAttachedInAnotherProcessMovesOnAttachAndItsNotebookLetsItGo)
{
    host = desktop.Host();
    a = Client();
    b = Client();
    for (BusPeer* peer : {a.get(), b.get()}) {
        ASSERT_EQ(peer->Ask("board 7", "board"), "7");
        ASSERT_EQ(peer->Ask("boarddoc lesson", "boarddoc"), "lesson");
    }
    ASSERT_EQ(a->Ask("connect lesson 7", "connected"), "7");
    EXPECT_EQ(a->Ask("owns lesson 0 7 0", "owns"), "1");
    EXPECT_TRUE(AskUntil(*b, "owner 0 7 0", "ownedby", "other"));
    EXPECT_EQ(b->Ask("owns lesson 0 7 0", "owns"), "0");

    // B's notebook takes the board explicitly: the owner table moves it...
    ASSERT_EQ(b->Ask("connect lesson 7", "connected"), "7");
    EXPECT_EQ(b->Ask("owns lesson 0 7 0", "owns"), "1");
    EXPECT_TRUE(AskUntil(*a, "owns lesson 0 7 0", "owns", "0"));
    // ...and A's notebook, told of the change, lets the board go when it lists the devices again.
    EXPECT_TRUE(AskUntil(*a, "device lesson", "device", "-"));
    EXPECT_EQ(b->Ask("device lesson", "device"), "7");
    // A detach in A now changes nothing in B.
    EXPECT_EQ(a->Ask("connect lesson 0", "connected"), "-");
    usleep(200000);
    EXPECT_EQ(b->Ask("device lesson", "device"), "7");
    EXPECT_EQ(b->Ask("owns lesson 0 7 0", "owns"), "1");
}
