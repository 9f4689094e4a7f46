// Static labels and buttons: clicks by mouse and keyboard, check states, radio groups, the
// default mark and owner drawing.
#include "kpl/controls.h"
#include "kpl/error.h"
#include "kpl/gdiplus.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

uint32_t Pixel(HWND top, int x, int y)
{
    WindowImage image{};
    EXPECT_TRUE(GetWindowImage(top, &image));
    if (!image.pixels || x >= image.width || y >= image.height) return 0xDEADBEEF;
    const auto* row = reinterpret_cast<const unsigned char*>(image.pixels) + y * image.stride;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

uint32_t Rgb(DWORD colorref) { return (GetRValue(colorref) << 16) | (GetGValue(colorref) << 8) | GetBValue(colorref); }

std::vector<DRAWITEMSTRUCT> g_drawItems;

// Records like RecordingProc; answers WM_DRAWITEM by filling the item red.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        g_drawItems.push_back(*dis);
        auto g = gdiplus::Graphics::FromHDC(dis->hDC);
        if (g) g->FillRectangle(0xFFFF0000, {0, 0, 1000, 1000});
        return TRUE;
    }
    return RecordingProc(h, m, w, l);
}

class Buttons : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
        Drain();
        Log().Clear();
        g_drawItems.clear();
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(const char16_t* cls, const char16_t* text, DWORD style, int id, RECT r)
    {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                              nullptr);
    }
    // The WM_COMMAND messages the parent got, as (id, code, control).
    std::vector<std::tuple<int, int, HWND>> Commands()
    {
        std::vector<std::tuple<int, int, HWND>> out;
        for (const Logged& e : Log().Take())
            if (e.hwnd == parent && e.message == WM_COMMAND)
                out.emplace_back(LOWORD(e.wParam), HIWORD(e.wParam), reinterpret_cast<HWND>(e.lParam));
        return out;
    }
    void Click(int x, int y, int upX = -1, int upY = -1)
    {
        Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
        Drain(); // the press takes the capture before the release is routed
        Mouse(MOUSEEVENTF_LEFTUP, upX < 0 ? x : upX, upY < 0 ? y : upY);
        Drain();
    }

    TestClass cls{ParentProc, "controls.parent"};
    HWND parent = nullptr;
};

TEST_F(Buttons, ClickSendsClickedWithTheIdOnlyWhenReleasedOverTheButton)
{
    HWND b = Make(WC_BUTTON, u"&OK", BS_PUSHBUTTON, 0x1234, {10, 10, 110, 40});
    ASSERT_NE(b, nullptr);
    Click(20, 20);
    EXPECT_EQ(Commands(), (std::vector<std::tuple<int, int, HWND>>{{0x1234, BN_CLICKED, b}}));
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetCapture(), nullptr);

    Click(20, 20, 200, 200); // pressed, then released elsewhere
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);

    SetWindowLongPtr(b, GWLP_ID, 0x10); // later clicks report the new id
    Click(20, 20);
    EXPECT_EQ(Commands(), (std::vector<std::tuple<int, int, HWND>>{{0x10, BN_CLICKED, b}}));
}

TEST_F(Buttons, SpaceKeyClicksTheFocusedButtonOnRelease)
{
    HWND b = Make(WC_BUTTON, u"Go", BS_PUSHBUTTON, 7, {10, 10, 110, 40});
    SetFocus(b);
    Drain();
    Log().Clear();
    Key(VK_SPACE);
    Drain();
    EXPECT_TRUE(Commands().empty());
    EXPECT_NE(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    Key(VK_SPACE, true);
    Drain();
    EXPECT_EQ(Commands(), (std::vector<std::tuple<int, int, HWND>>{{7, BN_CLICKED, b}}));
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST_F(Buttons, AutoCheckBoxFlipsAndPlainCheckBoxOnlyNotifies)
{
    HWND autoBox = Make(WC_BUTTON, u"auto", BS_AUTOCHECKBOX, 1, {10, 10, 110, 30});
    HWND plainBox = Make(WC_BUTTON, u"plain", BS_CHECKBOX, 2, {10, 40, 110, 60});
    Click(15, 20);
    EXPECT_EQ(SendMessage(autoBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(15, 20);
    EXPECT_EQ(SendMessage(autoBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Click(15, 50);
    EXPECT_EQ(SendMessage(plainBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessage(plainBox, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(plainBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[2], std::make_tuple(2, static_cast<int>(BN_CLICKED), plainBox));
    // A push button has no check state.
    HWND push = Make(WC_BUTTON, u"push", BS_PUSHBUTTON, 3, {10, 70, 110, 90});
    SendMessage(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Buttons, AutoRadioButtonUnchecksOnlyItsGroupSiblings)
{
    HWND r1 = Make(WC_BUTTON, u"a", BS_AUTORADIOBUTTON | WS_GROUP, 1, {10, 10, 110, 30});
    HWND label = Make(WC_STATIC, u"between", SS_LEFT, 9, {120, 10, 200, 30});
    HWND r2 = Make(WC_BUTTON, u"b", BS_AUTORADIOBUTTON, 2, {10, 40, 110, 60});
    HWND r3 = Make(WC_BUTTON, u"c", BS_AUTORADIOBUTTON, 3, {10, 70, 110, 90});
    HWND other = Make(WC_BUTTON, u"d", BS_AUTORADIOBUTTON | WS_GROUP, 4, {10, 100, 110, 120});
    ASSERT_TRUE(r1 && label && r2 && r3 && other);
    SendMessage(r1, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(r3, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
    Click(15, 50);
    EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(r3, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Clicking the checked one again still notifies and keeps it checked.
    Click(15, 50);
    EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Commands().size(), 2u);
}

// A group box made before the radio buttons it frames lies above them, yet a click on one of
// them reaches the button; a click on the box's own frame goes to the parent.
TEST_F(Buttons, AClickPassesThroughAGroupBoxToTheRadioButtonItFrames)
{
    HWND box = Make(WC_BUTTON, u"Correct answer", BS_GROUPBOX, 7, {5, 5, 200, 100});
    HWND a = Make(WC_BUTTON, u"A", BS_AUTORADIOBUTTON | WS_GROUP, 1, {15, 25, 110, 45});
    HWND b = Make(WC_BUTTON, u"B", BS_AUTORADIOBUTTON, 2, {15, 55, 110, 75});
    ASSERT_TRUE(box && a && b);
    Click(20, 65);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(WindowFromPoint(POINT{20, 65}), b);
    EXPECT_EQ(WindowFromPoint(POINT{150, 90}), parent);
    // Made into a push button, the former box takes the clicks over its area again.
    SendMessage(box, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{20, 35}), box);
}

TEST_F(Buttons, SetStyleMakesTheDefaultMarkAndTheDialogCode)
{
    HWND b = Make(WC_BUTTON, u"OK", BS_PUSHBUTTON, 1, {10, 10, 110, 40});
    UpdateWindow(b);
    EXPECT_EQ(Pixel(parent, 10, 10), Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_UNDEFPUSHBUTTON);

    SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    UpdateWindow(b);
    EXPECT_EQ(GetWindowLongPtr(b, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));
    EXPECT_NE(GetWindowLongPtr(b, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(Pixel(parent, 10, 10), 0x404040u);
}

TEST_F(Buttons, OwnerDrawnButtonAsksItsParentToDrawAlsoWhenPrinted)
{
    HWND b = Make(WC_BUTTON, u"", BS_OWNERDRAW, 0x55, {10, 10, 60, 40});
    UpdateWindow(b);
    ASSERT_FALSE(g_drawItems.empty());
    const DRAWITEMSTRUCT first = g_drawItems.back();
    EXPECT_EQ(first.CtlType, ODT_BUTTON);
    EXPECT_EQ(first.CtlID, 0x55u);
    EXPECT_EQ(first.hwndItem, b);
    EXPECT_EQ(first.rcItem.right, 50);
    EXPECT_EQ(first.rcItem.bottom, 30);
    EXPECT_EQ(first.itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(Pixel(parent, 12, 12), 0xFF0000u);

    // WM_PRINT into a memory DC goes through WM_DRAWITEM on that DC.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 50;
    bi.bmiHeader.biHeight = -30;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(mem, bmp);
    g_drawItems.clear();
    SendMessage(b, WM_PRINT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    ASSERT_EQ(g_drawItems.size(), 1u);
    EXPECT_EQ(g_drawItems[0].hDC, mem);
    EXPECT_EQ(static_cast<const uint32_t*>(bits)[0] & 0xFFFFFF, 0xFF0000u);
    DeleteDC(mem);
    DeleteObject(bmp);

    // Pressed: the parent draws it selected.
    g_drawItems.clear();
    Mouse(MOUSEEVENTF_LEFTDOWN, 20, 20);
    Drain();
    UpdateWindow(b);
    ASSERT_FALSE(g_drawItems.empty());
    EXPECT_NE(g_drawItems.back().itemState & ODS_SELECTED, 0u);
    Mouse(MOUSEEVENTF_LEFTUP, 20, 20);
    Drain();
}

TEST_F(Buttons, UnsupportedTypesAreRefusedLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HWND made = nullptr;
    EXPECT_DEBUG_DEATH(made = Make(WC_BUTTON, u"3", BS_AUTO3STATE, 1, {0, 0, 10, 10}), "unsupported");
    EXPECT_EQ(made, nullptr);
    EXPECT_DEBUG_DEATH(made = Make(WC_STATIC, u"i", 0x3 /* SS_ICON */, 1, {0, 0, 10, 10}), "unsupported");
    EXPECT_EQ(made, nullptr);
}

TEST_F(Buttons, StaticLabelAlignsItsTextAndNotifiesClicksOnlyWhenAsked)
{
    HWND left = Make(WC_STATIC, u"WWWW", SS_LEFT, 1, {0, 100, 200, 130});
    HWND right = Make(WC_STATIC, u"WWWW", SS_RIGHT | SS_NOTIFY, 2, {0, 140, 200, 170});
    UpdateWindow(left);
    UpdateWindow(right);
    auto inked = [&](int x0, int x1, int y0, int y1) {
        const uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Pixel(parent, x, y) != face) return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 20, 100, 130));
    EXPECT_FALSE(inked(180, 200, 100, 130));
    EXPECT_FALSE(inked(0, 20, 140, 170));
    EXPECT_TRUE(inked(180, 200, 140, 170));
    Log().Clear();
    Click(5, 110);
    Click(190, 150);
    EXPECT_EQ(Commands(), (std::vector<std::tuple<int, int, HWND>>{{2, STN_CLICKED, right}}));
}

} // namespace
