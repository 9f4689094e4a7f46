// Recovery across processes: two editor peers write copies of notebooks of one title on their
// "Recovery" threads; one is killed, the other stops normally. A document manager of this process
// with that title is then offered the killed peer's copy only.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "EditorPeerDesktop.h"
#include "RecoveryTest.h"

namespace {

class RecoveryPeers : public RecoveryTest {
protected:
    void SetUp() override
    {
        RecoveryTest::SetUp();
        // The peers' state folder is this test's: they write where its own manager looks.
        ASSERT_NO_FATAL_FAILURE(desktop.Prepare(folder, "kavra-editor-recovery", 51005));
        desktop.env.emplace_back(std::make_unique<EnvGuard>("KAVRA_RECOVERY_PERIOD_MS", "50"));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        host.reset();
        desktop.Release();
        RecoveryTest::TearDown();
    }
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    }
    // The copies of an instance, without the "_" backups a write in progress keeps beside them.
    std::vector<std::string> CopiesOf(const std::string& instance, bool backups = false)
    {
        std::vector<std::string> copies;
        for (const std::string& name : FilesInFolder())
            if (name.find("_" + instance + "_") != std::string::npos && name.ends_with(".irf") &&
                name.starts_with("_") == backups)
                copies.push_back(name);
        return copies;
    }
    // Whether the instance has a copy or, while a write runs, its backup. A listing of the folder
    // can miss a name being renamed at that moment, so a missing copy is looked for again.
    bool HasCopyOrBackup(const std::string& instance)
    {
        return WaitFor([&] { return !CopiesOf(instance).empty() || !CopiesOf(instance, true).empty(); });
    }

    EditorPeerDesktop desktop;
    std::unique_ptr<BusPeer> host;
    std::unique_ptr<BusPeer> a;
    std::unique_ptr<BusPeer> b;
};

} // namespace

TEST_F(RecoveryPeers, ANewManagerIsOfferedOnlyTheKilledPeersCopy)
{
    host = desktop.Host();
    a = desktop.Client();
    b = desktop.Client();
    const std::string killed = a->Ask("instance", "instance");
    const std::string stopped = b->Ask("instance", "instance");
    ASSERT_EQ(killed, kpl::ToUtf8(kpl::Format(u"0x%08x", static_cast<uint32_t>(a->Pid()))));
    ASSERT_EQ(stopped, kpl::ToUtf8(kpl::Format(u"0x%08x", static_cast<uint32_t>(b->Pid()))));

    a->Ask("recdoc one My Notes 2", "recdoc");
    b->Ask("recdoc two My Notes 2", "recdoc");
    // Each peer writes its copy again every period, through a temporary file and its backup: one
    // of the two names is there at any time.
    ASSERT_TRUE(HasCopyOrBackup(killed)) << ::testing::PrintToString(FilesInFolder());
    ASSERT_TRUE(HasCopyOrBackup(stopped)) << ::testing::PrintToString(FilesInFolder());
    std::string written;
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> names = CopiesOf(killed);
        if (names.empty()) names = CopiesOf(killed, true);
        if (names.empty()) return false;
        written = names[0].starts_with("_") ? names[0].substr(1) : names[0];
        return true;
    }));
    EXPECT_EQ(written.rfind("ink_my_notes_2_" + killed + "_0x", 0), 0u);

    a->Kill();
    a.reset();
    EXPECT_TRUE(Exists("id_" + killed + ".rid"));
    EXPECT_TRUE(HasCopyOrBackup(killed)) << "a killed peer leaves its copy behind";

    // "Notes" is not the title of those copies: nothing is offered or deleted.
    answer = [](const kpl::MessageBoxRequest& r) { return (r.type & 0xF) == kpl::MB_YESNO ? kpl::IDYES : kpl::IDOK; };
    MakeTitled(u"Notes", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(HasCopyOrBackup(killed));
    Drop();

    MakeTitled(u"My Notes 2", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    ASSERT_EQ(boxes.size(), 1u) << "one question for the killed peer's copy";
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FilePath().empty());
    EXPECT_TRUE(manager->IsModified());
    EXPECT_EQ(Document()->GetChildCount(), 1u);
    EXPECT_TRUE(CopiesOf(killed).empty() && CopiesOf(killed, true).empty()) << "the opened copy is deleted";
    EXPECT_FALSE(Exists("id_" + killed + ".rid"));
    EXPECT_TRUE(HasCopyOrBackup(stopped)) << "the running peer's copy is not offered";
    EXPECT_TRUE(Exists("id_" + stopped + ".rid"));

    // A peer that stops normally takes its copy and its instance file with it.
    b->Stop();
    b.reset();
    EXPECT_TRUE(CopiesOf(stopped).empty() && CopiesOf(stopped, true).empty());
    EXPECT_FALSE(Exists("id_" + stopped + ".rid"));
}
