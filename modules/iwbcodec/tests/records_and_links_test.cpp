#include "IwbTest.h"

namespace {

TEST_F(IwbTest, ElementRecordWritesOnlyWhatIsSet)
{
    KOSIWBElementExt record;
    record.SetRef(u"rect0");
    record.SetBackground(u"true");
    record.SetLocked(u"false");
    record.SetBackgroundPosture(u"tiled");
    EXPECT_EQ(record.GetBackgroundPosture(), 4);
    EXPECT_EQ(record.GetLocked(), 2);
    EXPECT_EQ(Attrs(Written(&record).Get()), (Attributes{{u"ref", u"rect0"}, {u"background", u"true"}}));

    KOSIWBElementExt full;
    full.SetRef(u"x");
    const KOSSVGColor blue(0, 0, 255);
    full.SetBackgroundFill(&blue);
    full.SetBackgroundPosture(u"repeated");
    full.SetFlip(u"both");
    full.SetHighlight(u"true");
    full.SetListStyleType(u"square");
    full.SetRevealer(1);
    full.SetLineShapeEnd(u"arrow");
    EXPECT_EQ(Attrs(Written(&full).Get()),
              (Attributes{{u"ref", u"x"},
                          {u"background-fill", u"rgb(0,0,255)"},
                          {u"background-posture", u"repeated"},
                          {u"flip", u"both"},
                          {u"highlight", u"true"},
                          {u"list-style-type", u"bullet2"},
                          {u"revealer", u"true"},
                          {u"stroke-lineshape-end", u"arrow"}}));

    KOSIWBElementExt noRef;
    EXPECT_TRUE(Attrs(Written(&noRef, false).Get()).empty());
}

TEST_F(IwbTest, ElementRecordMerge)
{
    KOSIWBElementExt kept, added;
    kept.SetFlip(u"horizontal");
    kept.SetListStyleType(u"square");
    added.SetFlip(u"vertical");
    EXPECT_FALSE(kept.Merge(added));
    EXPECT_EQ(kept.GetFlip(), 2);
    EXPECT_EQ(kept.GetListStyleType(), u"bullet2");
}

TEST_F(IwbTest, TextRunAndLinkRecords)
{
    KOSIWBTSpanExt run;
    run.SetRef(u"tspan4");
    run.SetParagraphType(u"list");
    EXPECT_EQ(Attrs(Written(&run).Get()),
              (Attributes{{u"ref", u"tspan4"}, {u"type", u"list"}, {u"list-style-type", u"circle"}}));

    KOSIWBLinkExt upper(u"INTERNAL", u"Link0");
    EXPECT_EQ(upper.GetFileKind(), 0);
    EXPECT_EQ(Attrs(Written(&upper).Get()), (Attributes{{u"ref", u"Link0"}}));
    KOSIWBLinkExt external(u"external", u"Link1");
    EXPECT_EQ(Attrs(Written(&external).Get()), (Attributes{{u"ref", u"Link1"}, {u"file", u"external"}}));

    KOSIWBGroup group(1);
    group.AddMember(u"");
    group.AddMember(u"rect3");
    KDKPtr<KOSXMLElement> e = Written(&group);
    ASSERT_EQ(Children(e.Get()).size(), 1u);
    EXPECT_EQ(Attrs(Children(e.Get())[0].Get()), (Attributes{{u"ref", u"rect3"}}));
}

TEST_F(IwbTest, LinkTargets)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    struct Case {
        const char16_t* target;
        int kind;
        const char16_t* stored;
    } cases[] = {
        {u"page://3", 5, u"#page3"},
        {u"page://x", 7, u"page://x"},
        {u"page://-1", 7, u"page://-1"},
        {u"#rect2", 5, u"#rect2"},
        {u"clips/Intro.MOV", 2, u"clips/Intro.MOV"},
        {u"audio/audio1.mp3", 3, u"audio/audio1.mp3"},
        {u"notes/Readme", 7, u"notes/Readme"},
        {u"http://www.example.org/a/b", 6, u"http://www.example.org/a/b"},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSSVGLink> link;
        ASSERT_TRUE(factory->CreateLink(&link, c.target, u"L"));
        EXPECT_EQ(link->GetTargetKind(), c.kind) << Narrow(c.target);
        EXPECT_EQ(link->GetTarget(), c.stored) << Narrow(c.target);
    }

    KDKPtr<KOSSVGLink> first, second, named, empty;
    ASSERT_TRUE(factory->CreateLink(&first, u"music.mp3", nullptr));
    ASSERT_TRUE(factory->CreateLink(&named, nullptr, u"mine"));
    ASSERT_TRUE(factory->CreateLink(&second, u"http://www.x.org", nullptr));
    ASSERT_TRUE(factory->CreateLink(&empty, nullptr, u"e"));
    EXPECT_EQ(first->GetId(), u"Link0");
    EXPECT_EQ(second->GetId(), u"Link1");
    EXPECT_EQ(empty->GetTargetKind(), 0);
    EXPECT_EQ(Attrs(Written(empty.Get()).Get()), (Attributes{{u"id", u"e"}, {u"xlink:href", u""}}));

    KDKPtr<KOSIWBLinkExt> internal, external, neither;
    factory->CreateLinkExt(&internal, u"internal", u"Link0");
    factory->CreateLinkExt(&external, u"external", u"Link1");
    factory->CreateLinkExt(&neither, nullptr, u"Link1");
    EXPECT_FALSE(first->SetLinkExtension(nullptr));
    EXPECT_TRUE(first->SetLinkExtension(internal.Get()));
    EXPECT_EQ(first->GetTargetKind(), 3);
    EXPECT_TRUE(second->SetLinkExtension(external.Get()));
    EXPECT_EQ(second->GetTargetKind(), 6);
    EXPECT_TRUE(second->SetLinkExtension(neither.Get()));
    EXPECT_EQ(second->GetTargetKind(), 0);
}

TEST_F(IwbTest, SwitchWritesElementsOnly)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    KDKPtr<KOSSVGSwitch> sw;
    KDKPtr<KOSSVGGroup> group;
    KDKPtr<KOSSVGRectangle> rect;
    factory->CreateSwitch(&sw);
    factory->CreateGroup(&group);
    factory->CreateRectangle(&rect, 0, 0, 1, 1);
    group->SetId(u"g");
    EXPECT_FALSE(sw->AddChild(rect.Get()));
    EXPECT_EQ(sw->GetChildCount(), 1u);
    KDKPtr<KOSXMLElement> ok = Written(sw.Get());
    ASSERT_EQ(Children(ok.Get()).size(), 1u);
    EXPECT_EQ(Tag(Children(ok.Get())[0].Get()), u"svg:rect");

    KDKPtr<KOSSVGSwitch> holdsGroup;
    factory->CreateSwitch(&holdsGroup);
    holdsGroup->AddChild(group.Get());
    EXPECT_TRUE(Children(Written(holdsGroup.Get(), false).Get()).empty());
}

} // namespace
