// The desktop's file icons: the MIME type from the glob lists, the icon names of a type and the
// PNG of the size nearest 32 from the icon themes, read from a small fixture in place of the
// system's data folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FramekitTest.h"
#include "KWSFileIcons.h"
#include "TestEnvironment.h"
#include "WindowSystemServices.h"
#include "kgs/KGSImage.h"
#include "kpl/text.h"

namespace {

// Points the XDG data folders and HOME at the fixture (and an empty home) for the test's life.
class FileIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = ::testing::TempDir() + "iconhome.XXXXXX";
        ASSERT_NE(mkdtemp(m_home.data()), nullptr);
        m_env.push_back(std::make_unique<EnvGuard>("XDG_DATA_DIRS", KAVRA_FILE_ICON_FIXTURE));
        m_env.push_back(std::make_unique<EnvGuard>("XDG_DATA_HOME", m_home + "/share"));
        m_env.push_back(std::make_unique<EnvGuard>("HOME", m_home));
    }
    void TearDown() override
    {
        m_env.clear();
        std::filesystem::remove_all(m_home);
    }
    static std::string Fixture(const std::string& rest) { return std::string(KAVRA_FILE_ICON_FIXTURE) + "/" + rest; }

    std::string m_home;
    std::vector<std::unique_ptr<EnvGuard>> m_env;
};

} // namespace

TEST_F(FileIcons, TheTypeComesFromTheBestMatchingGlob)
{
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"plan.lesson", "text/x-kavra-lesson"},
        {"PLAN.LESSON", "text/x-kavra-lesson"},     // globs ignore case by default
        {"notes.lesson.txt", "text/x-kavra-lesson"}, // the heavier glob wins over *.txt
        {"notes.txt", "text/plain"},
        {"data.KC", "application/x-kavra-case"},
        {"data.kc", ""}, // a case-sensitive glob
        {"README", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KWSMimeTypeOfName(c.name), c.type) << c.name;
}

TEST_F(FileIcons, IconNamesAndTheNearestSize)
{
    const std::vector<std::string> names = KWSIconNamesOfType("application/x-kavra-binary");
    const std::vector<std::string> expected{"application-x-kavra-binary", "application-x-generic"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(KWSFindIconFile("text-x-kavra-lesson", 32), Fixture("icons/hicolor/32x32/mimetypes/text-x-kavra-lesson.png"));
    EXPECT_EQ(KWSFindIconFile("text-x-kavra-lesson", 16), Fixture("icons/hicolor/16x16/mimetypes/text-x-kavra-lesson.png"));
    // Only a 48 pixel picture: the nearest is taken.
    EXPECT_EQ(KWSFindIconFile("application-x-generic", 32),
              Fixture("icons/hicolor/48x48/mimetypes/application-x-generic.png"));
    EXPECT_EQ(KWSFindIconFile("no-such-icon", 32), "");
    EXPECT_EQ(KWSFindIconFile("../hicolor/32x32/places/folder", 32), "");
}

TEST_F(FileIcons, TheWindowSystemHandsOutTheTypesIconAsAnImage)
{
    ServicesHolder system;
    const std::string folder = m_home + "/files";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/week 1.lesson") << "x";
    std::ofstream(folder + "/tool.kbin") << "x";
    std::ofstream(folder + "/plain") << "x";

    KDKPtr<KGSImage> image;
    ASSERT_TRUE(system->GetFileIcon(kpl::FromUtf8(folder + "/week 1.lesson").c_str(), &image));
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 32u);
    EXPECT_EQ(image->GetHeight(), 32u);
    image.Release();
    // The type has no picture of its own: its generic icon.
    ASSERT_TRUE(system->GetFileIcon(kpl::FromUtf8(folder + "/tool.kbin").c_str(), &image));
    EXPECT_EQ(image->GetWidth(), 48u);
    image.Release();
    ASSERT_TRUE(system->GetFileIcon(kpl::FromUtf8(folder).c_str(), &image));
    EXPECT_EQ(image->GetWidth(), 32u);
    image.Release();
    EXPECT_FALSE(system->GetFileIcon(kpl::FromUtf8(folder + "/plain").c_str(), &image));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(system->GetFileIcon(u"", &image));
}

TEST_F(FileIcons, AProgramHasTheIconOfTheDesktopEntryThatStartsIt)
{
    ServicesHolder system;
    const std::string bin = m_home + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(m_home + "/share/applications");
    std::ofstream(bin + "/program") << "#!/bin/sh\n";
    std::filesystem::permissions(bin + "/program", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(bin + "/program", bin + "/linked");
    std::ofstream(bin + "/other") << "#!/bin/sh\n";
    std::filesystem::permissions(bin + "/other", std::filesystem::perms::owner_all);
    // The entry names the program through a link on the PATH; another entry starts another one.
    std::ofstream(m_home + "/share/applications/program.desktop")
        << "[Desktop Entry]\nType=Application\nName=P\nExec=linked %F\nIcon=text-x-kavra-lesson\n";
    std::ofstream(m_home + "/share/applications/other.desktop")
        << "[Desktop Entry]\nType=Application\nName=O\nTryExec=" + bin + "/nothing\nExec=" + bin +
               "/other\nIcon=folder\n";
    EnvGuard path("PATH", bin);

    EXPECT_EQ(KWSIconNamesOfProgram(bin + "/program"), std::vector<std::string>{"text-x-kavra-lesson"});
    EXPECT_EQ(KWSIconNamesOfProgram(bin + "/other"), std::vector<std::string>{}) << "its TryExec leads elsewhere";
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(system->GetFileIcon(kpl::FromUtf8(bin + "/program").c_str(), &image));
    EXPECT_EQ(image->GetWidth(), 32u);
    image.Release();
    EXPECT_FALSE(system->GetFileIcon(kpl::FromUtf8(bin + "/other").c_str(), &image));
}

TEST_F(FileIcons, ThemeIndexesListSizedUnscaledDirectoriesOnly)
{
    std::istringstream in("[Icon Theme]\r\nDirectories=32x32/apps,16x16/apps@2,48x48/apps,unsized\nInherits=Base,hicolor\n"
                          "[32x32/apps]\nSize=32\n[16x16/apps@2]\nScale=2\nSize=16\n[48x48/apps]\nSize=48\n[unsized]\n"
                          "[64x64/apps]\nSize=64\n");
    const KWS_ICON_THEME theme = KWSParseIconTheme(in);
    ASSERT_EQ(theme.directories.size(), 2u); // 64x64 is not listed, the @2 one is scaled
    EXPECT_EQ(theme.directories[0].name, "32x32/apps");
    EXPECT_EQ(theme.directories[1].size, 48);
    EXPECT_EQ(theme.inherits, (std::vector<std::string>{"Base", "hicolor"}));
}
