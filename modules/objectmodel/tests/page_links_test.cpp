// Page links, path parts and the folders of extracted attachments.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "KOMPageLinks.h"
#include "MediaTest.h"

namespace {

std::string Narrow(KOSString* s)
{
    if (s == nullptr) return "<none>";
    std::string out;
    kpl::Utf16ToUtf8(s->GetBuffer(), out);
    return out;
}

class PageLinkTest : public MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_TRUE(factory->CreateDocument(nullptr, &document));
        for (int i = 0; i < 3; ++i) {
            KDKPtr<KOMPageObject> page;
            ASSERT_TRUE(factory->CreatePage(100, 100, 0xFFFFFFFF, nullptr, &page));
            document->AddPage(page.Get());
            pages.push_back(page);
        }
    }
    int32_t Resolve(const std::u16string& link, int32_t current = 0)
    {
        return ResolvePageLink(current, String(link).Get(), document.Get());
    }
    static std::u16string Hex(uint32_t id, const char* format = "0x%X")
    {
        char text[16];
        std::snprintf(text, sizeof text, format, id);
        return kpl::Utf8ToUtf16Lossy(text);
    }
    void Name(int index, const char16_t* name)
    {
        pages[index]->SetMetaData(u"NAME", String(name).Get(), 0);
    }
    std::string Link(KOMObject* object)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSString> text;
        if (!object->GetMetaData(u"HYPERLINK", &value)) return "<none>";
        value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text));
        return Narrow(text.Get());
    }

    KDKPtr<KOMDocumentObject> document;
    std::vector<KDKPtr<KOMPageObject>> pages;
};

TEST_F(PageLinkTest, LinksAreClassifiedByWhatFollowsTheScheme)
{
    const struct {
        const char16_t* link;
        uint32_t kind;
    } cases[] = {
        {u"http://example.org", KOM_PAGE_LINK_NONE}, {u"page://", KOM_PAGE_LINK_EMPTY},
        {u"page://0x1F", KOM_PAGE_LINK_ID},          {u"page://\"Intro\"", KOM_PAGE_LINK_NAME},
        {u"page://\"", KOM_PAGE_LINK_NAME},          {u"page://12", KOM_PAGE_LINK_NUMBER},
        {u"page://first", KOM_PAGE_LINK_FIRST},      {u"page://last", KOM_PAGE_LINK_LAST},
        {u"page://prev", KOM_PAGE_LINK_PREV},        {u"page://next", KOM_PAGE_LINK_NEXT},
        {u"page://nextpage", KOM_PAGE_LINK_NUMBER},  {u"see page://2", KOM_PAGE_LINK_NUMBER},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePageLink(String(c.link).Get()), c.kind) << Narrow(String(c.link).Get());
    EXPECT_EQ(ParsePageLink(nullptr), static_cast<uint32_t>(KOM_PAGE_LINK_NONE));
}

TEST_F(PageLinkTest, LinksResolveToPagesOfTheDocumentOrToNone)
{
    Name(1, u"Intro");
    Name(2, u"Intro");
    const struct {
        std::u16string link;
        int32_t current, want;
    } cases[] = {
        {u"page://0", 0, 0},
        {u"page://2", 0, 2},
        {u"page://3", 0, -1},
        {u"page://-1", 0, -1},
        {u"page://99999999999", 0, -1},
        {u"page://x", 0, -1},
        {u"page://first", 2, 0},
        {u"page://last", 0, 2},
        {u"page://next", 1, 2},
        {u"page://next", 2, -1},
        {u"page://prev", 0, -1},
        {u"page://prev", 2, 1},
        {u"page://", 0, -1},
        {u"page://\"Intro\"", 0, 1}, // page 0 has no name and is passed over
        {u"page://\"Missing\"", 0, -1},
        {u"page://" + Hex(pages[2]->GetId()), 0, 2},
        {u"page://" + Hex(pages[1]->GetId(), "0x%x"), 0, 1},
        {u"page://0x", 0, -1},
        {u"page://0x1FFFFFFFF", 0, -1},
        {u"see page://2", 0, -1}, // the scheme must open the link
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.link, c.current), c.want) << Narrow(String(c.link).Get()) << " from " << c.current;
}

TEST_F(PageLinkTest, NumberAndNameLinksBecomeIdLinksThroughTheWholeDocument)
{
    Name(0, u"Start");
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &layer));
    pages[1]->AddLayer(layer.Get());
    KDKPtr<KOMObject> byNumber = Rect(), byName = Rect(), toNowhere = Rect(), web = Rect(), relative = Rect();
    byNumber->SetMetaData(u"HYPERLINK", String(u"page://2").Get(), 0);
    byName->SetMetaData(u"HYPERLINK", String(u"page://\"Start\"").Get(), 0);
    toNowhere->SetMetaData(u"HYPERLINK", String(u"page://7").Get(), 0);
    web->SetMetaData(u"HYPERLINK", String(u"http://example.org").Get(), 0);
    relative->SetMetaData(u"HYPERLINK", String(u"page://next").Get(), 0);
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    members->AddTail(byName.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(members.Get(), &group));
    for (KOMObject* o : {byNumber.Get(), static_cast<KOMObject*>(group.Get()), toNowhere.Get(), web.Get(), relative.Get()})
        layer->AddObject(o);

    ForEachGroupChildDo(document.Get());
    EXPECT_EQ(Link(byNumber.Get()), Narrow(String(u"page://" + Hex(pages[2]->GetId())).Get()));
    EXPECT_EQ(Link(byName.Get()), Narrow(String(u"page://" + Hex(pages[0]->GetId())).Get())) << "inside a group";
    EXPECT_EQ(Link(toNowhere.Get()), "page://7");
    EXPECT_EQ(Link(web.Get()), "http://example.org");
    EXPECT_EQ(Link(relative.Get()), "page://next");
}

TEST_F(MediaTest, PathPartsAreTakenAtTheLastSeparator)
{
    const auto part = [](KOSString* s) {
        KDKPtr<KOSString> held;
        held.Attach(s);
        return Narrow(held.Get());
    };
    const auto S = [](const char16_t* t) { return String(t); };
    const char16_t bs = u'\\';
    EXPECT_EQ(part(NormalizePathSeparators(S(u"a/b/c").Get(), bs)), "a\\b\\c");
    EXPECT_EQ(part(NormalizePathSeparators(S(u"a\\b/c").Get(), bs)), "a\\b/c");
    EXPECT_EQ(part(NormalizePathSeparators(S(u"a\\b\\c").Get())), "a/b/c") << "the system's separator is '/'";
    EXPECT_EQ(part(GetFileTitlePart(S(u"C:\\dir\\name.ext").Get(), bs)), "name");
    EXPECT_EQ(part(GetFileTitlePart(S(u"C:\\dir\\name").Get(), bs)), "name");
    EXPECT_EQ(part(GetFileTitlePart(S(u"C:\\dir\\").Get(), bs)), "dir");
    EXPECT_EQ(GetFileTitlePart(S(u"name.ext").Get(), bs), nullptr);
    EXPECT_EQ(part(GetDirectoryPart(S(u"C:\\dir\\name.ext").Get(), false, bs)), "C:\\dir");
    EXPECT_EQ(part(GetDirectoryPart(S(u"C:\\dir\\name.ext").Get(), true, bs)), "C:\\dir\\");
    EXPECT_EQ(part(GetDirectoryPart(S(u"name.ext").Get(), true, bs)), "");
    EXPECT_EQ(part(GetFileNamePart(S(u"/home/u/notes.txt").Get())), "notes.txt");
    EXPECT_EQ(part(GetFileNamePart(S(u"notes.txt").Get())), "notes.txt");
    EXPECT_EQ(part(GetExtensionPart(S(u"/home/u/a.tar.gz").Get())), "gz");
    // A dot in a folder name is not an extension.
    EXPECT_EQ(part(GetExtensionPart(S(u"C:\\dir.ver\\name").Get(), bs)), "");
    EXPECT_EQ(part(GetExtensionPart(S(u"/home/u.v/name").Get())), "");
}

class AttachmentFolderTest : public FileTest {
protected:
    void TearDown() override
    {
        if (!created.empty()) std::filesystem::remove_all(created);
        FileTest::TearDown();
    }
    std::filesystem::path Folder(const char16_t* name)
    {
        const std::string path = ProcessTempFolder(name);
        EXPECT_FALSE(path.empty());
        return path;
    }
    std::filesystem::path created;
};

TEST_F(AttachmentFolderTest, TakesTheFirstFreeNumber)
{
    const std::u16string name = u"serializer-" + kpl::Utf8ToUtf16Lossy(std::to_string(::getpid()));
    created = Folder(name.c_str());
    std::filesystem::create_directories(created / "attachment_0");
    std::filesystem::create_directories(created / "attachment_1");
    KDKPtr<KOSString> path;
    ASSERT_TRUE(CreateAttachmentFolder(name.c_str(), &path));
    EXPECT_EQ(Narrow(path.Get()), (created / "attachment_2").string());
    EXPECT_TRUE(std::filesystem::is_directory(created / "attachment_2"));
    // A file of the next name is passed over too.
    std::ofstream((created / "attachment_3").string()) << "x";
    ASSERT_TRUE(CreateAttachmentFolder(name.c_str(), &path));
    EXPECT_EQ(Narrow(path.Get()), (created / "attachment_4").string());
}

TEST_F(AttachmentFolderTest, AFolderThatRefusesNewFoldersEndsTheSearch)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const std::u16string name = u"refusing-" + kpl::Utf8ToUtf16Lossy(std::to_string(::getpid()));
    created = Folder(name.c_str());
    std::filesystem::create_directories(created);
    std::filesystem::permissions(created, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    KDKPtr<KOSString> path;
    EXPECT_FALSE(CreateAttachmentFolder(name.c_str(), &path));
    EXPECT_FALSE(path.IsValid());
    std::filesystem::permissions(created, std::filesystem::perms::owner_all);
}

} // namespace
