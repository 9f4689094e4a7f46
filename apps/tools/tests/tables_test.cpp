// The palette's tables: the applications menu's "TOOL_MENU" values, the slider's widths, the
// transparency levels and the placement inside a work area.
#include <gtest/gtest.h>

#include "KSAToolsTables.h"

TEST(ToolMenuValue, PositionAndCommandTable)
{
    struct Case {
        std::u16string value;
        bool listed;
        uint32_t position;
        std::u16string arguments;
    };
    const Case cases[] = {
        {u"0x00", true, 0, u""},       {u"0x05", true, 5, u""},      {u"0x1", true, 1, u""},
        {u"0xFE", true, 0xFE, u""},    {u"0xff", false, 0, u""},     {u"0xFF", false, 0, u""},
        {u"0x", false, 0, u""},        {u"0x,w", false, 0, u""},     {u"", false, 0, u""},
        {u"5", false, 0, u""},         {u"0X05", false, 0, u""},     {u"0xG1", false, 0, u""},
        {u"0x01,w", true, 1, u"\"<w>\""}, {u"0x123", true, 0x12, u""}, {u"0x02,a,b", true, 2, u"\"<a,b>\""},
    };
    for (const Case& c : cases) {
        const auto entry = KSAParseToolMenu(c.value);
        ASSERT_EQ(entry.has_value(), c.listed) << std::string(c.value.begin(), c.value.end());
        if (!entry) continue;
        EXPECT_EQ(entry->position, c.position);
        EXPECT_EQ(entry->arguments, c.arguments);
    }
}

TEST(PaletteTables, WidthIndexAndTransparencyLevel)
{
    struct Width {
        uint32_t tool;
        float width;
        uint32_t index;
    };
    const Width widths[] = {{0x10001, 5, 3},    {0x10001, 6, 3},     {0x10001, 30, 7}, {0x10001, 41, 7},
                            {0x10001, 0.5f, 0}, {0x10001, 1.00005f, 0}, {0x100001, 256, 7}, {0x100001, 3, 1}};
    for (const Width& w : widths)
        EXPECT_EQ(KSAWidthIndex(KSAWidthTable(w.tool), w.width), w.index) << w.tool << " " << w.width;
    EXPECT_EQ(KSAWidthTable(0x100001)[7], 256.0f);
    EXPECT_EQ(KSAWidthTable(0x10001)[7], 40.0f);

    const std::pair<int, uint32_t> levels[] = {{255, 0}, {243, 0}, {242, 1}, {211, 1}, {210, 2}, {160, 2},
                                               {159, 3}, {96, 3},  {95, 4},  {45, 4},  {44, 5},  {0, 5}};
    for (const auto& [opacity, index] : levels)
        EXPECT_EQ(KSATransparencyIndex(static_cast<uint8_t>(opacity)), index) << opacity;
}

TEST(PaletteTables, KeepInsideAndMonitorPlace)
{
    const KOSRECT work{100, 50, 1100, 850};
    struct Case {
        KOS_POINTF at;
        float w, h;
        KOS_POINTF expected;
    };
    const Case cases[] = {
        {{200, 100}, 60, 400, {200, 100}},     // inside: stays
        {{5000, 5000}, 60, 400, {1040, 450}},  // off the right and bottom: touches them
        {{-900, -900}, 60, 400, {100, 50}},    // off the left and top
        {{200, 300}, 60, 900, {200, 50}},      // taller than the area: its top wins
        {{1090, 100}, 2000, 100, {100, 100}},  // wider: its left wins
    };
    for (const Case& c : cases) {
        const KOS_POINTF p = KSAKeepInside(c.at, c.w, c.h, work);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
    EXPECT_EQ(KSAMonitorPlace(work, 400).x, 100.0f);
    EXPECT_EQ(KSAMonitorPlace(work, 400).y, 250.0f); // 50 + 400 - 200
    EXPECT_EQ(KSAMonitorPlace(work, 700).y, 220.0f); // 50 + 400 - 350 = 100, lowered to 220
}
