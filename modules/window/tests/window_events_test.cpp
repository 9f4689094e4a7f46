// The window procedure turns injected input into window events, and the manager repeats state
// events.
#include <unistd.h>

#include <map>

#include "FramekitTest.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowImpl.h"
#include "LayoutTestSupport.h"
#include "kpl/controls.h"

using namespace kpl;

namespace {

struct Step {
    const char* what;
    std::function<void()> input;
    std::vector<Seen> expected; // input events (family 0xA3) in order
};

constexpr uint32_t F = KWS_FAMILY_INPUT;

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
        // Pressed inside, the window keeps the pointer until the release: a drag out of it and
        // back stays a run of moves (the way items are dragged out of a list).
        {"left down again",
         [] { Mouse(MOUSEEVENTF_LEFTDOWN, 170, 150); },
         {{F, KWS_INPUT_BUTTON_DOWN, KWS_KEY_LEFT_BUTTON, 170 - ox, 150 - oy}}},
        {"dragged out", [] { Mouse(0, 450, 160); }, {{F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 450 - ox, 160 - oy}}},
        {"dragged further", [] { Mouse(0, 500, 170); }, {{F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 500 - ox, 170 - oy}}},
        {"dragged back",
         [] { Mouse(0, 180, 150); },
         {{F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 180 - ox, 150 - oy}}},
        {"released outside",
         [] {
             Mouse(0, 520, 170);
             Mouse(MOUSEEVENTF_LEFTUP, 520, 170);
         },
         {{F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, 520 - ox, 170 - oy},
          {F, KWS_INPUT_BUTTON_UP, KWS_KEY_LEFT_BUTTON, 520 - ox, 170 - oy}}},
        {"back inside after the release", [] { Mouse(0, 170, 150); }, {{F, KWS_INPUT_MOUSE_MOVE, 0, 170 - ox, 150 - oy}}},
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

// A stroke of 600 moves made while the window's thread is busy (the test's thread injects them
// all before it serves one), a hundred a millisecond as in a burst: every move is reported, in
// order, each at the time it was made rather than when the window got to it, and so is the
// release.
TEST(WindowEvents, EveryMoveMadeWhileTheWindowIsBusyIsReportedAtItsOwnTime)
{
    KWSWindow* window = MakeWindow(100, 100, 200, 150, KWS_STYLE_VISIBLE | KWS_STYLE_COLLECT_POINTS);
    RECT client{};
    GetWindowRect(CoreOf(window)->GetWindowHandle(), &client);
    const float ox = static_cast<float>(client.left), oy = static_cast<float>(client.top);
    EventLog log;
    std::vector<uint32_t> times;
    log.onEvent = [&](KOSEvent* event) {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) == F && KOSEventCodeOf(data->code) != KWS_INPUT_MOUSE_LEAVE)
            times.push_back(static_cast<const KWS_INPUT_EVENT*>(data)->time);
    };
    window->AddListener(log.listener.Get());
    constexpr int kMoves = 600;
    const auto at = [](int i) { return POINT{105 + i % 190, 105 + (i / 190) * 10 + i % 2}; };
    // The stroke's times lie in the past, after every move of the tests before.
    usleep(60 * 1000);
    const DWORD start = GetTickCount() - 40;
    const auto send = [&](DWORD flags, POINT p, DWORD time) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = static_cast<LONG>(std::lround(p.x * 65535.0 / 1920));
        in.mi.dy = static_cast<LONG>(std::lround(p.y * 65535.0 / 1080));
        in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
        in.mi.time = time;
        ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
    };
    send(0, at(0), start - 1);
    send(MOUSEEVENTF_LEFTDOWN, at(0), start);
    Drain();
    log.Clear();
    times.clear();
    const auto timeOf = [&](int i) { return start + static_cast<DWORD>(i / 100); };
    for (int i = 1; i <= kMoves; ++i) send(0, at(i), timeOf(i));
    send(MOUSEEVENTF_LEFTUP, at(kMoves), timeOf(kMoves) + 1);
    Drain();
    std::vector<Seen> expected;
    std::vector<uint32_t> expectedTimes;
    for (int i = 1; i <= kMoves; ++i) {
        expected.push_back({F, KWS_INPUT_MOUSE_MOVE, KWS_KEY_LEFT_BUTTON, at(i).x - ox, at(i).y - oy});
        expectedTimes.push_back(timeOf(i));
    }
    expected.push_back({F, KWS_INPUT_BUTTON_UP, KWS_KEY_LEFT_BUTTON, at(kMoves).x - ox, at(kMoves).y - oy});
    expectedTimes.push_back(timeOf(kMoves) + 1);
    EXPECT_EQ(log.Take(F), expected);
    EXPECT_EQ(times, expectedTimes);
    window->Release();
    Drain();
}

TEST(WindowEvents, TheVerticalScrollBarIsAnElementThatWheelNotchesMove)
{
    KWSWindow* window = MakeWindow(100, 100, 200, 150);
    const uint32_t before = window->GetElementCount();
    const HWND inner = CoreOf(window)->GetWindowHandle();
    SetWindowLong(inner, GWL_STYLE, GetWindowLong(inner, GWL_STYLE) | static_cast<LONG>(WS_VSCROLL));
    KDKPtr<KWSRangeWindow> bar;
    ASSERT_TRUE(window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar));
    bar->SetRange(0, 50);
    bar->SetPageSize(10);
    SetFocus(inner);
    Mouse(MOUSEEVENTF_WHEEL, 150, 150, static_cast<DWORD>(-120));
    Drain();
    EXPECT_EQ(bar->GetRangePosition(), 10);

    // Counted once, last among the elements, and found by its name.
    EXPECT_EQ(window->GetElementCount(), before + 1);
    KDKPtr<KWSWindow> last, named;
    ASSERT_TRUE(window->GetElementAt(before, &last));
    EXPECT_EQ(last.Get(), static_cast<KWSWindow*>(bar.Get()));
    KDKPtr<KWSWindow> past;
    EXPECT_FALSE(window->GetElementAt(before + 1, &past));
    ASSERT_TRUE(window->GetElement(u"Vertical Scroll Bar", false, &named));
    EXPECT_EQ(named.Get(), static_cast<KWSWindow*>(bar.Get()));
    // The horizontal one is made on request by its name.
    KDKPtr<KWSWindow> horizontal;
    EXPECT_TRUE(window->GetElement(u"Horizontal Scroll Bar", false, &horizontal));
    EXPECT_EQ(window->GetElementCount(), before + 2);

    CapturedLog log;
    KDKPtr<KWSWindow> none;
    EXPECT_FALSE(window->GetElement(u"Nowhere", true, &none));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "GetElement did not find item: Nowhere!");
    EXPECT_EQ(log.sources[0], "KWSWindowCoreImpl|KWSWindowCoreImpl::GetElementImpl|2");
    window->Release();
    Drain();
}

TEST(WindowEvents, MultiLineWindowsReportTextChangesAsTextEvents)
{
    for (const bool multiLine : {false, true}) {
        KWSWindow* window = MakeWindow(0, 0, 60, 40);
        const HWND outer = CoreOf(window)->GetHandle();
        if (multiLine) SetWindowLong(outer, GWL_STYLE, GetWindowLong(outer, GWL_STYLE) | 0x4);
        EventLog log;
        window->AddListener(log.listener.Get());
        SendMessage(outer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"changed"));
        const auto text = log.Take(KWS_FAMILY_TEXT);
        EXPECT_EQ(text.size(), multiLine ? 1u : 0u) << multiLine;
        if (!text.empty()) {
            EXPECT_EQ(text[0].code, 0u);
        }
        window->RemoveListener(log.listener.Get());
        window->Release();
        Drain();
    }
}

namespace {
// A window without a frame: its one handle is its outer handle.
class Unframed final : public KWSWindowBase<KWSWindow> {
public:
    Unframed(uint32_t style, KWSWindow* parent) : KWSWindowBase(KWS_CORE_NATIVE_TEXT)
    {
        Create(this, KWS_STYLE_VISIBLE | style, KWS_TYPE_WINDOW, u"", 10, 10, 40, 40, 0, parent, false, nullptr, 0, 0, 0);
    }
};
} // namespace

TEST(WindowEvents, NonClientActivationReachesOwnedPopupsAndTheParentOnce)
{
    KWSWindow* owner = new Unframed(0, nullptr);
    KWSWindow* popup = new Unframed(KWS_STYLE_TOOL_WINDOW, owner);
    Drain();
    const HWND ownerHandle = CoreOf(owner)->GetHandle(), popupHandle = CoreOf(popup)->GetHandle();
    const HWND popupParent = GetParent(popupHandle); // the owner's window
    ASSERT_NE(popupParent, nullptr);
    ASSERT_EQ(popupParent, ownerHandle);
    // Count the forwarded calls (lParam -1) each window receives.
    static std::map<HWND, int> forwarded;
    static std::map<HWND, WNDPROC> previous;
    forwarded.clear();
    previous.clear();
    auto spy = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_NCACTIVATE && lParam == -1) ++forwarded[hwnd];
        return CallWindowProc(previous[hwnd], hwnd, message, wParam, lParam);
    };
    for (HWND h : {ownerHandle, popupHandle, popupParent}) {
        if (previous.count(h) != 0) continue;
        previous[h] = reinterpret_cast<WNDPROC>(GetWindowLongPtr(h, GWLP_WNDPROC));
        SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+spy));
    }

    SendMessage(popupParent, WM_NCACTIVATE, 1, 0);
    EXPECT_EQ(forwarded[popupHandle], 1); // a top-level popup whose parent is this window
    SendMessage(popupHandle, WM_NCACTIVATE, 0, 0);
    EXPECT_EQ(forwarded[popupParent], 1); // the popup's parent
    EXPECT_EQ(forwarded[popupHandle], 1); // forwarded calls are not forwarded again

    for (const auto& [h, proc] : previous) SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    popup->Release();
    owner->Release();
    Drain();
}

TEST(WindowEvents, RaisingOperationsCastTheirFamiliesAndRecords)
{
    KWSWindow* window = MakeWindow(0, 0, 30, 30);
    KDKPtr<KOSEventCasterControl> caster;
    ASSERT_TRUE(KDKEventFactory->CreateEventCaster(&caster));
    struct Got {
        uint32_t family, code;
        const void* context;
        KWSWindow* window;
        int32_t position;
        std::u16string text;
    };
    std::vector<Got> got;
    EventLog log;
    log.onEvent = [&](KOSEvent* event) {
        const auto* data = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
        Got g{KOSEventGroupOf(data->code), KOSEventCodeOf(data->code), data->context, data->window, 0, {}};
        if (g.family == KWS_FAMILY_RANGE) g.position = static_cast<const KWS_RANGE_EVENT_DATA*>(data)->position;
        if (g.family == KWS_FAMILY_SELECTION) g.text = static_cast<const KWS_LABEL_EVENT_DATA*>(data)->text;
        got.push_back(g);
    };
    caster->AddListener(log.listener.Get());
    KWSRaiseDisplayEvent(caster.Get());
    KWSRaiseRangeEvent(KWS_RANGE_TRACK, -7, window, caster.Get());
    KWSRaiseLabelEditedEvent(window, u"renamed", caster.Get());
    KWSRaiseTextEvent(2, window, caster.Get());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].family, uint32_t{KWS_FAMILY_DISPLAY});
    EXPECT_EQ(got[0].code, 0u);
    EXPECT_EQ(got[0].context, static_cast<const void*>(caster.Get()));
    EXPECT_EQ(got[0].window, nullptr);
    EXPECT_EQ(got[1].family, uint32_t{KWS_FAMILY_RANGE});
    EXPECT_EQ(got[1].code, uint32_t{KWS_RANGE_TRACK});
    EXPECT_EQ(got[1].position, -7);
    EXPECT_EQ(got[1].window, window);
    EXPECT_EQ(got[2].family, uint32_t{KWS_FAMILY_SELECTION});
    EXPECT_EQ(got[2].code, 1u);
    EXPECT_EQ(got[2].text, u"renamed");
    EXPECT_EQ(got[3].family, uint32_t{KWS_FAMILY_TEXT});
    EXPECT_EQ(got[3].code, 2u);
    caster->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
}

TEST(WindowEvents, ActivatingTheApplicationBringsTheOtherTopMostWindowsBack)
{
    KWSWindow* plain = new Unframed(0, nullptr);
    KWSWindow* topA = new Unframed(KWS_STYLE_TOPMOST, nullptr);
    KWSWindow* topB = new Unframed(KWS_STYLE_TOPMOST, nullptr);
    Drain();
    static std::map<HWND, int> raised;
    static std::map<HWND, WNDPROC> previous;
    raised.clear();
    previous.clear();
    auto spy = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == KWS_MSG_BRING_TO_TOP) ++raised[hwnd];
        return CallWindowProc(previous[hwnd], hwnd, message, wParam, lParam);
    };
    const HWND a = CoreOf(topA)->GetHandle(), b = CoreOf(topB)->GetHandle(), p = CoreOf(plain)->GetHandle();
    for (HWND h : {a, b, p}) {
        previous[h] = reinterpret_cast<WNDPROC>(GetWindowLongPtr(h, GWLP_WNDPROC));
        SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+spy));
    }
    // Another application gave way: the plain window's activation brings both top-most ones up.
    SendMessage(p, WM_ACTIVATEAPP, 1, 0);
    Drain();
    EXPECT_EQ(raised[a], 1);
    EXPECT_EQ(raised[b], 1);
    EXPECT_EQ(raised[p], 0);
    // Deactivation, and a top-most window's own activation, post nothing.
    SendMessage(p, WM_ACTIVATEAPP, 0, 0);
    SendMessage(a, WM_ACTIVATEAPP, 1, 0);
    Drain();
    EXPECT_EQ(raised[a], 1);
    EXPECT_EQ(raised[b], 1);
    for (const auto& [h, proc] : previous) SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    for (KWSWindow* w : {topB, topA, plain}) w->Release();
    Drain();
}
