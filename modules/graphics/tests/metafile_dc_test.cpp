// Metafile device contexts: made for rich text, drawn on through the factory, normalized for the
// reference device.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "KGSModuleFaces.h"
#include "PaintkitTestCore.h"
#include "kgs/KGSGraphics.h"
#include "kpl/metafile.h"
#include "metafile/KGSMetafileHelpers.h"

namespace {

uint32_t At32(const std::vector<uint8_t>& v, size_t at)
{
    uint32_t x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}

std::vector<uint8_t> BytesOf(kpl::HENHMETAFILE m)
{
    std::vector<uint8_t> v(kpl::GetEnhMetaFileBits(m, 0, nullptr));
    kpl::GetEnhMetaFileBits(m, static_cast<kpl::UINT>(v.size()), v.data());
    return v;
}

class MetafileDCTest : public ::testing::Test {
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
        module->Uninitialize();
        module->Release();
        ASSERT_TRUE(PaintkitCore::Reconnect());
    }
    KOSModule* module = nullptr;
    KDKPtr<KGSGraphicsFactory> factory;
};

} // namespace

TEST_F(MetafileDCTest, DrawingOnAMetafileDCRecordsIntoItsMetafile)
{
    // The headless screen reports no size: the reference device's metrics make the frame.
    const int32_t size[2] = {100, 50};
    bool known = true;
    kpl::HDC dc = KGSCreateMetafileDC(size, &known);
    ASSERT_NE(dc, nullptr);
    EXPECT_FALSE(known);
    EXPECT_EQ(kpl::GetObjectType(dc), kpl::OBJ_ENHMETADC);

    KGS_GRAPHICS_TARGET target{16, KGS_TARGET_METAFILE_DC, nullptr, dc};
    KDKPtr<KGSGraphics> g;
    ASSERT_TRUE(factory->CreateGraphics(&target, &g));
    KGSImage* none = nullptr;
    EXPECT_FALSE(g->GetImage(&none));
    g->FillRectangle(0, 0, 100, 50, 0xFFFFFFFF);
    g->FillRectangle(10, 10, 40, 40, 0xFFFF0000);
    g.Release();
    kpl::HENHMETAFILE metafile = kpl::CloseEnhMetaFile(dc);
    ASSERT_NE(metafile, nullptr);
    kpl::ENHMETAHEADER header{};
    ASSERT_NE(kpl::GetEnhMetaFileHeader(metafile, sizeof header, &header), 0u);
    // trunc(100 x 320 x 100 / 1024), trunc(50 x 240 x 100 / 768)
    EXPECT_EQ(header.rclFrame.right, 3125);
    EXPECT_EQ(header.rclFrame.bottom, 1562);
    EXPECT_GE(header.rclBounds.right, 99); // the drawing, with its edge pixels

    KDKPtr<KGSVectorImage> image;
    ASSERT_TRUE(factory->CreateVectorImage(&metafile, &image));
    kpl::DeleteEnhMetaFile(metafile);
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(factory->CreateBitmapImage(100, 50, nullptr, &bitmap));
    {
        KDKPtr<KGSGraphics> draw;
        ASSERT_TRUE(factory->CreateImageGraphics(bitmap.Get(), &draw));
        draw->DrawImageStretched(image.Get(), 0, 0, 100, 50);
    }
    std::vector<uint32_t> pixels(100 * 50);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[25 * 100 + 25], 0xFFFF0000u);
    EXPECT_EQ(pixels[25 * 100 + 70], 0xFFFFFFFFu);

    // Only metafile DCs are taken as such; without a size there is no frame of its own.
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    KGS_GRAPHICS_TARGET wrong{16, KGS_TARGET_METAFILE_DC | KGS_TARGET_DELETE_DC, nullptr, memory};
    EXPECT_FALSE(factory->CreateGraphics(&wrong, &g));
    kpl::DeleteDC(memory);
    kpl::HDC unsized = KGSCreateMetafileDC(nullptr, nullptr);
    kpl::HENHMETAFILE empty = kpl::CloseEnhMetaFile(unsized);
    ASSERT_NE(kpl::GetEnhMetaFileHeader(empty, sizeof header, &header), 0u);
    EXPECT_EQ(header.rclFrame.right, 0);
    kpl::DeleteEnhMetaFile(empty);
}

TEST_F(MetafileDCTest, NormalizingDescribesTheReferenceDevice)
{
    // A header of 108 bytes (with the micrometre size), one text record, EOF.
    std::vector<uint8_t> v(108, 0);
    auto set = [&v](size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); };
    set(0, kpl::EMR_HEADER);
    set(4, 108);
    for (int i = 0; i < 4; ++i) set(8 + 4 * i, static_cast<uint32_t>(std::vector<int32_t>{0, 0, 200, 100}[i]));
    set(40, kpl::ENHMETA_SIGNATURE);
    set(44, 0x10000);
    set(52, 3);
    set(56, 1);
    for (size_t at : {72u, 76u, 80u, 84u, 100u, 104u}) set(at, 7);
    std::vector<uint8_t> text(76, 0);
    std::memcpy(text.data(), "\x54\0\0\0\x4c\0\0\0", 8); // EMR_EXTTEXTOUTW, 76 bytes
    std::memcpy(text.data() + 28, "\0\0\x80\x3f\0\0\x80\x3f", 8); // scales 1.0
    v.insert(v.end(), text.begin(), text.end());
    for (uint32_t x : {uint32_t{kpl::EMR_EOF}, 20u, 0u, 16u, 20u}) {
        v.resize(v.size() + 4);
        std::memcpy(v.data() + v.size() - 4, &x, 4);
    }
    set(48, static_cast<uint32_t>(v.size()));

    struct Case {
        const kpl::RECT* rect;
        int32_t right, bottom; // the frame
    };
    const kpl::RECT given{0, 0, 100, 50};
    for (const Case& c : {Case{&given, 3125, 1563}, Case{nullptr, 6250, 3125}}) {
        std::vector<uint8_t> bytes = v;
        KGSNormalizeMetafile(bytes.data(), static_cast<uint32_t>(bytes.size()), c.rect);
        EXPECT_EQ(static_cast<int32_t>(At32(bytes, 32)), c.right);
        EXPECT_EQ(static_cast<int32_t>(At32(bytes, 36)), c.bottom);
        const std::vector<uint32_t> device{At32(bytes, 72), At32(bytes, 76), At32(bytes, 80),
                                           At32(bytes, 84), At32(bytes, 100), At32(bytes, 104)};
        EXPECT_EQ(device, (std::vector<uint32_t>{1024, 768, 320, 240, 320000, 240000}));
        EXPECT_EQ(std::bit_cast<float>(At32(bytes, 108 + 28)), 31.25f);
        EXPECT_EQ(std::bit_cast<float>(At32(bytes, 108 + 32)), 31.25f);
    }
    // On a handle: replaced by the normalized copy.
    kpl::HENHMETAFILE metafile = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(v.size()), v.data());
    ASSERT_NE(metafile, nullptr);
    KGSNormalizeMetafile(&metafile, 100, 50);
    EXPECT_EQ(At32(BytesOf(metafile), 32), 3125u);
    kpl::DeleteEnhMetaFile(metafile);
    // A record that does not fit ends the walk without a fault.
    std::vector<uint8_t> cut(v.begin(), v.begin() + 120);
    KGSNormalizeMetafile(cut.data(), static_cast<uint32_t>(cut.size()), nullptr);
    EXPECT_EQ(At32(cut, 72), 1024u);
}
