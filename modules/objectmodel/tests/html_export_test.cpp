// Web page export: the template language expanded over a page list, and the site an export
// writes from a template folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../src/export/KOMHTMLSerializerImpl.h"
#include "MediaTest.h"

namespace {

class HtmlExportTest : public MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        char pattern[] = "/tmp/kom-html-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        html.Attach(KOMHTMLSerializerImpl::Create());
        ASSERT_TRUE(html.IsValid());
    }
    void TearDown() override
    {
        html.Release();
        std::string command = "chmod -R u+w '" + folder + "' && rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        MediaTest::TearDown();
    }

    KDKPtr<KOMPageObject> NamedPage(const char16_t* name = nullptr, const char16_t* link = nullptr)
    {
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, nullptr, &page));
        if (name != nullptr) page->SetMetaData(u"NAME", String(name).Get(), 0);
        if (link != nullptr) page->SetMetaData(u"HYPERLINK", String(link).Get(), 0);
        return page;
    }
    KDKPtr<KOMDocumentObject> Pages(uint32_t count)
    {
        KDKPtr<KOSList> pages;
        KDKObjectFactory->CreateList(&pages);
        for (uint32_t i = 0; i < count; ++i) pages->AddTail(NamedPage().Get());
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(pages.Get(), &document));
        return document;
    }
    // A template folder `name` under the test folder holding `files` (name, content).
    std::string Templates(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> files)
    {
        const std::string path = folder + "/templates/" + name;
        std::string command = "mkdir -p '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (auto& [file, content] : files) Write(path + "/" + file, content);
        return path;
    }
    static void Write(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    uint32_t Export(KOMObject* object, const std::string& target, const std::string& templates, uint32_t w = 0,
                    uint32_t h = 0)
    {
        auto list = List({object});
        const std::u16string path = kpl::Utf8ToUtf16Lossy(target);
        const std::u16string from = kpl::Utf8ToUtf16Lossy(templates);
        return html->Save(list.Get(), path.c_str(), w, h, from.c_str(), nullptr, 1);
    }
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // A text file the export wrote: FF FE, then UTF-16LE; returned as UTF-8, empty otherwise.
    static std::string ReadText(const std::string& path)
    {
        const std::string b = ReadBytes(path);
        if (b.size() < 2 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xFE) return {};
        std::u16string text;
        for (size_t i = 2; i + 1 < b.size(); i += 2)
            text += static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
        std::string out;
        kpl::Utf16ToUtf8(text, out);
        return out;
    }

    KDKPtr<KOMHTMLSerializerImpl> html;
    std::string folder;
};

// Three records as the export of "Lesson 1" fills them; the second page is named, the first
// carries a link.
class HtmlTemplateTest : public HtmlExportTest {
protected:
    void SetUp() override
    {
        HtmlExportTest::SetUp();
        const char16_t* names[] = {nullptr, u"A & B<br>", nullptr};
        for (uint32_t n = 1; n <= 3; ++n) {
            auto page = NamedPage(names[n - 1], n == 1 ? u"https://example.org/a b" : nullptr);
            KDKPtr<KOMHTMLPageInfo> record;
            record.Attach(KOMHTMLPageInfo::Create(page.Get()));
            record->imageFileName = KOMHTMLSerializerImpl::MakeNumberedFileName(n, u"Lesson 1", u"png");
            record->thumbnailFileName = KOMHTMLSerializerImpl::MakeNumberedFileName(n, u"Lesson 1_thumbnail", u"png");
            record->pageFileName = KOMHTMLSerializerImpl::MakeNumberedFileName(n, u"Lesson 1", u"html");
            record->imageWidth = 800.0f;
            record->imageHeight = 600.0f;
            record->thumbnailWidth = 100.0f;
            record->thumbnailHeight = 75.0f;
            pages.push_back(record);
        }
    }
    KOMHTMLPageList pages;
};

TEST_F(HtmlTemplateTest, TagsSectionsAndLoopsExpandOverThePageList)
{
    enum Kind { Page, List };
    const struct {
        Kind kind;
        size_t position;
        const char16_t* prefix;
        const char16_t* text;
        const char16_t* want;
        bool thumbnails;
    } cases[] = {
        // Cutting.
        {Page, 1, u"", u"Page $$PAGE_NUMBER$$ of $$NUMBER_OF_PAGES$$", u"Page 2 of 3", false},
        {Page, 0, u"", u"a$$NO_SUCH_TAG$$b", u"ab", false},
        {Page, 0, u"", u"a$$$$b", u"ab", false},
        {Page, 0, u"", u"a$$PAGE_NUMBER", u"aPAGE_NUMBER", false},
        {Page, 0, u"", u"$$page_number$$", u"", false},
        {Page, 0, u"", u"no tags at all", u"no tags at all", false},
        // File names: prefixed and escaped; previous and next empty at the ends.
        {Page, 0, u"Lesson 1/", u"$$IMAGE_FIRST$$|$$IMAGE_LAST$$", u"Lesson%201/Lesson%201_1.png|Lesson%201/Lesson%201_3.png", false},
        {Page, 1, u"", u"$$IMAGE_PREVIOUS$$|$$IMAGE_CURRENT$$|$$IMAGE_NEXT$$", u"Lesson%201_1.png|Lesson%201_2.png|Lesson%201_3.png", false},
        {Page, 0, u"p/", u"[$$IMAGE_PREVIOUS$$][$$PAGE_PREVIOUS$$][$$IMAGE_THUMBNAIL_PREVIOUS$$]", u"[][][]", true},
        {Page, 2, u"p/", u"[$$IMAGE_NEXT$$][$$PAGE_NEXT$$]", u"[][]", false},
        {Page, 1, u"", u"$$PAGE_FIRST$$ $$PAGE_PREVIOUS$$ $$PAGE_CURRENT$$ $$PAGE_NEXT$$ $$PAGE_LAST$$",
         u"Lesson%201_1.html Lesson%201_1.html Lesson%201_2.html Lesson%201_3.html Lesson%201_3.html", false},
        {Page, 1, u"", u"$$IMAGE_THUMBNAIL_FIRST$$", u"Lesson%201_thumbnail_1.png", true},
        {Page, 1, u"", u"$$IMAGE_THUMBNAIL_LAST$$", u"Lesson%201_thumbnail_3.png", true},
        {Page, 1, u"", u"$$IMAGE_THUMBNAIL_CURRENT$$", u"Lesson%201_thumbnail_2.png", true},
        {Page, 1, u"", u"$$IMAGE_THUMBNAIL_NEXT$$", u"Lesson%201_thumbnail_3.png", true},
        {Page, 1, u"", u"$$IMAGE_WIDTH$$x$$IMAGE_HEIGHT$$ $$IMAGE_THUMBNAIL_WIDTH$$x$$IMAGE_THUMBNAIL_HEIGHT$$",
         u"800x600 100x75", false},
        {Page, 2, u"p/", u"$$FILE_NAME$$", u"Lesson%201", false},
        // Page metadata: the name written as text, the link escaped as a URL.
        {Page, 1, u"", u"$$PAGE_NAME$$", u"A &amp; B&lt;br&gt;", false},
        {Page, 0, u"", u"[$$PAGE_NAME$$]", u"[]", false},
        {Page, 0, u"", u"$$PAGE_HYPERLINK$$", u"https://example.org/a%20b", false},
        // Sections.
        {Page, 0, u"", u"$$IF_PREVIOUS$$<a href='$$PAGE_PREVIOUS$$'>back</a>$$ELSE$$first$$END_IF$$", u"first", false},
        {Page, 2, u"", u"$$IF_PREVIOUS$$<a href='$$PAGE_PREVIOUS$$'>back</a>$$ELSE$$first$$END_IF$$",
         u"<a href='Lesson%201_2.html'>back</a>", false},
        {Page, 2, u"", u"$$IF_NEXT$$next$$ELSE$$last$$END_IF$$", u"last", false},
        {Page, 1, u"", u"$$IF_NEXT$$next$$ELSE$$last$$END_IF$$", u"next", false},
        {Page, 1, u"", u"$$IF_PAGE_NAME$$$$PAGE_NAME$$$$ELSE$$Page $$PAGE_NUMBER$$$$END_IF$$", u"A &amp; B&lt;br&gt;", false},
        {Page, 2, u"", u"$$IF_PAGE_NAME$$$$PAGE_NAME$$$$ELSE$$Page $$PAGE_NUMBER$$$$END_IF$$", u"Page 3", false},
        {Page, 1, u"", u"$$IF_PAGE_HYPERLINK$$link$$ELSE$$none$$END_IF$$", u"none", false},
        {Page, 0, u"", u"$$IF_PAGE_HYPERLINK$$link$$ELSE$$none$$END_IF$$", u"link", false},
        // Sections do not nest; the tail is written even while suppressed.
        {Page, 0, u"", u"$$IF_PREVIOUS$$a$$IF_NEXT$$b$$END_IF$$c$$END_IF$$d", u"cd", false},
        {Page, 1, u"", u"$$IF_NEXT$$a$$IF_PREVIOUS$$b$$ELSE$$c$$END_IF$$d", u"abd", false},
        {Page, 0, u"", u"$$ELSE$$x$$ELSE$$y", u"y", false},
        {Page, 0, u"", u"$$IF_PREVIOUS$$tail", u"tail", false},
        {Page, 0, u"", u"$$IF_PREVIOUS$$$$IMAGE_THUMBNAIL_CURRENT$$$$END_IF$$", u"", false},
        // List templates: whole-site values outside loops, loops over every page.
        {List, 0, u"T/", u"$$IMAGE_FIRST$$ $$IMAGE_LAST$$ $$PAGE_FIRST$$ $$PAGE_LAST$$ $$NUMBER_OF_PAGES$$ $$FILE_NAME$$",
         u"T/Lesson%201_1.png T/Lesson%201_3.png T/Lesson%201_1.html T/Lesson%201_3.html 3 Lesson%201", false},
        {List, 0, u"", u"[$$PAGE_CURRENT$$$$PAGE_NUMBER$$$$IMAGE_THUMBNAIL_FIRST$$$$IF_PREVIOUS$$]", u"[]", false},
        {List, 0, u"T/", u"$$FOR_EACH_PAGE$$[$$PAGE_CURRENT$$]$$END_FOR$$",
         u"[T/Lesson%201_1.html][T/Lesson%201_2.html][T/Lesson%201_3.html]", false},
        {List, 0, u"", u"<$$FOR_EACH_PAGE$$$$PAGE_NUMBER$$$$END_FOR$$|$$FOR_EACH_PAGE$$$$IF_NEXT$$,$$END_IF$$$$END_FOR$$>",
         u"<123|,,>", false},
        {List, 0, u"", u"$$FOR_EACH_PAGE$$($$IMAGE_THUMBNAIL_CURRENT$$)$$END_FOR$$",
         u"(Lesson%201_thumbnail_1.png)(Lesson%201_thumbnail_2.png)(Lesson%201_thumbnail_3.png)", true},
        {List, 0, u"", u"x$$FOR_EACH_PAGE$$y$$PAGE_NUMBER$$z", u"xz", false},
        {List, 0, u"", u"$$FOR_EACH_PAGE$$$$FOR_EACH_PAGE$$n$$END_FOR$$", u"nnn", false},
        {List, 0, u"", u"$$END_FOR$$a$$IF_NEXT$$b", u"ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.text));
        bool thumbnails = false;
        const std::u16string got = c.kind == Page
                                       ? html->ExpandPageTemplate(pages, c.position, c.text, u"Lesson 1", c.prefix, &thumbnails)
                                       : html->ExpandListTemplate(pages, c.text, u"Lesson 1", c.prefix, &thumbnails);
        EXPECT_EQ(kpl::ToUtf8(got), kpl::ToUtf8(c.want));
        EXPECT_EQ(thumbnails, c.thumbnails);
    }

    // The request is never cleared by a later expansion.
    bool thumbnails = true;
    html->ExpandPageTemplate(pages, 0, u"$$PAGE_NUMBER$$", u"t", u"", &thumbnails);
    EXPECT_TRUE(thumbnails);
    // Past the end, and over no page at all, nothing is made up.
    EXPECT_EQ(kpl::ToUtf8(html->ExpandPageTemplate(pages, 3, u"x$$PAGE_NUMBER$$", u"t", u"", nullptr)), "");
    EXPECT_EQ(kpl::ToUtf8(html->ExpandListTemplate(
                  {}, u"[$$IMAGE_FIRST$$$$NUMBER_OF_PAGES$$$$FOR_EACH_PAGE$$x$$END_FOR$$]", u"t", u"p/", nullptr)),
              "[0]");
}

TEST_F(HtmlTemplateTest, UrlsAreEscapedByteByByteAndLinksThatRunScriptAreDropped)
{
    const struct {
        const char16_t* text;
        const char16_t* want;
    } urls[] = {
        {u"", u""},
        {u"My lesson", u"My%20lesson"},
        {u"100%#1", u"100%25%231"},
        {u"caf\u00e9", u"caf%C3%A9"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {u"<\"tab\t>", u"%3C%22tab%09%3E"},
        {u"azAZ09;/?:@&=+$,-_.!~*'()", u"azAZ09;/?:@&=+$,-_.!~*'()"},
        {u"[]{}|\\^`", u"%5B%5D%7B%7D%7C%5C%5E%60"},
    };
    for (auto& u : urls) EXPECT_EQ(kpl::ToUtf8(html->EscapeUrl(u.text)), kpl::ToUtf8(u.want));
    EXPECT_EQ(KOMHTMLSerializerImpl::MakeNumberedFileName(12, u"a b", u"png"), u"a b_12.png");

    // In a page, the two characters the escaping keeps that HTML reads (& and ') become
    // references, so an attribute cannot be closed nor a scheme spelled with an entity.
    EXPECT_EQ(kpl::ToUtf8(html->ExpandPageTemplate(pages, 0, u"$$FILE_NAME$$", u"Tom & Jerry's", u"", nullptr)),
              "Tom%20&amp;%20Jerry&#39;s");

    const struct {
        const char16_t* link;
        const char16_t* want;
    } links[] = {
        {u"javascript:alert(1)", u"-"},
        {u"JavaScript:alert(1)", u"-"},
        {u"  java\tscr\nipt:alert(1)", u"-"},
        {u"vbscript:msgbox", u"-"},
        {u"data:text/html,<script>alert(1)</script>", u"-"},
        {u"javascript&colon;alert(1)", u"<javascript&amp;colon;alert(1)>"},
        {u"https://example.org/?a=1&b=2", u"<https://example.org/?a=1&amp;b=2>"},
        {u"lesson.html#javascript:x", u"<lesson.html%23javascript:x>"},
        {u"page://3", u"<page://3>"},
    };
    for (auto& l : links) {
        SCOPED_TRACE(kpl::ToUtf8(l.link));
        KDKPtr<KOMHTMLPageInfo> record;
        record.Attach(KOMHTMLPageInfo::Create(NamedPage(nullptr, l.link).Get()));
        KOMHTMLPageList one{record};
        EXPECT_EQ(kpl::ToUtf8(html->ExpandPageTemplate(one, 0, u"$$IF_PAGE_HYPERLINK$$<$$PAGE_HYPERLINK$$>$$ELSE$$-$$END_IF$$",
                                                       u"t", u"", nullptr)),
                  kpl::ToUtf8(l.want));
    }
}

TEST_F(HtmlExportTest, AnswersItsCapabilitiesAndRefusesLoadsAndEmptyExports)
{
    EXPECT_EQ(html->GetCapabilities(), 0xEu);
    EXPECT_EQ(html->GetModeFlags(2), 0xC00u);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(html->GetExtension(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"html");
    text.Release();
    ASSERT_TRUE(html->GetDescription(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Web Page");
    EXPECT_EQ(html->Load(nullptr, u"/x.html", nullptr, nullptr, 1), 2u);

    const std::string templates = std::string(KAVRA_HTML_TEMPLATES) + "/default";
    auto rect = Rect();
    EXPECT_EQ(Export(rect.Get(), folder + "/none.html", templates), 1u) << "no page among the objects";
    EXPECT_FALSE(Exists(folder + "/none"));
    auto document = Pages(1);
    auto list = List({document.Get()});
    EXPECT_EQ(html->Save(list.Get(), u"/tmp/x.html", 0, 0, nullptr, nullptr, 1), 1u) << "no template folder";
}

TEST_F(HtmlExportTest, ThreePagesMakeASiteFromTheDefaultTemplates)
{
    auto document = Pages(3);
    KDKPtr<KOMObject> second;
    ASSERT_TRUE(document->GetChild(1, &second));
    second->SetMetaData(u"NAME", String(u"<script>alert(1)</script> & more").Get(), 0);
    const std::string templates = std::string(KAVRA_HTML_TEMPLATES) + "/default";
    ASSERT_EQ(Export(document.Get(), folder + "/Lesson 1.htm", templates, 800, 800), 0u);

    const std::string out = folder + "/Lesson 1/";
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string number = std::to_string(n);
        auto image = ReadImage(out + "Lesson 1_" + number + ".png", u"image/png");
        ASSERT_TRUE(image.IsValid());
        EXPECT_EQ(image->GetWidth(), 800u);
        EXPECT_EQ(image->GetHeight(), 600u);
        auto thumbnail = ReadImage(out + "Lesson 1_thumbnail_" + number + ".png", u"image/png");
        ASSERT_TRUE(thumbnail.IsValid()) << "the default index shows thumbnails";
        EXPECT_EQ(thumbnail->GetWidth(), 100u);
        EXPECT_EQ(thumbnail->GetHeight(), 75u);
        const std::string page = ReadText(out + "Lesson 1_" + number + ".html");
        EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
        EXPECT_NE(page.find("src=\"Lesson%201_" + number + ".png\" width=\"800\" height=\"600\""), std::string::npos);
    }
    EXPECT_FALSE(Exists(out + "Lesson 1_4.png"));
    EXPECT_FALSE(Exists(folder + "/Lesson 1.htm"));

    const std::string index = ReadText(folder + "/Lesson 1.html");
    EXPECT_NE(index.find("href=\"Lesson%201/Lesson%201_1.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("src=\"Lesson%201/Lesson%201_thumbnail_3.png\""), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"Lesson%201/style.css\""), std::string::npos) << index;
    const std::string named = ReadText(out + "Lesson 1_2.html");
    EXPECT_EQ(named.find("<script>"), std::string::npos) << named;
    EXPECT_NE(named.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos) << named;
    EXPECT_NE(ReadText(out + "Lesson 1_pages.html").find("Lesson%201_3.html"), std::string::npos);

    // The template folder's other files come along; its templates do not.
    EXPECT_TRUE(Exists(out + "style.css"));
    for (const char* name : {"default_index.html", "default_page.html", "default_pages.html"})
        EXPECT_FALSE(Exists(out + name)) << name;
    // The build stages the same folder where the export's caller looks for it.
    EXPECT_TRUE(Exists(std::string(KAVRA_STAGE_DIR) + "/html/default/default_index.html"));
}

TEST_F(HtmlExportTest, ThumbnailsAreDrawnOnlyWhenAWrittenTagAsksForThem)
{
    // The folder's title counts up to its last dot; other files and sub-folders are copied.
    const std::string plain = Templates("classic.blue", {{"classic_index.html", "$$IMAGE_FIRST$$"},
                                                         {"classic_page.html", "$$IF_PREVIOUS$$$$IMAGE_THUMBNAIL_CURRENT$$$$END_IF$$"},
                                                         {"notes.htm", "x"},
                                                         {"style.css", "body{}"}});
    ASSERT_EQ(std::system(("mkdir -p '" + plain + "/img' && echo x > '" + plain + "/img/a.gif'").c_str()), 0);

    auto one = Pages(1);
    ASSERT_EQ(Export(one.Get(), folder + "/one.html", plain), 0u);
    EXPECT_TRUE(Exists(folder + "/one/one_1.png"));
    EXPECT_TRUE(Exists(folder + "/one/one_1.html"));
    EXPECT_FALSE(Exists(folder + "/one/one_thumbnail_1.png")) << "the only thumbnail tag was suppressed";
    EXPECT_FALSE(Exists(folder + "/one/one_pages.html")) << "no page-list template";
    EXPECT_TRUE(Exists(folder + "/one/style.css"));
    EXPECT_TRUE(Exists(folder + "/one/img/a.gif"));
    EXPECT_FALSE(Exists(folder + "/one/notes.htm"));
    EXPECT_EQ(ReadText(folder + "/one.html"), "one/one_1.png");
    auto image = ReadImage(folder + "/one/one_1.png", u"image/png");
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 1024u) << "size 0 is the page's own";
    EXPECT_EQ(image->GetHeight(), 768u);

    // Two pages: the second page's tag is written, so every page gets its thumbnail.
    auto two = Pages(2);
    ASSERT_EQ(Export(two.Get(), folder + "/two.html", plain), 0u);
    EXPECT_TRUE(Exists(folder + "/two/two_thumbnail_1.png"));
    EXPECT_TRUE(Exists(folder + "/two/two_thumbnail_2.png"));

    // Exporting again replaces what it writes and leaves the rest.
    Write(folder + "/two/mine.txt", "kept");
    auto three = Pages(3);
    ASSERT_EQ(Export(three.Get(), folder + "/two.html", plain), 0u);
    EXPECT_TRUE(Exists(folder + "/two/mine.txt"));
    EXPECT_TRUE(Exists(folder + "/two/two_thumbnail_3.png"));
}

TEST_F(HtmlExportTest, AMissingIndexTemplateFailsAfterThePictures)
{
    auto document = Pages(2);
    const std::pair<std::string, std::string> folders[] = {
        {"bare", "bare_page.html"}, {"default", "index.html"}, {"empty", "empty_index.html"}};
    for (const auto& [name, file] : folders) {
        SCOPED_TRACE(name);
        const std::string templates = Templates(name, {{file, file == "empty_index.html" ? "" : "$$PAGE_FIRST$$"}});
        EXPECT_EQ(Export(document.Get(), folder + "/" + name + "-site.html", templates), 1u);
        EXPECT_TRUE(Exists(folder + "/" + name + "-site/" + name + "-site_1.png"));
        EXPECT_TRUE(Exists(folder + "/" + name + "-site/" + name + "-site_2.png"));
        EXPECT_FALSE(Exists(folder + "/" + name + "-site.html"));
    }
}

TEST_F(HtmlExportTest, AnOutputFolderInsideTheTemplateFolderIsRefused)
{
    const std::string templates =
        Templates("site", {{"site_index.html", "i"}, {"site_page.html", "p"}, {"style.css", "c"}});
    ASSERT_EQ(symlink(templates.c_str(), (folder + "/alias").c_str()), 0);
    auto document = Pages(1);
    // The output folder would be the template folder itself (beside it, or through a link), or
    // a folder inside it.
    for (const std::string& target : {folder + "/templates/site.html", folder + "/templates/./site.html",
                                      templates + "/../site.htm", templates + "/out.html",
                                      templates + "/deeper/still/out.html", folder + "/alias/out.html"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Export(document.Get(), target, templates), 1u);
        EXPECT_EQ(ReadBytes(templates + "/site_index.html"), "i");
        EXPECT_EQ(ReadBytes(templates + "/site_page.html"), "p");
    }
    EXPECT_FALSE(Exists(templates + "/site_1.png"));
    EXPECT_FALSE(Exists(templates + "/out"));
    EXPECT_FALSE(Exists(templates + "/deeper"));

    // Beside the template folder is fine, and a template read as UTF-16 works as well.
    Write(templates + "/site_index.html", std::string("\xFF\xFEi\0-\0", 6));
    ASSERT_EQ(Export(document.Get(), folder + "/templates/other.html", templates), 0u);
    EXPECT_EQ(ReadText(folder + "/templates/other.html"), "i-");
}

} // namespace
