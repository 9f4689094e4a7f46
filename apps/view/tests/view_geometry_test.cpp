// The camera window's geometry: the waiting screen's marks and the export band's image size.
#include <gtest/gtest.h>

#include <algorithm>

#include "KSADocumentCameraWindow.h"

namespace {

TEST(ViewWaitScreen, MarksRoundTheSquareWithAFadingTail)
{
    // 1920 x 1080: a square of 270 centred, marks of 67.5 (a square picture keeps them square).
    float textTop = 0;
    const auto marks = KSADocumentCameraWindow::WaitMarks(1920, 1080, 32, 32, 5, &textTop);
    const float side = 270, left = 960 - 135, top = 540 - 135, m = side / 4;
    EXPECT_FLOAT_EQ(marks[0].x, left + side / 2 - m / 2);
    EXPECT_FLOAT_EQ(marks[0].y, top);
    EXPECT_FLOAT_EQ(marks[2].x, left + side - m);
    EXPECT_FLOAT_EQ(marks[4].y, top + side - m);
    EXPECT_FLOAT_EQ(marks[6].x, left);
    // Mark 1 halfway between 0 and 2, moved right and up by a quarter mark.
    EXPECT_FLOAT_EQ(marks[1].x, (marks[0].x + marks[2].x) / 2 + m / 4);
    EXPECT_FLOAT_EQ(marks[1].y, (marks[0].y + marks[2].y) / 2 - m / 4);
    EXPECT_FLOAT_EQ(marks[7].x, (marks[6].x + marks[0].x) / 2 - m / 4);
    EXPECT_FLOAT_EQ(marks[0].width, m);
    EXPECT_FLOAT_EQ(textTop, top + side + 10);
    const uint8_t expected[8] = {104, 104, 130, 163, 204, 255, 104, 104};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(marks[i].opacity, expected[i]) << i;

    // At step 1 the tail stops at mark 0: nothing wraps to mark 7.
    const auto early = KSADocumentCameraWindow::WaitMarks(1920, 1080, 32, 32, 1, nullptr);
    EXPECT_EQ(early[1].opacity, 255);
    EXPECT_EQ(early[0].opacity, 204);
    EXPECT_EQ(early[7].opacity, 104);

    // A wide picture keeps its proportions inside the quarter.
    const auto wide = KSADocumentCameraWindow::WaitMarks(1920, 1080, 64, 32, 0, nullptr);
    EXPECT_FLOAT_EQ(wide[0].width, m);
    EXPECT_FLOAT_EQ(wide[0].height, m / 2);
}

TEST(ViewExport, BandSizesOnThePage)
{
    const KOSRECT page{0, 0, 1600, 1200};
    const KOSRECT turned{0, 0, 1200, 1600};
    const struct {
        const char* name;
        KOSRECT page;
        KOS_POINTF start, end;
        int32_t rotation;
        bool exported;
        float width, height;
    } cases[] = {
        {"whole page", page, {0, 0}, {1600, 1200}, 0, true, 1024, 768},
        {"dragged backwards", page, {1600, 1200}, {0, 0}, 0, true, 1024, 768},
        {"160 x 120", page, {100, 100}, {260, 220}, 0, true, 102.4f, 76.8f},
        {"turned page", turned, {0, 0}, {1200, 1600}, 90, true, 768, 1024},
        {"partly outside", page, {1500, 1100}, {1700, 1300}, 0, true, 64, 64},
        {"a click", page, {50, 50}, {50, 50}, 0, false, 0, 0},
        // A band of zero width or zero height would make an empty bitmap.
        {"zero width", page, {50, 50}, {50, 300}, 0, false, 0, 0},
        {"zero height", page, {50, 50}, {300, 50}, 0, false, 0, 0},
        {"outside", page, {1700, 100}, {1800, 200}, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        KOSRECT band{};
        KOS_POINTF size{};
        ASSERT_EQ(KSADocumentCameraWindow::ExportBand(c.page, c.start, c.end, c.rotation, &band, &size), c.exported)
            << c.name;
        if (!c.exported) continue;
        EXPECT_NEAR(size.x, c.width, 0.001) << c.name;
        EXPECT_NEAR(size.y, c.height, 0.001) << c.name;
        EXPECT_LE(band.right, c.page.right) << c.name;
    }
}

} // namespace

#include "KSAAdvancedSettingsDlg.h"

namespace {

TEST(ViewAdvancedPanel, SlidersFollowTheCameraOnlyBeyondATenth)
{
    const struct {
        int32_t position;
        float value;
        int32_t next;
    } cases[] = {{50, 49.95f, 50}, {50, 50.05f, 50}, {50, 49.9f, 49}, {0, 37.5f, 37}, {30, 100.0f, 100}, {10, 0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KSAAdvancedSettingsDlg::FollowPosition(c.position, c.value), c.next) << c.position << " " << c.value;
}

} // namespace
