// The self-paced test's "Stop the test now?" box over the full-screen test window, without a
// window manager and then under openbox on the same display: the box takes the keyboard and shows
// where it is mapped (the screen's pixels there are no longer the test window's), No keeps the
// test running and Yes stops it. The box is the real message box: the test's own thread runs its
// loop while a second thread reads the screen and answers it as the teacher does.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "KVMVoteViewSelfPacedWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "VoteViewDisplay.h"
#include "XScreenShot.h"

using namespace pollscreen_test;
using namespace pollscreen_x11;

// Named: the program's files compile together.
namespace self_paced_stop_box {

// A host with questions whose GetQuestion starts the test with one question of the session.
class StopBoxHost final : public KVMVoteViewManagerCallback {
public:
    bool HasQuestions(bool) override { return true; }
    void GetQuestion(bool, int32_t, int32_t) override
    {
        KDKPtr<KVMSession> session;
        KDKPtr<KVMQuestion> question;
        KDKPtr<KOSList> list;
        if (manager == nullptr || !manager->GetSession(&session) || !session->CreateQuestion(2, &question) ||
            !KDKObjectFactory->CreateList(&list))
            return;
        list->AddTail(question.Get());
        manager->StartAssessment(list.Get(), true);
    }
    void OnActivityEnded() override {}
    KVMVoteViewManagerImpl* manager = nullptr;
};

class SelfPacedStopBox : public PollScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onOwnDisplay) << "no X server of the test's own (Xvfb)";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo && command -v openbox "
                                   "&& command -v xprop"),
                  0)
            << "xdotool, xwd, xwininfo, xprop or openbox is missing (scripts/deps installs them)";
        PollScreen::SetUp();
        window->SetVisible(true);
        manager = NewManager(&host);
        host.manager = manager;
        ConnectUnit();
        ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
        cls = NewClass(u"Math", 3);
        manager->SetClass(cls.Get());
        toolbar.Attach(new KVMVoteViewToolbarImpl(0x19, nullptr, manager, window.Get()));
    }
    void TearDown() override
    {
        if (openbox > 0) {
            kill(openbox, SIGTERM);
            WaitUntil([&] { return kill(openbox, 0) != 0; }, 5);
        }
        toolbar.Release();
        PollScreen::TearDown();
    }
    KVMVoteViewToolbarImpl* Bar() { return static_cast<KVMVoteViewToolbarImpl*>(toolbar.Get()); }

    // Space in the test window `id` while a test runs: the stop box comes, is looked at and
    // answered with `keys` by a second thread while this one runs the box's loop. Whether the box
    // took the focus and showed; `failure` tells what went wrong.
    bool AskAndAnswer(const std::string& id, const std::string& keys, std::string& failure)
    {
        const XWindowShot before = XScreenShot(::testing::TempDir());
        std::atomic<bool> done{false};
        bool seen = false;
        std::thread teacher([&] {
            std::string box;
            if (!WaitUntil([&] {
                    box = XFocusedWindow();
                    return !box.empty() && box != id && XWindowViewable(box);
                }, 20)) {
                failure = "no box took the focus; the focus is on \"" +
                          RunCommand("xdotool getwindowfocus getwindowname 2>&1") + "\"; shown:\n" +
                          ShownWindowNames();
            } else {
                const XWindowPlace place = XWindowPlaceOf(box);
                XWindowShot after;
                seen = WaitUntil(
                    [&] { return XChangedShare(before, after = XScreenShot(::testing::TempDir()), place) > 0.15; }, 10);
                if (!seen)
                    failure = "the box is mapped at " + std::to_string(place.x) + "," + std::to_string(place.y) +
                              " but the screen shows the test window there";
            }
            RunCommand("xdotool key " + keys);
            done = true;
        });
        RunCommand("xdotool windowfocus " + id + " key space");
        PumpUntil([&] { return done.load(); }, 40);
        teacher.join();
        return seen;
    }

    StopBoxHost host;
    KVMVoteViewManagerImpl* manager = nullptr;
    KDKPtr<KVMClass> cls;
    KDKPtr<KVMVoteViewToolbar> toolbar;
    pid_t openbox = 0;
};

} // namespace self_paced_stop_box

using self_paced_stop_box::SelfPacedStopBox;

TEST_F(SelfPacedStopBox, IsSeenAboveTheTestAndAnsweredWithAndWithoutAWindowManager)
{
    using namespace self_paced_stop_box;
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
        if (managed) {
            // Started once it has taken the display and run its start-up command.
            const std::string started = RunCommand(
                "openbox --sm-disable --startup 'xprop -root -f _KAVRA_STOP_BOX_WM 32c -set _KAVRA_STOP_BOX_WM 1' "
                ">/dev/null 2>&1 & echo $!");
            openbox = static_cast<pid_t>(std::atoi(started.c_str()));
            ASSERT_GT(openbox, 0);
            ASSERT_TRUE(WaitUntil([] {
                return RunCommand("xprop -root _KAVRA_STOP_BOX_WM 2>/dev/null").find("= 1") != std::string::npos &&
                       RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                           std::string::npos;
            }, 20)) << "openbox did not start";
        }
        Bar()->OnCommand(nullptr, Bar()->GetCommand(u"BUTTON_POLLING_SELF_PACED"));
        KVMVoteViewSelfPacedWindow* w = Bar()->GetSelfPacedWindow();
        ASSERT_NE(w, nullptr);
        std::string id;
        ASSERT_TRUE(PumpUntil([&] { return !(id = ShownWindowId("Self Paced Window")).empty(); }, 30))
            << "no test window; shown:\n" << ShownWindowNames();
        ASSERT_TRUE(PumpUntil([&] {
            const XWindowPlace at = XWindowPlaceOf(id);
            return at.x == 0 && at.y == 0 && at.width == 1920 && at.height == 1080;
        }, 30)) << "not full screen";

        // Space starts the test; the device confirms it.
        RunCommand("xdotool windowfocus " + id + " key space");
        ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() != KVM_ACTIVITY_IDLE; }, 10))
            << "Space did not start the test";
        Report(KVD_ASSESSMENT_STARTED);
        ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));

        // No (the second button, by Tab) keeps the test running.
        std::string failure;
        EXPECT_TRUE(AskAndAnswer(id, "Tab Return", failure)) << failure;
        EXPECT_EQ(manager->GetActivityState(), KVM_ACTIVITY_RUNNING) << "No stopped the test";
        // Yes (the default button) stops it.
        EXPECT_TRUE(AskAndAnswer(id, "Return", failure)) << failure;
        Report(KVD_ASSESSMENT_STOPPED);
        EXPECT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10))
            << "Yes did not stop the test";

        // The exit button ends the window.
        RunCommand("xdotool mousemove " + std::to_string(1920 - 5 - 16) + " 21 click 1");
        ASSERT_TRUE(PumpUntil([&] { return Bar()->GetSelfPacedWindow() == nullptr; }, 10)) << "the exit button";
    }
}
