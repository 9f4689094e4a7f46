// Drawing through a recording stand-in of the drawing context.
#include <functional>

#include "ModelTest.h"
#include "kgs/KGSGraphics.h"

namespace {

// Records the calls a context receives; keeps the world transform and opacity as a context does.
class RecordingGraphics final : public KGSGraphics {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override { Note("DrawImage"); }
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override { Note("DrawImagePart"); }
    void DrawImageStretched(KGSImage*, float, float, float, float) override { Note("DrawImageStretched"); }
    void DrawImageAt(KGSImage*, float, float) override { Note("DrawImageAt"); }
    bool GetImage(KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawText(const char16_t*, float, float, float, float, const char16_t*, float, uint32_t, uint32_t, uint32_t,
                  uint32_t) override
    {
        Note("DrawText");
    }
    KOSSIZE MeasureText(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t) override { return {}; }
    void DrawRichText(const char16_t*, float, float, float, float) override { Note("DrawRichText"); }
    KOSSIZE MeasureRichText(const char16_t*) override { return {}; }
    float GetRichTextHeight(const char16_t*, float) override { return 0; }
    void DrawLines(const KOS_POINTF*, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        Note("DrawLines");
    }
    void DrawPath(KOSShape*, uint32_t, float, uint32_t, uint32_t, bool) override { Note("DrawPath"); }
    void DrawRectangle(float, float, float, float, uint32_t colour, float, uint32_t, uint32_t, bool) override
    {
        Note("DrawRectangle", colour);
    }
    void DrawEllipse(float, float, float, float, uint32_t colour, float, uint32_t, uint32_t, bool) override
    {
        Note("DrawEllipse", colour);
    }
    void DrawPolygon(const KOS_POINTF*, uint32_t, uint32_t colour, float, uint32_t, uint32_t, bool) override
    {
        Note("DrawPolygon", colour);
    }
    void FillPath(KOSShape*, uint32_t) override { Note("FillPath"); }
    void FillRectangle(float, float, float, float, uint32_t colour) override { Note("FillRectangle", colour); }
    void FillEllipse(float, float, float, float, uint32_t colour) override { Note("FillEllipse", colour); }
    void FillPolygon(const KOS_POINTF*, uint32_t, uint32_t colour) override { Note("FillPolygon", colour); }
    void SetSmoothing(bool) override {}
    bool IsSmoothing() override { return false; }
    void SetClipPath(KOSShape*, float, uint32_t) override {}
    void SetClip(KOSShape*, uint32_t) override { Note("SetClip"); }
    void SetTransform(KOSTransform* t) override
    {
        transform.Release();
        if (t != nullptr) KDKGeometryFactory->CreateCopy(t, nullptr, &transform);
    }
    bool GetTransform(KOSTransform** out) override
    {
        *out = nullptr;
        return transform.IsValid() && KDKGeometryFactory->CreateCopy(transform.Get(), nullptr, out);
    }
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    bool Reserved2(uint32_t, uint32_t) override { return false; }
    void SetOpacity(uint8_t o) override { opacity = o; }
    uint8_t GetOpacity() override { return opacity; }
    void Save() override
    {
        saved.push_back(transform);
        Note("Save");
    }
    void Restore() override
    {
        transform = saved.back();
        saved.pop_back();
        Note("Restore");
    }

    void Note(const char* call, uint32_t colour = 0) { calls.emplace_back(call, colour); }
    size_t Count(const std::string& call) const
    {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.first == call; }));
    }

    uint32_t refs = 1;
    uint8_t opacity = 255;
    KDKPtr<KOSTransform> transform;
    std::vector<KDKPtr<KOSTransform>> saved;
    std::vector<std::pair<std::string, uint32_t>> calls;
};

class DrawingTest : public ModelTest {
protected:
    KDKPtr<TestLeaf> Shape(uint32_t options = 0, float rotation = 0)
    {
        KDKPtr<TestLeaf> leaf;
        leaf.Attach(new TestLeaf(KOM_TYPE_RECTANGLE, 0x37, 0, 0, 10, 20, rotation, nullptr, nullptr, options));
        return leaf;
    }
    RecordingGraphics graphics;
};

TEST_F(DrawingTest, ObjectsDrawInTheirPreparedContextAndLeaveItAsItWas)
{
    auto leaf = Shape(KOM_OPTION_ROTATE_CONTEXT, 90);
    leaf->SetTransparency(128);
    double matrix[6]{};
    uint8_t opacity = 0;
    leaf->onDraw = [&](KGSGraphics* g) {
        KDKPtr<KOSTransform> t;
        ASSERT_TRUE(g->GetTransform(&t));
        t->GetMatrix(matrix);
        opacity = g->GetOpacity();
    };
    graphics.opacity = 200;
    leaf->Draw(&graphics, 0);
    EXPECT_EQ(leaf->draws, 1);
    EXPECT_NEAR(matrix[0], 0, 1e-6) << "turned by 90 degrees";
    EXPECT_NEAR(matrix[1], -1, 1e-6);
    EXPECT_NEAR(matrix[2], 5 + 10, 1e-4) << "about the centre (5, 10)";
    EXPECT_EQ(opacity, 200 * 128 / 255);
    EXPECT_EQ(graphics.opacity, 200);
    EXPECT_FALSE(graphics.transform.IsValid());
    EXPECT_EQ(graphics.Count("Save"), graphics.Count("Restore"));
}

TEST_F(DrawingTest, WhatIsNotDrawn)
{
    struct Case {
        const char* what;
        std::function<void(TestLeaf*)> prepare;
        uint32_t flags;
    } cases[] = {
        {"invisible", [](TestLeaf* l) { l->SetVisible(false); }, 0},
        {"transparent", [](TestLeaf* l) { l->SetTransparency(0); }, 0},
        {"not ink in the ink pass", [](TestLeaf*) {}, KOM_DRAW_INK_PASS},
    };
    for (auto& c : cases) {
        auto leaf = Shape();
        c.prepare(leaf.Get());
        leaf->Draw(&graphics, c.flags);
        EXPECT_EQ(leaf->draws, 0) << c.what;
    }
    auto ink = Shape(KOM_OPTION_INK);
    ink->Draw(&graphics, KOM_DRAW_INK_PASS);
    EXPECT_EQ(ink->draws, 1);
}

TEST_F(DrawingTest, PageDrawsFillBackgroundAndLayersBetweenItsStages)
{
    auto document = Document();
    auto leaf = Shape();
    CurrentLayer(document.Get())->AddObject(leaf.Get());
    KDKPtr<KOMPageObject> page;
    document->GetCurrentPage(&page);
    auto picture = Shape();
    page->SetBackground(picture.Get(), KOM_BACKGROUND_PLACE);
    recorder.events.clear();
    std::vector<std::string> order;
    leaf->onDraw = [&](KGSGraphics*) { order.push_back("leaf"); };
    document->Draw(&graphics, 0);
    ASSERT_FALSE(graphics.calls.empty());
    EXPECT_EQ(graphics.calls[1].first, "FillRectangle") << "the page colour first (after Save)";
    EXPECT_EQ(graphics.calls[1].second, 0xFFFFFFFFu);
    EXPECT_EQ(leaf->draws, 1);

    std::vector<std::pair<void*, uint32_t>> stages;
    for (auto& e : recorder.events)
        if (e.group == KOM_GROUP_OBJECT && e.code == KOM_CODE_DRAW_HOOK) stages.emplace_back(e.object, e.value);
    void* p = static_cast<KOMObject*>(page.Get());
    void* l = static_cast<KOMObject*>(CurrentLayer(document.Get()).Get());
    void* o = static_cast<KOMObject*>(leaf.Get());
    const std::vector<std::pair<void*, uint32_t>> expected{{p, 0}, {p, 4}, {p, 1}, {l, 0}, {l, 4}, {l, 1}, {o, 0},
                                                           {o, 4}, {o, 3}, {l, 2}, {l, 3}, {p, 2}, {p, 3}};
    EXPECT_EQ(stages, expected) << "the background has no parent: its hooks reach nobody";
}

TEST_F(DrawingTest, ObjectsWithAnActionDrawTheirHighlightFrameExceptInExports)
{
    auto leaf = Shape();
    KDKPtr<KOSString> feature;
    KDKObjectFactory->CreateString(u"HYPERLINK", &feature);
    leaf->SetMetaData(u"ONCLICK", feature.Get(), 0);
    leaf->Draw(&graphics, 0);
    EXPECT_EQ(graphics.Count("DrawRectangle"), 0u);
    leaf->Draw(&graphics, 0x8000);
    EXPECT_EQ(graphics.Count("DrawRectangle"), 1u);
    KOSRECT bounds{};
    leaf->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, -12) << "the outline grows by 12 for the frame";
}

TEST_F(DrawingTest, SelectionDrawsFramesAndHandles)
{
    auto leaf = Shape();
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(factory->CreateSelection(16, 0xFF000000, 0, 0xFFFFFFFF, 0xFF00FF00, nullptr, &selection));
    selection->SelectObject(leaf.Get());
    selection->Draw(&graphics, 0);
    EXPECT_EQ(graphics.Count("DrawPolygon"), 1u) << "the frame";
    EXPECT_EQ(graphics.Count("FillRectangle"), 8u) << "the eight handles";
    EXPECT_EQ(graphics.Count("FillEllipse"), 1u) << "the rotation handle";
    EXPECT_EQ(graphics.Count("FillPolygon"), 0u) << "colour B has alpha 0: no fill";
    EXPECT_EQ(leaf->draws, 0) << "the selection does not draw its objects";
}

} // namespace
