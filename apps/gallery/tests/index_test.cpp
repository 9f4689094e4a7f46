#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kom/KOMObject.h"

namespace {

class IndexTest : public ManagerTest {
protected:
    std::string Index() const { return install + "/system/app_gallery/gallery.dat"; }

    // A gallery of one folder and one picture, written and its manager gone (which saves).
    void MakeGallery()
    {
        Make({}, false);
        manager->EnsureFolder(u"\\Gallery\\Animals");
        KDKPtr<KOMObject> picture;
        ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
        KDKPtr<KSAGalleryItem> cat;
        ASSERT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &cat, picture.Get(), 0, u"\\Gallery\\Animals",
                                                     manager->DataFolder()));
        cat->SetName(u"Cat");
        ASSERT_TRUE(cat->Save());
        ASSERT_TRUE(manager->AddItem(cat.Get(), true));
        manager.reset();
    }

    // A new manager that loads the gallery directly (as the install pass runs the job).
    std::vector<std::u16string> Load()
    {
        Make({}, false);
        manager->LoadGalleryJob();
        std::vector<std::u16string> names;
        for (const auto& item : manager->Items())
            if (!item->IsBuiltIn()) names.push_back(item->IsFolder() ? *item->GetFolders().begin() : item->GetDisplayName());
        return names;
    }
};

TEST_F(IndexTest, WrittenAtExitAndReadAtStart)
{
    MakeGallery();
    const std::string bytes = ReadBytes(Index());
    // Locale length with its 0, the locale, then two records.
    ASSERT_GE(bytes.size(), 8u);
    const uint32_t units = static_cast<uint8_t>(bytes[0]);
    EXPECT_EQ(bytes.substr(4 + 2 * units - 2, 2), std::string(2, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(bytes[4 + 2 * units]), 2u);
    EXPECT_EQ(Load(), (std::vector<std::u16string>{u"\\Gallery\\Animals", u"Cat"}));
    // The index was used: it is still there (nothing was rewritten while loading).
    EXPECT_TRUE(std::filesystem::exists(Index()));
}

TEST_F(IndexTest, AnInvalidIndexFallsBackToTheDescriptions)
{
    MakeGallery();
    const std::string good = ReadBytes(Index());
    const uint32_t units = static_cast<uint8_t>(good[0]);
    std::string otherLocale = good;
    otherLocale[4] = 'x'; // the locale's first letter
    std::string shortRecord = good.substr(0, good.size() - 3);
    std::string hugeLocale = good;
    hugeLocale.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
    std::string hugeCount = good;
    hugeCount.replace(4 + 2 * units, 4, std::string("\xff\xff\xff\xff", 4));
    struct Case {
        const char* what;
        std::string bytes;
        bool extraDescription;
    };
    const Case cases[] = {{"another locale", otherLocale, false},
                          {"a short record", shortRecord, false},
                          {"a locale length beyond the file", hugeLocale, false},
                          {"a count beyond the file", hugeCount, false},
                          {"one more description", good, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Index(), c.bytes);
        if (c.extraDescription) std::filesystem::copy_file(Data("animals-folder.xml"), Data("zoo-folder.xml"));
        // Nothing is allocated for what the file cannot hold: the peak memory stays where it was.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::vector<std::u16string> names = Load();
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024); // kilobytes
        std::sort(names.begin(), names.end());
        // The scan finds what is on disk; the bad index is gone.
        EXPECT_EQ(names.size(), 2u);
        EXPECT_NE(std::find(names.begin(), names.end(), u"Cat"), names.end());
        EXPECT_FALSE(std::filesystem::exists(Index()));
        manager.reset(); // writes a good index again
        std::filesystem::remove(Data("zoo-folder.xml"));
    }
}

TEST_F(IndexTest, ASaveAfterLoadingDiscardsTheIndex)
{
    MakeGallery();
    Load();
    // One description saved, then the run is killed: the index must not describe the old state.
    KDKPtr<KSAGalleryItem> cat(manager->Items().back().Get());
    cat->SetKeywords({u"pet"});
    ASSERT_TRUE(cat->Save());
    EXPECT_FALSE(std::filesystem::exists(Index()));
}

// A run killed part-way through writing the index (here by the file-size limit's signal) leaves
// the previous index whole, and the next run reads it.
TEST_F(IndexTest, ARunKilledWhileWritingKeepsThePreviousIndex)
{
    MakeGallery();
    const std::string good = ReadBytes(Index());
    ASSERT_GT(good.size(), 16u);
    Load();
    const pid_t writer = fork();
    if (writer == 0) {
        const rlimit limit{good.size() / 2, good.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        manager->SaveIndex();
        _exit(0); // not killed: the parent fails the test
    }
    ASSERT_GT(writer, 0);
    int status = 0;
    for (int waited = 0; waitpid(writer, &status, WNOHANG) == 0; ++waited) {
        if (waited == 3000) {
            kill(writer, SIGKILL);
            waitpid(writer, &status, 0);
            FAIL() << "the writer did not end";
        }
        usleep(10000);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(ReadBytes(Index()), good);
    manager.reset();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(install + "/system/app_gallery"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(Load(), (std::vector<std::u16string>{u"\\Gallery\\Animals", u"Cat"}));
    EXPECT_EQ(ReadBytes(Index()), good) << "the index was read, not rebuilt";
    EXPECT_EQ(left, (std::vector<std::string>{"gallery.dat"})) << "nothing written beside the index";
}

TEST_F(IndexTest, DamagedDescriptionsAreSetAside)
{
    MakeGallery();
    std::filesystem::remove(Index());
    WriteBytes(Data("broken.xml"), "<GALLERY VERSION=\"3,00,0,0\"><IMAGE NAME=\"x\"");
    WriteBytes(Data("broken.ink"), "content");
    const std::vector<std::u16string> names = Load();
    EXPECT_EQ(names.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(Data("broken.xml")));
    EXPECT_EQ(ReadBytes(Data("damaged/broken.xml")), "<GALLERY VERSION=\"3,00,0,0\"><IMAGE NAME=\"x\"");
    EXPECT_EQ(ReadBytes(Data("damaged/broken.ink")), "content");
}

TEST_F(IndexTest, AnOldGalleryIsMovedAsideAndImported)
{
    // An old catalog with one picture file, and one entry that points outside its folder.
    std::filesystem::create_directories(install + "/gallery-data/pictures");
    {
        Make({}, false);
        KDKPtr<KOMObject> picture;
        ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
        ASSERT_EQ(SaveDocumentAsInk(U16(install + "/gallery-data/pictures/sun.ink"), picture.Get()), 0u);
        manager.reset();
        std::filesystem::remove_all(install + "/system/app_gallery");
    }
    WriteBytes(install + "/secret.ink", "not to be read");
    WriteBytes(install + "/gallery-data/index.xml",
               "<?xml version=\"1.0\" ?><CATALOG VERSION=\"2,50,0,0\">"
               "<PICTURE NAME=\"Sun\" LOCATION=\"pictures\\sun.ink\" CATALOG=\"kavra Content\" ATTRIBUTES=\"0x10\"/>"
               "<PICTURE NAME=\"Away\" LOCATION=\"..\\secret.ink\" CATALOG=\"kavra Content\"/>"
               "</CATALOG>");
    Make({}, false);
    EXPECT_TRUE(manager->Install());
    std::vector<std::u16string> names;
    uint32_t attributes = 0;
    for (const auto& item : manager->Items())
        if (!item->IsFolder()) {
            names.push_back(item->GetDisplayName());
            attributes = item->GetAttributes();
        }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Sun"}));
    EXPECT_EQ(attributes, 0x10u);
    EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/upgrade"));
    EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/index.xml"));
    EXPECT_TRUE(std::filesystem::exists(install + "/secret.ink"));
}

TEST_F(IndexTest, ACurrentGalleryIsLeftAlone)
{
    std::filesystem::create_directories(install + "/gallery-data");
    WriteBytes(install + "/gallery-data/index.xml", "<?xml version=\"1.0\" ?><CATALOG VERSION=\"3,0,0,0\"/>");
    Make({}, false);
    EXPECT_TRUE(manager->Install());
    EXPECT_TRUE(std::filesystem::exists(install + "/gallery-data/index.xml"));
    EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/upgrade"));
}

} // namespace
