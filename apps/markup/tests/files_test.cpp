// Where markups are saved: time-stamped names in the user's data folder, never replacing an
// earlier markup of the same second.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KOSFileSystemImpl.h"
#include "KSAMarkupFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr KOS_DATETIME kStart{2011, 3, 1, 7, 14, 5, 9, 250};

std::string Utf8(const std::u16string& text) { return fs::path(text).string(); }

class MarkupFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = (fs::temp_directory_path() / "kavra-markup-files.XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        folder = root;
        const char* old = getenv("XDG_DATA_HOME");
        if (old != nullptr) saved = old, hadSaved = true;
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        fs::create_directories(folder + "/install");
        files = KOSFileSystemImpl::Create(fs::path(folder + "/install").u16string().c_str());
        ASSERT_NE(files, nullptr);
    }
    void TearDown() override
    {
        if (files != nullptr) files->Release();
        if (hadSaved) setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        fs::remove_all(folder);
    }

    std::string folder, saved;
    bool hadSaved = false;
    KOSFileSystemImpl* files = nullptr;
};

} // namespace

TEST(MarkupFileName, MonthDayYearTimeThenTheNumberFromTwoOn)
{
    const struct {
        KOS_DATETIME time;
        uint32_t n;
        const char16_t* name;
    } cases[] = {
        {kStart, 1, u"03_07_2011_14_05_09.ink"},
        {kStart, 0, u"03_07_2011_14_05_09.ink"},
        {kStart, 2, u"03_07_2011_14_05_09_2.ink"},
        {{2026, 12, 2, 31, 0, 0, 0, 0}, 11, u"12_31_2026_00_00_00_11.ink"},
    };
    for (const auto& c : cases) EXPECT_EQ(KSAMarkupFileName(c.time, c.n), c.name) << c.n;
}

TEST_F(MarkupFilesTest, NewMarkupsGoToTheUsersDataFolderAndNeverReplaceAnEarlierOne)
{
    const std::string markups = folder + "/data/kavra/markups";
    // The folder is made on the first markup, under the user's data folder (not the install).
    const std::u16string first = KSANewMarkupPath(files, kStart);
    EXPECT_EQ(Utf8(first), markups + "/03_07_2011_14_05_09.ink");
    EXPECT_TRUE(fs::is_directory(markups));
    EXPECT_FALSE(fs::exists(folder + "/install/markups"));
    // Until it is written the same name is offered again.
    EXPECT_EQ(KSANewMarkupPath(files, kStart), first);

    // A markup of the same second gets the next free number.
    std::ofstream(Utf8(first)) << "first";
    const std::u16string second = KSANewMarkupPath(files, kStart);
    EXPECT_EQ(Utf8(second), markups + "/03_07_2011_14_05_09_2.ink");
    std::ofstream(Utf8(second)) << "second";
    EXPECT_EQ(Utf8(KSANewMarkupPath(files, kStart)), markups + "/03_07_2011_14_05_09_3.ink");
    // Another second starts again without a number.
    KOS_DATETIME later = kStart;
    later.second = 10;
    EXPECT_EQ(Utf8(KSANewMarkupPath(files, later)), markups + "/03_07_2011_14_05_10.ink");
}

TEST_F(MarkupFilesTest, NoPathWhenTheFolderCannotBeMade)
{
    // A file where the folder "kavra" should be.
    fs::create_directories(folder + "/data");
    std::ofstream(folder + "/data/kavra") << "in the way";
    EXPECT_TRUE(KSANewMarkupPath(files, kStart).empty());
    EXPECT_TRUE(KSANewMarkupPath(nullptr, kStart).empty());
}
