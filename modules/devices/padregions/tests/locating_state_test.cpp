// The locating window's decisions without the window: the corner taps, the fourth tap that
// places the shown panel or starts again, the pages, and the two countdowns (on a test clock).
#include "KCSLocatingState.h"
#include "PanelTest.h"

namespace {

class LocatingStateTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        MakeManager();
        board = Board();
        // Regions in form coordinates: a check box at the bottom left and a 5 x 8 button.
        first = MakePanel(u"first", &handler);
        second = MakePanel(u"second", &handler);
        for (KCSControlPanel* panel : {first.Get(), second.Get()}) {
            panel->AddRegion(u"CHECK", Rect(10, 60, 20, 70).Get());
            panel->AddRegion(u"button", Rect(50, 30, 55, 38).Get());
        }
    }
    KCSLocatingState MakeState()
    {
        return KCSLocatingState({first, second}, [this] { return now; });
    }
    // Taps whose moved corners give the placement (200, 100)-(440, 170), then `check`.
    static KCSLocatingState::Outcome Locate(KCSLocatingState& state, KCSDevice* device, KOS_POINTF check)
    {
        state.HandleTap(device, 220, 110);
        state.HandleTap(device, 420, 110);
        state.HandleTap(device, 420, 160);
        return state.HandleTap(device, check.x, check.y);
    }

    RecordingPanelHandler handler;
    KDKPtr<KCSDevice> board;
    KDKPtr<KCSControlPanel> first, second;
    uint32_t now = 1000;
};

} // namespace

TEST_F(LocatingStateTest, FourTapsPlaceTheShownPanelAndAMissStartsAgain)
{
    KCSLocatingState state = MakeState();
    EXPECT_EQ(state.GetView().instruction, u"STR_TOP_LEFT_LOCATING_INSTRUCTIONS");
    state.HandleTap(board.Get(), 220, 110);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kTopRight);
    EXPECT_EQ(state.GetView().instruction, u"STR_TOP_RIGHT_LOCATING_INSTRUCTIONS");
    state.HandleTap(board.Get(), 420, 110);
    state.HandleTap(board.Get(), 420, 160);
    EXPECT_EQ(state.GetView().instruction, u"STR_BOTTOM_LEFT_LOCATING_INSTRUCTIONS");
    // 6 form units left of the check region: beyond the margin (the button's smaller side, 5).
    EXPECT_EQ(state.HandleTap(board.Get(), 200 + 2.4f * (4 - 10), 163), KCSLocatingState::Outcome::Restarted);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kTopLeft);
    EXPECT_EQ(first->GetTotalInstanceCount(), 0u);
    // 4 units left of it: inside the margin.
    EXPECT_EQ(Locate(state, board.Get(), {200 + 2.4f * (6 - 10), 163}), KCSLocatingState::Outcome::Placed);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kRemoving);
    ASSERT_EQ(first->GetInstanceCount(board.Get()), 1u);
    EXPECT_EQ(second->GetTotalInstanceCount(), 0u);
    // A panel without a check region cannot be judged: the taps start again.
    KDKPtr<KCSControlPanel> unchecked = MakePanel(u"unchecked", &handler);
    KCSLocatingState other({unchecked}, [this] { return now; });
    EXPECT_EQ(Locate(other, board.Get(), {230, 163}), KCSLocatingState::Outcome::Restarted);
    EXPECT_EQ(unchecked->GetTotalInstanceCount(), 0u);
}

TEST_F(LocatingStateTest, APlacedPanelIsRemovedWhenItsCountdownEnds)
{
    KDKPtr<KCSDevice> other = Board();
    ASSERT_NE(first->PlaceOnDevice(board.Get(), 0, 0, 10, 5), KCS_NO_INSTANCE);
    ASSERT_NE(first->PlaceOnDevice(other.Get(), 0, 0, 10, 5), KCS_NO_INSTANCE);
    KCSLocatingState state = MakeState();
    // Shown with instances: the paint starts the removal countdown.
    state.BeforePaint();
    KCSLocatingState::View view = state.GetView();
    EXPECT_EQ(view.state, KCSLocatingState::kRemoving);
    EXPECT_EQ(view.instruction, u"STR_REMOVING_INSTRUCTIONS");
    EXPECT_EQ(view.seconds, 10);
    now += 4500;
    EXPECT_EQ(state.Tick(), KCSLocatingState::Outcome::None);
    EXPECT_EQ(state.GetView().seconds, 6);
    // A tap meanwhile begins a new placement, but the next paint goes back to the countdown.
    state.HandleTap(board.Get(), 1, 1);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kTopRight);
    state.BeforePaint();
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kRemoving);
    now += 5600;
    EXPECT_EQ(state.Tick(), KCSLocatingState::Outcome::Finished);
    EXPECT_EQ(first->GetTotalInstanceCount(), 0u) << "both placements go";
}

TEST_F(LocatingStateTest, PagesWrapThroughTheLastPageWhoseCountdownEnds)
{
    KCSLocatingState state = MakeState();
    // Previous on the first panel: the last page with its ten-second countdown.
    state.SelectPanel(-1);
    KCSLocatingState::View view = state.GetView();
    EXPECT_EQ(view.page, 2u);
    EXPECT_FALSE(view.panel.IsValid());
    EXPECT_EQ(view.state, KCSLocatingState::kExit);
    EXPECT_EQ(view.instruction, u"STR_EXIT_INSTRUCTIONS");
    EXPECT_EQ(view.seconds, 10);
    EXPECT_EQ(state.HandleTap(board.Get(), 1, 1), KCSLocatingState::Outcome::None);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kExit) << "taps do nothing there";
    // Next returns to the first panel and stops the countdown.
    state.SelectPanel(1);
    EXPECT_EQ(state.GetView().page, 0u);
    EXPECT_EQ(state.GetView().panel.Get(), first.Get());
    now += 20000;
    EXPECT_EQ(state.Tick(), KCSLocatingState::Outcome::None);
    state.SelectPanel(1);
    EXPECT_EQ(state.GetView().panel.Get(), second.Get());
    state.SelectPanel(1);
    EXPECT_EQ(state.GetView().state, KCSLocatingState::kExit);
    now += 9999;
    EXPECT_EQ(state.Tick(), KCSLocatingState::Outcome::None);
    EXPECT_EQ(state.GetView().seconds, 1);
    now += 1;
    EXPECT_EQ(state.Tick(), KCSLocatingState::Outcome::Finished);
}

TEST_F(LocatingStateTest, TheMarginIsTheSmallestOtherRegionsSmallerSide)
{
    EXPECT_FLOAT_EQ(KCSCheckMargin(first.Get()), 5);
    first->AddRegion(u"tiny", Rect(0, 0, 3, 1).Get());
    EXPECT_FLOAT_EQ(KCSCheckMargin(first.Get()), 1);
    KDKPtr<KCSControlPanel> lone = MakePanel(u"lone", &handler);
    lone->AddRegion(u"CHECK", Rect(10, 60, 20, 70).Get());
    EXPECT_FLOAT_EQ(KCSCheckMargin(lone.Get()), 0);
}
