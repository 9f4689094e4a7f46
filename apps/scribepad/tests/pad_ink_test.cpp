// The writing pad's ink: the paper and baseline it paints, strokes read after the word pause,
// a first stroke that is a gesture typed at once, and the toolbar's keys.
#include "ScribepadTest.h"

#include <string>

#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/input.h"
#include "kpl/time.h"

namespace {

class PadInkTest : public ScribepadTypingTest {
protected:
    std::unique_ptr<KSAWritingPadWindow> MakeActivePad()
    {
        recognizer = true;
        StoreTool(KSA_TOOL_WRITING_PAD);
        auto pad = std::make_unique<KSAWritingPadWindow>(Links());
        PumpWindowMessages(10);
        pad->OnTrayCommand(pad->TrayIcon());
        return pad;
    }
    // The stroke as the window reports it, made `ago` milliseconds before now.
    static void Draw(KSAWritingPadWindow* pad, std::initializer_list<KOS_POINTF> points, uint32_t ago = 0)
    {
        const uint32_t time = kpl::GetTickCount() - ago;
        const KOS_POINTF* p = points.begin();
        pad->OnMouseDown(pad->Window(), 1, p->x, p->y, time);
        for (++p; p != points.end(); ++p) pad->OnMouseMove(pad->Window(), 1, p->x, p->y, time);
        const KOS_POINTF last = *(points.end() - 1);
        pad->OnMouseUp(pad->Window(), 1, last.x, last.y, time);
    }
};

TEST_F(PadInkTest, ThePaperIsPaleYellowWithABlueBaseline35AboveTheBottom)
{
    auto pad = MakeActivePad();
    float w = 0, h = 0;
    pad->Window()->GetClientSize(&w, &h);
    ASSERT_GT(w, 100.0f);
    ASSERT_GT(h, 60.0f);
    const auto width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(width, height, nullptr, &image));
    {
        KDKPtr<KGSGraphics> graphics;
        ASSERT_TRUE(KDKGraphicsFactory->CreateImageGraphics(image.Get(), &graphics));
        pad->OnPaint(pad->Window(), graphics.Get(), KOSRECT{0, 0, w, h});
    }
    std::vector<uint32_t> pixels(width * height);
    ASSERT_TRUE(image->GetPixels(pixels.data()));
    const auto at = [&](uint32_t x, uint32_t y) { return pixels[y * width + x]; };
    EXPECT_EQ(at(5, 5), 0xFFFFFFCCu);
    EXPECT_EQ(at(width / 2, height - 36), 0xFF0000FFu);
    EXPECT_EQ(at(width / 2, height - 35), 0xFF0000FFu);
    EXPECT_EQ(at(width / 2, height - 38), 0xFFFFFFCCu);
    EXPECT_EQ(at(width / 2, height - 32), 0xFFFFFFCCu);
}

TEST_F(PadInkTest, StrokesAreReadAfterThePauseAndTypedWithLineFeedsAsSpaces)
{
    auto pad = MakeActivePad();
    Draw(pad.get(), {{20, 20}, {25, 40}, {30, 60}});
    Draw(pad.get(), {{40, 20}, {60, 20}, {80, 25}});
    EXPECT_EQ(pad->PadStrokeCount(), 2u);
    pad->OnTimer();
    EXPECT_TRUE(recognized.empty()) << "read before the pause";
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return !recognized.empty(); }, 2000));
    ASSERT_EQ(recognized, std::vector<size_t>{2});
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].first, u"hello ");
    EXPECT_TRUE(typed[0].second);
    EXPECT_EQ(pad->PadStrokeCount(), 0u);
}

// The word's pause counts from when the pen was lifted, not from when the pad got to the lift: a
// word whose last lift was 500 ms ago when the pad handles it (the program was busy) is read at
// the pad's next tick.
TEST_F(PadInkTest, ThePauseCountsFromTheLiftItself)
{
    auto pad = MakeActivePad();
    Draw(pad.get(), {{20, 20}, {25, 40}, {30, 60}}, 600);
    Draw(pad.get(), {{40, 20}, {60, 20}, {80, 25}}, 500);
    pad->OnTimer();
    EXPECT_EQ(recognized, std::vector<size_t>{2});
}

TEST_F(PadInkTest, AFirstStrokeThatIsAGestureIsTypedAtOnceALaterOneIsInk)
{
    auto pad = MakeActivePad();
    Draw(pad.get(), {{200, 50}, {190, 50}, {150, 50}});
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].first, u"\b");
    EXPECT_FALSE(typed[0].second);
    EXPECT_EQ(pad->PadStrokeCount(), 0u);
    Draw(pad.get(), {{20, 20}, {25, 40}, {30, 60}});
    Draw(pad.get(), {{200, 50}, {190, 50}, {150, 50}});
    EXPECT_EQ(typed.size(), 1u);
    EXPECT_EQ(pad->PadStrokeCount(), 2u);
}

// The pointer's input on the headless display: a press or a release of the left button, or a
// move by (dx, dy).
void Pointer(kpl::DWORD flags, int dx = 0, int dy = 0)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    ASSERT_EQ(kpl::SendInput(1, &in, sizeof(in)), 1u);
}

// Moves that come faster than the pad takes them (all sent before it serves one) are all in the
// stroke: an arch keeps its bend instead of becoming a line from its first point to its last.
TEST_F(PadInkTest, AFastStrokeKeepsEveryPoint)
{
    auto pad = MakeActivePad();
    ASSERT_TRUE(pad->Window()->IsVisible());
    float x = 0, y = 0, w = 0, h = 0;
    pad->Window()->GetPosition(&x, &y);
    pad->Window()->GetSize(&w, &h);
    ASSERT_TRUE(kpl::SetCursorPos(static_cast<int>(x) + 60, static_cast<int>(y + h) - 45));
    PumpWindowMessages(20);
    Pointer(kpl::MOUSEEVENTF_LEFTDOWN);
    const int steps[][2] = {{10, -12}, {10, -8}, {10, -5}, {10, -3}, {10, -1}, {10, 1}, {10, 3}, {10, 5}, {10, 8}, {10, 12}};
    for (const auto& step : steps) Pointer(kpl::MOUSEEVENTF_MOVE, step[0], step[1]);
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return pad->PadPoints().size() > 1; }, 2000)) << "the press missed the pad";
    PumpWindowMessages(50);
    const std::vector<KOS_POINTF> points = pad->PadPoints();
    ASSERT_EQ(points.size(), std::size(steps) + 1);
    float dx = 0, dy = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        dx += static_cast<float>(steps[i][0]);
        dy += static_cast<float>(steps[i][1]);
        EXPECT_EQ(points[i + 1].x - points[0].x, dx) << i;
        EXPECT_EQ(points[i + 1].y - points[0].y, dy) << i;
    }
    Pointer(kpl::MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return pad->PadStrokeCount() == 1; }, 2000));
}

TEST_F(PadInkTest, ToolbarButtonsTypeTheirKeysWithLineFeedsKept)
{
    auto pad = MakeActivePad();
    ASSERT_NE(pad->Toolbar(), nullptr);
    for (int i = 0; i < 4; ++i) pad->OnCommand(pad->Toolbar(), pad->KeyId(i));
    const std::vector<std::pair<std::u16string, bool>> expected = {
        {u"\b", false}, {u"\n", false}, {u"\t", false}, {u" ", false}};
    EXPECT_EQ(typed, expected);
}

} // namespace
