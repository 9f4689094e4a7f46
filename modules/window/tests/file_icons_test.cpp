// The desktop's file icons: the MIME type from the glob lists, the icon names of a type and the
// PNG of the size nearest 32 from the icon themes, read from a small fixture in place of the
// system's data folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "FramekitTest.h"
#include "KWSFileIcons.h"
#include "KWSWindowSystemImpl.h"
#include "kgs/KGSImage.h"
#include "kpl/text.h"

namespace {

// Points the XDG data folders and HOME at the fixture (and an empty home) for the test's life.
class FileIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        m_home = ::testing::TempDir() + "iconhome.XXXXXX";
        ASSERT_NE(mkdtemp(m_home.data()), nullptr);
        setenv("XDG_DATA_DIRS", KAVRA_FILE_ICON_FIXTURE, 1);
        setenv("XDG_DATA_HOME", (m_home + "/share").c_str(), 1);
        setenv("HOME", m_home.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::filesystem::remove_all(m_home);
    }
    static std::string Fixture(const std::string& rest) { return std::string(KAVRA_FILE_ICON_FIXTURE) + "/" + rest; }

    std::string m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class IconServices final : public KWSWindowSystemImpl {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0) delete this;
        return count;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    ~IconServices() override = default;
    uint32_t m_count = 1;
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
    KDKPtr<IconServices> system;
    system.Attach(new IconServices);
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
