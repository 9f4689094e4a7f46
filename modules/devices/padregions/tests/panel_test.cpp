// Panels on devices: instances and their ids, region dispatch, placements that follow devices as
// they go and come back, and the manager's registry.
#include "PanelTest.h"

namespace {

// The device matrix of the panel's only instance on `board`: a, b, tx, c, d, ty.
std::vector<double> ChildMatrix(KCSDevice* board)
{
    KDKPtr<KOSArray> children;
    if (!board->GetChildren(&children, 0) || !children.IsValid() || children->GetCount() != 1) return {};
    KOSInterface* item = nullptr; // borrowed
    KDKPtr<KCSDevice> child;
    KDKPtr<KOSTransform> transform;
    if (!children->GetAt(0, &item) || item == nullptr || !item->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&child)) ||
        !child->GetTransform(&transform) || !transform.IsValid())
        return {};
    double m[6];
    transform->GetMatrix(m);
    return {m, m + 6};
}

} // namespace

TEST_F(PanelTest, PlacingTwiceRemovesTheOldInstanceAndGivesAHigherId)
{
    MakeManager();
    RecordingPanelHandler& handler = NewHandler();
    KDKPtr<KCSControlPanel> panel = MakePanel(u"twice", &handler);
    KDKPtr<KCSDevice> board = Board();
    const uint32_t first = panel->PlaceOnDevice(board.Get(), 200, 100, 400, 200);
    const uint32_t second = panel->PlaceOnDevice(board.Get(), 300, 100, 500, 200);
    ASSERT_NE(first, KCS_NO_INSTANCE);
    EXPECT_GT(second, first);
    EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"added " + std::to_string(first), "removed " + std::to_string(first),
                                                         "added " + std::to_string(second)}));
    EXPECT_EQ(panel->GetInstanceCount(board.Get()), 1u);
    EXPECT_EQ(panel->GetInstanceId(board.Get(), 0), second);
    EXPECT_EQ(panel->GetInstanceId(board.Get(), 1), KCS_NO_INSTANCE);
    // The form (10, 20)-(110, 70) maps onto the rectangle: u -> 300 + 2·(u − 10).
    EXPECT_EQ(ChildMatrix(board.Get()), (std::vector<double>{2, 0, 280, 0, 2, 60}));

    KDKPtr<KCSDevice> other = Board();
    ASSERT_NE(panel->PlaceOnDevice(other.Get(), 0, 0, 100, 50), KCS_NO_INSTANCE);
    EXPECT_EQ(panel->GetTotalInstanceCount(), 2u);
    EXPECT_FALSE(panel->RemoveInstance(first)) << "an id that is gone";
    // A rectangle without extent places nothing and keeps the instance there.
    handler.Clear();
    EXPECT_EQ(panel->PlaceOnDevice(board.Get(), 300, 100, 300, 200), KCS_NO_INSTANCE);
    EXPECT_EQ(panel->GetInstanceId(board.Get(), 0), second);
    EXPECT_TRUE(handler.Calls().empty());
}

TEST_F(PanelTest, PenEventsGoToTheFirstRegionAddedThatHoldsThePoint)
{
    MakeManager();
    RecordingPanelHandler& handler = NewHandler();
    KDKPtr<KCSControlPanel> panel = MakePanel(u"regions", &handler);
    // Two overlapping regions, and one apart.
    panel->AddRegion(u"first", Rect(10, 20, 60, 70).Get());
    panel->AddRegion(u"second", Rect(40, 20, 110, 70).Get());
    KDKPtr<KCSDevice> board = Board();
    // Form points (u, v) lie at (20 + 0.2·(u − 10), 10 + 0.2·(v − 20)) on the board.
    const uint32_t id = panel->PlaceOnDevice(board.Get(), 20, 10, 40, 20);
    ASSERT_NE(id, KCS_NO_INSTANCE);
    handler.Clear();
    KDKPtr<KCSPen> pen = Pen();
    // Form (50, 45) lies in both regions: board (28, 15).
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 28, 15);
    CastPen(board.Get(), KCS_INPUT_MOVE, pen.Get(), 28.2f, 15);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 28.2f, 15);
    ASSERT_TRUE(handler.WaitFor(3));
    const std::string tail = std::to_string(id) + " first 0";
    EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"down " + tail, "move " + tail, "up " + tail}));
    // Form (100, 45) is in the second region only.
    handler.Clear();
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 38, 15);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 38, 15);
    ASSERT_TRUE(handler.WaitFor(2));
    EXPECT_EQ(handler.Calls().front(), "down " + std::to_string(id) + " second 0");
    // A point on the board outside the panel reaches no handler; nor one after the region goes.
    handler.Clear();
    panel->RemoveRegion(u"second");
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 60, 40);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 60, 40);
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 38, 15);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 38, 15);
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 28, 15);
    ASSERT_TRUE(handler.WaitFor(1));
    EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"down " + tail}));
}

TEST_F(PanelTest, AReconnectedDeviceGetsItsLastRectangleElseTheDefault)
{
    MakeManager();
    // The manager follows both boards before the panel exists: only a reconnect brings it.
    KDKPtr<KCSDevice> located = Board();
    KDKPtr<KCSDevice> plain = Board();
    RecordingPanelHandler& handler = NewHandler();
    KDKPtr<KCSControlPanel> panel = MakePanel(u"follow", &handler);
    panel->SetDefaultPlacement(kBoardProduct, 0, 0, 100, 50);
    ASSERT_NE(panel->PlaceOnDevice(located.Get(), 200, 100, 400, 200), KCS_NO_INSTANCE);
    EXPECT_EQ(panel->GetInstanceCount(plain.Get()), 0u);
    for (KCSDevice* board : {located.Get(), plain.Get()}) {
        board->Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !manager->Knows(board); }, 30));
        EXPECT_EQ(panel->GetInstanceCount(board), 0u);
        board->Connect(nullptr);
        ASSERT_TRUE(WaitUntil([&] { return panel->GetInstanceCount(board) == 1; }, 30));
    }
    EXPECT_EQ(ChildMatrix(located.Get()), (std::vector<double>{2, 0, 180, 0, 2, 60}));
    EXPECT_EQ(ChildMatrix(plain.Get()), (std::vector<double>{1, 0, -10, 0, 1, -20}));
}

TEST_F(PanelTest, TheRegistryKeepsPanelsByNameUntilTheyGo)
{
    MakeManager();
    KDKPtr<KOSList> list;
    EXPECT_FALSE(manager->GetControlPanels(&list));
    EXPECT_FALSE(list.IsValid());
    RecordingPanelHandler& handler = NewHandler();
    KDKPtr<KCSControlPanel> first = MakePanel(u"same", &handler);
    KDKPtr<KCSControlPanel> second = MakePanel(u"same", &handler);
    KDKPtr<KCSControlPanel> found;
    ASSERT_TRUE(manager->GetControlPanel(u"same", &found));
    EXPECT_EQ(found.Get(), second.Get());
    found.Release();
    ASSERT_TRUE(manager->GetControlPanels(&list));
    EXPECT_EQ(list->GetCount(), 1u);
    list.Release();
    first.Release();
    EXPECT_FALSE(manager->GetControlPanel(u"same", &found));
    // Panels are not made without their images and form.
    KDKPtr<KCSControlPanel> none;
    EXPECT_FALSE(manager->CreateControlPanel(u"bare", u"Bare", 0, nullptr, nullptr, nullptr, &handler, &none));
    EXPECT_FALSE(none.IsValid());
    // Region names and shapes past the end.
    KDKPtr<KOSString> name;
    KDKPtr<KOSShape> shape;
    EXPECT_FALSE(second->GetRegionName(0, &name));
    EXPECT_FALSE(second->GetRegionShape(u"none", &shape));
    EXPECT_FALSE(shape.IsValid());
}

TEST_F(PanelTest, TheLocateCommandOpensAndClosesTheWindowAndTapsReachIt)
{
    MakeManager();
    KDKPtr<KCSDevice> board = Board();
    KDKPtr<KCSPen> pen = Pen();
    // Without a panel the window is made but not shown, and the next command ends it.
    CastCommand(board.Get(), KCS_COMMAND_LOCATE_PANELS);
    ASSERT_TRUE(WaitUntil([&] { return manager->HasWindow(); }, 30));
    EXPECT_EQ(openedPanels.back(), 0u);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 10, 10);
    CastCommand(board.Get(), KCS_COMMAND_LOCATE_PANELS);
    ASSERT_TRUE(WaitUntil([&] { return !manager->HasWindow(); }, 30));
    EXPECT_EQ(opened.back()->TapCount(), 0u);

    RecordingPanelHandler& handler = NewHandler();
    KDKPtr<KCSControlPanel> panel = MakePanel(u"locate", &handler);
    CastCommand(board.Get(), KCS_COMMAND_LOCATE_PANELS);
    ASSERT_TRUE(WaitUntil([&] { return manager->HasWindow() && OpenedCount() == 2; }, 30));
    std::shared_ptr<FakeLocatingWindow> window = LastWindow();
    EXPECT_EQ(openedPanels.back(), 1u);
    // The opening board's pen input goes to the window only (the hook), ups as taps.
    CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 10, 10);
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 10, 10);
    CastCommand(board.Get(), KCS_COMMAND_NEXT_PANEL);
    EXPECT_TRUE(WaitUntil([&] { return window->TapCount() == 1 && window->Nexts() == 1; }, 30));
    // The window's end goes through the manager's own event.
    located->OnLocated();
    ASSERT_TRUE(WaitUntil([&] { return !manager->HasWindow(); }, 30));
    // Afterwards taps reach no window.
    CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 10, 10);
    CastCommand(board.Get(), KCS_COMMAND_NEXT_PANEL);
    CastCommand(board.Get(), KCS_COMMAND_LOCATE_PANELS);
    ASSERT_TRUE(WaitUntil([&] { return OpenedCount() == 3; }, 30));
    EXPECT_EQ(window->TapCount(), 1u);
    EXPECT_EQ(window->Nexts(), 1);
}
