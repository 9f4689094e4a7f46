// The window procedure turns injected input into window events, and the manager repeats state
// events.
#include <unistd.h>

#include "FramekitTest.h"

using namespace kpl;

namespace {

struct Step {
    const char* what;
    std::function<void()> input;
    std::vector<Seen> expected; // input events (family 0xA3) in order
};

constexpr uint32_t F = KWS_FAMILY_INPUT;

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | static_cast<WPARAM>(high) << 16; }

} // namespace

// The window's client area starts at its frame's top-left (the headless frame has no border), so
// client coordinates are screen coordinates minus (100, 100).
TEST(WindowEvents, InjectedInputBecomesInputEvents)
{
    KWSWindow* window = MakeWindow(100, 100, 200, 150);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetWindowRect(CoreOf(window)->GetWindowHandle(), &client);
    const float ox = static_cast<float>(client.left), oy = static_cast<float>(client.top);
    EventLog log;
    ASSERT_TRUE(window->AddListener(log.listener.Get()));
    SetFocus(CoreOf(window)->GetWindowHandle());
    Drain();

    const Step steps[] = {
        {"first move: enter", [] { Mouse(0, 150, 140); }, {{F, KWS_INPUT_MOUSE_ENTER, 0, 150 - ox, 140 - oy}}},
        {"next move", [] { Mouse(0, 160, 145); }, {{F, KWS_INPUT_MOUSE_MOVE, 0, 160 - ox, 145 - oy}}},
        {"left down",
         [] { Mouse(MOUSEEVENTF_LEFTDOWN, 160, 145); },
         {{F, KWS_INPUT_BUTTON_DOWN, KWS_KEY_LEFT_BUTTON, 160 - ox, 145 - oy}}},
        {"drag reports the button",
         [] { Mouse(0, 170, 150); },
         {{F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 170 - ox, 150 - oy}}},
        {"left up",
         [] { Mouse(MOUSEEVENTF_LEFTUP, 170, 150); },
         {{F, KWS_INPUT_BUTTON_UP, KWS_KEY_LEFT_BUTTON, 170 - ox, 150 - oy}}},
        {"right click asks for a context menu",
         [] {
             Mouse(MOUSEEVENTF_RIGHTDOWN, 170, 150);
             Mouse(MOUSEEVENTF_RIGHTUP, 170, 150);
         },
         {{F, KWS_INPUT_BUTTON_DOWN, KWS_KEY_RIGHT_BUTTON, 170 - ox, 150 - oy},
          {F, KWS_INPUT_BUTTON_UP, KWS_KEY_RIGHT_BUTTON, 170 - ox, 150 - oy},
          {F, KWS_INPUT_CLICK, KWS_KEY_CONTEXT_MENU, 170 - ox, 150 - oy}}},
        {"key A with its character",
         [] {
             Key('A');
             Key('A', true);
         },
         {{F, KWS_INPUT_KEY_DOWN, 6}, {F, KWS_INPUT_CHARACTER, u'a'}, {F, KWS_INPUT_KEY_UP, 6}}},
        {"leaving", [] { Mouse(0, 600, 600); }, {{F, KWS_INPUT_MOUSE_LEAVE}}},
        {"coming back: enter again", [] { Mouse(0, 150, 140); }, {{F, KWS_INPUT_MOUSE_ENTER, 0, 150 - ox, 140 - oy}}},
    };
    for (const Step& step : steps) {
        log.Clear();
        step.input();
        Drain();
        EXPECT_EQ(log.Take(F), step.expected) << step.what;
    }
    window->Release();
    Drain();
}

TEST(WindowEvents, WheelNotchesMoveTheVerticalScrollBarByPages)
{
    KWSWindow* window = MakeWindow(100, 100, 200, 150);
    KWSWindowCoreImpl* core = CoreOf(window);
    const HWND inner = core->GetWindowHandle();
    SetWindowLong(inner, GWL_STYLE, GetWindowLong(inner, GWL_STYLE) | static_cast<LONG>(WS_VSCROLL));
    KWSAttachedScrollBarImpl* bar = core->GetAttachedScrollBar(true);
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 50);
    bar->SetPageSize(10);
    SetFocus(inner);
    EventLog log;
    window->AddListener(log.listener.Get());

    struct Case {
        int delta;
        int32_t expected;
    } cases[] = {{-240, 20}, {-100, 20}, {120, 10}, {-720, 41}, {480, 1}}; // 41: the last whole page
    for (const Case& c : cases) {
        Mouse(MOUSEEVENTF_WHEEL, 150, 150, static_cast<DWORD>(c.delta));
        Drain();
        EXPECT_EQ(bar->GetRangePosition(), c.expected) << "delta " << c.delta;
    }
    EXPECT_TRUE(log.Take(F).size() <= 1u); // the wheel itself casts no input event (a move may)

    // Page Down and Page Up step by one page too, and report the keys.
    log.Clear();
    Key(VK_NEXT);
    Key(VK_NEXT, true);
    Drain();
    EXPECT_EQ(bar->GetRangePosition(), 11);
    EXPECT_EQ(log.Take(F).front(), (Seen{F, KWS_INPUT_KEY_DOWN, KWS_KEY_PAGE_DOWN}));
    window->Release();
    Drain();
}

TEST(WindowEvents, HelpArrivesAsCommandFourAndAcceleratorsAsCommands)
{
    KWSWindow* window = MakeWindow(0, 0, 80, 60);
    EventLog log;
    window->AddListener(log.listener.Get());
    const HWND inner = CoreOf(window)->GetWindowHandle();
    SendMessage(inner, WM_HELP, 0, 0);
    SendMessage(inner, WM_COMMAND, MAKEWPARAM(300, 1), 0);
    SendMessage(inner, WM_COMMAND, MAKEWPARAM(301, 5), 0); // other notification codes are ignored
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 4},
                                                               {KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 300}}));
    EXPECT_TRUE(log.Take(F).empty());
    window->Release();
    Drain();
}

// With style 0x2000 one mouse message yields every intermediate point the platform kept since the
// last reported one, oldest first; without it only the message's point.
TEST(WindowEvents, CollectedPointsReportEveryIntermediatePosition)
{
    for (const bool collect : {true, false}) {
        const uint32_t style = KWS_STYLE_VISIBLE | (collect ? static_cast<uint32_t>(KWS_STYLE_COLLECT_POINTS) : 0u);
        KWSWindow* window = MakeWindow(100, 100, 200, 150, style);
        RECT client{};
        GetWindowRect(CoreOf(window)->GetWindowHandle(), &client);
        const float ox = static_cast<float>(client.left), oy = static_cast<float>(client.top);
        EventLog log;
        window->AddListener(log.listener.Get());
        Mouse(0, 150, 140);
        Mouse(MOUSEEVENTF_LEFTDOWN, 150, 140);
        Drain();
        log.Clear();
        for (int i = 1; i <= 3; ++i) {
            usleep(3000); // distinct times
            Mouse(0, 150 + 10 * i, 140 + 5 * i);
        }
        Drain(); // the three moves arrive as one message
        std::vector<Seen> expected;
        for (int i = collect ? 1 : 3; i <= 3; ++i) {
            expected.push_back({F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 150 + 10 * i - ox, 140 + 5 * i - oy});
        }
        EXPECT_EQ(log.Take(F), expected) << (collect ? "collecting" : "not collecting");
        Mouse(MOUSEEVENTF_LEFTUP, 180, 155);
        Drain();
        window->Release();
        Drain();
    }
}
