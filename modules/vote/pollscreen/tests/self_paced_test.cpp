// The self-paced test window on the headless display (1920 x 1080), opened by the toolbar's
// self-paced button: its geometry, the road of a test from Space to its end, the stop question,
// the countdown's end, minimizing, the two counters and their lists, and the display under the
// clock.
#include <functional>

#include "KVMVoteViewSelfPacedWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "PollScreenTest.h"
#include "kgs/KGSGraphics.h"

using namespace pollscreen_test;

// Named: the test files are built together.
namespace self_paced_test {

constexpr uint8_t kEscape = 71, kSpace = 75;

// A host with questions whose GetQuestion starts the test with one question of the session.
class TestHost final : public KVMVoteViewManagerCallback {
public:
    bool HasQuestions(bool) override { return questions; }
    void GetQuestion(bool selfPaced, int32_t kind, int32_t answers) override
    {
        asked.push_back({selfPaced ? 1 : 0, kind, answers});
        if (!startsTest || manager == nullptr) return;
        KDKPtr<KVMSession> session;
        KDKPtr<KVMQuestion> question;
        KDKPtr<KOSList> list;
        if (!manager->GetSession(&session) || !session->CreateQuestion(2, &question) ||
            !KDKObjectFactory->CreateList(&list))
            return;
        list->AddTail(question.Get());
        manager->StartAssessment(list.Get(), true);
    }
    void OnActivityEnded() override { ++ended; }
    KVMVoteViewManagerImpl* manager = nullptr;
    bool questions = true, startsTest = true;
    std::vector<std::vector<int32_t>> asked;
    int ended = 0;
};

std::u16string Property(KMSMultimediaPlayer* player, const char16_t* name)
{
    KDKPtr<KOSString> value;
    return player->GetProperty(name, &value) && value.IsValid() ? std::u16string(value->GetBuffer()) : u"";
}

// What a student window showed when it was run, and what the test did meanwhile.
struct StudentRun {
    static inline int runs = 0;
    static inline std::u16string title;
    static inline std::vector<KVM_STUDENT_DATA> tiles;
    static inline std::function<uint32_t(KVMVoteViewStudentWindow*, KWSWindow*)> during;
    static uint32_t Run(KVMVoteViewStudentWindow* window, KWSWindow* owner)
    {
        ++runs;
        title.clear();
        tiles = window->GetTiles();
        return during ? during(window, owner) : 2;
    }
    // Called while the dialog runs: its title is there only then.
    static void ReadTitle(KVMVoteViewStudentWindow* window)
    {
        KDKPtr<KOSString> text;
        if (title.empty() && window->GetWindow() != nullptr && window->GetWindow()->GetText(&text))
            title = Text(text.Get());
    }
};

class SelfPaced : public PollScreen {
protected:
    void SetUp() override
    {
        PollScreen::SetUp();
        StudentRun::runs = 0;
        StudentRun::during = nullptr;
        KVMVoteViewSelfPacedWindow::AskHook() = [](KWSWindow*, const char16_t*, const char16_t* message) {
            ++asks;
            lastQuestion = message;
            return answer;
        };
        KVMVoteViewSelfPacedWindow::RunStudentWindowHook() = StudentRun::Run;
        asks = 0;
        answer = 8;
        window->SetVisible(true);
        manager = NewManager(&host);
        host.manager = manager;
        ConnectUnit();
        ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
        cls = NewClass(u"Math", 3, &students);
        manager->SetClass(cls.Get());
        toolbar.Attach(new KVMVoteViewToolbarImpl(0x19, nullptr, manager, window.Get()));
        ASSERT_TRUE(Bar()->IsCreated());
    }
    void TearDown() override
    {
        KVMVoteViewSelfPacedWindow::AskHook() = savedAsk;
        KVMVoteViewSelfPacedWindow::RunStudentWindowHook() = savedRun;
        toolbar.Release();
        PollScreen::TearDown();
    }
    KVMVoteViewToolbarImpl* Bar() { return static_cast<KVMVoteViewToolbarImpl*>(toolbar.Get()); }
    // Presses the toolbar's self-paced button: a session of its own and the window.
    KVMVoteViewSelfPacedWindow* Open()
    {
        Bar()->OnCommand(nullptr, Bar()->GetCommand(u"BUTTON_POLLING_SELF_PACED"));
        KVMVoteViewSelfPacedWindow* w = Bar()->GetSelfPacedWindow();
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Space, the host starts the test, the device confirms it.
    void StartTest(KVMVoteViewSelfPacedWindow* w)
    {
        w->OnKeyDown(w->GetWindow(), kSpace);
        ASSERT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STARTING);
        Report(KVD_ASSESSMENT_STARTED);
        ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    }
    void ScoreFirstStudent()
    {
        KDKPtr<KVMSession> session;
        ASSERT_TRUE(manager->GetSession(&session) && session.IsValid());
        ASSERT_TRUE(session->SetScore(students[0].Get(), 50));
    }
    uint32_t SessionId()
    {
        KDKPtr<KVMSession> session;
        return manager->GetSession(&session) && session.IsValid() ? session->GetId() : 0u;
    }
    // The states of the last feedback the unit was sent, one per handset.
    std::vector<uint32_t> LastFeedback() const
    {
        std::vector<uint32_t> states;
        if (!recorder.feedback_.empty())
            for (const auto& [state, value] : recorder.feedback_.back()) states.push_back(state);
        return states;
    }

    static inline int asks = 0;
    static inline uint32_t answer = 8;
    static inline std::u16string lastQuestion;
    KVMVoteViewSelfPacedWindow::Ask savedAsk = KVMVoteViewSelfPacedWindow::AskHook();
    KVMVoteViewSelfPacedWindow::RunStudentWindow savedRun = KVMVoteViewSelfPacedWindow::RunStudentWindowHook();
    TestHost host;
    KVMVoteViewManagerImpl* manager = nullptr;
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> cls;
    KDKPtr<KVMVoteViewToolbar> toolbar;
};

TEST_F(SelfPaced, TheWindowCoversTheMonitorAndGoesWithTheSessionWhenClosedIdle)
{
    ASSERT_TRUE(manager->StartSession(0));
    const uint32_t pollSession = SessionId();
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    KWSWindow* screen = w->GetWindow();
    EXPECT_NE(SessionId(), pollSession) << "a session of its own";
    EXPECT_NE(SessionId(), 0u);
    EXPECT_FALSE(window->IsVisible()) << "the host is hidden";
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_TRUE(screen->IsFullScreen());
    float width = 0, height = 0;
    screen->GetClientSize(&width, &height);
    ASSERT_EQ(width, 1920);
    ASSERT_EQ(height, 1080);

    // Geometry: (window, x, y, width, height).
    struct Placed {
        const char* what;
        KWSWindow* window;
        float x, y, w, h;
    };
    const Placed placed[] = {
        {"clock", w->GetClock()->GetWindow(), 535, 390, 850, 300},
        {"display", w->GetDisplayWindow(), 960 - KVMSelfPacedDisplay::kWidth / 2, 695, KVMSelfPacedDisplay::kWidth,
         KVMSelfPacedDisplay::kHeight},
        {"exit", w->GetExitButton(), 1920 - 32 - 5, 5, 32, 32},
        {"minimize", w->GetMinimizeButton(), 1920 - 32 - 5 - 32 - 5, 5, 32, 32},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.what);
        ASSERT_NE(p.window, nullptr);
        float x = 0, y = 0, pw = 0, ph = 0;
        p.window->GetPosition(&x, &y);
        p.window->GetSize(&pw, &ph);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
        EXPECT_EQ(pw, p.w);
        EXPECT_EQ(ph, p.h);
    }
    const KOSRECT completed = w->GetCompletedArea(), raised = w->GetRaisedHandArea();
    EXPECT_EQ((std::vector<float>{completed.left, completed.top, completed.right, completed.bottom}),
              (std::vector<float>{20, 996, 153, 1060}));
    EXPECT_EQ((std::vector<float>{raised.left, raised.top, raised.right, raised.bottom}),
              (std::vector<float>{20, 927, 153, 991}));
    EXPECT_EQ(w->GetCompletedText(), u"00");
    EXPECT_EQ(w->GetRaisedHandText(), u"00");
    EXPECT_EQ(w->GetStatusText(), u"");
    EXPECT_EQ(Property(w->GetDisplay(), u"MM_VOTE_DEVICE_CONNECTED"), u"TRUE");
    EXPECT_EQ(Property(w->GetDisplay(), u"MM_VOTE_QUESTION_MODE"), u"START");

    // On the screen: white, the completed counter's picture in its box, the clock's digits.
    Settle();
    KDKPtr<KGSImage> shot;
    ASSERT_TRUE(KDKWindowSystem->CaptureMonitor(0, &shot));
    const std::vector<uint32_t> pixels = Pixels(shot.Get());
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1920 + static_cast<size_t>(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(300, 200), 0xFFFFFFu);
    EXPECT_EQ(at(10, 1075), 0xFFFFFFu);
    bool picture = false, digits = false;
    for (int y = 996; y < 1060 && !picture; ++y)
        for (int x = 20; x < 84; ++x) picture = picture || at(x, y) == 0x3573D7;
    const KOSRECT digit = w->GetClock()->GetCell(1).rect;
    for (int y = static_cast<int>(digit.top); y < static_cast<int>(digit.bottom) && !digits; ++y)
        for (int x = static_cast<int>(digit.left); x < static_cast<int>(digit.right); ++x)
            digits = digits || at(535 + x, 390 + y) == 0;
    EXPECT_TRUE(picture) << "the completed counter's picture";
    EXPECT_TRUE(digits) << "the clock's hours digit";

    // Closed while nothing runs: no question, every handset hears the end, the session ends
    // and the host comes back.
    const size_t sent = recorder.feedback_.size();
    w->OnKeyDown(screen, kEscape);
    ASSERT_TRUE(PumpUntil([&] { return Bar()->GetSelfPacedWindow() == nullptr; }, 10));
    EXPECT_EQ(asks, 0);
    ASSERT_GT(recorder.feedback_.size(), sent);
    EXPECT_EQ(LastFeedback(), (std::vector<uint32_t>(3, KVMVoteViewSelfPacedWindow::kFeedbackWindowClosed)));
    EXPECT_EQ(SessionId(), 0u);
    EXPECT_TRUE(window->IsVisible());
}

TEST_F(SelfPaced, SpaceStartsTheTestASecondPressAsksToStopAndAStoppedTestStaysComplete)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    host.startsTest = false;
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_EQ(host.asked, (std::vector<std::vector<int32_t>>{{1, -1, 0}}));
    EXPECT_TRUE(w->IsStartRequested());
    EXPECT_EQ(manager->GetActivityKind(), KVM_KIND_SELF_PACED);
    EXPECT_EQ(w->GetStatusText(), u"The test is starting...") << "the host has not started it yet";
    EXPECT_EQ(Property(w->GetDisplay(), u"MM_VOTE_QUESTION_MODE"), u"START");

    // The host starts it; a second Space finds it starting and asks; No keeps it.
    host.startsTest = true;
    host.asked.clear();
    w->OnKeyDown(w->GetWindow(), kSpace);
    ASSERT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STARTING);
    EXPECT_EQ(Property(w->GetDisplay(), u"MM_VOTE_QUESTION_MODE"), u"POLLING");
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(lastQuestion, u"Students are still taking the test. Stop the test now?");
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STARTING);
    EXPECT_EQ(host.asked.size(), 1u);

    // The device confirms: the clock counts up from 0:00:00.
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    EXPECT_EQ(w->GetStatusText(), u"Test in progress");
    EXPECT_TRUE(w->GetClock()->IsRunning());
    EXPECT_FALSE(w->GetClock()->IsCountingDown());

    // Handset 0's student has a score; handset 1 hands in: the completed counter and the counts
    // the toolbar passes on.
    ScoreFirstStudent();
    Answer(1, 0x10000);
    ASSERT_TRUE(PumpUntil([&] { return w->GetCompletedText() == u"01"; }, 10));
    for (auto [count, shown] : {std::pair{5u, u"05"}, std::pair{100u, u"100"}}) {
        Bar()->SetResponseCount(count);
        EXPECT_EQ(w->GetCompletedText(), shown);
    }

    // Yes ends it: clock and display disabled, the device asked to stop, the host told, every
    // handset sent the end of the test.
    answer = 4;
    const int stops = recorder.stops;
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(recorder.stops, stops + 1);
    EXPECT_EQ(host.ended, 1);
    // The end of the test with each student's score; a student without one gets "no score".
    EXPECT_EQ(LastFeedback(), (std::vector<uint32_t>{KVMVoteViewSelfPacedWindow::kFeedbackTestEnded, 0x02000000,
                                                     0x02000000}));
    EXPECT_FALSE(w->GetClock()->GetWindow()->IsEnabled());
    EXPECT_FALSE(w->GetDisplayWindow()->IsEnabled());
    EXPECT_EQ(w->GetStatusText(), u"Test complete");
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    EXPECT_EQ(Property(w->GetDisplay(), u"MM_VOTE_QUESTION_MODE"), u"START");

    // A complete test does not start again in the same window.
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(w->GetStatusText(), u"Test complete");
}

TEST_F(SelfPaced, NothingStartsWithoutADeviceOrQuestions)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    host.questions = false;
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_FALSE(w->IsStartRequested());
    host.questions = true;
    // The device goes: the window shows the waiting state and nothing starts.
    unit->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !manager->IsDeviceAvailable(); }, 10));
    w->OnKeyDown(w->GetWindow(), kSpace);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(w->GetStatusText(), u"");
    EXPECT_EQ(asks, 0);
}

TEST_F(SelfPaced, LosingTheDeviceEndsARunningTest)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    StartTest(w);
    ASSERT_TRUE(w->GetClock()->IsRunning());
    unit->Disconnect();
    // The device object knows at once; the manager hears of it through its events.
    ASSERT_TRUE(PumpUntil([&] { return !w->GetClock()->IsRunning(); }, 10));
    EXPECT_FALSE(manager->IsDeviceAvailable());
    EXPECT_EQ(w->GetStatusText(), u"Test complete");
    EXPECT_GE(host.ended, 1);
    EXPECT_FALSE(w->GetClock()->GetWindow()->IsEnabled());
}

TEST_F(SelfPaced, ACountdownReachingZeroEndsTheTestOnce)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    w->GetClock()->AdjustTime(5);
    StartTest(w);
    EXPECT_TRUE(w->GetClock()->IsCountingDown());
    ScoreFirstStudent();
    const size_t sent = recorder.feedback_.size();
    for (int i = 0; i < 4; ++i) w->GetClock()->Tick();
    EXPECT_EQ(host.ended, 0);
    EXPECT_EQ(recorder.feedback_.size(), sent);
    w->GetClock()->Tick();
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STOPPING);
    EXPECT_EQ(LastFeedback(), (std::vector<uint32_t>{KVMVoteViewSelfPacedWindow::kFeedbackTestEnded, 0x02000000,
                                                     0x02000000}));
    EXPECT_EQ(w->GetStatusText(), u"Test complete");
    // The device's confirmation stops the toolbar's clock; the test is not ended twice.
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    EXPECT_EQ(host.ended, 1);
    EXPECT_FALSE(Bar()->IsTimerRunning());
}

TEST_F(SelfPaced, AClosingWindowAsksWhileTheTestRuns)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    StartTest(w);
    const uint32_t session = SessionId();
    const int stops = recorder.stops;
    // The exit button's command: No keeps the window and the test.
    w->OnCommand(w->GetExitButton(), w->GetExitCommand());
    Settle(50);
    EXPECT_EQ(asks, 1);
    ASSERT_EQ(Bar()->GetSelfPacedWindow(), w);
    EXPECT_TRUE(w->GetWindow()->IsVisible());
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_RUNNING);
    EXPECT_FALSE(window->IsVisible());
    // Yes stops it and the window goes, with the session.
    answer = 4;
    w->OnCommand(w->GetExitButton(), w->GetExitCommand());
    ASSERT_TRUE(PumpUntil([&] { return Bar()->GetSelfPacedWindow() == nullptr; }, 10));
    EXPECT_EQ(asks, 2);
    EXPECT_GE(recorder.stops, stops + 1);
    EXPECT_GE(host.ended, 1);
    EXPECT_NE(session, 0u);
    EXPECT_EQ(SessionId(), 0u);
    EXPECT_TRUE(window->IsVisible());
}

TEST_F(SelfPaced, ARestoreAfterMinimizingIsFullScreenAgain)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    KWSWindow* screen = w->GetWindow();
    w->OnCommand(w->GetMinimizeButton(), w->GetMinimizeCommand());
    ASSERT_TRUE(PumpUntil([&] { return screen->GetShowState() == KWS_SHOW_MINIMIZED; }, 10));
    EXPECT_FALSE(screen->IsFullScreen());
    screen->SetShowState(KWS_SHOW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return screen->IsFullScreen(); }, 10));
    float width = 0, height = 0;
    screen->GetClientSize(&width, &height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    float x = 0, y = 0;
    w->GetExitButton()->GetPosition(&x, &y);
    EXPECT_EQ(x, 1920 - 32 - 5);
}

TEST_F(SelfPaced, TheCountersListTheirStudentsAndAClickLowersAHand)
{
    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    KWSWindow* screen = w->GetWindow();
    const KOSRECT raised = w->GetRaisedHandArea(), completed = w->GetCompletedArea();
    auto click = [&](const KOSRECT& r) { w->OnMouseUp(screen, 147, r.left + 2, r.bottom - 2, 0); };

    // No raised hand, nobody present: both clicks open nothing.
    click(raised);
    click(completed);
    EXPECT_EQ(StudentRun::runs, 0);

    // Two hands go up (one of a handset outside the class): the counter shows 01, its list the
    // student, and a click on the tile lowers the hand, which ends the list with 0.
    KVMVoteView().settings->SetRaisedHand(2, true);
    KVMVoteView().settings->SetRaisedHand(40, true);
    ASSERT_TRUE(PumpUntil([&] { return w->GetRaisedHandText() == u"01"; }, 10));
    static uint32_t result = 99;
    StudentRun::during = [&](KVMVoteViewStudentWindow* list, KWSWindow* owner) {
        static KVMVoteViewSelfPacedWindow* clicking = nullptr;
        static KVMVoteViewStudentWindow* shown = nullptr;
        clicking = w;
        shown = list;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown == nullptr || shown->GetGrid() == nullptr || shown->GetGrid()->GetCount() == 0) return;
            StudentRun::ReadTitle(shown);
            clicking->OnStudentClicked(shown->GetWindow(), shown->GetTiles().front().studentId);
        });
        const kpl::UINT_PTR guard = kpl::SetTimer(nullptr, 0, 5000, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown != nullptr) shown->End(99);
        });
        result = list->RunModal(owner);
        shown = nullptr;
        kpl::KillTimer(nullptr, timer);
        kpl::KillTimer(nullptr, guard);
        return result;
    };
    click(raised);
    EXPECT_EQ(StudentRun::runs, 1);
    EXPECT_EQ(StudentRun::title, u"Student Questions");
    ASSERT_EQ(StudentRun::tiles.size(), 1u);
    EXPECT_EQ(StudentRun::tiles[0].studentId, students[2]->GetId());
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(KVMVoteView().settings->GetRaisedHands()[2]);
    EXPECT_EQ(w->GetRaisedHandText(), u"00");
    EXPECT_TRUE(w->GetRaisedHands().empty());

    // Counts of 100 and more show three digits.
    for (uint32_t id = 1000; id < 1100; ++id) w->AddRaisedHand(false, id, 0, u"x");
    EXPECT_EQ(w->GetRaisedHandText(), u"100");
    w->RemoveRaisedHand(1000);
    EXPECT_EQ(w->GetRaisedHandText(), u"99");
    for (uint32_t id = 1001; id < 1100; ++id) w->RemoveRaisedHand(id);

    // Present students who have not handed in: the completed counter lists them; one handing in
    // leaves the list, and the last one ends it with 0.
    KOS_DATETIME today{};
    KDKSystem->GetLocalTime(&today);
    for (int i : {0, 1}) students[i]->SetAttendance(today, cls.Get(), KVM_ATTENDANCE_PRESENT);
    StartTest(w);
    StudentRun::during = [&](KVMVoteViewStudentWindow* list, KWSWindow* owner) {
        static KVMVoteViewStudentWindow* shown = nullptr;
        static decltype(this) test = nullptr;
        shown = list;
        test = this;
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown == nullptr || shown->GetGrid() == nullptr || !test->responses.empty()) return;
            StudentRun::ReadTitle(shown);
            test->Answer(0, 0x10000);
            test->Answer(1, 0x10000);
        });
        const kpl::UINT_PTR guard = kpl::SetTimer(nullptr, 0, 5000, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (shown != nullptr) shown->End(99);
        });
        result = list->RunModal(owner);
        shown = nullptr;
        kpl::KillTimer(nullptr, timer);
        kpl::KillTimer(nullptr, guard);
        return result;
    };
    click(completed);
    EXPECT_EQ(StudentRun::runs, 2);
    EXPECT_EQ(StudentRun::title, u"Students Still Working");
    EXPECT_EQ(StudentRun::tiles.size(), 2u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(w->GetCompletedText(), u"02");
}

TEST_F(SelfPaced, TheDisplayAsksToChangeModeOnAClickOrSpace)
{
    KMSMultimediaPlayer* made = nullptr;
    const GUID other = IID_KMSMultimediaPlayer;
    EXPECT_FALSE(KVMCreateVoteDisplay(&other, &made));
    EXPECT_EQ(made, nullptr);

    KVMVoteViewSelfPacedWindow* w = Open();
    ASSERT_NE(w, nullptr);
    auto* display = static_cast<KVMSelfPacedDisplay*>(w->GetDisplay());
    KWSWindow* shown = w->GetDisplayWindow();
    const KOSRECT button = display->GetButtonRect();
    const float cx = (button.left + button.right) * 0.5f, cy = (button.top + button.bottom) * 0.5f;

    // Its picture: a green start button, a red stop button, or only a note without a device.
    auto centre = [&] {
        KDKPtr<KGSGraphics> graphics;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(KVMSelfPacedDisplay::kWidth, KVMSelfPacedDisplay::kHeight,
                                                             &graphics));
        display->Draw(graphics.Get());
        KGSImage* image = nullptr;
        EXPECT_TRUE(graphics->GetImage(&image));
        return Pixels(image)[static_cast<size_t>(button.top + 3) * static_cast<size_t>(KVMSelfPacedDisplay::kWidth) +
                             static_cast<size_t>(button.left + 3)] &
               0xFFFFFF;
    };
    EXPECT_EQ(centre(), 0x28A03Cu);
    display->SetProperty(u"MM_VOTE_QUESTION_MODE", u"POLLING");
    EXPECT_EQ(centre(), 0xC82828u);
    display->SetProperty(u"MM_VOTE_DEVICE_CONNECTED", u"FALSE");
    EXPECT_EQ(centre(), 0xFFFFFFu);
    // Without a device its clicks ask nothing.
    w->OnMouseUp(shown, 147, cx, cy, 0);
    Settle(100);
    EXPECT_TRUE(host.asked.empty());
    display->SetProperty(u"MM_VOTE_DEVICE_CONNECTED", u"TRUE");
    display->SetProperty(u"MM_VOTE_QUESTION_MODE", u"START");

    // A click beside the button asks nothing; one on it starts the test through the event.
    w->OnMouseUp(shown, 147, 2, 2, 0);
    Settle(100);
    EXPECT_TRUE(host.asked.empty());
    w->OnMouseUp(shown, 147, cx, cy, 0);
    ASSERT_TRUE(PumpUntil([&] { return !host.asked.empty(); }, 10));
    EXPECT_EQ(Property(display, u"MM_VOTE_QUESTION_MODE"), u"POLLING");
    // Space in the display asks the same: the test is starting, so the teacher is asked.
    w->OnKeyDown(shown, kSpace);
    ASSERT_TRUE(PumpUntil([&] { return asks == 1; }, 10));
    EXPECT_EQ(host.asked.size(), 1u);
}

} // namespace self_paced_test
