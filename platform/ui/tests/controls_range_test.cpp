// Range controls and a window's own scroll bars: sliders, the "ScrollBar" control, progress bars,
// and the bars of WS_HSCROLL / WS_VSCROLL outside the client rectangle with their scroll codes.
#include "kpl/controls.h"
#include "kpl/display.h"
#include "kpl/scrollbar.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

struct Scroll {
    UINT message;
    WORD code;
    WORD position;
    bool fromControl;
    bool operator==(const Scroll&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scroll& s)
{
    return os << "{" << (s.message == WM_HSCROLL ? "H" : "V") << " code " << s.code << " pos " << s.position
              << (s.fromControl ? " ctl" : " own") << "}";
}

class Ranges : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
        Drain();
        Log().Clear();
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(const char16_t* cls, DWORD style, RECT r)
    {
        HWND h = CreateWindowEx(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr,
                                nullptr);
        EXPECT_NE(h, nullptr);
        Drain();
        Log().Clear();
        return h;
    }
    // The scroll messages `to` received, in order.
    std::vector<Scroll> Scrolls(HWND to)
    {
        std::vector<Scroll> out;
        for (const Logged& l : Log().Take())
            if (l.hwnd == to && (l.message == WM_HSCROLL || l.message == WM_VSCROLL))
                out.push_back({l.message, LOWORD(l.wParam), HIWORD(l.wParam), l.lParam != 0});
        return out;
    }

    TestClass cls{RecordingProc, "range.parent"};
    HWND parent = nullptr;
};

TEST_F(Ranges, ASliderStepsByKeysAndTellsItsParent)
{
    HWND s = Make(TRACKBAR_CLASS, TBS_HORZ, {10, 10, 210, 40});
    EXPECT_EQ(SendMessage(s, TBM_GETRANGEMAX, 0, 0), 100);
    SendMessage(s, TBM_SETPOS, TRUE, 30);
    SendMessage(s, TBM_SETPAGESIZE, 0, 10);
    struct Case {
        WPARAM key;
        int position;
        WORD code;
    } cases[] = {{VK_RIGHT, 31, TB_LINEDOWN}, {VK_LEFT, 30, TB_LINEUP}, {VK_NEXT, 40, TB_PAGEDOWN},
                 {VK_PRIOR, 30, TB_PAGEUP},   {VK_END, 100, TB_BOTTOM}, {VK_HOME, 0, TB_TOP}};
    for (const Case& c : cases) {
        SendMessage(s, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), c.position) << c.key;
        EXPECT_EQ(Scrolls(parent), (std::vector<Scroll>{{WM_HSCROLL, c.code, 0, true}, {WM_HSCROLL, TB_ENDTRACK, 0, true}}));
    }
    // Positions set by message are clamped and tell nobody.
    SendMessage(s, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), 100);
    SendMessage(s, TBM_SETRANGEMIN, TRUE, -50);
    SendMessage(s, TBM_SETPOS, TRUE, -70);
    EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), -50);
    EXPECT_TRUE(Scrolls(parent).empty());

    HWND v = Make(TRACKBAR_CLASS, TBS_VERT, {250, 10, 280, 200});
    SendMessage(v, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessage(v, TBM_GETPOS, 0, 0), 1);
    EXPECT_EQ(Scrolls(parent).front(), (Scroll{WM_VSCROLL, TB_LINEDOWN, 0, true}));
}

TEST_F(Ranges, DraggingASlidersThumbTracksThenReleasesThePosition)
{
    HWND s = Make(TRACKBAR_CLASS, TBS_HORZ, {10, 10, 210, 40});
    SendMessage(s, TBM_SETPOS, TRUE, 30);
    RECT thumb{};
    SendMessage(s, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    SendMessage(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    SendMessage(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(x + 40), static_cast<WORD>(y)));
    SendMessage(s, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(x + 40), static_cast<WORD>(y)));
    const int moved = static_cast<int>(SendMessage(s, TBM_GETPOS, 0, 0));
    EXPECT_GT(moved, 45);
    EXPECT_LT(moved, 60);
    const auto w = static_cast<WORD>(moved);
    EXPECT_EQ(Scrolls(parent), (std::vector<Scroll>{{WM_HSCROLL, TB_THUMBTRACK, w, true},
                                                    {WM_HSCROLL, TB_THUMBPOSITION, w, true},
                                                    {WM_HSCROLL, TB_ENDTRACK, 0, true}}));
    // A click beside the thumb steps by a page.
    SendMessage(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, static_cast<WORD>(y)));
    EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), moved + 20);
}

TEST_F(Ranges, TheScrollBarControlNotifiesButMovesOnlyItsThumb)
{
    HWND bar = Make(WC_SCROLLBAR, SBS_HORZ, {10, 100, 210, 117});
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 200, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, true), 91); // the last position shows a whole page
    info.nPos = -5;
    info.fMask = SIF_POS;
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, true), 0);
    info.fMask = SIF_PAGE;
    info.nPage = 500; // cut to the range
    SetScrollInfo(bar, SB_CTL, &info, false);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &info));
    EXPECT_EQ(info.nPage, 101u);
    info.nPage = 10;
    info.fMask = SIF_PAGE;
    SetScrollInfo(bar, SB_CTL, &info, false);
    SendMessage(bar, SBM_SETPOS, 50, TRUE);

    // The right arrow: the parent hears the step; the position stays until it sets one.
    SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(195, 8));
    SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(195, 8));
    EXPECT_EQ(Scrolls(parent), (std::vector<Scroll>{{WM_HSCROLL, SB_LINEDOWN, 0, true}, {WM_HSCROLL, SB_ENDSCROLL, 0, true}}));
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 50);

    // The thumb: tracking positions, then the release.
    SCROLLINFO track{sizeof track, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    const int thumbX = 17 + (200 - 34 - 16) * 50 / 91 + 4; // inside the thumb
    SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(thumbX), 8));
    SendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(thumbX + 30), 8));
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &track));
    EXPECT_GT(track.nTrackPos, 50);
    SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(thumbX + 30), 8));
    const auto t = static_cast<WORD>(track.nTrackPos);
    EXPECT_EQ(Scrolls(parent), (std::vector<Scroll>{{WM_HSCROLL, SB_THUMBTRACK, t, true},
                                                    {WM_HSCROLL, SB_THUMBPOSITION, t, true},
                                                    {WM_HSCROLL, SB_ENDSCROLL, 0, true}}));
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 50);
}

TEST_F(Ranges, ProgressBarsClampAndStep)
{
    HWND p = Make(PROGRESS_CLASS, PBS_SMOOTH, {10, 150, 210, 170});
    PBRANGE range{};
    EXPECT_EQ(SendMessage(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
    EXPECT_EQ(range.iHigh, 100);
    SendMessage(p, PBM_SETRANGE32, 10, 60);
    EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 10); // the old position was below the range
    EXPECT_EQ(SendMessage(p, PBM_SETPOS, 75, 0), 10);
    EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 60);
    SendMessage(p, PBM_SETSTEP, 5, 0);
    SendMessage(p, PBM_STEPIT, 0, 0); // past the end: from the start again
    EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 10);
    SendMessage(p, PBM_DELTAPOS, 7, 0);
    EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 17);
    EXPECT_EQ(SendMessage(p, PBM_GETRANGE, FALSE, 0), 60);
}

uint32_t PixelAt(HWND top, int x, int y)
{
    WindowImage image{};
    if (!GetWindowImage(top, &image) || !image.pixels || x >= image.width || y >= image.height) return 0xDEADBEEF;
    const auto* row = reinterpret_cast<const unsigned char*>(image.pixels) + y * image.stride;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

TEST_F(Ranges, AWindowsOwnBarsLieOutsideItsClientArea)
{
    TestClass own{RecordingProc, "range.own"};
    HWND w = own.Create(u"own", WS_CHILD | WS_VISIBLE, parent, 3, {20, 20, 220, 170});
    ASSERT_NE(w, nullptr);
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200);

    // A range with something to scroll shows the vertical bar.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 30, 0, 0};
    SetScrollInfo(w, SB_VERT, &info, true);
    EXPECT_NE(GetWindowLongPtr(w, GWL_STYLE) & WS_VSCROLL, 0);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200 - kScrollBarThickness);
    EXPECT_EQ(client.bottom, 150);
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bar));
    RECT window{};
    GetWindowRect(w, &window);
    EXPECT_EQ(bar.rcScrollBar.left, window.right - kScrollBarThickness);
    EXPECT_EQ(bar.rcScrollBar.bottom, window.bottom);
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_HSCROLL, &bar));
    EXPECT_EQ(bar.rgstate[0], STATE_SYSTEM_INVISIBLE);
    // Client coordinates start inside: the origin stays at the window's corner.
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, window.left);

    // The bar is drawn (the arrow buttons in the button-face colour) and answers hit tests.
    UpdateWindow(parent);
    UpdateWindow(w);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const uint32_t faceRgb = (static_cast<uint32_t>(GetRValue(face)) << 16) | (static_cast<uint32_t>(GetGValue(face)) << 8) | GetBValue(face);
    EXPECT_EQ(PixelAt(parent, 20 + 200 - kScrollBarThickness + 2, 22), faceRgb); // inside the up arrow's button
    EXPECT_NE(PixelAt(parent, 20 + 200 - kScrollBarThickness + 2, 20 + 75), faceRgb); // the track beside the thumb
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(window.right - 5), static_cast<WORD>(window.top + 40))),
              HTVSCROLL);
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(window.left + 5), static_cast<WORD>(window.top + 40))),
              HTCLIENT);

    // A page as long as the range leaves nothing to scroll: the bar goes; with
    // SIF_DISABLENOSCROLL it stays, disabled.
    info.fMask = SIF_PAGE;
    info.nPage = 100;
    SetScrollInfo(w, SB_VERT, &info, true);
    EXPECT_EQ(GetWindowLongPtr(w, GWL_STYLE) & WS_VSCROLL, 0);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200);
    info.fMask = SIF_PAGE | SIF_DISABLENOSCROLL;
    SetScrollInfo(w, SB_VERT, &info, true);
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bar));
    EXPECT_EQ(bar.rgstate[0], STATE_SYSTEM_UNAVAILABLE);
    DestroyWindow(w);
}

TEST_F(Ranges, ClicksAndDragsOnAWindowsOwnBarBecomeScrollMessages)
{
    TestClass own{RecordingProc, "range.own"};
    HWND w = own.Create(u"own", WS_CHILD | WS_VISIBLE, parent, 3, {20, 20, 220, 170});
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(w, SB_VERT, &info, true);
    Drain();
    RECT window{};
    GetWindowRect(w, &window);
    const int x = window.right - 8;
    Log().Clear();

    // The down arrow at the bar's bottom end.
    Mouse(MOUSEEVENTF_LEFTDOWN, x, window.bottom - 5);
    Mouse(MOUSEEVENTF_LEFTUP, x, window.bottom - 5);
    Drain();
    EXPECT_EQ(Scrolls(w), (std::vector<Scroll>{{WM_VSCROLL, SB_LINEDOWN, 0, false}, {WM_VSCROLL, SB_ENDSCROLL, 0, false}}));

    // The thumb, at the top of the track, dragged down.
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bar));
    const int thumbY = bar.rcScrollBar.top + (bar.xyThumbTop + bar.xyThumbBottom) / 2;
    Mouse(MOUSEEVENTF_LEFTDOWN, x, thumbY);
    Mouse(0, x, thumbY + 30);
    Mouse(MOUSEEVENTF_LEFTUP, x, thumbY + 30);
    Drain();
    const std::vector<Scroll> seen = Scrolls(w);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, SB_THUMBTRACK);
    EXPECT_GT(seen[0].position, 0);
    EXPECT_EQ(seen[1], (Scroll{WM_VSCROLL, SB_THUMBPOSITION, seen[0].position, false}));
    EXPECT_EQ(seen[2].code, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0); // the window moves its bar itself
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(w);
}

} // namespace
