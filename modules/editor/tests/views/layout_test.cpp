// The page view's layout, zoom steps, redraw requests and painting through the cached image.
#include <cmath>

#include "ViewTest.h"

namespace {

using Peer = KSASinglePageTestPeer;

KOS_POINTF MapToWindow(KOSTransform* t, float x, float y)
{
    KOS_POINTF p{x, y};
    t->TransformPoint(&p);
    return p;
}

} // namespace

// How many zoom steps a page allows: the zoomed page stays within 32767 pixels.
TEST_F(ViewTest, ZoomStepsFollowThePageSize)
{
    struct Case {
        float width;
        uint32_t steps;
    };
    for (const Case c : {Case{2000, 14}, Case{3000, 12}, Case{20000, 5}, Case{100000, 1}}) {
        manager.document = NewDocument(1, c.width, 100);
        MakeView();
        EXPECT_EQ(Peer::Steps(view.Get()), c.steps) << c.width;
        view->ExecuteCommand(KOM_COMMAND_ZOOM_IN, 0);
        view->ExecuteCommand(KOM_COMMAND_ZOOM_IN, 0);
        for (int i = 0; i < 14; ++i) view->ExecuteCommand(KOM_COMMAND_ZOOM_IN, 0);
        EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), KSA_ZOOM_STEPS[c.steps - 1]) << "zooming in stops at the last step";
    }
}

// A page wider than 131068 units fits no zoom step: the view zooms to the pixel limit itself.
TEST_F(ViewTest, APageBeyondEveryZoomStepUsesThePixelLimit)
{
    manager.document = NewDocument(1, 200000, 100);
    MakeView();
    EXPECT_EQ(Peer::Steps(view.Get()), 0u);
    view->ExecuteCommand(KOM_COMMAND_ZOOM_IN, 0);
    EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), 32767.0f / 200000.0f);
    EXPECT_GT(Peer::Zoom(view.Get()), 0.0f);
}

TEST_F(ViewTest, FitToWindowTakesTheSmallerScaleAndCentres)
{
    MakeView(0, 800, 900); // page 400 x 300: scale min(2, 3) = 2, page 800 x 600 centred vertically
    EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), 2.0f);
    const KOSRECT r = Peer::PageRect(view.Get());
    EXPECT_FLOAT_EQ(r.left, 0);
    EXPECT_FLOAT_EQ(r.right, 800);
    EXPECT_FLOAT_EQ(r.top, 150);
    EXPECT_FLOAT_EQ(r.bottom, 750);
    const KOS_POINTF corner = MapToWindow(Peer::Transform(view.Get()), 400, 300);
    EXPECT_FLOAT_EQ(corner.x, 800);
    EXPECT_FLOAT_EQ(corner.y, 750);
}

TEST_F(ViewTest, BorderAndShadowLeaveTenPixelMargins)
{
    for (uint32_t flags : {KSA_VIEW_BORDER, KSA_VIEW_SHADOW}) {
        MakeView(flags, 800, 600); // zoom 2 -> 800 x 600, shrunk to fit 780 x 580
        const KOSRECT r = Peer::PageRect(view.Get());
        EXPECT_GE(r.left, 10.0f) << flags;
        EXPECT_GE(r.top, 10.0f) << flags;
        EXPECT_LE(r.right, 790.0f) << flags;
        EXPECT_LE(r.bottom, 590.0f) << flags;
        EXPECT_NEAR(std::min(r.left, r.top), 10.0f, 1.0f) << flags;
    }
}

// Pages of no width, and pages so small that the margins would swallow them, keep a usable layout.
TEST_F(ViewTest, DegeneratePagesKeepThePreviousLayout)
{
    manager.document = NewDocument(1, 8, 8);
    MakeView(KSA_VIEW_BORDER, 8, 8); // a page of 8 pixels: no room for margins
    KOS_POINTF p = MapToWindow(Peer::Transform(view.Get()), 8, 8);
    EXPECT_GT(p.x, 0.0f);
    EXPECT_GT(Peer::Transform(view.Get())->GetScaleX(), 0.0);

    manager.document = NewDocument(1, 0, 300);
    MakeView(0, 800, 600);
    p = MapToWindow(Peer::Transform(view.Get()), 10, 10);
    EXPECT_FLOAT_EQ(p.x, 10.0f) << "no layout: the transform stays the identity";
    EXPECT_TRUE(std::isfinite(Peer::Zoom(view.Get())));
}

TEST_F(ViewTest, InvalidatePageRectSnapsOutwardWithTwoPixels)
{
    MakeZoomedView(2.0f);
    Peer::ClearPending(view.Get());
    view->InvalidatePageRect({10, 10, 20, 20});
    const KOSRECT r = Peer::Pending(view.Get());
    EXPECT_FLOAT_EQ(r.left, 9);
    EXPECT_FLOAT_EQ(r.top, 9);
    EXPECT_FLOAT_EQ(r.right, 21);
    EXPECT_FLOAT_EQ(r.bottom, 21);

    Peer::ClearPending(view.Get());
    view->InvalidateArea(5, 5, 5, 50);
    EXPECT_FLOAT_EQ(Peer::Pending(view.Get()).right, 0) << "an area without width is ignored";
}

// The moves of a stroke post one redraw; the redraw repaints from the cached image, which is not
// rebuilt while the document has not changed.
TEST_F(ViewTest, ABurstOfMovesPostsOneRedrawAndKeepsTheCache)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_PEN);
    view->RedrawPending(KWS_REDRAW_NOW);
    const uint32_t posts = Peer::Posts(view.Get());
    Press(10, 10);
    for (int i = 1; i <= 10; ++i) Move(10.0f + i * 5, 10);
    EXPECT_EQ(Peer::Posts(view.Get()), posts + 1);

    manager.dirty = false;
    manager.image.Release();
    KDKPtr<KGSGraphics> ignored;
    manager.GetViewGraphics(view.Get(), &ignored);
    manager.dirty = false;
    const uint32_t rebuilds = Peer::Rebuilds(view.Get());
    view->OnCommand(Page(), KOMEditorModule().windowCommandIds[0]);
    EXPECT_FLOAT_EQ(Peer::Pending(view.Get()).right, 0) << "the command redraws the pending area";
    KDKPtr<KGSGraphics> windowGraphics;
    ASSERT_TRUE(Page()->CreateGraphics(&windowGraphics));
    view->OnPaint(Page(), windowGraphics.Get(), {0, 0, 100, 100});
    view->OnPaint(Page(), windowGraphics.Get(), {0, 0, 100, 100});
    EXPECT_LE(Peer::Rebuilds(view.Get()), rebuilds + 1) << "only the first paint after the size check rebuilds";
    Move(80, 20);
    EXPECT_EQ(Peer::Posts(view.Get()), posts + 2) << "after the redraw, the next move posts again";
    Release(80, 20);
}

TEST_F(ViewTest, FullScreenRoundTripRestoresZoomAndFit)
{
    MakeView(0, 800, 600);
    Peer::SetZoom(view.Get(), 3.0f, false);
    view->SetFullScreen(1);
    Peer::SetZoom(view.Get(), 0.5f, true);
    view->SetFullScreen(2);
    EXPECT_TRUE(Peer::Fit(view.Get())) << "2 changes nothing";
    view->SetFullScreen(0);
    EXPECT_FALSE(Peer::Fit(view.Get()));
    EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), 3.0f);
}

TEST_F(ViewTest, ZoomCommandsRefreshTheirStates)
{
    MakeView();
    manager.refreshed.clear();
    view->ExecuteCommand(KOM_COMMAND_ZOOM_FULL, 0);
    ASSERT_FALSE(manager.refreshed.empty());
    EXPECT_EQ(manager.refreshed.back(),
              (std::vector<uint32_t>{KOM_COMMAND_ZOOM_IN, KOM_COMMAND_ZOOM_OUT, KOM_COMMAND_ZOOM_FULL}));
    KOM_COMMAND_STATE state{KOM_COMMAND_ZOOM_FULL, 0, 0, 0, 0, nullptr, nullptr};
    EXPECT_TRUE(view->GetCommandState(&state));
    EXPECT_EQ(state.checked, 0) << "fit to window was toggled off";
}

namespace {

// The texts of a menu's top-level items in order ("-" for a separator).
std::vector<std::u16string> TopItems(KWSMenuWindow* menu)
{
    std::vector<std::u16string> items;
    for (uint16_t i = 0; i < menu->GetChildCount(KWS_TREE_ROOT); ++i) {
        KDKPtr<KOSString> text;
        const bool has = menu->GetItemText(menu->GetChildItem(KWS_TREE_ROOT, i), &text);
        const std::u16string value = has ? KOMText(text.Get()) : std::u16string();
        items.push_back(value.empty() ? u"-" : value);
    }
    return items;
}

} // namespace

// Without backgrounds and page transitions the page menu loses both items and the separators
// they leave doubled, leading or trailing. (The page here is no activity: the activity's entries
// are not there either.)
TEST_F(ViewTest, ThePageMenuIsTrimmedToTheManagersFeatures)
{
    manager.flags = KOM_DM_INSERT_PAGES;
    MakeView();
    KWSMenuWindow* menu = Peer::NoSelectionMenu(view.Get());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(TopItems(menu), (std::vector<std::u16string>{u"Undo", u"Redo", u"-", u"Paste", u"-", u"Grid...",
                                                             u"Unlock all"}));

    manager.flags = KOM_DM_INSERT_BACKGROUND | KOM_DM_PAGE_TRANSITIONS;
    MakeView();
    EXPECT_EQ(TopItems(Peer::NoSelectionMenu(view.Get())).size(), 11u) << "nothing is removed";

    MakeView(KSA_VIEW_SIMPLE_MENU);
    EXPECT_EQ(Peer::NoSelectionMenu(view.Get()), Peer::SelectionMenu(view.Get())) << "one menu serves both";
}
