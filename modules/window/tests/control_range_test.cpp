// Range windows: sliders, stand-alone scroll bars, progress bars and the attached scroll bars,
// their steps, clamping and range events.
#include "FramekitTest.h"
#include "kpl/controls.h"
#include "kpl/scrollbar.h"
#include "kws/KWSRangeWindow.h"

using namespace kpl;

namespace {

struct RangeSeen {
    uint32_t code;
    int32_t position;
    bool operator==(const RangeSeen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RangeSeen& s) { return os << "{" << s.code << ", " << s.position << "}"; }

// Records the range events a window casts, with their positions.
struct RangeLog {
    RangeLog()
    {
        log.onEvent = [this](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_RANGE) return;
            seen.push_back({KOSEventCodeOf(data->code), static_cast<const KWS_RANGE_EVENT_DATA*>(data)->position});
        };
    }
    std::vector<RangeSeen> Take()
    {
        log.Clear();
        return std::exchange(seen, {});
    }
    EventLog log;
    std::vector<RangeSeen> seen;
};

enum class Kind { Slider, ScrollBar, Progress };

struct RangeFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 400, 300);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        for (KWSRangeWindow* w : made) w->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    KWSRangeWindow* Make(Kind kind, uint32_t style, int32_t minimum, int32_t maximum, int32_t position,
                         float x = 10, float y = 10, float w = 200, float h = 30)
    {
        KWSWindowFactory* f = Framekit::host->Factory();
        KWSRangeWindow* out = nullptr;
        style |= KWS_STYLE_VISIBLE;
        if (kind == Kind::Slider) f->CreateSliderWindow(u"range", x, y, w, h, style, 0, parent, minimum, maximum, position, &out);
        if (kind == Kind::ScrollBar) f->CreateScrollBarWindow(u"range", x, y, w, h, style, 0, parent, minimum, maximum, position, &out);
        if (kind == Kind::Progress) f->CreateProgressWindow(u"range", x, y, w, h, style, 0, parent, minimum, maximum, position, &out);
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            made.push_back(out);
            out->AddListener(events.log.listener.Get());
        }
        Drain();
        events.Take();
        return out;
    }

    KWSWindow* parent = nullptr;
    std::vector<KWSRangeWindow*> made;
    RangeLog events;
};

} // namespace

TEST_F(RangeFixture, TypesStylesAndTheRangeEventOfEachKind)
{
    struct Case {
        Kind kind;
        uint32_t type;
    } cases[] = {{Kind::Slider, KWS_TYPE_SLIDER}, {Kind::ScrollBar, KWS_TYPE_SCROLL_BAR}, {Kind::Progress, KWS_TYPE_PROGRESS}};
    for (const Case& c : cases) {
        KWSRangeWindow* w = Make(c.kind, 0x2000000, 0, 100, 30, 10, 10, 30, 200);
        EXPECT_EQ(w->GetType(), c.type);
        EXPECT_EQ(w->GetStyle() & 0x3000000, 0x2000000u);
        EXPECT_EQ(w->GetRangePosition(), 30);
        int32_t minimum = -1, maximum = -1;
        w->SetRange(-20, 40);
        w->GetRange(&minimum, &maximum);
        EXPECT_EQ(minimum, -20);
        EXPECT_EQ(maximum, 40);
        EXPECT_EQ(events.Take().front(), (RangeSeen{KWS_RANGE_SET, -1}));
        KWSRangeWindow* again = nullptr;
        ASSERT_TRUE(w->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&again)));
        again->Release();
    }
    EXPECT_EQ(Make(Kind::Slider, 0, 0, 10, 0)->GetStyle() & 0x3000000, 0x1000000u);
}

TEST_F(RangeFixture, ASliderStepsQuietlyByCallAndAnnouncesTheUsersSteps)
{
    KWSRangeWindow* slider = Make(Kind::Slider, 0, 0, 100, 30);
    EXPECT_TRUE(slider->LineDown());
    EXPECT_EQ(slider->GetRangePosition(), 31);
    slider->SetPageSize(10);
    slider->PageUp();
    EXPECT_EQ(slider->GetRangePosition(), 21);
    EXPECT_TRUE(events.Take().empty());

    // The right arrow: the control steps, then the slider's own line on top of it.
    slider->SetRangePosition(30);
    slider->SetFocus();
    Drain();
    Key(VK_RIGHT);
    Key(VK_RIGHT, true);
    Drain();
    EXPECT_EQ(slider->GetRangePosition(), 32);
    EXPECT_EQ(events.Take(), (std::vector<RangeSeen>{{KWS_RANGE_POSITION, 32}}));

    // The thumb dragged by the pointer: tracking, then the released position.
    const HWND hwnd = CoreOf(slider)->GetWindowHandle();
    RECT thumb{};
    SendMessage(hwnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    POINT p{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    ClientToScreen(hwnd, &p);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(0, p.x + 30, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x + 30, p.y);
    Drain();
    const int32_t dropped = slider->GetRangePosition();
    EXPECT_GT(dropped, 40);
    EXPECT_EQ(events.Take(), (std::vector<RangeSeen>{{KWS_RANGE_TRACK, dropped}, {KWS_RANGE_POSITION, dropped}}));
}

TEST_F(RangeFixture, AScrollBarAnnouncesOnlyTheTracking)
{
    KWSRangeWindow* bar = Make(Kind::ScrollBar, 0, 0, 100, 50, 10, 100, 200, 17);
    const HWND hwnd = CoreOf(bar)->GetWindowHandle();
    // The right arrow moves it by a line, quietly.
    POINT arrow{195, 8};
    ClientToScreen(hwnd, &arrow);
    Mouse(MOUSEEVENTF_LEFTDOWN, arrow.x, arrow.y);
    Mouse(MOUSEEVENTF_LEFTUP, arrow.x, arrow.y);
    Drain();
    EXPECT_EQ(bar->GetRangePosition(), 51);
    EXPECT_TRUE(events.Take().empty());

    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(hwnd, SB_CTL, &info));
    EXPECT_EQ(info.nPage, 1u);
    bar->SetPageSize(20);
    EXPECT_EQ(bar->GetPageSize(), 20);
    // The thumb dragged: tracking events only; the release sets the position quietly.
    const int along = 17 + (200 - 34 - 33) * 51 / 81 + 5;
    POINT grab{along, 8};
    ClientToScreen(hwnd, &grab);
    Mouse(MOUSEEVENTF_LEFTDOWN, grab.x, grab.y);
    Mouse(0, grab.x + 25, grab.y);
    Mouse(MOUSEEVENTF_LEFTUP, grab.x + 25, grab.y);
    Drain();
    const std::vector<RangeSeen> seen = events.Take();
    ASSERT_FALSE(seen.empty());
    for (const RangeSeen& s : seen) EXPECT_EQ(s.code, KWS_RANGE_TRACK);
    EXPECT_EQ(bar->GetRangePosition(), seen.back().position);
}

TEST_F(RangeFixture, AProgressBarsPageStepsStayInsideTheRange)
{
    KWSRangeWindow* progress = Make(Kind::Progress, 0, 0, 100, 5);
    progress->SetPageSize(10);
    EXPECT_EQ(progress->GetPageSize(), 10);
    progress->PageUp();
    EXPECT_EQ(progress->GetRangePosition(), 0);
    progress->SetRangePosition(95);
    progress->PageDown();
    EXPECT_EQ(progress->GetRangePosition(), 100);
    EXPECT_EQ(events.Take(), (std::vector<RangeSeen>{{KWS_RANGE_POSITION, 0}, {KWS_RANGE_POSITION, 95}, {KWS_RANGE_POSITION, 100}}));
    progress->SetLineSize(3);
    progress->LineUp();
    EXPECT_EQ(progress->GetRangePosition(), 97);
}

TEST_F(RangeFixture, AnAttachedBarClampsToItsLastPageAndStopsAtItsMinimum)
{
    KDKPtr<KWSRangeWindow> bar;
    ASSERT_TRUE(parent->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar));
    KDKPtr<KWSRangeWindow> same;
    ASSERT_TRUE(parent->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &same));
    EXPECT_EQ(bar.Get(), same.Get());
    EXPECT_EQ(bar->GetType(), 0x50003u);
    EXPECT_NE(bar->GetID(), 0u);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(bar->GetText(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Vertical Scroll Bar");
    KDKPtr<KWSRangeWindow> horizontal;
    ASSERT_TRUE(parent->GetScrollBar(0, &horizontal));
    ASSERT_TRUE(horizontal->GetText(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Horizontal Scroll Bar");
    EXPECT_EQ(horizontal->GetStyle() & 0x3000000, 0x1000000u);
    KDKPtr<KWSWindow> owner;
    ASSERT_TRUE(bar->GetParent(&owner));
    EXPECT_EQ(owner.Get(), parent);

    RangeLog barEvents;
    bar->AddListener(barEvents.log.listener.Get());
    bar->SetRange(0, 100);
    bar->SetPageSize(10);
    struct Case {
        int32_t asked;
        int32_t kept;
    } cases[] = {{200, 91}, {-5, 0}, {50, 50}};
    for (const Case& c : cases) {
        bar->SetRangePosition(c.asked);
        EXPECT_EQ(bar->GetRangePosition(), c.kept) << c.asked;
    }
    bar->SetRangePosition(0);
    bar->LineUp();
    EXPECT_EQ(bar->GetRangePosition(), 0);
    barEvents.Take();

    // Below zero the steps stop at the minimum, not at 0.
    bar->SetRange(-50, 50);
    bar->SetRangePosition(-45);
    bar->PageUp();
    EXPECT_EQ(bar->GetRangePosition(), -50);
    bar->LineUp();
    EXPECT_EQ(bar->GetRangePosition(), -50);
    bar->SetRange(7, 7); // ignored
    int32_t minimum = 0, maximum = 0;
    bar->GetRange(&minimum, &maximum);
    EXPECT_EQ(minimum, -50);
    EXPECT_EQ(barEvents.Take(), (std::vector<RangeSeen>{{KWS_RANGE_SET, -1}, {KWS_RANGE_POSITION, -45},
                                                        {KWS_RANGE_POSITION, -50}, {KWS_RANGE_POSITION, -50}}));
    // The owner's listeners hear the bar's events too.
    RangeLog ownerEvents;
    parent->AddListener(ownerEvents.log.listener.Get());
    bar->LineDown();
    EXPECT_EQ(ownerEvents.Take(), (std::vector<RangeSeen>{{KWS_RANGE_POSITION, -49}}));
    parent->RemoveListener(ownerEvents.log.listener.Get());
    bar->RemoveListener(barEvents.log.listener.Get());
}

TEST_F(RangeFixture, ShowingAnAttachedBarHandsItsValuesToTheOwnersBar)
{
    KDKPtr<KWSRangeWindow> bar;
    ASSERT_TRUE(parent->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar));
    const HWND owner = CoreOf(parent)->GetWindowHandle();
    bar->SetRange(0, 200);
    bar->SetPageSize(20);
    bar->SetRangePosition(60);
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(GetWindowLongPtr(owner, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_TRUE(bar->SetVisible(true));
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetStyle() & 0x1003, 0x1002u); // visible, enabled, forwarding
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(owner, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 200);
    EXPECT_EQ(info.nPage, 20u);
    EXPECT_EQ(info.nPos, 60);
    float width = 0, height = 0;
    bar->GetSize(&width, &height);
    EXPECT_EQ(width, static_cast<float>(kScrollBarThickness));

    // The owner's own bar: a click on its down arrow moves the attached bar by a line.
    RangeLog barEvents;
    bar->AddListener(barEvents.log.listener.Get());
    RECT window{};
    GetWindowRect(owner, &window);
    Mouse(MOUSEEVENTF_LEFTDOWN, window.right - 8, window.bottom - 5);
    Mouse(MOUSEEVENTF_LEFTUP, window.right - 8, window.bottom - 5);
    Drain();
    EXPECT_EQ(bar->GetRangePosition(), 61);
    EXPECT_EQ(barEvents.Take(), (std::vector<RangeSeen>{{KWS_RANGE_POSITION, 61}}));
    EXPECT_EQ(GetScrollPos(owner, SB_VERT), 61);

    // Hidden, the bar keeps its values.
    EXPECT_TRUE(bar->SetVisible(false));
    EXPECT_EQ(GetWindowLongPtr(owner, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(bar->GetRangePosition(), 61);
    EXPECT_TRUE(bar->SetEnabled(false));
    EXPECT_FALSE(bar->IsEnabled());
    bar->RemoveListener(barEvents.log.listener.Get());
}
