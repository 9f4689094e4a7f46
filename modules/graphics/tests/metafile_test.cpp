// The metafile converter walked over hand-made record fixtures, and the renderer by pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "metafile/KGSEmfWriter.h"
#include "metafile/KGSMetafileConverter.h"
#include "metafile/KGSRenderMetafile.h"

namespace {

// Keeps every call as a line of text, and the transform each time it is set.
class Spy final : public KGSMetafileConverter {
public:
    std::vector<std::string> calls;
    KOS_POINTF Map(KOS_POINTF p) const
    {
        if (CurrentTransform() != nullptr) CurrentTransform()->TransformPoint(&p);
        return p;
    }

protected:
    void SetTransform(KOSTransform*) override { calls.push_back("transform"); }
    void DrawPolyline(const KOS_POINTF* p, uint32_t n) override { calls.push_back("line" + Points(p, n)); }
    void DrawRectangle(float x1, float y1, float x2, float y2) override
    {
        calls.push_back("rect " + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) + Tools());
    }
    void DrawEllipse(float, float, float, float) override { calls.push_back("ellipse" + Tools()); }
    void DrawPolygon(const KOS_POINTF* p, uint32_t n) override { calls.push_back("polygon" + Points(p, n)); }
    void DrawBezier(const KOS_POINTF* p, uint32_t n) override { calls.push_back("bezier" + Points(p, n)); }
    void DrawText(const std::u16string& text, float x, float y, const std::vector<int32_t>& spacing) override
    {
        calls.push_back("text " + std::string(text.begin(), text.end()) + " at " + Num(x) + "," + Num(y) + " dx " +
                        std::to_string(spacing.size()));
    }
    void DrawImage(KGSBitmapImage* image, float, float, float, float, float x1, float y1, float x2, float y2) override
    {
        uint32_t first = 0;
        std::vector<uint32_t> pixels(image->GetWidth() * image->GetHeight());
        if (!pixels.empty() && image->GetPixels(pixels.data())) first = pixels[0];
        char b[32];
        snprintf(b, sizeof b, " first %08X alpha %u", first, ConstantAlpha());
        calls.push_back("image " + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) + b);
    }
    void SetClipPath() override { calls.push_back("clip"); }

private:
    static std::string Num(float v) { return std::to_string(static_cast<int>(v)); }
    static std::string Points(const KOS_POINTF* p, uint32_t n)
    {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s += " " + Num(p[i].x) + "," + Num(p[i].y);
        return s;
    }
    std::string Tools() const
    {
        char b[64];
        snprintf(b, sizeof b, " brush %08X pen %s", CurrentBrush() ? CurrentBrush()->colour : 0,
                 CurrentPen() ? "yes" : "no");
        return b;
    }
};

uint32_t F(float f) { return KGSEmfWriter::Float(f); }

struct Owned {
    kpl::HENHMETAFILE mf;
    explicit Owned(kpl::HENHMETAFILE m) : mf(m) {}
    ~Owned() { kpl::DeleteEnhMetaFile(mf); }
};

TEST(MetafileConverter, SavedStatesAreRestoredByRelativeIndex)
{
    KGSEmfWriter emf(10, 10);
    emf.Record(24, {0x0000FF}); // text colour red
    emf.Record(33, {});
    emf.Record(24, {0x00FF00}); // green
    emf.Record(33, {});
    emf.Record(24, {0xFF0000}); // blue
    emf.Record(34, {static_cast<uint32_t>(-1)});
    Owned first(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(first.mf));
    EXPECT_EQ(spy.SavedStateCount(), 1u);
    EXPECT_EQ(spy.TextColour(), 0xFF00FF00u);

    KGSEmfWriter again(10, 10);
    again.Record(24, {0x0000FF});
    again.Record(33, {});
    again.Record(24, {0x00FF00});
    again.Record(33, {});
    again.Record(34, {static_cast<uint32_t>(-1)});
    again.Record(34, {static_cast<uint32_t>(-1)});
    again.Record(34, {static_cast<uint32_t>(-5)}); // outside the saved states: ignored
    Owned second(again.Finish());
    ASSERT_TRUE(spy.Convert(second.mf));
    EXPECT_EQ(spy.SavedStateCount(), 0u);
    EXPECT_EQ(spy.TextColour(), 0xFFFF0000u);
}

TEST(MetafileConverter, WorldTransformsCombineAsTheModesSay)
{
    struct Case {
        uint32_t mode;
        float expectedX;
    };
    for (const Case c : {Case{2, 7}, Case{3, 12}, Case{1, 1}, Case{9, 6}}) {
        KGSEmfWriter emf(10, 10);
        emf.Record(35, {F(1), F(0), F(0), F(1), F(5), F(0)});                 // translate (5, 0)
        emf.Record(36, {F(2), F(0), F(0), F(2), F(0), F(0), c.mode}); // scale 2
        Owned mf(emf.Finish());
        Spy spy;
        ASSERT_TRUE(spy.Convert(mf.mf));
        EXPECT_FLOAT_EQ(spy.Map({1, 0}).x, c.expectedX) << "mode " << c.mode;
        if (c.mode == 1) {
            EXPECT_EQ(spy.CurrentTransform(), nullptr);
        }
    }
}

TEST(MetafileConverter, WindowAndViewportMakeTheMapping)
{
    struct Case {
        std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> records;
        KOS_POINTF from, to;
    };
    const Case cases[] = {
        {{{9, {1, 1}}, {11, {2, 2}}}, {3, 4}, {6, 8}},
        {{{12, {10, 20}}}, {0, 0}, {10, 20}},
        {{{10, {10, 20}}}, {10, 20}, {0, 0}},
        {{{9, {4, 4}}, {11, {2, 2}}, {31, {3, 1}}}, {4, 4}, {6, 2}}, // viewport x extent times 3
    };
    for (const Case& c : cases) {
        KGSEmfWriter emf(10, 10);
        for (const auto& [type, xy] : c.records) {
            if (type == 31)
                emf.Record(31, {static_cast<uint32_t>(xy.first), 1, static_cast<uint32_t>(xy.second), 1});
            else
                emf.Record(type, {static_cast<uint32_t>(xy.first), static_cast<uint32_t>(xy.second)});
        }
        Owned mf(emf.Finish());
        Spy spy;
        ASSERT_TRUE(spy.Convert(mf.mf));
        const KOS_POINTF got = spy.Map(c.from);
        EXPECT_FLOAT_EQ(got.x, c.to.x);
        EXPECT_FLOAT_EQ(got.y, c.to.y);
    }
}

TEST(MetafileConverter, ObjectsAreSelectedCreatedAndDeleted)
{
    KGSEmfWriter emf(10, 10);
    emf.Record(39, {1, 0, 0x0000FF, 0}); // red solid brush at 1
    emf.Record(37, {1});
    emf.Record(40, {1});                 // deleted while selected: stays current
    emf.Record(37, {1});                 // an empty entry: the selection stays
    emf.Record(39, {2, 1, 0x00FF00, 0}); // BS_NULL: an empty entry
    emf.Record(37, {2});
    emf.Record(37, {0x80000008});        // NULL_PEN
    emf.Record(43, {1, 2, 3, 4});
    emf.Record(37, {0x80000004});        // BLACK_BRUSH
    emf.Record(37, {0x80000007});        // BLACK_PEN
    emf.Record(42, {0, 0, 5, 5});
    emf.Record(76, {0, 0, 0, 0, 10, 20, 30, 40, 0x42, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0), 0, 0, 0, 0, 0, 0});
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    const std::vector<std::string> expected = {"rect 1,2,3,4 brush FFFF0000 pen no", "ellipse brush FF000000 pen yes",
                                               "rect 10,20,40,60 brush FF000000 pen no"};
    EXPECT_EQ(spy.calls, expected);
    ASSERT_NE(spy.CurrentPen(), nullptr); // the blit's own brush and missing pen were for that call only
}

TEST(MetafileConverter, PolyDrawFollowsThePointTypes)
{
    KGSEmfWriter emf(10, 10);
    // Bounds, count 3, points (0,0) (10,0) (10,10), types move, line, line|close.
    emf.Record(56, {0, 0, 0, 0, 3, 0, 0, 10, 0, 10, 10, 0x00030206u});
    emf.Record(86, {0, 0, 0, 0, 2, 0x00020001u, 0x00040003u}); // POLYGON16 (1,2) (3,4)
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    const std::vector<std::string> expected = {"line 0,0 10,0", "line 10,0 10,10", "line 10,10 0,0",
                                               "polygon 1,2 3,4"};
    EXPECT_EQ(spy.calls, expected);
    EXPECT_FLOAT_EQ(spy.CurrentPosition().x, 0);
    EXPECT_FLOAT_EQ(spy.CurrentPosition().y, 0);
}

TEST(MetafileConverter, FontsClipsAndTextAreRead)
{
    KGSEmfWriter emf(10, 10);
    const uint32_t font = emf.CreateFont(u"DejaVu Sans", -16, true, false, true, false);
    emf.SelectObject(font);
    emf.TextOut(3, 4, u"Hi", {7, 5});
    emf.Record(30, {0, 0, 10, 10}); // intersect: the rectangle becomes the region
    emf.Record(29, {0, 0, 5, 10});  // exclude its left half
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    ASSERT_NE(spy.CurrentFont(), nullptr);
    EXPECT_EQ(spy.CurrentFont()->face, u"DejaVu Sans");
    EXPECT_FLOAT_EQ(spy.CurrentFont()->size, 12);
    EXPECT_EQ(spy.CurrentFont()->style, 0x5u);
    EXPECT_EQ(spy.calls.at(0), "text Hi at 3,4 dx 2");
    ASSERT_NE(spy.ClipRegion(), nullptr);
    EXPECT_EQ(*spy.ClipRegion(), (std::vector<KGSClipRect>{{5, 0, 10, 10}}));

    // Escapement 900 tenths of a degree turns the text to 270 degrees.
    KGSEmfWriter turned(10, 10);
    turned.Record(82, {1, static_cast<uint32_t>(-16), 0, 900, 900, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    turned.SelectObject(1);
    Owned t(turned.Finish());
    ASSERT_TRUE(spy.Convert(t.mf));
    ASSERT_NE(spy.CurrentFont(), nullptr);
    EXPECT_FLOAT_EQ(spy.CurrentFont()->escapement, 270);
}

TEST(MetafileConverter, ExclusionWithoutARegionCutsTheBoundsAndGlyphIndicesAreNotDrawn)
{
    KGSEmfWriter emf(10, 10);
    emf.Record(29, {0, 0, 4, 10}); // exclude the left part of the 10 x 10 bounds
    const uint32_t font = emf.CreateFont(u"DejaVu Sans", -16, false, false, false, false);
    emf.SelectObject(font);
    // EXTTEXTOUTW of one glyph index (ETO_GLYPH_INDEX), then the same as characters.
    for (uint32_t options : {0x10u, 0u})
        emf.Record(84, {0, 0, 0, 0, 1, 0, 0, 2, 3, 1, 76, options, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 80, 0x41, 9});
    emf.Record(33, {});
    emf.Record(34, {1}); // only negative indices restore
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    ASSERT_NE(spy.ClipRegion(), nullptr);
    EXPECT_EQ(*spy.ClipRegion(), (std::vector<KGSClipRect>{{4, 0, 10, 10}}));
    EXPECT_EQ(spy.calls.back(), "text A at 2,3 dx 1");
    EXPECT_EQ(std::count_if(spy.calls.begin(), spy.calls.end(), [](const std::string& c) { return c.rfind("text", 0) == 0; }), 1);
    EXPECT_EQ(spy.SavedStateCount(), 1u);
}

// A private comment: the data size, the tag, the fields.
void Note(KGSEmfWriter& emf, uint32_t tag, std::vector<uint32_t> fields, uint32_t claimed = 0)
{
    std::vector<uint8_t> p;
    auto put = [&p](uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(claimed != 0 ? claimed : static_cast<uint32_t>(4 + 4 * fields.size()));
    put(tag);
    for (uint32_t v : fields) put(v);
    emf.Raw(70, p);
}

// EMR_ALPHABLEND of one 1 x 1 premultiplied pixel, drawn at (2, 3, 6, 8) with constant alpha 128.
void Blend(KGSEmfWriter& emf, uint32_t pixel)
{
    emf.Record(114, {0, 0, 0, 0, 2, 3, 4, 5, 128u << 16 | 1u << 24, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0), 0, 0, 108,
                     40, 148, 4, 1, 1, 40, 1, static_cast<uint32_t>(-1), 1u | 32u << 16, 0, 4, 0, 0, 0, 0, pixel});
}

TEST(MetafileConverter, NotesInCommentsReachTheObjectOrTheNextRecordOnly)
{
    KGSEmfWriter emf(10, 10);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    Note(emf, KGSMetafileConverter::kNoteAlpha, {1, 0x40});
    Note(emf, KGSMetafileConverter::kNoteAlpha, {1, 300});       // not an alpha
    Note(emf, KGSMetafileConverter::kNoteAlpha, {1, 0x10}, 400); // a size past the record
    emf.Record(37, {1});
    emf.Record(43, {0, 0, 1, 1});
    Note(emf, KGSMetafileConverter::kNoteBitmap, {F(0), F(0), F(1), F(1), F(10.5f), F(20), F(30), F(40)});
    Blend(emf, 0x80402000); // premultiplied 0x40, 0x20, 0x00 at alpha 0x80
    Note(emf, KGSMetafileConverter::kNoteBitmap, {F(0), F(0), F(1), F(1), F(10), F(20), F(30), F(40)});
    emf.Record(24, {0});    // the note was for this record, not the next
    Blend(emf, 0xFF112233);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Note(emf, KGSMetafileConverter::kNoteBitmap, {F(0), F(0), F(1), F(1), F(nan), F(20), F(30), F(40)});
    Blend(emf, 0xFF112233);
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"rect 0,0,1,1 brush 40FF0000 pen no",
                                                   "image 10,20,30,40 first 80804000 alpha 128",
                                                   "image 2,3,6,8 first FF112233 alpha 128",
                                                   "image 2,3,6,8 first FF112233 alpha 128"}));
}

TEST(MetafileConverter, TruncatedAndOversizedRecordsAreSkipped)
{
    // Records whose fields run past their end, or whose counts are absurd, change nothing.
    KGSEmfWriter emf(10, 10);
    emf.Record(3, {0, 0, 0, 0, 0xFFFFFFFF});           // POLYGON claiming 4G points
    emf.Record(8, {0, 0, 0, 0, 2, 5, 1});              // POLYPOLYGON with counts past the data
    emf.Record(36, {F(2)});                            // MODIFYWORLDTRANSFORM cut short
    emf.Record(84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 9999, 200, 0, 0, 0, 0, 0, 300}); // text outside
    emf.Record(76, {0, 0, 0, 0, 0, 0, 4, 4, 0xCC0020, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0), 0, 0, 1000, 40, 2000,
                    64});                              // a blit whose bitmap lies outside
    emf.Record(75, {64, 1, 32, 1, 0x10000000, 0, 0, 0, 0, 0});
    emf.Record(37, {0xFFFFFF});                        // an index beyond the table
    emf.Record(39, {0x7FFFFFF0, 0, 0xFF, 0});          // a brush at an index no metafile has
    emf.Record(37, {0x7FFFFFF0});
    emf.Record(31, {2, 0, 2, 0});                      // viewport scaled by n / 0
    emf.Record(43, {0, 0, 1, 1});
    Owned mf(emf.Finish());
    Spy spy;
    ASSERT_TRUE(spy.Convert(mf.mf));
    EXPECT_EQ(spy.calls, std::vector<std::string>{"rect 0,0,1,1 brush 00000000 pen no"});
    EXPECT_EQ(spy.CurrentTransform(), nullptr);
}

// A 40 x 30 bitmap with a context, read back after the context ends.
struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas()
    {
        image.Attach(new KGSBitmapImageImpl(40, 30));
        g = KGSGraphicsImpl::CreateOnImage(image.Get());
    }
    KGSGraphics* G() { return static_cast<KGSPrinterGraphics*>(g); }
    std::vector<uint32_t> Pixels()
    {
        if (g != nullptr) G()->Release();
        g = nullptr;
        std::vector<uint32_t> p(40 * 30);
        image->GetPixels(p.data());
        return p;
    }
};

TEST(MetafileRenderer, DrawsRecordsWithTheContextsTransform)
{
    KGSEmfWriter emf(20, 20);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    emf.Record(37, {1});
    emf.Record(37, {0x80000008});
    emf.Record(12, {2, 3}); // viewport origin
    emf.Record(43, {0, 0, 4, 4});
    Owned mf(emf.Finish());

    Canvas drawn, direct;
    KDKPtr<KOSTransform> shift;
    ASSERT_TRUE(KDKGeometryFactory->CreateTranslation(10, 5, &shift));
    drawn.G()->SetTransform(shift.Get());
    {
        KGSRenderMetafile renderer(drawn.G());
        EXPECT_TRUE(renderer.Convert(mf.mf));
    }
    KDKPtr<KOSTransform> after;
    ASSERT_TRUE(drawn.G()->GetTransform(&after));
    EXPECT_DOUBLE_EQ(after->GetTranslateX(), 10);
    direct.G()->FillRectangle(12, 8, 16, 12, 0xFFFF0000);
    EXPECT_EQ(drawn.Pixels(), direct.Pixels());
}

// Clip regions and path clips clip; the shapes that make them are not drawn.
TEST(MetafileRenderer, ClipsClipAndAreNotDrawn)
{
    KGSEmfWriter emf(40, 30);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    emf.Record(37, {1});
    emf.Record(37, {0x80000008});
    emf.Record(30, {0, 0, 20, 30});   // INTERSECTCLIPRECT: the left half
    emf.Record(33, {});
    emf.Record(59, {});               // a path bracket of the top half
    emf.Record(43, {0, 0, 40, 15});
    emf.Record(60, {});
    emf.Record(67, {1});              // SELECTCLIPPATH, RGN_AND
    emf.Record(43, {0, 0, 40, 30});   // fills the top left quarter
    emf.Record(34, {static_cast<uint32_t>(-1)});
    emf.Record(43, {0, 20, 40, 30});  // the path clip is gone: the bottom left
    Owned mf(emf.Finish());

    Canvas drawn, direct;
    {
        KGSRenderMetafile renderer(drawn.G());
        EXPECT_TRUE(renderer.Convert(mf.mf));
    }
    // The renderer leaves the context's clip as it found it.
    drawn.G()->FillRectangle(39, 29, 40, 30, 0xFF00FF00);
    direct.G()->FillRectangle(0, 0, 20, 15, 0xFFFF0000);
    direct.G()->FillRectangle(0, 20, 20, 30, 0xFFFF0000);
    direct.G()->FillRectangle(39, 29, 40, 30, 0xFF00FF00);
    EXPECT_EQ(drawn.Pixels(), direct.Pixels());
}

} // namespace
