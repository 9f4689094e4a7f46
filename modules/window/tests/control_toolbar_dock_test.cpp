// Tool bars docked along their owner's edges and floating: the strip the owner's layout gives a
// docked bar beside a status bar, hiding and showing, double clicks and the system menu's close.
#include "FramekitTest.h"
#include "KWSModuleHelpers.h"
#include "KWSToolBarWindowImpl.h"
#include "kpl/display.h"
#include "kpl/frame.h"
#include "kpl/monitor.h"
#include "kpl/statusbar.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

using namespace kpl;

namespace {

struct DockedToolBar : ::testing::Test {
    void SetUp() override
    {
        owner = MakeWindow(100, 100, 500, 300);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override
    {
        for (KWSToolBarWindow* bar : bars) bar->Release();
        if (status != nullptr) status->Release();
        if (owner != nullptr) owner->Release();
        Drain();
    }
    KWSToolBarWindow* MakeBar(uint32_t dockState, uint32_t allowed, uint32_t style = KWS_STYLE_VISIBLE)
    {
        KWSToolBarWindow* bar = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateToolBarWindow(u"tools", style, 300, 300, dockState, owner, allowed,
                                                                   &bar));
        if (bar != nullptr) bars.push_back(bar);
        Drain();
        return bar;
    }
    RECT InFrame(HWND hwnd) { return RectInFrame(owner, hwnd); }
    RECT Inner() { return InFrame(CoreOf(owner)->GetWindowHandle()); }
    static void DoubleClickOffButtons(KWSToolBarWindow* bar)
    {
        SendMessage(CoreOf(bar)->GetWindowHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 2));
        Drain();
    }

    KWSWindow* owner = nullptr;
    KWSStatusBarWindow* status = nullptr;
    std::vector<KWSToolBarWindow*> bars;
};

TEST_F(DockedToolBar, ATopBarSpansTheOwnerAtItsIdealHeightAboveTheStatusBar)
{
    ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &status));
    KWSToolBarWindow* bar = MakeBar(KWS_DOCK_TOP, KWS_DOCK_TOP | KWS_DOCK_FLOATING);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));

    // An empty bar: the control's button size plus 4 each way.
    const auto size = static_cast<uintptr_t>(SendMessage(CoreOf(bar)->GetWindowHandle(), TB_GETBUTTONSIZE, 0, 0));
    float idealWidth = 0, idealHeight = 0;
    bar->GetIdealSize(&idealWidth, &idealHeight);
    EXPECT_EQ(idealWidth, LOWORD(size) + 4);
    EXPECT_EQ(idealHeight, HIWORD(size) + 4);

    const RECT strip = InFrame(CoreOf(bar)->GetHandle());
    EXPECT_EQ(strip.left, 0);
    EXPECT_EQ(strip.top, 0);
    EXPECT_EQ(strip.right, 500);
    EXPECT_EQ(strip.bottom, static_cast<LONG>(idealHeight));
    const RECT inner = Inner();
    EXPECT_EQ(inner.top, static_cast<LONG>(idealHeight));
    EXPECT_EQ(inner.bottom, 300 - kStatusBarHeight);
    EXPECT_EQ(InFrame(CoreOf(status)->GetHandle()).top, 300 - kStatusBarHeight);

    // Hidden, the bar gives the strip back and still reports its edge; shown, it docks there again.
    ASSERT_TRUE(bar->SetVisible(false));
    EXPECT_EQ(Inner().top, 0);
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    ASSERT_TRUE(bar->SetVisible(true));
    EXPECT_EQ(Inner().top, static_cast<LONG>(idealHeight));
    EXPECT_EQ(GetParent(CoreOf(bar)->GetHandle()), CoreOf(owner)->GetFrameHandle());
}

TEST_F(DockedToolBar, DoubleClicksFloatAndDockAndStatesOutsideTheMaskAreRefused)
{
    KWSToolBarWindow* bar = MakeBar(KWS_DOCK_TOP, KWS_DOCK_TOP | KWS_DOCK_FLOATING);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->SetDockState(KWS_DOCK_TOP, nullptr)); // the current state
    EXPECT_FALSE(bar->SetDockState(KWS_DOCK_LEFT, nullptr));
    EXPECT_FALSE(bar->SetDockState(KWS_DOCK_TOP | KWS_DOCK_LEFT, nullptr));

    DoubleClickOffButtons(bar);
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(CoreOf(bar)->GetHandle(), GWL_STYLE)) & (WS_CHILD | WS_CAPTION),
              static_cast<DWORD>(WS_CAPTION));
    EXPECT_NE(GetWindowLong(CoreOf(bar)->GetHandle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(Inner().top, 0);
    EXPECT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, nullptr));

    DoubleClickOffButtons(bar);
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    EXPECT_GT(Inner().top, 0);

    // Floating at a given place; the system menu's close hides the bar instead of destroying it.
    const float at[2] = {40, 50};
    ASSERT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, at));
    RECT r{};
    GetWindowRect(CoreOf(bar)->GetHandle(), &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 50);
    SendMessage(CoreOf(bar)->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    Drain();
    EXPECT_TRUE(IsWindow(CoreOf(bar)->GetHandle()));
    EXPECT_FALSE(bar->IsVisible());
}

TEST_F(DockedToolBar, ABarNeverDockedGoesToTheFirstAllowedOfTopLeftBottomRight)
{
    const struct {
        uint32_t allowed;
        uint32_t first;
    } cases[] = {
        {KWS_DOCK_LEFT | KWS_DOCK_BOTTOM | KWS_DOCK_RIGHT | KWS_DOCK_FLOATING, KWS_DOCK_LEFT},
        {KWS_DOCK_BOTTOM | KWS_DOCK_RIGHT | KWS_DOCK_FLOATING, KWS_DOCK_BOTTOM},
        {KWS_DOCK_RIGHT | KWS_DOCK_FLOATING, KWS_DOCK_RIGHT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        KWSToolBarWindow* bar = MakeBar(KWS_DOCK_FLOATING, c.allowed);
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->SetDockState(0, nullptr));
        EXPECT_EQ(bar->GetDockState(), c.first);
        ASSERT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, nullptr));
    }
    KWSToolBarWindow* floatingOnly = MakeBar(KWS_DOCK_FLOATING, KWS_DOCK_FLOATING);
    EXPECT_FALSE(floatingOnly->SetDockState(0, nullptr));

    // A left bar takes a column of its ideal width.
    KWSToolBarWindow* left = MakeBar(KWS_DOCK_LEFT, KWS_DOCK_LEFT);
    float w = 0, h = 0;
    left->GetIdealSize(&w, &h);
    EXPECT_EQ(Inner().left, static_cast<LONG>(w));
    EXPECT_EQ(InFrame(CoreOf(left)->GetHandle()).bottom, 300);
}

TEST_F(DockedToolBar, TheOuterWindowKeepsATwoPixelBandAroundTheControlDockedAndFloating)
{
    ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &status));
    KWSToolBarWindow* bar = MakeBar(KWS_DOCK_TOP, KWS_DOCK_TOP | KWS_DOCK_FLOATING);
    ASSERT_NE(bar, nullptr);
    const HWND outer = CoreOf(bar)->GetHandle();
    float idealWidth = 0, idealHeight = 0;
    bar->GetIdealSize(&idealWidth, &idealHeight);
    auto clientOf = [&](RECT* window, POINT* origin) {
        RECT client{};
        GetWindowRect(outer, window);
        *origin = POINT{0, 0};
        ClientToScreen(outer, origin);
        GetClientRect(outer, &client);
        return client;
    };
    RECT window{};
    POINT origin{};
    RECT client = clientOf(&window, &origin);
    EXPECT_EQ(origin.x - window.left, 2);
    EXPECT_EQ(origin.y - window.top, 2);
    EXPECT_EQ(client.right, window.right - window.left - 4);
    EXPECT_EQ(client.bottom, static_cast<LONG>(idealHeight) - 4);

    // Beside the status bar the band's outer pixel is the active border colour, its inner one face.
    UpdateWindow(GetAncestor(outer, GA_ROOT));
    Drain();
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(GetAncestor(outer, GA_ROOT), &image));
    RECT top{};
    GetWindowRect(GetAncestor(outer, GA_ROOT), &top);
    auto pixel = [&](LONG x, LONG y) {
        return image.pixels[static_cast<size_t>(y - top.top) * (static_cast<size_t>(image.stride) / 4) +
                            static_cast<size_t>(x - top.left)] & 0xFFFFFFu;
    };
    auto rgb = [](int index) { return KWSSystemColorArgb(index) & 0xFFFFFFu; };
    const LONG midY = (window.top + window.bottom) / 2;
    EXPECT_EQ(pixel(window.left + 100, window.top), rgb(COLOR_ACTIVEBORDER));
    EXPECT_EQ(pixel(window.left + 100, window.top + 1), rgb(COLOR_BTNFACE));
    EXPECT_EQ(pixel(window.right - 1, midY), rgb(COLOR_ACTIVEBORDER));
    EXPECT_EQ(pixel(window.right - 2, midY), rgb(COLOR_BTNFACE));

    // Floating: the drawn frame and caption come first, the band inside them, and the outer
    // size is the ideal size plus what AdjustWindowRectEx adds.
    ASSERT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, nullptr));
    client = clientOf(&window, &origin);
    const LONG border = GetSystemMetrics(SM_CXFIXEDFRAME), caption = GetSystemMetrics(SM_CYSMCAPTION);
    EXPECT_EQ(window.right - window.left, static_cast<LONG>(idealWidth) + 2 * border);
    EXPECT_EQ(window.bottom - window.top, static_cast<LONG>(idealHeight) + 2 * border + caption);
    EXPECT_EQ(origin.x - window.left, border + 2);
    EXPECT_EQ(origin.y - window.top, border + caption + 2);
    EXPECT_EQ(client.right, static_cast<LONG>(idealWidth) - 4);
    EXPECT_EQ(client.bottom, static_cast<LONG>(idealHeight) - 4);
    EXPECT_EQ(SendMessage(outer, WM_NCHITTEST, 0, MAKELPARAM(window.left + 1, window.top + border + 2)), HTBORDER);
    EXPECT_EQ(SendMessage(outer, WM_NCHITTEST, 0, MAKELPARAM(window.left + border + 4, window.top + border + 4)),
              HTCAPTION);
}

} // namespace
