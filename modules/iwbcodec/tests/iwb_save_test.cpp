// Saving notebooks as IWB packages: what content.xml holds for each kind of object, the package's
// entries, failures that keep the previous file, and notebooks read back equal.
#include <cmath>
#include <functional>

#include "IwbFileTest.h"
#include "KOMIWBLoad.h"
#include "KOSRefCounted.h"
#include "UnusedMultimediaOperations.h"
#include "kgs/KGSImage.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMPointObjects.h"
#include "metafile/KGSEmfWriter.h"
#include "kpl/format.h"

namespace {

// A clip of the multimedia system: its content and extension.
class TestClip final : public KOSRefCounted<UnusedClipOperations> {
public:
    TestClip(std::string content, std::u16string extension) : content(std::move(content)), extension(std::move(extension)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool WriteTo(KOSIO* destination, const char16_t*) override
    {
        uint32_t done = 0;
        return destination->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done) &&
               done == content.size();
    }
    bool GetExtension(KOSString** out) override { return KDKObjectFactory->CreateString(extension.c_str(), out); }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        *out = nullptr;
        return 2;
    }
    std::string content;
    std::u16string extension;
};

// The multimedia system of the round trip: a clip of the package entry's bytes.
class PackageClips final : public KOSRefCounted<UnusedFactoryOperations> {
public:
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateClip(const char16_t* package, const char16_t* entry, const char16_t* extension, bool,
                    KMSMultimediaClip** out) override
    {
        *out = nullptr;
        KDKPtr<KOSZipFileIO> zip;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(package, KOS_IO_READ) || !zip->OpenEntry(entry))
            return false;
        std::string bytes;
        char buffer[4096];
        uint32_t done = 0;
        while (zip->Read(buffer, 1, sizeof buffer, &done) && done > 0) bytes.append(buffer, done);
        bytes.append(buffer, done);
        zip->Close();
        *out = new TestClip(bytes, extension);
        return true;
    }
};

class IwbSaveTest : public IwbFileTest {
protected:
    KDKPtr<KOMObject> Own(KOMObject* made)
    {
        KDKPtr<KOMObject> out;
        out.Attach(made);
        EXPECT_TRUE(out.IsValid());
        return out;
    }
    KDKPtr<KOMObject> Rectangle(float x1, float y1, float x2, float y2, float rotation = 0)
    {
        KOMObject* made = nullptr;
        factory->CreateRotatedRectangle(x1, y1, x2, y2, rotation, 2, 0xFF000000u, 0, 0xFFFF0000u, 255, &made);
        return Own(made);
    }
    KDKPtr<KOMObject> Ellipse(float x1, float y1, float x2, float y2, float rotation = 0)
    {
        KOMObject* made = nullptr;
        factory->CreateRotatedEllipse(x1, y1, x2, y2, rotation, 1, 0xFF0000FFu, 0, 0xFF00FF00u, 255, &made);
        return Own(made);
    }
    KDKPtr<KOMObject> Stroke(uint8_t transparency, std::vector<KOS_POINTF> points = {{1, 1}, {5, 9}, {20, 4}})
    {
        KOMObject* made = nullptr;
        factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), 3, 0xFF0000FFu, transparency, 0,
                              nullptr, &made);
        return Own(made);
    }
    KDKPtr<KOMObject> Picture(KGSImage* image, float x1, float y1, float x2, float y2)
    {
        KOMObject* made = nullptr;
        factory->CreateImage(x1, y1, x2, y2, 0, image, 255, &made);
        return Own(made);
    }
    KDKPtr<KGSImage> Bitmap(uint32_t argb)
    {
        std::vector<uint32_t> pixels(16, argb);
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapImage(4, 4, pixels.data(), &bitmap));
        return KDKPtr<KGSImage>(static_cast<KGSImage*>(bitmap.Get()));
    }
    // A page of the given size holding `objects` on its layer.
    KDKPtr<KOMPageObject> MakePage(std::vector<KDKPtr<KOMObject>> objects, float width = 800, float height = 600)
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        for (auto& object : objects) layer->AddObject(object.Get());
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(width, height, 0xFFFFFFFFu, nullptr, &page));
        page->AddLayer(layer.Get());
        return page;
    }
    KDKPtr<KOMDocumentObject> MakeDocument(std::vector<KDKPtr<KOMPageObject>> pages)
    {
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(nullptr, &document));
        for (auto& page : pages) document->AddPage(page.Get());
        return document;
    }
    uint32_t Save(std::vector<KOMObject*> objects, const std::filesystem::path& path)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (KOMObject* object : objects) list->AddTail(object);
        return serializer->Save(list.Get(), U16(path).c_str(), 0, 0, nullptr, nullptr, 1);
    }
    // The entries of a package and content.xml as narrow text.
    std::map<std::string, std::string> Entries(const std::filesystem::path& path)
    {
        std::map<std::string, std::string> out;
        KDKPtr<KOSZipFileIO> zip;
        KDKIOFactory->CreateZipFileIO(&zip);
        if (!zip->Open(U16(path).c_str(), KOS_IO_READ)) return out;
        KDKPtr<KOSArray> names;
        zip->GetEntryNames(&names);
        for (uint32_t i = 0; names.IsValid() && i < names->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            names->GetAt(i, &item);
            KDKPtr<KOSString> name;
            item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name));
            std::string bytes;
            if (zip->OpenEntry(name->GetBuffer())) {
                char buffer[4096];
                uint32_t done = 0;
                for (;;) {
                    const bool read = zip->Read(buffer, 1, sizeof buffer, &done);
                    bytes.append(buffer, done);
                    if (!read || done == 0) break;
                }
                zip->CloseEntry();
            }
            out[kpl::ToUtf8(name->GetBuffer())] = bytes;
        }
        return out;
    }
    std::string ContentOf(const std::filesystem::path& path)
    {
        const std::string bytes = Entries(path)["content.xml"];
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) // UTF-16LE after its byte-order mark
            out += bytes[i + 1] == 0 && bytes[i] > 0 ? bytes[i] : '?';
        return out;
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(IwbSaveTest, ContentOfEachKind)
{
    KDKPtr<KGSImage> image = Bitmap(0xFF112233);
    KOMObject* line = nullptr;
    factory->CreateLine(0, 0, 50, 50, 2, 0xFF000000u, 0, 3, 255, &line);
    std::vector<KOS_POINTF> points = {{0, 0}, {10, 0}, {5, 10}};
    KOMObject* polygon = nullptr;
    factory->CreatePolygon(100, 100, 140, 110, 0, points.data(), 3, 1, 0xFF000000u, 0, 0xFF00FF00u, 255, &polygon);
    std::vector<KOS_POINTF> flat = {{0, 5}, {10, 5}, {20, 5}};
    KOMObject* line3 = nullptr;
    factory->CreatePolygon(200, 200, 240, 200, 0, flat.data(), 3, 1, 0xFF000000u, 0, 0xFF00FF00u, 255, &line3);
    KDKPtr<KOMObject> linked = Rectangle(0, 0, 10, 10), web = Rectangle(0, 0, 10, 10), mail = Rectangle(0, 0, 10, 10),
                      page2 = Rectangle(0, 0, 10, 10);
    KOMIWBSetMetaText(linked.Get(), u"HYPERLINK", u"file:///home/t/a.pdf");
    KOMIWBSetMetaText(web.Get(), u"HYPERLINK", u"https://x.org/a");
    KOMIWBSetMetaText(mail.Get(), u"HYPERLINK", u"mailto:a@b");
    KDKPtr<KOMPageObject> second = MakePage({}, 1024, 768);
    KOMIWBSetMetaText(page2.Get(), u"HYPERLINK", kpl::Format(u"page://0x%X", second->GetId()));
    KDKPtr<KOMPageObject> first =
        MakePage({Ellipse(0, 0, 50, 50), Ellipse(0, 0, 50, 60), Own(line), Stroke(127), Stroke(126),
                  Picture(image.Get(), 10, 10, 30, 30), Picture(image.Get(), 40, 10, 60, 30), Picture(image.Get(), 60, 10, 40, 30),
                  Picture(image.Get(), 60, 30, 40, 10), Own(polygon), Own(line3), linked,
                  web, mail, page2});
    const auto path = dir / "kinds.iwb";
    ASSERT_EQ(Save({MakeDocument({first, second}).Get()}, path), 0u);
    const auto entries = Entries(path);
    EXPECT_EQ(entries.size(), 2u); // content.xml and one picture
    EXPECT_EQ(entries.count("images/image1.png"), 1u);
    const std::string xml = ContentOf(path);
    EXPECT_EQ(Count(xml, "<svg:circle"), 1u);
    EXPECT_EQ(Count(xml, "<svg:ellipse"), 1u);
    EXPECT_NE(xml.find("viewbox=\"0 0 1024 768\""), std::string::npos);
    EXPECT_NE(xml.find("stroke-lineshape-start=\"arrow\""), std::string::npos);
    EXPECT_NE(xml.find("stroke-lineshape-end=\"arrow\""), std::string::npos);
    EXPECT_EQ(Count(xml, "highlight=\"true\""), 1u);
    EXPECT_EQ(Count(xml, "xlink:href=\"images/image1.png\""), 4u);
    // Pictures drawn from right to left (and upwards) keep their box and record the flip.
    EXPECT_EQ(Count(xml, "flip=\"horizontal\""), 1u);
    EXPECT_EQ(Count(xml, "flip=\"both\""), 1u);
    EXPECT_EQ(Count(xml, "x=\"40.000\" y=\"10.000\" width=\"20.000\" height=\"20.000\""), 3u) << xml;
    EXPECT_NE(xml.find("xlink:href=\"/home/t/a.pdf\""), std::string::npos);
    EXPECT_NE(xml.find("xlink:href=\"https://x.org/a\""), std::string::npos);
    EXPECT_NE(xml.find("xlink:href=\"#page1\""), std::string::npos);
    EXPECT_EQ(xml.find("mailto"), std::string::npos);
    EXPECT_NE(xml.find("file=\"internal\""), std::string::npos);
    // Points on one line: no division by a zero extent.
    EXPECT_EQ(xml.find("inf"), std::string::npos);
    EXPECT_EQ(xml.find("nan"), std::string::npos);
    // The polygon spans its rectangle: its points run from 100 to 140 across.
    EXPECT_NE(xml.find("points=\"100.000,100.000 140.000,100.000 120.000,110.000\""), std::string::npos) << xml;
}

TEST_F(IwbSaveTest, GroupsFlattenIntoOneRecord)
{
    KDKPtr<KOSList> inner, outer;
    KDKObjectFactory->CreateList(&inner);
    KDKObjectFactory->CreateList(&outer);
    KDKPtr<KOMObject> a = Rectangle(0, 0, 10, 10), b = Rectangle(20, 20, 30, 30);
    inner->AddTail(a.Get());
    inner->AddTail(b.Get());
    KDKPtr<KOMGroupObject> innerGroup, outerGroup;
    ASSERT_TRUE(factory->CreateGroupFromList(inner.Get(), &innerGroup));
    outer->AddTail(innerGroup.Get());
    ASSERT_TRUE(factory->CreateGroupFromList(outer.Get(), &outerGroup));
    const auto path = dir / "group.iwb";
    ASSERT_EQ(Save({MakePage({KDKPtr<KOMObject>(outerGroup.Get())}).Get()}, path), 0u);
    const std::string xml = ContentOf(path);
    EXPECT_EQ(Count(xml, "<iwb:group"), 1u);
    EXPECT_EQ(Count(xml, "<iwb:element ref=\"rect"), 2u) << xml;
}

TEST_F(IwbSaveTest, FailuresKeepThePreviousFile)
{
    const auto path = dir / "kept.iwb";
    std::ofstream(path) << "previous";
    KDKPtr<KOMPageObject> page = MakePage({Rectangle(0, 0, 5, 5)});
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &layer));
    EXPECT_EQ(Save({page.Get(), layer.Get()}, path), 1u);
    EXPECT_EQ(Save({layer.Get()}, path), 2u);
    // A picture that cannot be written (no image types here) fails the save.
    KDKPtr<KGSImage> image = Bitmap(0xFF000000u);
    serializer.Attach(new KOMBECTASerializerImpl(factory.Get(), nullptr, KOMObjectModelEventType));
    EXPECT_EQ(Save({MakePage({Picture(image.Get(), 0, 0, 4, 4)}).Get()}, path), 1u);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    // No stray file beside it either.
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

// The pixels of a picture object's image (empty when it has none).
std::vector<uint32_t> PixelsOf(KOMObject* object)
{
    KDKPtr<KOMImageObject> picture;
    KGSImage* image = nullptr; // lent
    if (object == nullptr || !object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&picture)) ||
        !picture->GetImage(&image) || image == nullptr)
        return {};
    KDKPtr<KGSBitmapImage> bitmap;
    std::vector<uint32_t> pixels(size_t{image->GetWidth()} * image->GetHeight());
    if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) ||
        !bitmap->GetPixels(pixels.data()))
        return {};
    return pixels;
}

std::string ClipBytes(KOSObject* value)
{
    KDKPtr<TestClip> clip;
    if (value == nullptr || !value->QueryInterface(&IID_KMSMultimediaClip, reinterpret_cast<void**>(&clip))) return {};
    return static_cast<TestClip*>(clip.Get())->content;
}

std::string TextOf(KOMObject* object)
{
    KDKPtr<KOMTextObject> text;
    KDKPtr<KOSString> rtf;
    if (object == nullptr || !object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) ||
        !text->GetText(&rtf) || !rtf.IsValid())
        return {};
    return kpl::ToUtf8(rtf->GetBuffer());
}

TEST_F(IwbSaveTest, NotebooksReadBackEqual)
{
    // Clips are read back through a multimedia system that makes a clip of the package entry.
    KDKPtr<PackageClips> media;
    media.Attach(new PackageClips());
    KDKMultimediaFactory = media.Get();
    struct MediaOff {
        ~MediaOff() { KDKMultimediaFactory.Release(); }
    } mediaOff;

    KDKPtr<KGSImage> png = Bitmap(0xFF445566), jpeg = Bitmap(0xFF3366CC);
    jpeg->ModifyFlags(0, KGS_IMAGE_FLAG_JPEG);
    // A 20 x 20 metafile whose top-left quarter is red: the picture keeps it as its pixels.
    KGSEmfWriter emf(20, 20);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    emf.Record(37, {1});
    emf.Record(37, {0x80000008});
    emf.Record(43, {0, 0, 10, 10});
    kpl::HENHMETAFILE metafile = emf.Finish();
    KDKPtr<KGSVectorImage> vector;
    ASSERT_TRUE(KDKGraphicsFactory->CreateVectorImage(&metafile, &vector));
    kpl::DeleteEnhMetaFile(metafile);

    KDKPtr<TestClip> movie, sound;
    movie.Attach(new TestClip("movie bytes", u"avi"));
    sound.Attach(new TestClip("sound bytes", u"wav"));
    KOMObject* made = nullptr;
    ASSERT_TRUE(factory->CreateMultimedia(400, 400, 560, 520, 0, movie.Get(), Bitmap(0xFF00FF00u).Get(), 255, &made));
    KDKPtr<KOMObject> video = Own(made);
    KDKPtr<KOMObject> button = Rectangle(600, 400, 640, 440);
    button->SetMetaData(u"AUDIO", static_cast<KOSObject*>(sound.Get()), 0);
    KOMIWBSetMetaText(button.Get(), u"ONCLICK", u"AUDIO");
    KDKPtr<KOMObject> locked = Rectangle(100, 100, 200, 150, 30);
    KOMIWBMarkLocked(locked.Get());
    KOMIWBMarkClone(locked.Get());
    factory->CreateLine(5, 5, 60, 40, 2, 0xFF000000u, 0, 3, 255, &made);
    KDKPtr<KOMObject> line = Own(made);
    std::vector<KOS_POINTF> corners = {{0, 0}, {10, 0}, {5, 10}};
    factory->CreatePolygon(100, 300, 180, 360, 0, corners.data(), 3, 1, 0xFF000000u, 0, 0xFF00FF00u, 255, &made);
    KDKPtr<KOMObject> polygon = Own(made);
    factory->CreateRotatedText(300, 300, 500, 340, 0, 0, 0x00FFFFFFu, 0, 0x00FFFFFFu, 255,
                               u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                               u"\\pard\\cf1\\f0\\fs40 \\b Hello\\b0  world\\par}",
                               &made);
    KDKPtr<KOMObject> styled = Own(made);
    factory->CreateRotatedText(300, 200, 500, 260, 0, 0, 0x00FFFFFFu, 0, 0x00FFFFFFu, 255,
                               u"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}"
                               u"\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'B7}}One\\par"
                               u"\\pard Two\\par}",
                               &made);
    KDKPtr<KOMObject> bulleted = Own(made);
    KDKPtr<KOMObject> web = Rectangle(660, 400, 700, 440);
    KOMIWBSetMetaText(web.Get(), u"HYPERLINK", u"https://x.org/a");
    KDKPtr<KOMObject> vectorPicture = Picture(vector.Get(), 700, 200, 720, 220);
    const std::vector<uint32_t> vectorPixels = PixelsOf(vectorPicture.Get());
    ASSERT_FALSE(vectorPixels.empty());

    // Each kind with what else it must keep.
    using Check = std::function<void(KOMObject* back)>;
    struct Kind {
        const char* name;
        KDKPtr<KOMObject> object;
        Check check;
    };
    const std::vector<Kind> kinds = {
        {"rotated rectangle, locked and cloned", locked,
         [](KOMObject* back) {
             EXPECT_TRUE(HasMeta(back, u"LOCKED"));
             EXPECT_TRUE(HasMeta(back, u"CLONE"));
             EXPECT_EQ(Meta(back, u"ONDRAG"), u"CLONE");
         }},
        {"rotated ellipse", Ellipse(10, 200, 90, 260, 45), {}},
        {"circle", Ellipse(300, 10, 360, 70), {}},
        {"line with arrows at both ends", line, [](KOMObject* back) { EXPECT_EQ(back->GetLineCaps(), 3u); }},
        {"polygon", polygon,
         [](KOMObject* back) {
             KDKPtr<KOMVariablePointObject> points;
             ASSERT_TRUE(back->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&points)));
             EXPECT_EQ(points->GetPointCount(), 3u);
         }},
        {"pen stroke", Stroke(255), {}},
        {"highlighter stroke", Stroke(127, {{300, 300}, {340, 320}, {380, 300}}), {}},
        {"styled text", styled,
         [](KOMObject* back) {
             const std::string rtf = TextOf(back);
             for (const char* part : {"\\red255\\green0\\blue0", "\\fs40", "\\b Hello", "\\b0", "world", "Arial"})
                 EXPECT_NE(rtf.find(part), std::string::npos) << part << " in " << rtf;
         }},
        {"bulleted text", bulleted,
         [](KOMObject* back) {
             const std::string rtf = TextOf(back);
             const size_t bullet = rtf.find("\\pnlvlblt");
             EXPECT_NE(bullet, std::string::npos) << rtf;
             EXPECT_LT(bullet, rtf.find("One")) << rtf;
             EXPECT_EQ(rtf.find("\\pnlvlblt", bullet + 1), std::string::npos) << "one bullet only: " << rtf;
             EXPECT_NE(rtf.find("Two"), std::string::npos) << rtf;
         }},
        {"PNG picture", Picture(png.Get(), 600, 50, 700, 150),
         [](KOMObject* back) { EXPECT_EQ(PixelsOf(back), std::vector<uint32_t>(16, 0xFF445566u)); }},
        {"JPEG picture", Picture(jpeg.Get(), 450, 50, 500, 100),
         [](KOMObject* back) {
             KDKPtr<KOMImageObject> picture;
             KGSImage* image = nullptr;
             ASSERT_TRUE(back->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&picture)) &&
                         picture->GetImage(&image) && image != nullptr);
             EXPECT_EQ(image->GetFlags() & KGS_IMAGE_FLAG_JPEG, KGS_IMAGE_FLAG_JPEG);
             const std::vector<uint32_t> pixels = PixelsOf(back);
             ASSERT_EQ(pixels.size(), 16u);
             for (uint32_t p : pixels) // a solid colour survives the compression within a few steps
                 for (int shift : {0, 8, 16})
                     EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((0xFF3366CCu >> shift) & 0xFF), 3);
         }},
        {"vector picture", vectorPicture, [&](KOMObject* back) { EXPECT_EQ(PixelsOf(back), vectorPixels); }},
        {"video", video,
         [](KOMObject* back) {
             KDKPtr<KOMMultimediaObject> clipObject;
             ASSERT_TRUE(back->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&clipObject)));
             KMSMultimediaClip* clip = nullptr; // lent
             ASSERT_TRUE(clipObject->GetClip(&clip) && clip != nullptr);
             EXPECT_EQ(ClipBytes(clip), "movie bytes");
         }},
        {"sound on a click", button,
         [](KOMObject* back) {
             KDKPtr<KOSObject> clip;
             ASSERT_TRUE(back->GetMetaData(u"AUDIO", &clip));
             EXPECT_EQ(ClipBytes(clip.Get()), "sound bytes");
             EXPECT_EQ(Meta(back, u"ONCLICK"), u"AUDIO");
         }},
        {"web link", web, [](KOMObject* back) { EXPECT_EQ(Meta(back, u"HYPERLINK"), u"https://x.org/a"); }},
    };
    std::vector<KDKPtr<KOMObject>> objects;
    for (const Kind& kind : kinds) objects.push_back(kind.object);
    // The second page shows a picture stretched over it.
    KDKPtr<KOMPageObject> second = MakePage({Rectangle(1, 2, 3, 4)});
    KDKPtr<KOMObject> backdrop = Picture(Bitmap(0xFF102030u).Get(), 0, 0, 800, 600);
    second->SetBackground(backdrop.Get(), 0x10000);
    const auto path = dir / "round.iwb";
    ASSERT_EQ(Save({MakeDocument({MakePage(objects), second}).Get()}, path), 0u);
    EXPECT_EQ(Entries(path).count("images/image2.jpg"), 1u);

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadPath(path, loaded), 0u);
    ASSERT_EQ(loaded->GetChildCount(), 2u);
    const auto back = Objects(loaded.Get());
    ASSERT_EQ(back.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        KOMObject* a = kinds[i].object.Get();
        KOMObject* b = back[i].Get();
        SCOPED_TRACE(kinds[i].name);
        EXPECT_EQ(b->GetType(), a->GetType());
        float r1 = 0, r2 = 0;
        const KOSRECT ra = Rect(a, &r1), rb = Rect(b, &r2);
        EXPECT_NEAR(ra.left, rb.left, 0.001);
        EXPECT_NEAR(ra.top, rb.top, 0.001);
        EXPECT_NEAR(ra.right, rb.right, 0.001);
        if (a->GetType() != KOM_TYPE_TEXT) { // a text's height follows its text
            EXPECT_NEAR(ra.bottom, rb.bottom, 0.001);
        }
        EXPECT_NEAR(r1, r2, 0.001);
        if (a->GetType() != KOM_TYPE_IMAGE && a->GetType() != KOM_TYPE_MULTIMEDIA) {
            EXPECT_EQ(b->GetLineColor(), a->GetLineColor());
            EXPECT_EQ(b->GetFillColor(), a->GetFillColor());
            EXPECT_FLOAT_EQ(b->GetLineWidth(), a->GetLineWidth());
        }
        EXPECT_EQ(b->GetTransparency(), a->GetTransparency());
        if (kinds[i].check) kinds[i].check(b);
    }
    KDKPtr<KOMPageObject> secondBack = Page(loaded.Get(), 1);
    KDKPtr<KOMObject> backdropBack;
    ASSERT_TRUE(secondBack->GetBackground(&backdropBack) && backdropBack.IsValid());
    EXPECT_EQ(secondBack->GetBackgroundMode(), 0x10000u);
    EXPECT_EQ(PixelsOf(backdropBack.Get()), std::vector<uint32_t>(16, 0xFF102030u));
    const KOSRECT backdropRect = Rect(backdropBack.Get());
    EXPECT_NEAR(backdropRect.right, 800, 0.001);
    EXPECT_NEAR(backdropRect.bottom, 600, 0.001);
    EXPECT_EQ(Objects(loaded.Get(), 1).size(), 1u);
}

TEST_F(IwbSaveTest, ExportReadsInOtherReadersAndComesBackWhole)
{
    // Text with what XML must escape and what a CDATA section cannot hold, a run that is blanks
    // only, a pen stroke, and a rectangle of a width beyond what a reader takes.
    KOMObject* made = nullptr;
    factory->CreateRotatedText(10, 10, 400, 60, 0, 0, 0x00FFFFFFu, 0, 0x00FFFFFFu, 255,
                               u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs40 a]]> <&\\b  \\b0 x\\par}",
                               &made);
    KDKPtr<KOMObject> text = Own(made);
    factory->CreateRotatedRectangle(10, 100, 60, 150, 0, 5e6f, 0xFF000000u, 0, 0xFFFF0000u, 255, &made);
    KDKPtr<KOMObject> wide = Own(made);
    const auto path = dir / "export.iwb";
    ASSERT_EQ(Save({MakeDocument({MakePage({text, Stroke(0), wide})}).Get()}, path), 0u);

    const std::string xml = ContentOf(path);
    EXPECT_NE(xml.find("<iwb xmlns=\"http://www.imsglobal.org/xsd/iwb_v1p0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("a]]&gt; &lt;&amp;"), std::string::npos) << "run text as plain character data: " << xml;
    EXPECT_EQ(Count(xml, "<![CDATA["), 1u) << "only the blank run keeps a CDATA section: " << xml;
    const size_t polyline = xml.find("<svg:polyline");
    ASSERT_NE(polyline, std::string::npos);
    EXPECT_NE(xml.substr(polyline, xml.find('>', polyline) - polyline).find("fill=\"none\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("stroke-width=\"1000000.000\""), std::string::npos) << xml;

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadPath(path, loaded), 0u);
    const auto back = Objects(loaded.Get());
    ASSERT_EQ(back.size(), 3u);
    const std::string rtf = TextOf(back[0].Get());
    EXPECT_NE(rtf.find("a]]> <&"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(" x"), std::string::npos) << rtf;
    EXPECT_FLOAT_EQ(back[2]->GetLineWidth(), 1e6f);
}

TEST_F(IwbSaveTest, GroupsFlipsHighlightsLinksAndBackgroundsReadBack)
{
    KDKPtr<KGSImage> image = Bitmap(0xFF778899);
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    KDKPtr<KOMObject> a = Rectangle(0, 0, 10, 10), b = Ellipse(20, 20, 40, 50);
    members->AddTail(a.Get());
    members->AddTail(b.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(members.Get(), &group));
    KDKPtr<KOMObject> web = Rectangle(100, 100, 120, 120), jump = Rectangle(130, 100, 150, 120),
                      bare = Rectangle(160, 100, 180, 120);
    KOMIWBSetMetaText(web.Get(), u"HYPERLINK", u"https://x.org/a");
    KOMIWBSetMetaText(bare.Get(), u"HYPERLINK", u"www.x.org");
    KDKPtr<KOMPageObject> second = MakePage({Rectangle(1, 2, 3, 4)});
    KOMIWBSetMetaText(jump.Get(), u"HYPERLINK", kpl::Format(u"page://0x%X", second->GetId()));
    KDKPtr<KOMPageObject> first = MakePage({KDKPtr<KOMObject>(group.Get()), Picture(image.Get(), 260, 10, 240, 30),
                                            Stroke(127, {{300, 300}, {340, 320}, {380, 300}}), web, jump, bare});
    first->SetFillColor(0xFF336699u);
    const auto path = dir / "more.iwb";
    ASSERT_EQ(Save({MakeDocument({first, second}).Get()}, path), 0u);

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadPath(path, loaded), 0u);
    ASSERT_EQ(loaded->GetChildCount(), 2u);
    EXPECT_EQ(Page(loaded.Get(), 0)->GetFillColor(), 0xFF336699u) << "the page's colour";
    const auto back = Objects(loaded.Get());
    ASSERT_EQ(back.size(), 6u);
    // The group with its two members, spanning them.
    ASSERT_EQ(back[0]->GetType(), 0x100u);
    KDKPtr<KOMGroupObject> readGroup;
    ASSERT_TRUE(back[0]->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&readGroup)));
    EXPECT_EQ(readGroup->GetChildCount(), 2u);
    // Its rectangle spans the members' (0, 0, 40, 50); the bounds add half of each member's pen
    // width outside it (the rectangle's 2, the ellipse's 1), as the group saved had them.
    const KOSRECT rect = Rect(back[0].Get());
    EXPECT_NEAR(rect.left, 0, 0.001);
    EXPECT_NEAR(rect.top, 0, 0.001);
    EXPECT_NEAR(rect.right, 40, 0.001);
    EXPECT_NEAR(rect.bottom, 50, 0.001);
    KOSRECT saved{}, bounds{};
    group->GetBoundingRect(&saved);
    back[0]->GetBoundingRect(&bounds);
    EXPECT_NEAR(bounds.left, -1, 0.001);
    EXPECT_NEAR(bounds.top, -1, 0.001);
    EXPECT_NEAR(bounds.right, 40.5, 0.001);
    EXPECT_NEAR(bounds.bottom, 50.5, 0.001);
    EXPECT_NEAR(bounds.left, saved.left, 0.001);
    EXPECT_NEAR(bounds.bottom, saved.bottom, 0.001);
    const auto groupMembers = Members(back[0].Get());
    ASSERT_EQ(groupMembers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const KOSRECT was = Rect(i == 0 ? a.Get() : b.Get()), is = Rect(groupMembers[i].Get());
        EXPECT_NEAR(is.left, was.left, 0.001);
        EXPECT_NEAR(is.top, was.top, 0.001);
        EXPECT_NEAR(is.right, was.right, 0.001);
        EXPECT_NEAR(is.bottom, was.bottom, 0.001);
    }
    // The picture drawn from right to left keeps its flip.
    const KOSRECT picture = Rect(back[1].Get());
    EXPECT_NEAR(picture.left, 260, 0.001);
    EXPECT_NEAR(picture.right, 240, 0.001);
    // The highlighter stroke stays see-through.
    EXPECT_EQ(back[2]->GetTransparency(), 127u);
    // Links: the web address stays one, and the page link names the second page by its number.
    EXPECT_EQ(Meta(back[3].Get(), u"HYPERLINK"), u"https://x.org/a");
    EXPECT_EQ(Meta(back[4].Get(), u"HYPERLINK"), u"page://1");
    EXPECT_EQ(Meta(back[5].Get(), u"HYPERLINK"), u"www.x.org");
}

TEST_F(IwbSaveTest, ClipsAndSoundsBecomeEntries)
{
    KDKPtr<TestClip> video, sound;
    video.Attach(new TestClip("movie bytes", u"avi"));
    sound.Attach(new TestClip("sound bytes", u"wav"));
    KOMObject* made = nullptr;
    ASSERT_TRUE(factory->CreateMultimedia(200, 10, 100, 90, 0, video.Get(), Bitmap(0xFF00FF00u).Get(), 255, &made));
    KDKPtr<KOMObject> clip = Own(made);
    KDKPtr<KOMObject> button = Rectangle(0, 0, 10, 10);
    button->SetMetaData(u"AUDIO", static_cast<KOSObject*>(sound.Get()), 0);
    KOMIWBSetMetaText(button.Get(), u"ONCLICK", u"AUDIO");
    const auto path = dir / "media.iwb";
    ASSERT_EQ(Save({MakePage({clip, button}).Get()}, path), 0u);
    auto entries = Entries(path);
    EXPECT_EQ(entries["videos/video1.avi"], "movie bytes");
    EXPECT_EQ(entries["audio/audio2.wav"], "sound bytes");
    const std::string xml = ContentOf(path);
    EXPECT_EQ(Count(xml, "<svg:switch"), 1u);
    EXPECT_NE(xml.find("flip=\"horizontal\""), std::string::npos) << xml; // drawn from right to left
    EXPECT_NE(xml.find("xlink:href=\"audio/audio2.wav\""), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "<svg:image"), 1u); // the clip's preview
    EXPECT_NE(xml.find("x=\"100.000\" y=\"10.000\" width=\"100.000\""), std::string::npos) << xml;
}

} // namespace
