// Notebook files through the serializer registry: which serializer loads a file, the password
// handed on, file links relative on disk and absolute in memory, and files read as objects.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HelperTest.h"
#include "KOSRefCounted.h"
#include "KOMDocumentFiles.h"
#include "KOMFileFilters.h"
#include "KOMFileTypes.h"
#include "MediaStandIn.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"

namespace {

// A serializer for one extension that records what it is asked and answers a chosen result.
class RecordingSerializer final : public KOSRefCounted<KOMSerializer> {
public:
    RecordingSerializer(const char16_t* extension, uint32_t loadModes, uint32_t result)
        : extension(extension), loadModes(loadModes), result(result)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMSerializer, IID_KOSInterface);
    }
    bool GetExtension(KOSString** out) override { return KOMMakeString(extension, out); }
    bool GetDescription(KOSString** out) override { return KOMMakeString(u"recording", out); }
    uint32_t GetCapabilities() override { return KOM_SERIALIZER_CAN_LOAD | KOM_SERIALIZER_CAN_SAVE; }
    uint32_t GetModeFlags(uint32_t operation) override { return operation == 1 ? loadModes : 0x800; }
    uint32_t Load(KOSList*, const char16_t* path, const char16_t* reserved, KOSEventListener*, uint32_t) override
    {
        ++loads;
        password = reserved != nullptr ? reserved : u"(none)";
        loadedPath = path;
        return result;
    }
    uint32_t Save(KOSCollection* objects, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        // The links of the objects while they are being written.
        linksSeen.clear();
        for (KOSInterface* item : HelperTest::Items(objects)) Collect(KOMQuery<KOMObject>(item, IID_KOMObject).Get());
        return result;
    }

    std::u16string extension;
    uint32_t loadModes;
    uint32_t result;
    int loads = 0;
    std::u16string password, loadedPath;
    std::vector<std::u16string> linksSeen;

private:
    void Collect(KOMObject* object)
    {
        if (object == nullptr) return;
        std::u16string link;
        if (KOMGetMetaDataText(object, u"HYPERLINK", link)) linksSeen.push_back(link);
        KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(object, IID_KOMGroupObject);
        for (uint32_t i = 0; group.IsValid() && i < group->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (group->GetChild(i, &child)) Collect(child.Get());
        }
    }
};

// Descriptors of this process open on files inside `folder`; other threads open and close their
// own descriptors at any time, so only these say whether a read left a file open.
size_t OpenFileCount(const std::filesystem::path& folder)
{
    size_t n = 0;
    const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string().starts_with(prefix)) ++n;
    }
    return n;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class DocumentFiles : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        registry = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
        ASSERT_TRUE(registry.IsValid());
        ASSERT_TRUE(registry->GetSerializer(u"ink", &native));
        folder = std::filesystem::path(::testing::TempDir()) / ("kavra_files_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "pics");
    }
    void TearDown() override
    {
        for (const char16_t* extension : added) registry->RemoveSerializer(extension);
        std::filesystem::remove_all(folder);
        native.Release();
        registry.Release();
        HelperTest::TearDown();
    }
    KDKPtr<RecordingSerializer> Register(const char16_t* extension, uint32_t loadModes, uint32_t result)
    {
        KDKPtr<RecordingSerializer> serializer;
        serializer.Attach(new RecordingSerializer(extension, loadModes, result));
        EXPECT_TRUE(registry->AddSerializer(serializer.Get()));
        added.push_back(extension);
        return serializer;
    }
    // A notebook of one page whose rectangle links to pics/a.png beside it, saved natively.
    std::u16string SaveLinkedNotebook(const std::string& name)
    {
        KDKPtr<KOMDocumentObject> document = NewDocument(1);
        KDKPtr<KOMObject> linked = NewRectangle();
        SetText(linked.Get(), u"HYPERLINK", u"file://" + Wide((folder / "pics" / "a.png").string()));
        CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(linked.Get());
        const std::u16string path = Wide((folder / name).string());
        EXPECT_EQ(SaveObjectsWithSerializer(native.Get(), ListOf({document.Get()}).Get(), path.c_str(), 0, 0, nullptr,
                                            nullptr),
                  0u);
        return path;
    }
    static std::u16string FirstLink(KOMDocumentObject* document)
    {
        KDKPtr<KOMObject> page, layer, object;
        if (!document->GetChild(0, &page) || !KOMQuery<KOMGroupObject>(page.Get(), IID_KOMGroupObject)->GetChild(0, &layer) ||
            !KOMQuery<KOMGroupObject>(layer.Get(), IID_KOMGroupObject)->GetChild(0, &object))
            return {};
        return Text(object.Get(), u"HYPERLINK");
    }

    KDKPtr<KOMSerializerManager> registry;
    KDKPtr<KOMSerializer> native;
    std::filesystem::path folder;
    std::vector<const char16_t*> added;
};

TEST_F(DocumentFiles, ABlankDocumentHasOnePageWithOneLayer)
{
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(CreateBlankDocument(&document));
    EXPECT_EQ(document->GetChildCount(), 1u);
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    KDKPtr<KOMPageObject> page = PageAt(document.Get(), 0);
    EXPECT_EQ(page->GetChildCount(), 1u);
    EXPECT_EQ(page->GetCurrentLayerIndex(), 0);
}

TEST_F(DocumentFiles, SavedFilesHoldRelativeLinksAndLoadWithAbsoluteOnes)
{
    const std::u16string path = SaveLinkedNotebook("lesson.ink");
    const std::u16string absolute = u"file://" + Wide((folder / "pics" / "a.png").string());

    // The package on disk holds the relative link.
    KDKPtr<KOSZipFileIO> zip;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
    ASSERT_TRUE(zip->Open(path.c_str(), KOS_IO_READ));
    ASSERT_TRUE(zip->OpenEntry(u"objects.xml"));
    std::string xml;
    char buffer[4096];
    uint32_t done = 0;
    while (zip->Read(buffer, 1, sizeof buffer, &done) && done > 0) xml.append(buffer, done);
    zip->Close();
    EXPECT_NE(xml.find("file://./pics/a.png"), std::string::npos);
    EXPECT_EQ(xml.find("file://" + (folder / "pics").string()), std::string::npos);

    // Loading makes it absolute again against the file's own folder, whatever the case of the
    // extension; an extension nobody claims is read as a notebook too.
    std::filesystem::copy_file(folder / "lesson.ink", folder / "copy.INK");
    std::filesystem::copy_file(folder / "lesson.ink", folder / "copy.unclaimed");
    for (const char* name : {"lesson.ink", "copy.INK", "copy.unclaimed"}) {
        KDKPtr<KOMDocumentObject> loaded;
        EXPECT_EQ(LoadDocumentFile(Wide((folder / name).string()).c_str(), nullptr, nullptr, &loaded), 0u) << name;
        ASSERT_TRUE(loaded.IsValid()) << name;
        EXPECT_EQ(FirstLink(loaded.Get()), absolute) << name;
    }
    KDKPtr<KOMDocumentObject> native;
    EXPECT_TRUE(LoadNativeDocument(path.c_str(), &native));
    EXPECT_TRUE(native.IsValid());
    EXPECT_FALSE(LoadNativeDocument(Wide((folder / "picture.png").string()).c_str(), &native));
    EXPECT_FALSE(native.IsValid());
    EXPECT_FALSE(std::filesystem::exists(folder / "picture.png"));
}

TEST_F(DocumentFiles, TheSerializerOfTheExtensionLoadsOnlyWholeDocuments)
{
    std::filesystem::copy_file(std::filesystem::path(KOMText(SaveLinkedNotebook("lesson.ink").c_str())),
                               folder / "lesson.part");
    std::ofstream(folder / "lesson.page") << "not a notebook";
    KDKPtr<RecordingSerializer> part = Register(u"part", 0, 4);
    KDKPtr<RecordingSerializer> whole = Register(u"page", KOM_SERIALIZER_WHOLE_DOCUMENT, 7);

    // A serializer that cannot load documents is passed over for the native one.
    KDKPtr<KOMDocumentObject> document;
    EXPECT_EQ(LoadDocumentFile(Wide((folder / "lesson.part").string()).c_str(), nullptr, nullptr, &document), 0u);
    EXPECT_TRUE(document.IsValid());
    EXPECT_EQ(part->loads, 0);

    // One that loads whole documents gets the file and the password, and its result stands.
    const std::u16string protectedPath = Wide((folder / "lesson.page").string());
    EXPECT_EQ(LoadDocumentFile(protectedPath.c_str(), nullptr, nullptr, &document), 7u);
    EXPECT_FALSE(document.IsValid());
    EXPECT_EQ(whole->password, u"(none)");
    EXPECT_EQ(LoadDocumentFile(protectedPath.c_str(), u"secret", nullptr, &document), 7u);
    EXPECT_EQ(whole->password, u"secret");
    EXPECT_EQ(whole->loadedPath, protectedPath);
    EXPECT_EQ(whole->loads, 2);
}

TEST_F(DocumentFiles, SavingADocumentMakesItsLinksRelativeOnlyForTheSave)
{
    KDKPtr<RecordingSerializer> recorder = Register(u"rec", KOM_SERIALIZER_WHOLE_DOCUMENT, 0);
    KDKPtr<KOMDocumentObject> document = NewDocument(2);
    KDKPtr<KOMObject> absolute = NewRectangle(), relative = NewRectangle();
    const std::u16string inFolder = u"file://" + Wide((folder / "pics" / "a.png").string());
    SetText(absolute.Get(), u"HYPERLINK", inFolder);
    SetText(relative.Get(), u"HYPERLINK", u"file://./b.png");
    CurrentLayer(PageAt(document.Get(), 0).Get())->AddObject(absolute.Get());
    CurrentLayer(PageAt(document.Get(), 1).Get())->AddObject(relative.Get());
    const std::u16string path = Wide((folder / "out.rec").string());

    EXPECT_EQ(SaveObjectsWithSerializer(recorder.Get(), ListOf({document.Get()}).Get(), path.c_str(), 0, 0, nullptr,
                                        nullptr),
              0u);
    EXPECT_EQ(recorder->linksSeen, (std::vector<std::u16string>{u"file://./pics/a.png", u"file://./b.png"}));
    EXPECT_EQ(Text(absolute.Get(), u"HYPERLINK"), inFolder);
    EXPECT_EQ(Text(relative.Get(), u"HYPERLINK"), u"file://" + Wide((folder / "b.png").string()))
        << "a link relative before the save is absolute after it";

    // A failed save still turns them back; a list of pages is written as it is.
    recorder->result = 5;
    EXPECT_EQ(SaveObjectsWithSerializer(recorder.Get(), ListOf({document.Get()}).Get(), path.c_str(), 0, 0, nullptr,
                                        nullptr),
              5u);
    EXPECT_EQ(Text(absolute.Get(), u"HYPERLINK"), inFolder);
    recorder->result = 0;
    KDKPtr<KOSList> pages = ListOf({PageAt(document.Get(), 0).Get(), PageAt(document.Get(), 1).Get()});
    SaveObjectsWithSerializer(recorder.Get(), pages.Get(), path.c_str(), 0, 0, nullptr, nullptr);
    EXPECT_EQ(recorder->linksSeen[0], inFolder);
}

TEST_F(DocumentFiles, FilesReadAsObjects)
{
    // A picture becomes an image object, shrunk to the options' size class.
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(graphics->CreateBitmapImage(800, 600, nullptr, &bitmap));
    const std::u16string png = Wide((folder / "big.png").string());
    {
        KDKPtr<KOSIO> stream;
        ASSERT_TRUE(KDKIOFactory->CreateFileIO(&stream));
        ASSERT_TRUE(stream->Open(png.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(bitmap->Save(stream.Get(), u"image/png"));
        stream->Close();
    }
    KDKPtr<KOMObject> image;
    image.Attach(LoadFileAsObject(png.c_str(), 0x100));
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    KOS_POINTF a{}, b{};
    float angle = 0;
    image->GetRect(&a, &b, &angle);
    EXPECT_NEAR(b.x - a.x, 640, 1e-3);
    EXPECT_NEAR(b.y - a.y, 480, 1e-3);

    // A notebook comes back as its document.
    KDKPtr<KOMObject> notebook;
    notebook.Attach(LoadFileAsObject(SaveLinkedNotebook("n.ink").c_str(), 0x100));
    ASSERT_TRUE(notebook.IsValid());
    EXPECT_EQ(notebook->GetType(), static_cast<uint32_t>(KOM_TYPE_DOCUMENT));

    // A picture of no width, an unreadable one and an unknown type give nothing and leave no
    // stream open.
    const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0,    0,   0,   0,   0,    0,    0,    1,    8, 6, 0, 0,  0};
    std::ofstream(folder / "empty.png", std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    std::ofstream(folder / "broken.png") << "not a picture";
    std::ofstream(folder / "notes.txt") << "text";
    const size_t before = OpenFileCount(folder);
    for (const char* name : {"empty.png", "broken.png", "notes.txt", "missing.png"}) {
        KOMObject* none = LoadFileAsObject(Wide((folder / name).string()).c_str(), 0x100);
        EXPECT_EQ(none, nullptr) << name;
        if (none != nullptr) none->Release();
    }
    EXPECT_EQ(OpenFileCount(folder), before);
}

TEST_F(DocumentFiles, MediaFilesBecomeClipObjectsShowingTheirPreview)
{
    KDKPtr<MediaStandIn> media;
    media.Attach(new MediaStandIn);
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSBitmapImage> preview;
    ASSERT_TRUE(graphics->CreateBitmapImage(1600, 1200, nullptr, &preview));
    media->preview = preview.Get();
    const std::u16string sound = Wide((folder / "tone.wav").string());
    EXPECT_EQ(LoadFileAsObject(sound.c_str(), 0x100), nullptr) << "no multimedia system";
    EXPECT_FALSE(IsMultimediaExtension(u"wav"));

    KDKMultimediaFactory = static_cast<KMSMultimediaFactory*>(media.Get());
    KDKMultimediaManager = static_cast<KMSMultimediaManager*>(media.Get());
    const std::shared_ptr<void> unregister(nullptr, [](void*) {
        KDKMultimediaManager.Release();
        KDKMultimediaFactory.Release();
    });
    EXPECT_TRUE(IsMultimediaExtension(u"wav"));
    EXPECT_FALSE(IsMultimediaExtension(u"png"));
    EXPECT_EQ(KOMMediaExtensions(KOM_MEDIA_AUDIO), std::vector<std::u16string>{u"wav"});
    EXPECT_EQ(KOMMediaExtensions(KOM_MEDIA_VIDEO), std::vector<std::u16string>{u"avi"});
    EXPECT_TRUE(KOMMediaExtensions(KOM_MEDIA_FLASH).empty());

    // The clip of the file shows its preview, shrunk into nine tenths of a 1024 x 768 page and
    // centred on it.
    KDKPtr<KOMObject> clip;
    clip.Attach(LoadFileAsObject(sound.c_str(), 0x100));
    ASSERT_TRUE(clip.IsValid());
    EXPECT_EQ(clip->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
    EXPECT_EQ(media->asked, std::vector<std::u16string>{sound + u"||wav"});
    KOS_POINTF a{}, b{};
    float angle = 0;
    clip->GetRect(&a, &b, &angle);
    EXPECT_NEAR(a.x, 51.2, 1e-2);
    EXPECT_NEAR(a.y, 38.4, 1e-2);
    EXPECT_NEAR(b.x - a.x, 921.6, 1e-2);
    EXPECT_NEAR(b.y - a.y, 691.2, 1e-2);

    // A clip without a preview, and a file the multimedia system does not play, give nothing.
    media->preview.Release();
    EXPECT_EQ(LoadFileAsObject(sound.c_str(), 0x100), nullptr);
    EXPECT_EQ(LoadFileAsObject(Wide((folder / "notes.mid").string()).c_str(), 0x100), nullptr);
    EXPECT_EQ(media->asked.size(), 2u) << "only the played kinds reach the factory";
}

} // namespace
