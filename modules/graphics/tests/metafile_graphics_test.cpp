// The metafile kind of drawing context: what it records replays to the pixels of direct drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "context/KGSMetafileGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "metafile/KGSMetafileConverter.h"
#include "metafile/KGSRenderMetafile.h"

namespace {

struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas()
    {
        image.Attach(new KGSBitmapImageImpl(80, 60));
        g = KGSGraphicsImpl::CreateOnImage(image.Get());
    }
    ~Canvas()
    {
        if (g != nullptr) G()->Release();
    }
    KGSGraphics* G() { return static_cast<KGSPrinterGraphics*>(g); }
    std::vector<uint32_t> Pixels()
    {
        if (g != nullptr) G()->Release();
        g = nullptr;
        std::vector<uint32_t> p(80 * 60);
        image->GetPixels(p.data());
        return p;
    }
};

// Every kind of recorded call, with fractional coordinates, pens thinner and wider than the
// shapes, dashes, caps, joins, shapes with transforms of their own and saved transforms.
void Scene(KGSGraphics* g)
{
    g->FillRectangle(2.3f, 3.6f, 30.7f, 20.2f, 0xFF3366CCu);
    g->DrawEllipse(5, 5, 40.5f, 28, 0xFFCC0000u, 3, KGS_DASH_DASH, KGS_JOIN_ROUND, false);
    g->DrawRectangle(0, 0, 4, 10, 0xFF00AA00u, 6, 0, KGS_JOIN_ROUND, false); // the pen covers it: filled
    g->DrawRectangle(44, 4, 70, 20, 0xFF000000u, 0, 0, KGS_JOIN_MITER, false); // thinnest pen
    g->DrawRectangle(46, 6, 68, 18, 0xFF884400u, 4, 0, KGS_JOIN_BEVEL, true);
    const KOS_POINTF line[] = {{10.4f, 40.6f}, {30.5f, 50.49f}, {50, 41}};
    g->DrawLines(line, 3, 0xFF0000FFu, 5, 0, KGS_CAP_SQUARE, KGS_CAP_SQUARE, KGS_JOIN_MITER);
    const KOS_POINTF dot[] = {{60.2f, 50.2f}, {60.4f, 49.9f}};
    g->DrawLines(dot, 2, 0xFF00FFFFu, 6, 0, KGS_CAP_ROUND, KGS_CAP_ROUND, 0);
    const KOS_POINTF triangle[] = {{55, 25}, {75, 30}, {60, 45}};
    g->FillPolygon(triangle, 3, 0xFFFFAA00u);
    g->DrawPolygon(triangle, 3, 0xFF202020u, 1.5f, KGS_DASH_DOT, KGS_JOIN_MITER, false);

    g->Save();
    KDKPtr<KOSTransform> t;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(20, 40, 30, &t));
    t->Translate(0.25, 0.5);
    g->SetTransform(t.Get());
    KDKPtr<KOSTransform> own;
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(1.5, 0.75, &own));
    KDKPtr<KOSShape> rect, ellipse, segment;
    ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(20, 30, 35, 40, own.Get(), &rect));
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(25, 35, 45, 50, nullptr, &ellipse));
    const KOS_POINTF two[] = {{0, 10}, {60, 10}};
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(two, 2, nullptr, &segment));
    g->FillPath(rect.Get(), 0xFF993399u);
    g->DrawPath(rect.Get(), 0xFF000000u, 2, 0, KGS_JOIN_MITER, false);
    g->FillPath(ellipse.Get(), 0xFF66FF66u);
    g->DrawPath(segment.Get(), 0xFF444444u, 4, 0, KGS_JOIN_ROUND, false); // thin: the grown bounds filled
    g->Restore();

    g->FillEllipse(62, 2, 78, 14, 0xFFEE00EEu);
}

// A compound with a transform of its own around members with and without one, filled and
// stroked.
void CompoundScene(KGSGraphics* g)
{
    KDKPtr<KOSTransform> shift, stretch;
    ASSERT_TRUE(KDKGeometryFactory->CreateTranslation(4.5, 2.25, &shift));
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(1.25, 0.5, &stretch));
    KDKPtr<KOSShape> small, wedge, compound;
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(2, 30, 14, 40, stretch.Get(), &small));
    const KOS_POINTF three[] = {{20, 44}, {36, 46}, {26, 56}};
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(three, 3, nullptr, &wedge));
    KDKPtr<KOSArray> members;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&members));
    members->Add(small.Get());
    members->Add(wedge.Get());
    ASSERT_TRUE(KDKGeometryFactory->CreateComplexShape(members.Get(), shift.Get(), &compound, 0));
    g->FillPath(compound.Get(), 0xFF00CC88u);
    g->DrawPath(compound.Get(), 0xFF550000u, 1.5f, 0, KGS_JOIN_BEVEL, false);
}

// Pixels that differ between direct drawing and the replay of the recording; `drawn` counts the
// pixels the direct drawing covered.
size_t Differing(void (*scene)(KGSGraphics*), size_t* drawn)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> recorder;
    EXPECT_TRUE(factory->CreateMetafileGraphics(&recorder));
    if (!recorder.IsValid()) return SIZE_MAX;
    scene(recorder.Get());
    KGSImage* image = nullptr;
    EXPECT_TRUE(recorder->GetImage(&image));
    KDKPtr<KGSVectorImage> vector;
    if (image == nullptr || !image->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&vector)))
        return SIZE_MAX;
    kpl::HENHMETAFILE metafile = nullptr;
    vector->GetMetafile(&metafile);
    EXPECT_NE(metafile, nullptr);
    Canvas direct, replayed;
    scene(direct.G());
    {
        KGSRenderMetafile renderer(replayed.G());
        EXPECT_TRUE(renderer.Convert(metafile));
    }
    kpl::DeleteEnhMetaFile(metafile);
    const std::vector<uint32_t> want = direct.Pixels(), got = replayed.Pixels();
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
    *drawn = static_cast<size_t>(std::count_if(want.begin(), want.end(), [](uint32_t p) { return p != 0; }));
    return differing;
}

// A bitmap of 16 x 12 with a gradient whose alpha falls from opaque to clear across it.
KDKPtr<KGSBitmapImage> Gradient()
{
    std::vector<uint32_t> pixels(16 * 12);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            pixels[y * 16 + x] = (255 - x * 16) << 24 | (x * 15) << 16 | (y * 20) << 8 | 0x40;
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KGSCreateBitmapImage(16, 12, pixels.data(), &image));
    return image;
}

// Translucent fills and pens over an opaque background, by colour alpha and by opacity.
void AlphaScene(KGSGraphics* g)
{
    g->FillRectangle(0, 0, 80, 60, 0xFF20A040u);
    g->FillEllipse(5, 5, 50, 40, 0x80FF0000u);
    g->DrawRectangle(30, 10, 70, 50, 0x600000FFu, 5, 0, KGS_JOIN_MITER, false);
    g->SetOpacity(100);
    g->FillRectangle(40, 30, 78, 58, 0xFFFFFF00u);
    g->FillRectangle(0, 45, 20, 58, 0x80FFFFFFu);
    g->SetOpacity(255);
}

// A bitmap with alpha of its own, scaled, faded and turned, whole and in part.
void ImageScene(KGSGraphics* g)
{
    KDKPtr<KGSBitmapImage> image = Gradient();
    g->FillRectangle(0, 0, 80, 60, 0xFF808080u);
    g->DrawImageAt(image.Get(), 2, 2);
    g->Save();
    KDKPtr<KOSTransform> t;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(10, 40, 30, &t));
    g->SetTransform(t.Get());
    g->SetOpacity(150);
    g->DrawImage(image.Get(), 2, 1, 14, 11, 20, 10, 75.5f, 52.25f);
    g->SetOpacity(255);
    g->Restore();
    g->DrawImage(image.Get(), 3.5f, 2.25f, 9.75f, 8, 2, 40, 30, 58);
}

// Text in a box with each alignment, styles, a translucent colour, a turn and opacity.
void TextScene(KGSGraphics* g)
{
    g->FillRectangle(0, 0, 80, 60, 0xFFFFFFFFu);
    g->DrawText(u"Ab", 2, 2, 78, 20, u"DejaVu Sans", 10, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, 0xFF000000u);
    g->DrawText(u"wrapped words", 2, 20, 40, 58, u"DejaVu Sans", 8, KGS_FONT_BOLD, 0, 0, 0xC0CC2200u);
    g->Save();
    KDKPtr<KOSTransform> t;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(-15, 60, 40, &t));
    g->SetTransform(t.Get());
    g->SetOpacity(180);
    g->DrawText(u"It", 45, 30, 78, 58, u"DejaVu Sans", 12, KGS_FONT_ITALIC, KGS_TEXT_NO_WRAP, KGS_ALIGN_RIGHT,
                0xFF0000AAu);
    g->SetOpacity(255);
    g->Restore();
}

// Clips of each kind: a turned ellipse, a band along a line, exclusion, saved and restored.
void ClipScene(KGSGraphics* g)
{
    KDKPtr<KOSTransform> turn;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(30, 30, 25, &turn));
    KDKPtr<KOSShape> ellipse, hole, line;
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(5, 10, 55, 40, turn.Get(), &ellipse));
    ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(20, 15, 35, 30, nullptr, &hole));
    const KOS_POINTF two[] = {{40, 5}, {78, 55}};
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(two, 2, nullptr, &line));
    g->SetClip(ellipse.Get(), KGS_CLIP_REPLACE);
    g->Save();
    g->SetClip(hole.Get(), KGS_CLIP_EXCLUDE);
    g->FillRectangle(0, 0, 80, 60, 0xFF3050D0u);
    g->Restore();
    g->FillRectangle(25, 0, 45, 60, 0xFFD03050u); // within the ellipse only: the hole is gone
    g->SetClipPath(line.Get(), 6, KGS_CLIP_REPLACE);
    g->FillRectangle(0, 0, 80, 60, 0xFF10C010u);
    g->SetClip(nullptr, KGS_CLIP_REPLACE);
    g->FillRectangle(70, 0, 80, 10, 0xFF000000u);
}

void RichTextScene(KGSGraphics* g)
{
    g->DrawRichText(uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}{\colortbl;\red200\green0\blue0;}\f0\fs16 Hi {\b\cf1 bold}\par two})",
                    3, 4, 77, 40);
    g->Save();
    KDKPtr<KOSTransform> t;
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(1.5, 1.25, &t));
    g->SetTransform(t.Get());
    g->DrawRichText(uR"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0\fs14 scaled})", 2, 34, 50, 47);
    g->Restore();
}

// A vector image (itself recorded with a clip and a bitmap) and a recording, drawn scaled.
void NestedScene(KGSGraphics* g)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> inner;
    ASSERT_TRUE(factory->CreateMetafileGraphics(&inner));
    inner->FillRectangle(0, 0, 30, 20, 0xFF0060C0u);
    KDKPtr<KOSShape> round;
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(0, 0, 30, 20, nullptr, &round));
    inner->SetClip(round.Get(), KGS_CLIP_REPLACE);
    KDKPtr<KGSBitmapImage> image = Gradient();
    inner->DrawImageStretched(image.Get(), 0, 0, 30, 20);
    KGSImage* vector = nullptr;
    ASSERT_TRUE(inner->GetImage(&vector));
    g->DrawImage(vector, 0, 0, static_cast<float>(vector->GetWidth()), static_cast<float>(vector->GetHeight()), 4, 4,
                 50, 40);

    KDKPtr<KGSGraphics> group;
    ASSERT_TRUE(factory->CreateGroupGraphics(20, 20, &group));
    group->FillEllipse(0, 0, 20, 20, 0xC0FF8000u);
    KGSImage* recording = nullptr;
    ASSERT_TRUE(group->GetImage(&recording));
    g->DrawImage(recording, 0, 0, 20, 20, 45, 25, 75, 55);
}

TEST(MetafileGraphics, ReplaysToThePixelsOfDirectDrawing)
{
    size_t drawn = 0;
    EXPECT_EQ(Differing(Scene, &drawn), 0u);
    // The scene really drew: most of the canvas is no longer clear.
    EXPECT_GT(drawn, 1000u);
}

// An ellipse under a transform of its own is recorded in its mapped box: its outline may differ
// from the directly drawn one by rounding at a few pixel centres.
TEST(MetafileGraphics, CompoundShapesReplayWithTheirTransforms)
{
    size_t drawn = 0;
    EXPECT_LE(Differing(CompoundScene, &drawn), 4u);
    EXPECT_GT(drawn, 150u);
}

TEST(MetafileGraphics, TranslucencyImagesTextClipsAndRichTextReplay)
{
    struct Case {
        const char* name;
        void (*scene)(KGSGraphics*);
        size_t least; // pixels the direct drawing must cover, so that the scene really drew
    };
    const Case cases[] = {
        {"alpha", AlphaScene, 4000}, {"image", ImageScene, 4000}, {"text", TextScene, 4000},
        {"clip", ClipScene, 1000},   {"rich text", RichTextScene, 60}, {"nested", NestedScene, 600},
    };
    for (const Case& c : cases) {
        size_t drawn = 0;
        EXPECT_EQ(Differing(c.scene, &drawn), 0u) << c.name;
        EXPECT_GT(drawn, c.least) << c.name;
    }
}

// Translucency is not lost on the way: a half-transparent fill over the canvas's clear pixels
// replays half transparent.
TEST(MetafileGraphics, TranslucentFillsStayTranslucent)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> recorder;
    ASSERT_TRUE(factory->CreateMetafileGraphics(&recorder));
    recorder->FillRectangle(0, 0, 10, 10, 0x80FF0000u);
    recorder->SetOpacity(64);
    recorder->FillRectangle(10, 0, 20, 10, 0xFF0000FFu);
    KGSImage* image = nullptr;
    ASSERT_TRUE(recorder->GetImage(&image));
    Canvas canvas;
    canvas.G()->DrawImageAt(image, 0, 0);
    const std::vector<uint32_t> p = canvas.Pixels();
    EXPECT_EQ(p[5 * 80 + 5] >> 24, 0x80u);
    EXPECT_EQ(p[5 * 80 + 5] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p[5 * 80 + 15] >> 24, 64u);
}

// What is written stays an enhanced metafile any reader can walk: the notes are comments, the
// bitmap an EMR_ALPHABLEND with its pixels.
TEST(MetafileGraphics, RecordsAreStandardWithNotesInComments)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> recorder;
    ASSERT_TRUE(factory->CreateMetafileGraphics(&recorder));
    ImageScene(recorder.Get());
    TextScene(recorder.Get());
    ClipScene(recorder.Get());
    KGSImage* image = nullptr;
    ASSERT_TRUE(recorder->GetImage(&image));
    KDKPtr<KGSVectorImage> vector;
    ASSERT_TRUE(image->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&vector)));
    kpl::HENHMETAFILE metafile = nullptr;
    vector->GetMetafile(&metafile);
    ASSERT_NE(metafile, nullptr);
    std::vector<uint8_t> bytes(kpl::GetEnhMetaFileBits(metafile, 0, nullptr));
    kpl::GetEnhMetaFileBits(metafile, static_cast<kpl::UINT>(bytes.size()), bytes.data());
    kpl::DeleteEnhMetaFile(metafile);
    // Read back by the platform from the bytes alone: a well-formed metafile.
    kpl::HENHMETAFILE again = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(bytes.size()), bytes.data());
    ASSERT_NE(again, nullptr);
    struct Seen {
        std::vector<uint32_t> types;
        std::vector<uint32_t> notes;
        uint32_t blendPixels = 0;
    } seen;
    kpl::EnumEnhMetaFileRecords(
        again,
        [](void* context, kpl::DWORD type, const kpl::BYTE* data, kpl::UINT size) {
            auto* s = static_cast<Seen*>(context);
            s->types.push_back(type);
            uint32_t word[2] = {};
            if (type == 70 && size >= 8) {
                std::memcpy(word, data, 8);
                s->notes.push_back(word[1]);
            }
            if (type == 114 && size >= 100) {
                uint32_t cbBits = 0;
                std::memcpy(&cbBits, data + 88, 4);
                s->blendPixels += cbBits / 4;
            }
            return true;
        },
        &seen);
    kpl::DeleteEnhMetaFile(again);
    auto count = [](const std::vector<uint32_t>& v, uint32_t x) { return std::count(v.begin(), v.end(), x); };
    EXPECT_EQ(count(seen.types, 114), 3); // EMR_ALPHABLEND, one per bitmap drawn
    EXPECT_EQ(seen.blendPixels, 16u * 12 + 12 * 10 + 7 * 6); // the pixels each source touches
    EXPECT_EQ(count(seen.types, 84), 3);  // EMR_EXTTEXTOUTW
    EXPECT_EQ(count(seen.types, 67), 3);  // EMR_SELECTCLIPPATH
    EXPECT_EQ(count(seen.types, 66), 1);  // EMR_WIDENPATH of the band
    EXPECT_EQ(count(seen.notes, KGSMetafileConverter::kNoteText), 3);
    EXPECT_EQ(count(seen.notes, KGSMetafileConverter::kNoteBitmap), 3);
    EXPECT_EQ(count(seen.types, 33), count(seen.types, 34)); // SaveDC, RestoreDC
}

TEST(MetafileGraphics, GetImageEndsTheRecording)
{
    KGSMetafileGraphicsImpl* made = KGSMetafileGraphicsImpl::Create();
    ASSERT_NE(made, nullptr);
    KDKPtr<KGSGraphics> g;
    g.Attach(static_cast<KGSPrinterGraphics*>(made));
    KDKPtr<KGSPrinterGraphics> printer;
    EXPECT_FALSE(g->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
    float size[2];
    EXPECT_FALSE(made->GetSize(size));

    g->FillRectangle(0, 0, 50, 20, 0xFF102030u);
    KGSImage* first = nullptr;
    ASSERT_TRUE(g->GetImage(&first));
    EXPECT_GT(first->GetWidth(), 0u);
    EXPECT_GT(first->GetHeight(), 0u);
    // Drawing after the end is not recorded, and the same image is answered again.
    g->FillRectangle(0, 0, 500, 500, 0xFF000000u);
    EXPECT_EQ(made->Snapshot(), nullptr);
    KGSImage* second = nullptr;
    ASSERT_TRUE(g->GetImage(&second));
    EXPECT_EQ(first, second);
    const uint32_t width = first->GetWidth();
    EXPECT_EQ(second->GetWidth(), width);
}

TEST(MetafileGraphics, TransformStateFollowsSaveAndRestore)
{
    KDKPtr<KGSGraphics> g;
    g.Attach(static_cast<KGSPrinterGraphics*>(KGSMetafileGraphicsImpl::Create()));
    KDKPtr<KOSTransform> t, out;
    ASSERT_TRUE(KDKGeometryFactory->CreateTranslation(3, 4, &t));
    g->SetTransform(nullptr);
    EXPECT_FALSE(g->GetTransform(&out));
    g->Save();
    g->SetTransform(t.Get());
    g->SetOpacity(100);
    ASSERT_TRUE(g->GetTransform(&out));
    EXPECT_DOUBLE_EQ(out->GetTranslateX(), 3);
    g->Restore();
    KDKPtr<KOSTransform> after;
    EXPECT_FALSE(g->GetTransform(&after));
    EXPECT_EQ(g->GetOpacity(), 100);
}

} // namespace
