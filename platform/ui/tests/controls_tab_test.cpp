// The tab control: tabs by index, the current tab and its notifications, the display area of
// TCM_ADJUSTRECT on each side, and pictures removed from its image list.
#include "kpl/tabcontrol.h"
#include "kpl/display.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

std::vector<UINT> g_codes;
bool g_refuse = false;

LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(l);
        g_codes.push_back(hdr->code);
        return hdr->code == TCN_SELCHANGING && g_refuse ? 1 : 0;
    }
    return DefWindowProc(h, m, w, l);
}

class Tabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 500, 400}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
        g_codes.clear();
        g_refuse = false;
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD style)
    {
        HWND h = CreateWindowEx(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | TCS_MULTILINE | style, 20, 20, 300, 200,
                                parent, nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }
    int Insert(HWND tab, int at, const char16_t* text, int image = -1, LPARAM data = 0)
    {
        TCITEMW item{TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM, 0, 0, const_cast<char16_t*>(text), 0, image, data};
        return static_cast<int>(SendMessage(tab, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)));
    }
    std::u16string Text(HWND tab, int index)
    {
        char16_t buffer[32] = {};
        TCITEMW item{TCIF_TEXT, 0, 0, buffer, 32, 0, 0};
        return SendMessage(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) ? buffer : u"<none>";
    }
    int Image(HWND tab, int index)
    {
        TCITEMW item{TCIF_IMAGE, 0, 0, nullptr, 0, 0, 0};
        SendMessage(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }

    TestClass cls{ParentProc, "tab.parent"};
    HWND parent = nullptr;
};

} // namespace

TEST_F(Tabs, TabsGoInByIndexAndTheFirstBecomesCurrent)
{
    HWND tab = Make(0);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(Insert(tab, 0, u"B"), 0);
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Insert(tab, 0, u"A"), 0);
    EXPECT_EQ(Insert(tab, 9, u"C", -1, 77), 2) << "past the end appends";
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1) << "the current tab moved along";
    EXPECT_EQ(Text(tab, 0) + Text(tab, 1) + Text(tab, 2), u"ABC");
    TCITEMW item{TCIF_PARAM, 0, 0, nullptr, 0, 0, 0};
    ASSERT_TRUE(SendMessage(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 77);
    EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 2, 0), 1);
    EXPECT_EQ(SendMessage(tab, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_TRUE(SendMessage(tab, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), -1) << "the current tab went";
    EXPECT_FALSE(SendMessage(tab, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_TRUE(g_codes.empty()) << "messages tell the parent nothing";
}

TEST_F(Tabs, AClickPicksATabUnlessTheParentRefuses)
{
    HWND tab = Make(0);
    Insert(tab, 0, u"First");
    Insert(tab, 1, u"Second");
    RECT r{};
    ASSERT_TRUE(SendMessage(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
    const int x = 20 + (r.left + r.right) / 2, y = 20 + (r.top + r.bottom) / 2;
    TCHITTESTINFO hit{{x - 20, y - 20}, 0};
    EXPECT_EQ(SendMessage(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);

    g_refuse = true;
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    Drain();
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(g_codes, std::vector<UINT>{TCN_SELCHANGING});
    g_codes.clear();
    g_refuse = false;
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    Drain();
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    g_codes.clear();
    Tap(VK_LEFT);
    Drain();
    EXPECT_EQ(SendMessage(tab, TCM_GETCURSEL, 0, 0), 0) << "the arrow keys move between tabs";
}

TEST_F(Tabs, TheDisplayAreaLiesInsideOnTheTabsOppositeSide)
{
    struct Case {
        DWORD style;
        const char* side;
    } cases[] = {{0, "top"}, {TCS_BOTTOM, "bottom"}, {TCS_VERTICAL, "left"}};
    for (const Case& c : cases) {
        HWND tab = Make(c.style);
        Insert(tab, 0, u"Page one");
        RECT area{0, 0, 300, 200};
        SendMessage(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        RECT tabRect{};
        SendMessage(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tabRect));
        EXPECT_FALSE(area.left < tabRect.right && tabRect.left < area.right && area.top < tabRect.bottom &&
                     tabRect.top < area.bottom)
            << c.side << ": the tab and the display area do not meet";
        const std::string side = c.side;
        const bool beyond = side == "top"      ? area.top >= tabRect.bottom
                            : side == "bottom" ? area.bottom <= tabRect.top
                                               : area.left >= tabRect.right;
        EXPECT_TRUE(beyond) << side;
        // "Larger" gives back the window rectangle.
        SendMessage(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
        EXPECT_EQ(area.left, 0) << c.side;
        EXPECT_EQ(area.top, 0) << c.side;
        EXPECT_EQ(area.right, 300) << c.side;
        EXPECT_EQ(area.bottom, 200) << c.side;
        DestroyWindow(tab);
    }
}

TEST_F(Tabs, RemovingAPictureRenumbersTheTabsAfterIt)
{
    HWND tab = Make(0);
    Insert(tab, 0, u"a", 0);
    Insert(tab, 1, u"b", 1);
    Insert(tab, 2, u"c", 2);
    SendMessage(tab, TCM_REMOVEIMAGE, 1, 0);
    EXPECT_EQ(Image(tab, 0), 0);
    EXPECT_EQ(Image(tab, 1), -1);
    EXPECT_EQ(Image(tab, 2), 1);
}
