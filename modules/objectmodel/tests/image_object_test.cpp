// Image objects, and the page pictures and progress events of the serializers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "KOMImageObjectImpl.h"
#include "MediaTest.h"
#include "images/KGSVectorImageImpl.h"
#include "metafile/KGSEmfWriter.h"
#include "kom/KOMImageObject.h"

namespace {

class ImageObjectTest : public MediaTest {
protected:
    KDKPtr<KOMImageObject> ImageFace(KOMObject* object)
    {
        KDKPtr<KOMImageObject> face;
        EXPECT_TRUE(object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&face)));
        return face;
    }
    static uint8_t FixedAspectRatio(KOMObject* object)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!object->GetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, &value) ||
            !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || data->GetSize() != 1)
            return 0;
        return *static_cast<uint8_t*>(data->GetBuffer());
    }
};

TEST_F(ImageObjectTest, AtAPointTakesThePicturesSizeAndFixesTheAspectRatio)
{
    KDKPtr<KGSImage> picture = Picture(200, 100);
    KDKPtr<KOMObject> image;
    ASSERT_TRUE(factory->CreateImageAt(10, 20, picture.Get(), 255, &image));
    KOS_POINTF a{}, b{};
    float rotation = -1;
    image->GetRect(&a, &b, &rotation);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);
    EXPECT_EQ(b.x, 210);
    EXPECT_EQ(b.y, 120);
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(FixedAspectRatio(image.Get()), 1);
    EXPECT_EQ(image->GetSupportedProperties(), 0x20u);
    EXPECT_EQ(image->GetDefinedProperties(), 0x20u);
    EXPECT_EQ(image->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    EXPECT_EQ(*image->GetTypeId(), IID_KOMObject);

    // Only the transparency is a style of an image.
    image->SetFillColor(0xFFFF0000);
    image->SetLineWidth(5);
    image->SetTransparency(40);
    EXPECT_EQ(image->GetFillColor(), 0u);
    EXPECT_EQ(image->GetLineWidth(), 0.0f);
    EXPECT_EQ(image->GetTransparency(), 40);
}

TEST_F(ImageObjectTest, EqualPicturesShareOneEntryOfTheFactorysTable)
{
    KDKPtr<KGSImage> first = Picture(8, 4), second = Picture(8, 4);
    KDKPtr<KOMObject> a, b;
    ASSERT_TRUE(factory->CreateImage(0, 0, 8, 4, 0, first.Get(), 255, &a));
    ASSERT_TRUE(factory->CreateImageOpaque(5, 5, 20, 20, 30, second.Get(), &b));
    KGSImage *sharedA = nullptr, *sharedB = nullptr;
    ASSERT_TRUE(ImageFace(a.Get())->GetImage(&sharedA));
    ASSERT_TRUE(ImageFace(b.Get())->GetImage(&sharedB));
    EXPECT_EQ(sharedA, sharedB);
    EXPECT_NE(sharedA, first.Get()) << "the table keeps its own copy";
    EXPECT_EQ(b->GetTransparency(), 255);

    // Releasing one object leaves the other's picture intact; releasing both empties the entry.
    a.Release();
    EXPECT_EQ(Pixels(sharedB), std::vector<uint32_t>(32, 0xFF336699));
    // A reference taken from the table while b lives is b's entry.
    KOSObject* probe = factory->AddImageReference(first.Get());
    EXPECT_EQ(probe, static_cast<KOSObject*>(sharedB));
    factory->ReleaseImageReference(probe);
    b.Release();
    // With both objects gone the entry is gone: a new reference is a fresh copy held by the
    // table and the caller only.
    probe = factory->AddImageReference(second.Get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->AddRef(), 3u);
    probe->Release();
    factory->ReleaseImageReference(probe);
}

TEST_F(ImageObjectTest, AVectorPictureIsKeptAsABitmapOfItsSize)
{
    // A 20 x 20 metafile whose top-left quarter is red.
    KGSEmfWriter emf(20, 20);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    emf.Record(37, {1});
    emf.Record(37, {0x80000008});
    emf.Record(43, {0, 0, 10, 10});
    kpl::HENHMETAFILE metafile = emf.Finish();
    KDKPtr<KGSVectorImage> made;
    ASSERT_TRUE(KDKGraphicsFactory->CreateVectorImage(&metafile, &made));
    kpl::DeleteEnhMetaFile(metafile);
    KGSImage* vector = made.Get();
    ASSERT_EQ(*vector->GetTypeId(), IID_KGSVectorImage);

    KDKPtr<KOMObject> image;
    ASSERT_TRUE(factory->CreateImageAtOpaque(0, 0, vector, &image));
    KGSImage* kept = nullptr;
    ASSERT_TRUE(ImageFace(image.Get())->GetImage(&kept));
    EXPECT_NE(*kept->GetTypeId(), IID_KGSVectorImage);
    EXPECT_EQ(kept->GetWidth(), vector->GetWidth());
    EXPECT_EQ(kept->GetHeight(), vector->GetHeight());
    // Drawn over transparent black: red where the metafile drew, 0 elsewhere.
    const std::vector<uint32_t> pixels = Pixels(kept);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels.front() & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels.back(), 0u);
}

TEST_F(ImageObjectTest, CreateImageFromBitmapDrawsOverTransparentBlack)
{
    KDKPtr<KGSImage> none;
    EXPECT_FALSE(CreateImageFromBitmap(nullptr, &none));
    EXPECT_FALSE(none.IsValid());

    std::vector<uint32_t> pixels(6, 0);
    pixels[4] = 0xFFFF0000;
    KDKPtr<KGSBitmapImage> source;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(3, 2, pixels.data(), &source));
    KDKPtr<KGSImage> copy;
    ASSERT_TRUE(CreateImageFromBitmap(source.Get(), &copy));
    EXPECT_NE(copy.Get(), static_cast<KGSImage*>(source.Get()));
    EXPECT_EQ(Pixels(copy.Get()), pixels);
}

TEST_F(ImageObjectTest, ClonesShareThePictureAndAlwaysFixTheAspectRatio)
{
    KDKPtr<KGSImage> picture = Picture(4, 4);
    KDKPtr<KOMObject> image;
    ASSERT_TRUE(factory->CreateImage(1, 2, 30, 40, 15, picture.Get(), 90, &image));
    image->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 0);
    ASSERT_EQ(FixedAspectRatio(image.Get()), 0);

    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(image->Clone(&copy));
    KDKPtr<KOMObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&clone)));
    EXPECT_EQ(FixedAspectRatio(clone.Get()), 1);
    EXPECT_NE(clone->GetId(), image->GetId());
    EXPECT_EQ(clone->GetTransparency(), 90);
    KGSImage *a = nullptr, *b = nullptr;
    ImageFace(image.Get())->GetImage(&a);
    ImageFace(clone.Get())->GetImage(&b);
    EXPECT_EQ(a, b);
    // The metadata differs, so compare the pictures on objects that only differ in them.
    image->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 0);
    clone->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 0);
    EXPECT_EQ(image->Compare(clone.Get()), 0);

    KDKPtr<KGSImage> other = Picture(4, 4, 0xFF000000);
    KDKPtr<KOMObject> different;
    ASSERT_TRUE(factory->CreateImage(1, 2, 30, 40, 15, other.Get(), 90, &different));
    different->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 0);
    EXPECT_NE(image->Compare(different.Get()), 0);
}

TEST_F(ImageObjectTest, DrawsThePictureOverTheRectangleAsStoredAndHitsInside)
{
    KDKPtr<KGSImage> picture = Picture(4, 4);
    KDKPtr<KOMObject> image;
    ASSERT_TRUE(factory->CreateImage(100, 10, 20, 60, 0, picture.Get(), 255, &image));

    PaintRecorder recorder;
    image->Draw(&recorder, 0);
    KGSImage* shared = nullptr;
    ImageFace(image.Get())->GetImage(&shared);
    ASSERT_EQ(recorder.Names(), std::vector<std::string>{"DrawImageStretched"});
    EXPECT_EQ(recorder.images[0], shared);
    ExpectPoints(recorder.calls[0].points, {{100, 10}, {20, 60}});

    for (uint32_t mode : {0u, 1u}) {
        EXPECT_NE(image->HitTest(60, 35, mode, nullptr) & 0xFF, 0u) << mode;
        EXPECT_EQ(image->HitTest(60, 63, mode, nullptr) & 0xFF, 0u) << mode << ": tolerance stays 2.0";
    }
}

TEST_F(ImageObjectTest, WithoutAPictureNothingIsMade)
{
    KDKPtr<KOMObject> image;
    EXPECT_FALSE(factory->CreateImageAt(0, 0, nullptr, 255, &image));
    EXPECT_FALSE(image.IsValid());
}

// Page pictures.

class RenderPageImageTest : public MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        char pattern[] = "/tmp/kom-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        MediaTest::TearDown();
    }
    // A white page of 800 x 600 with a red square over its top-left corner.
    KDKPtr<KOMPageObject> Page(float x1 = 0, float y1 = 0, float x2 = 800, float y2 = 600)
    {
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
        page->SetRect(x1, y1, x2, y2, 0);
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        page->AddLayer(layer.Get());
        KDKPtr<KOMObject> square;
        EXPECT_TRUE(factory->CreateRectangle(x1, y1, x1 + 100, y1 + 100, 0, 0, 0, 0xFFFF0000, 255, &square));
        layer->AddObject(square.Get());
        return page;
    }
    bool Render(KOMObject* page, uint32_t w, uint32_t h, const std::string& name, const char16_t* extension,
                bool vector = false)
    {
        KDKPtr<KOSString> path = String(kpl::Utf8ToUtf16Lossy(folder + "/" + name));
        KOSString* handed = path.Get();
        handed->AddRef(); // taken over by the call
        return RenderPageImage(w, h, page, handed, true, vector, extension);
    }
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    std::string folder;
};

TEST_F(RenderPageImageTest, FitsThePageIntoTheRequestedSizeInPngAndJpeg)
{
    KDKPtr<KOMPageObject> page = Page();
    struct Case {
        uint32_t w, h;
        const char16_t* extension;
        const char16_t* mime;
        uint32_t wantW, wantH;
    } cases[] = {
        {400, 400, u"png", u"image/png", 400, 300}, {400, 100, u"png", u"image/png", 133, 100},
        {400, 400, u"jpg", u"image/jpeg", 400, 300}, {400, 100, u"jpg", u"image/jpeg", 133, 100},
        {0, 0, u"png", u"image/png", 800, 600},     {1000, 745, u"png", u"image/png", 1000, 745},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "page" + std::to_string(n++);
        SCOPED_TRACE(name);
        ASSERT_TRUE(Render(page.Get(), c.w, c.h, name, c.extension));
        KDKPtr<KGSImage> read = ReadImage(folder + "/" + name, c.mime);
        ASSERT_TRUE(read.IsValid());
        EXPECT_EQ(read->GetWidth(), c.wantW);
        EXPECT_EQ(read->GetHeight(), c.wantH);
        // The square covers the top-left eighth of the width; the rest of the page is white.
        const std::vector<uint32_t> pixels = Pixels(read.Get());
        const uint32_t w = read->GetWidth(), h = read->GetHeight();
        const auto near = [](uint32_t p, uint32_t want) {
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
            return true;
        };
        EXPECT_TRUE(near(pixels[size_t{h} / 20 * w + w / 20], 0xFFFF0000)) << std::hex << pixels[h / 20 * w + w / 20];
        EXPECT_TRUE(near(pixels[size_t{h} * 3 / 4 * w + w * 3 / 4], 0xFFFFFFFF));
    }
}

TEST_F(RenderPageImageTest, KeepsContentLeftOfAndAboveTheOrigin)
{
    KDKPtr<KOMPageObject> page = Page(-100, -50, 700, 550);
    ASSERT_TRUE(Render(page.Get(), 800, 600, "shifted.png", u"png"));
    KDKPtr<KGSImage> read = ReadImage(folder + "/shifted.png", u"image/png");
    ASSERT_TRUE(read.IsValid());
    const std::vector<uint32_t> pixels = Pixels(read.Get());
    EXPECT_EQ(pixels[size_t{10} * 800 + 10] & 0xFFFFFF, 0xFF0000u) << "the square at the bounds' corner";
    EXPECT_EQ(pixels[size_t{10} * 800 + 150] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(RenderPageImageTest, AVectorPictureTakesItsSizeFromWhatThePageDrew)
{
    KDKPtr<KOMPageObject> page = Page();
    // Without a registered vector type the call fails like any unknown type.
    EXPECT_FALSE(Render(page.Get(), 400, 300, "page.wmf", u"wmf", true));
    EXPECT_FALSE(Exists(folder + "/page.wmf"));

    // The recording has no size of its own: the size asked for only sets the scale, and the
    // picture is as large as the page drawn at that scale, whichever side decided it. (The
    // metafile's own units make its pixel size a fixed multiple of the drawn size: the sizes are
    // compared with each other.)
    ASSERT_TRUE(images->RegisterImageType(u"image/emf", u"Enhanced Metafile", Extension(u"emf").Get(),
                                          KGS_IMAGE_READ_VECTOR | KGS_IMAGE_WRITE_VECTOR, &KGSEmfSerializer(), 0));
    auto size = [&](uint32_t w, uint32_t h) {
        EXPECT_TRUE(Render(page.Get(), w, h, "page.emf", u"emf", true));
        KDKPtr<KGSImage> picture = ReadImage(folder + "/page.emf", u"image/emf");
        EXPECT_TRUE(picture.IsValid());
        return picture.IsValid() ? std::pair<double, double>(picture->GetWidth(), picture->GetHeight())
                                 : std::pair<double, double>(0, 0);
    };
    const auto half = size(400, 300), tall = size(400, 900), wide = size(1600, 600);
    ASSERT_GT(half.first, 0);
    EXPECT_NEAR(half.first / half.second, 4.0 / 3.0, 0.02) << "the page's own proportions";
    EXPECT_EQ(tall, half) << "the width decided the scale: the height asked for is not the picture's";
    EXPECT_NEAR(wide.first, 2 * half.first, 2) << "the height decided the scale: twice the page drawn";
    EXPECT_NEAR(wide.second, 2 * half.second, 2);
}

// A vector picture of a page with a translucent square and a text box plays back to what the page
// draws directly: the square blended over the white page, and the text inside its box.
TEST_F(RenderPageImageTest, AVectorPictureKeepsTranslucencyAndText)
{
    ASSERT_TRUE(images->RegisterImageType(u"image/emf", u"Enhanced Metafile", Extension(u"emf").Get(),
                                          KGS_IMAGE_READ_VECTOR | KGS_IMAGE_WRITE_VECTOR, &KGSEmfSerializer(), 0));
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(factory->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &layer));
    page->AddLayer(layer.Get());
    KDKPtr<KOMObject> square, text;
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 200, 200, 0, 0, 0, 0x800000FF, 255, &square));
    layer->AddObject(square.Get());
    ASSERT_TRUE(factory->CreateText(400, 300, 780, 310, 0, 0, 0, 0, 255,
                                    u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\b\\fs96 MMMM\\par}", &text));
    layer->AddObject(text.Get());

    ASSERT_TRUE(Render(page.Get(), 800, 600, "page.emf", u"emf", true));
    KDKPtr<KGSImage> picture = ReadImage(folder + "/page.emf", u"image/emf");
    ASSERT_TRUE(picture.IsValid());
    KDKPtr<KGSGraphics> replay;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(800, 600, &replay));
    replay->DrawImageStretched(picture.Get(), 0, 0, 800, 600);
    KGSImage* drawn = nullptr;
    ASSERT_TRUE(replay->GetImage(&drawn));
    const std::vector<uint32_t> pixels = Pixels(drawn);
    ASSERT_EQ(pixels.size(), size_t{800} * 600);
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 800 + size_t(x)]; };
    const auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    // Half-transparent blue over white: about (127, 127, 255).
    const uint32_t blended = at(100, 100);
    EXPECT_NEAR(channel(blended, 16), 127, 24) << std::hex << blended;
    EXPECT_NEAR(channel(blended, 8), 127, 24) << std::hex << blended;
    EXPECT_NEAR(channel(blended, 0), 255, 24) << std::hex << blended;
    // The text: opaque dark pixels inside its box.
    int dark = 0;
    for (int y = 300; y < 420; ++y)
        for (int x = 400; x < 780; ++x)
            if (channel(at(x, y), 24) > 200 && channel(at(x, y), 8) < 100) ++dark;
    EXPECT_GT(dark, 500) << "the text was recorded";
    // Outside the text (whose glyphs may fall a pixel apart) the picture matches the page drawn
    // directly; the metafile's bounds end inside the last pixel column and row, which are left out.
    ASSERT_TRUE(Render(page.Get(), 800, 600, "direct.png", u"png"));
    KDKPtr<KGSImage> direct = ReadImage(folder + "/direct.png", u"image/png");
    ASSERT_TRUE(direct.IsValid());
    const std::vector<uint32_t> want = Pixels(direct.Get());
    ASSERT_EQ(want.size(), pixels.size());
    size_t different = 0;
    for (int y = 0; y < 599; ++y)
        for (int x = 0; x < 799; ++x) {
            if (x >= 390 && y >= 290 && y < 430) continue;
            const size_t i = size_t(y) * 800 + size_t(x);
            for (int shift : {0, 8, 16, 24})
                if (std::abs(channel(want[i], shift) - channel(pixels[i], shift)) > 8) {
                    ++different;
                    break;
                }
        }
    EXPECT_EQ(different, 0u) << "pixels that differ from direct drawing";
}

TEST_F(RenderPageImageTest, FailuresLeaveNoFileAndNeverRemoveSomebodyElses)
{
    KDKPtr<KOMPageObject> page = Page();
    EXPECT_FALSE(Render(page.Get(), 400, 300, "page.xyz", u"xyz"));
    EXPECT_FALSE(Exists(folder + "/page.xyz"));

    // An existing file at the path is left alone by an unknown type and by a refused open.
    const std::string kept = folder + "/kept.xyz";
    std::ofstream(kept) << "keep me";
    EXPECT_FALSE(Render(page.Get(), 400, 300, "kept.xyz", u"xyz"));
    EXPECT_TRUE(Exists(kept));
    const std::string locked = folder + "/locked.png";
    std::ofstream(locked) << "keep me";
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    if (geteuid() != 0) {
        EXPECT_FALSE(Render(page.Get(), 400, 300, "locked.png", u"png"));
        EXPECT_TRUE(Exists(locked));
    }
    // A path in a folder that does not exist.
    EXPECT_FALSE(Render(page.Get(), 400, 300, "missing/page.png", u"png"));
    EXPECT_FALSE(Exists(folder + "/missing"));
    // An empty page has nothing to fit.
    KDKPtr<KOMPageObject> empty;
    ASSERT_TRUE(factory->CreatePage(0, 0, 0xFFFFFFFF, nullptr, &empty));
    EXPECT_FALSE(Render(empty.Get(), 400, 300, "empty.png", u"png"));
    EXPECT_FALSE(Exists(folder + "/empty.png"));
}

// File streams whose writes fail once `budget` bytes were written, as on a full disk.
class FullDisk final : public KOSIOFactory {
public:
    class Stream final : public KOSIO {
    public:
        Stream(KOSIO* inner, uint32_t budget) : inner(inner), budget(budget) {}
        uint32_t AddRef() override { return ++refs; }
        uint32_t Release() override
        {
            const uint32_t n = --refs;
            if (n == 0) delete this;
            return n;
        }
        bool QueryInterface(const GUID*, void** out) override
        {
            *out = nullptr;
            return false;
        }
        bool GetName(KOSString** out) override { return inner->GetName(out); }
        uint32_t GetMode() override { return inner->GetMode(); }
        bool Open(const char16_t* name, uint32_t mode) override { return inner->Open(name, mode); }
        bool Close() override { return inner->Close(); }
        bool IsOpen() override { return inner->IsOpen(); }
        bool SetTimeout(uint32_t ms) override { return inner->SetTimeout(ms); }
        bool GetTimeout(uint32_t* ms) override { return inner->GetTimeout(ms); }
        bool Read(void* b, uint32_t e, uint32_t c, uint32_t* d) override { return inner->Read(b, e, c, d); }
        bool Write(const void* b, uint32_t e, uint32_t c, uint32_t* d) override
        {
            if (uint64_t{e} * c > budget) {
                if (d != nullptr) *d = 0;
                return false;
            }
            budget -= e * c;
            return inner->Write(b, e, c, d);
        }
        bool SeekForward(uint32_t b, uint32_t* p) override { return inner->SeekForward(b, p); }
        bool SeekBackward(uint32_t b, uint32_t* p) override { return inner->SeekBackward(b, p); }
        bool GetPosition(uint32_t* p) override { return inner->GetPosition(p); }
        bool SetPosition(uint32_t p) override { return inner->SetPosition(p); }
        bool Flush() override { return inner->Flush(); }
        bool GetSize(uint32_t* s) override { return inner->GetSize(s); }
        uint32_t GetLastError() override { return inner->GetLastError(); }

        uint32_t refs = 1;
        KDKPtr<KOSIO> inner;
        uint32_t budget;
    };

    explicit FullDisk(KOSIOFactory* real) : real(real) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateFileIO(KOSIO** out) override
    {
        KDKPtr<KOSIO> inner;
        if (!real->CreateFileIO(&inner)) return false;
        *out = new Stream(inner.Get(), 100);
        return true;
    }
    bool CreateSerialIO(KOSSerialIO** out) override { return real->CreateSerialIO(out); }
    bool CreateZipFileIO(KOSZipFileIO** out) override { return real->CreateZipFileIO(out); }
    bool CreateByteOrderIO(KOSIO* inner, uint32_t order, KOSIO** out) override
    {
        return real->CreateByteOrderIO(inner, order, out);
    }
    bool CreateMemoryIO(KOSIO** out) override { return real->CreateMemoryIO(out); }
    bool CreateReservedIO(KOSIO** out) override { return real->CreateReservedIO(out); }

    KDKPtr<KOSIOFactory> real;
};

TEST_F(RenderPageImageTest, AFailedWriteRemovesTheHalfWrittenFile)
{
    KDKPtr<KOMPageObject> page = Page();
    FullDisk full(KDKIOFactory.Get());
    KDKPtr<KOSIOFactory> real = KDKIOFactory;
    KDKIOFactory = &full;
    const bool written = Render(page.Get(), 400, 300, "full.png", u"png");
    KDKIOFactory = real.Get();
    EXPECT_FALSE(written);
    EXPECT_FALSE(Exists(folder + "/full.png"));
}

// Progress events.

class StatusListener final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        const auto* record = reinterpret_cast<const KOM_SERIALIZER_STATUS*>(event->GetData());
        EXPECT_EQ(record->size, sizeof(KOM_SERIALIZER_STATUS));
        seen.push_back(*record);
    }
    std::vector<KOM_SERIALIZER_STATUS> seen;
};

TEST_F(MediaTest, SerializerStatusCarriesThePercentOfTheStepNowStarting)
{
    NotifySerializerStatus(nullptr, 1, 4, 2); // no listener: nothing happens
    StatusListener listener;
    const struct {
        uint32_t current, total, percent;
    } cases[] = {{1, 4, 0}, {4, 4, 75}, {7, 0, 0}, {0, 4, 0}, {3, 3, 66}};
    for (const auto& c : cases) NotifySerializerStatus(&listener, c.current, c.total, 2);
    ASSERT_EQ(listener.seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(listener.seen[i].percent, cases[i].percent) << i;
        EXPECT_EQ(listener.seen[i].code, KOMEventCode(8, 0));
        EXPECT_EQ(listener.seen[i].state, 2u);
        EXPECT_EQ(listener.seen[i].total, cases[i].total);
        EXPECT_EQ(listener.seen[i].current, cases[i].current);
    }
}

} // namespace
