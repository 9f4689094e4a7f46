#include "IwbTest.h"

namespace {

class IwbElementsTest : public IwbTest {
protected:
    void SetUp() override
    {
        IwbTest::SetUp();
        ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    }
    KDKPtr<KOSIWBDocument> doc;
};

TEST_F(IwbElementsTest, RectangleAttributesInOrder)
{
    KDKPtr<KOSSVGRectangle> rect;
    ASSERT_TRUE(factory->CreateRectangle(&rect, 10, 20, 30, 40));
    ASSERT_TRUE(rect->SetFill(u"red", nullptr));
    EXPECT_EQ(Attrs(Written(rect.Get()).Get()), (Attributes{{u"id", u"rect0"},
                                                           {u"x", u"10.000"},
                                                           {u"y", u"20.000"},
                                                           {u"width", u"30.000"},
                                                           {u"height", u"40.000"},
                                                           {u"stroke", u"rgb(0,0,0)"},
                                                           {u"stroke-width", u"0.000"},
                                                           {u"fill", u"rgb(255,0,0)"}}));
    rect->SetFillPacked(0x80FF0000);
    EXPECT_EQ(Attr(Written(rect.Get()).Get(), u"fill-opacity"), u"0.5");

    EXPECT_TRUE(rect->SetFill(u"none", u"1"));
    EXPECT_EQ(rect->GetFillAlpha(), 0);
}

TEST_F(IwbElementsTest, Rotation)
{
    KDKPtr<KOSSVGRectangle> rect;
    factory->CreateRectangle(&rect, 0, 0, 100, 50);
    EXPECT_FALSE(rect->SetRotation(0.005f));
    EXPECT_EQ(rect->GetTransform(), nullptr);
    EXPECT_FALSE(HasAttr(Written(rect.Get()).Get(), u"transform"));
    EXPECT_TRUE(rect->SetRotation(45));
    EXPECT_EQ(Attr(Written(rect.Get()).Get(), u"transform"), u"rotate(45.000,50.000,25.000)");
    EXPECT_TRUE(rect->SetTransform(u""));
    EXPECT_TRUE(rect->SetTransform(u"rotate(10,1,2)"));
    EXPECT_EQ(Attr(Written(rect.Get()).Get(), u"transform"), u"rotate(10.000,50.000,25.000)");
}

TEST_F(IwbElementsTest, ShapesWriteTheirGeometry)
{
    KDKPtr<KOSSVGPolyline> polyline;
    ASSERT_TRUE(factory->CreatePolyline(&polyline, {{1, 2}, {3, 4}}));
    EXPECT_EQ(polyline->X(), 1);
    EXPECT_EQ(polyline->Y(), 2);
    EXPECT_EQ(polyline->Width(), 2);
    EXPECT_EQ(polyline->Height(), 2);
    EXPECT_EQ(Attrs(Written(polyline.Get()).Get()), (Attributes{{u"id", u"polyline0"},
                                                               {u"points", u"1.000,2.000 3.000,4.000"},
                                                               {u"stroke", u"rgb(0,0,0)"},
                                                               {u"stroke-width", u"0.000"},
                                                               {u"fill", u"none"}}));
    KDKPtr<KOSSVGPolygon> empty;
    factory->CreatePolygon(&empty, {});
    EXPECT_EQ(empty->X(), 32767);
    EXPECT_EQ(empty->Width(), -65535);
    EXPECT_EQ(Attr(Written(empty.Get()).Get(), u"points"), u"");

    KDKPtr<KOSSVGCircle> circle;
    factory->CreateCircle(&circle, 5, 6, 2);
    KDKPtr<KOSXMLElement> c = Written(circle.Get());
    EXPECT_EQ(Attr(c.Get(), u"cx"), u"5.000");
    EXPECT_EQ(Attr(c.Get(), u"r"), u"2.000");
    EXPECT_EQ(circle->GetBounds().left, 3);
    KDKPtr<KOSSVGLine> line;
    factory->CreateLine(&line, 9, 1, 2, 8);
    EXPECT_FALSE(HasAttr(Written(line.Get()).Get(), u"fill"));
    EXPECT_EQ(line->GetBounds().left, 2);
    EXPECT_EQ(line->GetBounds().bottom, 8);
}

TEST_F(IwbElementsTest, IdsFlipsAndLineEnds)
{
    KDKPtr<KOSSVGRectangle> rect;
    factory->CreateRectangle(&rect, 10, 10, 20, 20);
    rect->SetId(u"");
    EXPECT_EQ(rect->GetId(), u"-1");
    std::u16string text;
    EXPECT_TRUE(rect->GetAttributeText(text));
    EXPECT_EQ(text, u"id=\"-1\" x=\"10.000\" y=\"10.000\"");

    KDKPtr<KOSIWBElementExt> record;
    factory->CreateElementExt(&record);
    record->SetFlip(u"both");
    record->SetLineShapeStart(u"circle");
    EXPECT_TRUE(rect->AttachExtension(record.Get()));
    EXPECT_EQ(rect->X(), 30);
    EXPECT_EQ(rect->Y(), 30);
    EXPECT_EQ(rect->Width(), -20);
    EXPECT_EQ(rect->Height(), -20);
    EXPECT_EQ(rect->GetLineEnds(), 1);
}

TEST_F(IwbElementsTest, MediaPathsAndAttributes)
{
    KDKPtr<KOSSVGImage> image;
    ASSERT_TRUE(factory->CreateImage(&image, 1, 2, 3, 4, nullptr, nullptr, true));
    EXPECT_EQ(image->GetId(), u"image0");
    image->AppendNumber(0);
    image->SetExtension(u"png");
    EXPECT_EQ(image->GetPath(), u"images/image0.png");
    EXPECT_EQ(image->GetRequiredExtensions(), u"http://www.imsglobal.org/xsd/iwb_v1p0/png");
    EXPECT_EQ(Attrs(Written(image.Get()).Get()),
              (Attributes{{u"id", u"image0"},
                          {u"x", u"1.000"},
                          {u"y", u"2.000"},
                          {u"width", u"3.000"},
                          {u"height", u"4.000"},
                          {u"xlink:href", u"images/image0.png"},
                          {u"requiredExtensions", u"http://www.imsglobal.org/xsd/iwb_v1p0/png"}}));
    EXPECT_TRUE(image->SetFillOpacity(u"0.2"));
    EXPECT_EQ(Attr(Written(image.Get()).Get(), u"fill-opacity"), u"0.2");

    KDKPtr<KOSSVGMedia> video, kept, audio;
    ASSERT_TRUE(factory->CreateVideo(&video, 0, 0, 1, 1, nullptr, nullptr, false));
    video->AppendNumber(2);
    video->SetExtension(u"swf");
    EXPECT_EQ(video->GetPath(), u"flash/flash2.swf");
    EXPECT_FALSE(HasAttr(Written(video.Get()).Get(), u"requiredExtensions"));
    ASSERT_TRUE(factory->CreateVideo(&kept, 0, 0, 1, 1, u"v", u"clips/a.avi", false));
    EXPECT_EQ(kept->GetPath(), u"clips/a.avi");
    ASSERT_TRUE(factory->CreateAudio(&audio, nullptr));
    EXPECT_EQ(audio->GetId(), u"audio0");
    EXPECT_EQ(audio->GetKind(), 1);

    KDKPtr<KOSSVGPage> page;
    factory->CreatePage(&page, nullptr);
    ASSERT_TRUE(page->AddChild(audio.Get()));
    ASSERT_TRUE(page->AddChild(image.Get()));
    KDKPtr<KOSXMLElement> written = Written(page.Get());
    ASSERT_EQ(Children(written.Get()).size(), 2u);
    EXPECT_EQ(Tag(Children(written.Get())[0].Get()), u"svg:video");
    EXPECT_EQ(Tag(Children(written.Get())[1].Get()), u"svg:image");
}

} // namespace
