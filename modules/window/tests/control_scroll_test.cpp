// Scroll windows: bars as the content needs them, alignment, scrolling by the bars, the virtual
// origin in paint events, edge auto-scrolling on the message clock and the content's fate.
#include "FramekitTest.h"
#include "KWSScrollWindowImpl.h"
#include "kpl/monitor.h"
#include "kpl/window.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSScrollWindow.h"

using namespace kpl;

namespace {

// Dispatches what is queued without waiting: a wait would never end on the virtual clock.
void FlushQueued()
{
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

KWSRangeWindow* ScrollBarOf(KWSWindow* window, uint32_t which)
{
    KWSRangeWindow* bar = nullptr;
    EXPECT_TRUE(window->GetScrollBar(which, &bar));
    if (bar != nullptr) bar->Release(); // the window keeps its bars while it lives
    return bar;
}

struct ScrollView : ::testing::Test {
    void TearDown() override
    {
        SetVirtualClock(false);
        if (view != nullptr) view->Release();
        if (content != nullptr) content->Release();
        Drain();
    }
    // A 500 x 500 view at (100, 100) hosting a content window of the given size.
    void MakeView(float contentWidth, float contentHeight, uint32_t flags = 0)
    {
        ASSERT_TRUE(Framekit::host->Factory()->CreateScrollWindow(u"view", 100, 100, 500, 500, KWS_STYLE_VISIBLE, 0,
                                                                  nullptr, &view));
        content = MakeWindow(0, 0, contentWidth, contentHeight);
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(view->SetContent(content, flags));
        Drain();
    }
    void ContentAt(float x, float y)
    {
        float cx = -1, cy = -1;
        content->GetPosition(&cx, &cy);
        EXPECT_EQ(cx, x);
        EXPECT_EQ(cy, y);
    }

    KWSScrollWindow* view = nullptr;
    KWSWindow* content = nullptr;
};

TEST_F(ScrollView, SmallContentHasNoBarsAndSitsByItsAlignment)
{
    MakeView(400, 300, KWS_SCROLL_ALIGN_CENTRE_HORIZONTAL | KWS_SCROLL_ALIGN_CENTRE_VERTICAL);
    EXPECT_EQ(view->GetType(), KWS_TYPE_SCROLL);
    float w = 0, h = 0;
    view->GetClientSize(&w, &h);
    ASSERT_EQ(w, 500);
    ASSERT_EQ(h, 500);
    EXPECT_FALSE(ScrollBarOf(view, KWS_SCROLL_BAR_VERTICAL)->IsVisible());
    EXPECT_FALSE(ScrollBarOf(view, 0x1000000)->IsVisible());
    ContentAt(50, 100);

    // Sizes unchanged: the new flags still apply.
    const struct {
        uint32_t flags;
        float x, y;
    } cases[] = {
        {KWS_SCROLL_ALIGN_RIGHT | KWS_SCROLL_ALIGN_BOTTOM, 100, 200},
        {0, 0, 0},
        {KWS_SCROLL_ALIGN_CENTRE_VERTICAL, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(view->SetContentFlags(c.flags));
        EXPECT_EQ(view->GetContentFlags(), c.flags);
        ContentAt(c.x, c.y);
    }

    KWSWindow* got = nullptr;
    ASSERT_TRUE(view->GetContent(&got));
    EXPECT_EQ(got, content);
    got->Release();
    KWSWindow* parent = nullptr;
    ASSERT_TRUE(content->GetParent(&parent));
    EXPECT_EQ(parent, static_cast<KWSWindow*>(view));
    parent->Release();
}

TEST_F(ScrollView, WideContentNeedsBothBarsAndTheThumbMovesIt)
{
    // 490 fits in 500 until the horizontal bar takes its height.
    MakeView(600, 490, KWS_SCROLL_ALIGN_BOTTOM);
    KWSRangeWindow* hBar = ScrollBarOf(view, 0x1000000);
    KWSRangeWindow* vBar = ScrollBarOf(view, KWS_SCROLL_BAR_VERTICAL);
    ASSERT_TRUE(hBar->IsVisible());
    ASSERT_TRUE(vBar->IsVisible());
    float w = 0, h = 0;
    view->GetClientSize(&w, &h);
    EXPECT_EQ(w, 500 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(h, 500 - GetSystemMetrics(SM_CYHSCROLL));
    int32_t minimum = -1, maximum = -1;
    vBar->GetRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 490);
    EXPECT_EQ(vBar->GetPageSize(), static_cast<int32_t>(h));
    hBar->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, 600);
    EXPECT_EQ(hBar->GetPageSize(), static_cast<int32_t>(w));
    ContentAt(0, 0); // a shown bar overrides the alignment

    ASSERT_TRUE(vBar->SetRangePosition(120)); // clamped to 490 - page + 1
    const int32_t last = 490 - static_cast<int32_t>(h) + 1;
    EXPECT_EQ(vBar->GetRangePosition(), last);
    ContentAt(0, static_cast<float>(-last));
    ASSERT_TRUE(vBar->SetRangePosition(5));
    ASSERT_TRUE(hBar->SetRangePosition(30));
    ContentAt(-30, -5);

    // The content grows: the ranges follow and the positions stay.
    ASSERT_TRUE(content->SetSize(900, 1000));
    Drain();
    vBar->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, 1000);
    hBar->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, 900);
    ContentAt(-30, -5);

    // It shrinks back into the view: no bars, and the alignment holds again.
    ASSERT_TRUE(content->SetSize(300, 200));
    Drain();
    EXPECT_FALSE(hBar->IsVisible());
    EXPECT_FALSE(vBar->IsVisible());
    ContentAt(0, h + GetSystemMetrics(SM_CYHSCROLL) - 200);
}

TEST_F(ScrollView, DestroyingTheViewLeavesTheContentAliveWithoutParent)
{
    MakeView(800, 800);
    const HWND contentHandle = CoreOf(content)->GetHandle();
    auto* impl = dynamic_cast<KWSScrollWindowImpl*>(static_cast<KWSWindow*>(view));
    ASSERT_NE(impl, nullptr);
    // An edge drag runs the auto-scroll timer; the window's end must stop it.
    KWSWindowCoreImpl* core = CoreOf(view);
    SetCapture(core->GetWindowHandle());
    KWSRunOnGuiThread([&] { impl->CheckAutoScroll(5, 200); });
    ASSERT_TRUE(impl->IsAutoScrolling());
    view->AddRef(); // keeps the object while its windows go
    ASSERT_TRUE(view->Close());
    Drain();
    EXPECT_FALSE(impl->IsAutoScrolling());
    view->Release();
    view->Release();
    view = nullptr;
    Drain();
    EXPECT_TRUE(IsWindow(contentHandle));
    KWSWindow* parent = nullptr;
    EXPECT_FALSE(content->GetParent(&parent));
    EXPECT_EQ(parent, nullptr);
    EXPECT_TRUE(content->SetSize(10, 10)); // still a working window
}

struct PaintRect {
    float left, top, right, bottom;
};

struct VirtualView : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(Framekit::host->Factory()->CreateVirtualScrollWindow(u"virtual", 100, 100, 500, 500,
                                                                         KWS_STYLE_VISIBLE | KWS_STYLE_DOUBLE_BUFFER,
                                                                         0, nullptr, 2000, 3000, &view));
        ASSERT_NE(view, nullptr);
        impl = dynamic_cast<KWSScrollWindowImpl*>(static_cast<KWSWindow*>(view));
        ASSERT_NE(impl, nullptr);
        log.onEvent = [this](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_COMMAND || KOSEventCodeOf(data->code) != KWS_COMMAND_PAINT) {
                return;
            }
            const auto* paint = static_cast<const KWS_PAINT_EVENT_DATA*>(data);
            painted.push_back({paint->left, paint->top, paint->right, paint->bottom});
        };
        view->AddListener(log.listener.Get());
        Drain();
    }
    void TearDown() override
    {
        SetVirtualClock(false);
        if (view != nullptr) {
            view->RemoveListener(log.listener.Get());
            view->Release();
        }
        Drain();
    }
    float OriginY()
    {
        float x = 0, y = 0;
        KWSRunOnGuiThread([&] { impl->GetOrigin(&x, &y); });
        return y;
    }

    KWSVirtualScrollWindow* view = nullptr;
    KWSScrollWindowImpl* impl = nullptr;
    EventLog log;
    std::vector<PaintRect> painted;
};

TEST_F(VirtualView, FacesStyleAndTheOriginInPaintEvents)
{
    EXPECT_EQ(view->GetType(), KWS_TYPE_VIRTUAL_SCROLL);
    void* face = nullptr;
    EXPECT_FALSE(view->QueryInterface(&IID_KWSScrollWindow, &face));
    EXPECT_EQ(face, nullptr);
    for (const GUID* id : {&IID_KWSVirtualScrollWindow, &IID_KWSWindow, &IID_KOSInterface}) {
        ASSERT_TRUE(view->QueryInterface(id, &face));
        EXPECT_EQ(face, static_cast<void*>(view));
        view->Release();
    }
    EXPECT_NE(view->GetStyle() & KWS_STYLE_DOUBLE_BUFFER, 0u);
    EXPECT_FALSE(view->ModifyStyle(KWS_STYLE_DOUBLE_BUFFER, 0));
    EXPECT_FALSE(view->ModifyStyle(0, KWS_STYLE_WHOLE_BUFFER));
    float w = 0, h = 0;
    view->GetVirtualSize(&w, &h);
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(h, 3000);

    KWSRangeWindow* vBar = ScrollBarOf(view, KWS_SCROLL_BAR_VERTICAL);
    ASSERT_TRUE(vBar->IsVisible());
    ASSERT_TRUE(vBar->SetRangePosition(120));
    EXPECT_EQ(OriginY(), -120);
    painted.clear();
    ASSERT_TRUE(view->Redraw(KWS_REDRAW_NOW, nullptr));
    Drain();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back().top, 120);
    EXPECT_EQ(painted.back().left, 0);

    // A smaller virtual area clamps the position and the origin follows.
    ASSERT_TRUE(view->SetVirtualSize(2000, 600));
    const int32_t last = 600 - vBar->GetPageSize() + 1;
    EXPECT_EQ(vBar->GetRangePosition(), last);
    EXPECT_EQ(OriginY(), static_cast<float>(-last));
}

TEST_F(VirtualView, HoldingTheButtonNearTheTopScrollsUpEachTickUntilZero)
{
    KWSRangeWindow* vBar = ScrollBarOf(view, KWS_SCROLL_BAR_VERTICAL);
    ASSERT_TRUE(vBar->SetRangePosition(20));
    SetVirtualClock(true);
    Mouse(MOUSEEVENTF_MOVE, 300, 300);
    Mouse(MOUSEEVENTF_LEFTDOWN, 300, 300);
    FlushQueued();
    Mouse(MOUSEEVENTF_MOVE, 300, 104); // 4 px below the top edge
    FlushQueued();
    ASSERT_TRUE(impl->IsAutoScrolling());
    std::vector<int32_t> positions;
    for (int tick = 0; tick < 5; ++tick) {
        AdvanceVirtualClock(50);
        FlushQueued();
        positions.push_back(vBar->GetRangePosition());
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{14, 8, 2, 0, 0}));
    EXPECT_EQ(OriginY(), 0);

    // Back inside the view the timer stops; at the edge again it restarts; the release stops it.
    Mouse(MOUSEEVENTF_MOVE, 300, 300);
    FlushQueued();
    EXPECT_FALSE(impl->IsAutoScrolling());
    Mouse(MOUSEEVENTF_MOVE, 300, 100 + 500 - GetSystemMetrics(SM_CYHSCROLL) - 3);
    FlushQueued();
    ASSERT_TRUE(impl->IsAutoScrolling());
    AdvanceVirtualClock(50);
    FlushQueued();
    EXPECT_EQ(vBar->GetRangePosition(), 7); // 7 px inside the 10 px bottom zone
    Mouse(MOUSEEVENTF_LEFTUP, 300, 100 + 500 - GetSystemMetrics(SM_CYHSCROLL) - 3);
    FlushQueued();
    EXPECT_FALSE(impl->IsAutoScrolling());
    AdvanceVirtualClock(200);
    FlushQueued();
    EXPECT_EQ(vBar->GetRangePosition(), 7);
}

} // namespace
