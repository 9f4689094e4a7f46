// Saving a notebook keeps what it replaces: the file's mode, links leading to it, the previous
// file whenever a save is killed on the way, and one state of a document edited meanwhile.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "../bench/BenchNotebook.h"
#include "InkTest.h"
#include "KOMObjectCoreImpl.h"

namespace fs = std::filesystem;

namespace {

class InkSaveTest : public InkTest {
protected:
    // A document of `pages` pages, each holding one rectangle filled with `fill`.
    KDKPtr<KOMDocumentObject> Filled(uint32_t pages, uint32_t fill)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (uint32_t i = 0; i < pages; ++i) {
            KOMObject* rect = nullptr;
            EXPECT_TRUE(factory->CreateRectangle(0, 0, 10.0f + i, 10, 1, 0xFF000000, 0, fill, 255, &rect));
            KDKPtr<KOMObject> held;
            held.Attach(rect);
            KDKPtr<KOMLayerObject> layer;
            EXPECT_TRUE(factory->CreateLayer(List({rect}).Get(), &layer));
            KDKPtr<KOMPageObject> page;
            EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
            list->AddTail(page.Get());
        }
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(list.Get(), &document));
        return document;
    }
    // The fill of each page's rectangle.
    std::vector<uint32_t> Fills(KOMDocumentObject* document)
    {
        std::vector<uint32_t> fills;
        for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
            auto page = Child<KOMObject>(document, i, IID_KOMObject);
            auto layer = page.IsValid() ? Child<KOMObject>(page.Get(), 0, IID_KOMObject) : KDKPtr<KOMObject>();
            auto rect = layer.IsValid() ? Child<KOMObject>(layer.Get(), 0, IID_KOMObject) : KDKPtr<KOMObject>();
            fills.push_back(rect.IsValid() ? rect->GetFillColor() : 0);
        }
        return fills;
    }
    std::vector<fs::path> Temporaries()
    {
        std::vector<fs::path> found;
        for (auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".tmp") found.push_back(entry.path());
        return found;
    }
};

TEST_F(InkSaveTest, ASaveKeepsTheModeAndWritesThroughSymbolicLinks)
{
    const fs::path target = dir / "lesson.ink";
    ASSERT_EQ(SaveTo(Filled(1, 0xFF000001).Get(), target), 0u);
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(SaveTo(Filled(2, 0xFF000002).Get(), target), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // A chain of two links: both stay links, and the file they lead to holds the new notebook.
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink("../lesson.ink", dir / "elsewhere" / "inner.ink");
    fs::create_symlink("elsewhere/inner.ink", dir / "outer.ink");
    ASSERT_EQ(SaveTo(Filled(3, 0xFF000003).Get(), dir / "outer.ink"), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "outer.ink"));
    EXPECT_TRUE(fs::is_symlink(dir / "elsewhere" / "inner.ink"));
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(target, loaded), 0u);
    EXPECT_EQ(Fills(loaded.Get()), (std::vector<uint32_t>{0xFF000003, 0xFF000003, 0xFF000003}));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(Temporaries().empty());
}

// `unzip -l` lists every entry of a saved notebook with the date of the save (local time), and
// `unzip -t` finds the archive sound.
TEST_F(InkSaveTest, ASavedNotebooksEntriesCarryTheDateOfTheSave)
{
    // The day as unzip lists it: year first in its newer releases, month first in older ones.
    auto today = [] {
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char yearFirst[16], monthFirst[16];
        strftime(yearFirst, sizeof yearFirst, "%Y-%m-%d", &local);
        strftime(monthFirst, sizeof monthFirst, "%m-%d-%Y", &local);
        return std::vector<std::string>{yearFirst, monthFirst};
    };
    const fs::path target = dir / "dated.ink";
    const std::vector<std::string> before = today();
    ASSERT_EQ(SaveTo(Filled(2, 0xFF000001).Get(), target), 0u);
    const std::vector<std::string> after = today();
    auto run = [](const std::string& command, std::string& output) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        return ::pclose(pipe);
    };
    std::string listing;
    ASSERT_EQ(run("LC_ALL=C unzip -l '" + target.string() + "'", listing), 0) << listing;
    std::istringstream lines(listing);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        // "  length  date  hh:mm   name"
        std::istringstream fields(line);
        std::string length, date, time, name;
        if (!(fields >> length >> date >> time >> name) || date.size() != 10 || !std::isdigit(date[0]) ||
            time.size() != 5 || time[2] != ':')
            continue;
        ++entries;
        auto listed = [&](const std::vector<std::string>& day) {
            return std::find(day.begin(), day.end(), date) != day.end();
        };
        EXPECT_TRUE(listed(before) || listed(after)) << line;
    }
    EXPECT_GE(entries, 1) << listing;
    std::string test;
    EXPECT_EQ(run("unzip -t '" + target.string() + "'", test), 0) << test;
}

// Before the first page is written, puts a link to `victim` in place of each temporary file of
// the save, as someone who may write to the folder could.
class TemporarySwapper final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent*) override
    {
        if (swapped != 0) return;
        for (auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".tmp") {
                fs::remove(entry.path());
                fs::create_symlink(victim, entry.path());
                ++swapped;
            }
    }
    fs::path folder, victim;
    int swapped = 0;
};

TEST_F(InkSaveTest, ALinkPutInPlaceOfTheTemporaryFileIsNeitherWrittenThroughNorPutInPlace)
{
    const fs::path target = dir / "lesson.ink", victim = dir / "victim.txt";
    ASSERT_EQ(SaveTo(Filled(1, 0xFF000001).Get(), target), 0u);
    std::ofstream(victim) << "untouched";
    TemporarySwapper swapper;
    swapper.folder = dir;
    swapper.victim = victim;
    auto list = List({Filled(3, 0xFF000002).Get()});
    EXPECT_NE(serializer->Save(list.Get(), U16(target).c_str(), 0, 0, nullptr, &swapper, 1), 0u);
    ASSERT_EQ(swapper.swapped, 1);
    EXPECT_EQ(ReadFile(victim), "untouched");
    EXPECT_FALSE(fs::is_symlink(target));
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(target, loaded), 0u);
    EXPECT_EQ(Fills(loaded.Get()), std::vector<uint32_t>{0xFF000001}) << "the previous notebook stays";
}

// A child process saves two states of a notebook in turn and is killed at a random moment, again
// and again: the notebook always opens as one of the two, and the next save removes what the
// killed saves left.
TEST_F(InkSaveTest, KilledSavesLeaveThePreviousNotebookAndTheNextSaveRemovesTheirTemporaries)
{
    const fs::path target = dir / "lesson.ink";
    auto first = Filled(40, 0xFF0000AA), second = Filled(60, 0xFF0000BB);
    ASSERT_EQ(SaveTo(first.Get(), target), 0u);
    std::mt19937 random(7);
    size_t leftBehind = 0;
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            for (uint32_t n = 0;; ++n) {
                SaveTo((n % 2 == 0 ? second : first).Get(), target);
                if (n == 0) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1); // one save done: the next ones are under way
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000)); // the moment of the kill
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ++rounds;
        leftBehind = std::max(leftBehind, Temporaries().size());
        KDKPtr<KOMDocumentObject> loaded;
        ASSERT_EQ(LoadFrom(target, loaded), 0u) << "after kill " << rounds;
        const auto fills = Fills(loaded.Get());
        EXPECT_TRUE(fills == std::vector<uint32_t>(40, 0xFF0000AA) || fills == std::vector<uint32_t>(60, 0xFF0000BB))
            << "after kill " << rounds;
    }
    EXPECT_GT(leftBehind, 0u) << "no kill met a save on its way in " << rounds << " rounds";
    ASSERT_EQ(SaveTo(first.Get(), target), 0u);
    EXPECT_TRUE(Temporaries().empty());
}

// A thread edits every page of a document in one step under the document's lock while saves run:
// each saved file holds the pages of one step.
TEST_F(InkSaveTest, ASaveRacingAnEditorWritesOneStateOfTheDocument)
{
    constexpr uint32_t kPages = 30;
    auto document = Filled(kPages, 0xFF000000);
    std::vector<KDKPtr<KOMObject>> rects;
    for (uint32_t i = 0; i < kPages; ++i)
        rects.push_back(Child<KOMObject>(Child<KOMObject>(Child<KOMObject>(document.Get(), i, IID_KOMObject).Get(), 0,
                                                          IID_KOMObject)
                                             .Get(),
                                         0, IID_KOMObject));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> steps{0};
    std::thread editor([&] {
        for (uint32_t step = 1; !stop; ++step) {
            KOMCoreLock lock(KOMCoreOf(document.Get()));
            for (auto& rect : rects) rect->SetFillColor(0xFF000000 | step);
            steps = step;
        }
    });
    for (int round = 0; round < 10; ++round) {
        const uint32_t before = steps;
        ASSERT_EQ(SaveTo(document.Get(), dir / "raced.ink"), 0u);
        KDKPtr<KOMDocumentObject> loaded;
        ASSERT_EQ(LoadFrom(dir / "raced.ink", loaded), 0u);
        const auto fills = Fills(loaded.Get());
        ASSERT_EQ(fills.size(), kPages);
        EXPECT_EQ(fills, std::vector<uint32_t>(kPages, fills.front())) << "round " << round;
        EXPECT_GE(fills.front() & 0xFFFFFF, before) << "a state from before the save began";
    }
    stop = true;
    editor.join();
    EXPECT_GT(steps.load(), 10u) << "the editor ran beside the saves";
}

// objects.xml is deflated in parts on several threads: the package still tests whole with unzip,
// its objects.xml is the serial writer's text byte for byte (the check sum holds), and it opens
// to the same document. An empty notebook and a one-page one are a single part; three pages of
// 500 strokes are several.
TEST_F(InkSaveTest, ObjectsDeflatedInPartsAreTheSerialWritersTextInOneValidPackage)
{
    for (const int pages : {0, 1, 3}) {
        SCOPED_TRACE(pages);
        KDKPtr<KOMDocumentObject> document = MakeBenchNotebook(factory.Get(), pages);
        const std::string serial = Xml(document.Get());
        const fs::path target = dir / ("parts" + std::to_string(pages) + ".ink");
        ASSERT_EQ(SaveTo(document.Get(), target), 0u);

        FILE* pipe = ::popen(("unzip -tqq '" + target.string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string report;
        char buffer[512];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << report;

        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(target).c_str(), KOS_IO_READ));
        ASSERT_TRUE(zip->OpenEntry(u"objects.xml"));
        std::string text(serial.size() + 1, '\0');
        uint32_t done = 0;
        std::string stored;
        while (zip->Read(text.data(), 1, static_cast<uint32_t>(text.size()), &done)) stored.append(text, 0, done);
        EXPECT_TRUE(zip->CloseEntry()) << "the entry's check sum";
        zip->Close();
        EXPECT_TRUE(stored == serial) << stored.size() << " bytes stored, " << serial.size() << " written";

        KDKPtr<KOMDocumentObject> loaded;
        ASSERT_EQ(LoadFrom(target, loaded), 0u);
        EXPECT_EQ(loaded->GetChildCount(), static_cast<uint32_t>(pages));
        EXPECT_TRUE(Xml(loaded.Get()) == serial);
    }
}

// A zip stream that deflates every entry itself (it takes no data deflated elsewhere): the
// writer then hands the text to the stream as it is written, and the package is the same.
class SelfDeflatingZips final : public KOSIOFactory {
public:
    class Zip final : public KOSZipFileIO {
    public:
        explicit Zip(KOSZipFileIO* inner) : inner(inner) {}
        uint32_t AddRef() override { return ++refs; }
        uint32_t Release() override
        {
            const uint32_t left = --refs;
            if (left == 0) delete this;
            return left;
        }
        bool QueryInterface(const GUID* id, void** out) override { return inner->QueryInterface(id, out); }
        bool GetName(KOSString** out) override { return inner->GetName(out); }
        uint32_t GetMode() override { return inner->GetMode(); }
        bool Open(const char16_t* name, uint32_t mode) override { return inner->Open(name, mode); }
        bool OpenDescriptor(int fd, const char16_t* name, uint32_t mode) override { return inner->OpenDescriptor(fd, name, mode); }
        bool Close() override { return inner->Close(); }
        bool IsOpen() override { return inner->IsOpen(); }
        bool SetTimeout(uint32_t ms) override { return inner->SetTimeout(ms); }
        bool GetTimeout(uint32_t* ms) override { return inner->GetTimeout(ms); }
        bool Read(void* b, uint32_t e, uint32_t c, uint32_t* d) override { return inner->Read(b, e, c, d); }
        bool Write(const void* b, uint32_t e, uint32_t c, uint32_t* d) override
        {
            ++writes;
            return inner->Write(b, e, c, d);
        }
        bool SeekForward(uint32_t b, uint32_t* p) override { return inner->SeekForward(b, p); }
        bool SeekBackward(uint32_t b, uint32_t* p) override { return inner->SeekBackward(b, p); }
        bool GetPosition(uint32_t* p) override { return inner->GetPosition(p); }
        bool SetPosition(uint32_t p) override { return inner->SetPosition(p); }
        bool Flush() override { return inner->Flush(); }
        bool GetSize(uint32_t* s) override { return inner->GetSize(s); }
        uint32_t GetLastError() override { return inner->GetLastError(); }
        bool GetEntryNames(KOSArray** out) override { return inner->GetEntryNames(out); }
        bool OpenFirstEntry() override { return inner->OpenFirstEntry(); }
        bool OpenNextEntry() override { return inner->OpenNextEntry(); }
        bool OpenEntry(const char16_t* name) override { return inner->OpenEntry(name); }
        bool CloseEntry() override { return inner->CloseEntry(); }
        bool SetCompressionLevel(uint32_t level) override { return inner->SetCompressionLevel(level); }

        uint32_t refs = 1;
        KDKPtr<KOSZipFileIO> inner;
        static inline int writes = 0;
    };

    explicit SelfDeflatingZips(KOSIOFactory* real) : real(real) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateFileIO(KOSIO** out) override { return real->CreateFileIO(out); }
    bool CreateSerialIO(KOSSerialIO** out) override { return real->CreateSerialIO(out); }
    bool CreateZipFileIO(KOSZipFileIO** out) override
    {
        KDKPtr<KOSZipFileIO> inner;
        if (!real->CreateZipFileIO(&inner)) return false;
        *out = new Zip(inner.Get());
        return true;
    }
    bool CreateByteOrderIO(KOSIO* inner, uint32_t order, KOSIO** out) override { return real->CreateByteOrderIO(inner, order, out); }
    bool CreateMemoryIO(KOSIO** out) override { return real->CreateMemoryIO(out); }
    bool CreateReservedIO(KOSIO** out) override { return real->CreateReservedIO(out); }
    KOSIOFactory* real;
};

TEST_F(InkSaveTest, AZipStreamThatDeflatesItselfGetsTheSameText)
{
    KDKPtr<KOMDocumentObject> document = MakeBenchNotebook(factory.Get(), 2);
    const fs::path target = dir / "self.ink";
    SelfDeflatingZips zips(KDKIOFactory.Get());
    KDKPtr<KOSIOFactory> real = KDKIOFactory;
    KDKIOFactory = &zips;
    SelfDeflatingZips::Zip::writes = 0;
    const uint32_t saved = SaveTo(document.Get(), target);
    KDKIOFactory = real.Get();
    ASSERT_EQ(saved, 0u);
    EXPECT_GT(SelfDeflatingZips::Zip::writes, 0) << "the save went through the stream given";
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(target, loaded), 0u);
    EXPECT_TRUE(Xml(loaded.Get()) == Xml(document.Get()));
}

} // namespace
