// The caption and frame the layer draws for tool windows: their size (AdjustWindowRectEx and the
// client area agree), hit codes, the move and size loop of a caption or edge drag, the close box
// and double clicks on the caption; and a menu bar that wraps to more rows.
#include <deque>
#include <functional>

#include "kpl/display.h"
#include "kpl/frame.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "menu_test_util.h"
#include "step_queue.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr DWORD kCaptionToolStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
constexpr UINT_PTR kCaptionStepTimer = 79;
std::deque<std::function<void()>> g_captionSteps;
int g_movingGrid = 0; // WM_MOVING snaps the left edge to this grid when not 0
POINT g_minTrack{};   // WM_GETMINMAXINFO's smallest tracking size when not 0

LRESULT CaptionTestProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kCaptionStepTimer) {
        if (!RunNextStep(g_captionSteps)) KillTimer(h, kCaptionStepTimer);
        return 0;
    }
    if (m == WM_MOVING && g_movingGrid != 0) {
        auto* r = reinterpret_cast<RECT*>(l);
        const LONG snapped = r->left / g_movingGrid * g_movingGrid;
        r->right -= r->left - snapped;
        r->left = snapped;
    }
    if (m == WM_GETMINMAXINFO && g_minTrack.x != 0) {
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = g_minTrack;
        return 0;
    }
    if (m == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        mis->itemWidth = 50;
        mis->itemHeight = 20;
        return TRUE;
    }
    return RecordingProc(h, m, w, l);
}

bool CaptionHeard(const std::vector<Logged>& seen, UINT message, WPARAM wParam)
{
    for (const Logged& e : seen)
        if (e.message == message && e.wParam == wParam) return true;
    return false;
}

class ToolCaption : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        g_captionSteps.clear();
        g_movingGrid = 0;
        g_minTrack = POINT{};
    }
    void TearDown() override
    {
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        g_captionSteps.clear();
        g_movingGrid = 0;
    }
    // A tool window whose client area is 200 x 100 at (300, 200) on the screen.
    HWND MakeTool(DWORD style = kCaptionToolStyle)
    {
        RECT r{300, 200, 500, 300};
        EXPECT_TRUE(AdjustWindowRectEx(&r, style, false, WS_EX_TOOLWINDOW));
        HWND h = cls.Create(u"Tools", style, nullptr, 0, r, WS_EX_TOOLWINDOW);
        EXPECT_NE(h, nullptr);
        made.push_back(h);
        SetForegroundWindow(h);
        Drain();
        Log().Clear();
        return h;
    }
    LRESULT Hit(HWND h, LONG x, LONG y) { return SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }
    // Presses at `from`, moves to `to` and releases there, all queued before the press is
    // handled; then waits until the window's rectangle changes.
    void DragAndWait(HWND h, POINT from, POINT to)
    {
        RECT before{};
        GetWindowRect(h, &before);
        Mouse(0, from.x, from.y);
        Mouse(MOUSEEVENTF_LEFTDOWN, from.x, from.y);
        Mouse(0, to.x, to.y);
        Mouse(MOUSEEVENTF_LEFTUP, to.x, to.y);
        EXPECT_TRUE(PumpUntil([&] {
            RECT r{};
            GetWindowRect(h, &r);
            return r.left != before.left || r.top != before.top || r.right != before.right || r.bottom != before.bottom;
        }));
        Drain();
    }
    // Runs `steps` one per timer tick (also inside the move loop) after `start`.
    void RunSteps(HWND h, const std::function<void()>& start, std::vector<std::function<void()>> steps)
    {
        g_captionSteps.assign(steps.begin(), steps.end());
        SetTimer(h, kCaptionStepTimer, 10, nullptr);
        start();
        EXPECT_TRUE(PumpUntil([] { return g_captionSteps.empty(); }));
        EXPECT_TRUE(PumpUntil([] { return GetCapture() == nullptr; }));
        Drain();
    }

    TestClass cls{CaptionTestProc, "caption"};
    std::vector<HWND> made;
};

TEST_F(ToolCaption, FrameAndCaptionAgreeWithAdjustWindowRectAndTheClientArea)
{
    const LONG caption = GetSystemMetrics(SM_CYSMCAPTION);
    struct Case {
        DWORD style;
        DWORD exStyle;
        LONG border; // 0: no drawn frame
    } cases[] = {
        {kCaptionToolStyle, WS_EX_TOOLWINDOW, GetSystemMetrics(SM_CXFIXEDFRAME)},
        {kCaptionToolStyle | WS_THICKFRAME, WS_EX_TOOLWINDOW, GetSystemMetrics(SM_CXFRAME)},
        {kCaptionToolStyle, 0, 0},                          // the window manager's frame, not counted
        {WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0}, // no caption
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.exStyle);
        RECT r{300, 200, 500, 300};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, false, c.exStyle));
        const LONG top = c.border ? c.border + caption : 0;
        EXPECT_EQ(r.left, 300 - c.border);
        EXPECT_EQ(r.top, 200 - top);
        EXPECT_EQ(r.right, 500 + c.border);
        EXPECT_EQ(r.bottom, 300 + c.border);
        HWND h = cls.Create(u"t", c.style, nullptr, 0, r, c.exStyle);
        ASSERT_NE(h, nullptr);
        RECT client{};
        GetClientRect(h, &client);
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        EXPECT_EQ(client.right, 200);
        EXPECT_EQ(client.bottom, 100);
        EXPECT_EQ(origin.x, 300);
        EXPECT_EQ(origin.y, 200);
        DestroyWindow(h);
    }
    // Taking the caption away gives its room to the client area at once.
    HWND h = MakeTool();
    SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    RECT client{};
    GetClientRect(h, &client);
    EXPECT_EQ(client.bottom, 100 + caption + 2 * GetSystemMetrics(SM_CYFIXEDFRAME));
}

TEST_F(ToolCaption, HitCodesCoverTheCaptionCloseBoxEdgesAndCorners)
{
    HWND fixed = MakeTool();
    HWND sizing = MakeTool(kCaptionToolStyle | WS_THICKFRAME);
    HWND noClose = MakeTool(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    RECT w{};
    GetWindowRect(sizing, &w);
    const LONG mx = (w.left + w.right) / 2, my = (w.top + w.bottom) / 2;
    const LONG captionY = w.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSMCAPTION) / 2;
    const LONG closeX = w.right - GetSystemMetrics(SM_CXFRAME) - 2 - GetSystemMetrics(SM_CXSMSIZE) / 2;
    struct Case {
        LONG x, y;
        LRESULT code;
    } cases[] = {
        {mx, captionY, HTCAPTION},         {closeX, captionY, HTCLOSE},
        {w.left, my, HTLEFT},              {w.right - 1, my, HTRIGHT},
        {mx, w.top, HTTOP},                {mx, w.bottom - 1, HTBOTTOM},
        {w.left, w.top, HTTOPLEFT},        {w.left + 5, w.top, HTTOPLEFT}, // along the top, near the corner
        {w.right - 1, w.top + 5, HTTOPRIGHT}, {w.left + 1, w.bottom - 1, HTBOTTOMLEFT},
        {w.right - 2, w.bottom - 2, HTBOTTOMRIGHT}, {mx, my, HTCLIENT},
        {w.right, my, HTNOWHERE},
    };
    for (const Case& c : cases) EXPECT_EQ(Hit(sizing, c.x, c.y), c.code) << c.x << ", " << c.y;

    // The same window without a sizing frame: edges are plain border; without a system menu the
    // caption has no close box.
    for (HWND h : {fixed, noClose}) {
        SetWindowPos(h, nullptr, w.left, w.top, w.right - w.left, w.bottom - w.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EXPECT_EQ(Hit(fixed, w.left, my), HTBORDER);
    EXPECT_EQ(Hit(fixed, w.left, w.top), HTBORDER);
    const LONG fixedCloseX = w.right - GetSystemMetrics(SM_CXFIXEDFRAME) - 2 - GetSystemMetrics(SM_CXSMSIZE) / 2;
    EXPECT_EQ(Hit(fixed, fixedCloseX, captionY), HTCLOSE);
    EXPECT_EQ(Hit(noClose, fixedCloseX, captionY), HTCAPTION);
}

TEST_F(ToolCaption, ACaptionDragMovesTheWindowThroughTheMoveLoop)
{
    HWND h = MakeTool();
    RECT before{};
    GetWindowRect(h, &before);
    const POINT grab{(before.left + before.right) / 2, before.top + 8};
    DragAndWait(h, grab, {grab.x + 40, grab.y + 25});
    RECT after{};
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, before.left + 40);
    EXPECT_EQ(after.top, before.top + 25);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    const std::vector<Logged> seen = Log().Take();
    std::vector<UINT> order;
    for (const Logged& e : seen)
        if (e.message == WM_ENTERSIZEMOVE || e.message == WM_MOVING || e.message == WM_EXITSIZEMOVE)
            if (order.empty() || order.back() != e.message) order.push_back(e.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_MOVING, WM_EXITSIZEMOVE}));
    EXPECT_TRUE(CaptionHeard(seen, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION)));
    EXPECT_EQ(GetCapture(), nullptr);

    // WM_MOVING may change where the window goes.
    g_movingGrid = 50;
    const POINT again{(after.left + after.right) / 2, after.top + 8};
    DragAndWait(h, again, {again.x + 33, again.y});
    RECT snapped{};
    GetWindowRect(h, &snapped);
    EXPECT_EQ(snapped.left, (after.left + 33) / 50 * 50);
}

TEST_F(ToolCaption, EscapeDuringADragPutsTheWindowBack)
{
    HWND h = MakeTool();
    RECT before{};
    GetWindowRect(h, &before);
    const POINT grab{(before.left + before.right) / 2, before.top + 8};
    RECT during{};
    RunSteps(
        h,
        [&] {
            Mouse(0, grab.x, grab.y);
            Mouse(MOUSEEVENTF_LEFTDOWN, grab.x, grab.y);
        },
        {[&] { Mouse(0, grab.x - 60, grab.y + 10); },
         [&] { GetWindowRect(h, &during); },
         [&] { Tap(VK_ESCAPE); },
         [&] { Mouse(MOUSEEVENTF_LEFTUP, grab.x - 60, grab.y + 10); }});
    EXPECT_EQ(during.left, before.left - 60);
    RECT after{};
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_TRUE(CaptionHeard(Log().Take(), WM_EXITSIZEMOVE, 0));
}

TEST_F(ToolCaption, ASizingCornerDragResizesAndTheClientAreaFollows)
{
    HWND h = MakeTool(kCaptionToolStyle | WS_THICKFRAME);
    RECT before{};
    GetWindowRect(h, &before);
    const POINT grab{before.right - 1, before.bottom - 1};
    DragAndWait(h, grab, {grab.x + 30, grab.y + 20});
    RECT after{}, client{};
    GetWindowRect(h, &after);
    GetClientRect(h, &client);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right + 30);
    EXPECT_EQ(after.bottom, before.bottom + 20);
    EXPECT_EQ(client.right, 230);
    EXPECT_EQ(client.bottom, 120);
    EXPECT_TRUE(CaptionHeard(Log().Take(), WM_SIZING, WMSZ_BOTTOMRIGHT));

    // Dragged past the opposite edge, the window keeps at least its frame.
    GetWindowRect(h, &before);
    const LONG middle = (before.top + before.bottom) / 2;
    DragAndWait(h, {before.left, middle}, {before.right + 100, middle});
    GetWindowRect(h, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.right - after.left, 2 * GetSystemMetrics(SM_CXFRAME));

    // The window's own smallest tracking size holds too.
    g_minTrack = POINT{150, 80};
    SetWindowPos(h, nullptr, 300, 200, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(h, &before);
    const POINT corner{before.right - 1, before.bottom - 1};
    DragAndWait(h, corner, {corner.x - 500, corner.y - 500});
    GetWindowRect(h, &after);
    EXPECT_EQ(after.right - after.left, 150);
    EXPECT_EQ(after.bottom - after.top, 80);
}

TEST_F(ToolCaption, TheCloseBoxClosesOnlyWhenReleasedOverIt)
{
    HWND h = MakeTool();
    RECT w{};
    GetWindowRect(h, &w);
    const POINT box{w.right - GetSystemMetrics(SM_CXFIXEDFRAME) - 2 - GetSystemMetrics(SM_CXSMSIZE) / 2,
                    w.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYSMCAPTION) / 2};
    ASSERT_EQ(Hit(h, box.x, box.y), HTCLOSE);
    // Pressed, then released away from it: nothing.
    Mouse(0, box.x, box.y);
    Mouse(MOUSEEVENTF_LEFTDOWN, box.x, box.y);
    Mouse(0, box.x - 60, box.y + 40);
    Mouse(MOUSEEVENTF_LEFTUP, box.x - 60, box.y + 40);
    ASSERT_TRUE(PumpUntil([] { return GetCapture() == nullptr && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000); }));
    Drain();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(CaptionHeard(Log().Take(), WM_SYSCOMMAND, SC_CLOSE));
    // A click on it: SC_CLOSE, which closes the window.
    ClickScreen(box);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
    const std::vector<Logged> seen = Log().Take();
    EXPECT_TRUE(CaptionHeard(seen, WM_SYSCOMMAND, SC_CLOSE));
    EXPECT_TRUE(CaptionHeard(seen, WM_CLOSE, 0));
}

TEST_F(ToolCaption, ADoubleClickOnTheCaptionArrivesWithoutCsDblclksAndMovesNothing)
{
    HWND h = MakeTool();
    RECT before{};
    GetWindowRect(h, &before);
    const POINT at{(before.left + before.right) / 2, before.top + 8};
    ClickScreen(at);
    ClickScreen(at);
    ASSERT_TRUE(PumpUntil([] { return Log().Filter({WM_NCLBUTTONDBLCLK}).size() == 1; }));
    Drain();
    bool onCaption = false;
    for (const Logged& e : Log().Take())
        if (e.message == WM_NCLBUTTONDBLCLK) onCaption = e.wParam == static_cast<WPARAM>(HTCAPTION);
    EXPECT_TRUE(onCaption);
    RECT after{};
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

TEST_F(ToolCaption, TheCaptionIsDrawnWithTheActiveColourAndTheFrameAroundIt)
{
    HWND h = MakeTool();
    ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == h; }));
    UpdateWindow(h);
    const LONG border = GetSystemMetrics(SM_CXFIXEDFRAME);
    auto pixel = [&](int x, int y) {
        WindowImage image{};
        if (!GetWindowImage(h, &image) || x >= image.width || y >= image.height) return 0u;
        return image.pixels[static_cast<size_t>(y) * (static_cast<size_t>(image.stride) / 4) + static_cast<size_t>(x)] &
               0xFFFFFFu;
    };
    auto rgb = [](int index) {
        const DWORD c = GetSysColor(index);
        return static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
    };
    EXPECT_EQ(pixel(0, 40), rgb(COLOR_BTNSHADOW));
    EXPECT_EQ(pixel(1, 40), rgb(COLOR_BTNFACE));
    EXPECT_EQ(pixel(border + 1, border + 1), rgb(COLOR_ACTIVECAPTION));
    // Another window active: the caption turns inactive.
    HWND other = MakeTool();
    ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == other; }));
    EXPECT_EQ(pixel(border + 1, border + 1), rgb(COLOR_INACTIVECAPTION));
}

TEST_F(ToolCaption, AMenuBarWiderThanItsWindowWrapsToMoreRows)
{
    HMENU bar = CreateMenu();
    for (UINT id = 501; id <= 503; ++id) AppendMenuW(bar, MF_OWNERDRAW, id, nullptr);
    // Items 50 wide in a window 120 wide: two on the first row, the third below them.
    HWND plain = cls.Create(u"bar", WS_POPUP | WS_VISIBLE, nullptr, 0, {100, 100, 220, 300});
    made.push_back(plain);
    ASSERT_TRUE(SetMenu(plain, bar));
    RECT items[3];
    for (UINT i = 0; i < 3; ++i) ASSERT_TRUE(GetMenuItemRect(plain, bar, i, &items[i]));
    EXPECT_EQ(items[1].left, items[0].right);
    EXPECT_EQ(items[1].top, 100);
    EXPECT_EQ(items[2].left, 100);
    EXPECT_EQ(items[2].top, 120);
    EXPECT_EQ(items[2].bottom, 140);
    POINT origin{0, 0};
    ClientToScreen(plain, &origin);
    EXPECT_EQ(origin.y, 140);
    EXPECT_EQ(Hit(plain, 200, 130), HTMENU); // the second row, right of its item
    EXPECT_EQ(Hit(plain, 110, 141), HTCLIENT);
    // Wide enough again: one row.
    SetWindowPos(plain, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(GetMenuItemRect(plain, bar, 2, &items[2]));
    EXPECT_EQ(items[2].top, 100);
    origin = POINT{0, 0};
    ClientToScreen(plain, &origin);
    EXPECT_EQ(origin.y, 120);
    SetMenu(plain, nullptr);

    // Under a drawn caption the bar starts below it; AdjustWindowRectEx counts one row.
    HWND tool = MakeTool();
    ASSERT_TRUE(SetMenu(tool, bar));
    RECT w{}, first{};
    GetWindowRect(tool, &w);
    ASSERT_TRUE(GetMenuItemRect(tool, bar, 0, &first));
    const LONG border = GetSystemMetrics(SM_CXFIXEDFRAME), caption = GetSystemMetrics(SM_CYSMCAPTION);
    EXPECT_EQ(first.left, w.left + border);
    EXPECT_EQ(first.top, w.top + border + caption);
    EXPECT_EQ(Hit(tool, first.left + 5, first.top + 5), HTMENU);
    RECT adjusted{0, 0, 200, 100};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, kCaptionToolStyle, true, WS_EX_TOOLWINDOW));
    EXPECT_EQ(-adjusted.top, border + caption + GetSystemMetrics(SM_CYMENU));
    origin = POINT{0, 0};
    ClientToScreen(tool, &origin);
    EXPECT_EQ(origin.y, first.bottom);
    SetMenu(tool, nullptr);
    DestroyMenu(bar);
}

} // namespace
