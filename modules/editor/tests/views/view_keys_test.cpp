// The page view's keys: arrows nudge the selection or scroll, Shift and Control re-shape the
// drawing or the rubber band at once.
#include "KSASinglePageSupport.h"
#include "ViewTest.h"

namespace {

constexpr uint8_t kKeysShift = 78, kKeysControl = 79, kKeysLeft = 100, kKeysUp = 101, kKeysDown = 103;

// Counts how often the view asks for the Control key's state.
int g_keysControlReads = 0;
bool KeysCountingState(uint8_t key)
{
    if (key == kKeysControl) ++g_keysControlReads;
    return g_viewTestKeys[key];
}

// A pen that records the moves it is given.
class KeysRecordingPen final : public KOMObjectPen {
public:
    struct MoveCall {
        float x, y;
        uint32_t flags;
    };
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t GetType() override { return KOM_TYPE_LINE; }
    void PenDown(float, float, uint32_t, uint32_t, float) override {}
    void PenMove(float x, float y, uint32_t, uint32_t flags, float) override { moves.push_back({x, y, flags}); }
    bool PenUp(float, float, uint32_t, KOMObject** out, uint32_t, float) override
    {
        *out = nullptr;
        return false;
    }
    void Draw(KGSGraphics*, uint32_t) override {}
    KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform*) override
    {
        *out = {0, 0, 10, 10};
        return out;
    }
    uint32_t GetSupportedProperties() override { return 0; }
    float GetLineWidth() override { return 1; }
    uint32_t GetLineColor() override { return 0; }
    uint32_t GetLineStyle() override { return 0; }
    uint32_t GetLineCaps() override { return 0; }
    uint32_t GetFillColor() override { return 0; }
    uint8_t GetTransparency() override { return 0; }
    void SetLineWidth(float) override {}
    void SetLineColor(uint32_t) override {}
    void SetLineStyle(uint32_t) override {}
    void SetLineCaps(uint32_t) override {}
    void SetFillColor(uint32_t) override {}
    void SetTransparency(uint8_t) override {}
    void GetStyle(KOMEditor*) override {}

    std::vector<MoveCall> moves;

private:
    std::atomic<uint32_t> m_count{1};
};

} // namespace

TEST_F(ViewTest, ArrowsNudgeTheSelectionByAScreenPixelOrAGridStep)
{
    MakeZoomedView(2.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    view->SelectOnly(a.Get());
    view->AddToSelection(b.Get());
    const KOSRECT a0 = Bounds(a.Get()), b0 = Bounds(b.Get());
    view->OnKeyDown(Page(), kKeysDown);
    EXPECT_NEAR(Bounds(a.Get()).top, a0.top + 0.5, 0.001) << "one pixel at zoom 2 is half a page unit";
    EXPECT_NEAR(Bounds(b.Get()).top, b0.top + 0.5, 0.001);
    view->OnKeyDown(Page(), kKeysLeft);
    EXPECT_NEAR(Bounds(a.Get()).left, a0.left - 0.5, 0.001);
    EXPECT_NEAR(Bounds(b.Get()).left, b0.left - 0.5, 0.001);

    manager.snapToGrid = true;
    manager.gridSpacing = 20;
    view->OnKeyDown(Page(), kKeysUp);
    EXPECT_NEAR(Bounds(a.Get()).top, a0.top - 19.5, 0.001) << "a grid step when snapping";
    EXPECT_NEAR(Bounds(b.Get()).top, b0.top - 19.5, 0.001);

    // Keys of another window, and keys without a document, do nothing.
    KDKPtr<KWSWindow> outer;
    ASSERT_TRUE(view->GetWindow(&outer));
    view->OnKeyDown(outer.Get(), kKeysDown);
    EXPECT_NEAR(Bounds(a.Get()).top, a0.top - 19.5, 0.001);
}

// Nothing selected: the arrows scroll by a line step and stop at the ends.
TEST_F(ViewTest, ArrowsScrollByALineAndReachTheEnds)
{
    MakeZoomedView(2.0f); // an 800 x 600 page window in a 100 x 100 viewport
    KDKPtr<KWSWindow> outer;
    ASSERT_TRUE(view->GetWindow(&outer));
    KDKPtr<KWSRangeWindow> bar = KSAScrollBar(outer.Get(), KWS_SCROLL_BAR_VERTICAL);
    ASSERT_TRUE(bar.IsValid() && bar->IsVisible());
    bar->SetLineSize(10);
    bar->SetRangePosition(1000000);
    const int32_t end = bar->GetRangePosition();
    ASSERT_GT(end, 40);
    struct Case {
        int32_t from;
        uint8_t key;
        int32_t to;
    } cases[] = {
        {30, kKeysUp, 20},
        {10, kKeysUp, 0}, // the minimum is reached
        {4, kKeysUp, 0},
        {0, kKeysUp, 0},
        {20, kKeysDown, 30},
        {end - 4, kKeysDown, end}, // and so is the far end
        {end, kKeysDown, end},
    };
    for (const Case& c : cases) {
        bar->SetRangePosition(c.from);
        view->OnKeyDown(Page(), c.key);
        EXPECT_EQ(bar->GetRangePosition(), c.to) << "from " << c.from << " key " << int(c.key);
    }
}

TEST_F(ViewTest, ControlInARubberBandRecomputesOnceDespiteRepeats)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(30, 30, 40, 40);
    SetTool(KOM_TOOL_SELECTION);
    view->SelectOnly(box.Get()); // Control toggles against what was selected at the press
    KSASinglePageTestPeer::SetKeys(view.Get(), KeysCountingState);
    Press(5, 5);
    Move(60, 60);
    ASSERT_TRUE(view->IsInSelection(box.Get())) << "the band takes the box";

    g_viewTestKeys[kKeysControl] = true;
    g_keysControlReads = 0;
    view->OnKeyDown(Page(), kKeysControl);
    EXPECT_FALSE(view->IsInSelection(box.Get())) << "Control toggles what the band holds, without a move";
    const int reads = g_keysControlReads;
    EXPECT_GT(reads, 0);
    view->OnKeyDown(Page(), kKeysControl); // auto-repeats
    view->OnKeyDown(Page(), kKeysControl);
    EXPECT_EQ(g_keysControlReads, reads) << "repeats do not recompute";

    g_viewTestKeys[kKeysControl] = false;
    view->OnKeyUp(Page(), kKeysControl);
    EXPECT_TRUE(view->IsInSelection(box.Get())) << "the release recomputes too";
    Release(60, 60);
}

TEST_F(ViewTest, ShiftReshapesTheDrawingAtOnce)
{
    MakeZoomedView(1.0f);
    KeysRecordingPen pen;
    view->SetPendingInsert(&pen, nullptr, nullptr);
    Press(10, 10);
    Move(50, 40);
    ASSERT_EQ(pen.moves.size(), 1u);
    EXPECT_EQ(pen.moves.back().flags & KOM_PEN_FLAG_CONSTRAIN, 0u);

    g_viewTestKeys[kKeysShift] = true;
    view->OnKeyDown(Page(), kKeysShift);
    ASSERT_EQ(pen.moves.size(), 2u) << "the pen is continued without a pointer move";
    EXPECT_NE(pen.moves.back().flags & KOM_PEN_FLAG_CONSTRAIN, 0u);
    EXPECT_FLOAT_EQ(pen.moves.back().x, 50);
    EXPECT_FLOAT_EQ(pen.moves.back().y, 40);

    g_viewTestKeys[kKeysShift] = false;
    view->OnKeyUp(Page(), kKeysShift);
    ASSERT_EQ(pen.moves.size(), 3u) << "and again when Shift is let go";
    EXPECT_EQ(pen.moves.back().flags & KOM_PEN_FLAG_CONSTRAIN, 0u);

    view->OnKeyDown(Page(), kKeysDown); // nothing selected, nothing drawn by other keys
    EXPECT_EQ(pen.moves.size(), 3u);
    Release(50, 40);
    view->SetPendingInsert(nullptr, nullptr, nullptr);
}
