// A buffered window's paint of part of its client area: the buffer covers that part only, in the
// window's own client coordinates. A frame's whole redraw with its frame draws its menu bar and
// bars at once.
#include <array>

#include "FramekitTest.h"
#include "KWSMenuWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "kgs/KGSGraphics.h"
#include "kpl/controls.h"
#include "kpl/gdi.h"
#include "kpl/menu.h"
#include "kpl/window.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

namespace {

// The screen's pixels of a w x h area at (x, y).
std::vector<uint32_t> ScreenArea(int x, int y, int w, int h)
{
    std::vector<uint32_t> pixels;
    kpl::HDC screen = kpl::GetDC(nullptr);
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    kpl::BITMAPINFO info{};
    info.bmiHeader = {sizeof(kpl::BITMAPINFOHEADER), w, -h, 1, 32, kpl::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    kpl::HBITMAP bitmap = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (screen != nullptr && memory != nullptr && bitmap != nullptr) {
        kpl::HGDIOBJ old = kpl::SelectObject(memory, bitmap);
        kpl::BitBlt(memory, 0, 0, w, h, screen, x, y, kpl::SRCCOPY);
        const auto* p = static_cast<const uint32_t*>(bits);
        for (int i = 0; i < w * h; ++i) pixels.push_back(p[i] & 0xFFFFFF);
        kpl::SelectObject(memory, old);
    }
    if (bitmap != nullptr) kpl::DeleteObject(bitmap);
    if (memory != nullptr) kpl::DeleteDC(memory);
    if (screen != nullptr) kpl::ReleaseDC(nullptr, screen);
    return pixels;
}

} // namespace

// The painter draws in client coordinates over the whole window every time; a redraw of a small
// area changes exactly that area, at its place.
TEST(WindowPaintBuffer, APartialPaintLandsAtItsPlaceAndLeavesTheRestAlone)
{
    for (const uint32_t style : {KWS_STYLE_DOUBLE_BUFFER, KWS_STYLE_WHOLE_BUFFER}) {
        KWSWindow* window = MakeWindow(40, 30, 120, 100, KWS_STYLE_VISIBLE | style);
        ASSERT_NE(window, nullptr);
        uint32_t background = 0xFF0000FF, dot = 0xFFFF0000;
        std::vector<std::array<float, 4>> areas;
        EventLog log;
        log.onEvent = [&](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_COMMAND || KOSEventCodeOf(data->code) != KWS_COMMAND_PAINT)
                return;
            const auto* paint = static_cast<const KWS_PAINT_EVENT_DATA*>(data);
            areas.push_back({paint->left, paint->top, paint->right, paint->bottom});
            paint->graphics->FillRectangle(0, 0, 120, 100, background);
            paint->graphics->FillRectangle(60, 50, 64, 54, dot);
        };
        window->AddListener(log.listener.Get());
        ASSERT_TRUE(window->Redraw(KWS_REDRAW_NOW, nullptr));
        Drain();

        kpl::POINT origin{0, 0};
        kpl::ClientToScreen(CoreOf(window)->GetHandle(), &origin);
        std::vector<uint32_t> before = ScreenArea(origin.x, origin.y, 120, 100);
        ASSERT_EQ(before.size(), 120u * 100u);
        EXPECT_EQ(before[51 * 120 + 61], 0xFF0000u);
        EXPECT_EQ(before[10 * 120 + 10], 0x0000FFu);

        background = 0xFF00FF00;
        dot = 0xFFFFFF00;
        areas.clear();
        const float part[4] = {55, 45, 70, 60};
        ASSERT_TRUE(window->Redraw(KWS_REDRAW_NOW, part));
        Drain();
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(areas.back()[0], 55.0f);
        EXPECT_EQ(areas.back()[3], 60.0f);
        const std::vector<uint32_t> after = ScreenArea(origin.x, origin.y, 120, 100);
        ASSERT_EQ(after.size(), before.size());
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x) {
                const size_t i = static_cast<size_t>(y * 120 + x);
                const bool inPart = x >= 55 && x < 70 && y >= 45 && y < 60;
                const bool onDot = x >= 60 && x < 64 && y >= 50 && y < 54;
                const uint32_t expected = !inPart ? before[i] : onDot ? 0xFFFF00u : 0x00FF00u;
                ASSERT_EQ(after[i], expected) << "at " << x << ", " << y << " style " << style;
            }
        window->RemoveListener(log.listener.Get());
        window->Release();
        Drain();
    }
}

// A frame built hidden and then shown and redrawn whole with its frame: before any message is
// dispatched, its menu bar and its status bar (a bar of the frame, beside the window's own area)
// are drawn on the screen, so that input taken right after the show finds them, and a tool bar
// button disabled while it was hidden shows disabled (the bar keeps such changes for its next
// idle moment).
TEST(WindowPaintBuffer, AWholeRedrawWithTheFrameDrawsTheMenuBarAndBarsBeforeAnyMessage)
{
    KWSWindow* owner = MakeWindow(40, 30, 400, 300, 0);
    ASSERT_NE(owner, nullptr);
    KDKPtr<KWSMenuWindow> menu;
    KDKPtr<KWSStatusBarWindow> status;
    ASSERT_TRUE(Framekit::host->Factory()->CreateMenuWindow(u"Bar", KWS_MENU_VISIBLE, owner, &menu));
    ASSERT_TRUE(menu->AddItem(10, u"File", nullptr));
    ASSERT_TRUE(CoreOf(owner)->CoreSetMenu(menu.Get()));
    ASSERT_TRUE(Framekit::host->Factory()->CreateStatusBarWindow(u"status", KWS_STYLE_VISIBLE, owner, &status));
    ASSERT_TRUE(status->AddItem(1, u"Ready", nullptr));
    KDKPtr<KWSToolBarWindow> tools;
    ASSERT_TRUE(Framekit::host->Factory()->CreateToolBarWindow(u"tools", KWS_STYLE_VISIBLE, 0, 0, KWS_DOCK_TOP, owner,
                                                               KWS_DOCK_TOP | KWS_DOCK_FLOATING, &tools));
    ASSERT_TRUE(tools->AddItem(7, u"Delete", nullptr));
    Drain();
    tools->SetItemEnabled(7, false);

    ASSERT_TRUE(owner->SetVisible(true));
    ASSERT_TRUE(owner->Redraw(KWS_REDRAW_NOW | KWS_REDRAW_FRAME, nullptr));

    const uint32_t face = KWSSystemColorArgb(kpl::COLOR_BTNFACE) & 0xFFFFFFu;
    const kpl::HWND frame = CoreOf(owner)->GetFrameHandle();
    kpl::RECT file{};
    ASSERT_TRUE(kpl::GetMenuItemRect(frame, static_cast<KWSMenuWindowImpl*>(menu.Get())->GetMenuHandle(), 0, &file));
    const std::vector<uint32_t> item = ScreenArea(file.left, file.top, file.right - file.left, file.bottom - file.top);
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(item[0], face) << "the menu bar is not drawn";
    bool label = false;
    for (uint32_t pixel : item) label = label || pixel < 0x606060u;
    EXPECT_TRUE(label) << "no label in the File item";

    kpl::RECT bar{};
    kpl::GetWindowRect(CoreOf(status.Get())->GetHandle(), &bar);
    ASSERT_GT(bar.bottom - bar.top, 4);
    const std::vector<uint32_t> strip = ScreenArea(bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top);
    ASSERT_FALSE(strip.empty());
    const size_t middle = static_cast<size_t>((bar.bottom - bar.top) / 2 * (bar.right - bar.left) + (bar.right - bar.left) / 2);
    EXPECT_EQ(strip[middle], face) << "the status bar is not drawn";
    const kpl::HWND buttons = CoreOf(tools.Get())->GetWindowHandle();
    EXPECT_EQ(kpl::SendMessage(buttons, kpl::TB_GETSTATE, 7, 0) & kpl::TBSTATE_ENABLED, 0) << "a stale button is drawn";

    CoreOf(owner)->CoreSetMenu(nullptr);
    tools.Release();
    status.Release();
    menu.Release();
    owner->Release();
    Drain();
}
