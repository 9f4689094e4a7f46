// The hook library over a real X server, loaded as scribepad loads it: a click passes to the
// window under the pointer, a quick drag is kept as writing, a press held still is handed back
// as a press that stays down, and a stopped (hung) process holding a press does not keep the
// pointer from the other programs once the button is up.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "KSAScreenInk.h"
#include "LoggingClient.h"
#include "ShellCommand.h"

namespace {

// A window at (10, 10), 300 x 200, that logs its pointer events.
class PointerLog : public LoggingClient {
public:
    PointerLog()
        : LoggingClient(10, 10, 300, 200,
                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
                        DescribePointer)
    {
    }
    // Makes the window a frame: a client child at (20, 20), 200 x 120, marked with WM_STATE.
    void AddClient()
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t client = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, client, window, 20, 20, 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
        ASSERT_NE(atom, nullptr);
        const uint32_t state[2] = {1, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, atom->atom, atom->atom, 32, 2, state);
        std::free(atom);
        xcb_map_window(c, client);
        Sync();
    }
};

struct Hook {
    void* handle = dlopen(SCRIBEHOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <class F>
    F* Get(const char* name)
    {
        return handle != nullptr ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    }
};

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Waits until the log's last event is a release (up to 5 s), then settles: a loaded machine may
// deliver a gesture's events after a fixed pause.
void SettleOnRelease(LoggingClient& log)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<std::string> events = log.Events();
        if (!events.empty() && events.back().rfind("release", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Settle();
}

// The library opened as scribepad opens it, with the names it binds.
class HookX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing";
        ASSERT_NE(hook.handle, nullptr) << dlerror();
        start = hook.Get<void()>("StartHooks");
        stop = hook.Get<void()>("StopHooks");
        live = hook.Get<void(bool)>("ChangeLiveState");
        idle = hook.Get<void()>("CheckIdleState");
        state = hook.Get<void(uint32_t)>("ChangeState");
        pen = hook.Get<uint32_t(uint32_t)>("SetPenCursor");
        ASSERT_TRUE(start && stop && live && idle && state && pen);
    }
    void TearDown() override
    {
        if (started) {
            live(false);
            stop();
        }
        if (hook.handle != nullptr) dlclose(hook.handle);
    }
    // Write anywhere on: the grab is held.
    void GoLive()
    {
        live(true);
        start();
        started = true;
        Settle();
    }

    Hook hook;
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
    void (*live)(bool) = nullptr;
    void (*idle)() = nullptr;
    void (*state)(uint32_t) = nullptr;
    uint32_t (*pen)(uint32_t) = nullptr;
    bool started = false;
};

TEST_F(HookX11Test, ClicksPassDragsAreKeptAndAHeldPressIsHandedBackDown)
{
    EXPECT_EQ(hook.Get<void()>("MouseProc"), nullptr) << "only the nine names are exported";
    PointerLog log;
    ASSERT_NE(log.window, 0u);
    GoLive();

    RunCommand("xdotool mousemove 60 60 click 1");
    SettleOnRelease(log);
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"press 50,50", "release 50,50"}));

    log.Clear();
    RunCommand("xdotool mousemove 100 100 mousedown 1 mousemove 130 100 mousemove 160 110 mouseup 1");
    Settle();
    EXPECT_TRUE(log.Events().empty()) << log.Events().front();
    state(0); // the phrase ends (as 1500 ms later)
    Settle();

    log.Clear();
    RunCommand("xdotool mousemove 200 100 mousedown 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idle(); // held still: handed back with the button down
    Settle();
    RunCommand("xdotool mousemove 240 150 mouseup 1");
    SettleOnRelease(log);
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"press 190,90", "drag 230,140", "release 230,140"}));

}

// Without a window manager a frame is a window whose child carries WM_STATE: a press on the
// frame outside that client is handed back at once, so a drag there moves the frame's edge as it
// would without write anywhere, while the same drag over the client is writing.
TEST_F(HookX11Test, APressOnAFrameOutsideItsClientIsHandedBackAtOnce)
{
    // A window manager would frame the test's own frame again.
    if (RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos)
        GTEST_SKIP() << "a window manager runs";
    PointerLog log;
    ASSERT_NE(log.window, 0u);
    log.AddClient();
    GoLive();
    // The frame's strip right of the client (x 230 to 310 on the screen), at a hand's pace: the
    // press is handed back while the grab ends, which a gesture sent all at once can outrun on a
    // loaded machine.
    RunCommand("xdotool mousemove 260 100 mousedown 1 sleep 0.1 mousemove 280 130 sleep 0.05 mousemove 290 150 "
               "sleep 0.05 mouseup 1");
    SettleOnRelease(log);
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"press 250,90", "drag 280,140", "release 280,140"}));
    log.Clear();
    RunCommand("xdotool mousemove 60 60 mousedown 1 mousemove 90 70 mousemove 120 60 mouseup 1");
    Settle();
    EXPECT_TRUE(log.Events().empty());
    state(0);
}

// The size and hot spot of the cursor on the screen now.
std::string CursorShown(xcb_connection_t* c)
{
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    auto* image = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (image == nullptr) return "none";
    const std::string shown = std::to_string(image->width) + "x" + std::to_string(image->height) + " at " +
                              std::to_string(image->xhot) + "," + std::to_string(image->yhot);
    std::free(image);
    return shown;
}

TEST_F(HookX11Test, WritingShowsThePenCursorOnTheGrabAndTheEndOfThePhraseTakesItAway)
{
    // A 20 x 30 picture: a solid bar with its hot spot at (3, 25).
    std::vector<uint32_t> picture(20 * 30, 0);
    for (int y = 5; y < 25; ++y) picture[y * 20 + 3] = 0xFF000000;
    KSAScreenInk ink;
    const uint32_t cursor = ink.PenCursor(picture.data(), 20, 30, 3, 25);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(pen(cursor), cursor);
    PointerLog log;
    ASSERT_NE(log.window, 0u);
    GoLive();
    const std::string before = CursorShown(log.c);
    EXPECT_NE(before, "20x30 at 3,25");
    RunCommand("xdotool mousemove 100 100 mousedown 1 mousemove 130 100 mousemove 150 110");
    Settle();
    EXPECT_EQ(CursorShown(log.c), "20x30 at 3,25");
    state(0); // writing given up with the button down (as when held still): the cursor goes back
    Settle();
    EXPECT_EQ(CursorShown(log.c), before);
    RunCommand("xdotool mouseup 1");
    Settle();
}

// A process that holds the grab is stopped during a press: once the button is up the server has
// ended the grab, and another client's pointer grab and click go through.
TEST_F(HookX11Test, AStoppedProcessDoesNotKeepThePointerAfterTheRelease)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr); // the child's copy of unwritten output is never written
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        live(true);
        start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    RunCommand("xdotool mousemove 400 400 mousedown 1");
    Settle();
    kill(child, SIGSTOP);
    RunCommand("xdotool mouseup 1");
    Settle();

    PointerLog log;
    ASSERT_NE(log.window, 0u);
    Settle();
    auto* grab = xcb_grab_pointer_reply(
        log.c,
        xcb_grab_pointer(log.c, 0, log.window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    RunCommand("xdotool mousemove 60 60 click 1");
    SettleOnRelease(log);
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"press 50,50", "release 50,50"}));
    xcb_ungrab_pointer(log.c, XCB_CURRENT_TIME);
    xcb_flush(log.c);

    kill(child, SIGKILL);
    kill(child, SIGCONT);
    waitpid(child, nullptr, 0);
}

} // namespace
