// Loading IWB files: results, pages, view box, progress, page links, and the reader's edge cases
// with their conversion into document objects.
#include <cmath>
#include <thread>

#include "IwbFileTest.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMTextObject.h"
#include "krtf/RtfDocument.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "kos/KOSEvent.h"

namespace {

class ProgressRecorder final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = reinterpret_cast<const uint32_t*>(event->GetData());
        if (data != nullptr) percents.push_back(data[(8 + 2 * sizeof(void*)) / 4]);
    }
    std::vector<uint32_t> percents;
};

class IwbLoadTest : public IwbFileTest {};

constexpr const char* kRect = "<svg:rect id=\"r1\" x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"#ff0000\"/>";

TEST_F(IwbLoadTest, ResultsOfFilesThatAreNoIwbContent)
{
    const auto missing = dir / "missing.iwb";
    KDKPtr<KOMDocumentObject> document;
    EXPECT_EQ(LoadPath(missing, document), 1u);

    struct Case {
        const char* name;
        std::map<std::string, std::string> entries;
        uint32_t result;
    } cases[] = {
        {"no content.xml", {{"images/a.png", "x"}}, 4},
        {"malformed XML", {{"content.xml", "<iwb><svg:svg></iwb>"}}, 4},
        {"svg:svg as the root", {{"content.xml", "<svg:svg viewbox=\"0 0 10 10\"><svg:rect/></svg:svg>"}}, 4},
        {"iwb without svg:svg", {{"content.xml", "<iwb/>"}}, 4},
        {"billion laughs",
         {{"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE iwb [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                          "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><iwb>&b;</iwb>"}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "case.iwb";
        std::filesystem::remove(path);
        WritePackage(path, c.entries);
        KDKPtr<KOMDocumentObject> loaded;
        EXPECT_EQ(LoadPath(path, loaded), c.result);
        EXPECT_FALSE(loaded.IsValid());
    }
}

TEST_F(IwbLoadTest, PlainContentLoadsWithoutItsPictures)
{
    const auto path = dir / "content.xml";
    std::ofstream(path) << Content(std::string(kRect) +
                                   "<svg:image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"images/a.png\"/>");
    KDKPtr<KOMDocumentObject> document;
    ASSERT_EQ(LoadPath(path, document), 0u);
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->GetType(), 2u);
}

TEST_F(IwbLoadTest, PagesProgressAndTheFirstPageCurrent)
{
    ProgressRecorder progress;
    const auto path = dir / "three.iwb";
    WritePackage(path, {{"content.xml", Content("<svg:pageset><svg:page id=\"a\">" + std::string(kRect) +
                                                "</svg:page><svg:page id=\"b\"/><svg:page id=\"c\"/></svg:pageset>")}});
    KDKPtr<KOMDocumentObject> document;
    ASSERT_EQ(LoadPath(path, document, &progress), 0u);
    EXPECT_EQ(document->GetChildCount(), 3u);
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    EXPECT_EQ(progress.percents, (std::vector<uint32_t>{0, 0, 33, 66}));
    KOSRECT bounds{};
    Page(document.Get(), 2)->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.right - bounds.left, 800);
    EXPECT_FLOAT_EQ(bounds.bottom - bounds.top, 600);
}

TEST_F(IwbLoadTest, ViewBoxSizesPagesAndMovesObjects)
{
    struct Case {
        const char* viewBox;
        float width, height, dx, dy;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"100 50 800 600", 800, 600, -100, -50},
        {"0 0 1e30 nan", 0, 0, 0, 0},
        {"0 0 1e30 600", 0, 0, 0, 0},
        {"-2e6 0 800 600", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewBox);
        KDKPtr<KOMDocumentObject> document = Load(Content(kRect, "", c.viewBox));
        ASSERT_TRUE(document.IsValid());
        ASSERT_EQ(document->GetChildCount(), 1u);
        KOSRECT bounds{};
        Page(document.Get(), 0)->GetBoundingRect(&bounds);
        EXPECT_FLOAT_EQ(bounds.right - bounds.left, c.width);
        EXPECT_FLOAT_EQ(bounds.bottom - bounds.top, c.height);
        const auto objects = Objects(document.Get());
        ASSERT_EQ(objects.size(), 1u);
        const KOSRECT r = Rect(objects[0].Get());
        EXPECT_FLOAT_EQ(r.left, 10 + c.dx);
        EXPECT_FLOAT_EQ(r.top, 20 + c.dy);
        EXPECT_FLOAT_EQ(r.right, 110 + c.dx);
    }
}

TEST_F(IwbLoadTest, PageLinksResolveToThePageNumber)
{
    const std::string body =
        "<svg:pageset><svg:page id=\"first\"><svg:a id=\"l1\" xlink:href=\"#third\">" + std::string(kRect) +
        "</svg:a><svg:a id=\"l2\" xlink:href=\"page://2\"><svg:rect id=\"r2\" x=\"0\" y=\"0\" width=\"5\" "
        "height=\"5\"/></svg:a><svg:a id=\"l3\" xlink:href=\"page://9\"><svg:rect id=\"r3\" width=\"5\" "
        "height=\"5\"/></svg:a></svg:page><svg:page id=\"second\"/><svg:page id=\"third\"/></svg:pageset>";
    KDKPtr<KOMDocumentObject> document = Load(Content(body));
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Meta(objects[i].Get(), u"HYPERLINK"), u"page://2");
        EXPECT_EQ(Meta(objects[i].Get(), u"ONCLICK"), u"HYPERLINK");
    }
    // A page that is not there: no link.
    EXPECT_FALSE(HasMeta(objects[2].Get(), u"HYPERLINK"));
}

TEST_F(IwbLoadTest, TwoLoadsOnTwoThreadsEqualLoadsInTurn)
{
    const auto a = dir / "a.iwb", b = dir / "b.iwb";
    auto linked = [](const char* id, const char* target) {
        return Content(std::string("<svg:pageset><svg:page id=\"") + id + "\"><svg:a id=\"l\" xlink:href=\"#" +
                       target + "\">" + kRect + "</svg:a></svg:page><svg:page id=\"" + target +
                       "\"/></svg:pageset>",
                       "", "10 10 400 300");
    };
    WritePackage(a, {{"content.xml", linked("pa", "qa")}});
    WritePackage(b, {{"content.xml", linked("pb", "qb")}});
    auto describe = [&](const std::filesystem::path& path) {
        KDKPtr<KOMDocumentObject> document;
        std::string out = std::to_string(LoadPath(path, document));
        if (!document.IsValid()) return out;
        for (auto& object : Objects(document.Get())) {
            const KOSRECT r = Rect(object.Get());
            out += " " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                   kpl::ToUtf8(Meta(object.Get(), u"HYPERLINK").c_str());
        }
        return out;
    };
    const std::string inTurnA = describe(a), inTurnB = describe(b);
    EXPECT_EQ(inTurnA, "0 0.000000,10.000000 page://1");
    std::string atOnceA, atOnceB;
    for (int round = 0; round < 10; ++round) {
        std::thread other([&] { atOnceB = describe(b); });
        atOnceA = describe(a);
        other.join();
        EXPECT_EQ(atOnceA, inTurnA);
        EXPECT_EQ(atOnceB, inTurnB);
    }
}

// The reader's cases, each a page of content.
TEST_F(IwbLoadTest, ElementsBecomeObjects)
{
    const std::string records =
        "<iwb:element ref=\"rev\" revealer=\"true\"/>"
        "<iwb:element ref=\"lock\" locked=\"true\" replicate=\"true\"/>"
        "<iwb:element ref=\"lock\" locked=\"true\"/>"
        "<iwb:element ref=\"img\" replicate=\"true\"/>"
        "<iwb:element ref=\"hl\" highlight=\"true\"/>"
        "<iwb:element ref=\"ln\" stroke-lineshape-start=\"circle\"/>"
        "<iwb:element ref=\"bg\" background=\"true\"/>";
    const std::string body =
        "<svg:rect id=\"plain\" x=\"1\" y=\"1\" width=\"5\" height=\"5\" stroke-width=\"-2\"/>"
        "<svg:g stroke-width=\"3\"><svg:rect id=\"zero\" x=\"1\" y=\"1\" width=\"5\" height=\"5\" stroke-width=\"0\"/>"
        "<svg:g><svg:rect id=\"deep1\" width=\"5\" height=\"5\"/><svg:rect id=\"deep2\" width=\"5\" height=\"5\"/>"
        "</svg:g></svg:g>"
        "<svg:rect id=\"rev\" x=\"30\" y=\"30\" width=\"5\" height=\"5\" fill=\"#00ff00\"/>"
        "<svg:rect id=\"lock\" x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>"
        "<svg:image id=\"img\" x=\"0\" y=\"0\" width=\"4\" height=\"4\" xlink:href=\"images/p.png\"/>"
        "<svg:image id=\"img2\" x=\"8\" y=\"0\" width=\"4\" height=\"4\" xlink:href=\"images/p.png\"/>"
        "<svg:image id=\"gone\" x=\"8\" y=\"0\" width=\"4\" height=\"4\" xlink:href=\"images/none.png\"/>"
        "<svg:polyline id=\"hl\" points=\"1 2 3 4\" stroke=\"#0000ff\"/>"
        "<svg:polyline id=\"pts\" points=\"1,2 3,4,5 6\" stroke=\"#0000ff\"/>"
        "<svg:line id=\"ln\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" stroke=\"#000000\"/>"
        "<svg:circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\" transform=\"rotate(30)\"/>"
        "<svg:ellipse id=\"e\" cx=\"50\" cy=\"50\" rx=\"20\" ry=\"10\" transform=\"rotate(30)\"/>"
        "<svg:rect id=\"bg\" x=\"0\" y=\"0\" width=\"9\" height=\"9\" fill=\"#123456\"/>"
        "<svg:switch><svg:video id=\"v\" width=\"5\" height=\"5\" xlink:href=\"video/none.avi\"/>"
        "<svg:rect id=\"shown\" width=\"7\" height=\"7\"/><svg:rect id=\"hidden\" width=\"7\" height=\"7\"/></svg:switch>"
        "<svg:text id=\"t\" x=\"100\" y=\"100\" width=\"0\" height=\"0\">Hello</svg:text>";
    KDKPtr<KOMDocumentObject> document = Load(Content(body, records), {{"images/p.png", Png(4, 4, 0xFFFF0000)}});
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    // plain, zero, deep1, deep2, lock, img, img2, hl, pts, ln, c, e, shown, t, then the revealer.
    ASSERT_EQ(objects.size(), 15u);
    EXPECT_FLOAT_EQ(objects[0]->GetLineWidth(), 1);  // -2 kept by the reader, 1 for the object
    EXPECT_FLOAT_EQ(objects[1]->GetLineWidth(), 3);  // 0 takes the group's 3
    EXPECT_EQ(objects[2]->GetType(), 2u);            // every object of nested groups is placed
    EXPECT_EQ(objects[3]->GetType(), 2u);
    EXPECT_TRUE(HasMeta(objects[4].Get(), u"LOCKED"));  // the duplicate record is merged ...
    EXPECT_TRUE(HasMeta(objects[4].Get(), u"CLONE"));
    EXPECT_EQ(Meta(objects[4].Get(), u"ONDRAG"), u"CLONE");
    EXPECT_EQ(objects[5]->GetType(), 0x20u);
    EXPECT_FALSE(HasMeta(objects[5].Get(), u"CLONE"));  // ... and the records after it are read
    EXPECT_EQ(objects[6]->GetType(), 0x20u);
    EXPECT_EQ(objects[7]->GetType(), 0x40u);
    EXPECT_EQ(objects[7]->GetTransparency(), 127);
    KOSRECT pts = Rect(objects[8].Get());
    EXPECT_FLOAT_EQ(pts.left, 1);
    EXPECT_FLOAT_EQ(pts.right, 5);
    EXPECT_FLOAT_EQ(pts.bottom, 6);
    EXPECT_EQ(objects[9]->GetType(), 1u);
    EXPECT_EQ(objects[9]->GetLineCaps(), 1u);
    float rotation = -1;
    Rect(objects[10].Get(), &rotation);
    EXPECT_FLOAT_EQ(rotation, 0);
    Rect(objects[11].Get(), &rotation);
    EXPECT_FLOAT_EQ(rotation, 30);
    // A background rectangle that is not the page's first child is the page's background too.
    EXPECT_EQ(Page(document.Get(), 0)->GetFillColor(), 0xFF123456u);
    const KOSRECT shown = Rect(objects[12].Get());
    EXPECT_FLOAT_EQ(shown.right, 7);
    const KOSRECT text = Rect(objects[13].Get());
    EXPECT_EQ(objects[13]->GetType(), 0x10u);
    EXPECT_FLOAT_EQ(text.right, 800);
    EXPECT_GT(text.bottom - text.top, 5);
    const KOSRECT revealer = Rect(objects[14].Get());
    EXPECT_FLOAT_EQ(revealer.right, 800);
    EXPECT_FLOAT_EQ(revealer.bottom, 600);
    EXPECT_EQ(objects[14]->GetFillColor(), 0xFF808080u);
    EXPECT_TRUE(HasMeta(objects[14].Get(), u"LOCKED"));
    EXPECT_EQ(Meta(objects[14].Get(), u"ONCLICK"), u"ANIMATION");
    // One picture for both elements that name it.
    KDKPtr<KOMImageObject> first, second;
    ASSERT_TRUE(objects[5]->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&first)));
    ASSERT_TRUE(objects[6]->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&second)));
    KGSImage* a = nullptr;  // lent, not counted
    KGSImage* b = nullptr;
    first->GetImage(&a);
    second->GetImage(&b);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(IwbLoadTest, BackgroundsAndGroups)
{
    const std::string records = "<iwb:element ref=\"bg\" background=\"true\"/>"
                                "<iwb:group><iwb:element ref=\"m1\"/><iwb:element ref=\"m2\"/></iwb:group>";
    const std::string body =
        "<svg:rect id=\"bg\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" fill=\"#123456\"/>"
        "<svg:rect id=\"m1\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>"
        "<svg:rect id=\"other\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"
        "<svg:ellipse id=\"m2\" cx=\"100\" cy=\"100\" rx=\"10\" ry=\"20\"/>";
    KDKPtr<KOMDocumentObject> document = Load(Content("<svg:page id=\"p\">" + body + "</svg:page>", records, "5 5 800 600"));
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(Page(document.Get(), 0)->GetFillColor(), 0xFF123456u);
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->GetType(), 2u);
    // The group is made once its members are read, and spans them after the view-box move.
    ASSERT_EQ(objects[1]->GetType(), 0x100u);
    KOSRECT bounds{};
    objects[1]->GetBoundingRect(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, 5);
    EXPECT_FLOAT_EQ(bounds.top, 5);
    EXPECT_FLOAT_EQ(bounds.right, 105);
    EXPECT_FLOAT_EQ(bounds.bottom, 115);
}

// A page as one board maker writes its ruled paper: a background colour rectangle, then a
// background picture, then the lesson's objects. Both are the page's background; a second
// background picture stays an object, so nothing of the page is lost.
TEST_F(IwbLoadTest, EveryChildMarkedAsBackgroundIsThePagesBackground)
{
    const std::string records = "<iwb:element ref=\"colour\" background=\"true\"/>"
                                "<iwb:element ref=\"paper\" background=\"true\" background-posture=\"repeated\"/>"
                                "<iwb:element ref=\"again\" background=\"true\"/>";
    const std::string page = "<svg:page id=\"p\">"
                             "<svg:rect id=\"colour\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" fill=\"#f0e0d0\"/>"
                             "<svg:image id=\"paper\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" "
                             "xlink:href=\"images/p.png\"/>"
                             "<svg:rect id=\"word\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>"
                             "<svg:image id=\"again\" x=\"0\" y=\"0\" width=\"8\" height=\"8\" "
                             "xlink:href=\"images/p.png\"/></svg:page>";
    KDKPtr<KOMDocumentObject> document = Load(Content("<svg:pageset>" + page + "</svg:pageset>", records),
                                              {{"images/p.png", Png(4, 4, 0xFF0000FF)}});
    ASSERT_TRUE(document.IsValid());
    KDKPtr<KOMPageObject> first = Page(document.Get(), 0);
    EXPECT_EQ(first->GetFillColor(), 0xFFF0E0D0u);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(first->GetBackground(&background));
    ASSERT_TRUE(background.IsValid());
    EXPECT_EQ(background->GetType(), 0x20u);
    EXPECT_EQ(first->GetBackgroundMode(), 0x20000u);
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 2u) << "the colour and the paper are no objects a drag moves";
    EXPECT_EQ(objects[0]->GetType(), 2u);
    EXPECT_EQ(objects[1]->GetType(), 0x20u);
    EXPECT_FLOAT_EQ(Rect(objects[1].Get()).right, 8);
}

// Elements placed by a translation and a rotation about the SVG origin land where SVG puts them:
// the object's box is centred on the transformed centre and turned about it.
TEST_F(IwbLoadTest, RotatedElementsLandWhereTheirTransformPutsThem)
{
    const struct {
        const char* element; // 240 x 120 at (0, 0) unless it says otherwise
        const char* transform;
        float cx, cy, rotation; // where SVG puts the box's centre, and the turn
    } cases[] = {
        {"rect", "translate(400,300) rotate(30)", 400 + 120 * 0.8660254f - 60 * 0.5f, 300 + 120 * 0.5f + 60 * 0.8660254f, 30},
        {"image", "translate(400,300) rotate(30)", 400 + 120 * 0.8660254f - 60 * 0.5f, 300 + 120 * 0.5f + 60 * 0.8660254f, 30},
        {"ellipse", "translate(400,300) rotate(30)", 400 + 120 * 0.8660254f - 60 * 0.5f, 300 + 120 * 0.5f + 60 * 0.8660254f, 30},
        {"rect", "rotate(90) translate(100,0)", -60, 220, 90},          // rotate(translate(p))
        {"rect", "translate(100,50) rotate(45,120,60)", 220, 110, 45},  // about its own centre: only moved
        {"rect", "translate(10,20) scale(2)", 250, 140, 0},             // scaled, then moved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.transform);
        const std::string shape = std::string(c.element) == "ellipse"
                                      ? "<svg:ellipse id=\"e\" cx=\"120\" cy=\"60\" rx=\"120\" ry=\"60\" "
                                      : "<svg:" + std::string(c.element) +
                                            " id=\"e\" x=\"0\" y=\"0\" width=\"240\" height=\"120\" "
                                            "xlink:href=\"images/p.png\" ";
        KDKPtr<KOMDocumentObject> document = Load(Content(shape + "transform=\"" + c.transform + "\"/>"),
                                                  {{"images/p.png", Png(4, 4, 0xFF0000FF)}});
        ASSERT_TRUE(document.IsValid());
        const auto objects = Objects(document.Get());
        ASSERT_EQ(objects.size(), 1u);
        float rotation = -1;
        const KOSRECT box = Rect(objects[0].Get(), &rotation);
        EXPECT_NEAR((box.left + box.right) / 2, c.cx, 1);
        EXPECT_NEAR((box.top + box.bottom) / 2, c.cy, 1);
        EXPECT_NEAR(std::fabs(box.right - box.left), std::string(c.transform).find("scale") != std::string::npos ? 480 : 240, 1);
        EXPECT_NEAR(rotation, c.rotation, 0.01);
    }
}

// Texts of 30 MB as other programs write them: the text object holds what its layout shows
// (the start of the text), not the whole text.
TEST_F(IwbLoadTest, ATextIsCutToWhatItsLayoutShows)
{
    std::string lines;
    for (int i = 0; i < 300'000; ++i) lines += std::string(100, 'l') + "<svg:tbreak/>";
    std::string cjk;
    for (int i = 0; i < 10'500'000; ++i) cjk += "\xE4\xB8\xAD"; // U+4E2D
    const struct {
        const char* name;
        std::string content; // of the text area
        char16_t first;
    } cases[] = {
        {"a word in a run", "<svg:tspan>" + std::string(30u << 20, 'w') + "</svg:tspan>", u'w'},
        {"CJK characters", "<svg:tspan>" + cjk + "</svg:tspan>", u'\u4E2D'},
        {"a break every 100 characters", lines, u'l'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDKPtr<KOMDocumentObject> document =
            Load(Content("<svg:textarea id=\"t\" x=\"100\" y=\"400\" width=\"300\" height=\"40\">" + c.content +
                         "</svg:textarea>"));
        ASSERT_TRUE(document.IsValid());
        const auto objects = Objects(document.Get());
        ASSERT_EQ(objects.size(), 1u);
        KDKPtr<KOMTextObject> text;
        ASSERT_TRUE(objects[0]->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)));
        KDKPtr<KOSString> rich;
        ASSERT_TRUE(text->GetText(&rich) && rich.IsValid());
        const std::u16string rtf = rich->GetBuffer();
        EXPECT_LT(rtf.size(), size_t{1} << 20) << "units of RTF";
        krtf::RtfDocument parsed;
        ASSERT_TRUE(krtf::ReadRtf(rtf, parsed));
        const std::u16string shown = parsed.PlainText();
        ASSERT_FALSE(shown.empty());
        EXPECT_GT(shown.size(), krtf::kRtfMaxLaidOutUnits / 2) << "what shows is kept";
        EXPECT_EQ(shown[0], c.first);
    }
}

TEST_F(IwbLoadTest, LinksOfEveryKind)
{
    const std::string records = "<iwb:link ref=\"ext1\" file=\"external\"/><iwb:link ref=\"ext2\" file=\"external\"/>"
                                "<iwb:link ref=\"in1\" file=\"internal\"/><iwb:link ref=\"in2\" file=\"internal\"/>"
                                "<iwb:link ref=\"in3\" file=\"internal\"/>";
    auto a = [](const std::string& id, const std::string& href) {
        return "<svg:a id=\"" + id + "\" xlink:href=\"" + href + "\"><svg:rect width=\"5\" height=\"5\"/></svg:a>";
    };
    const std::string body = "<svg:a id=\"web\" xlink:href=\"http://www.x.org\"><svg:rect width=\"5\" height=\"5\"/>"
                             "<svg:rect width=\"6\" height=\"6\"/></svg:a>" +
                             a("ext1", "/home/t/x.doc") + a("ext2", "x.doc") + a("in1", "files/notes.txt") +
                             a("in2", "../../x") + a("in3", "/etc/passwd");
    KDKPtr<KOMDocumentObject> document = Load(Content(body, records), {{"files/notes.txt", "notes"}});
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(Meta(objects[0].Get(), u"HYPERLINK"), u"http://www.x.org");
    EXPECT_EQ(Meta(objects[1].Get(), u"HYPERLINK"), u"http://www.x.org");
    EXPECT_EQ(Meta(objects[1].Get(), u"ONCLICK"), u"HYPERLINK");
    EXPECT_EQ(Meta(objects[2].Get(), u"HYPERLINK"), u"file:///home/t/x.doc");
    EXPECT_EQ(Meta(objects[3].Get(), u"HYPERLINK"), u"file://./x.doc");
    // An internal file is copied into a new folder of the private folder, never beside the program.
    const std::string copy = kpl::ToUtf8(Meta(objects[4].Get(), u"HYPERLINK").c_str());
    ASSERT_NE(copy.find("/iwb-files-"), std::string::npos) << copy;
    std::ifstream in(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes");
    EXPECT_FALSE(std::filesystem::exists("notes.txt"));
    // Names that would leave the folder are not copied.
    EXPECT_FALSE(HasMeta(objects[5].Get(), u"HYPERLINK"));
    EXPECT_FALSE(HasMeta(objects[6].Get(), u"HYPERLINK"));
    std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
}

TEST_F(IwbLoadTest, HostileContentEndsWithAClearResult)
{
    // 100,000 nested groups: read to the depth limit.
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<svg:g>";
    nested += kRect;
    for (int i = 0; i < 100000; ++i) nested += "</svg:g>";
    KDKPtr<KOMDocumentObject> deep = Load(Content(nested));
    ASSERT_TRUE(deep.IsValid());
    EXPECT_TRUE(Objects(deep.Get()).empty());
    // content.xml inflating past the limit.
    std::string huge = Content("<svg:rect/>");
    huge.insert(huge.size() - 6, std::string(KOM_IWB_MAX_CONTENT, ' '));
    EXPECT_FALSE(Load(huge, {}, 4).IsValid());
    // More points than a shape may hold: no shape.
    std::string many;
    many.reserve(5000000);
    for (size_t i = 0; i <= KOM_IWB_MAX_POINTS; ++i) many += "1,2 ";
    KDKPtr<KOMDocumentObject> points = Load(Content("<svg:polyline points=\"" + many + "\"/>" + kRect));
    ASSERT_TRUE(points.IsValid());
    EXPECT_EQ(Objects(points.Get()).size(), 1u);
    // A picture stating 2^31 pixels: no picture, no object.
    std::string png = Png(2, 2, 0xFF000000);
    png[16] = 0, png[17] = 1, png[18] = 0, png[19] = 0, png[20] = 0, png[21] = 0, png[22] = 0x80, png[23] = 0;
    KDKPtr<KOMDocumentObject> picture =
        Load(Content("<svg:image x=\"0\" y=\"0\" width=\"4\" height=\"4\" xlink:href=\"images/big.png\"/>"),
             {{"images/big.png", png}});
    ASSERT_TRUE(picture.IsValid());
    EXPECT_TRUE(Objects(picture.Get()).empty());
}

} // namespace

namespace {

TEST_F(IwbLoadTest, SerializerIdentityProgressAndRevealerAnimation)
{
    KDKPtr<KOSString> text;
    ASSERT_TRUE(serializer->GetExtension(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"iwb");
    text.Release();
    ASSERT_TRUE(serializer->GetDescription(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"BECTA Interactive Whiteboard");
    EXPECT_EQ(serializer->GetCapabilities(), 3u);
    EXPECT_EQ(serializer->GetModeFlags(1), 0xC00u);

    struct {
        uint32_t total, current, percent;
    } progress[] = {{4, 1, 0}, {4, 4, 75}, {0, 3, 0}, {3, 2, 33}};
    for (const auto& p : progress) EXPECT_EQ(KOMIWBProgressPercent(p.total, p.current), p.percent);

    // The first step moves the centre aside by the width less 10, the second back to the centre.
    KOMObject* made = nullptr;
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 100, 80, 0, 0xFF000000u, 0, 0xFF808080u, 255, &made));
    KDKPtr<KOMObject> rect;
    rect.Attach(made);
    KOMIWBAddClickAnimation(rect.Get());
    KDKPtr<KOMAnimation> animation;
    ASSERT_TRUE(rect->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation)));
    KOM_ANIMATION_STEP step{};
    ASSERT_TRUE(animation->GetAnimationStep(4, 0, &step));
    EXPECT_FLOAT_EQ(step.value1.f, 140);
    EXPECT_FLOAT_EQ(step.value2.f, 40);
    ASSERT_TRUE(animation->GetAnimationStep(8, 0, &step));
    EXPECT_FLOAT_EQ(step.value1.f, 50);
    EXPECT_FLOAT_EQ(step.value2.f, 40);
    EXPECT_EQ(Meta(rect.Get(), u"ONCLICK"), u"ANIMATION");
    EXPECT_TRUE(HasMeta(rect.Get(), u"ANIMATION"));
    // Away from the left edge: the same move from the object's own centre.
    ASSERT_TRUE(factory->CreateRectangle(20, 0, 120, 80, 0, 0xFF000000u, 0, 0xFF808080u, 255, &made));
    KDKPtr<KOMObject> moved;
    moved.Attach(made);
    KOMIWBAddClickAnimation(moved.Get());
    KDKPtr<KOMAnimation> movedAnimation;
    ASSERT_TRUE(moved->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&movedAnimation)));
    ASSERT_TRUE(movedAnimation->GetAnimationStep(4, 0, &step));
    EXPECT_FLOAT_EQ(step.value1.f, 160);
    ASSERT_TRUE(movedAnimation->GetAnimationStep(8, 0, &step));
    EXPECT_FLOAT_EQ(step.value1.f, 70);
}

// Points as SVG writes them, and coordinates beyond what the model used to bound.
TEST_F(IwbLoadTest, PointListsFollowTheSvgGrammar)
{
    struct Case {
        const char* points;
        float left, top, right, bottom;
    } cases[] = {
        {"1 2 3 4", 1, 2, 3, 4},
        {"1,2 3,4 5,6", 1, 2, 5, 6},
        {"1 , 2\n3\t4,5 6 7", 1, 2, 5, 6},
        {"40000,1 50000,9", 40000, 1, 50000, 9},
        {"1,2 nan,4 5,6 1e30,2", 1, 2, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        KDKPtr<KOMDocumentObject> document =
            Load(Content(std::string("<svg:polyline points=\"") + c.points + "\" stroke=\"#000000\"/>"));
        ASSERT_TRUE(document.IsValid());
        const auto objects = Objects(document.Get());
        ASSERT_EQ(objects.size(), 1u);
        const KOSRECT r = Rect(objects[0].Get());
        EXPECT_FLOAT_EQ(r.left, c.left);
        EXPECT_FLOAT_EQ(r.top, c.top);
        EXPECT_FLOAT_EQ(r.right, c.right);
        EXPECT_FLOAT_EQ(r.bottom, c.bottom);
    }
}

} // namespace
