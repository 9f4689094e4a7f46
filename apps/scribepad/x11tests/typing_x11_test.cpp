// Typing through XTEST into a test client that logs the keysym of each key press as it arrives:
// characters without a key of their own arrive through a spare keycode, line feeds become
// spaces when asked, the editing keys are skipped while Alt is held, and the keyboard mapping
// is the same afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "KSATextTyper.h"

namespace {

std::vector<xcb_keysym_t> Mapping(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
    std::vector<xcb_keysym_t> map;
    if (reply != nullptr) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        map.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        map.push_back(reply->keysyms_per_keycode);
    }
    std::free(reply);
    return map;
}

// A focused window whose key presses are read on a thread, each turned into the keysym its
// keycode has at that moment (the second one with Shift).
class KeyLog {
public:
    KeyLog()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, window);
        // A window manager maps the window in its own time: it takes the focus once it shows.
        for (int waited = 0; waited < 5000 && !Focused(); waited += 10) {
            if (Viewable()) xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            usleep(10000);
        }
        reader = std::thread([this] { Read(); });
    }
    ~KeyLog()
    {
        stop = true;
        if (reader.joinable()) reader.join();
        if (c != nullptr) xcb_disconnect(c);
    }
    bool Ok() const { return c != nullptr && xcb_connection_has_error(c) == 0 && reader.joinable(); }
    std::vector<xcb_keysym_t> Keys()
    {
        std::lock_guard lock(mutex);
        return keys;
    }

private:
    bool Viewable()
    {
        auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }
    bool Focused()
    {
        auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool focused = reply != nullptr && reply->focus == window;
        std::free(reply);
        return focused;
    }
    void Read()
    {
        while (!stop) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (event == nullptr) {
                usleep(2000);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, press->detail, 1), nullptr);
                xcb_keysym_t sym = 0;
                if (reply != nullptr && xcb_get_keyboard_mapping_keysyms_length(reply) > 1)
                    sym = xcb_get_keyboard_mapping_keysyms(reply)[(press->state & XCB_MOD_MASK_SHIFT) ? 1 : 0];
                std::free(reply);
                std::lock_guard lock(mutex);
                keys.push_back(sym);
            }
            std::free(event);
        }
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<xcb_keysym_t> keys;
};

template <class Check>
bool Within(int ms, Check check)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (check()) return true;
        usleep(10000);
    }
    return check();
}

// One connection for the suite: with no client left between tests the server would reset and
// refuse the next test's connections for a moment.
class TypingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") != nullptr) c = xcb_connect(nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (c != nullptr) xcb_disconnect(c);
        c = nullptr;
    }
    void SetUp() override
    {
        if (c == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        before = Mapping(c);
    }
    void TearDown() override
    {
        if (c != nullptr) {
            EXPECT_EQ(Mapping(c), before) << "the keyboard mapping changed";
        }
    }
    static inline xcb_connection_t* c = nullptr;
    std::vector<xcb_keysym_t> before;
};

TEST_F(TypingTest, TextArrivesAsItsKeysymsWithLineFeedsAsSpaces)
{
    KeyLog log;
    ASSERT_TRUE(log.Ok());
    KSATextTyper typer;
    ASSERT_TRUE(typer.Type(u"Z\u00FCrich \u20AC\n", true));
    const std::vector<xcb_keysym_t> expected = {'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', 0x10020AC, ' '};
    EXPECT_TRUE(Within(2000, [&] { return log.Keys().size() >= expected.size(); }));
    EXPECT_EQ(log.Keys(), expected);
}

TEST_F(TypingTest, EditingKeysAreTheirKeysAndSkippedWhileAltIsHeld)
{
    KeyLog log;
    ASSERT_TRUE(log.Ok());
    KSATextTyper typer;
    ASSERT_TRUE(typer.Type(u"\n\b\t", false));
    const std::vector<xcb_keysym_t> keys = {0xFF0D, 0xFF08, 0xFF09};
    EXPECT_TRUE(Within(2000, [&] { return log.Keys().size() >= keys.size(); }));
    EXPECT_EQ(log.Keys(), keys);

    // Alt held (its press is logged) and Backspace: nothing more.
    const xcb_keycode_t alt = 64; // Alt_L in the server's default map
    xcb_test_fake_input(c, XCB_KEY_PRESS, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    typer.Type(u"\b", false);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    usleep(200 * 1000);
    ASSERT_EQ(log.Keys().size(), 4u);
    EXPECT_EQ(log.Keys()[3], 0xFFE9u); // Alt_L
}

} // namespace
