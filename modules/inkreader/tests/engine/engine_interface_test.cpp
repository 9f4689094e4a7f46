// The engine through its entry points and interface tables, as the recognizers call it: shapes
// from hand-made ink, words written from glyph outlines, and handles and inputs it must refuse.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "InkDrawing.h"
#include "EngineCalls.h"

namespace {

using inktest::Call;
using inktest::Load;

std::string ReadLabel(voEngine e, voObject charset, voObject object, uint32_t interfaceId, int index)
{
    auto label = Call<voLabelFn>(e, interfaceId, index);
    voString s{nullptr, 0};
    if (!label(e, object, charset, &s)) return "<failed>";
    std::string out(s.byteCount, '\0');
    s.bytes = out.data();
    if (!label(e, object, charset, &s)) return "<failed>";
    return out;
}

const char* kShapes = "kavra-ink shapes\nline\npolyline\ntriangle\nrectangle\npolygon\ncircle\nellipse\narc\narrow\n"
                      "double arrow\npolyline arrow\npolyline double arrow\ncurved arrow\ncurved double arrow\n";

class ShapeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = voCreateEngine(nullptr);
        ASSERT_NE(engine, nullptr);
        recognizer = voCreateObject(engine, VO_SHAPE_RECOGNIZER);
        beautifier = voCreateObject(engine, VO_SHAPE_BEAUTIFIER);
        document = voCreateObject(engine, VO_SHAPE_DOCUMENT);
        resource = Load(engine, kShapes);
        ASSERT_TRUE(recognizer && beautifier && document && resource);
        auto attach = Call<voAttachFn>(engine, VO_IATTACH, 0);
        ASSERT_TRUE(attach(engine, recognizer, resource));
        ASSERT_TRUE(attach(engine, beautifier, resource));
    }
    void TearDown() override { voDestroyEngine(engine); }

    bool Add(const inktest::Stroke& s)
    {
        return Call<voAddStrokeFn>(engine, VO_ISHAPE_DOCUMENT, 1)(engine, document, &s[0].x, sizeof(inktest::P), &s[0].y,
                                                                   sizeof(inktest::P), static_cast<int32_t>(s.size()));
    }
    bool Run()
    {
        auto process = Call<voProcessFn>(engine, VO_ISHAPE_PROCESSOR, 0);
        return process(engine, recognizer, document, nullptr, nullptr) && process(engine, beautifier, document, nullptr, nullptr);
    }

    voEngine engine = nullptr;
    voObject recognizer = nullptr, beautifier = nullptr, document = nullptr, resource = nullptr;
};

TEST_F(ShapeEngineTest, SegmentsCarryAShapeCandidateThenInk)
{
    ASSERT_TRUE(Add(inktest::Chain({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true, 30)));
    ASSERT_TRUE(Add(inktest::Scribble({100, 400}, 90)));
    ASSERT_TRUE(Run());
    ASSERT_EQ(Call<voCountFn>(engine, VO_ISHAPE_DOCUMENT, 5)(engine, document), 2);

    voObject square = Call<voGetAtFn>(engine, VO_ISHAPE_DOCUMENT, 6)(engine, document, 0);
    ASSERT_EQ(Call<voCountFn>(engine, VO_ISHAPE_SEGMENT, 2)(engine, square), 2);
    voObject shape = Call<voGetAtFn>(engine, VO_ISHAPE_SEGMENT, 3)(engine, square, 0);
    voObject ink = Call<voGetAtFn>(engine, VO_ISHAPE_SEGMENT, 3)(engine, square, 1);
    EXPECT_EQ(voGetType(engine, shape), VO_SHAPE_RECOGNIZED);
    EXPECT_EQ(voGetType(engine, ink), VO_SHAPE_INK);
    voObject model = Call<voGetFn>(engine, VO_ISHAPE_CANDIDATE, 0)(engine, shape);
    const char* utf8 = "UTF-8";
    voObject charset = voCreateObjectEx(engine, VO_CHARSET, &utf8, sizeof utf8);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(ReadLabel(engine, charset, model, VO_ISHAPE_MODEL, 0), "rectangle");
    ASSERT_EQ(Call<voCountFn>(engine, VO_ISHAPE_CANDIDATE, 3)(engine, shape), 4);
    // The four lines chain: each ends where the next starts, the last where the first started.
    std::vector<voLine> lines(4);
    for (int i = 0; i < 4; ++i) {
        voObject primitive = Call<voGetAtFn>(engine, VO_ISHAPE_CANDIDATE, 4)(engine, shape, i);
        EXPECT_EQ(voGetType(engine, primitive), VO_SHAPE_LINE);
        EXPECT_TRUE(Call<voGetLineFn>(engine, VO_ISHAPE_LINE, 0)(engine, primitive, &lines[i]));
        EXPECT_TRUE(voReleaseObject(engine, primitive));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].x2, lines[(i + 1) % 4].x1);
        EXPECT_EQ(lines[i].y2, lines[(i + 1) % 4].y1);
    }

    voObject scribble = Call<voGetAtFn>(engine, VO_ISHAPE_DOCUMENT, 6)(engine, document, 1);
    ASSERT_EQ(Call<voCountFn>(engine, VO_ISHAPE_SEGMENT, 2)(engine, scribble), 1);
    voObject only = Call<voGetAtFn>(engine, VO_ISHAPE_SEGMENT, 3)(engine, scribble, 0);
    EXPECT_EQ(voGetType(engine, only), VO_SHAPE_INK);
    voInkRange range{};
    ASSERT_TRUE(Call<voGetInkRangeFn>(engine, VO_ISHAPE_SEGMENT, 1)(engine, scribble, 0, &range));
    EXPECT_EQ(range.stroke, 1);
    EXPECT_EQ(range.first, 0);
    EXPECT_EQ(range.last, 89);
    for (voObject o : {square, shape, ink, model, charset, scribble, only}) EXPECT_TRUE(voReleaseObject(engine, o));

    // A reset empties the document.
    EXPECT_TRUE(Call<voResetFn>(engine, VO_ISHAPE_DOCUMENT, 0)(engine, document));
    EXPECT_EQ(Call<voCountFn>(engine, VO_ISHAPE_DOCUMENT, 5)(engine, document), 0);
}

TEST_F(ShapeEngineTest, ModelsSwitchedOffAreNotRecognized)
{
    const int32_t count = Call<voCountFn>(engine, VO_ISHAPE_KNOWLEDGE, 0)(engine, resource);
    ASSERT_EQ(count, 14);
    const char* utf8 = "UTF-8";
    voObject charset = voCreateObjectEx(engine, VO_CHARSET, &utf8, sizeof utf8);
    for (int32_t i = 0; i < count; ++i) {
        voObject model = Call<voGetAtFn>(engine, VO_ISHAPE_KNOWLEDGE, 1)(engine, resource, i);
        if (ReadLabel(engine, charset, model, VO_ISHAPE_MODEL, 0) == "circle") {
            EXPECT_TRUE(Call<voSetWeightFn>(engine, VO_ISHAPE_RECOGNIZER, 3)(engine, recognizer, model, 0.0f));
        }
        voReleaseObject(engine, model);
    }
    ASSERT_TRUE(Add(inktest::Arc({200, 200}, 80, 80, 0, 2 * std::numbers::pi_v<float>, 100)));
    ASSERT_TRUE(Run());
    voObject segment = Call<voGetAtFn>(engine, VO_ISHAPE_DOCUMENT, 6)(engine, document, 0);
    voObject candidate = Call<voGetAtFn>(engine, VO_ISHAPE_SEGMENT, 3)(engine, segment, 0);
    EXPECT_EQ(voGetType(engine, candidate), VO_SHAPE_INK);
}

TEST_F(ShapeEngineTest, RefusesForeignHandlesAndBadInput)
{
    int local = 0;
    EXPECT_EQ(voGetType(engine, &local), 0u) << "a pointer that is no handle";
    EXPECT_EQ(voGetType(&local, document), 0u) << "a pointer that is no engine";
    EXPECT_EQ(voGetError(engine), VO_INVALID_OBJECT);
    EXPECT_EQ(voGetInterface(engine, 9999), nullptr);
    EXPECT_EQ(voCreateObject(engine, 12345), nullptr);
    const char* latin = "ISO-8859-1";
    EXPECT_EQ(voCreateObjectEx(engine, VO_CHARSET, &latin, sizeof latin), nullptr);
    EXPECT_EQ(Load(engine, "kavra-ink nonsense\n"), nullptr);
    EXPECT_EQ(Load(engine, "kavra-ink shapes\n" + std::string(70000, 'x')), nullptr) << "a resource beyond 64 KiB";
    const float one = 1.0f, bad = 2.0f;
    EXPECT_FALSE(voSetProperty(engine, beautifier, VO_SHAPE_SNAP, &one, 8)) << "values are 4 bytes";
    EXPECT_FALSE(voSetProperty(engine, beautifier, VO_SHAPE_SNAP, &bad, 4));
    EXPECT_TRUE(voSetProperty(engine, beautifier, VO_SHAPE_SNAP, &one, 4));
    float x = 1, y = 1;
    auto add = Call<voAddStrokeFn>(engine, VO_ISHAPE_DOCUMENT, 1);
    EXPECT_FALSE(add(engine, document, &x, 4, &y, 4, -1));
    EXPECT_FALSE(add(engine, document, nullptr, 4, nullptr, 4, 3));
    EXPECT_FALSE(add(engine, document, &x, 0, &y, 4, 1)) << "a stride shorter than a float";
    EXPECT_TRUE(add(engine, document, &x, 4, &y, 4, 0)) << "a stroke of no points";
    EXPECT_TRUE(Run());
    EXPECT_EQ(Call<voCountFn>(engine, VO_ISHAPE_DOCUMENT, 5)(engine, document), 1);
    // A handle given back once too often.
    voObject extra = voAcquireObject(engine, document);
    EXPECT_EQ(extra, document);
    EXPECT_TRUE(voReleaseObject(engine, extra));
    EXPECT_TRUE(voReleaseObject(engine, document));
    EXPECT_FALSE(voReleaseObject(engine, document));
    // A label buffer of the wrong size is not written.
    const char* utf8 = "UTF-8";
    voObject charset = voCreateObjectEx(engine, VO_CHARSET, &utf8, sizeof utf8);
    voObject model = Call<voGetAtFn>(engine, VO_ISHAPE_KNOWLEDGE, 1)(engine, resource, 0);
    char small[2] = {'?', '?'};
    voString s{small, sizeof small};
    EXPECT_FALSE(Call<voLabelFn>(engine, VO_ISHAPE_MODEL, 0)(engine, model, charset, &s));
    EXPECT_EQ(small[0], '?');
    EXPECT_EQ(Call<voGetAtFn>(engine, VO_ISHAPE_KNOWLEDGE, 1)(engine, resource, 14), nullptr);
    EXPECT_EQ(Call<voGetAtFn>(engine, VO_ISHAPE_KNOWLEDGE, 1)(engine, resource, -1), nullptr);
}

// One engine for every word: Tesseract is set up once.
class HandwritingEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_engine = voCreateEngine(nullptr);
        s_recognizer = voCreateObject(s_engine, VO_TEXT_RECOGNIZER);
        voObject language = Load(s_engine, "kavra-ink language\neng\n");
        ASSERT_NE(language, nullptr);
        ASSERT_TRUE(Call<voAttachFn>(s_engine, VO_IATTACH, 0)(s_engine, s_recognizer, language));
        voReleaseObject(s_engine, language);
        const char* utf8 = "UTF-8";
        s_charset = voCreateObjectEx(s_engine, VO_CHARSET, &utf8, sizeof utf8);
    }
    static void TearDownTestSuite() { voDestroyEngine(s_engine); }

    // The first candidate's label, or "" when there is none.
    static std::string Recognize(const std::vector<inktest::Stroke>& strokes)
    {
        voEngine e = s_engine;
        voObject input = voCreateObject(e, VO_INPUT);
        auto add = Call<voAddStrokeFn>(e, VO_IINPUT, 9);
        for (const auto& s : strokes)
            if (!add(e, input, &s[0].x, sizeof(inktest::P), &s[0].y, sizeof(inktest::P), static_cast<int32_t>(s.size())))
                return "<add failed>";
        std::string label;
        if (Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, s_recognizer, input) &&
            Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, s_recognizer, nullptr, nullptr)) {
            voObject result = Call<voGetFn>(e, VO_IRECOGNITION_RESULT, 0)(e, s_recognizer);
            voObject candidate = Call<voGetFn>(e, VO_ITEXT_RESULT, 1)(e, result);
            if (candidate != nullptr && Call<voStatusFn>(e, VO_ICANDIDATE_STATUS, 0)(e, candidate) == 0)
                label = ReadLabel(e, s_charset, candidate, VO_ITEXT_CANDIDATE, 2);
            if (candidate != nullptr) voReleaseObject(e, candidate);
            voReleaseObject(e, result);
        }
        voReleaseObject(e, input);
        return label;
    }

    static inline voEngine s_engine = nullptr;
    static inline voObject s_recognizer = nullptr, s_charset = nullptr;
};

TEST_F(HandwritingEngineTest, PrintedWordsReadBack)
{
    const struct {
        const char* word;
        double pixels;
    } words[] = {{"hello", 40}, {"Kavra", 56}, {"2024", 64}, {"maths", 80}};
    for (const auto& w : words) EXPECT_EQ(Recognize(inktest::Word(w.word, w.pixels)), w.word) << w.pixels;
}

TEST_F(HandwritingEngineTest, NothingToReadGivesNoCandidate)
{
    EXPECT_EQ(Recognize({}), "");
    EXPECT_EQ(Recognize({inktest::Stroke{{10, 10}}}), "");
}

TEST(HandwritingSetupTest, ALanguageThatIsNoDataNameFailsTheRun)
{
    voEngine e = voCreateEngine(nullptr);
    voObject recognizer = voCreateObject(e, VO_TEXT_RECOGNIZER);
    voObject input = voCreateObject(e, VO_INPUT);
    for (const char* name : {"../../etc/passwd", "xx_no_such_data"}) {
        voObject language = Load(e, std::string("kavra-ink language\n") + name + "\n");
        ASSERT_NE(language, nullptr);
        voObject fresh = voCreateObject(e, VO_TEXT_RECOGNIZER);
        ASSERT_TRUE(Call<voAttachFn>(e, VO_IATTACH, 0)(e, fresh, language));
        ASSERT_TRUE(Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, fresh, input));
        EXPECT_FALSE(Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, fresh, nullptr, nullptr)) << name;
    }
    // Without a language the recognizer does not run.
    ASSERT_TRUE(Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, recognizer, input));
    EXPECT_FALSE(Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, recognizer, nullptr, nullptr));
    voDestroyEngine(e);
}

} // namespace
