// The screen clipping window on the headless display, driven through its window handlers. Its
// frozen picture may be replaced by a pattern whose pixel (x, y) is 0xFF000000 | x << 12 | y, so
// that a result's pixels tell where they were taken from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../helpers/HelperTest.h"
#include "KOMEditorEventCasting.h"
#include "KSAScreenCaptureWindow.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMImageObject.h"
#include "kpl/display.h"
#include "kpl/time.h"
#include "kpl/window.h"

struct KSAScreenCaptureWindowTestPeer {
    using W = KSAScreenCaptureWindow;
    static const std::vector<KOSRECT>& Bars(W* w) { return w->m_tabBars; }
    static const std::vector<KOSRECT>& Buttons(W* w) { return w->m_buttons; }
    static const std::vector<KOSRECT>& Separators(W* w) { return w->m_separators; }
    static bool Active(W* w) { return w->m_active; }
    static uint32_t Type(W* w) { return w->m_captureType; }
    static size_t PointCount(W* w) { return w->m_points.size(); }
    static KOSRECT Pending(W* w) { return w->m_pendingRedraw; }
    static void SetScreen(W* w, KGSImage* image) { w->m_screenImage = image; }
};

// Records the (group, code) of each event and keeps the object of each result.
class CaptureEvents final : public KOSEventListenerCallback {
public:
    explicit CaptureEvents(KSAScreenCaptureWindow* window) : m_window(window)
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        window->AddListener(listener.Get());
    }
    ~CaptureEvents() override { m_window->RemoveListener(listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        if (KOSEventTypeOf(code) != (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF)) return;
        codes.emplace_back(KOSEventGroupOf(code), KOSEventCodeOf(code));
        if (KOSEventGroupOf(code) == KOM_DOCUMENT_GROUP_IMPORT)
            results.emplace_back(static_cast<const KOM_IMPORT_EVENT*>(event->GetData())->object);
    }

    KDKPtr<KOSEventListener> listener;
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    std::vector<KDKPtr<KOSInterface>> results;

private:
    KSAScreenCaptureWindow* m_window;
};

// Runs the window system's messages of this (the GUI) thread for `ms` milliseconds, at least once:
// closed windows go on the message loop.
inline void CaptureTestPump(uint32_t ms = 0)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG msg{};
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
        }
        if (ms > 0) kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

class CaptureTest : public HelperTest {
protected:
    using Peer = KSAScreenCaptureWindowTestPeer;
    static constexpr uint8_t kLeft = 147;

    void SetUp() override
    {
        HelperTest::SetUp();
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        SetMonitors({{0, 0, 1920, 400}}); // a low screen keeps the pictures small
        window.Attach(new KSAScreenCaptureWindow);
        ASSERT_NE(window->Window(), nullptr);
        events = std::make_unique<CaptureEvents>(window.Get());
    }
    void TearDown() override
    {
        events.reset();
        window.Release();
        CaptureTestPump(20);
        kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        HelperTest::TearDown();
    }
    static void SetMonitors(const std::vector<kpl::RECT>& monitors)
    {
        std::vector<kpl::HeadlessMonitor> list;
        for (const kpl::RECT& r : monitors) list.push_back({r, r});
        kpl::SetHeadlessMonitors(list);
    }
    // Starts a capture and, with `pattern`, replaces its picture by the pattern of its size.
    void Start(bool pattern = true)
    {
        window->Show();
        ASSERT_TRUE(Peer::Active(window.Get()));
        if (!pattern) return;
        const KOSRECT v = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
        width = static_cast<uint32_t>(v.right - v.left), height = static_cast<uint32_t>(v.bottom - v.top);
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = Pattern(x, y);
        KDKPtr<KGSBitmapImage> image;
        ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &image));
        Peer::SetScreen(window.Get(), image.Get());
    }
    static uint32_t Pattern(uint32_t x, uint32_t y) { return 0xFF000000u | x << 12 | y; }

    void Down(float x, float y) { window->OnMouseDown(window->Window(), kLeft, x, y, 0); }
    void Move(float x, float y) { window->OnMouseMove(window->Window(), kLeft, x, y, 0); }
    void Up(float x, float y) { window->OnMouseUp(window->Window(), kLeft, x, y, 0); }
    void Drag(std::vector<std::pair<float, float>> points)
    {
        Down(points.front().first, points.front().second);
        for (size_t i = 1; i + 1 < points.size(); ++i) Move(points[i].first, points[i].second);
        Up(points.back().first, points.back().second);
    }
    // The pixels of a result image object.
    static bool PixelsOf(KOSInterface* result, uint32_t* w, uint32_t* h, std::vector<uint32_t>& pixels)
    {
        auto object = KOMQuery<KOMImageObject>(result, IID_KOMImageObject);
        KGSImage* image = nullptr; // lent by the object
        if (!object.IsValid() || !object->GetImage(&image) || image == nullptr) return false;
        auto bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
        if (!bitmap.IsValid()) return false;
        *w = bitmap->GetWidth(), *h = bitmap->GetHeight();
        pixels.assign(static_cast<size_t>(*w) * *h, 0);
        bitmap->GetPixels(pixels.data());
        return true;
    }

    KDKPtr<KSAScreenCaptureWindow> window;
    std::unique_ptr<CaptureEvents> events;
    uint32_t width = 0, height = 0;
};
