// Pens, styluses and erasers: shared by their ids, stored when persistent, and announced.
#include "DeviceTest.h"
#include "KCSRegistryUtil.h"

namespace {

class PenTest : public DeviceTest {
protected:
    KDKPtr<KCSStylus> Stylus(uint32_t color = 0x000000FF, float width = 0.05f)
    {
        KDKPtr<KCSStylus> stylus;
        EXPECT_TRUE(pens->CreateStylus(1, 0, KCS_PEN_STYLE_PERSISTENT, nullptr, color, color, width, &stylus));
        return stylus;
    }
    static KDKPtr<KOSEventSource> SourceOf(KCSPen* pen)
    {
        KDKPtr<KOSEventSource> source;
        pen->GetEventSource(&source);
        return source;
    }
};

TEST_F(PenTest, AnEraserKeyEndsWithItsWidthBitsAndOwner)
{
    KDKPtr<KCSEraser> eraser;
    ASSERT_TRUE(pens->CreateEraser(4, 0, KCS_PEN_STYLE_PERSISTENT, nullptr, 0.5f, &eraser));
    ASSERT_TRUE(eraser->ModifyStyle(0, 0x1));
    EventLog(SourceOf(eraser.Get()).Get()).Drain();
    EXPECT_TRUE(KCSOpenKey(u"KCS\\Pen\\Eraser\\0x00000004-0x3F000000-0x00000000", false).IsValid());
    EXPECT_FALSE(eraser->ModifyStyle(0, KCS_PEN_STYLE_PERSISTENT));
    EXPECT_FALSE(eraser->ModifyStyle(KCS_PEN_STYLE_DIRECT, 0));
    EXPECT_EQ(eraser->GetStyle(), KCS_PEN_STYLE_PERSISTENT | 0x1);
}

TEST_F(PenTest, AStylusIsSharedByItsIdsAndItsColourSurvivesARestart)
{
    {
        KDKPtr<KCSStylus> stylus = Stylus();
        EXPECT_EQ(Stylus().Get(), stylus.Get()) << "the same pen, owner and stylus ids";
        KDKPtr<KCSStylus> other;
        ASSERT_TRUE(pens->CreateStylus(1, 0, KCS_PEN_STYLE_PERSISTENT, nullptr, 0xFF00, 0xFF00, 0.05f, &other));
        EXPECT_NE(other.Get(), stylus.Get());
        KDKPtr<KOSString> name;
        ASSERT_TRUE(stylus->GetName(&name));
        EXPECT_EQ(std::u16string(name->GetBuffer()), u"Red Pen");
        stylus->SetColor(0x00123456);
        EventLog(SourceOf(stylus.Get()).Get()).Drain();
    }
    Restart();
    KDKPtr<KCSStylus> stylus = Stylus();
    EXPECT_EQ(stylus->GetColor(), 0x00123456u);
    EXPECT_EQ(stylus->GetDefaultColor(), 0x000000FFu);
}

TEST_F(PenTest, RestoreDefaultsAnnouncesOnlyTheValuesThatChange)
{
    struct Case {
        const char* what;
        uint32_t color;
        float width;
        std::vector<uint32_t> notices;
    } const cases[] = {
        {"colour changed", 0x00FF0000, 0.05f, {KCS_PEN_NOTICE_COLOR}},
        {"width changed", 0x000000FF, 0.2f, {KCS_PEN_NOTICE_WIDTH}},
        {"both changed", 0x00FF0000, 0.2f, {KCS_PEN_NOTICE_COLOR, KCS_PEN_NOTICE_WIDTH}},
        {"nothing changed", 0x000000FF, 0.05f, {}},
    };
    KDKPtr<KCSStylus> stylus = Stylus();
    EventLog log(SourceOf(stylus.Get()).Get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stylus->SetColor(c.color);
        stylus->SetWidth(c.width);
        log.Drain();
        EXPECT_TRUE(stylus->RestoreDefaults());
        EXPECT_EQ(log.Codes(log.Drain()), c.notices);
        EXPECT_EQ(stylus->GetColor(), 0x000000FFu);
        EXPECT_EQ(stylus->GetWidth(), 0.05f);
    }
}

TEST_F(PenTest, ThePenManagerListsAndReAnnouncesItsPens)
{
    KDKPtr<KCSPenManager> penManager;
    ASSERT_TRUE(Service(IID_KCSPenManager, penManager));
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(penManager->GetEventSource(&source));
    EventLog log(source.Get());
    KDKPtr<KCSPen> pen;
    ASSERT_TRUE(pens->CreatePen(9, 0, 0x2, nullptr, &pen));
    KDKPtr<KOSString> name;
    EXPECT_TRUE(pen->GetName(&name) && std::u16string(name->GetBuffer()) == u"Pen");
    pen->ModifyStyle(0x2, 0x1);
    auto entries = log.WaitForCount(2);
    EXPECT_EQ(log.Codes(entries), (std::vector<uint32_t>{KCS_PEN_ADDED, KCS_PEN_NOTICE_STYLE}));
    KDKPtr<KOSList> listed;
    ASSERT_TRUE(penManager->GetPens(0x1, 0x2, &listed, 1));
    EXPECT_EQ(listed->GetCount(), 1u);
    listed.Release();
    pen.Release();
    entries = log.WaitForCount(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].groupAndCode, KCS_PEN_REMOVED);
}

} // namespace
