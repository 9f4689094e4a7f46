// Texts for native captions, rounding, placement and the key tables.
#include <gtest/gtest.h>

#include "KWSWindowUtils.h"
#include "kpl/display.h"
#include "kpl/monitor.h"
#include "kws/KWSKeys.h"

TEST(WindowUtils, MenuTextsAndLineBreaks)
{
    const struct {
        std::u16string in, stripped, plain;
    } cases[] = {
        {u"&File", u"File", u"File"},
        {u"Open...", u"Open", u"Open"},
        {u"...", u"", u""},
        {u"a..b", u"a..b", u"a..b"},
        {u"R&&D\nnext...", u"RD\nnext", u"RD\r\nnext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KWSStripMenuText(c.in), c.stripped);
        EXPECT_EQ(KWSPlainText(c.in), c.plain);
    }
    EXPECT_EQ(KWSConvertLineBreaks(u"a\r\nb\rc", false), u"a\nbc");
    EXPECT_EQ(KWSRoundHalf(2.5f), 2);
    EXPECT_EQ(KWSRoundHalf(2.51f), 3);
    EXPECT_EQ(KWSRoundHalf(-1.25f), -2);
    float x = 0, y = 0;
    KWSPointFromLParam(0xFFFE0005u, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -2);
}

TEST(WindowUtils, PlacementOnThePrimaryMonitorStaysInItsWorkArea)
{
    ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
    kpl::RECT work{};
    ASSERT_TRUE(kpl::SystemParametersInfo(kpl::SPI_GETWORKAREA, 0, &work, 0));
    const float workWidth = static_cast<float>(work.right - work.left);
    const struct {
        uint32_t flags;
        float width, x0, y0, x, y;
    } cases[] = {
        {0, 100, 7, 9, 7, 9},                                         // no flags: unchanged
        {0x20 | 0x2, 100, 0, 0, work.left + (workWidth - 100) / 2, -1}, // centred
        {0x40, workWidth + 50, 0, 9, static_cast<float>(work.left), 9}, // too wide: left edge
        {0x10 | 0x1, 100, 500, 500, static_cast<float>(work.left), static_cast<float>(work.top)},
    };
    for (const auto& c : cases) {
        float x = c.x0, y = c.y0;
        KWSPlaceWindow(c.flags, nullptr, 0, &x, &y, c.width, 100);
        EXPECT_EQ(x, c.x) << "flags " << c.flags;
        if (c.y >= 0) {
            EXPECT_EQ(y, c.y) << "flags " << c.flags;
        }
    }
}

TEST(WindowKeys, TablesRoundTrip)
{
    for (int key = 0; key < 160; ++key) {
        const uint8_t vk = KWS_VIRTUAL_KEYS[key];
        if (vk != 0) {
            EXPECT_EQ(KWS_KEY_FROM_VIRTUAL[vk], key) << key;
        }
    }
    EXPECT_EQ(KWS_VIRTUAL_KEYS[6], 'A');
    EXPECT_EQ(KWS_VIRTUAL_KEYS[41], '9');
    EXPECT_EQ(KWS_VIRTUAL_KEYS[90], 0x21);  // page up
    EXPECT_EQ(KWS_VIRTUAL_KEYS[138], 0x7B); // F12
    EXPECT_EQ(KWS_VIRTUAL_KEYS[152], 0);    // the context-menu mark has no virtual key
    EXPECT_EQ(KWS_KEY_FROM_VIRTUAL[0x07], 0);
}
