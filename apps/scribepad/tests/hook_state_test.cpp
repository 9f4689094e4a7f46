// The write-anywhere state machine of the hook library on a fake clock, with a port that records
// what is posted to the pad, what input is given back and what becomes of the grab's cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KSHHookState.h"

namespace {

class RecordingPort final : public KSHHookPort {
public:
    uint32_t now = 1000;
    std::vector<std::string> log;

    uint32_t Now() override { return now; }
    void Post(uint32_t message, intptr_t w, intptr_t l) override
    {
        log.push_back(std::to_string(message) + "(" + std::to_string(w) + "," + std::to_string(l) + ")");
    }
    void SendMouse(uint32_t flags, int32_t x, int32_t y) override
    {
        std::string s;
        if (flags & KSH_MOUSE_MOVE) s += "move ";
        if (flags & KSH_MOUSE_DOWN) s += "down ";
        if (flags & KSH_MOUSE_UP) s += "up ";
        log.push_back(s + std::to_string(x) + "," + std::to_string(y));
    }
    void ShowPenCursor() override { pen = true; }
    void RestoreCursor() override
    {
        pen = false;
        log.push_back("cursor back");
    }
    void ReleaseCapture() override { log.push_back("grab released"); }
    bool pen = false;
};

struct Case {
    const char* name;
    std::function<void(KSHHookState&, RecordingPort&)> run;
    std::vector<std::string> expected;
};

// The log without the pen cursor's grab releases, which every hand-back and phrase end repeats.
std::vector<std::string> Messages(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry != "grab released" && entry != "cursor back") out.push_back(entry);
    return out;
}

} // namespace

TEST(HookStateTest, PressesBecomeStrokesOrClicks)
{
    const std::vector<Case> cases = {
        {"a click without movement is handed back at the press and release points",
         [](KSHHookState& s, RecordingPort&) {
             s.OnPress(100, 100, false);
             s.OnRelease(101, 102);
         },
         {"1826(0,0)", "1827(0,0)", "move down 100,100", "move up 101,102"}},
        {"below a squared distance of 25 is not writing, 25 is",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(100, 100, false);
             s.OnMove(104, 102); // 16 + 4 = 20, the largest sum of two squares under 25
             s.OnMove(102, 104);
             p.log.push_back(s.State() == KSH_PRESSED ? "pressed" : "other");
             s.OnMove(103, 104); // 9 + 16 = 25
         },
         {"pressed", "1824(100,100)"}},
        {"held still for 401 ms the press is handed back without a release",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(50, 60, false);
             p.now += 401;
             s.CheckIdleState();
         },
         {"1826(0,0)", "1827(0,0)", "move down 50,60", "move 50,60"}},
        {"held still for 400 ms nothing happens yet",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(50, 60, false);
             p.now += 400;
             s.CheckIdleState();
         },
         {}},
        {"a lifted phrase ends after 1500 ms without a press, not before",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false);
             s.OnMove(20, 10);
             s.OnRelease(20, 10);
             p.now += 1500;
             s.CheckIdleState();
             p.log.push_back("1500");
             p.now += 1;
             s.CheckIdleState();
         },
         {"1824(10,10)", "1826(1,0)", "1500", "1826(0,0)", "1828(0,0)"}},
        {"a press 1400 ms after a lift starts a stroke at the new point",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false);
             s.OnMove(20, 10);
             s.OnRelease(20, 10);
             p.now += 1400;
             s.OnPress(200, 300, false);
             s.OnMove(205, 300);
             s.OnRelease(205, 300);
         },
         {"1824(10,10)", "1826(1,0)", "1824(200,300)", "1825(205,300)", "1826(0,0)"}},
        {"ink held still for 401 ms while writing is handed back as a held press",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false);
             s.OnMove(20, 10);
             s.OnMove(30, 10);
             p.now += 401;
             s.OnMove(30, 11);
         },
         {"1824(10,10)", "1825(30,10)", "1826(0,0)", "1827(0,0)", "move down 10,10", "move 30,11"}},
        // The time limits count on the events' own times, not on when they are handled.
        {"a stroke read 1 s late (the program was stopped) stays ink: its moves were 10 ms apart",
         [](KSHHookState& s, RecordingPort& p) {
             const uint32_t t = p.now;
             s.OnPress(10, 10, false, t);
             s.OnMove(20, 10, t + 10);
             p.now += 1000;
             s.OnMove(30, 10, t + 20);
             s.OnMove(40, 12, t + 30);
             s.CheckIdleState(t + 40); // every event before t + 40 is handled
             s.OnRelease(40, 12, t + 40);
         },
         {"1824(10,10)", "1825(30,10)", "1825(40,12)", "1826(1,0)"}},
        {"a press held 401 ms by its events' times is handed back, however fast they are handled",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(50, 60, false, p.now);
             s.OnMove(51, 60, p.now + 401);
         },
         {"1826(0,0)", "1827(0,0)", "move down 50,60", "move 51,60"}},
        {"a press held still 500 ms, then moved, read at once is a held press handed back",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false, p.now);
             s.OnMove(20, 10, p.now + 500);
         },
         {"1826(0,0)", "1827(0,0)", "move down 10,10", "move 20,10"}},
        {"ink held still 500 ms, then moved on, read at once is handed back as a held press",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false, p.now);
             s.OnMove(20, 10, p.now + 10);
             s.OnMove(40, 10, p.now + 510);
         },
         {"1824(10,10)", "1826(0,0)", "1827(0,0)", "move down 10,10", "move 40,10"}},
        {"an idle check up to a time before the last event handled does nothing",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false, p.now);
             s.OnMove(20, 10, p.now + 300);
             s.CheckIdleState(p.now + 250);
             p.log.push_back(s.State() == KSH_WRITING ? "writing" : "other");
         },
         {"1824(10,10)", "writing"}},
        {"the library's own replay passes and its release clears the synthetic flag",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(7, 8, false);
             s.OnRelease(7, 8);
             p.log.clear();
             p.log.push_back(s.Synthetic() ? "synthetic" : "plain");
             p.log.push_back(s.OnPress(7, 8, false) && s.OnMove(9, 9) && s.OnRelease(7, 8) ? "passed" : "held");
             p.log.push_back(s.Synthetic() ? "synthetic" : "plain");
         },
         {"synthetic", "passed", "plain"}},
        {"a non-client press while idle passes untouched",
         [](KSHHookState& s, RecordingPort& p) { p.log.push_back(s.OnPress(5, 5, true) ? "passed" : "held"); },
         {"passed"}},
        {"a non-client press while lifted continues the phrase",
         [](KSHHookState& s, RecordingPort& p) {
             s.OnPress(10, 10, false);
             s.OnMove(20, 10);
             s.OnRelease(20, 10);
             p.log.push_back(s.OnPress(40, 40, true) ? "passed" : "held");
         },
         {"1824(10,10)", "1826(1,0)", "1824(40,40)", "held"}},
    };
    for (const Case& c : cases) {
        RecordingPort port;
        KSHHookState state(port);
        state.ChangeLiveState(true);
        c.run(state, port);
        EXPECT_EQ(Messages(port.log), c.expected) << c.name;
    }
}

TEST(HookStateTest, TurningWriteAnywhereOffWhileWritingRestoresTheCursorAndTheGrab)
{
    RecordingPort port;
    KSHHookState state(port);
    state.ChangeLiveState(true);
    state.OnPress(10, 10, false);
    state.OnMove(30, 10);
    ASSERT_EQ(state.State(), KSH_WRITING);
    ASSERT_TRUE(port.pen);
    port.log.clear();
    state.ChangeLiveState(false);
    EXPECT_EQ(state.State(), KSH_IDLE);
    EXPECT_FALSE(port.pen);
    EXPECT_FALSE(state.IsLiveActive());
    ASSERT_GE(port.log.size(), 2u);
    EXPECT_EQ(port.log[0], "cursor back");
    EXPECT_EQ(port.log[1], "grab released");
    // Off, every press passes.
    EXPECT_TRUE(state.OnPress(1, 1, false));
}

TEST(HookStateTest, IdleCheckGivesUpWhenTheLockIsHeldElsewhere)
{
    RecordingPort port;
    KSHHookState state(port);
    state.ChangeLiveState(true);
    state.OnPress(50, 60, false);
    port.now += 1000;
    std::thread holder([&] {
        std::lock_guard guard(state.Lock());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    state.CheckIdleState();
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.join();
    EXPECT_LT(waited, std::chrono::milliseconds(350));
    EXPECT_EQ(state.State(), KSH_PRESSED);
    state.CheckIdleState();
    EXPECT_EQ(state.State(), KSH_IDLE);
}
