// Load: the package, the manifest, the pages with their background and the image cache.
#include "SmartTest.h"

#include "kom/KOMImageObject.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const std::string kRectPage = "<g><rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></g>";

class SmartLoad : public SmartTest {};

TEST_F(SmartLoad, SerializerFacts)
{
    KDKPtr<KOSString> text;
    ASSERT_TRUE(serializer->GetExtension(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"notebook");
    text.Release();
    ASSERT_TRUE(serializer->GetDescription(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"SMART Notebook Files (notebook)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);
    for (uint32_t kind : {0u, 1u, 7u}) EXPECT_EQ(serializer->GetModeFlags(kind), 3072u);
    const auto path = dir / "out.notebook";
    EXPECT_EQ(serializer->Save(nullptr, U16(path).c_str(), 0, 0, nullptr, nullptr, 0), 2u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(serializer->Load(nullptr, U16(path).c_str(), nullptr, nullptr, 0), 1u);
    EXPECT_TRUE(log->entries.empty());
}

// The page entries of the manifest and what becomes of them.
TEST_F(SmartLoad, ManifestsAndPages)
{
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<std::string> pages; // the page entries written, each a page of one rect
        size_t expected;
    };
    const std::string pagesResource =
        "<resources><resource identifier=\"pages\"><file href=\"a.svg\"/><file href=\"b.svg\"/></resource>"
        "<resource identifier=\"other\"><file href=\"c.svg\"/></resource></resources>";
    const std::string groups = "<organizations><organization id=\"pagegroups\"><item identifierref=\"g1\"/>"
                               "<item identifierref=\"g2\"/></organization></organizations>";
    const std::vector<Case> cases = {
        {"pages without organizations", "<manifest>" + pagesResource + "</manifest>", {"a.svg", "b.svg", "c.svg"}, 2},
        {"with page groups the other resources", "<manifest>" + groups + pagesResource + "</manifest>",
         {"a.svg", "b.svg", "c.svg"}, 1},
        {"an empty href adds nothing, twice gives two",
         "<manifest><resources><resource identifier=\"pages\"><file href=\"\"/><file/><file href=\"a.svg\"/>"
         "<x href=\"a.svg\"/></resource></resources></manifest>",
         {"a.svg"}, 2},
        {"a missing page is left out",
         "<manifest><resources><resource identifier=\"pages\"><file href=\"gone.svg\"/><file href=\"a.svg\"/>"
         "</resource></resources></manifest>",
         {"a.svg"}, 1},
        // No page read: the file is refused as invalid.
        {"no manifest element", "<other/>", {"a.svg"}, 0},
        {"only missing pages",
         "<manifest><resources><resource identifier=\"pages\"><file href=\"gone.svg\"/></resource></resources>"
         "</manifest>",
         {"a.svg"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entries entries{{"imsmanifest.xml", c.manifest}};
        for (const std::string& page : c.pages) entries.emplace_back(page, SvgPage(kRectPage));
        KDKPtr<KOMDocumentObject> document = LoadEntries(entries, c.expected == 0 ? 4 : 0);
        ASSERT_EQ(document.IsValid(), c.expected != 0);
        if (document.IsValid()) {
            EXPECT_EQ(document->GetChildCount(), c.expected);
        }
    }
    // The pages keep the manifest's order: b before a.
    KDKPtr<KOMDocumentObject> document = LoadEntries(
        {{"imsmanifest.xml", Manifest({"b.svg", "a.svg"})},
         {"a.svg", SvgPage("<g><rect width=\"10\" height=\"10\"/></g>")},
         {"b.svg", SvgPage("<g><line x2=\"5\"/><line x2=\"6\"/></g>")}});
    ASSERT_EQ(document->GetChildCount(), 2u);
    EXPECT_EQ(Objects(document.Get(), 0).size(), 2u);
    EXPECT_EQ(Objects(document.Get(), 1).size(), 1u);
}

TEST_F(SmartLoad, WhatIsNoPackageOrNoManifest)
{
    const auto path = dir / "plain.notebook";
    std::ofstream(path) << "not a zip archive";
    KDKPtr<KOMDocumentObject> document;
    EXPECT_EQ(LoadPath(path, document), 2u);
    EXPECT_FALSE(document.IsValid());
    EXPECT_EQ(LoadPath(dir / "missing.notebook", document), 2u);
    ASSERT_EQ(log->entries.size(), 2u);
    EXPECT_EQ(log->entries[0].text, "Loading Smart Notebook document: " + path.string());
    EXPECT_EQ(log->entries[0].level, 0u);
    EXPECT_EQ(log->entries[0].function, "KOMSMARTSerializerImpl::Load");

    // No manifest, a manifest that is no XML, a lesson whose only page is unreadable: no page is
    // read, and a lesson without pages is an invalid file (4), not an empty document.
    const std::vector<Entries> pageless = {
        {{"page1.svg", SvgPage(kRectPage)}},
        {{"imsmanifest.xml", "<manifest"}, {"page1.svg", SvgPage(kRectPage)}},
        {{"imsmanifest.xml", Manifest({"page1.svg"})}, {"page1.svg", "<svg><g><rect"}},
        {{"imsmanifest.xml", Manifest({"page1.svg"})}, {"page1.svg", "<?xml version=\"1.0\"?><html/>"}},
    };
    for (const Entries& entries : pageless) {
        document = LoadEntries(entries, 4);
        EXPECT_FALSE(document.IsValid());
    }
    EXPECT_EQ(LogLines().back(), "No readable page in: " + (dir / "lesson.notebook").string());
}

TEST_F(SmartLoad, APageWithoutSvgAddsNoneAndTheFirstStaysCurrent)
{
    KDKPtr<KOMDocumentObject> document =
        LoadEntries({{"imsmanifest.xml", Manifest({"a.svg", "b.svg", "c.svg"})},
                     {"a.svg", SvgPage(kRectPage)},
                     {"b.svg", "<?xml version=\"1.0\"?><html/>"},
                     {"c.svg", "<svg"}});
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(document->GetChildCount(), 1u);
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());
    std::vector<std::string> reading;
    for (const std::string& line : LogLines())
        if (line.rfind("Reading SVG page: ", 0) == 0) reading.push_back(line);
    EXPECT_EQ(reading, (std::vector<std::string>{"Reading SVG page: a.svg", "Reading SVG page: b.svg",
                                                 "Reading SVG page: c.svg"}));
}

TEST_F(SmartLoad, PageSizeBackgroundAndOneLayer)
{
    const std::string picture = Png(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    KDKPtr<KOMDocumentObject> document = LoadEntries(
        {{"imsmanifest.xml", Manifest({"a.svg", "b.svg"})},
         {"a.svg", SvgPage("<line x1=\"1\" x2=\"2\"/><g><line x2=\"3\"/></g>", "width=\"1024px\" height=\"768\"")},
         {"b.svg", SvgPage("<rect fill=\"#336699\" style=\"url(#bg)\"/><defs><pattern id=\"bg\"><image "
                        "xlink:href=\"images/bg.png\" width=\"2\" height=\"2\"/></pattern></defs><g/>")},
         {"images/bg.png", picture}});
    ASSERT_EQ(document->GetChildCount(), 2u);
    KDKPtr<KOMPageObject> first = Page(document.Get(), 0);
    const KOSRECT size = Rect(first.Get());
    EXPECT_EQ(size.right - size.left, 1024);
    EXPECT_EQ(size.bottom - size.top, 768);
    EXPECT_EQ(first->GetFillColor(), 0xFFFFFFFFu);
    KDKPtr<KOMObject> none;
    EXPECT_FALSE(first->GetBackground(&none) && none.IsValid());
    // One layer, current, holding only what the groups hold.
    EXPECT_EQ(first->GetChildCount(), 1u);
    EXPECT_EQ(first->GetCurrentLayerIndex(), 0);
    EXPECT_EQ(Objects(document.Get(), 0).size(), 1u);

    KDKPtr<KOMPageObject> second = Page(document.Get(), 1);
    EXPECT_EQ(second->GetFillColor(), 0xFF336699u);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(second->GetBackground(&background) && background.IsValid());
    KDKPtr<KOMImageObject> image;
    EXPECT_TRUE(background->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&image)));
    EXPECT_EQ(second->GetBackgroundMode(), 0x20000u);
    bool defsLine = false;
    for (const std::string& line : LogLines()) defsLine |= line == "Adding id(bg) for type(image) to <defs> table";
    EXPECT_TRUE(defsLine);
}

TEST_F(SmartLoad, OnePictureOnTwoPagesIsReadOnce)
{
    const std::string picture = Png(1, 1, {0xFF112233u});
    const std::string page = SvgPage("<g><image xlink:href=\"pic.png\" width=\"5\" height=\"5\"/></g>");
    KDKPtr<KOMDocumentObject> document = LoadEntries(
        {{"imsmanifest.xml", Manifest({"a.svg", "b.svg"})}, {"a.svg", page}, {"b.svg", page}, {"pic.png", picture}});
    ASSERT_EQ(document->GetChildCount(), 2u);
    KGSImage* images[2] = {nullptr, nullptr};
    for (uint32_t p = 0; p < 2; ++p) {
        auto objects = Objects(document.Get(), p);
        ASSERT_EQ(objects.size(), 1u);
        KDKPtr<KOMImageObject> image;
        ASSERT_TRUE(objects[0]->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&image)));
        ASSERT_TRUE(image->GetImage(&images[p]));
    }
    EXPECT_NE(images[0], nullptr);
    EXPECT_EQ(images[0], images[1]);
    // The entry is read once a load: the second ask is answered from the cache, the package
    // closed by then.
    const auto path = dir / "pictures.notebook";
    WritePackage(path, {{"pic.png", picture}});
    KOM_SMART_CONTEXT context;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&context.zip) && context.zip->Open(U16(path).c_str(), KOS_IO_READ));
    KDKPtr<KGSImage> first = serializer->GetImage(u"pic.png", context);
    ASSERT_TRUE(first.IsValid());
    context.zip->Close();
    EXPECT_EQ(serializer->GetImage(u"pic.png", context).Get(), first.Get());
    EXPECT_FALSE(serializer->GetImage(u"other.png", context).IsValid());
}

} // namespace
