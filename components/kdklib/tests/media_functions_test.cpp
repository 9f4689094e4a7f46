// The SDK's image, font and media functions against test doubles of the graphics and multimedia
// services.
#include <map>
#include <string>
#include <vector>

#include "KOSListImpl.h"
#include "KOSRootImpl.h"
#include "KOSStringImpl.h"
#include "SdkTest.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKMediaFunctions.h"
#include "kgs/KGSImageManager.h"

namespace {

// A bitmap image with fixed pixels.
class FakeBitmap final : public KOSRefCounted<KGSBitmapImage> {
public:
    FakeBitmap(uint32_t width, uint32_t height, std::vector<uint32_t> pixels)
        : m_width(width), m_height(height), pixels(std::move(pixels))
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSBitmapImage, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t Compare(KOSObject*) override { return 0; }
    const GUID* GetTypeId() override { return &IID_KGSBitmapImage; }
    bool Save(KOSIO*, const char16_t*) override { return false; }
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    void ModifyFlags(uint32_t, uint32_t) override {}
    uint32_t GetFlags() override { return 0; }
    bool GetPixels(uint32_t* out) override
    {
        if (out == nullptr || pixels.empty()) return false;
        std::copy(pixels.begin(), pixels.end(), out);
        return true;
    }
    bool SetPixels(const uint32_t* p) override
    {
        pixels.assign(p, p + static_cast<size_t>(m_width) * m_height);
        return true;
    }
    bool IsValid() override { return !pixels.empty(); }
    void UpdateDigest() override {}
    int32_t Count() const { return m_refCount.value; }

    uint32_t m_width, m_height;
    std::vector<uint32_t> pixels;
};

// A vector image: a KGSImage that is no bitmap.
class FakeVectorImage final : public KOSRefCounted<KGSVectorImage> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSVectorImage, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t Compare(KOSObject*) override { return 0; }
    const GUID* GetTypeId() override { return &IID_KGSVectorImage; }
    bool Save(KOSIO*, const char16_t*) override { return false; }
    uint32_t GetWidth() override { return 4; }
    uint32_t GetHeight() override { return 4; }
    void ModifyFlags(uint32_t, uint32_t) override {}
    uint32_t GetFlags() override { return 0; }
    void GetMetafile(kpl::HENHMETAFILE* out) override { *out = nullptr; }
};

// Makes bitmap images only.
class FakeGraphicsFactory final : public KOSRefCounted<KGSGraphicsFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSGraphicsFactory, IID_KOSInterface);
    }
    bool CreateImageGraphics(KGSImage*, KGSGraphics** out) override { return Fail(out); }
    bool CreateGraphics(KGS_GRAPHICS_TARGET*, KGSGraphics** out) override { return Fail(out); }
    bool CreateBitmapGraphics(uint32_t, uint32_t, KGSGraphics** out) override { return Fail(out); }
    bool CreateOffScreenGraphics(uint32_t, uint32_t, KGSOffScreenGraphics** out) override { return Fail(out); }
    bool CreateGraphicsEx(KGS_GRAPHICS_TARGET*, KGSGraphics** out) override { return Fail(out); }
    bool CreatePrinterGraphics(KGSPrinterGraphics** out) override { return Fail(out); }
    bool CreateMetafileGraphics(KGSGraphics** out) override { return Fail(out); }
    bool CreateGroupGraphics(uint32_t, uint32_t, KGSGraphics** out) override { return Fail(out); }
    bool LoadImage(KOSIO*, const char16_t*, KGSImage** out) override { return Fail(out); }
    bool CreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels, KGSBitmapImage** out) override
    {
        if (refuse) return Fail(out);
        std::vector<uint32_t> copy(static_cast<size_t>(width) * height);
        if (pixels != nullptr) copy.assign(pixels, pixels + copy.size());
        *out = new FakeBitmap(width, height, std::move(copy));
        return true;
    }
    bool CreateVectorImage(kpl::HENHMETAFILE*, KGSVectorImage** out) override { return Fail(out); }
    bool GetSharedImage(const char16_t*, KGSImage** out) override { return Fail(out); }
    bool CreateRichText(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t, KOSString** out) override
    {
        return Fail(out);
    }
    bool refuse = false;

private:
    template <class T>
    static bool Fail(T** out)
    {
        *out = nullptr;
        return false;
    }
};

// An image manager that knows a fixed table of extensions.
class FakeImageManager final : public KOSRefCounted<KGSImageManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSImageManager, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool RegisterImageType(const char16_t*, const char16_t*, KOSCollection*, uint32_t, KGSImageSerializerCallback*,
                           uint32_t) override
    {
        return false;
    }
    bool UnregisterImageType(const char16_t*) override { return false; }
    bool GetImageTypes(uint32_t, KOSList** out, uint32_t) override { return Fail(out); }
    bool GetImageTypeForExtension(const char16_t* extension, KOSString** out) override
    {
        auto it = types.find(extension);
        if (it == types.end()) return false;
        *out = KOSStringImpl::Create(it->second.c_str());
        return true;
    }
    bool GetImageTypeDescription(const char16_t*, KOSString** out) override { return Fail(out); }
    bool GetImageTypeExtensions(const char16_t*, KOSList** out, uint32_t) override { return Fail(out); }
    bool IsImageType(const char16_t*, uint32_t) override { return false; }
    int32_t Count() const { return m_refCount.value; }

    std::map<std::u16string, std::u16string> types{{u"png", u"image/png"}, {u"jpg", u"image/jpeg"}};

private:
    template <class T>
    static bool Fail(T** out)
    {
        *out = nullptr;
        return false;
    }
};

// Hands out a new list of the sound extensions, remembering the list and the mask it was asked with.
class FakeMultimediaManager final : public KOSRefCounted<UnusedManagerOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaManager, IID_KOSInterface);
    }
    bool GetSupportedTypes(uint32_t kindMask, KOSList** out) override
    {
        masks.push_back(kindMask);
        *out = nullptr;
        if (!answer) return false;
        KOSListImpl* list = KOSListImpl::Create();
        for (const char16_t* e : {u"wav", u"mpa"}) {
            KOSStringImpl* s = KOSStringImpl::Create(e);
            list->AddTail(s);
            s->Release();
        }
        *out = list;
        return true;
    }
    bool answer = true;
    std::vector<uint32_t> masks;
};

} // namespace

class MediaFunctionsTest : public SdkTest {
protected:
    void TearDown() override
    {
        KDKGraphicsFactory.Release();
        KDKMultimediaManager.Release();
        KDKRoot.Release();
        SdkTest::TearDown();
    }
};

TEST_F(MediaFunctionsTest, GrayImageKeepsAlphaAndTruncatesTheLuminance)
{
    struct Case {
        uint32_t in, out;
    };
    const Case cases[] = {
        {0xFFFF0000, 0xFF4C4C4C}, // red: 0.299 * 255 = 76.245
        {0x80FFFFFF, 0x80FFFFFF}, // white keeps its alpha
        {0xFF808080, 0xFF7F7F7F}, // 127.99999999999999 truncates to 127
        {0xFF010101, 0xFF000000},
        {0x0000FF00, 0x00959595}, // green: 149.685
        {0x7F0000FF, 0x7F1D1D1D}, // blue: 29.07
    };
    std::vector<uint32_t> pixels;
    for (const Case& c : cases) pixels.push_back(c.in);
    KDKGraphicsFactory.Attach(new FakeGraphicsFactory);
    FakeBitmap* source = new FakeBitmap(3, 2, pixels);

    KGSImage* gray = nullptr;
    ASSERT_TRUE(KDKCreateGrayImage(source, &gray));
    ASSERT_NE(gray, nullptr);
    auto* bitmap = static_cast<FakeBitmap*>(static_cast<KGSBitmapImage*>(gray));
    EXPECT_EQ(bitmap->GetWidth(), 3u);
    EXPECT_EQ(bitmap->GetHeight(), 2u);
    ASSERT_EQ(bitmap->pixels.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(bitmap->pixels[i], cases[i].out) << "pixel " << i;
    EXPECT_EQ(source->pixels, pixels) << "the source image is left as it was";
    EXPECT_EQ(bitmap->Count(), 1);
    EXPECT_EQ(source->Count(), 1);
    gray->Release();
    source->Release();
}

TEST_F(MediaFunctionsTest, GrayImageFailsWithOutNull)
{
    auto* factory = new FakeGraphicsFactory;
    KDKGraphicsFactory.Attach(factory);
    KDKPtr<KGSImage> empty, noPixels, vector, fine;
    empty.Attach(new FakeBitmap(0, 5, {}));
    noPixels.Attach(new FakeBitmap(2, 2, {}));
    vector.Attach(new FakeVectorImage);
    fine.Attach(new FakeBitmap(1, 1, {0xFF102030}));
    const struct {
        const char* name;
        KGSImage* image;
        bool refuse, attached;
    } cases[] = {
        {"null image", nullptr, false, true},
        {"width 0", empty.Get(), false, true},
        {"no pixels", noPixels.Get(), false, true},
        {"not a bitmap", vector.Get(), false, true},
        {"factory refuses", fine.Get(), true, true},
        {"graphics not attached", fine.Get(), false, false},
    };
    for (const auto& c : cases) {
        factory->refuse = c.refuse;
        if (!c.attached) KDKGraphicsFactory.Release();
        KGSImage* out = reinterpret_cast<KGSImage*>(&factory); // anything but null
        EXPECT_FALSE(KDKCreateGrayImage(c.image, &out)) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
}

TEST_F(MediaFunctionsTest, ImageMimeTypeComesFromTheImageManagerByExactExtension)
{
    KDKRoot.Attach(KOSRootImpl::Create(0));
    auto* manager = new FakeImageManager;
    ASSERT_TRUE(KDKRoot->RegisterService(&IID_KGSImageManager, manager));
    const int32_t registered = manager->Count();

    EXPECT_EQ(Text(KDKGetImageMimeType(u"png")), u"image/png");
    EXPECT_EQ(Text(KDKGetImageMimeType(u"jpg")), u"image/jpeg");
    EXPECT_TRUE(KDKGetImageMimeType(u"PNG").IsEmpty());
    EXPECT_TRUE(KDKGetImageMimeType(u"gif").IsEmpty());
    EXPECT_TRUE(KDKGetImageMimeType(nullptr).IsEmpty());
    EXPECT_EQ(manager->Count(), registered) << "each call gives the manager back";

    // Looked up on every call: once unregistered it is no longer asked.
    ASSERT_TRUE(KDKRoot->UnregisterService(&IID_KGSImageManager));
    EXPECT_TRUE(KDKGetImageMimeType(u"png").IsEmpty());
    manager->Release();
}

TEST_F(MediaFunctionsTest, ImageMimeTypeWithoutRootIsEmpty) { EXPECT_TRUE(KDKGetImageMimeType(u"png").IsEmpty()); }

TEST_F(MediaFunctionsTest, SupportedMediaTypesAreTheSoundExtensions)
{
    auto* manager = new FakeMultimediaManager;
    KDKMultimediaManager.Attach(manager);
    EXPECT_TRUE(KDKIsSupportedMediaType(u"wav"));
    EXPECT_TRUE(KDKIsSupportedMediaType(u"mpa"));
    EXPECT_FALSE(KDKIsSupportedMediaType(u"WAV"));
    EXPECT_FALSE(KDKIsSupportedMediaType(u"avi"));
    EXPECT_EQ(manager->masks, std::vector<uint32_t>(4, KMS_MEDIA_SOUND));

    manager->answer = false;
    EXPECT_FALSE(KDKIsSupportedMediaType(u"wav"));
    KDKMultimediaManager.Release();
    EXPECT_FALSE(KDKIsSupportedMediaType(u"wav")) << "multimedia system not attached";
}

TEST_F(MediaFunctionsTest, DefaultFontNameIsTheExpandedPlaceholder)
{
    // Without string tables the object factory leaves the placeholder as it is, which shows the
    // text asked for.
    EXPECT_EQ(Text(KDKGetDefaultFontName()), u"%DEFAULT_FONT%");
    KDKObjectFactory.Release();
    EXPECT_TRUE(KDKGetDefaultFontName().IsEmpty());
}

TEST_F(MediaFunctionsTest, EventRecordDataAnswersTheContextForOneOnly)
{
    int context = 0;
    EXPECT_EQ(KDKGetEventRecordData(&context, 1), &context);
    for (uint32_t what : {0u, 2u, 0xFFFFFFFFu}) EXPECT_EQ(KDKGetEventRecordData(&context, what), nullptr);
}
