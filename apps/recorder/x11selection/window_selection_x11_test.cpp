// The window picker of the recorder's module library on the test display: two windows of another
// client, the pointer moved and clicked by xdotool; and a client inside a frame the way a window
// manager keeps it, whose picked rectangle takes in the frame.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KOSThreadFactoryImpl.h"
#include "KSAWindowSelection.h"
#include "KSAWindowSelectionImpl.h"
#include "kdk/KDKPtr.h"
#include "kpl/text.h"

namespace {

class Recording final : public KSAWindowSelectionCallback {
public:
    void OnWindowSelected() override { ++selected; }
    void OnSelectionCancelled() override { ++cancelled; }
    std::atomic<int> selected{0}, cancelled{0};
};

bool WaitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Xdotool(const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0); }

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class WindowSelectionX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
        // Right after the clients of a test (xdotool, the picker) end, the server can refuse a new
        // connection for a moment.
        connection = xcb_connect(nullptr, nullptr);
        for (int attempt = 0; attempt < 10 && xcb_connection_has_error(connection) != 0; ++attempt) {
            xcb_disconnect(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connection = xcb_connect(nullptr, nullptr);
        }
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        for (int x : {100, 500}) {
            const xcb_window_t window = xcb_generate_id(connection);
            const uint32_t values[] = {screen->white_pixel, 1,
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x), 100, 300,
                              200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
            xcb_map_window(connection, window);
            windows.push_back(window);
        }
        Sync();
        library = dlopen(SCREENGRAB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        create = reinterpret_cast<KSACreateWindowSelectionWindowProc>(dlsym(library, "CreateWindowSelectionWindow"));
        destroy = reinterpret_cast<KSADestroyWindowSelectionWindowProc>(dlsym(library, "DestroyWindowSelectionWindow"));
        start = reinterpret_cast<KSAStartWindowSelectionProc>(dlsym(library, "StartWindowSelection"));
        selected = reinterpret_cast<KSAGetSelectedWindowProc>(dlsym(library, "GetSelectedWindow"));
        ASSERT_TRUE(create && destroy && start && selected);
        threads.Attach(KOSThreadFactoryImpl::Create());
    }
    void TearDown() override
    {
        if (destroy != nullptr) destroy();
        if (library != nullptr) dlclose(library);
        if (connection != nullptr) xcb_disconnect(connection);
    }
    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
                                  nullptr),
            &free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    void Sync() { free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    // The button presses our windows received since the last call.
    int Presses()
    {
        Sync();
        int presses = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS) ++presses;
            free(event);
        }
        return presses;
    }
    // Whether a mapped window of the screen lies at exactly that place and size (the ring's top bar).
    bool BarAt(int x, int y, int width, int height)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr), &free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr),
                &free);
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr), &free);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->x == x &&
                geometry->y == y && geometry->width == width && geometry->height == height)
                return true;
        }
        return false;
    }

    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::vector<xcb_window_t> windows;
    void* library = nullptr;
    KSACreateWindowSelectionWindowProc create = nullptr;
    KSADestroyWindowSelectionWindowProc destroy = nullptr;
    KSAStartWindowSelectionProc start = nullptr;
    KSAGetSelectedWindowProc selected = nullptr;
    KDKPtr<KOSThreadFactory> threads;
    Recording callback;
};

} // namespace

TEST_F(WindowSelectionX11, TheRingFollowsThePointerAndAClickChoosesWithoutReachingTheWindow)
{
    const size_t before = ThreadCount();
    create(&callback, threads.Get());
    create(&callback, threads.Get());
    EXPECT_EQ(ThreadCount(), before + 1) << "one selection thread however often it is made";
    EXPECT_EQ(selected(), 0u);

    Xdotool("mousemove 150 150");
    start();
    ASSERT_TRUE(WaitFor([&] { return selected() == windows[0]; }));
    EXPECT_TRUE(WaitFor([&] { return BarAt(100, 100, 300, 3); })) << "the ring's top bar over the first window";
    Xdotool("mousemove 650 180");
    ASSERT_TRUE(WaitFor([&] { return selected() == windows[1]; }));
    EXPECT_TRUE(WaitFor([&] { return BarAt(500, 100, 300, 3); }));
    EXPECT_FALSE(BarAt(100, 100, 300, 3)) << "the first frame is gone";

    Xdotool("click 1");
    ASSERT_TRUE(WaitFor([&] { return callback.selected.load() == 1; }));
    EXPECT_EQ(selected(), windows[1]);
    EXPECT_EQ(Presses(), 0) << "the click was the picker's";
    EXPECT_TRUE(WaitFor([&] { return !BarAt(500, 100, 300, 3); })) << "the ring goes with the pick";

    // A right click cancels; afterwards the windows get their clicks again.
    start();
    Xdotool("mousemove 150 150");
    ASSERT_TRUE(WaitFor([&] { return selected() == windows[0]; }));
    Xdotool("click 3");
    ASSERT_TRUE(WaitFor([&] { return callback.cancelled.load() == 1; }));
    EXPECT_EQ(callback.selected.load(), 1);
    EXPECT_EQ(Presses(), 0);
    Xdotool("click 1");
    EXPECT_TRUE(WaitFor([&] { return Presses() == 1; }));

    destroy();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before; }));
    EXPECT_EQ(selected(), 0u);
}

TEST_F(WindowSelectionX11, APickedClientInAFrameIsRecordedWithTheFrameItsManagerDeclares)
{
    // A frame at (100, 300), 320 x 230, holding the client at (10, 20), 300 x 200; the client says
    // (the manager's way) that the frame adds 10 left, 10 right, 20 above and 10 below.
    const xcb_window_t frame = xcb_generate_id(connection), client = xcb_generate_id(connection);
    const uint32_t frameValues[] = {screen->black_pixel, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, frame, screen->root, 100, 300, 320, 230, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      frameValues);
    const uint32_t clientValues[] = {screen->white_pixel};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, client, frame, 10, 20, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, clientValues);
    const uint32_t state[] = {1, XCB_NONE};
    const xcb_atom_t wmState = Atom("WM_STATE");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, state);
    const uint32_t extents[] = {10, 10, 20, 10};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, client, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32,
                        4, extents);
    xcb_map_window(connection, client);
    xcb_map_window(connection, frame);
    Sync();

    KDKPtr<KSAWindowSelectionImpl> selection;
    selection.Attach(new KSAWindowSelectionImpl(kpl::FromUtf8(SCREENGRAB_PATH)));
    ASSERT_TRUE(selection->IsLoaded());
    create(&callback, threads.Get());
    Xdotool("mousemove 200 400");
    start();
    ASSERT_TRUE(WaitFor([&] { return selected() == client; })) << "the client, not its frame, is picked";
    Xdotool("click 1");
    ASSERT_TRUE(WaitFor([&] { return callback.selected.load() == 1; }));
    const KOSRECT r = selection->GetSelectedRect();
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right, 420);
    EXPECT_EQ(r.bottom, 530);

    // Without a declared frame the window's own geometry counts.
    xcb_delete_property(connection, client, Atom("_NET_FRAME_EXTENTS"));
    Sync();
    const KOSRECT bare = selection->GetSelectedRect();
    EXPECT_EQ(bare.left, 110);
    EXPECT_EQ(bare.top, 320);
    EXPECT_EQ(bare.right, 410);
    EXPECT_EQ(bare.bottom, 520);
    destroy();
    xcb_destroy_window(connection, frame);
    Sync();
}
