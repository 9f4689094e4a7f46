// Files written by other programs: pictures whose names lie about their kind, SVG's own spellings
// (viewBox, scale()), records in the IWB namespace without our prefix, web links without "www.",
// and values the reader refuses.
#include <algorithm>

#include "IwbFileTest.h"
#include "KOMIWBLoad.h"
#include "krtf/RtfReader.h"
#include "kom/KOMImageObject.h"

namespace {

class IwbOtherWritersTest : public IwbFileTest {
protected:
    // content.xml with the root and records as given, around `body` in svg:svg.
    static std::string Document(const std::string& root, const std::string& records, const std::string& svg,
                                const std::string& body)
    {
        return "<?xml version=\"1.0\"?>\n<iwb " + root + " xmlns:svg=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + records + "<svg:svg " + svg + ">" + body +
               "</svg:svg></iwb>";
    }
    std::string Jpeg(uint32_t w, uint32_t h, uint32_t argb)
    {
        std::vector<uint32_t> pixels(size_t{w} * h, argb);
        KDKPtr<KGSBitmapImage> bitmap;
        KDKPtr<KOSIO> file;
        const auto scratch = dir / "picture.jpg";
        if (!KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &bitmap) || !KDKIOFactory->CreateFileIO(&file) ||
            !file->Open(U16(scratch).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
            return {};
        const bool saved = static_cast<KGSImage*>(bitmap.Get())->Save(file.Get(), u"image/jpeg");
        file->Close();
        std::ifstream in(scratch, std::ios::binary);
        return saved ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
    }
    static uint32_t CentrePixel(KOMObject* object)
    {
        KDKPtr<KOMImageObject> picture;
        KGSImage* image = nullptr; // lent
        KDKPtr<KGSBitmapImage> bitmap;
        if (!object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&picture)) ||
            !picture->GetImage(&image) || image == nullptr ||
            !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)))
            return 0;
        std::vector<uint32_t> pixels(size_t{image->GetWidth()} * image->GetHeight());
        if (pixels.empty() || !bitmap->GetPixels(pixels.data())) return 0;
        return pixels[pixels.size() / 2 + image->GetWidth() / 2];
    }
};

TEST_F(IwbOtherWritersTest, PicturesAreDecodedByTheirFirstBytes)
{
    const std::string jpeg = Jpeg(8, 8, 0xFF0000FFu);
    ASSERT_GT(jpeg.size(), 3u);
    ASSERT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFFu);
    const std::string body =
        "<svg:image id=\"a\" x=\"0\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"images/photo.png\"/>"
        "<svg:image id=\"b\" x=\"10\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"images/drawing.jpg\"/>"
        "<svg:image id=\"c\" x=\"20\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"images/noise.png\"/>";
    KDKPtr<KOMDocumentObject> document =
        Load(Content(body), {{"images/photo.png", jpeg},
                             {"images/drawing.jpg", Png(8, 8, 0xFF00FF00u)},
                             {"images/noise.png", "not a picture at all"}});
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 2u) << "the JPEG named .png and the PNG named .jpg show; the noise does not";
    const uint32_t blue = CentrePixel(objects[0].Get());
    EXPECT_GT(blue & 0xFF, 200u) << std::hex << blue;
    EXPECT_LT((blue >> 16) & 0xFF, 60u) << std::hex << blue;
    EXPECT_EQ(CentrePixel(objects[1].Get()), 0xFF00FF00u);

    const struct {
        std::string head;
        std::u16string extension;
    } magic[] = {{"\x89PNG\r\n\x1a\n", u"png"}, {"\xFF\xD8\xFF\xE0", u"jpg"}, {"GIF89a", u"gif"},
                 {"BM", u"bmp"},           {"II*", u"tif"},          {"MM", u""},
                 {"", u""}};
    for (const auto& m : magic) {
        std::string head = m.head;
        if (m.head == "II*") head.push_back('\0');
        EXPECT_EQ(KOMSniffImageExtension(reinterpret_cast<const unsigned char*>(head.data()), head.size()),
                  m.extension);
    }
}

TEST_F(IwbOtherWritersTest, ScaleInTransformsAndSvgsOwnViewBox)
{
    const std::string body =
        // Placed as a photo is: translate, rotate, scale.
        "<svg:image id=\"p\" x=\"0\" y=\"0\" width=\"200\" height=\"100\" xlink:href=\"images/p.png\" "
        "transform=\"translate(100,50) rotate(0) scale(0.5,0.5)\"/>"
        // A scale before the translation scales the translation too.
        "<svg:rect id=\"r\" x=\"0\" y=\"0\" width=\"5\" height=\"5\" transform=\"scale(2) translate(10,10)\"/>"
        "<svg:polyline id=\"l\" points=\"1,1 2,3\" stroke=\"#000000\" transform=\"scale(3 2)\"/>";
    KDKPtr<KOMDocumentObject> document =
        Load(Document("xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\"", "", "viewBox=\"0 0 1000 750\"", body),
             {{"images/p.png", Png(4, 4, 0xFFFF0000u)}});
    ASSERT_TRUE(document.IsValid());
    KOSRECT page{};
    Page(document.Get(), 0)->GetBoundingRect(&page);
    EXPECT_FLOAT_EQ(page.right - page.left, 1000);
    EXPECT_FLOAT_EQ(page.bottom - page.top, 750);
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 3u);
    const KOSRECT picture = Rect(objects[0].Get());
    EXPECT_FLOAT_EQ(picture.left, 100);
    EXPECT_FLOAT_EQ(picture.top, 50);
    EXPECT_FLOAT_EQ(picture.right, 200);
    EXPECT_FLOAT_EQ(picture.bottom, 100);
    const KOSRECT rectangle = Rect(objects[1].Get());
    EXPECT_FLOAT_EQ(rectangle.left, 20);
    EXPECT_FLOAT_EQ(rectangle.right, 30);
    EXPECT_FLOAT_EQ(rectangle.bottom, 30);
    // The points (1,1) and (2,3) scaled by 3 and 2.
    const KOSRECT stroke = Rect(objects[2].Get());
    EXPECT_FLOAT_EQ(stroke.left, 3);
    EXPECT_FLOAT_EQ(stroke.top, 2);
    EXPECT_FLOAT_EQ(stroke.right, 6);
    EXPECT_FLOAT_EQ(stroke.bottom, 6);
}

TEST_F(IwbOtherWritersTest, RecordsAreMatchedByNamespaceNotPrefix)
{
    // The records of the IWB namespace as its default namespace, under another prefix, and a
    // record-shaped element of another namespace, which is not one.
    const std::string records =
        "<element ref=\"bg\" background=\"true\"/>"
        "<group><element ref=\"m1\"/><element ref=\"m2\"/></group>"
        "<pen:element xmlns:pen=\"http://www.imsglobal.org/xsd/iwb_v1p0/\" ref=\"lock\" locked=\"true\"/>"
        "<element xmlns=\"urn:somebody-else\" ref=\"free\" locked=\"true\"/>";
    const std::string body = "<svg:page id=\"p1\">"
                             "<svg:rect id=\"bg\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" fill=\"#123456\"/>"
                             "<svg:rect id=\"m1\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>"
                             "<svg:rect id=\"m2\" x=\"30\" y=\"30\" width=\"10\" height=\"10\"/>"
                             "<svg:rect id=\"lock\" x=\"50\" y=\"50\" width=\"10\" height=\"10\"/>"
                             "<svg:rect id=\"free\" x=\"70\" y=\"70\" width=\"10\" height=\"10\"/>"
                             "</svg:page>";
    KDKPtr<KOMDocumentObject> document =
        Load(Document("xmlns=\"http://www.imsglobal.org/xsd/iwb_v1p0\"", records, "viewbox=\"0 0 800 600\"", body));
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(Page(document.Get(), 0)->GetFillColor(), 0xFF123456u) << "the background record is read";
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 3u) << "the background is the page's, the two members one group";
    std::vector<std::u16string> kinds;
    for (const auto& object : objects) {
        const KOSRECT r = Rect(object.Get());
        kinds.push_back(object->GetType() == 0x100u ? u"group"
                        : HasMeta(object.Get(), u"LOCKED") ? u"locked " + std::u16string(1, char16_t(u'0' + r.left / 10))
                                                           : u"free " + std::u16string(1, char16_t(u'0' + r.left / 10)));
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::u16string>{u"free 7", u"group", u"locked 5"}));
}

TEST_F(IwbOtherWritersTest, RunTextInPiecesIsOneText)
{
    // A writer that puts run text in CDATA must cut a "]]>" across two sections.
    // The same pieces straight in the text area, without a run.
    const std::string body = "<svg:textarea id=\"t\" x=\"10\" y=\"10\" width=\"300\" height=\"40\"><svg:tspan>"
                             "<![CDATA[a]]]]><![CDATA[> <&]]> tail &amp; more</svg:tspan></svg:textarea>"
                             "<svg:textarea id=\"u\" x=\"10\" y=\"100\" width=\"300\" height=\"40\">"
                             "<![CDATA[a]]]]><![CDATA[> <&]]> tail &amp; more</svg:textarea>";
    KDKPtr<KOMDocumentObject> document = Load(Content(body));
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 2u);
    for (const auto& object : objects) {
        KDKPtr<KOMTextObject> text;
        KDKPtr<KOSString> rtf;
        ASSERT_TRUE(object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)));
        ASSERT_TRUE(text->GetText(&rtf) && rtf.IsValid());
        // The text as an RTF reader reads it.
        krtf::RtfDocument read;
        ASSERT_TRUE(krtf::ReadRtf(std::u16string_view(rtf->GetBuffer()), read));
        std::u16string plain;
        for (const krtf::RtfParagraph& paragraph : read.paragraphs)
            for (const krtf::RtfRun& run : paragraph.runs) plain += run.text;
        EXPECT_EQ(plain, u"a]]> <& tail & more") << kpl::ToUtf8(rtf->GetBuffer());
    }
}

TEST_F(IwbOtherWritersTest, LinksSoundsColoursFromOtherWriters)
{
    auto a = [](const std::string& id, const std::string& href) {
        return "<svg:a id=\"" + id + "\" xlink:href=\"" + href + "\"><svg:rect width=\"5\" height=\"5\"/></svg:a>";
    };
    const std::string records = "<iwb:link ref=\"ext\" file=\"external\"/>";
    const std::string body = a("h", "http://example.org/page") + a("s", "HTTPS://example.org/") +
                             a("ext", "https://example.org/x") + a("snd", "sounds/missing.wav") +
                             "<svg:rect id=\"red\" x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill=\"Red\" stroke=\"Blue\"/>";
    KDKPtr<KOMDocumentObject> document = Load(Content(body, records));
    ASSERT_TRUE(document.IsValid());
    const auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 5u) << "a refused colour costs the colour, not the element";
    EXPECT_EQ(Meta(objects[0].Get(), u"HYPERLINK"), u"http://example.org/page");
    EXPECT_EQ(Meta(objects[0].Get(), u"ONCLICK"), u"HYPERLINK");
    EXPECT_EQ(Meta(objects[1].Get(), u"HYPERLINK"), u"HTTPS://example.org/");
    EXPECT_EQ(Meta(objects[2].Get(), u"HYPERLINK"), u"https://example.org/x");
    // No sound in the package: nothing to play on a click.
    EXPECT_FALSE(HasMeta(objects[3].Get(), u"ONCLICK"));
    EXPECT_FALSE(HasMeta(objects[3].Get(), u"AUDIO"));
    EXPECT_EQ(objects[4]->GetLineColor(), 0xFF000000u);
    EXPECT_EQ(objects[4]->GetFillColor() >> 24, 0u) << "no fill";
}

} // namespace
