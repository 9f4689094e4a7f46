// Vector images and the EMF and placeable WMF serializers, through the module's services.
#include <gtest/gtest.h>

#include "KGSGraphicsFactoryImpl.h"
#include "KGSModuleFaces.h"
#include "PaintkitTestCore.h"
#include "PaintkitTestStreams.h"
#include "kgs/KGSImageManager.h"
#include "kpl/metafile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, static_cast<uint16_t>(x));
    Put16(v, static_cast<uint16_t>(x >> 16));
}

// A memory WMF: header, META_SETMAPMODE(mode) when given, META_EOF.
std::vector<uint8_t> Wmf(int mapMode = 0)
{
    std::vector<uint8_t> v;
    const uint32_t words = 9 + (mapMode != 0 ? 4 : 0) + 3;
    Put16(v, 1);
    Put16(v, 9);
    Put16(v, 0x0300);
    Put32(v, words);
    Put16(v, 0);
    Put32(v, 4);
    Put16(v, 0);
    if (mapMode != 0) {
        Put32(v, 4);
        Put16(v, kpl::META_SETMAPMODE);
        Put16(v, static_cast<uint16_t>(mapMode));
    }
    Put32(v, 3);
    Put16(v, 0);
    return v;
}

std::vector<uint8_t> Placeable(int16_t right, int16_t bottom, uint16_t inch, const std::vector<uint8_t>& bits)
{
    std::vector<uint8_t> v;
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(right), static_cast<uint16_t>(bottom), inch, 0, 0};
    uint16_t sum = 0;
    for (uint16_t w : words) {
        Put16(v, w);
        sum ^= w;
    }
    Put16(v, sum);
    v.insert(v.end(), bits.begin(), bits.end());
    return v;
}

// An EMF with the frame (0.01 mm) and one EMR_SETMAPMODE record of `mode`.
std::vector<uint8_t> Emf(int32_t frameRight, int32_t frameBottom, uint32_t mode)
{
    std::vector<uint8_t> v;
    Put32(v, kpl::EMR_HEADER);
    Put32(v, 88);
    for (int32_t b : {0, 0, 99, 99, 0, 0, frameRight, frameBottom}) Put32(v, static_cast<uint32_t>(b));
    Put32(v, kpl::ENHMETA_SIGNATURE);
    Put32(v, 0x10000);
    Put32(v, 88 + 12 + 20);
    Put32(v, 3);
    for (uint32_t x : {1u, 0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) Put32(v, x);
    Put32(v, kpl::EMR_SETMAPMODE);
    Put32(v, 12);
    Put32(v, mode);
    for (uint32_t x : {uint32_t{kpl::EMR_EOF}, 20u, 0u, 16u, 20u}) Put32(v, x);
    return v;
}

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = KGSNewModule(PaintkitCore::root.Get());
        ASSERT_TRUE(module->Initialize());
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(PaintkitCore::root->GetService(&IID_KGSGraphicsFactory, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KGSGraphicsFactory, reinterpret_cast<void**>(&factory)));
    }
    void TearDown() override
    {
        factory.Release();
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        ASSERT_TRUE(PaintkitCore::Reconnect());
    }
    KDKPtr<KGSImage> Load(const std::vector<uint8_t>& bytes, const char16_t* type)
    {
        auto stream = MemoryStream(bytes);
        KDKPtr<KGSImage> image;
        factory->LoadImage(stream.Get(), type, &image);
        return image;
    }

    KOSModule* module = nullptr;
    KDKPtr<KGSGraphicsFactory> factory;
};

} // namespace

TEST_F(VectorTest, PlaceableWmfReadsAtItsSizeAndIsWrittenBackWithAChecksummedHeader)
{
    const auto bits = Wmf(kpl::MM_TEXT);
    auto image = Load(Placeable(192, 96, 96, bits), u"image/wmf");
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(*image->GetTypeId(), IID_KGSVectorImage);
    // Two inches by one, made by the factory's CreateVectorImage: 104 pixels an inch.
    EXPECT_EQ(image->GetWidth(), 208u);
    EXPECT_EQ(image->GetHeight(), 104u);

    auto out = MemoryStream();
    ASSERT_TRUE(image->Save(out.Get(), u"image/wmf"));
    const auto written = Contents(out.Get());
    ASSERT_EQ(written.size(), 22 + bits.size());
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 10),
              (std::vector<uint8_t>{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0}));
    uint16_t sum = 0;
    for (size_t i = 0; i < 22; i += 2) sum ^= static_cast<uint16_t>(written[i] | written[i + 1] << 8);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 22, written.end()), bits);

    // EMF is registered for reading only.
    auto untouched = MemoryStream();
    EXPECT_FALSE(image->Save(untouched.Get(), u"image/emf"));
    EXPECT_FALSE(image->Save(untouched.Get(), u"image/png"));
    EXPECT_TRUE(Contents(untouched.Get()).empty());
}

TEST_F(VectorTest, MalformedMetafilesAreRefused)
{
    const auto bits = Wmf();
    auto wrongKey = Placeable(10, 10, 96, bits);
    wrongKey[0] ^= 1;
    EXPECT_FALSE(Load(wrongKey, u"image/wmf").IsValid());
    auto shortHeader = Placeable(10, 10, 96, bits);
    shortHeader.resize(21);
    EXPECT_FALSE(Load(shortHeader, u"image/wmf").IsValid());
    auto cut = Placeable(10, 10, 96, bits);
    cut.resize(cut.size() - 4); // META_EOF cut short
    EXPECT_FALSE(Load(cut, u"image/wmf").IsValid());
    // No units per inch: read, with a 1 x 1 extent.
    EXPECT_TRUE(Load(Placeable(10, 10, 0, bits), u"image/wmf").IsValid());

    auto emf = Emf(2540, 2540, 1);
    auto overlong = emf;
    overlong[88 + 4] = 200; // the record runs past the end
    EXPECT_FALSE(Load(overlong, u"image/emf").IsValid());
    auto noEof = emf;
    noEof.resize(noEof.size() - 20);
    EXPECT_FALSE(Load(noEof, u"image/emf").IsValid());
    EXPECT_TRUE(Load(emf, u"image/emf").IsValid());
}

TEST_F(VectorTest, EmfImagesCompareByRecordDataAndHandOutIndependentCopies)
{
    auto a = Load(Emf(2540, 1270, 1), u"image/emf");
    auto b = Load(Emf(2540, 1270, 1), u"image/emf");
    auto c = Load(Emf(2540, 1270, 2), u"image/emf");
    ASSERT_TRUE(a.IsValid() && b.IsValid() && c.IsValid());
    EXPECT_EQ(a->GetWidth(), 96u); // one inch at 96 DPI
    EXPECT_EQ(a->GetHeight(), 48u);
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_NE(a->Compare(c.Get()), 0);

    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(factory->CreateBitmapImage(96, 48, nullptr, &bitmap));
    EXPECT_NE(a->Compare(bitmap.Get()), 0);
    EXPECT_EQ(a->Compare(bitmap.Get()), -bitmap->Compare(a.Get()));

    KDKPtr<KGSVectorImage> vector;
    ASSERT_TRUE(a->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&vector)));
    kpl::HENHMETAFILE first = nullptr, second = nullptr;
    vector->GetMetafile(&first);
    vector->GetMetafile(&second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    std::vector<uint8_t> x(kpl::GetEnhMetaFileBits(first, 0, nullptr)), y(kpl::GetEnhMetaFileBits(second, 0, nullptr));
    kpl::GetEnhMetaFileBits(first, static_cast<kpl::UINT>(x.size()), x.data());
    kpl::DeleteEnhMetaFile(first);
    kpl::GetEnhMetaFileBits(second, static_cast<kpl::UINT>(y.size()), y.data());
    EXPECT_EQ(x, Emf(2540, 1270, 1));
    EXPECT_EQ(x, y);

    // The factory's image of a metafile one inch by a half is 104 x 52 (frame x 100 over DPI x
    // 25.4); the caller keeps its metafile.
    KDKPtr<KGSVectorImage> made;
    ASSERT_TRUE(factory->CreateVectorImage(&second, &made));
    EXPECT_EQ(made->GetWidth(), 104u);
    EXPECT_EQ(made->GetHeight(), 52u);
    EXPECT_TRUE(kpl::DeleteEnhMetaFile(second));
    kpl::HENHMETAFILE none = nullptr;
    EXPECT_FALSE(factory->CreateVectorImage(&none, &made));

    // A context on a vector image holds it but draws nothing into it.
    KDKPtr<KGSGraphics> context;
    ASSERT_TRUE(factory->CreateImageGraphics(a.Get(), &context));
    KGSImage* lent = nullptr;
    ASSERT_TRUE(context->GetImage(&lent));
    EXPECT_EQ(lent, a.Get());
    context->FillRectangle(0, 0, 10, 10, 0xFF000000);
    context.Release();
    EXPECT_EQ(a->Compare(b.Get()), 0);

}

namespace {

std::vector<uint8_t> Fixture(const std::string& name)
{
    std::ifstream in(std::string(KAVRA_METAFILE_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class MetafilePictureTest : public VectorTest {
protected:
    // The image drawn over white into a 100 x 80 bitmap, stretched to fill it.
    std::vector<uint32_t> Draw(KGSImage* image)
    {
        std::vector<uint32_t> pixels(100 * 80, 0);
        KDKPtr<KGSBitmapImage> target;
        EXPECT_TRUE(factory->CreateBitmapImage(100, 80, nullptr, &target));
        if (!target.IsValid() || image == nullptr) return pixels;
        {
            KDKPtr<KGSGraphics> g;
            EXPECT_TRUE(factory->CreateImageGraphics(target.Get(), &g));
            g->FillRectangle(0, 0, 100, 80, 0xFFFFFFFF);
            g->DrawImageStretched(image, 0, 0, 100, 80);
        }
        EXPECT_TRUE(target->GetPixels(pixels.data()));
        return pixels;
    }
    KDKPtr<KGSImage> Saved(KGSImage* image)
    {
        auto out = MemoryStream();
        EXPECT_TRUE(image->Save(out.Get(), u"image/wmf"));
        return Load(Contents(out.Get()), u"image/wmf");
    }
};

namespace {

// Pixels whose channels differ by more than the antialiasing tolerance.
size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > 24) {
                ++count;
                break;
            }
    return count;
}

size_t Inked(const std::vector<uint32_t>& pixels)
{
    return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }));
}

} // namespace

TEST_F(MetafilePictureTest, WmfDrawingMatchesItsEmfTwinAndSurvivesSavingAsWmf)
{
    // name, a pixel that must carry the drawing's colour (0xRRGGBB)
    struct Case {
        const char* name;
        int x, y;
        uint32_t colour;
    };
    for (const Case& c : {Case{"lines", 50, 10, 0xFF0000}, Case{"polygons", 20, 20, 0x0000FF},
                          Case{"polygons", 65, 55, 0x00FF00}, Case{"text", -1, -1, 0},
                          Case{"bitmap", 20, 20, 0xFF0000}, Case{"bitmap", 70, 50, 0xFFFF00}}) {
        SCOPED_TRACE(c.name);
        auto wmf = Load(Fixture(std::string(c.name) + ".wmf"), u"image/wmf");
        auto emf = Load(Fixture(std::string(c.name) + ".emf"), u"image/emf");
        ASSERT_TRUE(wmf.IsValid());
        ASSERT_TRUE(emf.IsValid());
        const auto fromWmf = Draw(wmf.Get()), fromEmf = Draw(emf.Get());
        EXPECT_GT(Inked(fromWmf), 40u);
        EXPECT_LE(Differences(fromWmf, fromEmf), 4u);
        if (c.x >= 0) {
            EXPECT_EQ(fromWmf[static_cast<size_t>(c.y) * 100 + c.x] & 0xFFFFFF, c.colour);
        }
        // Saved as WMF: the WMF picture keeps its own records; the EMF twin's records are
        // written as WMF records. Both load again and draw the same.
        auto wmfAgain = Saved(wmf.Get()), emfAsWmf = Saved(emf.Get());
        ASSERT_TRUE(wmfAgain.IsValid());
        ASSERT_TRUE(emfAsWmf.IsValid());
        EXPECT_LE(Differences(Draw(wmfAgain.Get()), fromWmf), 4u);
        EXPECT_LE(Differences(Draw(emfAsWmf.Get()), fromEmf), 4u);
    }
}

TEST_F(MetafilePictureTest, RecordingsWithWorldTransformsAreWrittenAsWmfInDevicePixels)
{
    // A recording places everything with world transforms and fractional units; WMF has
    // neither, so the records are written in the picture's pixels.
    KDKPtr<KGSGraphics> recorder;
    ASSERT_TRUE(factory->CreateMetafileGraphics(&recorder));
    recorder->FillRectangle(0, 0, 100, 80, 0xFFFFFFFF);
    recorder->FillRectangle(10, 10, 50, 40, 0xFF0000FF);
    recorder->DrawLines(std::array<KOS_POINTF, 2>{KOS_POINTF{10, 60}, KOS_POINTF{90, 60}}.data(), 2, 0xFFFF0000, 4, 0,
                        0, 0, 0);
    KGSImage* recorded = nullptr;
    ASSERT_TRUE(recorder->GetImage(&recorded));
    const auto direct = Draw(recorded);
    auto again = Saved(recorded);
    ASSERT_TRUE(again.IsValid());
    const auto fromWmf = Draw(again.Get());
    EXPECT_EQ(fromWmf[25 * 100 + 30] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(fromWmf[60 * 100 + 50] & 0xFFFFFF, 0xFF0000u);
    EXPECT_LE(Differences(fromWmf, direct), 60u);
}

TEST_F(VectorTest, CreateVectorImagePlacesThePictureAtTheOriginAt104PixelsAnInch)
{
    // A metafile one inch square whose drawing lies at (50, 50)-(150, 150) in device pixels: a
    // red square filling its bounds.
    std::vector<uint8_t> v;
    Put32(v, kpl::EMR_HEADER);
    Put32(v, 88);
    for (int32_t b : {50, 50, 149, 149, 0, 0, 2540, 2540}) Put32(v, static_cast<uint32_t>(b));
    Put32(v, kpl::ENHMETA_SIGNATURE);
    Put32(v, 0x10000);
    const size_t sizeAt = v.size();
    Put32(v, 0);
    Put32(v, 5);
    for (uint32_t x : {2u, 0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) Put32(v, x);
    for (uint32_t x : {39u, 24u, 1u, 0u, 0x0000FFu, 0u}) Put32(v, x);   // EMR_CREATEBRUSHINDIRECT red
    for (uint32_t x : {37u, 12u, 1u}) Put32(v, x);                      // EMR_SELECTOBJECT
    for (uint32_t x : {43u, 24u, 50u, 50u, 150u, 150u}) Put32(v, x);    // EMR_RECTANGLE
    for (uint32_t x : {uint32_t{kpl::EMR_EOF}, 20u, 0u, 16u, 20u}) Put32(v, x);
    for (int i = 0; i < 4; ++i) v[sizeAt + i] = static_cast<uint8_t>(v.size() >> (8 * i));
    kpl::HENHMETAFILE metafile = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(v.size()), v.data());
    ASSERT_NE(metafile, nullptr);
    KDKPtr<KGSVectorImage> image;
    ASSERT_TRUE(factory->CreateVectorImage(&metafile, &image));
    EXPECT_TRUE(kpl::DeleteEnhMetaFile(metafile));
    EXPECT_EQ(image->GetWidth(), 104u);
    EXPECT_EQ(image->GetHeight(), 104u);
    kpl::HENHMETAFILE recorded = nullptr;
    image->GetMetafile(&recorded);
    kpl::ENHMETAHEADER header{};
    ASSERT_NE(kpl::GetEnhMetaFileHeader(recorded, sizeof header, &header), 0u);
    kpl::DeleteEnhMetaFile(recorded);
    EXPECT_EQ(header.rclFrame.left, 0);
    EXPECT_EQ(header.rclFrame.top, 0);
    // Drawn at its own size at (0, 0), the picture covers (0, 0)-(104, 104).
    KDKPtr<KGSBitmapImage> target;
    ASSERT_TRUE(factory->CreateBitmapImage(120, 120, nullptr, &target));
    {
        KDKPtr<KGSGraphics> g;
        ASSERT_TRUE(factory->CreateImageGraphics(target.Get(), &g));
        g->FillRectangle(0, 0, 120, 120, 0xFFFFFFFF);
        g->DrawImageAt(image.Get(), 0, 0);
    }
    std::vector<uint32_t> pixels(120 * 120);
    ASSERT_TRUE(target->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[1 * 120 + 1] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[102 * 120 + 102] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[110 * 120 + 110] & 0xFFFFFF, 0xFFFFFFu);
}
