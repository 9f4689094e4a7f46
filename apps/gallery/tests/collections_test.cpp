#include <chrono>
#include <initializer_list>
#include <thread>

#include "GalleryTest.h"
#include "KSAGalleryItem.h"
#include "KSAGalleryManager.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"
#include "kom/KOMObject.h"

namespace {

// A repository that records the packs it is asked to import and reports one progress step.
class RecordingRepository final : public KICRepository {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (*id == IID_KICRepository || *id == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    uint32_t Open(uint32_t, uint32_t) override { return 0; }
    uint32_t Close() override { return 0; }
    bool IsOpen() override { return true; }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetType() override { return 0; }
    bool GetAssetBase(KICAssetBase**) override { return false; }
    bool GetKnowledgeBase(KICKnowledgeBase**) override { return false; }
    bool Import(const char16_t* pack, KIC_IMPORT_PROGRESS_PROC progress) override
    {
        imported.emplace_back(pack);
        KIC_IMPORT_PROGRESS record{1, 0, u"Animals", 0, 0};
        progress(&record);
        if (!succeeds) {
            KIC_IMPORT_PROGRESS failure{KIC_IMPORT_PHASE_FAILED, 0, u"Animals", 0, 0, u"Missing required element (FACTS)"};
            progress(&failure);
        }
        return succeeds;
    }
    uint32_t Export(uint32_t, uint32_t, uint32_t) override { return 0; }
    std::vector<std::u16string> imported;
    bool succeeds = true;
};

class RecordingRepositoryManager final : public KICRepositoryManager {
public:
    explicit RecordingRepositoryManager(KICRepository* repository) : m_repository(repository) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = (*id == IID_KICRepositoryManager || *id == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddRepositoryFactory(KOSInterface*) override { return false; }
    bool RemoveRepositoryFactory(KOSInterface*) override { return false; }
    bool GetRepositoryFactories(KOSList**, uint32_t) override { return false; }
    bool AddRepository(KOSInterface*) override { return false; }
    bool RemoveRepository(KOSInterface*) override { return false; }
    bool GetRepositories(KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        (*out)->AddTail(m_repository);
        return true;
    }

private:
    KICRepository* m_repository;
};

class CollectionsTest : public ManagerTest {
protected:
    KDKPtr<KSAGalleryItem> Add(const char16_t* name, const char16_t* folder, const char* png = "cat.png")
    {
        KDKPtr<KOMObject> picture;
        EXPECT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/" + png), 0, &picture));
        KDKPtr<KOSString> text;
        KDKObjectFactory->CreateString(name, &text);
        picture->SetMetaData(u"NAME", text.Get(), 7);
        KDKPtr<KSAGalleryItem> item;
        EXPECT_TRUE(KSAGalleryItem::CreateFromObject(manager.get(), &item, picture.Get(), 0, folder, manager->DataFolder()));
        if (item.IsValid()) {
            EXPECT_TRUE(manager->AddItem(item.Get(), true));
        }
        return item;
    }

    // Runs the worker's job to its end, serving its calls to the main thread meanwhile.
    void FinishJob()
    {
        while (manager->IsWorking()) {
            manager->RunPostedCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        manager->StopWorker();
        manager->RunPostedCalls();
    }

    // A collection of Animals (the folder, Cats below it, a cat in Cats and a dog in Animals)
    // exported from a gallery that then goes away.
    std::string ExportAnimals(const std::string& name)
    {
        Make();
        manager->EnsureFolder(u"\\Gallery\\Animals\\Cats");
        Add(u"Cat", u"\\Gallery\\Animals\\Cats");
        Add(u"Dog", u"\\Gallery\\Animals", "dog.png");
        manager->SelectFolder(u"\\Gallery\\Animals");
        const std::string file = Path(name);
        EXPECT_TRUE(manager->ExportItems(manager->FolderExportItems(), u"\\Gallery\\Animals", U16(file)));
        FinishJob();
        manager.reset();
        for (const char* sub : {"/gallery-data", "/system/app_gallery"}) std::filesystem::remove_all(install + sub);
        return file;
    }

    std::vector<std::string> Entries(const std::string& file)
    {
        std::vector<std::string> names;
        KDKPtr<KOSZipFileIO> zip;
        KDKPtr<KOSArray> list;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(U16(file).c_str(), KOS_IO_READ) ||
            !zip->GetEntryNames(&list))
            return names;
        for (uint32_t i = 0; i < list->GetCount(); ++i) {
            KOSInterface* element = nullptr;
            KDKPtr<KOSString> text;
            if (list->GetAt(i, &element) && element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)))
                names.push_back(U8(text->GetBuffer()));
        }
        return names;
    }

    // A zip of `entries` (name, content); `level` 1 when it holds large ones.
    void MakeZip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(file).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        zip->SetCompressionLevel(1);
        for (const auto& [name, content] : entries) {
            ASSERT_TRUE(zip->OpenEntry(U16(name).c_str()));
            uint32_t done = 0;
            if (!content.empty()) zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done);
            zip->CloseEntry();
        }
        ASSERT_TRUE(zip->Close());
    }

    std::vector<std::u16string> ContentNamesIn(const std::u16string& folder)
    {
        std::vector<std::u16string> names;
        for (const auto& item : manager->QueryItems(folder, false, false, false)) names.push_back(item->GetDisplayName());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CollectionsTest, ExportHoldsNumberedEntriesOnly)
{
    const std::string file = ExportAnimals("animals.kcf");
    std::vector<std::string> entries = Entries(file);
    std::sort(entries.begin(), entries.end());
    // The export list: \Gallery (built in, skipped but counted), Animals, Cats, then the items in
    // key order.
    const std::vector<std::string> expected{"1.xml", "2.xml", "3.ink", "3.png", "3.xml", "4.ink", "4.png", "4.xml"};
    EXPECT_EQ(entries, expected);
}

TEST_F(CollectionsTest, ExportListsOfTheCommands)
{
    Make({}, true);
    manager->EnsureFolder(u"\\Gallery\\Animals\\Cats");
    manager->EnsureFolder(u"\\Vote\\Polls");
    KDKPtr<KSAGalleryItem> cat = Add(u"Cat", u"\\Gallery\\Animals\\Cats");
    KDKPtr<KSAGalleryItem> dog = Add(u"Dog", u"\\Vote\\Polls", "dog.png");
    auto names = [](const std::vector<KDKPtr<KSAGalleryItem>>& items) {
        std::vector<std::u16string> out;
        for (const auto& item : items) out.push_back(item->IsFolder() ? *item->GetFolders().begin() : item->GetDisplayName());
        std::sort(out.begin(), out.end());
        return out;
    };
    // A selected folder stands for the content of its sub-tree.
    views.selection = {KDKPtr<KSAGalleryItem>(manager->FindFolder(u"\\Gallery\\Animals")), dog};
    EXPECT_EQ(names(manager->SelectionExportItems()), (std::vector<std::u16string>{u"Cat", u"Dog"}));
    // The folder tree exports the current folder with its sub-folders and its parents.
    manager->SelectFolder(u"\\Gallery\\Animals");
    EXPECT_EQ(names(manager->FolderExportItems()),
              (std::vector<std::u16string>{u"Cat", u"\\Gallery", u"\\Gallery\\Animals", u"\\Gallery\\Animals\\Cats"}));
    manager.reset();
    // With GENERATE_GALLERY: the Gallery and Vote roots' trees.
    KSA_GALLERY_MODES generate;
    generate.generateGallery = true;
    Make(generate, true);
    manager->LoadGalleryJob();
    manager->SelectFolder(u"\\Gallery\\Animals");
    const std::vector<std::u16string> all = names(manager->FolderExportItems());
    EXPECT_NE(std::find(all.begin(), all.end(), u"Dog"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), u"\\Vote\\Polls"), all.end());
}

TEST_F(CollectionsTest, UserImportGoesBelowImports)
{
    for (const auto& [file, folder] : {std::pair{"animals.kcf", u"\\Imports\\animals Pack"},
                                       {"Animals Pack.kcf", u"\\Imports\\Animals Pack"}}) {
        SCOPED_TRACE(file);
        const std::string collection = ExportAnimals(file);
        Make();
        ASSERT_TRUE(manager->ImportFiles({U16(collection)}));
        FinishJob();
        EXPECT_TRUE(manager->FolderExists(folder));
        EXPECT_TRUE(manager->FolderExists(std::u16string(folder) + u"\\Animals\\Cats"));
        EXPECT_EQ(ContentNamesIn(std::u16string(folder) + u"\\Animals\\Cats"), (std::vector<std::u16string>{u"Cat"}));
        EXPECT_EQ(ContentNamesIn(folder), (std::vector<std::u16string>{u"Cat", u"Dog"}));
        EXPECT_FALSE(std::filesystem::exists(Data("import")));
        // The import ends by saying what came in.
        EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_COLLECTION_IMPORTED"}));
        views.messages.clear();
        manager.reset();
        std::filesystem::remove_all(install + "/gallery-data");
    }
}

TEST_F(CollectionsTest, TheInstallFolderFillsTheRealRoots)
{
    const std::string collection = ExportAnimals("animals.kcf");
    std::filesystem::create_directories(install + "/gallery-data/install");
    std::filesystem::copy_file(collection, install + "/gallery-data/install/animals.kcf");
    Make({}, false);
    EXPECT_TRUE(manager->Install());
    EXPECT_EQ(ContentNamesIn(u"\\Gallery\\Animals"), (std::vector<std::u16string>{u"Cat", u"Dog"}));
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\animals Pack"));
    EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/install"));
    manager.reset();
    // The install pass wrote the index.
    EXPECT_TRUE(std::filesystem::exists(install + "/system/app_gallery/gallery.dat"));
}

// The content packs shipped beside the collections go to the repository in the install pass.
TEST_F(CollectionsTest, TheInstallPassImportsTheShippedPacks)
{
    RecordingRepository repository;
    RecordingRepositoryManager repositories(&repository);
    ContentTestCore::Get().root->Set(IID_KICRepositoryManager, &repositories);
    std::filesystem::create_directories(install + "/gallery-data/install");
    const std::string pack = install + "/gallery-data/install/starter-content.zip";
    MakeZip(pack, {{"0.xml", "<?xml version=\"1.0\" ?><GALLERY VERSION=\"8.0\"><CONTENTPACK NAME=\"STARTER\"/></GALLERY>"}});
    Make({}, false);
    EXPECT_TRUE(manager->Install());
    ContentTestCore::Get().root->Forget(IID_KICRepositoryManager);
    ASSERT_EQ(repository.imported.size(), 1u);
    EXPECT_EQ(repository.imported[0].substr(repository.imported[0].rfind(u'/') + 1), u"starter-content.zip");
    EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/install")) << "the imported pack is taken away";
}

TEST_F(CollectionsTest, ContentPacksGoToTheRepository)
{
    RecordingRepository repository;
    RecordingRepositoryManager repositories(&repository);
    ContentTestCore::Get().root->Set(IID_KICRepositoryManager, &repositories);
    const std::string pack = "<?xml version=\"1.0\" ?><PACK VERSION=\"8,0,0,0\" NAME=\"Animals\"/>";
    MakeZip(Path("one.pack"), {{"0.xml", pack}});
    MakeZip(Path("two.pack"), {{"0.xml", pack}});
    Make();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("one.pack")), U16(Path("two.pack"))}));
    FinishJob();
    ContentTestCore::Get().root->Forget(IID_KICRepositoryManager);
    EXPECT_EQ(repository.imported, (std::vector<std::u16string>{U16(Path("one.pack")), U16(Path("two.pack"))}));
    // Each pack's progress was shown on the main thread, and each import ends with its message.
    EXPECT_EQ(std::count(views.statusTexts.begin(), views.statusTexts.end(), u"STR_IMPORTING_CONTENT_PACK"), 2);
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_PACK_IMPORTED", u"STR_PACK_IMPORTED"}));
}

// A pack that cannot come in says why: refused by the repository (with the repository's reason),
// no repository at all, or a description too big to read, which is no collection either (no
// collection's is that big).
TEST_F(CollectionsTest, AFailedPackSaysWhy)
{
    RecordingRepository repository;
    repository.succeeds = false;
    RecordingRepositoryManager repositories(&repository);
    const std::string pack = "<?xml version=\"1.0\" ?><PACK VERSION=\"8,0,0,0\" NAME=\"Animals\"/>";
    MakeZip(Path("refused.pack"), {{"0.xml", pack}});
    std::string huge = "<?xml version=\"1.0\" ?><PACK VERSION=\"8,0,0,0\" NAME=\"Big\">";
    huge.resize(KSA_DESCRIPTION_MAX_BYTES + 1, ' ');
    MakeZip(Path("big.zip"), {{"0.xml", huge}});
    Make();
    const struct {
        const char* file;
        bool repository;
        const char16_t* message;
    } cases[] = {{"refused.pack", true, u"STR_PACK_FAILED STR_PACK_REFUSED Missing required element (FACTS)."},
                 {"refused.pack", false, u"STR_PACK_FAILED STR_PACK_NO_REPOSITORY"},
                 {"big.zip", true, u"STR_PACK_FAILED STR_PACK_TOO_LARGE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.repository ? " with a repository" : " without one"));
        views.messages.clear();
        repository.imported.clear();
        if (c.repository) ContentTestCore::Get().root->Set(IID_KICRepositoryManager, &repositories);
        ASSERT_TRUE(manager->ImportFiles({U16(Path(c.file))}));
        FinishJob();
        ContentTestCore::Get().root->Forget(IID_KICRepositoryManager);
        EXPECT_EQ(views.messages, (std::vector<std::u16string>{c.message}));
    }
    EXPECT_EQ(repository.imported, std::vector<std::u16string>{}) << "the big pack is not handed on";
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\big Pack"));
}

// Items that are refused are counted in the closing message, and a collection that brings nothing
// leaves no empty folder behind.
TEST_F(CollectionsTest, RefusedItemsAreReportedAndLeaveNoEmptyFolder)
{
    MakeZip(Path("broken.kcf"), {{"0.xml", "<?xml version=\"1.0\" ?><GALLERY VERSION=\"5,00,0,0\"><IMAGE NAME=\"x\">"
                                            "<FOLDERS><FOLDER><![CDATA[[GALLERY]]]></FOLDER></FOLDERS></IMAGE></GALLERY>"}});
    Make();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("broken.kcf"))}));
    FinishJob();
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\broken Pack"));
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_COLLECTION_REFUSED STR_REFUSED_DESCRIPTION"}));
}

// An item whose notebook is damaged is refused when it is imported, and the message says so: a
// drop of it would have put nothing on a page. The other item comes in.
TEST_F(CollectionsTest, AnItemWhoseNotebookIsDamagedIsRefusedAndTheMessageSaysWhy)
{
    const std::string file = ExportAnimals("animals.kcf");
    std::vector<std::pair<std::string, std::string>> entries;
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(file).c_str(), KOS_IO_READ));
        bool damaged = false;
        for (const std::string& name : Entries(file)) {
            ASSERT_TRUE(zip->OpenEntry(U16(name).c_str()));
            std::string content(1 << 20, '\0');
            uint32_t got = 0;
            zip->Read(content.data(), 1, static_cast<uint32_t>(content.size()), &got);
            content.resize(got);
            zip->CloseEntry();
            // The first notebook is cut to its first 100 bytes.
            if (!damaged && name.ends_with(".ink")) {
                content.resize(100);
                damaged = true;
            }
            entries.emplace_back(name, content);
        }
        ASSERT_TRUE(damaged) << "the collection holds no notebook";
    }
    const std::string cut = Path("cut.kcf");
    MakeZip(cut, entries);
    Make();
    ASSERT_TRUE(manager->ImportFiles({U16(cut)}));
    FinishJob();
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_COLLECTION_REFUSED STR_REFUSED_DAMAGED"}));
    size_t items = 0;
    for (const auto& item : manager->QueryItems(u"\\Imports\\cut Pack", true, false, false))
        if (!item->IsFolder()) {
            ++items;
            KDKPtr<KOMObject> content;
            EXPECT_TRUE(item->LoadContent(&content) && content.IsValid()) << U8(item->GetDisplayName());
        }
    EXPECT_EQ(items, 1u) << "the undamaged item comes in";
}

TEST_F(CollectionsTest, DescriptionVersions)
{
    const auto description = [](const char* version) {
        return std::string("<?xml version=\"1.0\" ?><GALLERY VERSION=\"") + version +
               "\"><FOLDER ATTRIBUTES=\"0x0\"><FOLDERS><FOLDER><![CDATA[[GALLERY]\\New]]></FOLDER></FOLDERS>"
               "</FOLDER></GALLERY>";
    };
    MakeZip(Path("ok.kcf"), {{"0.xml", description("5,00,0,0")}});
    MakeZip(Path("newer.kcf"), {{"0.xml", description("5,01,0,0")}});
    MakeZip(Path("none.kcf"), {{"0.xml", "<GALLERY/>"}});
    Make();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("ok.kcf"))}));
    FinishJob();
    EXPECT_TRUE(manager->FolderExists(u"\\Imports\\ok Pack\\New"));
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_COLLECTION_IMPORTED"}));
    views.messages.clear();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("newer.kcf"))}));
    FinishJob();
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_IMPORT_ERROR_INVALID_VERSION"}));
    EXPECT_FALSE(manager->FolderExists(u"\\Imports\\newer Pack")) << "no empty folder is left";
    views.messages.clear();
    ASSERT_TRUE(manager->ImportFiles({U16(Path("none.kcf"))}));
    FinishJob();
    EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_INVALID_FILE_MESSAGE STR_INVALID_DESCRIPTION"}));
}

TEST_F(CollectionsTest, HostileArchivesStayInTheImportFolder)
{
    Make();
    std::vector<std::pair<std::string, std::string>> many;
    for (size_t i = 0; i <= KSA_IMPORT_MAX_ENTRIES; ++i) many.emplace_back("e" + std::to_string(i), "");
    // Each says what is wrong with it.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char16_t* message;
    } cases[] = {
        {"a parent folder", {{"../escaped.xml", "x"}}, u"STR_INVALID_FILE_MESSAGE STR_INVALID_ENTRY_NAME"},
        {"a deeper parent folder", {{"a/../../escaped.xml", "x"}}, u"STR_INVALID_FILE_MESSAGE STR_INVALID_ENTRY_NAME"},
        {"an absolute name", {{Path("escaped.xml"), "x"}}, u"STR_INVALID_FILE_MESSAGE STR_INVALID_ENTRY_NAME"},
        {"a backslash", {{"..\\escaped.xml", "x"}}, u"STR_INVALID_FILE_MESSAGE STR_INVALID_ENTRY_NAME"},
        {"an entry beyond the size bound", {{"big.ink", std::string(KSA_IMPORT_MAX_ENTRY_BYTES + 1, '\0')}},
         u"STR_INVALID_FILE_MESSAGE STR_INVALID_TOO_LARGE"},
        {"too many entries", many, u"STR_INVALID_FILE_MESSAGE STR_INVALID_TOO_MANY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeZip(Path("hostile.kcf"), c.entries);
        views.messages.clear();
        ASSERT_TRUE(manager->ImportFiles({U16(Path("hostile.kcf"))}));
        FinishJob();
        EXPECT_EQ(views.messages, (std::vector<std::u16string>{c.message}));
        EXPECT_FALSE(std::filesystem::exists(Path("escaped.xml")));
        EXPECT_FALSE(std::filesystem::exists(install + "/gallery-data/escaped.xml"));
        EXPECT_FALSE(std::filesystem::exists(install + "/escaped.xml"));
        EXPECT_FALSE(std::filesystem::exists(Data("import")));
    }
}

// The `count`-byte little-endian number at `at` of `bytes`, and its writing at the end of `out`:
// the fields of a zip's end records.
uint64_t LittleEndian(const std::string& bytes, size_t at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}
void PutLittleEndian(std::string& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A record's fields in order, each a value and its width in bytes.
struct RecordField {
    uint64_t value;
    int bytes;
};

std::string Record(std::initializer_list<RecordField> fields)
{
    std::string out;
    for (const RecordField& field : fields) PutLittleEndian(out, field.value, field.bytes);
    return out;
}

// A zip64 end record stating `count` entries and the directory's size and place, then the locator
// that points to the record at `recordAt`.
std::string Zip64Records(uint64_t count, uint64_t directorySize, uint64_t directoryAt, uint64_t recordAt)
{
    return Record({{0x06064b50, 4}, {44, 8}, {45, 2}, {45, 2}, {0, 8}, {count, 8}, {count, 8}, {directorySize, 8},
                   {directoryAt, 8}, {0x07064b50, 4}, {0, 4}, {recordAt, 8}, {1, 4}});
}

// An end record without a comment stating `count` entries and the directory's size and place.
std::string EndRecord(uint64_t count, uint64_t directorySize, uint64_t directoryAt)
{
    return Record({{0x06054b50, 4}, {0, 4}, {count, 2}, {count, 2}, {directorySize, 4}, {directoryAt, 4}, {0, 2}});
}

// An archive is counted by what its end record states before the zip reader, which holds every
// entry in memory, opens it: one holding a single entry and stating 200,000 is refused, the same
// archive stating its one entry imports.
TEST_F(CollectionsTest, AnArchiveStatingTooManyEntriesIsRefusedBeforeItIsRead)
{
    Make();
    MakeZip(Path("one.kcf"), {{"0.xml", "<?xml version=\"1.0\" ?><GALLERY VERSION=\"3,00,0,0\"><FOLDER ATTRIBUTES=\"0x0\">"
                                        "<FOLDERS><FOLDER><![CDATA[[GALLERY]\\F]]></FOLDER></FOLDERS></FOLDER></GALLERY>"}});
    const std::string bytes = ReadBytes(Path("one.kcf"));
    ASSERT_GE(bytes.size(), 22u);
    const std::string body = bytes.substr(0, bytes.size() - 22), end = bytes.substr(bytes.size() - 22);
    ASSERT_EQ(end.substr(0, 4), std::string("PK\x05\x06", 4)) << "an end record without a comment";
    const auto number = [&](size_t at, int count) { return LittleEndian(end, at, count); };
    const uint64_t directorySize = number(12, 4), directoryAt = number(16, 4);
    for (const uint64_t stated : {uint64_t{1}, uint64_t{200000}}) {
        SCOPED_TRACE(stated);
        // The zip64 end record, its locator and an end record that points to it.
        const std::string tail =
            Zip64Records(stated, directorySize, directoryAt, body.size()) + EndRecord(0xFFFF, directorySize, directoryAt);
        const std::string file = Path("stated" + std::to_string(stated) + ".kcf");
        WriteBytes(file, body + tail);
        views.messages.clear();
        ASSERT_TRUE(manager->ImportFiles({U16(file)}));
        FinishJob();
        if (stated == 1)
            EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_COLLECTION_IMPORTED"}));
        else
            EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_INVALID_FILE_MESSAGE STR_INVALID_TOO_MANY"}));
    }
}

// An end record (or zip64 record) stating 0xFFFF entries makes the zip reader take the count for
// unknown and read every directory header it finds, so the headers are counted before it opens the
// archive. A pack whose one entry is stated as 0xFFFF reaches the repository; the same pack with
// 100,000 more headers behind its own is refused before it is opened (the old check let it through
// and its "0.xml" made it a pack). The extra headers name no data: only the directory is read.
TEST_F(CollectionsTest, AnArchiveStatingUnknownEntriesIsCountedBeforeItIsRead)
{
    RecordingRepository repository;
    RecordingRepositoryManager repositories(&repository);
    ContentTestCore::Get().root->Set(IID_KICRepositoryManager, &repositories);
    struct Forget {
        ~Forget() { ContentTestCore::Get().root->Forget(IID_KICRepositoryManager); }
    } forget;
    Make();
    MakeZip(Path("pack.zip"), {{"0.xml", "<?xml version=\"1.0\" ?><PACK VERSION=\"8,0,0,0\" NAME=\"Animals\"/>"}});
    const std::string bytes = ReadBytes(Path("pack.zip"));
    ASSERT_GE(bytes.size(), 22u);
    const std::string end = bytes.substr(bytes.size() - 22);
    ASSERT_EQ(end.substr(0, 4), std::string("PK\x05\x06", 4)) << "an end record without a comment";
    const auto number = [&](size_t at, int count) { return LittleEndian(end, at, count); };
    const uint64_t directoryAt = number(16, 4);
    const std::string body = bytes.substr(0, directoryAt), ownDirectory = bytes.substr(directoryAt, number(12, 4));
    for (const bool zip64 : {false, true}) {
        for (const size_t extra : {size_t{0}, KSA_IMPORT_MAX_ENTRIES}) {
            SCOPED_TRACE(std::string(zip64 ? "zip64, " : "") + std::to_string(extra) + " more headers");
            std::string directory = ownDirectory;
            for (size_t i = 0; i < extra; ++i) {
                const std::string name = "e" + std::to_string(i);
                directory += Record({{0x02014b50, 4}, {20, 2}, {20, 2}});
                directory.append(20, '\0'); // flags, method, time, date, CRC and both sizes
                PutLittleEndian(directory, name.size(), 2);
                directory.append(16, '\0'); // extra and comment lengths, disk, attributes, offset 0
                directory += name;
            }
            const std::string tail =
                (zip64 ? Zip64Records(0xFFFF, directory.size(), directoryAt, body.size() + directory.size()) : "") +
                EndRecord(0xFFFF, zip64 ? 0xFFFFFFFF : directory.size(), zip64 ? 0xFFFFFFFF : directoryAt);
            const std::string file = Path("unknown" + std::to_string(extra) + (zip64 ? "-64" : "") + ".pack");
            WriteBytes(file, body + directory + tail);
            views.messages.clear();
            repository.imported.clear();
            ASSERT_TRUE(manager->ImportFiles({U16(file)}));
            FinishJob();
            if (extra == 0) {
                EXPECT_EQ(repository.imported, (std::vector<std::u16string>{U16(file)}));
                EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_PACK_IMPORTED"}));
            } else {
                EXPECT_TRUE(repository.imported.empty());
                EXPECT_EQ(views.messages, (std::vector<std::u16string>{u"STR_INVALID_FILE_MESSAGE STR_INVALID_TOO_MANY"}));
            }
        }
    }
}

TEST_F(CollectionsTest, AForgedSignatureCannotReplaceAnotherItem)
{
    Make();
    KDKPtr<KSAGalleryItem> cat = Add(u"Cat", u"\\Gallery");
    // A collection whose dog claims the cat's signature.
    std::filesystem::create_directories(Path("forged"));
    KDKPtr<KOMObject> dog;
    ASSERT_TRUE(LoadContentFile(U16(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/dog.png"), 0, &dog));
    ASSERT_EQ(SaveDocumentAsInk(U16(Path("forged/0.ink")), dog.Get()), 0u);
    const std::string xml = "<?xml version=\"1.0\" ?><GALLERY VERSION=\"3,00,0,0\"><IMAGE SIGNATURE=\"" +
                            U8(KSASignatureToHex(cat->GetSignature())) +
                            "\" NAME=\"Dog\" FILE_NAME=\"0.ink\" PREVIEW_FILE_NAME=\"0.png\" ATTRIBUTES=\"0x0\">"
                            "<FOLDERS><FOLDER><![CDATA[[GALLERY]]]></FOLDER></FOLDERS></IMAGE></GALLERY>";
    MakeZip(Path("forged.kcf"), {{"0.xml", xml}, {"0.png", ReadBytes(Data("cat.png"))}, {"0.ink", ReadBytes(Path("forged/0.ink"))}});
    ASSERT_TRUE(manager->ImportFiles({U16(Path("forged.kcf"))}));
    FinishJob();
    EXPECT_TRUE(std::filesystem::exists(Data("cat.ink")));
    EXPECT_TRUE(std::filesystem::exists(Data("cat.xml")));
    EXPECT_EQ(manager->FindSignature(cat->GetSignature()), cat.Get());
    EXPECT_EQ(ContentNamesIn(u"\\Imports\\forged Pack"), (std::vector<std::u16string>{u"Dog"}));
}

} // namespace

namespace {

// A clip art folder as the system's package lays it out: pictures in subject folders, named
// "<title>_<author>_<nn>.png".
class ClipArtTest : public CollectionsTest {
protected:
    void SetUp() override
    {
        CollectionsTest::SetUp();
        clipArt = Path("clipart");
        const std::string fixtures = std::string(KAVRA_GALLERY_TESTS) + "/fixtures/";
        std::filesystem::create_directories(clipArt + "/animals/birds");
        std::filesystem::create_directories(clipArt + "/signs_and_symbols");
        std::filesystem::copy_file(fixtures + "cat.png", clipArt + "/animals/birds/eagle_ann_lee_01.png");
        std::filesystem::copy_file(fixtures + "dog.png", clipArt + "/signs_and_symbols/road-sign_02.png");
        // Not pictures of the folder: a link out of it, a damaged picture, a text.
        std::filesystem::copy_file(fixtures + "cat.png", Path("outside.png"));
        std::filesystem::create_symlink(Path("outside.png"), clipArt + "/animals/outside.png");
        WriteBytes(clipArt + "/animals/broken.png", "\x89PNG not a picture");
        WriteBytes(clipArt + "/animals/notes.txt", "cat");
    }
    KSAGalleryItem* Named(const std::u16string& name) const
    {
        for (const KDKPtr<KSAGalleryItem>& item : manager->Items())
            if (!item->IsFolder() && item->GetDisplayName() == name) return item.Get();
        return nullptr;
    }
    size_t Pictures() const
    {
        return static_cast<size_t>(std::count_if(manager->Items().begin(), manager->Items().end(),
                                                 [](const KDKPtr<KSAGalleryItem>& item) { return !item->IsFolder(); }));
    }
    std::string clipArt;
};

TEST_F(ClipArtTest, PicturesAreFiledBySubjectWithTheWordsOfTheirNames)
{
    Make({}, false);
    manager->SetClipArtFolder(U16(clipArt));
    std::vector<std::string> said;
    manager->SetInstallReport([&](const std::u16string& line) { said.push_back(U8(line)); });
    ASSERT_TRUE(manager->Install());
    EXPECT_EQ(Pictures(), 2u) << "the link, the damaged picture and the text stay out";
    // The pass says what it does, and why each picture it leaves out stays out.
    const auto saidLine = [&](const std::string& begin, const std::string& part) {
        return std::any_of(said.begin(), said.end(), [&](const std::string& line) {
            return line.starts_with(begin) && line.find(part) != std::string::npos;
        });
    };
    std::string all;
    for (const std::string& line : said) all += line + "\n";
    EXPECT_TRUE(saidLine("Clip art: filing 3 pictures of " + clipArt, "")) << all;
    EXPECT_TRUE(saidLine("Clip art: left out " + clipArt + "/animals/broken.png: ", "cannot read")) << all;
    EXPECT_TRUE(saidLine("Clip art: left out " + clipArt + "/animals/outside.png: ", "link")) << all;
    EXPECT_TRUE(saidLine("Clip art: 2 pictures filed, 2 left out", "")) << all;
    const std::u16string root = manager->RootPath(KSA_ROOT_GALLERY) + u"\\" + manager->String(u"STR_CLIP_ART_FOLDER");
    KSAGalleryItem* eagle = Named(u"eagle ann lee");
    ASSERT_NE(eagle, nullptr);
    EXPECT_EQ(eagle->GetFolders(), (KSAStringSet{root + u"\\Animals\\Birds"}));
    EXPECT_EQ(eagle->GetKeywords(), (KSAStringSet{u"animals", u"birds", u"eagle", u"ann", u"lee"}));
    KSAGalleryItem* sign = Named(u"road sign");
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->GetFolders(), (KSAStringSet{root + u"\\Signs and symbols"}));
    EXPECT_EQ(sign->GetKeywords(), (KSAStringSet{u"signs", u"and", u"symbols", u"road", u"sign"}));
    for (const std::u16string& folder : {root, root + u"\\Animals", root + u"\\Animals\\Birds"})
        EXPECT_NE(manager->FindFolder(folder), nullptr) << U8(folder);
    // The items' files are in the data folder, their descriptions name them, and the scratch
    // folder went.
    EXPECT_TRUE(std::filesystem::exists(Data(U8(eagle->GetContentFileName()))));
    EXPECT_NE(ReadText(Data(U8(eagle->GetXmlFileName()))).find(U8(eagle->GetContentFileName())), std::string::npos)
        << U8(eagle->GetXmlFileName()) << ": " << ReadText(Data(U8(eagle->GetXmlFileName())));
    EXPECT_FALSE(std::filesystem::exists(Data("clipart-scratch")));

    // A picture the teacher removed does not come back while the folder stays as it was; once
    // the folder changes (a picture more) it is filed again.
    manager->RemoveItem(eagle, true, false);
    manager.reset();
    Make({}, false);
    manager->SetClipArtFolder(U16(clipArt));
    ASSERT_TRUE(manager->Install());
    manager->LoadGalleryJob();
    EXPECT_EQ(Named(u"eagle ann lee"), nullptr);
    EXPECT_NE(Named(u"road sign"), nullptr);
    std::filesystem::copy_file(std::string(KAVRA_GALLERY_TESTS) + "/fixtures/cat.png", clipArt + "/animals/birds/eagle_04.png");
    manager.reset();
    Make({}, false);
    manager->SetClipArtFolder(U16(clipArt));
    ASSERT_TRUE(manager->Install());
    EXPECT_TRUE(Named(u"eagle ann lee") != nullptr || Named(u"eagle") != nullptr) << "the changed folder is filed again";
}

} // namespace
