// Input scripts and the message sequences they produce: pointer enter/leave, click activation,
// focus, capture, double clicks and keys; key state, mouse points, hover and the virtual clock.
#include <functional>
#include <map>

#include "kpl/error.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

// Records like RecordingProc and asks for a leave notification on every move.
LRESULT TrackingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, h, 0};
        TrackMouseEvent(&t);
    }
    return RecordingProc(h, m, w, l);
}

struct Step {
    const char* window;
    UINT message;
};

struct Script {
    const char* name;
    std::function<void(std::map<std::string, HWND>&)> run;
    std::vector<UINT> watched;
    std::vector<Step> expected;
};

class InputScripts : public ::testing::TestWithParam<Script> {};

// A (0,0)-(200,200) with child A1 (10,10)-(60,60); B (300,0)-(500,200) of a class without
// double clicks. B starts active.
TEST_P(InputScripts, ProduceTheWindowsMessageOrder)
{
    const Script& script = GetParam();
    TestClass dbl(TrackingProc, "input.dbl");
    WNDCLASSEX wc{};
    const std::u16string plainName = UniqueName("input.plain");
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TrackingProc;
    wc.lpszClassName = plainName.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    {
        // The dbl class needs CS_DBLCLKS: register one more with it.
        const std::u16string dblName = UniqueName("input.dblclk");
        WNDCLASSEX dc = wc;
        dc.style = CS_DBLCLKS;
        dc.lpszClassName = dblName.c_str();
        ASSERT_NE(RegisterClassEx(&dc), 0);
        std::map<std::string, HWND> w;
        w["A"] = CreateWindowEx(0, dblName.c_str(), u"A", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
        w["A1"] = CreateWindowEx(0, dblName.c_str(), u"A1", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, w["A"], nullptr,
                                 nullptr, nullptr);
        w["B"] = CreateWindowEx(0, plainName.c_str(), u"B", WS_POPUP | WS_VISIBLE, 300, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
        SetActiveWindow(w["B"]);
        Mouse(0, 1000, 900); // start outside every window
        Drain();
        Log().Clear();

        script.run(w);
        Drain();

        std::map<HWND, std::string> names;
        for (auto& [n, h] : w) names[h] = n;
        std::vector<std::pair<std::string, UINT>> seen, expected;
        for (const Logged& e : Log().Take())
            for (UINT m : script.watched)
                if (e.message == m && names.count(e.hwnd)) seen.emplace_back(names[e.hwnd], m);
        for (const Step& s : script.expected) expected.emplace_back(s.window, s.message);
        EXPECT_EQ(seen, expected) << script.name;

        ReleaseCapture();
        DestroyWindow(w["A"]);
        DestroyWindow(w["B"]);
        UnregisterClass(dblName.c_str(), nullptr);
    }
    UnregisterClass(plainName.c_str(), nullptr);
}

void Click(int x, int y)
{
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Drain();
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    Drain();
}

const Script kScripts[] = {
    {"pointer moves through a child, its parent and another window",
     [](auto&) {
         Mouse(0, 20, 20);
         Drain();
         Mouse(0, 100, 100);
         Drain();
         Mouse(0, 400, 50);
         Drain();
         Mouse(0, 1000, 900);
     },
     {WM_MOUSEMOVE, WM_MOUSELEAVE},
     {{"A1", WM_MOUSEMOVE}, {"A1", WM_MOUSELEAVE}, {"A", WM_MOUSEMOVE}, {"A", WM_MOUSELEAVE}, {"B", WM_MOUSEMOVE},
      {"B", WM_MOUSELEAVE}}},
    {"a click on an inactive window activates it before the button message",
     [](auto&) { Click(20, 20); },
     {WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_LBUTTONDOWN, WM_LBUTTONUP},
     {{"A1", WM_MOUSEACTIVATE}, {"A", WM_MOUSEACTIVATE}, {"B", WM_NCACTIVATE}, {"B", WM_ACTIVATE},
      {"A", WM_NCACTIVATE}, {"A", WM_ACTIVATE}, {"B", WM_KILLFOCUS}, {"A", WM_SETFOCUS}, {"A1", WM_LBUTTONDOWN},
      {"A1", WM_LBUTTONUP}}},
    {"focus moves from a child to its parent's sibling window",
     [](auto& w) {
         SetFocus(w["A1"]);
         SetFocus(w["B"]);
     },
     {WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS},
     {{"B", WM_ACTIVATE}, {"A", WM_ACTIVATE}, {"B", WM_KILLFOCUS}, {"A", WM_SETFOCUS}, {"A", WM_KILLFOCUS},
      {"A1", WM_SETFOCUS}, {"A", WM_ACTIVATE}, {"B", WM_ACTIVATE}, {"A1", WM_KILLFOCUS}, {"B", WM_SETFOCUS}}},
    {"capture keeps mouse input until released, then input follows the pointer",
     [](auto& w) {
         SetCapture(w["A1"]);
         Mouse(0, 400, 50);
         Drain();
         Mouse(MOUSEEVENTF_LEFTDOWN, 400, 50);
         Drain();
         SetCapture(w["A"]);
         ReleaseCapture();
         Mouse(MOUSEEVENTF_LEFTUP, 410, 50);
     },
     {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED},
     {{"A1", WM_MOUSEMOVE}, {"A1", WM_LBUTTONDOWN}, {"A1", WM_CAPTURECHANGED}, {"A", WM_CAPTURECHANGED},
      {"B", WM_MOUSEMOVE}, {"B", WM_LBUTTONUP}}},
    {"a press keeps the moves and the release over no window until its buttons are up",
     [](auto&) {
         // Read only at the end, as a busy program reads a whole drag at once: the window has had
         // no chance to take the capture on the press.
         Mouse(MOUSEEVENTF_LEFTDOWN, 20, 20);
         Mouse(0, 400, 50);
         Mouse(0, 1000, 900);
         Mouse(MOUSEEVENTF_LEFTUP, 1000, 900);
         Mouse(0, 1100, 950);
     },
     {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP},
     {{"A1", WM_MOUSEMOVE}, {"A1", WM_LBUTTONDOWN}, {"B", WM_MOUSEMOVE}, {"A1", WM_MOUSEMOVE}, {"A1", WM_LBUTTONUP}}},
    {"double clicks only for classes that ask, within the time",
     [](auto&) {
         SetVirtualClock(true);
         Click(100, 100);
         AdvanceVirtualClock(100);
         Click(101, 101); // double click
         AdvanceVirtualClock(100);
         Click(101, 101); // a new first click
         AdvanceVirtualClock(600);
         Click(101, 101); // too late for a double click
         Click(400, 50);
         AdvanceVirtualClock(100);
         Click(400, 50); // B's class has no CS_DBLCLKS
         SetVirtualClock(false);
     },
     {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK},
     {{"A", WM_LBUTTONDOWN}, {"A", WM_LBUTTONDBLCLK}, {"A", WM_LBUTTONDOWN}, {"A", WM_LBUTTONDOWN},
      {"B", WM_LBUTTONDOWN}, {"B", WM_LBUTTONDOWN}}},
    {"keys go to the focus window, characters after their key, Alt makes system keys",
     [](auto& w) {
         SetFocus(w["A1"]);
         Key(VK_SHIFT);
         Tap('K');
         Key(VK_SHIFT, true);
         Key(VK_MENU);
         Tap('F');
         Key(VK_MENU, true);
     },
     {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR},
     {{"A1", WM_KEYDOWN}, {"A1", WM_KEYDOWN}, {"A1", WM_CHAR}, {"A1", WM_KEYUP}, {"A1", WM_KEYUP},
      {"A1", WM_SYSKEYDOWN}, {"A1", WM_SYSKEYDOWN}, {"A1", WM_SYSCHAR}, {"A1", WM_SYSKEYUP}, {"A1", WM_SYSKEYUP}}},
    {"hiding the active window activates the next one",
     [](auto& w) {
         SetActiveWindow(w["A"]);
         ShowWindow(w["A"], SW_HIDE);
     },
     {WM_ACTIVATE, WM_SHOWWINDOW},
     {{"B", WM_ACTIVATE}, {"A", WM_ACTIVATE}, {"A", WM_SHOWWINDOW}, {"A", WM_ACTIVATE}, {"B", WM_ACTIVATE}}},
};

INSTANTIATE_TEST_SUITE_P(Input, InputScripts, ::testing::ValuesIn(kScripts));

TEST(DefaultProcedure, ContextMenuAndHelpRequests)
{
    TestClass cls;
    HWND top = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {100, 100, 300, 300});
    HWND child = cls.Create(u"", WS_CHILD | WS_VISIBLE, top, 7, {10, 10, 60, 60});
    SetFocus(child);
    Mouse(0, 1000, 900);
    Drain();
    Log().Clear();
    Mouse(MOUSEEVENTF_RIGHTDOWN, 120, 130);
    Mouse(MOUSEEVENTF_RIGHTUP, 120, 130);
    Key(VK_SHIFT);
    Tap(VK_F10);
    Key(VK_SHIFT, true);
    Tap(VK_APPS);
    Tap(VK_F1);
    Drain();
    std::vector<Logged> requests;
    std::string all;
    for (const Logged& e : Log().Take()) {
        all += std::to_string(e.message) + (e.hwnd == top ? "t " : "c ");
        if (e.message == WM_CONTEXTMENU || e.message == WM_HELP) requests.push_back(e);
    }
    // Each request reaches the child, then its parent; mouse ones carry the screen point.
    ASSERT_EQ(requests.size(), 8u) << all;
    EXPECT_EQ(requests[0], (Logged{child, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), MAKELPARAM(120, 130)}));
    EXPECT_EQ(requests[1].hwnd, top);
    EXPECT_EQ(requests[2], (Logged{child, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), -1}));
    EXPECT_EQ(requests[4], (Logged{child, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), -1}));
    EXPECT_EQ(requests[6].hwnd, child);
    EXPECT_EQ(requests[6].message, WM_HELP);
    EXPECT_EQ(requests[7].hwnd, top);
    DestroyWindow(top);
}

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().Clear();
        Mouse(0, 1000, 900);
        Drain();
    }
};

// Shift held while the keyboard's messages go to no window of this thread: the mouse messages
// bring the key's state with them, as a Shift drag over a window without the focus needs.
TEST_F(Input, MouseMessagesCarryShiftAndCtrlIntoTheKeyState)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 100, 100});
    SetFocus(nullptr);
    Drain();
    Key(VK_SHIFT);
    Mouse(0, 50, 50);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_NE(msg.wParam & MK_SHIFT, 0u);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0) << "Shift as of the retrieved mouse message";
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    Key(VK_SHIFT, true);
    Key(VK_CONTROL);
    Mouse(0, 60, 60);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "Shift let go before the second move";
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    Key(VK_CONTROL, true);
    Drain();
    DestroyWindow(w);
}

TEST_F(Input, CharactersKeyStateAndMessageParameters)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 100, 100});
    SetFocus(w);
    Drain();
    Log().Clear();
    Key(VK_SHIFT);
    Key('7');
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)); // shift
    EXPECT_EQ(msg.wParam, VK_SHIFT);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('7'));
    EXPECT_EQ(static_cast<uint32_t>(msg.lParam) & 0xC0000000u, 0u); // first press, going down
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);                             // as of the retrieved message
    TranslateMessage(&msg);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(u'&'));
    Key('7', true);
    Key(VK_SHIFT, true);
    Drain();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);

    // A repeated key-down has the previous-state bit; a Unicode input becomes one WM_CHAR.
    Key('A');
    Key('A');
    Key('A', true);
    INPUT u{};
    u.type = INPUT_KEYBOARD;
    u.ki.wScan = 0x00E9; // e acute
    u.ki.dwFlags = KEYEVENTF_UNICODE;
    SendInput(1, &u, sizeof(u));
    Log().Clear();
    Drain();
    std::vector<Logged> keys;
    for (const Logged& e : Log().Take())
        if (e.message == WM_KEYDOWN || e.message == WM_CHAR) keys.push_back(e);
    // 'A' down, 'a', 'A' down again, 'a', the packet key, its character.
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(static_cast<uint32_t>(keys[0].lParam) >> 30 & 1u, 0u);
    EXPECT_EQ(static_cast<uint32_t>(keys[2].lParam) >> 30 & 1u, 1u);
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(u'a'));
    EXPECT_EQ(keys[4].wParam, VK_PACKET);
    EXPECT_EQ(keys[5].message, WM_CHAR);
    EXPECT_EQ(keys[5].wParam, 0x00E9u);
    DestroyWindow(w);
}

// The history keeps MOUSE_MOVE_POINTS_MAX moves, each at the time it happened, and gives as many
// at once: moves made while nothing read them (a stalled program) are all there, oldest last;
// the one before the kept ones is gone, and a read of more than the history is refused.
TEST_F(Input, TheMoveHistoryKeepsEveryMoveOfALongStallAtItsOwnTime)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 1000, 1000});
    constexpr int kMoves = MOUSE_MOVE_POINTS_MAX + 10;
    const auto at = [](int i) { return POINT{1 + i % 997, 1 + (i / 997) * 3 + i % 2}; };
    const DWORD start = GetTickCount() - kMoves - 1000;
    for (int i = 0; i < kMoves; ++i) Mouse(0, at(i).x, at(i).y, 0, start + static_cast<DWORD>(i));
    std::vector<MOUSEMOVEPOINT> out(MOUSE_MOVE_POINTS_MAX);
    const POINT last = at(kMoves - 1);
    MOUSEMOVEPOINT in{last.x, last.y, 0, 0};
    ASSERT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &in, out.data(), MOUSE_MOVE_POINTS_MAX,
                                   GMMP_USE_DISPLAY_POINTS),
              MOUSE_MOVE_POINTS_MAX);
    int wrong = 0;
    for (int n = 0; n < MOUSE_MOVE_POINTS_MAX; ++n) {
        const int i = kMoves - 1 - n;
        wrong += out[n].x != at(i).x || out[n].y != at(i).y || out[n].time != start + static_cast<DWORD>(i);
    }
    EXPECT_EQ(wrong, 0);
    const POINT gone = at(9);
    MOUSEMOVEPOINT old{gone.x, gone.y, start + 9, 0};
    EXPECT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &old, out.data(), 1, GMMP_USE_DISPLAY_POINTS), -1);
    EXPECT_EQ(GetLastError(), ERROR_POINT_NOT_FOUND);
    EXPECT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &in, out.data(), MOUSE_MOVE_POINTS_MAX + 1,
                                   GMMP_USE_DISPLAY_POINTS),
              -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The moves' one message carries the time the last move happened.
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(m.time, start + static_cast<DWORD>(kMoves - 1));
    DestroyWindow(w);
}

// Two clicks read together count as a double click by the times they happened: 600 ms apart they
// are two clicks, 100 ms apart a double click, however late both are read.
TEST_F(Input, ADoubleClickIsMeasuredOnTheClicksOwnTimes)
{
    const std::u16string name = UniqueName("input.clicks");
    WNDCLASSEX dc{};
    dc.cbSize = sizeof(dc);
    dc.style = CS_DBLCLKS;
    dc.lpfnWndProc = DefWindowProc;
    dc.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassEx(&dc), 0);
    HWND w = CreateWindowEx(0, name.c_str(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(w, nullptr);
    struct Case {
        DWORD apart;
        UINT second;
    };
    const DWORD first = GetTickCount() - 5000;
    for (const Case& c : {Case{600, WM_LBUTTONDOWN}, Case{100, WM_LBUTTONDBLCLK}}) {
        Drain();
        const DWORD start = first + (c.apart == 600 ? 0 : 2000);
        Mouse(MOUSEEVENTF_LEFTDOWN, 50, 50, 0, start);
        Mouse(MOUSEEVENTF_LEFTUP, 50, 50, 0, start + 1);
        Mouse(MOUSEEVENTF_LEFTDOWN, 50, 50, 0, start + c.apart);
        Mouse(MOUSEEVENTF_LEFTUP, 50, 50, 0, start + c.apart + 1);
        std::vector<MSG> downs;
        MSG m;
        while (PeekMessage(&m, w, 0, 0, PM_REMOVE))
            if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK) downs.push_back(m);
        ASSERT_EQ(downs.size(), 2u) << c.apart;
        EXPECT_EQ(downs[0].message, static_cast<UINT>(WM_LBUTTONDOWN)) << c.apart;
        EXPECT_EQ(downs[1].message, c.second) << c.apart;
        EXPECT_EQ(downs[1].time, start + c.apart) << c.apart;
    }
    DestroyWindow(w);
    UnregisterClass(name.c_str(), nullptr);
}

TEST_F(Input, MouseMovePointsAndWheel)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 300, 300});
    SetFocus(w);
    Mouse(0, 10, 10);
    Mouse(0, 20, 15);
    Mouse(0, 30, 25);
    MOUSEMOVEPOINT in{30, 25, 0, 0}, out[64];
    ASSERT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &in, out, 3, GMMP_USE_DISPLAY_POINTS), 3);
    EXPECT_EQ(out[0].x, 30);
    EXPECT_EQ(out[1].x, 20);
    EXPECT_EQ(out[2].y, 10);
    MOUSEMOVEPOINT missing{299, 299, 0, 0};
    EXPECT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &missing, out, 3, GMMP_USE_DISPLAY_POINTS), -1);
    EXPECT_EQ(GetLastError(), ERROR_POINT_NOT_FOUND);

    // Moves not yet retrieved merge into the last one.
    Log().Clear();
    Drain();
    auto moves = Log().Filter({WM_MOUSEMOVE});
    EXPECT_EQ(moves.size(), 1u);

    Mouse(MOUSEEVENTF_WHEEL, 30, 25, static_cast<DWORD>(-240));
    Log().Clear();
    Drain();
    std::vector<Logged> wheel;
    for (const Logged& e : Log().Take())
        if (e.message == WM_MOUSEWHEEL) wheel.push_back(e);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(static_cast<short>(HIWORD(wheel[0].wParam)), -240);
    EXPECT_EQ(wheel[0].lParam, MAKELPARAM(30, 25)); // screen coordinates
    DestroyWindow(w);
}

TEST_F(Input, DisabledWindowsGetNoInputAndLoseTheFocus)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 100, 100});
    HWND child = cls.Create(u"", WS_CHILD | WS_VISIBLE, w, 1, {0, 0, 50, 50});
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_FALSE(EnableWindow(child, false));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(child));
    // The parent gets the click that falls on its disabled child.
    Log().Clear();
    Mouse(MOUSEEVENTF_LEFTDOWN, 10, 10);
    Mouse(MOUSEEVENTF_LEFTUP, 10, 10);
    Drain();
    auto downs = Log().Filter({WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].first, w);
    // A disabled top-level window (an owner under its modal box) takes no click of any button,
    // neither on itself nor on an enabled child.
    EnableWindow(child, true);
    EnableWindow(w, false);
    const struct {
        DWORD down, up;
    } buttons[] = {{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                   {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                   {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}};
    for (const POINT at : {POINT{70, 70}, POINT{10, 10}}) {
        for (const auto& b : buttons) {
            Log().Clear();
            Mouse(b.down, at.x, at.y);
            Mouse(b.up, at.x, at.y);
            Drain();
            EXPECT_TRUE(Log().Filter({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN,
                                      WM_MBUTTONUP, WM_CONTEXTMENU})
                            .empty())
                << "at " << at.x << "," << at.y << " button " << b.down;
        }
    }
    DestroyWindow(w);
}

TEST_F(Input, VirtualClockDrivesTimers)
{
    TestClass cls;
    HWND w = cls.Create();
    SetVirtualClock(true);
    SetTimer(w, 5, 1000, nullptr);
    MSG msg;
    AdvanceVirtualClock(999);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    AdvanceVirtualClock(1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    // One pending WM_TIMER per timer, however long the wait.
    AdvanceVirtualClock(5000);
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    SetVirtualClock(false);
    DestroyWindow(w);
}

// Hover requests against the virtual clock, over a window at (10, 20)-(110, 120) with the pointer
// at (60, 70), client (50, 50).
class Hover : public Input {
protected:
    void SetUp() override
    {
        Input::SetUp();
        window = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {10, 20, 110, 120});
        Mouse(0, 60, 70);
        Drain();
        SetVirtualClock(true);
        Log().Clear();
    }
    void TearDown() override
    {
        SetVirtualClock(false);
        DestroyWindow(window);
    }
    bool Track(DWORD flags, DWORD time = 100)
    {
        TRACKMOUSEEVENT t{sizeof(t), flags, window, time};
        return TrackMouseEvent(&t);
    }
    TRACKMOUSEEVENT Query()
    {
        TRACKMOUSEEVENT t{sizeof(t), TME_QUERY, nullptr, 12345};
        EXPECT_TRUE(TrackMouseEvent(&t));
        return t;
    }
    // The WM_MOUSEHOVER messages (wParam, lParam) dispatched since the last look.
    std::vector<std::pair<WPARAM, LPARAM>> Hovers()
    {
        Drain();
        std::vector<std::pair<WPARAM, LPARAM>> seen;
        for (const Logged& e : Log().Take())
            if (e.message == WM_MOUSEHOVER) {
                EXPECT_EQ(e.hwnd, window);
                seen.emplace_back(e.wParam, e.lParam);
            }
        return seen;
    }
    using Seen = std::vector<std::pair<WPARAM, LPARAM>>;

    TestClass cls;
    HWND window = nullptr;
};

TEST_F(Hover, ComesOnceWhenThePointerRestsWithinItsRectangle)
{
    ASSERT_TRUE(Track(TME_HOVER));
    AdvanceVirtualClock(99);
    EXPECT_EQ(Hovers(), Seen{});
    AdvanceVirtualClock(1);
    EXPECT_EQ(Hovers(), (Seen{{0, MAKELPARAM(50, 50)}}));
    AdvanceVirtualClock(1000);
    EXPECT_EQ(Hovers(), Seen{}) << "one message per request";
    EXPECT_EQ(Query().dwFlags, 0u);

    // A pixel's move stays within the 4 x 4 rectangle: the wait goes on from the request.
    ASSERT_TRUE(Track(TME_HOVER));
    AdvanceVirtualClock(60);
    Mouse(0, 61, 71);
    AdvanceVirtualClock(40);
    EXPECT_EQ(Hovers(), (Seen{{0, MAKELPARAM(51, 51)}}));

    // Three pixels leave it: the wait starts again there.
    ASSERT_TRUE(Track(TME_HOVER));
    AdvanceVirtualClock(60);
    Mouse(0, 64, 71);
    AdvanceVirtualClock(40);
    EXPECT_EQ(Hovers(), Seen{});
    AdvanceVirtualClock(60);
    EXPECT_EQ(Hovers(), (Seen{{0, MAKELPARAM(54, 51)}}));

    // The default time is 400 ms; the message carries the buttons held.
    Mouse(MOUSEEVENTF_LEFTDOWN, 64, 71);
    Drain();
    ASSERT_TRUE(Track(TME_HOVER, HOVER_DEFAULT));
    EXPECT_EQ(Query().dwHoverTime, 400u);
    AdvanceVirtualClock(399);
    EXPECT_EQ(Hovers(), Seen{});
    AdvanceVirtualClock(1);
    EXPECT_EQ(Hovers(), (Seen{{MK_LBUTTON, MAKELPARAM(54, 51)}}));
    Mouse(MOUSEEVENTF_LEFTUP, 64, 71);
    Drain();
}

TEST_F(Hover, IsQueriedCancelledAndEndsWithThePointerLeaving)
{
    EXPECT_EQ(Query().hwndTrack, nullptr);
    ASSERT_TRUE(Track(TME_HOVER | TME_LEAVE));
    TRACKMOUSEEVENT q = Query();
    EXPECT_EQ(q.hwndTrack, window);
    EXPECT_EQ(q.dwFlags, TME_HOVER | TME_LEAVE);
    EXPECT_EQ(q.dwHoverTime, 100u);
    ASSERT_TRUE(Track(TME_CANCEL | TME_HOVER));
    q = Query();
    EXPECT_EQ(q.dwFlags, TME_LEAVE) << "cancelling the hover keeps the leave request";
    EXPECT_EQ(q.hwndTrack, window);
    AdvanceVirtualClock(500);
    EXPECT_EQ(Hovers(), Seen{});

    // Leaving the window ends the hover request with the leave notification.
    ASSERT_TRUE(Track(TME_HOVER | TME_LEAVE));
    AdvanceVirtualClock(50);
    Mouse(0, 300, 300);
    AdvanceVirtualClock(500);
    EXPECT_EQ(Hovers(), Seen{});
    Mouse(0, 60, 70);
    Drain();
    Log().Clear();
    EXPECT_EQ(Query().hwndTrack, nullptr);

    // A request while the pointer is elsewhere arms nothing; neither does one for a window gone.
    Mouse(0, 300, 300);
    Drain();
    ASSERT_TRUE(Track(TME_HOVER));
    Mouse(0, 60, 70);
    AdvanceVirtualClock(500);
    EXPECT_EQ(Hovers(), Seen{});
    ASSERT_TRUE(Track(TME_HOVER));
    DestroyWindow(window);
    EXPECT_EQ(Query().hwndTrack, nullptr);
    TRACKMOUSEEVENT gone{sizeof(gone), TME_HOVER, window, 100};
    EXPECT_FALSE(TrackMouseEvent(&gone));
    window = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {10, 20, 110, 120});
}

// On the real clock a thread waiting for messages wakes when the hover's time comes.
TEST_F(Hover, WakesAThreadWaitingForMessages)
{
    SetVirtualClock(false);
    ASSERT_TRUE(Track(TME_HOVER, 30));
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 20000, QS_TIMER), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount64() - start, 10000u) << "the wait ran to its end";
    EXPECT_EQ(Hovers(), (Seen{{0, MAKELPARAM(50, 50)}}));
}

TEST_F(Input, AcceleratorsNeedTheExactModifiers)
{
    TestClass cls;
    HWND w = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 100, 100});
    SetFocus(w);
    ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 100}, {FVIRTKEY, VK_F1, 101}};
    HACCEL table = CreateAcceleratorTable(entries, 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 2);
    Drain();
    Log().Clear();
    auto pump = [&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!TranslateAccelerator(w, table, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
    };
    Tap('S'); // no Ctrl: a plain key
    pump();
    Key(VK_CONTROL);
    Tap('S');
    Key(VK_SHIFT);
    Tap('S'); // Ctrl+Shift: no entry
    Key(VK_SHIFT, true);
    Key(VK_CONTROL, true);
    Tap(VK_F1);
    pump();
    std::vector<WPARAM> commands;
    for (const Logged& e : Log().Take())
        if (e.message == WM_COMMAND) commands.push_back(e.wParam);
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKELPARAM(100, 1), MAKELPARAM(101, 1)}));
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    DestroyWindow(w);
}

} // namespace

TEST(DefaultProcedure, AltF4AsksTheTopLevelWindowToClose)
{
    TestClass cls;
    HWND top = cls.Create(u"", WS_POPUP | WS_VISIBLE, nullptr, 0, {100, 100, 300, 300});
    HWND child = cls.Create(u"", WS_CHILD | WS_VISIBLE, top, 7, {10, 10, 60, 60});
    SetFocus(child);
    Tap(VK_F4); // without Alt, a plain key
    Drain();
    ASSERT_TRUE(IsWindow(top));
    Log().Clear();
    Key(VK_MENU);
    Tap(VK_F4);
    Key(VK_MENU, true);
    Drain();
    bool closeAsked = false;
    for (const Logged& e : Log().Take()) closeAsked = closeAsked || (e.hwnd == top && e.message == WM_CLOSE);
    EXPECT_TRUE(closeAsked);
    EXPECT_FALSE(IsWindow(top)); // the default handling of the close request
}
