// File associations written as freedesktop entries, read back through the desktop's own tools.
#include "kpl/filetypes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <sstream>
#include <thread>

#include "ShellCommand.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class FileTypeAssociations : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = ::testing::TempDir() + "kplfiletypes.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        for (const char* sub : {"data", "config", "bin", "machine"}) fs::create_directories(m_root / sub);
        // The generic desktop of the freedesktop tools, reading only these folders of the user and
        // none of the machine (where an installed package of ours would cover the types).
        m_env.emplace_back("XDG_DATA_DIRS", (m_root / "machine").string());
        m_env.emplace_back("XDG_DATA_HOME", (m_root / "data").string());
        m_env.emplace_back("XDG_CONFIG_HOME", (m_root / "config").string());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "XDG_CONFIG_DIRS"})
            m_env.emplace_back(name, std::nullopt);
    }
    void TearDown() override
    {
        EXPECT_TRUE(kpl::WaitForFileTypeRefresh(60000)) << "a database rebuild did not end";
        fs::remove_all(m_root);
    }

    std::string Program(const std::string& name, const std::string& body = {})
    {
        const fs::path path = m_root / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path.string();
    }
    kpl::FileTypeOwner Owner(const std::string& program)
    {
        return {"kavra-Kavracore.kos", "Kavracore", program, true};
    }
    std::string Query(const std::string& arguments)
    {
        return Trim(RunCommand("xdg-mime query " + arguments + " 2>/dev/null"));
    }

    fs::path m_root;
    std::list<EnvGuard> m_env;
};

TEST(FileTypeNames, ClassNamesGiveLowerCaseTypesAndSafeFileNames)
{
    EXPECT_EQ(kpl::MimeTypeOfClass("Kavracore.kos"), "application/x-kavracore.kos");
    EXPECT_EQ(kpl::MimeTypeOfClass("A b/C"), "application/x-a_b_c");
    EXPECT_EQ(kpl::SafeFileTypeName("../x"), ".._x");
    EXPECT_EQ(kpl::SafeFileTypeName(".."), "_..");
    EXPECT_EQ(kpl::SafeFileTypeName(""), "_");
}

TEST_F(FileTypeAssociations, TheProgramIsQuotedOnlyWhenTheDesktopFormatNeedsIt)
{
    struct Case {
        const char* file;
        std::string exec; // after the folder
    };
    const std::string folder = (m_root / "bin").string();
    const Case cases[] = {
        {"plain", folder + "/plain %f"},
        {"100%", folder + "/100%% %f"},
        {"two words", "\"" + folder + "/two words\" %f"},
        {"cost$", "\"" + folder + "/cost\\\\$\" %f"},
        {"back\\slash", "\"" + folder + "/back\\\\\\\\slash\" %f"},
    };
    for (const Case& c : cases) {
        const std::string program = Program(c.file);
        ASSERT_EQ(kpl::RegisterFileTypes({"entry", "E", program, false}, {{"x", "application/x-x", "X"}}),
                  kpl::FileTypeWrite::Changed);
        const std::string desktop = Read(m_root / "data/applications/entry.desktop");
        EXPECT_NE(desktop.find("\nExec=" + c.exec + "\n"), std::string::npos) << c.file << "\n" << desktop;
    }
}

TEST_F(FileTypeAssociations, TheDesktopFindsTheTypeAndTheDefaultUntilTheyAreRemoved)
{
    const std::string program = Program("kavracore");
    const std::string type = kpl::MimeTypeOfClass("Kavracore.kos");
    std::ofstream(m_root / "a.kos") << "<COMMANDS/>";
    // Another program's default stays as it is.
    std::ofstream(m_root / "config/mimeapps.list") << "[Default Applications]\ntext/plain=other.desktop;\n";

    EXPECT_EQ(kpl::RegisterFileTypes(Owner(program), {{"kos", type, "Kavracore.kos"}}), kpl::FileTypeWrite::Changed);
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_EQ(Query("filetype " + (m_root / "a.kos").string()), type);
    EXPECT_EQ(Query("default " + type), "kavra-Kavracore.kos.desktop");
    const std::string desktop = Read(m_root / "data/applications/kavra-Kavracore.kos.desktop");
    EXPECT_NE(desktop.find("MimeType=" + type + ";\n"), std::string::npos);

    // Unchanged: nothing is written again.
    const auto written = fs::last_write_time(m_root / "data/mime/packages/kavra-Kavracore.kos.xml");
    EXPECT_EQ(kpl::RegisterFileTypes(Owner(program), {{"kos", type, "Kavracore.kos"}}), kpl::FileTypeWrite::Unchanged);
    EXPECT_EQ(fs::last_write_time(m_root / "data/mime/packages/kavra-Kavracore.kos.xml"), written);

    EXPECT_TRUE(kpl::UnregisterFileTypes("kavra-Kavracore.kos", {type}));
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_NE(Query("filetype " + (m_root / "a.kos").string()), type);
    EXPECT_EQ(Query("default " + type), "");
    EXPECT_EQ(Read(m_root / "config/mimeapps.list"), "[Default Applications]\ntext/plain=other.desktop;\n");
    EXPECT_FALSE(kpl::UnregisterFileTypes("kavra-Kavracore.kos", {type})) << "nothing left to remove";
}

TEST_F(FileTypeAssociations, TheCallerGoesOnWhileTheDatabaseIsRebuiltAndAChangeMeanwhileRebuildsItAgain)
{
    // A MIME database tool that holds until the test lets it go, as one stalled on a busy disk does.
    const fs::path log = m_root / "rebuilds", release = m_root / "release";
    Program("update-mime-database", "echo \"$1\" >> '" + log.string() + "'\n"
                                    "n=0; while [ ! -e '" + release.string() + "' ] && [ $n -lt 6000 ]; do\n"
                                    "  sleep 0.01; n=$((n+1)); done\n");
    const char* path = std::getenv("PATH");
    EnvGuard tools("PATH", (m_root / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    const std::string program = Program("kavracore");
    const auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };

    auto registering = std::async(std::launch::async, [&] {
        return kpl::RegisterFileTypes(Owner(program), {{"kos", "application/x-a", "A"}});
    });
    ASSERT_EQ(registering.wait_for(std::chrono::seconds(15)), std::future_status::ready)
        << "the registration waited for the database rebuild";
    EXPECT_EQ(registering.get(), kpl::FileTypeWrite::Changed);
    for (int i = 0; i < 3000 && lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lines(), std::vector<std::string>{(m_root / "data/mime").string()});
    EXPECT_FALSE(kpl::WaitForFileTypeRefresh(0)) << "the rebuild is still held";

    // Two changes while the first rebuild runs: one more rebuild, after it.
    EXPECT_EQ(kpl::RegisterFileTypes(Owner(program), {{"kos", "application/x-b", "B"}}), kpl::FileTypeWrite::Changed);
    EXPECT_TRUE(kpl::UnregisterFileTypes("kavra-Kavracore.kos", {"application/x-b"}));
    EXPECT_EQ(lines().size(), 1u) << "a second rebuild of the folder ran beside the first";
    std::ofstream{release};
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_EQ(lines(), std::vector<std::string>(2, (m_root / "data/mime").string()));
}

// The process of the next test, started by it in its folders: registers a type for the program it
// names and ends at once.
TEST(FileTypeProcess, RegistersAndEnds)
{
    const char* program = std::getenv("KPL_FILETYPES_CHILD");
    if (program == nullptr) GTEST_SKIP() << "run by FileTypeAssociations.AProgramEndsOnlyOnceItsDatabaseRebuildHasEnded";
    const kpl::FileTypeWrite written =
        kpl::RegisterFileTypes({"kavra-Kavracore.kos", "Kavracore", program, true}, {{"kos", "application/x-a", "A"}});
    std::exit(written == kpl::FileTypeWrite::Changed ? 0 : 3);
}

// A program that ends right after a change has the database rebuilt before it is gone: whoever
// started it may remove its user's folders as soon as it ends (an install run's private home).
TEST_F(FileTypeAssociations, AProgramEndsOnlyOnceItsDatabaseRebuildHasEnded)
{
    const fs::path done = m_root / "rebuilt";
    Program("update-mime-database", "sleep 0.5; echo \"$1\" > '" + done.string() + "'\n");
    const char* path = std::getenv("PATH");
    EnvGuard tools("PATH", (m_root / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    EnvGuard child("KPL_FILETYPES_CHILD", Program("kavracore"));
    EnvGuard shard("GTEST_SHARD_INDEX", std::nullopt), shards("GTEST_TOTAL_SHARDS", std::nullopt);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const int status = std::system(("'" + self + "' --gtest_filter=FileTypeProcess.RegistersAndEnds >/dev/null 2>&1").c_str());
    // Read at once: a rebuild left running would write its mark half a second later.
    const std::string rebuilt = Read(done);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Trim(rebuilt), (m_root / "data/mime").string()) << "the program ended before its rebuild";
}

TEST_F(FileTypeAssociations, NothingIsWrittenForAMissingProgramOrNoTypes)
{
    EXPECT_EQ(kpl::RegisterFileTypes(Owner((m_root / "none").string()), {{"kos", "application/x-a", "A"}}),
              kpl::FileTypeWrite::Failed);
    EXPECT_EQ(kpl::RegisterFileTypes(Owner(Program("p")), {}), kpl::FileTypeWrite::Failed);
    EXPECT_FALSE(fs::exists(m_root / "data/mime"));
    EXPECT_FALSE(fs::exists(m_root / "config/mimeapps.list"));
}

} // namespace
