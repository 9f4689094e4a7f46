#include <latch>
#include <thread>

#include "IwbTest.h"

namespace {

TEST_F(IwbTest, DocumentWritesNamespacesSvgAndRecords)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    KDKPtr<KOSSVGPage> page;
    factory->CreatePage(&page, nullptr);
    doc->AddPage(page.Get());
    doc->GrowTo(1024, 768);
    KDKPtr<KOSIWBGroup> empty, holds;
    factory->CreateIWBGroup(&empty);
    factory->CreateIWBGroup(&holds);
    EXPECT_EQ(empty->GetNumber(), 1);
    EXPECT_EQ(holds->GetNumber(), 2);
    holds->AddMember(u"rect0");
    EXPECT_FALSE(doc->AddGroup(nullptr));
    doc->AddGroup(empty.Get());
    doc->AddGroup(holds.Get());
    EXPECT_TRUE(doc->IsGrouped(u"rect0"));
    EXPECT_FALSE(doc->IsGrouped(u"rect1"));
    KDKPtr<KOSIWBElementExt> record;
    factory->CreateElementExt(&record);
    record->SetRef(u"rect0");
    record->SetLocked(u"true");
    EXPECT_TRUE(doc->AddExtension(KOS_IWB_ELEMENT_EXTENSION, u"rect0", record.Get()));
    KDKPtr<KOSIWBLinkExt> link;
    factory->CreateLinkExt(&link, u"internal", u"Link0");
    EXPECT_TRUE(doc->AddExtension(KOS_IWB_LINK_EXTENSION, u"Link0", link.Get()));
    EXPECT_FALSE(doc->AddExtension(KOS_IWB_LINK_EXTENSION, u"Link0", link.Get()));
    EXPECT_FALSE(doc->AddExtension(2, u"x", link.Get()));

    KDKPtr<KOSXMLElement> root = Written(doc.Get());
    EXPECT_EQ(Attrs(root.Get()), (Attributes{{u"xmlns", u"http://www.imsglobal.org/xsd/iwb_v1p0"},
                                             {u"xmlns:iwb", u"http://www.imsglobal.org/xsd/iwb_v1p0"},
                                             {u"xmlns:svg", u"http://www.w3.org/2000/svg"},
                                             {u"xmlns:xlink", u"http://www.w3.org/1999/xlink"},
                                             {u"version", u"1.0"}}));
    std::vector<std::u16string> tags;
    for (auto& child : Children(root.Get())) tags.push_back(Tag(child.Get()));
    EXPECT_EQ(tags, (std::vector<std::u16string>{u"svg:svg", u"iwb:group", u"iwb:element", u"iwb:link"}));
    KDKPtr<KOSXMLElement> svg = Children(root.Get())[0];
    EXPECT_EQ(Attr(svg.Get(), u"viewbox"), u"0 0 1024 768");
    ASSERT_EQ(Children(svg.Get()).size(), 1u);
    EXPECT_EQ(Attr(Children(Children(svg.Get())[0].Get())[0].Get(), u"id"), u"page0");

    KDKPtr<KOSIWBSvgExtension> found;
    EXPECT_TRUE(doc->GetExtension(KOS_IWB_LINK_EXTENSION, u"Link0", &found));
    EXPECT_EQ(found.Get(), link.Get());
    EXPECT_FALSE(doc->GetExtension(KOS_IWB_TSPAN_EXTENSION, u"Link0", &found));
    EXPECT_TRUE(doc->GetExtension(7, u"Link0", &found));
    EXPECT_FALSE(found.IsValid());
}

TEST_F(IwbTest, ViewBoxIsClampedAndRead)
{
    struct Case {
        float width, height;
        const char16_t* written;
    } cases[] = {{-1, 480.7f, u"0 0 800 480"},
                 {1e20f, -1e20f, u"0 0 2147483647 600"},
                 {std::numeric_limits<float>::quiet_NaN(), 3, u"0 0 800 3"}};
    for (const Case& c : cases) {
        KDKPtr<KOSSVGDocument> svg;
        ASSERT_TRUE(factory->CreateSVGDocument(&svg, true));
        svg->GrowTo(c.width, c.height);
        EXPECT_EQ(Attr(Written(svg.Get()).Get(), u"viewbox"), c.written);
    }
    KDKPtr<KOSSVGDocument> svg;
    factory->CreateSVGDocument(&svg, false);
    EXPECT_TRUE(Children(Written(svg.Get(), false).Get()).empty());
    svg->SetViewBox(u"1 2 3");
    float w = 0, h = 0, x = 0, y = 0;
    svg->GetSize(w, h);
    EXPECT_EQ(w, 0);
    svg->SetViewBox(u"1 2 300 400");
    svg->GetSize(w, h);
    svg->GetOrigin(x, y);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);
}

TEST_F(IwbTest, ContainersAndPageBackground)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    KDKPtr<KOSSVGPage> page, other, page7;
    factory->CreatePage(&page, nullptr);
    factory->CreatePage(&other, nullptr);
    factory->CreatePage(&page7, u"page7");
    doc->AddPage(page.Get());
    doc->AddPage(other.Get());
    doc->AddPage(page7.Get());

    KDKPtr<KOSIWBElementExt> background;
    factory->CreateElementExt(&background);
    background->SetBackground(u"true");
    KDKPtr<KOSSVGRectangle> red, second, duplicate;
    factory->CreateRectangle(&red, 0, 0, 10, 10);
    red->SetFill(u"red", nullptr);
    red->AttachExtension(background.Get());
    factory->CreateRectangle(&second, 0, 0, 10, 10);
    second->SetFill(u"blue", nullptr);
    second->AttachExtension(background.Get());
    EXPECT_TRUE(page->AddChild(red.Get()));
    EXPECT_EQ(page->GetBackgroundKind(), 1);
    EXPECT_EQ(page->GetBackgroundColor(), 0xFFFF0000u);
    EXPECT_TRUE(page->AddChild(second.Get()));
    EXPECT_EQ(page->GetBackgroundColor(), 0xFFFF0000u);

    factory->CreateRectangle(&duplicate, 0, 0, 1, 1);
    duplicate->SetId(u"rect0");
    EXPECT_FALSE(page->AddChild(duplicate.Get()));
    KDKPtr<KOSObject> held;
    held.Attach(page->GetChild(u"rect0"));
    EXPECT_EQ(held.Get(), static_cast<KOSObject*>(red.Get()));
    KDKPtr<KOSIWBElementExt> record;
    factory->CreateElementExt(&record);
    EXPECT_FALSE(page->AddChild(record.Get()));

    KDKPtr<KOSSVGRectangle> rect3;
    factory->CreateRectangle(&rect3, 0, 0, 1, 1);
    rect3->SetId(u"rect3");
    other->AddChild(rect3.Get());
    EXPECT_EQ(doc->FindPage(u"#rect3"), 1);
    EXPECT_EQ(doc->FindPage(u"page7"), 2);
    EXPECT_EQ(doc->FindPage(u"#page0"), 0);
    EXPECT_EQ(doc->FindPage(u"rect9"), -1);

    // A page writes a group as svg:g, the group a link as svg:a.
    KDKPtr<KOSSVGGroup> group;
    factory->CreateGroup(&group);
    group->SetId(u"g1");
    KDKPtr<KOSSVGLink> link;
    factory->CreateLink(&link, u"#page7", nullptr);
    group->AddChild(link.Get());
    page7->AddChild(group.Get());
    KDKPtr<KOSXMLElement> written = Written(page7.Get());
    ASSERT_EQ(Children(written.Get()).size(), 1u);
    EXPECT_EQ(Tag(Children(written.Get())[0].Get()), u"svg:g");
    EXPECT_EQ(Tag(Children(Children(written.Get())[0].Get())[0].Get()), u"svg:a");
}

TEST_F(IwbTest, IdsStartAgainWithEachDocumentButRunsGoOn)
{
    auto ids = [&] {
        KDKPtr<KOSIWBDocument> doc;
        EXPECT_TRUE(factory->CreateIWBDocument(&doc, true));
        std::vector<std::u16string> out;
        for (int i = 0; i < 3; ++i) {
            KDKPtr<KOSSVGRectangle> rect;
            factory->CreateRectangle(&rect, 0, 0, 1, 1);
            out.push_back(rect->GetId());
        }
        KDKPtr<KOSSVGTSpan> run;
        factory->CreateTSpan(&run);
        out.push_back(run->GetId());
        return out;
    };
    const auto first = ids();
    const auto second = ids();
    EXPECT_EQ(std::vector<std::u16string>(first.begin(), first.begin() + 3),
              (std::vector<std::u16string>{u"rect0", u"rect1", u"rect2"}));
    EXPECT_EQ(std::vector<std::u16string>(second.begin(), second.begin() + 3),
              (std::vector<std::u16string>{u"rect0", u"rect1", u"rect2"}));
    EXPECT_NE(first[3], second[3]);
}

// Two documents built at once on two threads each number their own elements.
TEST_F(IwbTest, DocumentsOnTwoThreadsKeepTheirOwnIds)
{
    std::vector<std::u16string> seen[2];
    std::latch bothMade(2);
    auto build = [&](int which) {
        KDKPtr<KOSIWBDocument> doc;
        factory->CreateIWBDocument(&doc, true);
        bothMade.arrive_and_wait();
        for (int i = 0; i < 2000; ++i) {
            KDKPtr<KOSSVGRectangle> rect;
            factory->CreateRectangle(&rect, 0, 0, 1, 1);
            seen[which].push_back(rect->GetId());
        }
    };
    std::thread a(build, 0), b(build, 1);
    a.join();
    b.join();
    for (auto& ids : seen) {
        ASSERT_EQ(ids.size(), 2000u);
        EXPECT_EQ(ids.front(), u"rect0");
        EXPECT_EQ(ids.back(), u"rect1999");
    }
}

} // namespace

namespace {

TEST_F(IwbTest, RevealersGroupValuesAndBase64)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    KDKPtr<KOSSVGPage> page;
    factory->CreatePage(&page, nullptr);
    KDKPtr<KOSIWBElementExt> revealer;
    factory->CreateElementExt(&revealer);
    revealer->SetRevealer(1);
    KDKPtr<KOSSVGRectangle> first, plain, last;
    factory->CreateRectangle(&first, 0, 0, 1, 1);
    factory->CreateRectangle(&plain, 0, 0, 1, 1);
    factory->CreateRectangle(&last, 0, 0, 1, 1);
    for (KOSSVGRectangle* rect : {first.Get(), plain.Get(), last.Get()}) page->AddChild(rect);
    KDKPtr<KOSSVGElement> found;
    EXPECT_FALSE(page->FindRevealerRectangle(&found));
    EXPECT_FALSE(found.IsValid());
    first->AttachExtension(revealer.Get());
    last->AttachExtension(revealer.Get());
    EXPECT_FALSE(page->FindRevealerRectangle(&found));
    EXPECT_EQ(found.Get(), static_cast<KOSSVGElement*>(last.Get()));

    KOSSVGGroup group;
    group.AddRef();
    std::u16string value = u"kept";
    float width = 7;
    EXPECT_FALSE(group.GetFill(value));
    EXPECT_FALSE(group.GetStrokeWidth(width));
    EXPECT_EQ(value, u"kept");
    const float given = 2;
    group.SetFill(u"red", nullptr);
    group.SetStroke(&given, u"blue", nullptr, u"round", nullptr, u"4,4");
    EXPECT_TRUE(group.GetFill(value));
    EXPECT_EQ(value, u"red");
    EXPECT_FALSE(group.GetFillOpacity(value));
    EXPECT_TRUE(group.GetStrokeWidth(width));
    EXPECT_EQ(width, 2);
    EXPECT_TRUE(group.GetStrokeDashArray(value));
    EXPECT_EQ(value, u"4,4");

    struct Case {
        const char16_t* text;
        std::string bytes;
    } cases[] = {{u"aGk=", "hi"}, {u"aGVsbG8=", "hello"}, {u"YQ==", "a"}, {u"YWJj", "abc"}, {u"YWJjZA", "abc"}, {u"", ""}};
    for (const Case& c : cases) {
        KDKPtr<KOSData> data = KOSIWBDecodeBase64(c.text);
        ASSERT_TRUE(data.IsValid());
        EXPECT_EQ(std::string(static_cast<const char*>(data->GetBuffer()) ? static_cast<const char*>(data->GetBuffer()) : "",
                              data->GetSize()),
                  c.bytes)
            << Narrow(c.text);
    }
}

} // namespace
