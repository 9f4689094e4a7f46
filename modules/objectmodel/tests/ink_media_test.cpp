// Notebooks holding pictures, clips and attachments: their package entries and what comes back.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../src/serializer/KOMInkSerializerImpl.h"
#include "../src/serializer/KOMInkText.h"
#include "KOMAttachmentObjectImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "MediaTest.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kos/KOSIO.h"

namespace fs = std::filesystem;

namespace {

class InkMediaTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        serializer.Attach(KOMInkSerializerImpl::Create());
        dir = fs::temp_directory_path() / ("kavra-ink-media-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        serializer.Release();
        KDKXMLFactory.Release();
        FileTest::TearDown();
    }

    static std::u16string U16(const fs::path& p) { return kom_ink::ToUtf16(p.string()); }
    uint32_t SaveTo(KOMObject* object, const fs::path& path)
    {
        return serializer->Save(List({object}).Get(), U16(path).c_str(), 0, 0, nullptr, nullptr, 1);
    }
    uint32_t LoadFrom(const fs::path& path, KDKPtr<KOMDocumentObject>& out)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        const uint32_t result = serializer->Load(list.Get(), U16(path).c_str(), nullptr, nullptr, 1);
        KOSInterface* head = nullptr;
        if (result == 0 && list->GetHead(&head))
            head->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&out));
        return result;
    }
    // The package's entry names, in order.
    std::vector<std::u16string> Entries(const fs::path& path)
    {
        std::vector<std::u16string> names;
        KDKPtr<KOSZipFileIO> zip;
        KDKIOFactory->CreateZipFileIO(&zip);
        if (!zip->Open(U16(path).c_str(), KOS_IO_READ)) return names;
        KDKPtr<KOSArray> array;
        if (zip->GetEntryNames(&array))
            for (uint32_t i = 0; i < array->GetCount(); ++i) {
                KOSInterface* item = nullptr;
                array->GetAt(i, &item);
                names.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
            }
        zip->Close();
        return names;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The package's bytes with every entry's modification time and date (in the local and the
    // central headers) set to 0: two saves of one notebook may fall in different two-second steps.
    static std::string PackageWithoutTimes(const fs::path& path)
    {
        std::string bytes = ReadFile(path);
        const std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4);
        for (size_t at = bytes.find(local); at != std::string::npos && at + 14 <= bytes.size();
             at = bytes.find(local, at + 4))
            bytes.replace(at + 10, 4, 4, '\0');
        for (size_t at = bytes.find(central); at != std::string::npos && at + 16 <= bytes.size();
             at = bytes.find(central, at + 4))
            bytes.replace(at + 12, 4, 4, '\0');
        return bytes;
    }
    template <class T>
    static KDKPtr<T> Child(KOMObject* parent, uint32_t index, const GUID& id)
    {
        KDKPtr<KOMGroupObject> group;
        KDKPtr<KOMObject> child;
        KDKPtr<T> out;
        parent->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group));
        if (group.IsValid() && group->GetChild(index, &child) && child.IsValid())
            child->QueryInterface(&id, reinterpret_cast<void**>(&out));
        return out;
    }
    // A document of one page per layer list.
    KDKPtr<KOMDocumentObject> Document(std::vector<std::vector<KOMObject*>> pages, KOMObject* background = nullptr)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (auto& objects : pages) {
            KDKPtr<KOSList> children;
            KDKObjectFactory->CreateList(&children);
            for (KOMObject* object : objects) children->AddTail(object);
            KDKPtr<KOMLayerObject> layer;
            EXPECT_TRUE(factory->CreateLayer(children.Get(), &layer));
            KDKPtr<KOMPageObject> page;
            EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
            if (background != nullptr && list->IsEmpty()) page->SetBackground(background, KOM_BACKGROUND_STRETCH);
            list->AddTail(page.Get());
        }
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(list.Get(), &document));
        return document;
    }

    KDKPtr<KOMSerializer> serializer;
    fs::path dir;
};

TEST_F(InkMediaTest, PicturesAreOneEntryEachSharedByEveryObjectShowingThem)
{
    auto blue = Picture(4, 3, 0xFF0000FF), sameBlue = Picture(4, 3, 0xFF0000FF), red = Picture(2, 2, 0x80FF0000);
    red->ModifyFlags(0, KGS_IMAGE_FLAG_JPEG);
    KDKPtr<KOMObject> a, b, c, background;
    ASSERT_TRUE(factory->CreateImage(10, 20, 110, 95, 15, blue.Get(), 200, &a));
    ASSERT_TRUE(factory->CreateImage(0, 0, 40, 30, 0, sameBlue.Get(), 255, &b));
    ASSERT_TRUE(factory->CreateImage(5, 5, 25, 25, 0, red.Get(), 255, &c));
    ASSERT_TRUE(factory->CreateImage(0, 0, 1024, 768, 0, blue.Get(), 255, &background));
    // An item the constructor adds, taken away again, stays away.
    c->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 3);
    auto document = Document({{a.Get(), c.Get()}, {b.Get()}}, background.Get());

    ASSERT_EQ(SaveTo(document.Get(), dir / "pictures.ink"), 0u);
    const auto names = Entries(dir / "pictures.ink");
    EXPECT_EQ(names, (std::vector<std::u16string>{u"objects.xml", u"images/image1.png", u"images/image2.png"}));

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "pictures.ink", loaded), 0u);
    EXPECT_EQ(document->Compare(loaded.Get()), 0);
    auto first = Child<KOMObject>(loaded.Get(), 0, IID_KOMObject);
    auto layer = Child<KOMObject>(first.Get(), 0, IID_KOMObject);
    auto image = Child<KOMImageObject>(layer.Get(), 0, IID_KOMImageObject);
    auto other = Child<KOMImageObject>(Child<KOMObject>(Child<KOMObject>(loaded.Get(), 1, IID_KOMObject).Get(), 0,
                                                        IID_KOMObject)
                                           .Get(),
                                       0, IID_KOMImageObject);
    ASSERT_TRUE(image.IsValid() && other.IsValid());
    KGSImage *p = nullptr, *q = nullptr;
    ASSERT_TRUE(image->GetImage(&p) && other->GetImage(&q));
    EXPECT_EQ(p, q) << "one picture for both objects that showed equal pictures";
    EXPECT_EQ(Pixels(p), Pixels(blue.Get()));
    EXPECT_EQ(image->GetTransparency(), 200u);
    KOS_POINTF from{}, to{};
    float turn = 0;
    image->GetRect(&from, &to, &turn);
    EXPECT_EQ(to.x, 110.0f);
    EXPECT_EQ(turn, 15.0f);
    auto flagged = Child<KOMImageObject>(layer.Get(), 1, IID_KOMImageObject);
    KGSImage* r = nullptr;
    ASSERT_TRUE(flagged->GetImage(&r));
    EXPECT_EQ(r->GetFlags(), KGS_IMAGE_FLAG_JPEG);
    EXPECT_EQ(Pixels(r), Pixels(red.Get())) << "semi-transparent pixels survive";
    KDKPtr<KOSObject> value;
    EXPECT_FALSE(flagged->GetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, &value));
    EXPECT_TRUE(image->GetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, &value));
    KDKPtr<KOMObject> bg;
    ASSERT_TRUE(Child<KOMPageObject>(loaded.Get(), 0, IID_KOMPageObject)->GetBackground(&bg) && bg.IsValid());
    EXPECT_EQ(bg->GetType(), KOM_TYPE_IMAGE);

    ASSERT_EQ(SaveTo(loaded.Get(), dir / "again.ink"), 0u);
    EXPECT_EQ(PackageWithoutTimes(dir / "pictures.ink"), PackageWithoutTimes(dir / "again.ink"));
}

// The multimedia system's factory and manager for one test: set while it lives.
class MediaSystemScope {
public:
    MediaSystemScope() : system(new TestMediaSystem)
    {
        KDKMultimediaFactory = static_cast<KMSMultimediaFactory*>(system);
        KDKMultimediaManager = static_cast<KMSMultimediaManager*>(system);
    }
    ~MediaSystemScope()
    {
        KDKMultimediaFactory.Release();
        KDKMultimediaManager.Release();
        static_cast<KMSMultimediaFactory*>(system)->Release();
    }
    TestMediaSystem* system;
};

// The object's clip (lent by the object).
KMSMultimediaClip* ClipOf(KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media;
    KMSMultimediaClip* clip = nullptr;
    if (object != nullptr && object->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&media)))
        media->GetClip(&clip);
    return clip;
}

TEST_F(InkMediaTest, ClipsTravelInsideTheNotebookOneEntryForEachContent)
{
    MediaSystemScope media;
    KDKPtr<KMSMultimediaClip> song, same, other;
    // Named by their content, as the multimedia system names clips (and as the stand-in names
    // the clips it makes from the package).
    song.Attach(new TestClip(u"RIFF-song-bytes", Picture(3, 3, 0xFF00FF00).Get(), "RIFF-song-bytes"));
    same.Attach(new TestClip(u"RIFF-song-bytes", nullptr, "RIFF-song-bytes")); // equal content, another clip
    other.Attach(new TestClip(std::u16string(u"\0\1film", 6), nullptr, std::string("\0\1film", 6), u"mpg"));
    KDKPtr<KOMObject> first, second, film;
    ASSERT_TRUE(factory->CreateMultimedia(10, 10, 60, 40, 0, song.Get(), Picture(3, 3, 0xFF00FF00).Get(), 128, &first));
    ASSERT_TRUE(factory->CreateMultimedia(100, 10, 150, 40, 30, same.Get(), nullptr, 255, &second));
    ASSERT_TRUE(factory->CreateMultimedia(0, 100, 80, 160, 0, other.Get(), nullptr, 255, &film));
    first->SetMetaData(u"AUDIO", same.Get(), 0);
    auto document = Document({{first.Get(), second.Get()}, {film.Get()}});
    ASSERT_EQ(SaveTo(document.Get(), dir / "clips.ink"), 0u);
    // The clips without a preview show the default picture: one entry for both.
    EXPECT_EQ(Entries(dir / "clips.ink"),
              (std::vector<std::u16string>{u"objects.xml", u"clips/clip1.wav", u"images/image1.png",
                                           u"images/image2.png", u"clips/clip2.mpg"}));
    std::string xml;
    ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(document.Get(), xml));
    EXPECT_NE(xml.find(R"(<MULTIMEDIA X="10" Y="10" WIDTH="50" HEIGHT="30" THETA="0" TRANSPARENCY="128" )"
                       R"(CLIP="clips/clip1.wav" PREVIEW="images/image1.png")"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<ITEM NAME="AUDIO" TYPE="CLIP" CLIP="clips/clip1.wav")"), std::string::npos) << xml;

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "clips.ink", loaded), 0u);
    // Pages are made side by side: the clips come in any order.
    auto made = media.system->made;
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::u16string>{u"clips/clip1.wav|wav", u"clips/clip2.mpg|mpg"}))
        << "one clip for each entry, its kind from the entry's extension";
    EXPECT_EQ(document->Compare(loaded.Get()), 0);
    auto page1 = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMGroupObject);
    auto page2 = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 1, IID_KOMObject).Get(), 0, IID_KOMGroupObject);
    ASSERT_EQ(page1->GetChildCount(), 2u);
    auto loadedFirst = Child<KOMObject>(page1.Get(), 0, IID_KOMObject);
    KMSMultimediaClip* clip = ClipOf(loadedFirst.Get());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(static_cast<TestClip*>(clip)->content, "RIFF-song-bytes");
    EXPECT_EQ(clip, ClipOf(Child<KOMObject>(page1.Get(), 1, IID_KOMObject).Get()));
    KDKPtr<KOSObject> audio;
    ASSERT_TRUE(loadedFirst->GetMetaData(u"AUDIO", &audio));
    auto audioClip = dynamic_cast<TestClip*>(audio.Get());
    ASSERT_NE(audioClip, nullptr);
    EXPECT_EQ(audioClip->content, "RIFF-song-bytes");
    EXPECT_EQ(static_cast<TestClip*>(ClipOf(Child<KOMObject>(page2.Get(), 0, IID_KOMObject).Get()))->content,
              std::string("\0\1film", 6));
    KDKPtr<KOMMultimediaObject> shown;
    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(loadedFirst->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&shown)));
    ASSERT_TRUE(shown->GetPreviewImage(&preview) && preview.IsValid());
    EXPECT_EQ(Pixels(preview.Get()), std::vector<uint32_t>(9, 0xFF00FF00));

    ASSERT_EQ(SaveTo(loaded.Get(), dir / "again.ink"), 0u);
    EXPECT_EQ(PackageWithoutTimes(dir / "clips.ink"), PackageWithoutTimes(dir / "again.ink"));
}

TEST_F(InkMediaTest, AStoredClipIsOpenedByItsIdAndAnUnreadableOneIsLeftOut)
{
    MediaSystemScope media;
    constexpr GUID id{0x0102A0B0, 0x0C0D, 0x0E0F, {1, 2, 3, 4, 5, 6, 7, 8}};
    KDKPtr<KMSMultimediaClip> stored, broken;
    stored.Attach(new TestClip(u"stored", nullptr, "stored-bytes"));
    broken.Attach(new TestClip(u"broken", nullptr, "x"));
    static_cast<TestClip*>(broken.Get())->writable = false;
    media.system->stored.emplace_back(id, stored);
    KDKPtr<KOMObject> kept, lost;
    ASSERT_TRUE(factory->CreateMultimedia(10, 10, 60, 40, 0, stored.Get(), nullptr, 255, &kept));
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 5, 5, 0, broken.Get(), nullptr, 255, &lost));
    auto document = Document({{kept.Get(), lost.Get()}});
    ASSERT_EQ(SaveTo(document.Get(), dir / "stored.ink"), 0u);
    std::string xml;
    ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(document.Get(), xml));
    EXPECT_NE(xml.find(R"(CLIP="clips/clip1.wav" CLIPID="{0102A0B0-0C0D-0E0F-0102-030405060708}")"), std::string::npos)
        << xml;
    EXPECT_EQ(Entries(dir / "stored.ink"), (std::vector<std::u16string>{u"objects.xml", u"clips/clip1.wav",
                                                                        u"images/image1.png"}))
        << "a clip whose content cannot be read is not written";

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "stored.ink", loaded), 0u);
    EXPECT_TRUE(media.system->made.empty()) << "the clip store had it: nothing was taken out of the package";
    auto layer = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMGroupObject);
    ASSERT_EQ(layer->GetChildCount(), 1u);
    EXPECT_EQ(ClipOf(Child<KOMObject>(layer.Get(), 0, IID_KOMObject).Get()), stored.Get());
}

TEST_F(InkMediaTest, WithoutTheMediaSystemAClipIsSkippedAndTheRestLoads)
{
    KDKPtr<KMSMultimediaClip> clip;
    clip.Attach(new TestClip(u"song", nullptr, "bytes"));
    KDKPtr<KOMObject> media, rect;
    ASSERT_TRUE(factory->CreateMultimedia(10, 10, 60, 40, 0, clip.Get(), nullptr, 255, &media));
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 5, 5, 1, 0xFF000000, 0, 0, 255, &rect));
    ASSERT_EQ(SaveTo(Document({{media.Get(), rect.Get()}}).Get(), dir / "clip.ink"), 0u);

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "clip.ink", loaded), 0u);
    auto layer = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMGroupObject);
    ASSERT_EQ(layer->GetChildCount(), 1u);
    EXPECT_EQ(Child<KOMObject>(layer.Get(), 0, IID_KOMObject)->GetType(), KOM_TYPE_RECTANGLE);
    bool logged = false;
    for (const auto& entry : log->entries)
        logged = logged || entry.text == "native load: MULTIMEDIA element without its resources skipped";
    EXPECT_TRUE(logged);
}

TEST_F(InkMediaTest, AttachmentsTravelInsideTheNotebookAndComeBackSharedAsBefore)
{
    char pattern[] = "/tmp/kom-ink-attach-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path source = pattern;
    static constexpr char pdf[] = "%PDF\0\x01\xFF binary"; // with a zero byte inside
    std::ofstream(source / "plan.pdf", std::ios::binary) << std::string(pdf, sizeof pdf - 1);
    fs::create_directories(source / "unit" / "week 1");
    fs::create_directories(source / "unit" / "empty");
    std::ofstream(source / "unit" / "week 1" / "\u00fcbung.txt") << "exercise";
    std::ofstream(source / "unit" / "top.txt") << "top";
    KDKPtr<KOMAttachmentObject> file, folder;
    ASSERT_TRUE(factory->CreateAttachment(U16(source / "plan.pdf").c_str(), false, 0, &file));
    ASSERT_TRUE(factory->CreateAttachment(U16(source / "unit").c_str(), true, 0, &folder));
    fs::remove_all(source);

    KDKPtr<KOSList> attachments;
    KDKObjectFactory->CreateList(&attachments);
    attachments->AddTail(file.Get());
    attachments->AddTail(folder.Get());
    attachments->AddTail(file.Get());
    KDKPtr<KOMObject> rect;
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 5, 5, 1, 0xFF000000, 0, 0, 255, &rect));
    rect->SetMetaData(u"LINK", file.Get(), 3);
    auto document = Document({{rect.Get()}});
    document->SetMetaData(u"ATTACHMENT", attachments.Get(), 3);

    ASSERT_EQ(SaveTo(document.Get(), dir / "attached.ink"), 0u);
    EXPECT_EQ(Entries(dir / "attached.ink"),
              (std::vector<std::u16string>{u"objects.xml", u"attachments/1/plan.pdf", u"attachments/2/empty/",
                                           u"attachments/2/top.txt", u"attachments/2/week 1/\u00fcbung.txt"}));

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "attached.ink", loaded), 0u);
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(loaded->GetMetaData(u"ATTACHMENT", &value));
    KDKPtr<KOSList> list;
    ASSERT_TRUE(value->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&list)));
    ASSERT_EQ(list->GetCount(), 3u);
    std::vector<KDKPtr<KOMAttachmentObject>> back;
    KDKPtr<KOSEnumeration> e;
    ASSERT_TRUE(list->GetEnumeration(&e));
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(e->GetNextElement(&item));
        KDKPtr<KOMAttachmentObject> attachment;
        ASSERT_TRUE(item->QueryInterface(&IID_KOMAttachmentObject, reinterpret_cast<void**>(&attachment)));
        back.push_back(attachment);
    }
    EXPECT_EQ(back[0].Get(), back[2].Get()) << "both references name one attachment again";
    EXPECT_NE(back[0].Get(), file.Get());
    KDKPtr<KOSString> path;
    ASSERT_TRUE(back[0]->GetFilePath(&path));
    const fs::path copy = kom_ink::ToUtf8(path->GetBuffer());
    EXPECT_EQ(copy.filename(), "plan.pdf");
    EXPECT_EQ(ReadFile(copy), std::string(pdf, sizeof pdf - 1));
    ASSERT_TRUE(back[1]->IsDirectory());
    const fs::path tree = kom_ink::ToUtf8(static_cast<KOMAttachmentObjectImpl*>(back[1].Get())->GetFolderPath());
    EXPECT_EQ(ReadFile(tree / "week 1" / "\u00fcbung.txt"), "exercise");
    EXPECT_EQ(ReadFile(tree / "top.txt"), "top");
    EXPECT_TRUE(fs::is_directory(tree / "empty"));
    EXPECT_TRUE(fs::is_empty(fs::path(ProcessTempFolder(u"serializer")))) << "nothing is left where files were taken out";

    ASSERT_EQ(SaveTo(loaded.Get(), dir / "again.ink"), 0u);
    EXPECT_EQ(PackageWithoutTimes(dir / "attached.ink"), PackageWithoutTimes(dir / "again.ink"));
}

TEST_F(InkMediaTest, SymbolicLinksInAFolderAttachmentAreStoredAsNothing)
{
    char pattern[] = "/tmp/kom-ink-links-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path source = pattern;
    fs::create_directories(source / "unit");
    std::ofstream(source / "unit" / "kept.txt") << "kept";
    KDKPtr<KOMAttachmentObject> folder;
    ASSERT_TRUE(factory->CreateAttachment(U16(source / "unit").c_str(), true, 0, &folder));
    // Links put into the attachment's folder: to a private file and to a folder outside it, and
    // one that leads nowhere.
    std::ofstream(source / "secret.txt") << "private key";
    fs::create_directories(source / "elsewhere");
    std::ofstream(source / "elsewhere" / "inside.txt") << "outside the folder";
    const fs::path tree = kom_ink::ToUtf8(static_cast<KOMAttachmentObjectImpl*>(folder.Get())->GetFolderPath());
    fs::create_directories(tree / "only-links");
    fs::create_symlink(source / "secret.txt", tree / "secret.txt");
    fs::create_directory_symlink(source / "elsewhere", tree / "elsewhere");
    fs::create_symlink(source / "gone", tree / "only-links" / "dangling");

    KDKPtr<KOMObject> rect;
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 5, 5, 1, 0xFF000000, 0, 0, 255, &rect));
    auto document = Document({{rect.Get()}});
    document->SetMetaData(u"ATTACHMENT", folder.Get(), 3);
    ASSERT_EQ(SaveTo(document.Get(), dir / "links.ink"), 0u);
    fs::remove_all(source);

    // The folder holding only a link is stored as an empty folder.
    EXPECT_EQ(Entries(dir / "links.ink"),
              (std::vector<std::u16string>{u"objects.xml", u"attachments/1/kept.txt", u"attachments/1/only-links/"}));
    int logged = 0;
    for (const auto& entry : log->entries)
        logged += entry.text.find("symbolic link") != std::string::npos;
    EXPECT_EQ(logged, 3) << "each link skipped is logged";
}

TEST_F(InkMediaTest, AttachmentEntriesThatLeadOutOfTheirFolderAreNotTaken)
{
    const std::string xml = R"(<OBJECTS VERSION="4.0.0.0"><DOCUMENT><METADATA>)"
                            R"(<ITEM NAME="A" TYPE="ATTACHMENT" DIRECTORY="1" SRC="attachments/1"/>)"
                            R"(<ITEM NAME="B" TYPE="ATTACHMENT" DIRECTORY="0" SRC="attachments/2/.."/>)"
                            R"(<ITEM NAME="C" TYPE="ATTACHMENT" DIRECTORY="0" SRC="attachments/9/missing.txt"/>)"
                            R"(</METADATA><PAGE><LAYER/></PAGE></DOCUMENT></OBJECTS>)";
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(dir / "hostile.ink").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        const std::pair<const char16_t*, std::string> entries[] = {
            {u"objects.xml", xml}, {u"attachments/1/ok.txt", "ok"}, {u"attachments/1/../../../escaped.txt", "no"},
            {u"attachments/1/a//b.txt", "no"}, {u"attachments/2/..", "no"}};
        for (auto& [name, content] : entries) {
            uint32_t done = 0;
            ASSERT_TRUE(zip->OpenEntry(name));
            ASSERT_TRUE(zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done));
            ASSERT_TRUE(zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    }
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "hostile.ink", loaded), 0u);
    KDKPtr<KOSObject> value;
    EXPECT_FALSE(loaded->GetMetaData(u"B", &value));
    EXPECT_FALSE(loaded->GetMetaData(u"C", &value));
    ASSERT_TRUE(loaded->GetMetaData(u"A", &value));
    KDKPtr<KOMAttachmentObject> folder;
    ASSERT_TRUE(value->QueryInterface(&IID_KOMAttachmentObject, reinterpret_cast<void**>(&folder)));
    const fs::path tree = kom_ink::ToUtf8(static_cast<KOMAttachmentObjectImpl*>(folder.Get())->GetFolderPath());
    std::vector<std::string> files;
    for (auto& entry : fs::recursive_directory_iterator(tree)) files.push_back(fs::relative(entry.path(), tree).string());
    EXPECT_EQ(files, std::vector<std::string>{"ok.txt"});
    EXPECT_FALSE(fs::exists(tree.parent_path().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(tree.parent_path() / "escaped.txt"));
}

} // namespace
