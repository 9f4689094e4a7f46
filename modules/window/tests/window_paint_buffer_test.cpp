// A buffered window's paint of part of its client area: the buffer covers that part only, in the
// window's own client coordinates.
#include <array>

#include "FramekitTest.h"
#include "kgs/KGSGraphics.h"
#include "kpl/gdi.h"
#include "kpl/window.h"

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
