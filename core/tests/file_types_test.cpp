// File-type associations of the manifests, written as freedesktop entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KOSFileTypes.h"
#include "TestEnvironment.h"
#include "kpl/filetypes.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileTypes, ParsesItemsAsWritten)
{
    struct Case {
        const char16_t* text;
        std::vector<std::pair<std::u16string, int>> types;
    };
    const Case cases[] = {
        {u"txt:1,abc", {{u"txt", 1}, {u"abc", 0}}},
        {u"ink,", {{u"ink", 0}}},
        {u" a b:12x", {{u" a b", 12}}},
        {u"", {}},
        {u",x", {{u"", 0}, {u"x", 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::u16string, int>> got;
        for (const KOSFileType& t : KOSParseFileTypes(c.text)) got.emplace_back(t.extension, t.icon);
        EXPECT_EQ(got, c.types);
    }
}

class FileTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = ::testing::TempDir() + "filetypes.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        m_program = m_root / "bin" / "notebook editor";
        fs::create_directories(m_program.parent_path());
        std::ofstream(m_program) << "#!/bin/sh\n";
    }
    void TearDown() override
    {
        EXPECT_TRUE(kpl::WaitForFileTypeRefresh(60000)) << "a database rebuild did not end";
        fs::remove_all(m_root);
    }

    fs::path m_root, m_program;
};

TEST_F(FileTypesTest, WritesMimeAndDesktopEntriesOnceAndOnlyInsideTheUserFolders)
{
    const std::string home = (m_root / "data").string();
    EnvGuard config("XDG_CONFIG_HOME", (m_root / "config").string());
    auto types = KOSParseFileTypes(u"ink:1,../../evil,a*b");
    std::u16string target = m_program.u16string();
    EXPECT_TRUE(KOSRegisterFileTypes(target, u"Notebook $1", types, home));

    const std::string mime = Read(m_root / "data/mime/packages/kavra-Notebook__1.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.ink\"/>"), std::string::npos);
    EXPECT_NE(mime.find("type=\"application/x-kavra-Notebook__1.ink\""), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.a[*]b\"/>"), std::string::npos);
    const std::string desktop = Read(m_root / "data/applications/kavra-Notebook__1.desktop");
    EXPECT_NE(desktop.find("Exec=\"" + m_program.string() + "\" %f\n"), std::string::npos);
    EXPECT_NE(desktop.find("Name=Notebook $1\n"), std::string::npos);
    EXPECT_NE(Read(m_root / "config/mimeapps.list")
                  .find("application/x-kavra-Notebook__1.ink=kavra-Notebook__1.desktop;\n"),
              std::string::npos);
    // Nothing was written outside the user's data and config folders.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        if (!entry.is_regular_file() || entry.path() == m_program) continue;
        const std::string path = entry.path().string();
        EXPECT_TRUE(path.rfind((m_root / "data").string(), 0) == 0 || path.rfind((m_root / "config").string(), 0) == 0)
            << path;
        ++files;
    }
    EXPECT_GE(files, 3u);
    // The same association again changes nothing.
    EXPECT_FALSE(KOSRegisterFileTypes(target, u"Notebook $1", types, home));
}

TEST_F(FileTypesTest, TypesTheMachineHandlesGetNoEntriesOfTheUser)
{
    const std::string home = (m_root / "data").string();
    EnvGuard config("XDG_CONFIG_HOME", (m_root / "config").string());
    EnvGuard machine("XDG_DATA_DIRS", (m_root / "machine").string());
    const auto types = KOSParseFileTypes(u"ink");
    const std::u16string target = m_program.u16string();
    ASSERT_TRUE(KOSRegisterFileTypes(target, u"Notebook", types, home)) << "before the package's entries";
    ASSERT_TRUE(fs::exists(m_root / "data/applications/kavra-Notebook.desktop"));

    // A package's entry for the type (the machine's database writes it in lower case).
    fs::create_directories(m_root / "machine/applications");
    std::ofstream(m_root / "machine/applications/mimeinfo.cache")
        << "[MIME Cache]\napplication/x-kavra-notebook.ink=kavra-notebook.desktop;\n";
    EXPECT_TRUE(KOSRegisterFileTypes(target, u"Notebook", types, home)) << "the user's entries are removed";
    EXPECT_FALSE(fs::exists(m_root / "data/applications/kavra-Notebook.desktop"));
    EXPECT_FALSE(fs::exists(m_root / "data/mime/packages/kavra-Notebook.xml"));
    EXPECT_EQ(Read(m_root / "config/mimeapps.list").find("kavra-Notebook.desktop"), std::string::npos);
    EXPECT_FALSE(KOSRegisterFileTypes(target, u"Notebook", types, home)) << "and not written again";
    EXPECT_FALSE(fs::exists(m_root / "data/applications/kavra-Notebook.desktop"));
}

TEST_F(FileTypesTest, NothingIsWrittenForAMissingProgram)
{
    const std::string home = (m_root / "data").string();
    EXPECT_FALSE(KOSRegisterFileTypes(u"/no/such/program", u"X", KOSParseFileTypes(u"x"), home));
    EXPECT_FALSE(fs::exists(m_root / "data"));
}

} // namespace
