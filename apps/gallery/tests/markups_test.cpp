#include <condition_variable>
#include <mutex>

#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "StandInApplications.h"
#include "kom/KOMObject.h"

namespace {

class MarkupsTest : public ManagerTest {
protected:
    // A notebook file of one page holding the picture, as the markup program saves one.
    std::string Notebook(const char* png)
    {
        std::filesystem::create_directories(Path("made"));
        KDKPtr<KOMObject> picture;
        EXPECT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/" + png), 0, &picture));
        KDKPtr<KSAGalleryItem> item;
        EXPECT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, picture.Get(), 0, u"\\Gallery",
                                                     U16(Path("made/"))));
        return Path("made/" + U8(item->GetContentFileName()));
    }
    std::string Markups(const std::string& name) const { return U8(manager->MarkupsFolder()) + name; }

    std::vector<KDKPtr<KSAGalleryItem>> MarkupItems()
    {
        std::vector<KDKPtr<KSAGalleryItem>> items;
        for (const auto& item : manager->Items())
            if (item->GetKind() == KSA_ITEM_MARKUP) items.push_back(item);
        return items;
    }
};

TEST_F(MarkupsTest, ATimeTitledFileBecomesAMarkup)
{
    Make();
    std::filesystem::copy_file(Notebook("cat.png"), Markups("03_14_2011_09_26_53.ink"));
    WriteBytes(Markups("junk.ink"), "not a notebook");
    std::filesystem::copy_file(Notebook("dog.png"), Markups("99_99_2011_09_26_53.ink"));
    manager->ImportMarkups();
    const auto items = MarkupItems();
    ASSERT_EQ(items.size(), 2u);
    std::vector<std::u16string> names{items[0]->GetDisplayName(), items[1]->GetDisplayName()};
    const std::u16string made = FormatLocalTime(KOS_DATETIME{2011, 3, 0, 14, 9, 26, 53, 0});
    ASSERT_FALSE(made.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), made), names.end());
    // A title that is not a date names the markup with the present time.
    KOS_DATETIME now{};
    KDKSystem->GetLocalTime(&now);
    const std::u16string year = U16(std::to_string(now.year));
    EXPECT_TRUE(names[0].find(year) != std::u16string::npos || names[1].find(year) != std::u16string::npos);
    for (const auto& item : items) EXPECT_EQ(item->GetFolders(), (KSAStringSet{u"\\Markups"}));
    EXPECT_FALSE(std::filesystem::exists(Markups("03_14_2011_09_26_53.ink")));
    EXPECT_FALSE(std::filesystem::exists(Markups("99_99_2011_09_26_53.ink")));
    EXPECT_TRUE(std::filesystem::exists(Markups("junk.ink")));
}

TEST_F(MarkupsTest, EditingAMarkupKeepsItsNameAndFolders)
{
    StandInApplicationManager applications;
    StandInApplication markup(u"KavraMarkup", u"Markup", {}), tools(u"KavraTools", u"Tools", {});
    applications.applications = {&markup, &tools};
    ContentTestCore::Get().root->Set(IID_KOSApplicationManager, &applications);
    KDKConnectCore(ContentTestCore::Get().root, nullptr);

    Make();
    std::filesystem::copy_file(Notebook("cat.png"), Markups("01_02_2020_10_00_00.ink"));
    manager->ImportMarkups();
    ASSERT_EQ(MarkupItems().size(), 1u);
    KDKPtr<KSAGalleryItem> notes = MarkupItems()[0];
    notes->SetName(u"Lesson notes");
    notes->CopyFolder({}, u"\\Gallery\\Notes");
    notes->SetKeywords({u"maths"});
    ASSERT_TRUE(notes->Save());
    const KSA_ITEM_SIGNATURE before = notes->GetSignature();

    views.selection = {notes};
    EXPECT_TRUE(manager->CanEditMarkup());
    manager->EditMarkupCommand();
    const std::string open = Markups(U8(KSASignatureToHex(before)) + ".ink");
    EXPECT_TRUE(std::filesystem::exists(open));
    EXPECT_EQ(markup.launches, (std::vector<std::u16string>{u"\"" + U16(open) + u"\""}));
    EXPECT_EQ(tools.launches, (std::vector<std::u16string>{u"(none)"}));
    EXPECT_FALSE(manager->CanEditMarkup()); // open for editing already

    // The markup program saves the edited page under the same name.
    std::filesystem::remove(open);
    std::filesystem::copy_file(Notebook("dog.png"), open);
    manager->ImportMarkups();
    ContentTestCore::Get().root->Forget(IID_KOSApplicationManager);
    KDKConnectCore(ContentTestCore::Get().root, nullptr);
    const auto items = MarkupItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetDisplayName(), u"Lesson notes");
    EXPECT_EQ(items[0]->GetFolders(), (KSAStringSet{u"\\Gallery\\Notes", u"\\Markups"}));
    EXPECT_EQ(items[0]->GetKeywords(), (KSAStringSet{u"maths"}));
    EXPECT_NE(items[0]->GetSignature(), before);
    EXPECT_FALSE(std::filesystem::exists(open));
    EXPECT_EQ(manager->FindSignature(before), nullptr);
}

TEST_F(MarkupsTest, AnUnknownSignatureIsANewMarkup)
{
    Make();
    std::filesystem::copy_file(Notebook("cat.png"), Markups(std::string(32, 'f') + ".ink"));
    manager->ImportMarkups();
    const auto items = MarkupItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0]->GetDisplayName().empty());
    EXPECT_EQ(items[0]->GetFolders(), (KSAStringSet{u"\\Markups"}));
}

// "IMPORT_MARKUPS" while a job runs waits for the job's end, then files the markup and shows the
// Markups folder; a gallery closing before then leaves the file for its next start.
TEST_F(MarkupsTest, ImportDuringAJobWaitsForItsEnd)
{
    Make();
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    const auto busyJob = [&] {
        release = false;
        return manager->StartWorker(u"busy", [&] {
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return release; });
            return true;
        });
    };
    const auto endJob = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        released.notify_all();
    };

    std::filesystem::copy_file(Notebook("cat.png"), Markups("03_14_2011_09_26_53.ink"));
    ASSERT_TRUE(busyJob());
    views.shownFolder.clear();
    manager->ImportMarkupsCommand();
    EXPECT_TRUE(MarkupItems().empty());
    endJob();
    manager->StopWorker();
    EXPECT_TRUE(MarkupItems().empty()) << "filed before the job was done";
    EXPECT_TRUE(views.shownFolder.empty());
    manager->OnJobDone();
    EXPECT_EQ(MarkupItems().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Markups("03_14_2011_09_26_53.ink")));
    EXPECT_EQ(views.shownFolder, u"\\Markups");

    // Once only: the next job's end files nothing more.
    std::filesystem::copy_file(Notebook("dog.png"), Markups("03_15_2011_09_26_53.ink"));
    manager->OnJobDone();
    EXPECT_EQ(MarkupItems().size(), 1u);

    // Closing during the job: the waiting command is dropped, the file stays.
    ASSERT_TRUE(busyJob());
    manager->ImportMarkupsCommand();
    endJob();
    manager->Shutdown();
    manager->OnJobDone();
    EXPECT_EQ(MarkupItems().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Markups("03_15_2011_09_26_53.ink")));
}

} // namespace
