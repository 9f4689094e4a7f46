// The module over our engine (the staged system/inkreader/inkengine.so): words written from
// glyph outlines become text objects, hand-made strokes become shapes, and a page's written word
// is replaced through the recognition manager in one undo step.
#include <cmath>
#include <numbers>

#include "InkReaderTest.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const std::string kOurEngine = std::string(KAVRA_STAGE_DIR) + "/system/inkreader/inkengine.so";

class OurEngineTest : public InkReaderTest {
protected:
    void SetUp() override
    {
        InkReaderTest::SetUp();
        ASSERT_TRUE(Start(kOurEngine));
    }
    std::vector<KDKPtr<KOMObject>> Strokes(const std::vector<inktest::Stroke>& strokes, uint32_t colour)
    {
        std::vector<KDKPtr<KOMObject>> out;
        for (const auto& s : strokes) out.push_back(Stroke(s, colour, 1));
        return out;
    }
    static std::vector<KOMObject*> Raw(const std::vector<KDKPtr<KOMObject>>& objects)
    {
        std::vector<KOMObject*> out;
        for (const auto& o : objects) out.push_back(o.Get());
        return out;
    }
};

TEST_F(OurEngineTest, WrittenWordsBecomeTextObjects)
{
    KDKPtr<KOMInkRecognizer> recognizer = Recognizer(0);
    ASSERT_TRUE(recognizer.IsValid());
    const struct {
        const char* word;
        double pixels;
        uint32_t colour;
    } words[] = {{"hello", 40, 0xFF000000}, {"Kavra", 56, 0xFF0000FF}, {"2024", 64, 0xFFFF0000}, {"maths", 80, 0xFF008000}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.word);
        const auto strokes = Strokes(inktest::Word(w.word, w.pixels), w.colour);
        const KIRStrokeStats stats = KIRComputeStrokeStats(strokes);
        KDKPtr<KOSList> out;
        ASSERT_TRUE(recognizer->Recognize(List(Raw(strokes)).Get(), &out, 0, 0));
        const auto made = Objects(out.Get());
        ASSERT_EQ(made.size(), 1u);
        const krtf::RtfDocument rtf = RichText(made[0].Get());
        EXPECT_EQ(kpl::ToUtf8(rtf.PlainText()), w.word);
        ASSERT_FALSE(rtf.paragraphs.empty() || rtf.paragraphs[0].runs.empty());
        const auto& format = rtf.paragraphs[0].runs[0].format;
        EXPECT_EQ(format.halfPoints, static_cast<int>(stats.typicalHeight * 0.8f) * 2);
        EXPECT_EQ(rtf.ColorArgb(format.color, 0), w.colour);
        ASSERT_NE(rtf.FindFont(format.font), nullptr);
        EXPECT_EQ(rtf.FindFont(format.font)->name, u"%DEFAULT_FONT%");
        KOS_POINTF a{}, b{};
        float rotation = 0;
        made[0]->GetRect(&a, &b, &rotation);
        EXPECT_FLOAT_EQ(a.x, stats.x1);
        EXPECT_FLOAT_EQ(a.y, stats.y1);
        EXPECT_FLOAT_EQ(b.x, stats.x2);
    }
}

struct ShapeCase {
    const char* name;
    std::vector<inktest::Stroke> strokes;
    uint32_t type;
    size_t points; // polygons and strokes: the point count
    uint32_t caps;
};

TEST_F(OurEngineTest, HandMadeStrokesBecomeShapes)
{
    inktest::Jitter j2(2.0f), j15(1.5f);
    const inktest::Stroke scribble = inktest::Scribble({100, 100}, 120);
    const ShapeCase cases[] = {
        {"straight", {inktest::Chain({{10, 10}, {300, 90}}, false, 50)}, KOM_TYPE_LINE, 0, 0},
        {"square with jitter", {inktest::Chain({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true, 40, &j2)},
         KOM_TYPE_POLYGON, 4, 0},
        {"triangle", {inktest::Chain({{100, 300}, {200, 100}, {300, 300}}, true, 40)}, KOM_TYPE_POLYGON, 3, 0},
        {"half circle", {inktest::Arc({200, 200}, 100, 100, kPi, 2 * kPi, 80)}, KOM_TYPE_STROKE, 360, 0},
        {"line with a V at its end",
         {inktest::Chain({{50, 200}, {350, 200}, {320, 180}, {350, 200}, {320, 220}}, false, 20)}, KOM_TYPE_LINE, 0, 2},
        {"line with a V at both ends",
         {inktest::Chain({{80, 180}, {50, 200}, {80, 220}, {50, 200}, {350, 200}, {320, 180}, {350, 200}, {320, 220}},
                         false, 20)},
         KOM_TYPE_LINE, 0, 3},
        {"line and a V apart",
         {inktest::Chain({{50, 200}, {350, 200}}, false, 40), inktest::Chain({{320, 180}, {350, 200}, {320, 220}}, false, 10)},
         KOM_TYPE_LINE, 0, 2},
        {"open corner", {inktest::Chain({{100, 100}, {100, 300}, {250, 300}}, false, 40)}, KOM_TYPE_STROKE, 3, 0},
        {"scribble", {scribble}, KOM_TYPE_STROKE, scribble.size(), 0},
    };
    KDKPtr<KOMInkRecognizer> recognizer = Recognizer(1);
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strokes = Strokes(c.strokes, 0xFF112233);
        KDKPtr<KOSList> out;
        ASSERT_TRUE(recognizer->Recognize(List(Raw(strokes)).Get(), &out, 0, 0));
        const auto made = Objects(out.Get());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->GetType(), c.type);
        if (c.type == KOM_TYPE_LINE) {
            EXPECT_EQ(made[0]->GetLineCaps(), c.caps);
        }
        if (c.points != 0) {
            EXPECT_EQ(PointsOf(made[0].Get()).size(), c.points);
        }
        EXPECT_EQ(made[0]->GetLineColor(), 0xFF112233u);
    }
    // The scribble stays the ink it was, point for point.
    const auto strokes = Strokes({scribble}, 0xFF000000);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(recognizer->Recognize(List(Raw(strokes)).Get(), &out, 0, 0));
    const auto kept = PointsOf(Objects(out.Get())[0].Get());
    ASSERT_EQ(kept.size(), scribble.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].x, scribble[i].x);
}

TEST_F(OurEngineTest, ACircleBecomesAnEllipseWhereItWasDrawn)
{
    inktest::Jitter j15(1.5f);
    const auto strokes = Strokes({inktest::Arc({300, 200}, 100, 100, 0, 2 * kPi, 150, 0, &j15)}, 0xFF000000);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(Recognizer(1)->Recognize(List(Raw(strokes)).Get(), &out, 0, 0));
    const auto made = Objects(out.Get());
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0]->GetType(), uint32_t{KOM_TYPE_ELLIPSE});
    KOS_POINTF a{}, b{};
    float rotation = 0;
    made[0]->GetRect(&a, &b, &rotation);
    EXPECT_NEAR((a.x + b.x) / 2, 300, 3);
    EXPECT_NEAR((a.y + b.y) / 2, 200, 3);
    EXPECT_NEAR(std::fabs(b.x - a.x), 200, 6);
    EXPECT_NEAR(std::fabs(b.y - a.y), 200, 6);
}

TEST_F(OurEngineTest, HostileStrokesMakeNoShapeButDoNotFail)
{
    inktest::Stroke huge = inktest::Chain({{0, 0}, {1000, 500}}, false, 100000);
    const auto strokes = Strokes({huge}, 0xFF000000);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(Recognizer(1)->Recognize(List(Raw(strokes)).Get(), &out, 0, 0));
    EXPECT_EQ(Objects(out.Get())[0]->GetType(), uint32_t{KOM_TYPE_LINE});
    // A stroke of no points cannot be made here: the document stays usable without one.
    KDKPtr<KOMObject> empty;
    EXPECT_FALSE(Factory()->CreateStroke(nullptr, 0, 1, 0, 255, 0, nullptr, &empty));
}

TEST_F(OurEngineTest, RecognizingAPagesWordReplacesItsStrokesInOneUndoStep)
{
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(Factory()->CreateLayer(nullptr, &layer));
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(Factory()->CreatePage(800, 600, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(Factory()->CreateDocument(List({page.Get()}).Get(), &document));
    const auto strokes = Strokes(inktest::Word("hello", 48), 0xFF0000FF);
    for (const auto& s : strokes) layer->AddObject(s.Get());
    document->ClearUndo();
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(Factory()->CreateSelection(16, 0, 0, 0, 0, document.Get(), &selection));
    selection->SelectObjects(List(Raw(strokes)).Get(), 1);

    ASSERT_TRUE(Manager()->RecognizeSelection(Recognizer(0)->GetId(), selection.Get(), layer.Get(), document.Get(), 0, 1));
    ASSERT_EQ(layer->GetChildCount(), 1u);
    KDKPtr<KOMObject> text;
    layer->GetChild(0, &text);
    EXPECT_EQ(text->GetType(), uint32_t{KOM_TYPE_TEXT});
    EXPECT_EQ(RichText(text.Get()).PlainText(), u"hello");

    document->Undo();
    ASSERT_EQ(layer->GetChildCount(), strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i) EXPECT_EQ(layer->GetChildIndex(strokes[i].Get()), static_cast<int32_t>(i));
    EXPECT_FALSE(document->CanUndo()) << "one step";
}

} // namespace
