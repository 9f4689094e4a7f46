// The self-paced test's clock: its arrows, its countdown and count-up driven by ticks, and its
// grey arrows once disabled.
#include "KVMVoteViewTimerWindow.h"
#include "PollScreenTest.h"
#include "kgs/KGSGraphics.h"

using namespace pollscreen_test;

namespace {

class Expiry final : public KVMVoteViewVoteTimerCallback {
public:
    void OnTimerExpired() override { ++expired; }
    int expired = 0;
};

class Clock : public PollScreen {
protected:
    void SetUp() override
    {
        PollScreen::SetUp();
        clock = new KVMVoteViewTimerWindow(&owner, window.Get());
        ASSERT_NE(clock->GetWindow(), nullptr);
        clock->Layout(850, 300);
    }
    void TearDown() override
    {
        if (clock != nullptr) clock->Release();
        PollScreen::TearDown();
    }
    void Click(size_t cell)
    {
        const KOSRECT r = clock->GetCell(cell).rect;
        clock->OnMouseUp(clock->GetWindow(), 1, (r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f, 0);
    }
    void SetTime(uint32_t seconds)
    {
        clock->AdjustTime(-static_cast<int32_t>(KVMVoteViewTimerWindow::kMaximum));
        clock->AdjustTime(static_cast<int32_t>(seconds));
    }

    Expiry owner;
    KVMVoteViewTimerWindow* clock = nullptr;
};

TEST_F(Clock, TheArrowsSetTheTimeWithinItsBounds)
{
    struct Case {
        uint32_t from;
        size_t cell;
        const char16_t* shown;
    };
    const Case cases[] = {
        {20 * 60, 2, u"0:00:00"},        // hours down at 0:20:00
        {9 * 3600 + 30 * 60, 0, u"9:59:59"}, // hours up at 9:30:00
        {0, 4, u"0:10:00"},  {0, 7, u"0:01:00"},  {0, 11, u"0:00:10"}, {0, 14, u"0:00:01"},
        {3661, 6, u"0:51:01"}, {3661, 9, u"1:00:01"}, {75, 13, u"0:01:05"}, {75, 16, u"0:01:14"},
        {75, 5, u"0:01:15"}, // a digit is no arrow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        SetTime(c.from);
        Click(c.cell);
        EXPECT_EQ(clock->GetDisplay(), c.shown);
    }
    // The cells stand in seven columns: the digits between their arrows.
    EXPECT_LT(clock->GetCell(0).rect.bottom, clock->GetCell(1).rect.bottom);
    EXPECT_FLOAT_EQ(clock->GetCell(2).rect.top, clock->GetCell(1).rect.bottom + 5);
    EXPECT_GT(clock->GetCell(15).rect.left, clock->GetCell(12).rect.right);
    EXPECT_GT(clock->GetFontSize(), 12);
}

TEST_F(Clock, TicksCountUpFromZeroAndDownFromALimit)
{
    // From 0:00:00 up, held at 9:59:59.
    clock->Start();
    EXPECT_FALSE(clock->IsCountingDown());
    for (int i = 0; i < 3; ++i) clock->Tick();
    EXPECT_EQ(clock->GetDisplay(), u"0:00:03");
    clock->AdjustTime(KVMVoteViewTimerWindow::kMaximum);
    clock->Tick();
    EXPECT_EQ(clock->GetTime(), KVMVoteViewTimerWindow::kMaximum);
    clock->Stop();
    EXPECT_EQ(owner.expired, 1);
    EXPECT_EQ(clock->GetTime(), KVMVoteViewTimerWindow::kMaximum) << "a stop shows the time it ended at";

    // 0:00:05 ends after five ticks, once.
    SetTime(5);
    clock->Start();
    EXPECT_TRUE(clock->IsCountingDown());
    for (int i = 0; i < 4; ++i) clock->Tick();
    EXPECT_EQ(owner.expired, 1);
    clock->Tick();
    EXPECT_EQ(owner.expired, 2);
    EXPECT_FALSE(clock->IsRunning());
    clock->Tick();
    clock->Stop();
    EXPECT_EQ(owner.expired, 2);
    EXPECT_EQ(clock->GetDisplay(), u"0:00:00");

    // Raised from 0:00:01 to 0:10:01 just before a tick: still running.
    SetTime(1);
    clock->Start();
    Click(4);
    clock->Tick();
    EXPECT_TRUE(clock->IsRunning());
    EXPECT_EQ(clock->GetDisplay(), u"0:10:00");
    EXPECT_EQ(owner.expired, 2);
}

TEST_F(Clock, ADisabledClockIsGreyAndIgnoresClicks)
{
    clock->GetWindow()->SetSize(850, 300);
    clock->Layout(850, 300);
    const KOSRECT arrow = clock->GetCell(0).rect;
    auto centre = [&] {
        KDKPtr<KGSGraphics> graphics;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(850, 300, &graphics));
        clock->Paint(graphics.Get(), {0, 0, 850, 300});
        KGSImage* image = nullptr;
        EXPECT_TRUE(graphics->GetImage(&image));
        std::vector<uint32_t> pixels(850 * 300);
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        EXPECT_TRUE(bitmap.IsValid() && bitmap->GetPixels(pixels.data()));
        return pixels[static_cast<size_t>((arrow.top + arrow.bottom) * 0.5f) * 850 +
                      static_cast<size_t>((arrow.left + arrow.right) * 0.5f)];
    };
    const uint32_t coloured = centre();
    EXPECT_NE(coloured & 0xFF, (coloured >> 16) & 0xFF) << "a blue arrow";
    clock->GetWindow()->SetEnabled(false);
    const uint32_t grey = centre();
    EXPECT_NE(grey & 0xFFFFFF, 0xFFFFFFu) << "the arrow is drawn";
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    Click(0);
    EXPECT_EQ(clock->GetTime(), 0u);
}

} // namespace
