// The bridge against the stand-in whiteboard: finding each layout's windows, a location that
// fails part-way, pen, stylus and eraser strokes as messages, device commands, which devices it
// attaches, the settings it keeps, the hook's life, a whiteboard that goes away and a drawing
// area too small to draw on.
#include "MeetTestSupport.h"

namespace {

constexpr kpl::LPARAM Point(int x, int y) { return static_cast<kpl::LPARAM>((x & 0xFFFF) | (y & 0xFFFF) << 16); }

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(meetCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(meetCore.root, nullptr) || KDKEventFactory.IsValid());
        ClearMeetSettings();
        devices.Attach(new MeetDeviceManager);
        interactive.Attach(new MeetInteractive);
    }
    void TearDown() override
    {
        Stop();
        ClearMeetSettings();
    }
    KSANetMeeting* Start(uint32_t kind = KSA_LAYOUT_KIND_1, KSAMouseHookInstaller* installer = nullptr)
    {
        Stop();
        KSA_NETMEETING_SETUP setup;
        setup.devices = devices.Get();
        setup.interactive = interactive.Get();
        setup.hook = installer != nullptr ? installer : &hook;
        setup.layoutProbe = [kind] { return kind; };
        setup.pollTimer = false;
        bridge.Attach(KSANetMeeting::Create(setup));
        return bridge.Get();
    }
    void Stop()
    {
        if (bridge.IsValid()) bridge->Shutdown();
        bridge.Release();
    }
    // Waits until the window has `count` messages in [low, high] and answers them.
    std::vector<WhiteboardMessage> WaitFor(StandInWhiteboard& board, kpl::HWND hwnd, size_t count, kpl::UINT low,
                                           kpl::UINT high)
    {
        EXPECT_TRUE(WaitUntil([&] { return board.Messages(hwnd, low, high).size() >= count; }, 20));
        return board.Messages(hwnd, low, high);
    }
    KDKPtr<MeetDeviceManager> devices;
    KDKPtr<MeetInteractive> interactive;
    RecordingHook hook;
    KDKPtr<KSANetMeeting> bridge;
};

TEST_F(Bridge, FindsTheWindowsOfEachLayout)
{
    struct Case {
        int variant;
        uint32_t kind;
    };
    for (const Case c : {Case{1, KSA_LAYOUT_KIND_1}, Case{2, KSA_LAYOUT_KIND_1}, Case{2, KSA_LAYOUT_KIND_2},
                         Case{1, KSA_LAYOUT_KIND_2}}) {
        StandInWhiteboard board(c.variant, c.kind);
        ASSERT_NE(board.palette, nullptr);
        KSANetMeeting* b = Start(c.kind);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " kind " << c.kind);
        EXPECT_EQ(b->MainWindow(), board.main);
        EXPECT_EQ(b->DrawingArea(), board.area);
        EXPECT_EQ(b->ToolTarget(), board.tool);
        EXPECT_EQ(b->PageWindow(), board.page);
        EXPECT_EQ(b->Palette(), board.palette);
        EXPECT_EQ(board.Messages(board.main, kpl::WM_GETTEXTLENGTH, kpl::WM_GETTEXTLENGTH).size(), 1u);
        Stop();
        board.Close();
        board.ClearMessages();
    }
}

TEST_F(Bridge, ALocationThatFailsKeepsItsEarlierHandlesAndIsNotTriedAgain)
{
    devices->Add(1);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1, 1005, 505, 5);
    KSANetMeeting* b = Start();
    EXPECT_EQ(b->MainWindow(), board.main);
    EXPECT_EQ(b->DrawingArea(), board.area);
    EXPECT_EQ(b->PageWindow(), board.page);
    EXPECT_EQ(b->Palette(), nullptr);
    EXPECT_EQ(b->AttachedDevice(), nullptr);
    b->Poll();
    EXPECT_EQ(board.Messages(board.main, kpl::WM_GETTEXTLENGTH, kpl::WM_GETTEXTLENGTH).size(), 1u);
}

TEST_F(Bridge, AStylusSelectsThePenAndItsColourBeforeDrawing)
{
    MeetDevice* device = devices->Add(1, 96, 48);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    ASSERT_EQ(b->AttachedDevice(), device);
    KDKPtr<MeetStylusPen> blue, unlisted;
    blue.Attach(new MeetStylusPen(0xFF0000FF));
    unlisted.Attach(new MeetStylusPen(0xFF123456));

    device->Pen(KCS_INPUT_DOWN, blue.Get(), 96, 48);
    const auto down = WaitFor(board, board.area, 1, kpl::WM_LBUTTONDOWN, kpl::WM_LBUTTONDOWN);
    EXPECT_EQ(down[0].lParam, Point(995, 495));
    EXPECT_EQ(down[0].wParam, 1u);
    const auto tools = board.Messages(board.tool, kpl::WM_COMMAND, kpl::WM_COMMAND);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].wParam, 0x3104u);
    EXPECT_EQ(tools[1].wParam, 0x3401u);
    const auto clicks = board.Messages(board.palette);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].message, kpl::WM_LBUTTONDOWN);
    EXPECT_EQ(clicks[0].lParam, Point(136, 24));
    EXPECT_TRUE(hook.Installed());
    EXPECT_EQ(hook.hookedArea, board.area);

    device->Pen(KCS_INPUT_MOVE, blue.Get(), 24, 12);
    device->Pen(KCS_INPUT_UP, blue.Get(), 48, 24);
    const auto up = WaitFor(board, board.area, 1, kpl::WM_LBUTTONUP, kpl::WM_LBUTTONUP);
    EXPECT_EQ(up[0].lParam, Point(500, 250));
    const auto moves = board.Messages(board.area, kpl::WM_MOUSEMOVE, kpl::WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lParam, Point(250, 125));
    EXPECT_FALSE(hook.Installed());

    device->Pen(KCS_INPUT_DOWN, unlisted.Get(), 0, 0);
    WaitFor(board, board.area, 2, kpl::WM_LBUTTONDOWN, kpl::WM_LBUTTONDOWN);
    EXPECT_EQ(board.Messages(board.palette).back().lParam, Point(34, 24));
}

TEST_F(Bridge, ErasersPickTheirToolByWidthAndScrubAroundEachMove)
{
    MeetDevice* device = devices->Add(1, 96, 48);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    Start();
    KDKPtr<MeetEraserPen> small, large;
    small.Attach(new MeetEraserPen(2));
    large.Attach(new MeetEraserPen(4));

    // Scale 1000 / 9600 is at most 10: eraser B for a small eraser.
    device->Pen(KCS_INPUT_DOWN, small.Get(), 48, 24);
    device->Pen(KCS_INPUT_UP, small.Get(), 48, 24);
    device->Pen(KCS_INPUT_DOWN, large.Get(), 48, 24);
    WaitFor(board, board.area, 2, kpl::WM_LBUTTONDOWN, kpl::WM_LBUTTONDOWN);
    const auto tools = board.Messages(board.tool, kpl::WM_COMMAND, kpl::WM_COMMAND);
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[1].wParam, 0x3403u);
    EXPECT_EQ(tools[3].wParam, 0x3404u);
    EXPECT_EQ(board.Messages(board.palette).back().lParam, Point(34, 24));

    // d = scale x 10 x 15 = 15.625 around (500, 250), each step from the last.
    device->Pen(KCS_INPUT_MOVE, large.Get(), 48, 24);
    const auto moves = WaitFor(board, board.area, 7, kpl::WM_MOUSEMOVE, kpl::WM_MOUSEMOVE);
    std::vector<kpl::LPARAM> points;
    for (const auto& m : moves) points.push_back(m.lParam);
    EXPECT_EQ(points, (std::vector<kpl::LPARAM>{Point(500, 250), Point(500, 234), Point(484, 250), Point(500, 265),
                                                Point(515, 250), Point(500, 265), Point(500, 281)}));
}

TEST_F(Bridge, DeviceCommandsBecomeMenuCommandsOfTheMainWindow)
{
    MeetDevice* device = devices->Add(1);
    StandInWhiteboard board(2, KSA_LAYOUT_KIND_1);
    Start();
    for (uint32_t command : {3u, 1u, 0u, 6u}) device->Command(command);
    const auto commands = WaitFor(board, board.main, 3, kpl::WM_COMMAND, kpl::WM_COMMAND);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].wParam, 0x3501u);
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<kpl::LPARAM>(board.page));
    EXPECT_EQ(commands[1].wParam, 0x361Cu);
    EXPECT_EQ(commands[1].lParam, 0);
    EXPECT_EQ(commands[2].wParam, 0x3504u);
}

TEST_F(Bridge, TheInteractiveDeviceIsNeverAttached)
{
    MeetDevice* first = devices->Add(1);
    MeetDevice* second = devices->Add(2);
    interactive->device = first;
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    EXPECT_EQ(b->AttachedDevice(), second);

    // The attached device becomes the interactive one: detached; then interactive mode lets go
    // of it: the first suitable device is attached.
    interactive->Change(second);
    ASSERT_TRUE(WaitUntil([&] { return b->AttachedDevice() == nullptr; }, 20));
    interactive->Change(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return b->AttachedDevice() == first; }, 20));
}

TEST_F(Bridge, DevicesThatDisconnectOrLeaveAreDetached)
{
    MeetDevice* first = devices->Add(1);
    MeetDevice* second = devices->Add(2);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    ASSERT_EQ(b->AttachedDevice(), first);
    first->connected = false;
    devices->Notice(KCS_NOTICE_CONNECTION, first);
    ASSERT_TRUE(WaitUntil([&] { return b->AttachedDevice() == nullptr; }, 20));
    // Any device notice checks that device: the second one is attached on its own notice.
    devices->Notice(KCS_NOTICE_STYLE, second);
    ASSERT_TRUE(WaitUntil([&] { return b->AttachedDevice() == second; }, 20));
    devices->Notice(KCS_DEVICE_REMOVED, second);
    ASSERT_TRUE(WaitUntil([&] { return b->AttachedDevice() == nullptr; }, 20));
}

TEST_F(Bridge, SettingsPersistAndAChosenDeviceIsTheOnlyOneAttached)
{
    devices->Add(1);
    MeetDevice* second = devices->Add(2);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_EQ(KSANetMeeting::DeviceKeyOf(second), u"0x00000002-0x00000000");

    b->SetDevice({u"0x00000002-0x00000000", u"Second board"});
    EXPECT_EQ(b->AttachedDevice(), second);
    b->SetEnabled(false);
    EXPECT_EQ(b->AttachedDevice(), nullptr);

    // A new bridge reads what the last one stored.
    b = Start();
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_EQ(b->GetDevice().key, u"0x00000002-0x00000000");
    EXPECT_EQ(b->GetDevice().name, u"Second board");
    EXPECT_EQ(b->AttachedDevice(), nullptr);
    b->SetEnabled(true);
    EXPECT_EQ(b->AttachedDevice(), second);
    // A key that no device has: nothing is attached.
    b->SetDevice({u"0x00000009-0x00000000", u"Gone"});
    EXPECT_EQ(b->AttachedDevice(), nullptr);
}

TEST_F(Bridge, TurningTheBridgeOffWhileThePenIsDownRemovesTheHookAtOnce)
{
    MeetDevice* device = devices->Add(1);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    KDKPtr<MeetPlainPen> pen;
    pen.Attach(new MeetPlainPen);
    device->Pen(KCS_INPUT_DOWN, pen.Get(), 10, 10);
    WaitFor(board, board.area, 1, kpl::WM_LBUTTONDOWN, kpl::WM_LBUTTONDOWN);
    EXPECT_EQ(board.Messages(board.tool, kpl::WM_COMMAND, kpl::WM_COMMAND).back().wParam, 0x3401u);
    ASSERT_TRUE(hook.Installed());
    b->SetEnabled(false);
    EXPECT_FALSE(hook.Installed());
    EXPECT_EQ(b->AttachedDevice(), nullptr);
}

TEST_F(Bridge, AWhiteboardThatGoesIsForgotten)
{
    devices->Add(1);
    auto board = std::make_unique<StandInWhiteboard>(1, KSA_LAYOUT_KIND_1);
    KSANetMeeting* b = Start();
    ASSERT_NE(b->AttachedDevice(), nullptr);
    board.reset();
    b->Poll();
    EXPECT_EQ(b->MainWindow(), nullptr);
    EXPECT_EQ(b->DrawingArea(), nullptr);
    EXPECT_EQ(b->Palette(), nullptr);
    EXPECT_EQ(b->AttachedDevice(), nullptr);
    // It comes back: found and driven again.
    StandInWhiteboard again(2, KSA_LAYOUT_KIND_1);
    b->Poll();
    EXPECT_EQ(b->MainWindow(), again.main);
    EXPECT_NE(b->AttachedDevice(), nullptr);
}

TEST_F(Bridge, NothingIsDrawnOnAnAreaOfFivePixelsOrLess)
{
    MeetDevice* device = devices->Add(1, 96, 48);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1, 5, 505);
    Start();
    KDKPtr<MeetPlainPen> pen;
    pen.Attach(new MeetPlainPen);
    device->Pen(KCS_INPUT_DOWN, pen.Get(), 10, 10);
    device->Pen(KCS_INPUT_MOVE, pen.Get(), 20, 10);
    device->Pen(KCS_INPUT_UP, pen.Get(), 20, 10);
    device->Command(0);
    // The command is handled after the pen events: once it arrives they have been too.
    WaitFor(board, board.main, 1, kpl::WM_COMMAND, kpl::WM_COMMAND);
    EXPECT_EQ(board.Messages(board.tool, kpl::WM_COMMAND, kpl::WM_COMMAND).size(), 2u);
    EXPECT_TRUE(board.Messages(board.area).empty());
    EXPECT_FALSE(hook.Installed());
}

TEST_F(Bridge, TheHookSwallowsOtherMouseInputForTheAreaWhileThePenIsDown)
{
    MeetDevice* device = devices->Add(1, 96, 48);
    StandInWhiteboard board(1, KSA_LAYOUT_KIND_1);
    KSAMessageMouseHook installer;
    Start(KSA_LAYOUT_KIND_1, &installer);
    KDKPtr<MeetPlainPen> pen;
    pen.Attach(new MeetPlainPen);

    // The hook procedure: a message for the drawing area is swallowed, any other passed on.
    KSA_MOUSEHOOKSTRUCT forArea{{0, 0}, board.area, 0, 0};
    KSA_MOUSEHOOKSTRUCT forPalette{{0, 0}, board.palette, 0, 0};
    EXPECT_EQ(MouseProc(0, kpl::WM_MOUSEMOVE, reinterpret_cast<kpl::LPARAM>(&forArea)), 1);
    EXPECT_EQ(MouseProc(0, kpl::WM_MOUSEMOVE, reinterpret_cast<kpl::LPARAM>(&forPalette)), 0);
    EXPECT_EQ(MouseProc(-1, kpl::WM_MOUSEMOVE, reinterpret_cast<kpl::LPARAM>(&forArea)), 0);

    device->Pen(KCS_INPUT_DOWN, pen.Get(), 48, 24);
    WaitFor(board, board.area, 1, kpl::WM_LBUTTONDOWN, kpl::WM_LBUTTONDOWN);
    // Another sender's move, then the pen's: once the pen's has arrived the other one was
    // retrieved before it, while the hook was in place.
    kpl::PostMessage(board.area, kpl::WM_MOUSEMOVE, 0, Point(7, 7));
    device->Pen(KCS_INPUT_MOVE, pen.Get(), 24, 12);
    WaitFor(board, board.area, 1, kpl::WM_MOUSEMOVE, kpl::WM_MOUSEMOVE);
    device->Pen(KCS_INPUT_UP, pen.Get(), 48, 24);
    WaitFor(board, board.area, 1, kpl::WM_LBUTTONUP, kpl::WM_LBUTTONUP);
    // With the pen up the hook is gone: the next move arrives.
    ASSERT_TRUE(WaitUntil([] { return KSASharedSection().hook.load() == nullptr; }, 20));
    kpl::PostMessage(board.area, kpl::WM_MOUSEMOVE, 0, Point(8, 8));
    const auto moves = WaitFor(board, board.area, 2, kpl::WM_MOUSEMOVE, kpl::WM_MOUSEMOVE);
    std::vector<kpl::LPARAM> points;
    for (const auto& m : moves) points.push_back(m.lParam);
    EXPECT_EQ(points, (std::vector<kpl::LPARAM>{Point(250, 125), Point(8, 8)}));
}

} // namespace
