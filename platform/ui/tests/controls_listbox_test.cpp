// List boxes: lines and item data, single and multiple selection, and the selection changes
// the user makes by key and mouse, which alone are notified.
#include "kpl/controls.h"
#include "kpl/error.h"
#include "kpl/scrollbar.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

class ListBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD style, std::initializer_list<const char16_t*> lines)
    {
        HWND lb = CreateWindowEx(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, 10, 10, 150, 100, parent,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(42)), nullptr, nullptr);
        EXPECT_NE(lb, nullptr);
        for (const char16_t* l : lines) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l));
        Drain();
        Log().Clear();
        return lb;
    }
    std::u16string Text(HWND lb, int i)
    {
        const LRESULT n = SendMessage(lb, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (n < 0) return u"<err>";
        std::u16string s(static_cast<size_t>(n) + 1, u'\0');
        EXPECT_EQ(SendMessage(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data())), n);
        s.resize(static_cast<size_t>(n));
        return s;
    }
    int SelChanges()
    {
        int n = 0;
        for (const Logged& e : Log().Take())
            if (e.hwnd == parent && e.message == WM_COMMAND && e.wParam == MAKEWPARAM(42, LBN_SELCHANGE)) ++n;
        return n;
    }

    TestClass cls{RecordingProc, "listbox.parent"};
    HWND parent = nullptr;
};

TEST_F(ListBoxes, LinesItemDataAndIndexesFollowInsertsAndDeletes)
{
    HWND lb = Make(LBS_NOTIFY, {u"alpha", u"beta", u"gamma"});
    EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"delta")), 3);
    EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"first")), 0);
    EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"last")), 5);
    EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(Text(lb, 0), u"first");
    EXPECT_EQ(Text(lb, 1), u"alpha");
    EXPECT_EQ(Text(lb, 9), u"<err>");

    EXPECT_EQ(SendMessage(lb, LB_SETITEMDATA, 2, 0x7777), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 2, 0), 0x7777);
    EXPECT_EQ(SendMessage(lb, LB_SETITEMDATA, 6, 1), LB_ERR);

    SendMessage(lb, LB_SETCURSEL, 3, 0); // gamma
    EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 1, 0), 5);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2); // still gamma, one place up
    EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 1, 0), 0x7777);
    EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 2, 0), 4);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR); // the selected line went
    EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 4, 0), LB_ERR);

    EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"DEL")), 2);
    EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"del")), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, 2, reinterpret_cast<LPARAM>(u"FIRST")), 0); // wraps around
    SendMessage(lb, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SelChanges(), 0); // nothing the program does is notified
}

TEST_F(ListBoxes, KeysAndClicksChangeTheSingleSelectionAndNotifyOnce)
{
    HWND lb = Make(LBS_NOTIFY, {u"a", u"b", u"c"});
    SetFocus(lb);
    Drain();
    Log().Clear();
    Tap(VK_DOWN); // nothing selected yet: the first line
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SelChanges(), 1);
    Tap(VK_DOWN);
    Tap(VK_DOWN);
    Tap(VK_DOWN); // stays on the last line: no change, no notification
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SelChanges(), 2);
    Tap(VK_HOME);
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SelChanges(), 1);

    RECT r{};
    ASSERT_EQ(SendMessage(lb, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 1);
    const int x = 10 + (r.left + r.right) / 2, y = 10 + (r.top + r.bottom) / 2;
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SelChanges(), 1);
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), LB_ERR);

    // Without LBS_NOTIFY the selection still moves, silently.
    HWND quiet = Make(0, {u"a", u"b"});
    SetFocus(quiet);
    Drain();
    Log().Clear();
    Tap(VK_DOWN);
    Drain();
    EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SelChanges(), 0);
}

TEST_F(ListBoxes, MultipleSelectionTogglesLines)
{
    HWND lb = Make(LBS_NOTIFY | LBS_MULTIPLESEL, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
    EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 1, 0), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 5), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 7), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 8), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 2);
    int items[4] = {-1, -1, -1, -1};
    EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 5);
    EXPECT_EQ(items[1], 7);
    EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1); // never beyond the buffer

    SetFocus(lb);
    Drain();
    Log().Clear();
    Tap(VK_DOWN); // moves the caret only
    Tap(VK_SPACE);
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETCARETINDEX, 0, 0), 1);
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(SelChanges(), 1);
    Tap(VK_SPACE);
    Drain();
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 1, 0), 0);
    SendMessage(lb, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 0);
}

TEST_F(ListBoxes, KeepsTheCaretLineInViewAndDrawsTheSelection)
{
    HWND lb = Make(LBS_NOTIFY, {});
    for (int i = 0; i < 30; ++i) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"line"));
    SetFocus(lb);
    Tap(VK_END);
    Drain();
    const LRESULT top = SendMessage(lb, LB_GETTOPINDEX, 0, 0);
    const LRESULT h = SendMessage(lb, LB_GETITEMHEIGHT, 0, 0);
    EXPECT_GT(top, 0);
    EXPECT_LE((29 - top + 1) * h, 100);
    UpdateWindow(lb);
    RECT r{};
    SendMessage(lb, LB_GETITEMRECT, 29, reinterpret_cast<LPARAM>(&r));
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(parent, &image));
    const uint32_t px = image.pixels[(10 + r.top + 1) * image.stride / 4 + 10 + r.right - 3] & 0xFFFFFF;
    const DWORD hl = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(px, (uint32_t{GetRValue(hl)} << 16) | (uint32_t{GetGValue(hl)} << 8) | GetBValue(hl));
}

} // namespace

namespace {

TEST_F(ListBoxes, TheOwnBarShowsWhileTheLinesDoNotFitAndScrollsTheList)
{
    HWND lb = Make(0, {u"a", u"b", u"c"});
    EXPECT_EQ(GetWindowLongPtr(lb, GWL_STYLE) & WS_VSCROLL, 0);
    RECT client{};
    GetClientRect(lb, &client);
    EXPECT_EQ(client.right, 150);
    for (int i = 0; i < 10; ++i) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"more"));
    EXPECT_NE(GetWindowLongPtr(lb, GWL_STYLE) & WS_VSCROLL, 0);
    GetClientRect(lb, &client);
    EXPECT_EQ(client.right, 150 - kScrollBarThickness);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(lb, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 12);
    EXPECT_EQ(info.nPage, static_cast<UINT>(100 / SendMessage(lb, LB_GETITEMHEIGHT, 0, 0)));
    SendMessage(lb, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(lb, SB_VERT), 1);
    SendMessage(lb, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 13 - static_cast<int>(info.nPage));
    SendMessage(lb, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(GetWindowLongPtr(lb, GWL_STYLE) & WS_VSCROLL, 0);
}

// The first line never leaves empty rows below the last: not when the selection is brought into
// view, nor when the list grows taller (a drop-down's list selects before it is sized), nor when
// lines go.
TEST_F(ListBoxes, TheLastPageStaysFull)
{
    HWND lb = Make(0, {});
    for (int i = 0; i < 12; ++i) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"line"));
    const int h = static_cast<int>(SendMessage(lb, LB_GETITEMHEIGHT, 0, 0));
    SetWindowPos(lb, nullptr, 0, 0, 150, h, SWP_NOMOVE | SWP_NOZORDER);
    SendMessage(lb, LB_SETCURSEL, 11, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 11);
    SetWindowPos(lb, nullptr, 0, 0, 150, 8 * h, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 12 - 8) << "rows left empty after a resize";
    SendMessage(lb, LB_SETCURSEL, 11, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 4);
    EXPECT_EQ(SendMessage(lb, LB_SETTOPINDEX, 10, 0), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 4) << "scrolled past the last page";
    SendMessage(lb, LB_DELETESTRING, 0, 0);
    SendMessage(lb, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 2) << "rows left empty after lines went";
}

} // namespace
