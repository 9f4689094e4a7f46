// Tooltips on the virtual clock: a tool's text shows after the initial delay, moves with the
// tool under the pointer, and goes when the pointer leaves, on a click or after auto-pop.
#include "kpl/controls.h"
#include "kpl/error.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

class ToolTips : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetVirtualClock(true);
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        button = CreateWindowEx(0, WC_BUTTON, u"B", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, parent, nullptr, nullptr,
                                nullptr);
        tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr,
                             nullptr);
        ASSERT_TRUE(parent && button && tip);
        Drain();
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        SetVirtualClock(false);
    }

    bool AddTool(UINT flags, UINT_PTR id, RECT r, const char16_t* text, UINT size = sizeof(TOOLINFOW))
    {
        TOOLINFOW ti{};
        ti.cbSize = size;
        ti.uFlags = flags;
        ti.hwnd = parent;
        ti.uId = id;
        ti.rect = r;
        ti.lpszText = const_cast<char16_t*>(text);
        return SendMessage(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    }
    void MoveTo(int x, int y)
    {
        Mouse(0, x, y);
        Drain();
    }
    void Wait(uint32_t ms)
    {
        AdvanceVirtualClock(ms);
        Drain();
    }
    // The text shown, or "" while hidden.
    std::u16string Shown()
    {
        if (!IsWindowVisible(tip)) return u"";
        char16_t buffer[64] = {};
        GetWindowText(tip, buffer, 64);
        return buffer;
    }

    TestClass cls{RecordingProc, "tooltip.parent"};
    HWND parent = nullptr, button = nullptr, tip = nullptr;
};

TEST_F(ToolTips, ShowsTheToolUnderThePointerAfterTheInitialDelay)
{
    ASSERT_TRUE(AddTool(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(button), {}, u"Save"));
    ASSERT_TRUE(AddTool(TTF_SUBCLASS, 5, {200, 0, 300, 100}, u"Area", TTTOOLINFOW_V1_SIZE));
    EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), static_cast<LRESULT>(GetDoubleClickTime()));

    MoveTo(20, 20);
    Wait(GetDoubleClickTime() - 1);
    EXPECT_EQ(Shown(), u"");
    MoveTo(25, 22); // moving within the tool does not restart the delay
    Wait(1);
    EXPECT_EQ(Shown(), u"Save");
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_GE(r.top, 22); // below the pointer
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(tip, &image));
    bool ink = false;
    for (int y = 2; y < image.height - 2 && !ink; ++y)
        for (int x = 2; x < image.width - 2 && !ink; ++x)
            ink = (image.pixels[y * image.stride / 4 + x] & 0xFFFFFF) != 0xFFFFE1;
    EXPECT_TRUE(ink) << "the text is drawn";

    MoveTo(250, 50); // the area tool of the parent window
    EXPECT_EQ(Shown(), u"");
    Wait(GetDoubleClickTime() / 5); // the reshow delay follows a shown tip
    EXPECT_EQ(Shown(), u"Area");

    MoveTo(350, 250); // no tool here
    EXPECT_EQ(Shown(), u"");
    Wait(5000);
    EXPECT_EQ(Shown(), u"");
}

TEST_F(ToolTips, AutoPopClickAndRemovalHideIt)
{
    ASSERT_TRUE(AddTool(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(button), {}, u"Save"));
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 100);
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 1000);
    MoveTo(20, 20);
    Wait(100);
    EXPECT_EQ(Shown(), u"Save");
    Wait(1000);
    EXPECT_EQ(Shown(), u""); // auto-pop
    Wait(5000);
    EXPECT_EQ(Shown(), u""); // and not again while the pointer stays

    MoveTo(300, 200);
    MoveTo(20, 20);
    Wait(100);
    EXPECT_EQ(Shown(), u"Save");
    Mouse(MOUSEEVENTF_LEFTDOWN, 20, 20);
    Drain();
    EXPECT_EQ(Shown(), u"");
    Mouse(MOUSEEVENTF_LEFTUP, 20, 20);
    Drain();

    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(button);
    SendMessage(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    MoveTo(300, 200);
    MoveTo(20, 20);
    Wait(1000);
    EXPECT_EQ(Shown(), u"");
}

TEST_F(ToolTips, ToolsWithoutSubclassOnlyLearnOfTheMouseByRelay)
{
    ASSERT_TRUE(AddTool(0, 7, {200, 0, 300, 100}, u"Relayed"));
    MoveTo(250, 50);
    Wait(1000);
    EXPECT_EQ(Shown(), u"");
    MSG msg{parent, WM_MOUSEMOVE, 0, MAKELPARAM(250, 50), 0, {250, 50}};
    SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    Wait(GetDoubleClickTime());
    EXPECT_EQ(Shown(), u"Relayed");
}

TEST_F(ToolTips, RefusesMalformedTools)
{
    EXPECT_FALSE(AddTool(TTF_SUBCLASS, 1, {0, 0, 10, 10}, u"x", 12));
    EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

} // namespace
