// The self-paced test window on an X display of its own of 1920 x 1080, opened by the toolbar's
// self-paced button: the full-screen white window with its clock, counters and buttons read from
// the screen, Space pressed on the keyboard to start the test and again to be asked about stopping
// it, the minimize button clicked and the window restored full screen, and the exit button clicked
// while no test runs; a time limit set with the clock's arrows counted down to its end.
//
// KAVRA_VOTE_SHOTS names a folder that keeps the window's pictures.
#include "KVMVoteViewSelfPacedWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "VoteViewDisplay.h"

using namespace pollscreen_test;
using namespace pollscreen_x11;

namespace {

// A host with questions whose GetQuestion starts the test with one question of the session.
class TestHost final : public KVMVoteViewManagerCallback {
public:
    bool HasQuestions(bool) override { return true; }
    void GetQuestion(bool selfPaced, int32_t, int32_t) override
    {
        asked.push_back(selfPaced);
        KDKPtr<KVMSession> session;
        KDKPtr<KVMQuestion> question;
        KDKPtr<KOSList> list;
        if (manager == nullptr || !manager->GetSession(&session) || !session->CreateQuestion(2, &question) ||
            !KDKObjectFactory->CreateList(&list))
            return;
        list->AddTail(question.Get());
        manager->StartAssessment(list.Get(), true);
    }
    void OnActivityEnded() override { ++ended; }
    KVMVoteViewManagerImpl* manager = nullptr;
    std::vector<bool> asked;
    int ended = 0;
};

// Whether some pixel of the box (x, y, width, height) of the shot is `colour`; with `other`, whether
// some pixel is not.
bool Shows(const XWindowShot& shot, int x, int y, int width, int height, uint32_t colour, bool other = false)
{
    for (int j = y; j < y + height; ++j)
        for (int i = x; i < x + width; ++i)
            if ((shot.Pixel(i, j) == colour) != other) return true;
    return false;
}

class SelfPacedOnX : public PollScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onOwnDisplay) << "no X server of the test's own (Xvfb)";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0)
            << "xdotool, xwd or xwininfo is missing (scripts/deps installs them)";
        PollScreen::SetUp();
        KVMVoteViewSelfPacedWindow::AskHook() = [](KWSWindow*, const char16_t*, const char16_t* message) {
            questions.emplace_back(message);
            return 8u; // No
        };
        questions.clear();
        window->SetVisible(true);
        manager = NewManager(&host);
        host.manager = manager;
        ConnectUnit();
        ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
        cls = NewClass(u"Math", 3, &students);
        manager->SetClass(cls.Get());
        toolbar.Attach(new KVMVoteViewToolbarImpl(0x19, nullptr, manager, window.Get()));
    }
    void TearDown() override
    {
        KVMVoteViewSelfPacedWindow::AskHook() = savedAsk;
        toolbar.Release();
        PollScreen::TearDown();
    }
    KVMVoteViewToolbarImpl* Bar() { return static_cast<KVMVoteViewToolbarImpl*>(toolbar.Get()); }
    // The window's picture once `done` holds for it (the last one after 10 s).
    template <class Done>
    XWindowShot ShotWhen(const std::string& id, const std::string& name, Done done)
    {
        XWindowShot shot;
        PumpUntil([&] { return done(shot = Shot(id, name)); }, 10);
        return shot;
    }

    static inline std::vector<std::u16string> questions;
    KVMVoteViewSelfPacedWindow::Ask savedAsk = KVMVoteViewSelfPacedWindow::AskHook();
    TestHost host;
    KVMVoteViewManagerImpl* manager = nullptr;
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> cls;
    KDKPtr<KVMVoteViewToolbar> toolbar;
};

} // namespace

TEST_F(SelfPacedOnX, TheTestRunsFullScreenByTheKeyboardComesBackWholeAndTheExitButtonEndsItIdle)
{
    Bar()->OnCommand(nullptr, Bar()->GetCommand(u"BUTTON_POLLING_SELF_PACED"));
    KVMVoteViewSelfPacedWindow* w = Bar()->GetSelfPacedWindow();
    ASSERT_NE(w, nullptr);
    std::string id;
    ASSERT_TRUE(PumpUntil([&] { return !(id = ShownWindowId("Self Paced Window")).empty(); }, 10));
    const XWindowPlace place = XWindowPlaceOf(id);
    EXPECT_EQ((std::vector<int>{place.x, place.y, place.width, place.height}), (std::vector<int>{0, 0, 1920, 1080}));

    // White, the clock's black digits in its box, the completed and raised-hand counters' pictures
    // in theirs, the exit and minimize buttons at the top right.
    XWindowShot shot = ShotWhen(id, "self-paced-idle", [](const XWindowShot& s) {
        return Shows(s, 535, 390, 850, 300, 0x000000) && Shows(s, 20, 996, 64, 64, 0x3573D7);
    });
    EXPECT_EQ(shot.Pixel(300, 200), 0xFFFFFFu);
    EXPECT_EQ(shot.Pixel(10, 1075), 0xFFFFFFu);
    EXPECT_TRUE(Shows(shot, 535, 390, 850, 300, 0x000000)) << "the clock";
    EXPECT_FALSE(Shows(shot, 535 - 40, 390, 40, 300, 0xFFFFFF, true)) << "nothing left of the clock";
    EXPECT_TRUE(Shows(shot, 20, 996, 64, 64, 0x3573D7)) << "the completed counter";
    EXPECT_TRUE(Shows(shot, 20, 927, 64, 64, 0xFFFFFF, true)) << "the raised-hand counter";
    EXPECT_TRUE(Shows(shot, 1920 - 32 - 5, 5, 32, 32, 0xFFFFFF, true)) << "the exit button";
    EXPECT_TRUE(Shows(shot, 1920 - 32 - 5 - 32 - 5, 5, 32, 32, 0xFFFFFF, true)) << "the minimize button";
    EXPECT_FALSE(Shows(shot, 1920 - 32 - 5 - 32 - 5 - 40, 5, 40, 32, 0xFFFFFF, true)) << "nothing left of them";
    EXPECT_FALSE(window->IsVisible()) << "the host is hidden meanwhile";

    // Space on the keyboard starts the test; the device confirms it.
    RunCommand("xdotool windowfocus " + id + " key space");
    ASSERT_TRUE(PumpUntil([&] { return host.asked.size() == 1; }, 10)) << "Space did not start the test";
    EXPECT_TRUE(host.asked[0]) << "a self-paced test";
    EXPECT_EQ(w->GetStatusText(), u"The test is starting...");
    Shot(id, "self-paced-starting");
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    EXPECT_EQ(w->GetStatusText(), u"Test in progress");
    const std::vector<uint32_t> before = [&] {
        XWindowShot s = Shot(id, "self-paced-in-progress");
        std::vector<uint32_t> clock;
        for (int y = 390; y < 690; y += 3)
            for (int x = 535; x < 1385; x += 3) clock.push_back(s.Pixel(x, y));
        return clock;
    }();

    // A second Space asks before stopping; No keeps the test running.
    RunCommand("xdotool windowfocus " + id + " key space");
    ASSERT_TRUE(PumpUntil([&] { return questions.size() == 1; }, 10)) << "the second Space did not ask";
    EXPECT_EQ(questions[0], u"Students are still taking the test. Stop the test now?");
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_RUNNING);
    // The clock runs on the screen.
    EXPECT_TRUE(PumpUntil(
        [&] {
            XWindowShot s = Shot(id, "self-paced-running");
            std::vector<uint32_t> clock;
            for (int y = 390; y < 690; y += 3)
                for (int x = 535; x < 1385; x += 3) clock.push_back(s.Pixel(x, y));
            return clock != before;
        },
        10))
        << "the clock's digits do not change";

    // The teacher stops it from the toolbar; the window says so.
    manager->StopActivity();
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    Shot(id, "self-paced-complete");

    // The minimize button minimizes the window; restored (as a task bar does, without a window manager
    // here), it is full screen on the display again.
    RunCommand("xdotool mousemove " + std::to_string(1920 - 5 - 32 - 5 - 16) + " 21 click 1");
    ASSERT_TRUE(PumpUntil([&] { return w->GetWindow()->GetShowState() == KWS_SHOW_MINIMIZED; }, 10))
        << "the minimize button";
    w->GetWindow()->SetShowState(KWS_SHOW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return XWindowViewable(id) && w->GetWindow()->IsFullScreen(); }, 10))
        << "not full screen again";
    const XWindowPlace restored = XWindowPlaceOf(id);
    EXPECT_EQ((std::vector<int>{restored.x, restored.y, restored.width, restored.height}),
              (std::vector<int>{0, 0, 1920, 1080}));
    EXPECT_TRUE(Shows(ShotWhen(id, "self-paced-restored",
                               [](const XWindowShot& s) { return Shows(s, 535, 390, 850, 300, 0x000000); }),
                      535, 390, 850, 300, 0x000000))
        << "the clock after the restore";

    // The exit button clicked while no test runs: the window goes, the host comes back.
    const size_t sent = recorder.feedback_.size();
    RunCommand("xdotool mousemove " + std::to_string(1920 - 5 - 16) + " 21 click 1");
    ASSERT_TRUE(PumpUntil([&] { return Bar()->GetSelfPacedWindow() == nullptr; }, 10)) << "the exit button";
    EXPECT_FALSE(XWindowViewable(id));
    EXPECT_TRUE(window->IsVisible());
    ASSERT_GT(recorder.feedback_.size(), sent);
    for (const auto& [state, value] : recorder.feedback_.back())
        EXPECT_EQ(state, KVMVoteViewSelfPacedWindow::kFeedbackWindowClosed);
}

TEST_F(SelfPacedOnX, ATimeLimitSetWithTheClocksArrowsCountsDownAndItsEndTellsTheHandsets)
{
    Bar()->OnCommand(nullptr, Bar()->GetCommand(u"BUTTON_POLLING_SELF_PACED"));
    KVMVoteViewSelfPacedWindow* w = Bar()->GetSelfPacedWindow();
    ASSERT_NE(w, nullptr);
    std::string id;
    ASSERT_TRUE(PumpUntil([&] { return !(id = ShownWindowId("Self Paced Window")).empty(); }, 10));
    ASSERT_TRUE(PumpUntil([&] { return XWindowViewable(id); }, 10));
    KVMVoteViewTimerWindow* clock = w->GetClock();
    ASSERT_NE(clock, nullptr);

    // Two clicks on the seconds' up arrow: a limit of 0:00:02.
    const XWindowPlace place = XWindowPlaceOf(id);
    float clockX = 0, clockY = 0;
    clock->GetWindow()->GetPosition(&clockX, &clockY);
    const KOSRECT& up = clock->GetCell(14).rect;
    const int x = place.x + static_cast<int>(clockX + (up.left + up.right) / 2);
    const int y = place.y + static_cast<int>(clockY + (up.top + up.bottom) / 2);
    for (uint32_t n = 1; n <= 2; ++n) {
        RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        ASSERT_TRUE(PumpUntil([&] { return clock->GetTime() == n; }, 10)) << "click " << n << " on the arrow";
    }
    EXPECT_EQ(clock->GetDisplay(), u"0:00:02");

    // Two of the three students have a score: theirs show the end of the test, the third's has none.
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(manager->GetSession(&session) && session.IsValid());
    ASSERT_TRUE(session->SetScore(students[0].Get(), 50));
    ASSERT_TRUE(session->SetScore(students[1].Get(), 80));

    RunCommand("xdotool windowfocus " + id + " key space");
    ASSERT_TRUE(PumpUntil([&] { return host.asked.size() == 1; }, 10)) << "Space did not start the test";
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    EXPECT_TRUE(clock->IsCountingDown());
    const size_t sent = recorder.feedback_.size();

    // The clock's own one-second ticks bring it to 0:00:00 (a generous deadline for a loaded machine).
    ASSERT_TRUE(PumpUntil([&] { return host.ended == 1; }, 60)) << "the countdown did not end the test";
    EXPECT_EQ(clock->GetTime(), 0u);
    EXPECT_FALSE(clock->IsRunning());
    EXPECT_FALSE(clock->GetWindow()->IsEnabled()) << "the clock is done with";
    EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_STOPPING);
    EXPECT_EQ(w->GetStatusText(), u"Test complete");
    ASSERT_EQ(recorder.feedback_.size(), sent + 1) << "one message to the handsets";
    std::vector<uint32_t> states;
    for (const auto& [state, value] : recorder.feedback_.back()) states.push_back(state);
    EXPECT_EQ(states, (std::vector<uint32_t>{KVMVoteViewSelfPacedWindow::kFeedbackTestEnded,
                                             KVMVoteViewSelfPacedWindow::kFeedbackTestEnded, 0x02000000}));
    Shot(id, "self-paced-time-up");
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    EXPECT_EQ(host.ended, 1) << "ended once";
}
