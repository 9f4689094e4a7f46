// An import killed part-way: a child process importing version 2 over version 1 is killed at
// each progress report in turn and at random moments, and the states between the steps are made
// by hand. Recovery (run on its own or by the next import) must leave exactly version 1 or
// version 2: its rows, every data file with its pack's bytes, no ".delete" copy, no file that no
// row names and no journal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "ImportTest.h"

namespace {

int g_killAt = 0;
int g_seen = 0;

bool KillAtReport(KIC_IMPORT_PROGRESS*)
{
    if (++g_seen == g_killAt) raise(SIGKILL);
    return true;
}

class RecoveryTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        const std::string facts = ",\"facts\":[{\"entity\":\"CAT\",\"attr\":\"COLOUR\",\"value\":\"GREY\",\"min\":5,\"max\":7}]";
        // Version 2 keeps two assets of version 1 (same paths, other bytes) and adds three.
        const std::vector<std::string> packs = Packs(
            {"{\"name\":\"P\",\"version\":\"1\",\"assets\":[" + Assets("KEEP", 2) + "," + Assets("OLD", 3) + "]" + facts +
                 ",\"strings\":{\"en_us\":[[\"CAT\",\"cat\"]]}}",
             "{\"name\":\"P\",\"version\":\"2\",\"assets\":[" + Assets("KEEP", 2, ",\"data_seed\":\"two\"") + "," +
                 Assets("NEW", 3) + "]" + facts +
                 ",\"strings\":{\"en_us\":[[\"CAT\",\"cat\"]],\"fr_fr\":[[\"CAT\",\"chat\"]]}}"});
        v1 = packs[0];
        v2 = packs[1];
        ASSERT_TRUE(Import(v2));
        stateV2 = State();
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(assets);
        ASSERT_TRUE(Import(v1));
        stateV1 = State();
        ASSERT_NE(stateV1, stateV2);
        std::filesystem::copy(content, folder + "/v1", std::filesystem::copy_options::recursive);
        journal = content + "/import.journal";
    }
    // The repository as version 1 left it.
    void RestoreV1()
    {
        std::filesystem::remove_all(content);
        std::filesystem::copy(folder + "/v1", content, std::filesystem::copy_options::recursive);
    }
    void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Runs `work` in a child process and waits for it; false when it did not end within 20 s.
    bool InChild(const std::function<void()>& work, int* status)
    {
        const pid_t child = fork();
        if (child == 0) {
            work();
            _exit(0);
        }
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(child, status, WNOHANG) == child) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(child, SIGKILL);
        waitpid(child, status, 0);
        return false;
    }
    // Imports `pack` and kills the process at its `at`-th progress report.
    void ImportKilledAt(const std::string& pack, int at)
    {
        g_killAt = at;
        g_seen = 0;
        KICDatabase db(DatabasePath().c_str());
        KICPackImportExport importer(kpl::FromUtf8(assets).c_str());
        importer.Import(kpl::FromUtf8(pack).c_str(), &db, KillAtReport);
    }
    void ExpectWhole(const std::string& what)
    {
        const RepositoryState now = State();
        EXPECT_TRUE(now == stateV1 || now == stateV2) << what;
        EXPECT_FALSE(std::filesystem::exists(journal)) << what;
    }

    std::string v1, v2, journal;
    RepositoryState stateV1, stateV2;
};

TEST_F(RecoveryTest, KilledAfterTheCommitKeepsVersion2)
{
    // Version 2 committed; the copies of version 1 and the journal still there.
    ASSERT_TRUE(Import(v2));
    for (const auto& [path, bytes] : stateV1.files) Write(assets + "/" + path + ".delete", bytes);
    Write(journal, "P\n2\n");
    ASSERT_TRUE(Recover());
    EXPECT_EQ(State(), stateV2);
    EXPECT_FALSE(std::filesystem::exists(journal));
    // A second recovery finds nothing to do.
    ASSERT_TRUE(Recover());
    EXPECT_EQ(State(), stateV2);
}

TEST_F(RecoveryTest, KilledBeforeTheCommitGoesBackToVersion1)
{
    // The installed files moved to copies, version 2's files written, the rows still version 1.
    for (const auto& [path, bytes] : stateV1.files) std::filesystem::rename(assets + "/" + path, assets + "/" + path + ".delete");
    for (const auto& [path, bytes] : stateV2.files) Write(assets + "/" + path, bytes);
    Write(journal, "P\n2\n");
    // The next import recovers first, then imports version 2 whole.
    ASSERT_TRUE(Recover());
    EXPECT_EQ(State(), stateV1);
    for (const auto& [path, bytes] : stateV1.files) std::filesystem::rename(assets + "/" + path, assets + "/" + path + ".delete");
    Write(journal, "P\n2\n");
    ASSERT_TRUE(Import(v2));
    EXPECT_EQ(State(), stateV2);
}

TEST_F(RecoveryTest, KilledAtEachProgressReportAndAtRandomMoments)
{
    int reports = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 200);
        int status = 0;
        ASSERT_TRUE(InChild([&] { ImportKilledAt(v2, at); }, &status));
        const bool killed = WIFSIGNALED(status);
        ASSERT_TRUE(Recover()) << at;
        ExpectWhole("killed at report " + std::to_string(at));
        if (!killed) {
            reports = at - 1;
            EXPECT_EQ(State(), stateV2);
            break;
        }
        RestoreV1(); // for the next round
    }
    EXPECT_GT(reports, 20);

    // Random moments: a thread of the child kills it after a random delay.
    std::mt19937 random(12345);
    for (int round = 0; round < 6; ++round) {
        RestoreV1();
        const int delay = std::uniform_int_distribution<int>(0, 40000)(random);
        int status = 0;
        ASSERT_TRUE(InChild(
            [&] {
                std::thread([delay] {
                    std::this_thread::sleep_for(std::chrono::microseconds(delay));
                    kill(getpid(), SIGKILL);
                }).detach();
                KICDatabase db(DatabasePath().c_str());
                KICPackImportExport importer(kpl::FromUtf8(assets).c_str());
                importer.Import(kpl::FromUtf8(v2).c_str(), &db, nullptr);
                std::this_thread::sleep_for(std::chrono::seconds(5));
            },
            &status));
        ASSERT_TRUE(Import(v2)) << "after a kill at " << delay << " us";
        ExpectWhole("after a kill at " + std::to_string(delay) + " us");
        EXPECT_EQ(State(), stateV2);
    }
}

TEST_F(RecoveryTest, KillInAFirstImportLeavesNothing)
{
    std::filesystem::remove_all(content);
    std::filesystem::create_directories(assets);
    for (int at : {3, 8, 14}) {
        int status = 0;
        ASSERT_TRUE(InChild([&] { ImportKilledAt(v1, at); }, &status));
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(Recover());
        EXPECT_EQ(Count("ContentPack"), 0) << at;
        EXPECT_EQ(Count("Asset"), 0) << at;
        EXPECT_EQ(State().files.size(), 0u) << at;
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

} // namespace
