#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "IwbTest.h"
#include "KOSIOFactoryImpl.h"
#include "kpl/text.h"

namespace {

// Every element kind, and texts that XML must carry through CDATA sections, saved by the core's
// XML writer: a stock XML parser reads the file and finds the texts unchanged.
TEST_F(IwbTest, SavedContentParsesWithAStockParser)
{
    KDKPtr<KOSIWBDocument> doc;
    ASSERT_TRUE(factory->CreateIWBDocument(&doc, true));
    KDKPtr<KOSSVGPage> page;
    factory->CreatePage(&page, nullptr);
    doc->AddPage(page.Get());
    KDKPtr<KOSSVGRectangle> rect;
    KDKPtr<KOSSVGCircle> circle;
    KDKPtr<KOSSVGEllipse> ellipse;
    KDKPtr<KOSSVGLine> line;
    KDKPtr<KOSSVGPolyline> polyline;
    KDKPtr<KOSSVGPolygon> polygon;
    KDKPtr<KOSSVGImage> image;
    KDKPtr<KOSSVGMedia> video;
    KDKPtr<KOSSVGText> text;
    KDKPtr<KOSSVGGroup> group;
    KDKPtr<KOSSVGSwitch> sw;
    KDKPtr<KOSSVGLink> link;
    factory->CreateRectangle(&rect, 0, 0, 1, 1);
    factory->CreateCircle(&circle, 0, 0, 1);
    factory->CreateEllipse(&ellipse, 0, 0, 1, 2);
    factory->CreateLine(&line, 0, 0, 1, 1);
    factory->CreatePolyline(&polyline, {{0, 0}, {1, 1}});
    factory->CreatePolygon(&polygon, {{0, 0}, {1, 1}, {0, 1}});
    factory->CreateImage(&image, 0, 0, 1, 1, nullptr, nullptr, true);
    factory->CreateVideo(&video, 0, 0, 1, 1, nullptr, u"videos/a&b<c>.avi", true);
    factory->CreateText(&text, 0, 0, 1, 1);
    factory->CreateGroup(&group);
    factory->CreateSwitch(&sw);
    factory->CreateLink(&link, u"http://www.example.org/?a=1&b=\"2\"", nullptr);
    group->SetId(u"g0");
    const std::u16string texts[] = {u"a]]>b", u"<&>\"'", u"\u00E9\u20AC\U0001F600"};
    for (const std::u16string& t : texts) {
        KDKPtr<KOSSVGTSpan> run;
        factory->CreateTSpan(&run);
        run->SetText(t);
        text->AddContent(run.Get());
    }
    ASSERT_TRUE(group->AddChild(circle.Get()));
    sw->AddChild(ellipse.Get());
    ASSERT_TRUE(link->AddChild(line.Get()));
    for (KOSObject* child : std::initializer_list<KOSObject*>{rect.Get(), polyline.Get(), polygon.Get(), image.Get(),
                                                              video.Get(), text.Get(), group.Get(), sw.Get(), link.Get()})
        ASSERT_TRUE(page->AddChild(child));

    KDKPtr<KOSXMLDocument> xml;
    ASSERT_TRUE(KDKXMLFactory->CreateDocument(&xml));
    KDKPtr<KOSXMLElement> root = Element(u"iwb:iwb");
    ASSERT_TRUE(xml->AppendChild(root.Get()));
    ASSERT_TRUE(doc->Serialize(root.Get()));

    const std::string path = (std::filesystem::temp_directory_path() / ("iwb-content-" + std::to_string(getpid()) + ".xml")).string();
    KDKPtr<KOSIOFactory> io;
    io.Attach(KOSIOFactoryImpl::Create());
    KDKPtr<KOSIO> file;
    ASSERT_TRUE(io->CreateFileIO(&file));
    ASSERT_TRUE(file->Open(kpl::Utf8ToUtf16Lossy(path).c_str(), 6));
    ASSERT_TRUE(xml->Save(file.Get()));
    file->Close();

    const std::string command =
        "python3 -c \"import sys, json, xml.dom.minidom as m\n"
        "d = m.parse(sys.argv[1])\n"
        "def text(e): return ''.join(n.data for n in e.childNodes if n.nodeType in (3, 4))\n"
        "tags = sorted({e.tagName for e in d.getElementsByTagName('*')})\n"
        "runs = [text(e) for e in d.getElementsByTagName('svg:tspan') if text(e).strip()]\n"
        "print(json.dumps([tags, runs]))\" " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(output,
              "[[\"iwb:iwb\", \"svg:a\", \"svg:circle\", \"svg:ellipse\", \"svg:g\", \"svg:image\", \"svg:line\", "
              "\"svg:page\", \"svg:pageset\", \"svg:polygon\", \"svg:polyline\", \"svg:rect\", \"svg:svg\", "
              "\"svg:switch\", \"svg:textarea\", \"svg:tspan\", \"svg:video\"], "
              "[\"a]]>b\", \"<&>\\\"'\", \"\\u00e9\\u20ac\\ud83d\\ude00\"]]\n");
}

} // namespace
