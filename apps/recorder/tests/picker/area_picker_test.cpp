// The screen-area picker on the headless display: a drag or a click picks an area (at least
// 5 x 5, the same for a reversed drag), a click picks a monitor's rectangle, the right button, a
// key or a lost focus cancel, and the picture outside the selection is veiled.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSAScreenAreaWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

HeadlessTestCore areaCore;

const bool kEnvironment = HeadlessWindowEnvironment::Add(
    areaCore,
    [](HeadlessTestCore& core) {
        core.Start("recorderpicker", 55000, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
    },
    u"app_recorder.krf", false);

bool Pump(const std::function<bool()>& done, uint32_t ms = 3000)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    for (;;) {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        if (done()) return true;
        if (kpl::GetTickCount64() >= end) return false;
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

void Drain() { Pump([] { return false; }, 30); }

struct Monitors {
    explicit Monitors(const std::vector<kpl::HeadlessMonitor>& monitors) { kpl::SetHeadlessMonitors(monitors); }
    ~Monitors() { kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}); }
};

class EventLog final : public KOSEventListenerCallback {
public:
    explicit EventLog(KSAScreenAreaWindow* picker) : m_picker(picker)
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        m_type = KDKEventFactory->GetEventType(&KSA_RECORDER_EVENT);
        picker->AddListener(listener.Get());
    }
    ~EventLog() override { m_picker->RemoveListener(listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        if (KOSEventTypeOf(code) == (m_type & 0xFFF) && KOSEventGroupOf(code) == 0) codes.push_back(KOSEventCodeOf(code));
    }
    KDKPtr<KOSEventListener> listener;
    std::vector<uint32_t> codes;

private:
    KSAScreenAreaWindow* m_picker;
    uint32_t m_type = 0;
};

class AreaPicker : public ::testing::Test {
public:
    void SetUp() override
    {
        picker.Attach(new KSAScreenAreaWindow);
        ASSERT_NE(picker->GetWindow(), nullptr);
        log = std::make_unique<EventLog>(picker.Get());
    }
    void TearDown() override
    {
        log.reset();
        picker.Reset();
        Drain();
    }
    kpl::HWND Handle()
    {
        float x = 0, y = 0;
        picker->GetWindow()->GetPosition(&x, &y);
        return kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 5, static_cast<int>(y) + 5});
    }
    void Show(int32_t mode)
    {
        picker->Show(mode);
        ASSERT_TRUE(picker->IsActive());
        Drain();
        // The pointer comes into the window (the window system's first move is an entry).
        Mouse(kpl::WM_MOUSEMOVE, 1, 1);
    }
    void Mouse(kpl::UINT message, int x, int y, kpl::WPARAM keys = 0)
    {
        kpl::PostMessage(Handle(), message, keys, kpl::MAKELPARAM(static_cast<kpl::WORD>(x), static_cast<kpl::WORD>(y)));
        Drain();
    }
    void Drag(int x1, int y1, int x2, int y2)
    {
        Mouse(kpl::WM_LBUTTONDOWN, x1, y1, kpl::MK_LBUTTON);
        Mouse(kpl::WM_MOUSEMOVE, (x1 + x2) / 2, (y1 + y2) / 2, kpl::MK_LBUTTON);
        Mouse(kpl::WM_MOUSEMOVE, x2, y2, kpl::MK_LBUTTON);
        Mouse(kpl::WM_LBUTTONUP, x2, y2);
    }
    static std::vector<float> Rect(const KOSRECT& r) { return {r.left, r.top, r.right, r.bottom}; }

    KDKPtr<KSAScreenAreaWindow> picker;
    std::unique_ptr<EventLog> log;
};

} // namespace

TEST_F(AreaPicker, ADragPicksItsAreaEitherWayAndAClickFiveByFive)
{
    Show(KSA_AREA_MODE_AREA);
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_AREA_MODE_CHANGED}));
    Drag(100, 80, 400, 300);
    EXPECT_FALSE(picker->IsActive());
    EXPECT_EQ(log->codes, (std::vector<uint32_t>{KSA_AREA_MODE_CHANGED, KSA_AREA_PICKED}));
    EXPECT_EQ(Rect(picker->GetSelectedArea()), (std::vector<float>{100, 80, 400, 300}));

    Show(KSA_AREA_MODE_AREA);
    Drag(400, 300, 100, 80);
    EXPECT_EQ(Rect(picker->GetSelectedArea()), (std::vector<float>{100, 80, 400, 300}));

    Show(KSA_AREA_MODE_AREA);
    Mouse(kpl::WM_LBUTTONDOWN, 50, 60, kpl::MK_LBUTTON);
    Mouse(kpl::WM_LBUTTONUP, 50, 60);
    EXPECT_EQ(Rect(picker->GetSelectedArea()), (std::vector<float>{50, 60, 55, 65}));
    EXPECT_EQ(log->codes.back(), KSA_AREA_PICKED);
}

TEST_F(AreaPicker, TheRightButtonAKeyAndALostFocusCancel)
{
    const std::function<void(AreaPicker*)> cancels[] = {
        [](AreaPicker* t) { t->Mouse(kpl::WM_RBUTTONDOWN, 10, 10, kpl::MK_RBUTTON); },
        [](AreaPicker* t) {
            kpl::PostMessage(t->Handle(), kpl::WM_KEYDOWN, 0x1B, 0);
            Drain();
        },
        [](AreaPicker* t) {
            // Another program's window takes the focus.
            KDKPtr<KWSWindow> other;
            ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"other", 10, 10, 50, 50, KWS_STYLE_TOPMOST, 0, nullptr, &other));
            other->SetVisible(true);
            other->SetFocus();
            Drain();
            other->Close();
        },
    };
    int i = 0;
    for (const auto& cancel : cancels) {
        Show(KSA_AREA_MODE_AREA);
        cancel(this);
        EXPECT_FALSE(picker->IsActive()) << i;
        EXPECT_EQ(log->codes.back(), KSA_AREA_CANCELLED) << i;
        ++i;
    }
}

TEST_F(AreaPicker, AClickOnTheRightMonitorPicksThatMonitor)
{
    Monitors two({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}});
    Show(KSA_AREA_MODE_MONITOR);
    Mouse(kpl::WM_LBUTTONDOWN, 2500, 500, kpl::MK_LBUTTON);
    EXPECT_FALSE(picker->IsActive());
    EXPECT_EQ(log->codes.back(), KSA_AREA_PICKED);
    EXPECT_EQ(Rect(picker->GetSelectedArea()), (std::vector<float>{1920, 0, 3840, 1080}));
}

TEST_F(AreaPicker, EverythingOutsideTheSelectionIsVeiled)
{
    Show(KSA_AREA_MODE_AREA);
    Mouse(kpl::WM_LBUTTONDOWN, 100, 100, kpl::MK_LBUTTON);
    Mouse(kpl::WM_MOUSEMOVE, 300, 200, kpl::MK_LBUTTON);
    Pump([] { return false; }, 100);
    kpl::WindowImage image{};
    ASSERT_TRUE(kpl::GetWindowImage(kpl::GetAncestor(Handle(), kpl::GA_ROOT), &image));
    auto pixel = [&](int x, int y) { return image.pixels[static_cast<size_t>(y) * (image.stride / 4) + x]; };
    // The headless screen is black: inside the selection it shows, outside the veil lies on it.
    const uint32_t inside = pixel(200, 150), outside = pixel(50, 50);
    EXPECT_NE(inside, outside);
    EXPECT_EQ(outside & 0x00FFFFFF, pixel(500, 500) & 0x00FFFFFF);
    EXPECT_GT(outside & 0xFF, inside & 0xFF);
    Mouse(kpl::WM_LBUTTONUP, 300, 200);
}
