// Opening files and programs through the shell from the core.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "KOSProcessUtil.h"
#include "kpl/text.h"
#include "kpl/thread.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls for a file that a started process writes (atomically, by renaming) and returns it.
std::string AwaitFile(const std::string& path)
{
    for (int i = 0; i < 5000 && !fs::exists(path); ++i) kpl::Sleep(2);
    return ReadFile(path);
}

// A program and a stand-in for the desktop's opener, first on PATH, that each record their
// process id and arguments.
class KOSShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = fs::temp_directory_path() / "kosprocXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = fs::canonical(pattern);
        fs::create_directory(m_dir / "bin");
        WriteScript(m_dir / "bin/xdg-open", Opened());
        WriteScript(m_dir / "program", Ran());
        std::ofstream(m_dir / "report.kbd") << "a document\n";
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", ((m_dir / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static void WriteScript(const fs::path& path, const std::string& record)
    {
        std::ofstream(path) << "#!/bin/sh\n{ echo $$; for a in \"$@\"; do echo \"[$a]\"; done; } > '" << record
                            << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
        fs::permissions(path, fs::perms(0755));
    }
    std::string Opened() const { return m_dir / "opened"; }
    std::string Ran() const { return m_dir / "ran"; }
    std::u16string Path(const char* name) const { return kpl::FromUtf8((m_dir / name).string()); }

    fs::path m_dir;
    std::string m_oldPath;
};

TEST_F(KOSShellOpenTest, StartsProgramsAndDocumentsAndHandsBackTheProcessId)
{
    struct Case {
        std::u16string file;
        const char16_t* parameters;
        bool program;
        std::string arguments;
    } cases[] = {
        {Path("program"), u"-x \"two words\"", true, "[-x]\n[two words]\n"},
        {Path("program"), nullptr, true, ""},
        {Path("report.kbd"), u"ignored", false, "[" + (m_dir / "report.kbd").string() + "]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.file));
        fs::remove(Ran());
        fs::remove(Opened());
        uint32_t pid = 0;
        ASSERT_TRUE(KOSShellOpen(c.file.c_str(), c.parameters, &pid));
        EXPECT_EQ(AwaitFile(c.program ? Ran() : Opened()), std::to_string(pid) + "\n" + c.arguments);
    }
}

TEST_F(KOSShellOpenTest, WithoutAnOutIdTheStartStillHappens)
{
    ASSERT_TRUE(KOSShellOpen(Path("program").c_str(), u"alone", nullptr));
    EXPECT_NE(AwaitFile(Ran()).find("\n[alone]\n"), std::string::npos);
}

TEST_F(KOSShellOpenTest, FailureLeavesTheIdAlone)
{
    uint32_t pid = 77;
    EXPECT_FALSE(KOSShellOpen(Path("missing").c_str(), nullptr, &pid));
    EXPECT_FALSE(KOSShellOpen(nullptr, nullptr, &pid));
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(KOSShellOpen(Path("report.kbd").c_str(), nullptr, &pid));
    EXPECT_EQ(pid, 77u);
}

} // namespace
