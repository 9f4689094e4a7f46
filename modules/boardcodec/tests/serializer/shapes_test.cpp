// The element dispatcher, the attribute readers, the shapes, groups and the product's attributes.
#include "SmartTest.h"

#include "kom/KOMImageObject.h"
#include "kom/KOMPointObjects.h"

namespace {

class SmartShapes : public SmartTest {
protected:
    static std::vector<KOS_POINTF> Points(KOMObject* object)
    {
        KDKPtr<KOMVariablePointObject> points;
        if (object == nullptr || !object->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&points)))
            return {};
        const KOS_POINTF* p = points->GetPoints();
        return std::vector<KOS_POINTF>(p, p + points->GetPointCount());
    }
};

// The value parsers, with the colours as they are mended: three digits expand, keywords and rgb()
// are read, anything else keeps what was there.
TEST(SmartAttributes, ValueTable)
{
    using R = KOMSMARTAttributeReader;
    struct Color {
        const char16_t* text;
        uint32_t expected;
    };
    for (const Color& c : {Color{u"#00ff00", 0xFF00FF00u}, Color{u"#f00", 0xFFFF0000u}, Color{u"#80112233", 0xFF112233u},
                           Color{u"red", 0xFFFF0000u}, Color{u"rgb(1,2,3)", 0xFF010203u}, Color{u"#zz", 0x12345678u},
                           Color{u"nocolour", 0x12345678u}, Color{u"", 0x12345678u}}) {
        uint32_t color = 0x12345678u;
        R::ParseColor(c.text, color);
        EXPECT_EQ(color, c.expected) << kpl::ToUtf8(c.text);
    }
    struct Dash {
        const char16_t* text;
        uint32_t expected;
    };
    for (const Dash& d : {Dash{u"9,3", 1}, Dash{u"3,3", 2}, Dash{u"9,3,3,3", 3}, Dash{u"9,3,3,3,3,3", 4},
                          Dash{u"9,3,3", 77}, Dash{u"9 3", 77}, Dash{u"5,3", 0}, Dash{u"9,3,3,4", 0}}) {
        uint32_t style = 77;
        R::ParseLineStyle(d.text, style);
        EXPECT_EQ(style, d.expected) << kpl::ToUtf8(d.text);
    }
    uint8_t transparency = 9;
    EXPECT_TRUE(R::ParseOpacity(u"0.5", transparency));
    EXPECT_EQ(transparency, 127);
    EXPECT_TRUE(R::ParseOpacity(u"1", transparency));
    EXPECT_EQ(transparency, 255);
    EXPECT_FALSE(R::ParseOpacity(u"x", transparency));
    EXPECT_EQ(transparency, 255);

    float x = -1, y = -1, angle = -1;
    R::ParsePair(u"translate(10,20) rotate(45)", u"translate(", x, y);
    R::ParseRotate(u"translate(10,20) rotate(45)", angle);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(angle, 45);
    x = y = -1;
    R::ParsePair(u"scale(2)", u"scale(", x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(R::ParseUrlReference(u"url(#p1)"), u"p1");
    EXPECT_EQ(R::ParseUrlReference(u"p1"), u"p1");
    // Marker names of any length, and none without a name.
    EXPECT_TRUE(R::ParseMarker(u"url(#ArrowStart" + std::u16string(5000, u'x') + u")", u"url(#ArrowStart"));
    EXPECT_FALSE(R::ParseMarker(u"url(#ArrowStart", u"url(#ArrowStart"));
    EXPECT_FALSE(R::ParseMarker(u"url(#Other1)", u"url(#ArrowStart"));

    std::vector<KOS_POINTF> points;
    EXPECT_TRUE(R::ParsePoints(u"1,2 bad 3 4,5", 0, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, 4);
    EXPECT_FALSE(R::ParsePoints(u"1;2", 0, points));
    EXPECT_FALSE(R::ParsePathPoints(u"", u"M0 0 C1 1 2 2 3 3", points));
    EXPECT_FALSE(R::ParsePathPoints(u"", u"M0 0 A5 5", points));
    EXPECT_FALSE(R::ParsePathPoints(u"curve", u"M0 0 L1 1", points));
    ASSERT_TRUE(R::ParsePathPoints(u"", u"M 0 0 L10 0 1,2 L10 10 z 7 7", points));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[3].x, 0);
    EXPECT_EQ(points[2].y, 10);

    const std::vector<std::u16string> pages = {u"page0.svg", u"page1.svg", u"page2.svg", u"page3.svg"};
    EXPECT_EQ(R::ParseShortcut(u"nextPage();", pages), u"page://next");
    EXPECT_EQ(R::ParseShortcut(u"firstPage();", pages), u"page://first");
    EXPECT_EQ(R::ParseShortcut(u"page://page3.svg", pages), u"page://3");
    EXPECT_EQ(R::ParseShortcut(u"page://elsewhere.svg", pages), u"page://elsewhere.svg");
    // A page name longer than any buffer is looked up like any other.
    const std::u16string longName(5000, u'p');
    EXPECT_EQ(R::ParseShortcut(u"page://" + longName, {longName}), u"page://0");
}

TEST_F(SmartShapes, UnknownTagsAreLoggedAndLeftOut)
{
    EXPECT_FALSE(One("<G/>").IsValid());
    bool logged = false;
    for (const LogEntry& e : log->entries)
        if (e.text == "SmartSerializer encountered an unknown tag: G") {
            logged = true;
            EXPECT_EQ(e.level, 2u);
            EXPECT_EQ(e.function, "KOMSMARTSerializerImpl::ReadChild");
        }
    EXPECT_TRUE(logged);
}

TEST_F(SmartShapes, StyleValuesOfShapes)
{
    KDKPtr<KOMObject> rect = One("<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" fill=\"#00ff00\" "
                                 "stroke-dasharray=\"9,3\" opacity=\"0.5\" stroke-width=\"3\" "
                                 "transform=\"translate(10,20) rotate(45)\"/>");
    ASSERT_TRUE(rect.IsValid());
    float rotation = 0;
    const KOSRECT r = Rect(rect.Get(), &rotation);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(rotation, 45);
    EXPECT_EQ(rect->GetFillColor(), 0xFF00FF00u);
    EXPECT_EQ(rect->GetLineStyle(), 1u);
    EXPECT_EQ(rect->GetTransparency(), 127);
    EXPECT_EQ(rect->GetLineWidth(), 3);
    EXPECT_EQ(rect->GetLineColor(), 0xFF000000u);

    KDKPtr<KOMObject> plain = One("<rect width=\"5\" height=\"5\" fill=\"none\" stroke=\"none\"/>");
    EXPECT_EQ(plain->GetFillColor(), 0u);
    EXPECT_EQ(plain->GetLineColor(), 0xFF000000u);
    EXPECT_EQ(plain->GetTransparency(), 255);
    // A named colour is that colour, not opaque black.
    KDKPtr<KOMObject> red = One("<circle cx=\"5\" cy=\"5\" r=\"5\" fill=\"red\" stroke=\"#f00\"/>");
    EXPECT_EQ(red->GetFillColor(), 0xFFFF0000u);
    EXPECT_EQ(red->GetLineColor(), 0xFFFF0000u);

    KDKPtr<KOMObject> line = One("<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" marker-start=\"url(#ArrowStart1)\" "
                                 "marker-end=\"url(#ArrowEnd1)\" stroke-dasharray=\"3,3\"/>");
    ASSERT_TRUE(line.IsValid());
    EXPECT_EQ(line->GetLineCaps(), 3u);
    EXPECT_EQ(line->GetLineStyle(), 2u);
}

// Enclosing groups mirror lines, paths and polylines by their translation; rects stay.
TEST_F(SmartShapes, GroupOffsetsMirror)
{
    for (const char* group : {"<g transform=\"translate(100,0)\">", "<g class=\"metafile\" transform=\"translate(100,0)\">"}) {
        SCOPED_TRACE(group);
        KDKPtr<KOMObject> outer = One(std::string(group) +
                                      "<line x1=\"10\" y1=\"5\" x2=\"20\" y2=\"5\"/><rect x=\"10\" y=\"10\" width=\"5\" "
                                      "height=\"5\"/><polyline points=\"10,1 30,1\"/></g>");
        ASSERT_TRUE(outer.IsValid());
        auto members = Members(outer.Get());
        ASSERT_EQ(members.size(), 3u);
        const KOSRECT line = Rect(members[0].Get());
        EXPECT_EQ(std::min(line.left, line.right), 80);
        EXPECT_EQ(std::max(line.left, line.right), 90);
        EXPECT_EQ(Rect(members[1].Get()).left, 10);
        auto points = Points(members[2].Get());
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].x, 90);
        EXPECT_EQ(points[1].x, 70);
    }
}

TEST_F(SmartShapes, PointShapes)
{
    auto polygon = Points(One("<polygon points=\"0,0 10,0 10,10\" fill=\"#0000ff\"/>").Get());
    ASSERT_EQ(polygon.size(), 4u);
    EXPECT_EQ(polygon[3].x, 0);
    EXPECT_EQ(polygon[3].y, 0);
    EXPECT_EQ(polygon[2].x, 10);

    auto path = Points(One("<path d=\"M0 0 L10 0 L10 10 z\"/>").Get());
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[3].x, 0);
    EXPECT_EQ(path[3].y, 0);
    for (const char* none : {"<path d=\"M0 0 C10 0 10 10 0 10\"/>", "<path d=\"M0 0 A5 5 0 0 1 10 10\"/>",
                             "<path lineType=\"curve\" d=\"M0 0 L10 10\"/>", "<polyline points=\"\"/>",
                             "<polygon/>"})
        EXPECT_FALSE(One(none).IsValid()) << none;

    KDKPtr<KOMObject> far = One("<polyline points=\"40000,50000 40010,50010\"/>");
    ASSERT_TRUE(far.IsValid());
    const KOSRECT r = Rect(far.Get());
    EXPECT_LE(r.left, 32767);
    EXPECT_LE(r.top, 32767);
    EXPECT_EQ(Points(far.Get()).size(), 2u);
}

// The defs entry is its last child element, whatever nodes follow it.
TEST_F(SmartShapes, RectFilledWithADefsEntryIsThatObject)
{
    const std::string picture = Png(1, 1, {0xFF445566u});
    KDKPtr<KOMObject> object =
        One("<defs><pattern id=\"p1\"><image xlink:href=\"p.png\" width=\"4\" height=\"4\"/><!-- the picture -->"
            "</pattern></defs>"
            "<rect width=\"50\" height=\"50\" fill=\"url(#p1)\"/>",
            {{"p.png", picture}});
    ASSERT_TRUE(object.IsValid());
    KDKPtr<KOMImageObject> image;
    EXPECT_TRUE(object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&image)));
    EXPECT_EQ(Rect(object.Get()).right, 4);

    // Used twice: the second rect gets a copy, so no object stands in two places.
    KDKPtr<KOMDocumentObject> document =
        LoadPage("<defs><pattern id=\"p1\"><image xlink:href=\"p.png\" width=\"4\" height=\"4\"/></pattern></defs>"
                 "<rect fill=\"url(#p1)\"/><rect fill=\"url(#p1)\"/>",
                 {{"p.png", picture}});
    auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(objects[0].Get(), objects[1].Get());
}

TEST_F(SmartShapes, ProductAttributesBecomeMetadata)
{
    KDKPtr<KOMObject> object =
        One("<rect width=\"5\" height=\"5\" locked=\"1\" cloner=\"1\" shortcut=\"nextPage();\" visible=\"0\"/>");
    ASSERT_TRUE(object.IsValid());
    EXPECT_TRUE(HasMeta(object.Get(), u"LOCKED"));
    EXPECT_TRUE(HasMeta(object.Get(), u"CLONE"));
    EXPECT_EQ(Meta(object.Get(), u"HYPERLINK"), u"page://next");
    EXPECT_EQ(Meta(object.Get(), u"ONCLICK"), u"HYPERLINK");
    EXPECT_FALSE(object->IsVisible());

    KDKPtr<KOMObject> plain = One("<rect width=\"5\" height=\"5\" locked=\"0\" cloner=\"2\"/>");
    EXPECT_FALSE(HasMeta(plain.Get(), u"LOCKED"));
    EXPECT_FALSE(HasMeta(plain.Get(), u"CLONE"));
    EXPECT_FALSE(HasMeta(plain.Get(), u"ONCLICK"));

    // Page names resolve against the manifest's order.
    KDKPtr<KOMDocumentObject> document =
        LoadEntries({{"imsmanifest.xml", Manifest({"page0.svg", "page1.svg", "page2.svg", "page3.svg"})},
                     {"page0.svg", SvgPage("<g><rect shortcut=\"page://page3.svg\"/></g>")}});
    auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Meta(objects[0].Get(), u"HYPERLINK"), u"page://3");
}

// A sound plays on a click only when its clip could be made.
TEST_F(SmartShapes, SoundTokensNeedTheirClip)
{
    KDKPtr<KOMObject> sound = One("<rect soundtoken=\"sounds/bell.wav\"/>", {{"sounds/bell.wav", "RIFF"}});
    ASSERT_TRUE(sound.IsValid());
    EXPECT_TRUE(HasMeta(sound.Get(), u"AUDIO"));
    EXPECT_EQ(Meta(sound.Get(), u"ONCLICK"), u"AUDIO");

    KDKPtr<KOMObject> silent = One("<rect soundtoken=\"sounds/missing.wav\"/>");
    ASSERT_TRUE(silent.IsValid());
    EXPECT_FALSE(HasMeta(silent.Get(), u"AUDIO"));
    EXPECT_FALSE(HasMeta(silent.Get(), u"ONCLICK"));
}

TEST_F(SmartShapes, GroupsAndDepth)
{
    KDKPtr<KOMObject> group = One("<g><rect/><g><line/></g></g>");
    ASSERT_TRUE(group.IsValid());
    ASSERT_EQ(Members(group.Get()).size(), 2u);
    EXPECT_EQ(Members(Members(group.Get())[1].Get()).size(), 1u);
    // A group of nothing is no object, nor is one of empty groups.
    EXPECT_FALSE(One("<g/>").IsValid());
    EXPECT_FALSE(One("<g><g/><g></g></g>").IsValid());

    // Groups below 64 levels are left out: a chain that holds its only object deeper leaves no
    // empty groups behind; an object above the bound keeps its groups.
    std::string nested;
    for (int i = 0; i < 70; ++i) nested += "<g>";
    nested += "<rect/>";
    for (int i = 0; i < 70; ++i) nested += "</g>";
    EXPECT_FALSE(One(nested).IsValid());
    std::string kept = "<g><line/>" + nested + "</g>";
    KDKPtr<KOMObject> shallow = One(kept);
    ASSERT_TRUE(shallow.IsValid());
    EXPECT_EQ(Members(shallow.Get()).size(), 1u);
}

} // namespace
