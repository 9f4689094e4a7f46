// The locale view of a file system.
#include <algorithm>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "KOSFileSystemImpl.h"
#include "SdkTest.h"
#include "kdk/KDKObjectModelFileSystem.h"

namespace {

class LocaleFileSystemTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        // A folder of this test's own: test cases run in parallel processes.
        std::string made = ::testing::TempDir() + "kdk_locale_fs.XXXXXX";
        ASSERT_NE(mkdtemp(made.data()), nullptr);
        folder = made;
        for (const char* name : {"help.htm", "help[fr].htm", "help[en_us].htm", "other.txt"})
            std::ofstream(folder / name) << name;
        std::filesystem::create_directories(folder / "pics[de_de]");
        std::filesystem::create_directories(folder / "pics[de]");
        const std::string path = folder.string();
        const std::u16string wide(path.begin(), path.end());
        wrapped.Attach(KOSFileSystemImpl::Create(nullptr));
        ASSERT_TRUE(wrapped->ChangeDirectoryPath(wide.c_str()));
    }
    void TearDown() override
    {
        wrapped.Release();
        std::filesystem::remove_all(folder);
        SdkTest::TearDown();
    }
    KDKPtr<KOSFileSystem> View(const char16_t* locale)
    {
        KDKPtr<KOSFileSystem> view;
        view.Attach(new KDKLocaleFileSystem(wrapped.Get(), locale));
        return view;
    }
    static std::vector<std::u16string> Names(KOSList* list)
    {
        std::vector<std::u16string> out;
        KDKPtr<KOSEnumeration> items;
        list->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            out.emplace_back(static_cast<KOSString*>(static_cast<KOSObject*>(item))->GetBuffer());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::filesystem::path folder;
    KDKPtr<KOSFileSystem> wrapped;
};

TEST_F(LocaleFileSystemTest, ScoresOfTags)
{
    KDKPtr<KDKLocaleFileSystem> view;
    view.Attach(new KDKLocaleFileSystem(wrapped.Get(), u"de_at"));
    struct Case {
        const char16_t* tag;
        int score;
    } cases[] = {{u"de_at", 4}, {u"de", 3}, {u"de_de", 2}, {u"xx_de_yy", 2}, {u"en_us", 1}, {u"fr", 0}, {u"", 0}};
    for (auto c : cases) EXPECT_EQ(view->Score(c.tag), c.score) << std::string(c.tag, c.tag + std::char_traits<char16_t>::length(c.tag));
}

TEST_F(LocaleFileSystemTest, ListingsKeepTheBestEntryOfEachBaseName)
{
    auto view = View(u"fr_ca");
    KDKPtr<KOSList> files, folders;
    ASSERT_TRUE(view->GetFiles(nullptr, &files, 0));
    EXPECT_EQ(Names(files.Get()), (std::vector<std::u16string>{u"help[fr].htm", u"other.txt"}));
    auto german = View(u"de_at");
    ASSERT_TRUE(german->GetDirectories(nullptr, &folders, 0));
    EXPECT_EQ(Names(folders.Get()), (std::vector<std::u16string>{u"pics[de]"}));
    ASSERT_TRUE(german->GetFiles(nullptr, &files, 0));
    EXPECT_EQ(Names(files.Get()), (std::vector<std::u16string>{u"help[en_us].htm", u"other.txt"}));
}

TEST_F(LocaleFileSystemTest, OperationsTranslateBaseNames)
{
    auto view = View(u"fr_ca");
    EXPECT_TRUE(view->RemoveFile(u"help.htm"));
    EXPECT_FALSE(std::filesystem::exists(folder / "help[fr].htm"));
    EXPECT_TRUE(std::filesystem::exists(folder / "help.htm"));
    uint32_t attributes = 0;
    auto german = View(u"de");
    ASSERT_TRUE(german->GetAttributes(u"pics", &attributes)) << "no such file: the folder is found";
    EXPECT_NE(attributes & KOS_FILE_FOLDER, 0u);
    EXPECT_TRUE(german->CopyFile(u"other.txt", u"copy.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "copy.txt"));
    EXPECT_TRUE(german->RemoveFile(u"missing[xx].txt")) << "bracketed names are used as they are";

    // A file of the base name is found even untagged: a folder variant does not replace it.
    std::ofstream(folder / "plain.txt") << "plain";
    std::filesystem::create_directories(folder / "plain.txt[de]");
    ASSERT_TRUE(german->GetAttributes(u"plain.txt", &attributes));
    EXPECT_EQ(attributes & KOS_FILE_FOLDER, 0u);
}

} // namespace
