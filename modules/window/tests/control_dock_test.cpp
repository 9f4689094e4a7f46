// Dock windows: their strips in the owner's layout beside status and tool bars, floating and
// docking again, the grip's lines and its drag with limits and Esc.
#include "FramekitTest.h"
#include "KWSDockWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "kpl/display.h"
#include "kpl/statusbar.h"
#include "kws/KWSDockWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

using namespace kpl;

namespace {

struct DockFixture : ::testing::Test {
    void SetUp() override
    {
        owner = MakeWindow(100, 100, 500, 300);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override
    {
        for (KWSWindow* w : made) w->Release();
        if (owner != nullptr) owner->Release();
        Drain();
    }
    KWSDockWindow* MakeDock(uint32_t style, float width, float height, uint32_t side, uint32_t allowed)
    {
        KWSWindow* window = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateDockWindow(u"Panel", style | KWS_STYLE_VISIBLE, 0, 0, width, height,
                                                                side, allowed, owner, &window));
        if (window == nullptr) return nullptr;
        made.push_back(window);
        Drain();
        KWSDockWindow* dock = nullptr;
        EXPECT_TRUE(window->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&dock)));
        if (dock != nullptr) dock->Release(); // borrowed: `made` holds it
        return dock;
    }
    RECT InFrame(HWND hwnd) { return RectInFrame(owner, hwnd); }
    RECT Inner() { return InFrame(CoreOf(owner)->GetWindowHandle()); }
    float OuterHeight(KWSWindow* w)
    {
        float width = 0, height = 0;
        w->GetSize(&width, &height);
        return height;
    }

    KWSWindow* owner = nullptr;
    std::vector<KWSWindow*> made;
};

TEST_F(DockFixture, StatusBarThenTopToolBarThenLeftDockThenTheInnerWindow)
{
    KWSStatusBarWindow* status = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &status));
    made.push_back(status);
    KWSToolBarWindow* tools = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateToolBarWindow(u"tools", KWS_STYLE_VISIBLE, 0, 0, KWS_DOCK_TOP, owner,
                                                               KWS_DOCK_TOP | KWS_DOCK_FLOATING, &tools));
    made.push_back(tools);
    KWSDockWindow* dock = MakeDock(0, 120, 50, KWS_DOCK_LEFT, KWS_DOCK_LEFT | KWS_DOCK_FLOATING);
    ASSERT_NE(dock, nullptr);
    float toolWidth = 0, toolHeight = 0;
    tools->GetIdealSize(&toolWidth, &toolHeight);
    const auto top = static_cast<LONG>(toolHeight);
    const LONG bottom = 300 - kStatusBarHeight;

    EXPECT_EQ(InFrame(CoreOf(status)->GetHandle()).top, bottom);
    const RECT bar = InFrame(CoreOf(tools)->GetHandle());
    EXPECT_EQ(bar.right - bar.left, 500);
    EXPECT_EQ(bar.bottom, top);
    const RECT left = InFrame(CoreOf(dock)->GetHandle());
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(left.right, 120);
    EXPECT_EQ(left.top, top);
    EXPECT_EQ(left.bottom, bottom);
    const RECT inner = Inner();
    EXPECT_EQ(inner.left, 120);
    EXPECT_EQ(inner.top, top);
    EXPECT_EQ(inner.right, 500);
    EXPECT_EQ(inner.bottom, bottom);

    // A hidden dock leaves no strip; shown, it has it again.
    ASSERT_TRUE(dock->SetVisible(false));
    EXPECT_EQ(Inner().left, 0);
    ASSERT_TRUE(dock->SetVisible(true));
    EXPECT_EQ(Inner().left, 120);
    EXPECT_FALSE(dock->SetPosition(10, 10)); // a docked dock does not move
}

// A frame built hidden, as a program builds its main window before showing it: the bar shown
// meanwhile still takes its strip, and the dock ends above it.
TEST_F(DockFixture, AFrameBuiltHiddenLeavesItsShownStatusBarItsStrip)
{
    ASSERT_TRUE(owner->SetVisible(false));
    Drain();
    KWSStatusBarWindow* status = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &status));
    made.push_back(status);
    KWSDockWindow* dock = MakeDock(0, 120, 50, KWS_DOCK_RIGHT, KWS_DOCK_RIGHT | KWS_DOCK_FLOATING);
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(owner->SetVisible(true));
    Drain();
    const LONG bottom = 300 - kStatusBarHeight;
    EXPECT_EQ(InFrame(CoreOf(status)->GetHandle()).top, bottom);
    EXPECT_EQ(InFrame(CoreOf(dock)->GetHandle()).bottom, bottom);
    EXPECT_EQ(Inner().bottom, bottom);
}

TEST_F(DockFixture, ATopDockFloatsWithItsClientSizeAndItsCaptionDocksItAgain)
{
    KWSDockWindow* dock = MakeDock(0, 200, 60, KWS_DOCK_TOP, KWS_DOCK_TOP | KWS_DOCK_FLOATING);
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetType(), KWS_TYPE_DOCK);
    EXPECT_EQ(dock->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    const RECT strip = InFrame(CoreOf(dock)->GetHandle());
    EXPECT_EQ(strip.right - strip.left, 500);
    EXPECT_EQ(strip.bottom - strip.top, 60);
    float cw = 0, ch = 0;
    dock->GetClientSize(&cw, &ch);
    EXPECT_EQ(ch, 60 - 1); // the 1 px grip of a dock that is not resizable

    EXPECT_FALSE(dock->SetDockState(KWS_DOCK_LEFT, nullptr));
    EXPECT_FALSE(dock->SetDockState(KWS_DOCK_TOP, nullptr)); // the current side
    RECT before{};
    GetWindowRect(CoreOf(dock)->GetHandle(), &before);
    ASSERT_TRUE(dock->SetDockState(KWS_DOCK_FLOATING, nullptr));
    Drain();
    const HWND outer = CoreOf(dock)->GetHandle();
    EXPECT_NE(static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE)) & WS_CAPTION, 0u);
    RECT after{};
    GetWindowRect(outer, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    float fw = 0, fh = 0;
    dock->GetClientSize(&fw, &fh);
    EXPECT_EQ(fw, cw);
    EXPECT_EQ(fh, ch);
    EXPECT_EQ(Inner().top, 0);
    EXPECT_FALSE(dock->SetDockState(KWS_DOCK_FLOATING, nullptr));

    SendMessage(outer, WM_NCLBUTTONDBLCLK, 2 /* HTCAPTION */, 0);
    Drain();
    EXPECT_EQ(dock->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    EXPECT_EQ(Inner().top, 60);

    // Closed from its system menu while floating, it hides and keeps its place.
    ASSERT_TRUE(dock->SetDockState(KWS_DOCK_FLOATING, nullptr));
    SendMessage(outer, WM_SYSCOMMAND, SC_CLOSE, 0);
    Drain();
    EXPECT_TRUE(IsWindow(outer));
    EXPECT_FALSE(dock->IsVisible());
    ASSERT_TRUE(dock->SetVisible(true));
    EXPECT_EQ(dock->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
}

TEST_F(DockFixture, TheGripIsShadowFaceFaceShadowWhenResizableAndOneShadowLineOtherwise)
{
    for (bool resizable : {true, false}) {
        SCOPED_TRACE(resizable);
        KWSDockWindow* dock = MakeDock(resizable ? KWS_DOCK_RESIZABLE : 0, 100, 50, KWS_DOCK_LEFT, KWS_DOCK_LEFT);
        ASSERT_NE(dock, nullptr);
        ASSERT_TRUE(owner->Redraw(KWS_REDRAW_NOW, nullptr));
        Drain();
        WindowImage image{};
        ASSERT_TRUE(GetWindowImage(CoreOf(owner)->GetFrameHandle(), &image));
        const RECT at = InFrame(CoreOf(dock)->GetHandle());
        const auto pixel = [&](LONG x) {
            return image.pixels[static_cast<size_t>(150) * (image.stride / 4) + static_cast<size_t>(x)];
        };
        const uint32_t shadow = KWSSystemColorArgb(COLOR_BTNSHADOW), face = KWSSystemColorArgb(COLOR_BTNFACE);
        if (resizable) {
            EXPECT_EQ(pixel(at.right - 4), shadow);
            EXPECT_EQ(pixel(at.right - 3), face);
            EXPECT_EQ(pixel(at.right - 2), face);
            EXPECT_EQ(pixel(at.right - 1), shadow);
        } else {
            EXPECT_EQ(pixel(at.right - 1), shadow);
        }
        made.back()->Release();
        made.pop_back();
        Drain();
    }
}

TEST_F(DockFixture, DraggingABottomGripResizesWithinTheLimitsAndEscRestores)
{
    KWSDockWindow* dock = MakeDock(KWS_DOCK_RESIZABLE, 200, 100, KWS_DOCK_BOTTOM, KWS_DOCK_BOTTOM);
    ASSERT_NE(dock, nullptr);
    auto* impl = dynamic_cast<KWSDockWindowImpl*>(static_cast<KWSWindow*>(dock));
    ASSERT_NE(impl, nullptr);
    ASSERT_EQ(OuterHeight(dock), 100);
    // The grip is the dock's top 4 px: screen y 100 + 200 .. 100 + 204.
    // Each press at another x, so that no two make a double click.
    int x = 120;
    const auto drag = [&](int fromY, int toY, bool release) {
        x += 60;
        Mouse(0, x, fromY);
        Mouse(MOUSEEVENTF_LEFTDOWN, x, fromY);
        Drain();
        Mouse(0, x, toY);
        Drain();
        if (release) {
            Mouse(MOUSEEVENTF_LEFTUP, x, toY);
            Drain();
        }
    };
    drag(301, 281, true);
    EXPECT_EQ(OuterHeight(dock), 120);
    EXPECT_EQ(Inner().bottom, 300 - 120);

    // Down to the bottom: the height stops at 4, or at a larger minimum.
    drag(100 + 180 + 1, 399, true);
    EXPECT_EQ(OuterHeight(dock), 4);
    ASSERT_TRUE(dock->SetMinimumSize(0, 10));
    ASSERT_TRUE(dock->SetSize(200, 100));
    EXPECT_EQ(OuterHeight(dock), 100);
    drag(301, 399, true);
    EXPECT_EQ(OuterHeight(dock), 10);

    // Esc during a drag gives back the height from before the press.
    ASSERT_TRUE(dock->SetSize(200, 100));
    drag(301, 251, false);
    EXPECT_TRUE(impl->IsDragging());
    EXPECT_EQ(OuterHeight(dock), 150);
    Key(VK_ESCAPE);
    Key(VK_ESCAPE, true);
    Drain();
    EXPECT_FALSE(impl->IsDragging());
    EXPECT_EQ(OuterHeight(dock), 100);
    Mouse(MOUSEEVENTF_LEFTUP, x, 251);
    Drain();
    EXPECT_EQ(OuterHeight(dock), 100);
}

} // namespace

namespace {

TEST_F(DockFixture, ATopGripFollowsThePointerDownwards)
{
    KWSDockWindow* dock = MakeDock(KWS_DOCK_RESIZABLE, 200, 100, KWS_DOCK_TOP, KWS_DOCK_TOP);
    ASSERT_NE(dock, nullptr);
    // The grip is the dock's bottom 4 px: screen y 196 .. 200.
    Mouse(0, 150, 197);
    Mouse(MOUSEEVENTF_LEFTDOWN, 150, 197);
    Drain();
    Mouse(0, 150, 227);
    Mouse(MOUSEEVENTF_LEFTUP, 150, 227);
    Drain();
    EXPECT_EQ(OuterHeight(dock), 130);
    EXPECT_EQ(Inner().top, 130);
}

} // namespace
