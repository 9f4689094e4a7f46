// Tool tips of a window and the close item of its system menu.
#include "FramekitTest.h"
#include "KWSWindowBase.h"
#include "kpl/controls.h"
#include "kpl/menu.h"

using namespace kpl;

namespace {

int ToolCount(HWND tips) { return static_cast<int>(SendMessage(tips, TTM_GETTOOLCOUNT, 0, 0)); }

// Whether the tip shows once the pointer rests at client point (x, y) of `hwnd`.
bool ShowsAt(HWND tips, HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    Mouse(MOUSEEVENTF_MOVE, p.x, p.y);
    FramekitHost::Pump(GetDoubleClickTime() + 300);
    return IsWindowVisible(tips);
}

} // namespace

TEST(WindowToolTips, TwoAreasMakeTwoToolsAndRemovingDestroysTheTooltipWindow)
{
    KWSWindow* window = MakeWindow(40, 40, 300, 200);
    ASSERT_NE(window, nullptr);
    KWSWindowCoreImpl* core = CoreOf(window);
    EXPECT_EQ(core->GetToolTipWindow(), nullptr);

    const float left[] = {0, 0, 100, 50};
    ASSERT_TRUE(window->AddToolTip(u"Left", left));
    ASSERT_TRUE(window->AddToolTip(u"Whole", nullptr));
    const HWND tips = core->GetToolTipWindow();
    ASSERT_NE(tips, nullptr);
    char16_t className[64] = {};
    GetClassName(tips, className, 64);
    EXPECT_EQ(std::u16string(className), u"tooltips_class32");
    EXPECT_EQ(GetWindow(tips, GW_OWNER) != nullptr, true);
    EXPECT_EQ(ToolCount(tips), 2);

    // A second window has a tooltip window of its own.
    KWSWindow* other = MakeWindow(400, 40, 100, 100);
    ASSERT_TRUE(other->AddToolTip(u"Other", nullptr));
    EXPECT_NE(CoreOf(other)->GetToolTipWindow(), tips);
    EXPECT_EQ(ToolCount(tips), 2);

    EXPECT_TRUE(window->RemoveToolTips());
    EXPECT_EQ(core->GetToolTipWindow(), nullptr);
    EXPECT_FALSE(IsWindow(tips));
    // Areas added afterwards start a new tooltip window with only themselves.
    ASSERT_TRUE(window->AddToolTip(u"Again", left));
    ASSERT_NE(core->GetToolTipWindow(), nullptr);
    EXPECT_EQ(ToolCount(core->GetToolTipWindow()), 1);

    const HWND otherTips = CoreOf(other)->GetToolTipWindow();
    other->Release();
    window->Release();
    Drain();
    EXPECT_FALSE(IsWindow(otherTips));
}

TEST(WindowToolTips, RefreshingMovesTheAreasWithTheOrigin)
{
    class Scrolled final : public KWSWindowBase<KWSWindow> {
    public:
        Scrolled() : KWSWindowBase(KWS_CORE_NATIVE_TEXT)
        {
            Create(this, KWS_STYLE_VISIBLE, KWS_TYPE_WINDOW, u"s", 0, 0, 200, 200, 0, nullptr, true, nullptr, 0, 0, 0);
        }
        void ScrollTo(float x, float y)
        {
            m_originX = -x;
            m_originY = -y;
            RefreshToolTips();
        }
    };
    auto* window = new Scrolled;
    Drain();
    const float area[] = {10, 20, 60, 80};
    ASSERT_TRUE(window->AddToolTip(u"Area", area));
    const HWND hwnd = window->GetWindowHandle();
    EXPECT_TRUE(ShowsAt(window->GetToolTipWindow(), hwnd, 12, 22));
    EXPECT_FALSE(ShowsAt(window->GetToolTipWindow(), hwnd, 120, 150));

    // Scrolled by (5, 15): the area now begins at client (5, 5).
    KWSRunOnGuiThread([&] { window->ScrollTo(5, 15); });
    ASSERT_NE(window->GetToolTipWindow(), nullptr);
    EXPECT_EQ(ToolCount(window->GetToolTipWindow()), 1);
    EXPECT_TRUE(ShowsAt(window->GetToolTipWindow(), hwnd, 7, 7));
    EXPECT_FALSE(ShowsAt(window->GetToolTipWindow(), hwnd, 57, 70));
    window->Release();
    Drain();
}

TEST(WindowSystemMenu, TheCloseItemIsDisabledAndEnabledOnce)
{
    KWSWindow* window = MakeWindow(40, 40, 300, 200);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsCloseEnabled());
    EXPECT_FALSE(window->SetCloseEnabled(true)); // no change
    EXPECT_TRUE(window->SetCloseEnabled(false));
    EXPECT_FALSE(window->IsCloseEnabled());
    const HMENU menu = GetSystemMenu(CoreOf(window)->GetHandle(), false);
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED),
              MF_GRAYED | MF_DISABLED);
    EXPECT_FALSE(window->SetCloseEnabled(false));
    EXPECT_TRUE(window->SetCloseEnabled(true));
    EXPECT_TRUE(window->IsCloseEnabled());
    window->Release();
    Drain();
}
