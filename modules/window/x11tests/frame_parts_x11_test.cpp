// Frame parts on the X display: a floating tool bar moved, docked and closed through its drawn
// caption by pointer input from the X server (xdotool), and one framed window with a menu bar, a
// docked tool bar, a status bar and a formatted edit whose pixels on the screen are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FramekitX11Test.h"
#include "KWSControlHelpers.h"
#include "KWSMenuWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSWindowCoreImpl.h"
#include "ShellCommand.h"
#include "kgs/KGSImage.h"
#include "kpl/frame.h"
#include "kpl/monitor.h"
#include "kpl/statusbar.h"
#include "kws/KWSFormattedEditWindow.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

namespace {

bool PartsPump(const std::function<bool()>& done, uint32_t ms = 8000) { return FramekitHost::PumpUntil(done, ms); }

// Runs an xdotool command on another thread while this (the GUI) thread keeps pumping, since a
// press on a caption runs a loop of its own here until the button comes up.
bool PartsXdotool(const std::string& arguments)
{
    int status = -1;
    bool finished = false;
    std::thread runner([&] {
        status = RunCommandStatus("xdotool " + arguments);
        finished = true;
    });
    const bool ended = PartsPump([&] { return finished; }, 15000);
    runner.join();
    return ended && status == 0;
}

std::string PartsAt(kpl::POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

kpl::RECT PartsRect(kpl::HWND hwnd)
{
    kpl::RECT r{};
    kpl::GetWindowRect(hwnd, &r);
    return r;
}

uint32_t PartsRgb(int index) { return KWSSystemColorArgb(index) & 0xFFFFFFu; }

// A picture of a screen area, read pixel by pixel in screen coordinates.
struct PartsShot {
    kpl::RECT area{};
    uint32_t width = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(kpl::LONG x, kpl::LONG y) const
    {
        return pixels[static_cast<size_t>(y - area.top) * width + static_cast<size_t>(x - area.left)] & 0xFFFFFFu;
    }
};

bool PartsCapture(KWSWindowFactoryImpl* factory, const kpl::RECT& area, PartsShot* out)
{
    KDKPtr<KGSImage> image;
    if (!factory->CaptureScreen(static_cast<float>(area.left), static_cast<float>(area.top),
                                static_cast<float>(area.right), static_cast<float>(area.bottom), &image))
        return false;
    out->area = area;
    out->width = image->GetWidth();
    out->pixels = KWSImagePixels(image.Get());
    return out->pixels.size() == static_cast<size_t>(out->width) * image->GetHeight();
}

// The screen shows a drawn caption at the top of the window rectangle `r`.
bool PartsCaptionShown(KWSWindowFactoryImpl* factory, const kpl::RECT& r)
{
    const kpl::LONG border = kpl::GetSystemMetrics(kpl::SM_CXFIXEDFRAME);
    PartsShot now;
    if (!PartsCapture(factory, r, &now)) return false;
    const uint32_t p = now.At(r.left + border + 1, r.top + border + 1);
    return p == PartsRgb(kpl::COLOR_ACTIVECAPTION) || p == PartsRgb(kpl::COLOR_INACTIVECAPTION);
}

class FramePartsX11 : public FramekitX11Test<FramePartsX11> {
public:
    static constexpr const char* kInstallName = "framekit-frame-parts-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test<FramePartsX11>::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
        // Captioned, as a program's frame is: a window manager frames it and stacks the windows
        // it owns above it (a window without a caption would bypass the window manager).
        ASSERT_TRUE(host->Factory()->CreateWindow(u"Frame parts", 100, 100, 500, 340,
                                                  KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0, nullptr, &top));
        top->BringToForeground();
    }
    void TearDown() override
    {
        if (top.IsValid()) KWSWindowCoreImpl::FromWindow(top.Get())->CoreSetMenu(nullptr);
        edit.Release();
        status.Release();
        bar.Release();
        menu.Release();
        top.Release();
        FramekitHost::Pump(100);
    }
    void MakeBar(uint32_t placement)
    {
        ASSERT_TRUE(host->Factory()->CreateToolBarWindow(u"Tools", KWS_STYLE_VISIBLE, 700, 200, placement, top.Get(),
                                                         KWS_DOCK_TOP | KWS_DOCK_FLOATING, &bar));
        ASSERT_TRUE(bar->AddItem(1, u"One", nullptr));
        ASSERT_TRUE(bar->AddItem(2, u"Two", nullptr));
        outer = KWSWindowCoreImpl::FromWindow(bar.Get())->GetHandle();
        ASSERT_TRUE(PartsPump([&] { return kpl::IsWindowVisible(outer); }));
        FramekitHost::Pump(200);
    }

    KDKPtr<KWSWindow> top;
    KDKPtr<KWSToolBarWindow> bar;
    KDKPtr<KWSMenuWindow> menu;
    KDKPtr<KWSStatusBarWindow> status;
    KDKPtr<KWSWindow> edit;
    kpl::HWND outer = nullptr;
};

} // namespace

TEST_F(FramePartsX11, AFloatingBarMovesByItsCaptionDocksOnADoubleClickAndHidesByItsCloseBox)
{
    MakeBar(0);
    ASSERT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
    const kpl::LONG border = kpl::GetSystemMetrics(kpl::SM_CXFIXEDFRAME);
    const kpl::LONG caption = kpl::GetSystemMetrics(kpl::SM_CYSMCAPTION);
    const kpl::RECT before = PartsRect(outer);

    // The caption is on the screen, in a caption colour.
    EXPECT_TRUE(PartsPump([&] { return PartsCaptionShown(host->Factory(), before); }));

    // A drag by the caption moves the bar by as much as the pointer moved.
    const kpl::POINT grab{before.left + border + 6, before.top + border + caption / 2};
    ASSERT_TRUE(PartsXdotool("mousemove " + PartsAt(grab) + " mousedown 1 mousemove " +
                             PartsAt({grab.x + 60, grab.y + 40}) + " mouseup 1"));
    EXPECT_TRUE(PartsPump([&] { return PartsRect(outer).left == before.left + 60; }));
    kpl::RECT moved = PartsRect(outer);
    EXPECT_EQ(moved.top, before.top + 40);
    EXPECT_EQ(moved.right - moved.left, before.right - before.left);
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));

    // A double click on the caption docks it at the top of its owner.
    const kpl::POINT title{moved.left + border + 6, moved.top + border + caption / 2};
    ASSERT_TRUE(PartsXdotool("mousemove " + PartsAt(title) + " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(PartsPump([&] { return bar->GetDockState() == KWS_DOCK_TOP; }));
    EXPECT_EQ(kpl::GetParent(outer), KWSWindowCoreImpl::FromWindow(top.Get())->GetFrameHandle());

    // Floating again, a click on its close box hides it; the window stays.
    const float at[2] = {650, 220};
    ASSERT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, at));
    ASSERT_TRUE(PartsPump([&] { return kpl::IsWindowVisible(outer) && PartsRect(outer).left == 650; }));
    // The screen shows the caption before the pointer goes there: the frame's activation, which
    // may come later, keeps its floating bar above it. Its rectangle is read again: it may still
    // take its floating size.
    const kpl::LONG box = kpl::GetSystemMetrics(kpl::SM_CXSMSIZE);
    auto closeBoxOf = [&](const kpl::RECT& r) {
        return kpl::POINT{r.right - border - 2 - box / 2, r.top + border + caption / 2};
    };
    kpl::RECT floating{};
    ASSERT_TRUE(PartsPump([&] {
        floating = PartsRect(outer);
        const kpl::POINT c = closeBoxOf(floating);
        return PartsCaptionShown(host->Factory(), floating) &&
               kpl::SendMessage(outer, kpl::WM_NCHITTEST, 0, kpl::MAKELPARAM(c.x, c.y)) == kpl::HTCLOSE;
    }));
    const kpl::POINT close = closeBoxOf(floating);
    ASSERT_EQ(kpl::SendMessage(outer, kpl::WM_NCHITTEST, 0, kpl::MAKELPARAM(close.x, close.y)), kpl::HTCLOSE);
    ASSERT_TRUE(PartsXdotool("mousemove " + PartsAt(close) + " click 1"));
    EXPECT_TRUE(PartsPump([&] { return !bar->IsVisible(); }));
    EXPECT_TRUE(kpl::IsWindow(outer));
    EXPECT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_FLOATING));
}

// A floating bar lying over its frame stays above it whenever the frame is activated, by a
// program's request or by a click into it, and tells a window manager that it belongs to the frame.
TEST_F(FramePartsX11, AFloatingBarStaysAboveItsFrameWhenTheFrameIsActivated)
{
    MakeBar(0);
    const float over[2] = {200, 200}; // inside the frame (100, 100, 500 x 340)
    ASSERT_TRUE(bar->SetDockState(KWS_DOCK_TOP, nullptr));
    ASSERT_TRUE(bar->SetDockState(KWS_DOCK_FLOATING, over));
    ASSERT_TRUE(PartsPump([&] { return kpl::IsWindowVisible(outer) && PartsRect(outer).left == 200; }));
    kpl::RECT floating = PartsRect(outer);
    ASSERT_TRUE(PartsPump([&] {
        floating = PartsRect(outer);
        return PartsCaptionShown(host->Factory(), floating);
    }));

    // The bar's X window (it has no title) by its place on the screen among the windows that name
    // their class (a window manager's frame around it names none), the frame's by its title. The
    // server may show the bar's size a moment after the program set it: the tree is read again
    // until it does.
    std::string tree;
    std::string barId;
    PartsPump([&] {
        tree = RunCommand("xwininfo -root -tree");
        floating = PartsRect(outer);
        const std::string size = " " + std::to_string(floating.right - floating.left) + "x" +
                                 std::to_string(floating.bottom - floating.top) + "+";
        const std::string place = "  +" + std::to_string(floating.left) + "+" + std::to_string(floating.top);
        for (size_t start = 0; start < tree.size() && barId.empty();) {
            size_t end = tree.find('\n', start);
            if (end == std::string::npos) end = tree.size();
            const std::string line = tree.substr(start, end - start);
            start = end + 1;
            if (line.size() >= place.size() && line.compare(line.size() - place.size(), place.size(), place) == 0 &&
                line.find(size) != std::string::npos && line.find(": (\"") != std::string::npos) {
                const size_t id = line.find("0x");
                barId = line.substr(id, line.find(' ', id) - id);
            }
        }
        return !barId.empty();
    });
    ASSERT_FALSE(barId.empty()) << tree;
    std::string frameId = RunCommand("xdotool search --onlyvisible --name '^Frame parts$' | head -1");
    while (!frameId.empty() && (frameId.back() == '\n' || frameId.back() == ' ')) frameId.pop_back();
    ASSERT_FALSE(frameId.empty()) << tree;
    char frameHex[32];
    std::snprintf(frameHex, sizeof frameHex, "0x%lx", std::stoul(frameId));
    frameId = frameHex;
    const std::string transient = RunCommand("xprop -id " + barId + " WM_TRANSIENT_FOR");
    EXPECT_NE(transient.find(frameId), std::string::npos) << transient << " frame " << frameId;

    // Activated by the program: the frame comes forward, its bar stays on it.
    top->BringToForeground();
    FramekitHost::Pump(300);
    EXPECT_TRUE(PartsCaptionShown(host->Factory(), floating));
    // And by a click into the frame beside the bar.
    const kpl::RECT frame = PartsRect(KWSWindowCoreImpl::FromWindow(top.Get())->GetFrameHandle());
    ASSERT_TRUE(PartsXdotool("mousemove " + PartsAt({frame.left + 60, frame.bottom - 60}) + " click 1"));
    FramekitHost::Pump(300);
    EXPECT_TRUE(PartsCaptionShown(host->Factory(), floating));
}

TEST_F(FramePartsX11, AFramedWindowShowsItsMenuBarToolBarStatusBarAndFormattedEdit)
{
    ASSERT_TRUE(host->Factory()->CreateMenuWindow(u"Bar", KWS_MENU_VISIBLE | KWS_MENU_OWNER_LISTENS, top.Get(), &menu));
    ASSERT_TRUE(menu->AddItem(10, u"File", nullptr));
    ASSERT_TRUE(menu->AddChildItem(10, 11, u"Open", nullptr));
    ASSERT_TRUE(menu->AddItem(20, u"Edit", nullptr));
    ASSERT_TRUE(menu->AddChildItem(20, 21, u"Copy", nullptr));
    ASSERT_TRUE(KWSWindowCoreImpl::FromWindow(top.Get())->CoreSetMenu(menu.Get()));
    ASSERT_TRUE(host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, top.Get(), &status));
    ASSERT_TRUE(status->AddItem(1, u"Ready", nullptr));
    ASSERT_TRUE(status->AddItem(2, u"Page 1", nullptr));
    ASSERT_TRUE(status->AddItem(3, u"100%", nullptr));
    ASSERT_TRUE(status->SetItemWidth(3, 100));
    MakeBar(KWS_DOCK_TOP);
    ASSERT_EQ(bar->GetDockState(), static_cast<uint32_t>(KWS_DOCK_TOP));
    ASSERT_TRUE(host->Factory()->CreateFormattedEditWindowDefault(u"rich", 10, 10, 300, 120, KWS_STYLE_VISIBLE, 0,
                                                                  top.Get(), u"", &edit));
    KDKPtr<KWSFormattedEditWindow> rich;
    ASSERT_TRUE(edit->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&rich)));
    rich->SetBackgroundColor(0xFF336699);
    rich->SetWindowText(u"Frames");
    FramekitHost::Pump(300);

    const kpl::HWND frame = KWSWindowCoreImpl::FromWindow(top.Get())->GetFrameHandle();
    const kpl::RECT window = PartsRect(frame);
    PartsShot shot;
    ASSERT_TRUE(PartsPump([&] { return PartsCapture(host->Factory(), window, &shot); }));

    // The menu bar: items on the bar background, their labels drawn in them.
    kpl::RECT file{};
    ASSERT_TRUE(kpl::GetMenuItemRect(frame, static_cast<KWSMenuWindowImpl*>(menu.Get())->GetMenuHandle(), 0, &file));
    EXPECT_EQ(file.top, window.top);
    EXPECT_EQ(shot.At(file.left + 1, file.top + 1), PartsRgb(kpl::COLOR_BTNFACE));
    bool label = false;
    for (kpl::LONG y = file.top; y < file.bottom; ++y)
        for (kpl::LONG x = file.left; x < file.right; ++x) label = label || shot.At(x, y) < 0x606060u;
    EXPECT_TRUE(label) << "no label in the File item";

    // The docked tool bar right below the bar, across the width, inside its 2-pixel band: the
    // outer pixel in the active border colour (the owner has other windows), the inner one face.
    const kpl::RECT strip = PartsRect(outer);
    EXPECT_EQ(strip.top, file.bottom);
    EXPECT_EQ(strip.left, window.left);
    EXPECT_EQ(strip.right, window.right);
    float idealWidth = 0, idealHeight = 0;
    bar->GetIdealSize(&idealWidth, &idealHeight);
    EXPECT_EQ(strip.bottom - strip.top, static_cast<kpl::LONG>(idealHeight));
    const kpl::LONG beyondButtons = strip.right - 20;
    EXPECT_EQ(shot.At(beyondButtons, strip.top), PartsRgb(kpl::COLOR_ACTIVEBORDER));
    EXPECT_EQ(shot.At(beyondButtons, strip.top + 1), PartsRgb(kpl::COLOR_BTNFACE));
    EXPECT_EQ(shot.At(beyondButtons, strip.bottom - 1), PartsRgb(kpl::COLOR_ACTIVEBORDER));

    // The status bar along the bottom: its last pane 100 pixels wide at the right end.
    const kpl::HWND statusControl = KWSWindowCoreImpl::FromWindow(status.Get())->GetWindowHandle();
    const kpl::RECT statusRect = PartsRect(KWSWindowCoreImpl::FromWindow(status.Get())->GetHandle());
    EXPECT_EQ(statusRect.bottom, window.bottom);
    kpl::RECT pane{};
    ASSERT_TRUE(kpl::SendMessage(statusControl, kpl::SB_GETRECT, 2, reinterpret_cast<kpl::LPARAM>(&pane)) != 0);
    kpl::RECT statusClient{};
    kpl::GetClientRect(statusControl, &statusClient);
    EXPECT_EQ(pane.right - pane.left, 100);
    EXPECT_EQ(pane.right, statusClient.right);

    // The formatted edit inside the rest: its background, and its text drawn over it.
    const kpl::RECT field = PartsRect(KWSWindowCoreImpl::FromWindow(edit.Get())->GetWindowHandle());
    EXPECT_GE(field.top, strip.bottom);
    EXPECT_LE(field.bottom, statusRect.top);
    EXPECT_EQ(shot.At(field.left + 150, field.bottom - 5), 0x336699u); // left of its scroll bar
    bool text = false;
    for (kpl::LONG y = field.top; y < field.top + 30; ++y)
        for (kpl::LONG x = field.left; x < field.left + 80; ++x) text = text || shot.At(x, y) < 0x202020u;
    EXPECT_TRUE(text) << "no text in the field";
}
