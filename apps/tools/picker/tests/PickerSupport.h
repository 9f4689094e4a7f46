// What the picker's tests share on either display: a pump for the GUI thread (the test's own),
// headless monitors for a test, a listener that records the picker's events, and a top-level
// window of known colours.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSAColorPickerWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kpl/display.h"
#include "kpl/gdiplus.h"
#include "kpl/time.h"
#include "kpl/window.h"

// Dispatches the GUI thread's messages until `done` answers true or `ms` milliseconds passed.
inline bool PickerPumpUntil(const std::function<bool()>& done, uint32_t ms = 5000)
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

inline void PickerDrain()
{
    PickerPumpUntil([] { return false; }, 30);
}

// Headless monitors for the life of the object; the single default monitor comes back after.
struct PickerMonitors {
    explicit PickerMonitors(const std::vector<kpl::HeadlessMonitor>& monitors) { kpl::SetHeadlessMonitors(monitors); }
    ~PickerMonitors() { kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}); }
};

// Records the codes of the picker's events and the picker's colour at each; `onEvent` runs after
// recording.
class PickerEventLog final : public KOSEventListenerCallback {
public:
    explicit PickerEventLog(KSAColorPickerWindow* picker) : m_picker(picker)
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        m_type = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_COLOR_PICKER);
        picker->AddListener(listener.Get());
    }
    ~PickerEventLog() override
    {
        if (m_picker != nullptr) m_picker->RemoveListener(listener.Get());
    }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        if (KOSEventTypeOf(code) != (m_type & 0xFFF) || KOSEventGroupOf(code) != 0) return;
        codes.push_back(KOSEventCodeOf(code));
        colours.push_back(m_picker->GetColor());
        if (onEvent) onEvent(KOSEventCodeOf(code));
    }
    // The picker went away: nothing is left to detach from.
    void Forget() { m_picker = nullptr; }

    KDKPtr<KOSEventListener> listener;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> colours;
    std::function<void(uint32_t)> onEvent;

private:
    KSAColorPickerWindow* m_picker;
    uint32_t m_type = 0;
};

// A top-most borderless window at (x, y) whose left half is `left` and right half `right`
// (0xAARRGGBB, opaque). Destroyed with the object.
class PickerColourWindow {
public:
    PickerColourWindow(int x, int y, int width, int height, uint32_t left, uint32_t right)
    {
        static const bool registered = [] {
            kpl::WNDCLASS wc{};
            wc.lpfnWndProc = &PickerColourWindow::Procedure;
            wc.lpszClassName = u"PickerColourWindow";
            return kpl::RegisterClass(&wc) != 0;
        }();
        (void)registered;
        colours[0] = left;
        colours[1] = right;
        hwnd = kpl::CreateWindowEx(kpl::WS_EX_TOPMOST, u"PickerColourWindow", u"colours",
                                   kpl::WS_POPUP | kpl::WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                                   this);
        kpl::UpdateWindow(hwnd);
    }
    ~PickerColourWindow()
    {
        if (hwnd != nullptr) kpl::DestroyWindow(hwnd);
    }
    void Repaint(uint32_t left, uint32_t right)
    {
        colours[0] = left;
        colours[1] = right;
        kpl::InvalidateRect(hwnd, nullptr, true);
        kpl::UpdateWindow(hwnd);
    }

    kpl::HWND hwnd = nullptr;
    uint32_t colours[2] = {};

private:
    static kpl::LRESULT Procedure(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
    {
        if (message == kpl::WM_NCCREATE) {
            const auto* create = reinterpret_cast<const kpl::CREATESTRUCT*>(lParam);
            kpl::SetWindowLongPtr(hwnd, kpl::GWLP_USERDATA, reinterpret_cast<kpl::LONG_PTR>(create->lpCreateParams));
        }
        if (message != kpl::WM_PAINT) return kpl::DefWindowProc(hwnd, message, wParam, lParam);
        auto* self = reinterpret_cast<PickerColourWindow*>(kpl::GetWindowLongPtr(hwnd, kpl::GWLP_USERDATA));
        kpl::PAINTSTRUCT paint{};
        kpl::HDC dc = kpl::BeginPaint(hwnd, &paint);
        kpl::RECT client{};
        kpl::GetClientRect(hwnd, &client);
        const float half = static_cast<float>(client.right) / 2;
        if (auto graphics = kpl::gdiplus::Graphics::FromHDC(dc); graphics && self != nullptr) {
            graphics->FillRectangle(self->colours[0], kpl::gdiplus::RectF{0, 0, half, float(client.bottom)});
            graphics->FillRectangle(self->colours[1], kpl::gdiplus::RectF{half, 0, half, float(client.bottom)});
        }
        kpl::EndPaint(hwnd, &paint);
        return 0;
    }
};

// A test with a picker and a log of its events.
class PickerFixture : public ::testing::Test {
protected:
    void MakePicker()
    {
        picker.Attach(new KSAColorPickerWindow);
        ASSERT_NE(picker->GetWindow(), nullptr);
        log = std::make_unique<PickerEventLog>(picker.Get());
    }
    // Detaches the log, lets the picker go and lets its window close.
    void DropPicker()
    {
        log.reset();
        picker.Reset();
        PickerDrain();
    }

    KDKPtr<KSAColorPickerWindow> picker;
    std::unique_ptr<PickerEventLog> log;
};
