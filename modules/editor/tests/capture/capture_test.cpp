// The screen clipping window: where the tab bars and their buttons go on each monitor, how
// presses, moves and releases become clicks, type changes, selections and page captures, what
// the results hold and which events end each capture, and what a paint shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "CaptureTest.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMContainers.h"

namespace {

using Codes = std::vector<std::pair<uint32_t, uint32_t>>;
const Codes kNoResult = {{1, 0}, {1, 1}};

} // namespace

TEST_F(CaptureTest, TabBarsSitAtTheTopCentreOfEveryMonitorInWindowCoordinates)
{
    const struct {
        const char* name;
        std::vector<kpl::RECT> monitors;
        std::vector<KOSRECT> bars;
    } cases[] = {
        {"one monitor", {{0, 0, 1920, 1080}}, {{860, 0, 1060, 40}}},
        {"second to the right", {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {{860, 0, 1060, 40}, {2780, 0, 2980, 40}}},
        {"second to the left", {{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}}, {{2780, 0, 2980, 40}, {860, 0, 1060, 40}}},
        {"second above", {{0, 0, 1920, 1080}, {0, -1080, 1920, 0}}, {{860, 1080, 1060, 1120}, {860, 0, 1060, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetMonitors(c.monitors);
        Start(false);
        const auto& bars = Peer::Bars(window.Get());
        const auto& buttons = Peer::Buttons(window.Get());
        const auto& separators = Peer::Separators(window.Get());
        ASSERT_EQ(bars.size(), c.bars.size());
        ASSERT_EQ(buttons.size(), 4 * c.bars.size());
        for (size_t i = 0; i < bars.size(); ++i) {
            const KOSRECT& want = c.bars[i];
            EXPECT_EQ(bars[i].left, want.left);
            EXPECT_EQ(bars[i].right, want.right);
            EXPECT_EQ(bars[i].top, want.top);
            EXPECT_EQ(bars[i].bottom, want.bottom);
            const float offset = want.left - 860;
            const float lefts[] = {876, 912, 948, 998};
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(buttons[4 * i + k].left, lefts[k] + offset) << k;
                EXPECT_EQ(buttons[4 * i + k].right, lefts[k] + offset + 32) << k;
                EXPECT_EQ(buttons[4 * i + k].top, want.top + 7);
                EXPECT_EQ(buttons[4 * i + k].bottom, want.top + 31);
            }
            EXPECT_EQ(separators[i].left, 988 + offset);
            EXPECT_EQ(separators[i].right, 990 + offset);
        }
        window->Hide();
        EXPECT_FALSE(Peer::Active(window.Get()));
    }
}

TEST_F(CaptureTest, ClicksEndTheCaptureOrSwitchTheTypeByWhereTheButtonWentDown)
{
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> points; // press, moves, release
        bool active;
        uint32_t type;
    } cases[] = {
        {"away from every button", {{100, 300}, {100, 300}}, false, 0},
        {"one move 20 away is still a click", {{100, 300}, {120, 300}, {120, 300}}, false, 0},
        {"released far away, judged at the press", {{100, 300}, {100, 300}, {920, 15}}, false, 0},
        {"on the separator", {{989, 15}, {989, 15}}, false, 0},
        {"on the bar's end", {{865, 15}, {865, 15}}, false, 0},
        {"on the ellipse button", {{920, 15}, {920, 15}}, true, 1},
        {"on the polygon button, the release elsewhere", {{960, 20}, {700, 700}}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events->codes.clear();
        Start();
        Drag(c.points);
        EXPECT_EQ(Peer::Active(window.Get()), c.active);
        EXPECT_TRUE(events->results.empty());
        if (c.active) {
            EXPECT_EQ(Peer::Type(window.Get()), c.type);
            EXPECT_EQ(Peer::PointCount(window.Get()), 0u);
            // The bars are repainted with the new highlight.
            EXPECT_EQ(Peer::Pending(window.Get()).left, 860);
            EXPECT_EQ(events->codes, (Codes{{1, 0}}));
            window->Hide();
        }
        EXPECT_EQ(events->codes, kNoResult);
    }
}

TEST_F(CaptureTest, ARectangleGivesThePictureOfItsBoxInEitherDirectionCutAtTheEdge)
{
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> points;
        uint32_t left, top, w, h;
    } cases[] = {
        {"down and right", {{100, 200}, {130, 230}, {150, 240}, {160, 250}}, 100, 200, 60, 50},
        {"up and left", {{160, 250}, {130, 230}, {110, 210}, {100, 200}}, 100, 200, 60, 50},
        {"past the corner", {{1900, 380}, {1930, 410}, {1940, 420}, {1950, 430}}, 1900, 380, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events->codes.clear();
        events->results.clear();
        Start();
        Drag(c.points);
        EXPECT_EQ(events->codes, (Codes{{1, 0}, {0, 0}, {1, 1}}));
        ASSERT_EQ(events->results.size(), 1u);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(PixelsOf(events->results[0].Get(), &w, &h, pixels));
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        for (uint32_t y : {0u, h / 2, h - 1})
            for (uint32_t x : {0u, w / 2, w - 1})
                EXPECT_EQ(pixels[y * w + x], Pattern(c.left + x, c.top + y)) << x << "," << y;
    }
}

TEST_F(CaptureTest, EllipsesAndPolygonsLeaveTheOutsideOfTheirShapeTransparent)
{
    const struct {
        const char* name;
        float button;
        std::vector<std::pair<float, float>> points;
        uint32_t w, h;
        std::pair<uint32_t, uint32_t> inside, outside;
    } cases[] = {
        {"ellipse", 920, {{100, 100}, {150, 130}, {180, 150}, {200, 160}}, 100, 60, {50, 30}, {1, 1}},
        // A triangle: every pointer position is a vertex and the last closes to the first.
        {"polygon", 960, {{100, 100}, {200, 100}, {150, 200}, {150, 200}}, 100, 100, {50, 80}, {2, 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events->results.clear();
        Start();
        Drag({{c.button, 15}, {c.button, 15}});
        Drag(c.points);
        ASSERT_EQ(events->results.size(), 1u);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(PixelsOf(events->results[0].Get(), &w, &h, pixels));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        const auto [ix, iy] = c.inside;
        const auto [ox, oy] = c.outside;
        EXPECT_EQ(pixels[iy * w + ix], Pattern(100 + ix, 100 + iy));
        EXPECT_EQ(pixels[oy * w + ox] >> 24, 0u);
    }
}

TEST_F(CaptureTest, ThePageButtonOfTheSecondMonitorGivesAPageOfThatMonitor)
{
    SetMonitors({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}});
    Start();
    const KOSRECT page = Peer::Buttons(window.Get())[7];
    Drag({{page.left + 5, page.top + 5}, {page.left + 5, page.top + 5}});
    EXPECT_EQ(events->codes, (Codes{{1, 0}, {0, 2}, {1, 1}}));
    ASSERT_EQ(events->results.size(), 1u);
    auto result = KOMQuery<KOMPageObject>(events->results[0].Get(), IID_KOMPageObject);
    ASSERT_TRUE(result.IsValid());
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    result->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_EQ(bottomRight.x - topLeft.x, 1920);
    EXPECT_EQ(bottomRight.y - topLeft.y, 1080);
    EXPECT_EQ(result->GetBackgroundMode(), 0x11u);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(result->GetBackground(&background));
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(PixelsOf(background.Get(), &w, &h, pixels));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    EXPECT_EQ(pixels[0], Pattern(1920, 0));
    EXPECT_EQ(pixels[1079u * 1920 + 1919], Pattern(3839, 1079));
}

TEST_F(CaptureTest, EscapeHideAndCloseEndADragWithOrWithoutItsSelection)
{
    auto pressAndMove = [&] {
        Down(100, 100);
        Move(150, 150);
        Move(200, 200);
    };
    // Escape and Hide drop the selection.
    for (int how = 0; how < 2; ++how) {
        events->codes.clear();
        Start();
        pressAndMove();
        if (how == 0)
            window->OnKeyDown(window->Window(), 71);
        else
            window->Hide();
        EXPECT_EQ(events->codes, kNoResult);
        EXPECT_TRUE(events->results.empty());
    }
    // A close request delivers what was selected and keeps the window.
    events->codes.clear();
    Start();
    pressAndMove();
    bool veto = false;
    window->OnCloseRequest(window->Window(), &veto);
    EXPECT_TRUE(veto);
    EXPECT_EQ(events->codes, (Codes{{1, 0}, {0, 0}, {1, 1}}));
    EXPECT_EQ(events->results.size(), 1u);

    // Without a capture, Hide, Escape and close requests do nothing.
    events->codes.clear();
    window->Hide();
    window->OnKeyDown(window->Window(), 71);
    window->OnCloseRequest(window->Window(), &veto);
    EXPECT_TRUE(events->codes.empty());

    // Show while a capture shows ends it and starts a fresh one.
    Start();
    window->Show();
    EXPECT_EQ(events->codes, (Codes{{1, 0}, {1, 1}, {1, 0}}));
    window->Hide();
}

TEST_F(CaptureTest, APaintShowsTheBarsUntilASelectionThenTheSelectionClearInsideAVeil)
{
    Start();
    KDKPtr<KGSBitmapImage> target;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(width, height, nullptr, &target));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    auto paint = [&] {
        KDKPtr<KGSGraphics> graphics;
        ASSERT_TRUE(KDKGraphicsFactory->CreateImageGraphics(target.Get(), &graphics));
        window->OnPaint(window->Window(), graphics.Get(), {0, 0, static_cast<float>(width), static_cast<float>(height)});
        graphics.Release();
        ASSERT_TRUE(target->GetPixels(pixels.data()));
    };
    const uint32_t barMiddle = 0xFFECF0F6; // the middle picture's fill
    paint();
    EXPECT_EQ(pixels[3u * width + 1030], barMiddle);
    EXPECT_NE(pixels[350u * width + 700], Pattern(700, 350)); // veiled

    Down(100, 100);
    Move(150, 150);
    Move(300, 200);
    const KOSRECT pending = Peer::Pending(window.Get());
    EXPECT_LE(pending.left, 100);
    EXPECT_GE(pending.right, 1060); // the selection and the bar it hides
    EXPECT_GE(pending.bottom, 200);
    paint();
    EXPECT_EQ(Peer::Pending(window.Get()).right, 0);
    EXPECT_NE(pixels[3u * width + 1030], barMiddle);
    EXPECT_EQ(pixels[150u * width + 200], Pattern(200, 150)); // inside: the picture itself
    EXPECT_NE(pixels[350u * width + 700], Pattern(700, 350)); // outside: veiled
    // A dark outline along the top edge: darker than both the picture (whose brightest channel
    // there is 0x80) and the veil.
    uint32_t darkest = 0xFF;
    for (uint32_t y : {99u, 100u, 101u}) {
        const uint32_t p = pixels[y * width + 200];
        darkest = std::min(darkest, std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}));
    }
    EXPECT_LT(darkest, 0x70u);
    window->Hide();
}
