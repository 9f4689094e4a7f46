#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kom/KOMObject.h"

namespace {

using WorkerTest = ManagerTest;

// The bytes this process has written through system calls so far.
uint64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

void AddNamed(KSAGalleryManager& manager, const char16_t* name, const char16_t* folder, const KSAStringSet& keywords)
{
    KDKPtr<KOMObject> picture;
    ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png"), 0, &picture));
    KDKPtr<KOSString> text;
    KDKObjectFactory->CreateString(name, &text);
    picture->SetMetaData(u"NAME", text.Get(), 7);
    KDKPtr<KSAGalleryItem> item;
    ASSERT_TRUE(KSAGalleryItem::CreateFromObject(&manager, &item, picture.Get(), 0, folder, manager.DataFolder()));
    item->SetKeywords(keywords);
    // Items of equal content would merge: the keyword set differs, the signature does not, so
    // each is filed without the signature map (as a loaded index files them).
    manager.InsertItem(item.Get(), true);
}

TEST_F(WorkerTest, OnlyTheLatestSearchShowsItsResults)
{
    Make();
    AddNamed(*manager, u"Black cat", u"\\Gallery\\A", {});
    AddNamed(*manager, u"Dog", u"\\Gallery\\A", {u"CATalogue"});
    AddNamed(*manager, u"Hound", u"\\Gallery\\B", {u"dog"});
    manager->SelectFolder(u"\\Gallery");
    manager->Search(u"CAT");
    manager->Search(u"dOG");
    manager->StopWorker();
    manager->RunPostedCalls();
    std::vector<std::u16string> names;
    for (const auto& item : views.results) names.push_back(item->GetDisplayName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Dog", u"Hound"}));
    EXPECT_EQ(views.enabledPanes & (KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT),
              KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT);

    // Clearing the text shows the current folder again.
    views.shownFolder.clear();
    manager->Search(u"");
    EXPECT_EQ(views.shownFolder, u"\\Gallery");
}

TEST_F(WorkerTest, FilesDroppedDuringAJobImportAfterItInOneJob)
{
    Make();
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> posted{false};
    // As every job ends: its end is posted as its last act, and its thread is still on its way
    // out (here for a while) when the main thread runs the call.
    ASSERT_TRUE(manager->StartWorker(u"busy", [&] {
        {
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return release; });
        }
        manager->PostCall([&] { manager->OnJobDone(); });
        posted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }));
    EXPECT_EQ(views.closeStates, (std::vector<bool>{false}));
    EXPECT_FALSE(manager->ImportFiles({U16(Path("missing-a.kcf"))}));
    EXPECT_FALSE(manager->ImportFiles({U16(Path("missing-b.kcf"))}));
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    released.notify_all();
    while (!posted) std::this_thread::yield();
    EXPECT_EQ(views.closeStates.back(), false); // not before OnJobDone
    manager->RunPostedCalls();
    // The queued import started a new job at once (which, on missing files, may already have
    // ended and been run here too).
    ASSERT_GE(views.closeStates.size(), 3u);
    EXPECT_EQ(std::vector<bool>(views.closeStates.begin(), views.closeStates.begin() + 3),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(views.busy, (std::vector<std::u16string>{u"busy", u"STR_IMPORTING_GALLERY"}));
    manager->StopWorker();
    manager->RunPostedCalls();
    // One job for both files: the first cannot be opened, so the job ends with one message and
    // one job-done, after which the close button is on again.
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_INVALID_FILE_MESSAGE STR_INVALID_NOT_ARCHIVE"}));
    EXPECT_EQ(views.closeStates.back(), true);
    EXPECT_FALSE(manager->IsWorking());
}

TEST_F(WorkerTest, ProgressTexts)
{
    Make();
    const uint32_t shown = KSAGalleryManager::ShownPercent();
    manager->ShowProgress(shown); // the percentage shown last is not written again
    EXPECT_TRUE(views.statusTexts.empty());
    manager->ShowProgress(shown == 42 ? 43 : 42);
    ASSERT_EQ(views.statusTexts.size(), 1u);
    manager->ShowProgress(shown == 42 ? 43 : 42);
    EXPECT_EQ(views.statusTexts.size(), 1u);

    // Reported from the worker side: done / total, truncated.
    manager->SetProgressTotal(3);
    manager->ReportProgress(1);
    manager->RunPostedCalls();
    EXPECT_EQ(KSAGalleryManager::ShownPercent(), 33u);

    views.statusTexts.clear();
    const struct {
        int32_t phase;
        const char16_t* text;
    } stages[] = {{1, u"STR_IMPORTING_CONTENT_PACK"}, {2, u"STR_IMPORTING_ASSETS"}, {3, u"STR_IMPORTING_FACTS"},
                  {4, u"STR_IMPORTING_TRANSLATIONS"}, {5, u"STR_REMOVING_CONTENT_PACK"}};
    for (const auto& stage : stages) {
        KIC_IMPORT_PROGRESS record{stage.phase, 12.9, u"Animals", 1, 2};
        EXPECT_TRUE(manager->ShowPackProgress(record));
        EXPECT_EQ(views.statusTexts.back(), stage.text);
    }
    KIC_IMPORT_PROGRESS unknown{6, 0, u"Animals", 0, 0};
    EXPECT_FALSE(manager->ShowPackProgress(unknown));
    EXPECT_EQ(views.statusTexts.size(), 5u);
}

TEST_F(WorkerTest, ShutdownReleasesAJobWaitingForTheMainThread)
{
    Make();
    std::atomic<bool> waited{false};
    // A job that waits for a call on the main thread, as the pack progress does, while the main
    // thread is closing the program.
    ASSERT_TRUE(manager->StartWorker(u"", [&] {
        const uint64_t id = manager->PostCall([] {});
        manager->WaitForCall(id);
        waited = true;
        return true;
    }));
    manager->Shutdown();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(manager->IsWorking());
}

} // namespace

namespace {

TEST_F(WorkerTest, ClosingDuringAnImportStopsItQuietly)
{
    Make();
    // A collection of 3,000 folders: long enough to be running when the program closes.
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(Path("many.kcf")).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (int i = 0; i < 3000; ++i) {
            const std::string xml = "<?xml version=\"1.0\" ?><GALLERY VERSION=\"3,00,0,0\"><FOLDER ATTRIBUTES=\"0x0\">"
                                    "<FOLDERS><FOLDER><![CDATA[[GALLERY]\\F" +
                                    std::to_string(i) + "]]></FOLDER></FOLDERS></FOLDER></GALLERY>";
            ASSERT_TRUE(zip->OpenEntry(U16(std::to_string(i) + ".xml").c_str()));
            uint32_t done = 0;
            zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), &done);
            zip->CloseEntry();
        }
        ASSERT_TRUE(zip->Close());
    }
    ASSERT_TRUE(manager->ImportFiles({U16(Path("many.kcf"))}));
    const auto closing = std::chrono::steady_clock::now();
    manager->Shutdown();
    // A functional bound, far above what the close takes: it does not wait for the import's end.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    EXPECT_FALSE(manager->IsWorking());
    EXPECT_TRUE(views.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(Data("import")));
    // It stopped before the end: not every folder was made.
    size_t folders = 0;
    for (const auto& item : manager->Items()) folders += item->IsFolder() && !item->IsBuiltIn();
    EXPECT_LT(folders, 3001u);
}

// Closing while a large entry is unpacked stops within that entry: the rest of it is not written.
TEST_F(WorkerTest, ClosingDuringALargeEntryStopsWithinIt)
{
    constexpr uint32_t kMiB = 1u << 20;
    constexpr uint32_t kEntryMiB = 192;
    static_assert(uint64_t{kEntryMiB} * kMiB < KSA_IMPORT_MAX_ENTRY_BYTES);
    Make();
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(Path("large.kcf")).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        zip->SetCompressionLevel(1);
        ASSERT_TRUE(zip->OpenEntry(u"0.ink"));
        const std::string block(kMiB, '\0');
        for (uint32_t i = 0; i < kEntryMiB; ++i) {
            uint32_t done = 0;
            ASSERT_TRUE(zip->Write(block.data(), 1, kMiB, &done));
        }
        zip->CloseEntry();
        ASSERT_TRUE(zip->Close());
    }
    const uint64_t before = BytesWritten();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("large.kcf"))}));
    // Closed as soon as the entry's file has begun.
    uint64_t begun = 0;
    for (int i = 0; i < 20000 && begun == 0; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Data("import"), error))
            if (entry.is_regular_file(error) && entry.file_size(error) > 0 && !error) begun = entry.file_size(error);
        if (begun == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(begun, 0u) << "the entry was never unpacked";
    if (begun > kEntryMiB * kMiB / 2) GTEST_SKIP() << "the worker had unpacked half the entry before the close";
    manager->Shutdown();
    const uint64_t written = BytesWritten() - before;
    EXPECT_LT(written, begun + kEntryMiB * kMiB / 4) << "the entry went on being unpacked after the close";
    EXPECT_FALSE(manager->IsWorking());
    EXPECT_FALSE(std::filesystem::exists(Data("import")));
}

} // namespace
