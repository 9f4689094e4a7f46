// Hyperlink targets: their kinds, file links between the relative and the absolute form, page
// and attachment links, the texts shown for them and the rewriting of links in object trees.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "HelperTest.h"
#include "KOMHyperlinks.h"
#include "kom/KOMAttachmentObject.h"

namespace {

struct ParseCase {
    const char16_t* target;
    uint32_t kind;
    const char16_t* rest;
};

const ParseCase kParseCases[] = {
    {u"page://", KOM_LINK_PAGE_EMPTY, u""},
    {u"file://", KOM_LINK_FILE_EMPTY, u""},
    {u"attach://", KOM_LINK_ATTACHMENT, u""},
    {u"page://first", KOM_LINK_PAGE_FIRST, u"first"},
    {u"page://last", KOM_LINK_PAGE_LAST, u"last"},
    {u"page://prev", KOM_LINK_PAGE_PREV, u"prev"},
    {u"page://next", KOM_LINK_PAGE_NEXT, u"next"},
    {u"page://First", KOM_LINK_PAGE_NUMBER, u"First"},
    {u"page://next ", KOM_LINK_PAGE_NUMBER, u"next "},
    {u"page://0X1F", KOM_LINK_PAGE_NUMBER, u"0X1F"},
    {u"page://0x1F", KOM_LINK_PAGE_ID, u"0x1F"},
    {u"page://\"", KOM_LINK_PAGE_NAME, u"\""},
    {u"page://\"Quiz\"", KOM_LINK_PAGE_NAME, u"\"Quiz\""},
    {u"page://\"Quiz", KOM_LINK_PAGE_NUMBER, u"\"Quiz"},
    {u"page://12", KOM_LINK_PAGE_NUMBER, u"12"},
    {u"http://example.org/?go=page://next", KOM_LINK_PAGE_NEXT, u"next"},
    {u"page://3 attach://map.png", KOM_LINK_ATTACHMENT, u"map.png"},
    {u"attach://a.png page://3", KOM_LINK_ATTACHMENT, u"a.png page://3"},
    {u"page://2 file:///home/t/a.doc", KOM_LINK_PAGE_NUMBER, u"2 file:///home/t/a.doc"},
    {u"file://.", KOM_LINK_FILE_ABSOLUTE, u"."},
    {u"file://..", KOM_LINK_FILE_ABSOLUTE, u".."},
    {u"file://./a.doc", KOM_LINK_FILE_RELATIVE, u"./a.doc"},
    {u"file://../a.doc", KOM_LINK_FILE_RELATIVE, u"../a.doc"},
    {u"file://.\\a.doc", KOM_LINK_FILE_ABSOLUTE, u".\\a.doc"},
    {u"file:///home/t/a.doc", KOM_LINK_FILE_ABSOLUTE, u"/home/t/a.doc"},
    {u"PAGE://first", KOM_LINK_OTHER, u"PAGE://first"},
    {u"mailto:someone@example.org", KOM_LINK_OTHER, u"mailto:someone@example.org"},
    {u"", KOM_LINK_OTHER, u""},
};

// "0x" and the id in hexadecimal, upper or lower case.
std::u16string Hex(uint32_t id, bool upper)
{
    char text[16];
    std::snprintf(text, sizeof text, upper ? "0x%X" : "0x%x", id);
    return std::u16string(text, text + std::strlen(text));
}

class Hyperlinks : public HelperTest {
protected:
    static std::u16string Out(KOSString* s) { return KOMText(s); }
};

TEST_F(Hyperlinks, ParseClassifiesEveryTargetAndHandsBackItsRest)
{
    for (const ParseCase& c : kParseCases) {
        KDKPtr<KOSString> rest;
        EXPECT_EQ(ParseHyperlink(c.target, &rest), c.kind) << Narrow(c.target);
        ASSERT_TRUE(rest.IsValid()) << Narrow(c.target);
        EXPECT_EQ(KOMText(rest.Get()), std::u16string(c.rest)) << Narrow(c.target);
        EXPECT_EQ(GetHyperlinkKind(c.target), c.kind);
    }
    EXPECT_EQ(ParseHyperlink(nullptr), KOM_LINK_OTHER);
}

struct FileLinkCase {
    const char16_t* target;
    const char16_t* folder;
    bool makeRelative;
    const char16_t* expected; // null: no link made
};

const FileLinkCase kFileLinkCases[] = {
    {u"file:///home/t/Lessons/maps/world.doc", u"/home/t/Lessons/Term1", true, u"file://../maps/world.doc"},
    {u"file:///home/t/Lessons/Term1/a.doc", u"/home/t/Lessons/Term1", true, u"file://./a.doc"},
    {u"file:///home/t/Lessons/Term1/pics/a.png", u"/home/t/Lessons/Term1", true, u"file://./pics/a.png"},
    {u"file:///docs/a.doc", u"/docs", true, u"file://./a.doc"},
    {u"file:///docs/", u"/docs", true, u"file://./"},
    {u"file:///docs/", u"/docs/", true, u"file://./"},
    // Only the root in common (the other-drive case here), or a different letter case.
    {u"file:///srv/a.doc", u"/docs", true, nullptr},
    {u"file:///Docs/a.doc", u"/docs", true, nullptr},
    {u"file:///docs/a.doc", u"", true, nullptr},
    {u"file://./a.doc", u"/docs", true, nullptr},
    {u"page://2", u"/docs", true, nullptr},
    {u"file://../maps/world.doc", u"/home/t/Lessons/Term1", false, u"file:///home/t/Lessons/maps/world.doc"},
    {u"file://../maps/./world.doc", u"/home/t/Lessons/Term1", false, u"file:///home/t/Lessons/maps/./world.doc"},
    {u"file://././a.doc", u"/docs", false, u"file:///docs/a.doc"},
    {u"file://../a.doc", u"/docs", false, u"file:///a.doc"},
    {u"file://../../a.doc", u"/docs", false, nullptr},
    {u"file://./a.doc", u"", false, nullptr},
    {u"file:///docs/a.doc", u"/docs", false, nullptr},
};

TEST_F(Hyperlinks, FileLinksTurnRelativeAndBack)
{
    for (const FileLinkCase& c : kFileLinkCases) {
        KDKPtr<KOSString> out;
        const bool made = MakeRelativeFileLink(c.target, c.folder, &out, c.makeRelative);
        EXPECT_EQ(made, c.expected != nullptr) << Narrow(c.target) << " in " << Narrow(c.folder);
        EXPECT_EQ(out.IsValid(), made);
        if (made && c.expected != nullptr) {
            EXPECT_EQ(KOMText(out.Get()), std::u16string(c.expected));
        }
    }
    // The two named forms, and a round trip.
    KDKPtr<KOSString> relative, absolute;
    ASSERT_TRUE(MakeFileLink(u"file:///home/t/Lessons/maps/world.doc", u"/home/t/Lessons/Term1", &relative));
    ASSERT_TRUE(MakeAbsoluteFileLink(relative->GetBuffer(), u"/home/t/Lessons/Term1", &absolute));
    EXPECT_EQ(KOMText(absolute.Get()), u"file:///home/t/Lessons/maps/world.doc");
}

TEST_F(Hyperlinks, ResolveFileLinkGivesAPathEvenWhenItCannotBeResolved)
{
    const struct {
        const char16_t* link;
        const char16_t* folder;
        const char16_t* path;
    } cases[] = {
        {u"file://../maps/world.doc", u"/home/t/Lessons/Term1", u"/home/t/Lessons/maps/world.doc"},
        {u"file:///home/t/a.doc", u"/docs", u"/home/t/a.doc"},
        {u"file://../../a.doc", u"/docs", u"../../a.doc"},
        {u"file://./a.doc", u"", u"./a.doc"},
    };
    for (const auto& c : cases) {
        KDKPtr<KOSString> out;
        EXPECT_TRUE(ResolveFileLink(c.link, c.folder, &out));
        EXPECT_EQ(KOMText(out.Get()), std::u16string(c.path)) << Narrow(c.link);
    }
}

TEST_F(Hyperlinks, PageLinksResolveWithAndWithoutTheRangeCheck)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(3, {u"Intro", u"", u"Quiz"});
    KDKPtr<KOMPageObject> third = PageAt(document.Get(), 2);
    const std::u16string byId = u"page://" + Hex(third->GetId(), false);
    const struct {
        std::u16string target;
        int32_t current;
        int32_t unchecked;
        int32_t checked;
    } cases[] = {
        {u"page://first", 1, 0, 0},
        {u"page://last", 0, 2, 2},
        {u"page://prev", 0, -1, -1},
        {u"page://prev", 2, 1, 1},
        {u"page://next", 2, 3, -1},
        {u"page://next", 0, 1, 1},
        {u"page://5", 0, 5, -1},
        {u"page://1", 0, 1, 1},
        {u"page://-2", 0, -2, -1},
        {u"page:// 2", 0, 2, 2},
        {u"page://x", 0, -1, -1},
        {u"page://\"Quiz\"", 0, 2, 2},
        {u"page://\"quiz\"", 0, -1, -1},
        {u"page://\"Intro\"", 1, 0, 0},
        {byId, 0, 2, 2},
        {u"page://0xFFFFFFF0", 0, -1, -1},
        {u"page://0xZ", 0, -1, -1},
        {u"page://", 0, -1, -1},
        {u"file:///a", 0, -1, -1},
    };
    for (const auto& c : cases) {
        document->SetCurrentPageAt(static_cast<uint32_t>(c.current));
        EXPECT_EQ(ResolvePageLink(c.target.c_str(), document.Get(), false), c.unchecked) << Narrow(c.target);
        EXPECT_EQ(ResolvePageLink(c.target.c_str(), document.Get(), true), c.checked) << Narrow(c.target);
    }
    KDKPtr<KOMDocumentObject> empty = NewDocument(0);
    EXPECT_EQ(ResolvePageLink(u"page://last", empty.Get(), false), -1);
    EXPECT_EQ(ResolvePageLink(u"page://first", nullptr, false), -1);
}

TEST_F(Hyperlinks, DisplayTextsFollowTheKind)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(3, {u"", u"", u"Quiz"});
    const struct {
        const char16_t* target;
        const char16_t* text;
    } cases[] = {
        {u"mailto:someone", u"mailto:someone"},
        {u"page://", u"(no page)"},
        {u"page://2", u"Page 3"},
        {u"page://5", u"Page 6"},
        {u"page://x", u"(no page)"},
        {u"page://0x7FFFFFFF", u"(no page)"},
        {u"page://\"Quiz\"", u"Page 3: Quiz"},
        {u"page://\"Gone\"", u"Page \"Gone\""},
        {u"page://first", u"First page"},
        {u"page://last", u"Last page"},
        {u"page://prev", u"Previous page"},
        {u"page://next", u"Next page"},
        {u"file://", u"(no file)"},
        {u"file:///home/t/a.doc", u"/home/t/a.doc"},
        {u"file://./pics/a.png", u"pics/a.png"},
        {u"file://../a.png", u"../a.png"},
    };
    for (const auto& c : cases) {
        KDKPtr<KOSString> out;
        ASSERT_TRUE(GetHyperlinkDisplayText(c.target, document.Get(), &out)) << Narrow(c.target);
        EXPECT_EQ(KOMText(out.Get()), std::u16string(c.text)) << Narrow(c.target);
    }
    KOSString* none = nullptr;
    EXPECT_FALSE(GetHyperlinkDisplayText(u"attach://x", document.Get(), &none));
    EXPECT_EQ(none, nullptr);
    // A long page name is shown whole, not cut by the room the formats leave.
    const std::u16string longName(5000, u'n');
    SetText(PageAt(document.Get(), 1).Get(), u"NAME", longName);
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(GetHyperlinkDisplayText((u"page://\"" + longName + u"\"").c_str(), document.Get(), &shown));
    EXPECT_EQ(KOMText(shown.Get()), u"Page 2: " + longName);
}

TEST_F(Hyperlinks, AttachmentLinksFindTheFileByName)
{
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("kavra_attach_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "notes";
    std::ofstream(folder / "map.png") << "map";
    KDKPtr<KOSList> attachments;
    KDKObjectFactory->CreateList(&attachments);
    for (const char* name : {"notes.txt", "map.png"}) {
        const std::string path = (folder / name).string();
        KDKPtr<KOMAttachmentObject> attachment;
        ASSERT_TRUE(factory->CreateAttachment(std::u16string(path.begin(), path.end()).c_str(), false, 0, &attachment));
        attachments->AddTail(attachment.Get());
    }
    KDKPtr<KOMObject> object = NewRectangle();
    EXPECT_EQ(ResolveAttachmentLink(u"attach://map.png", object.Get(), nullptr), -1) << "no ATTACHMENT item";
    object->SetMetaData(u"ATTACHMENT", attachments.Get(), 0);
    KDKPtr<KOSString> path;
    EXPECT_EQ(ResolveAttachmentLink(u"attach://map.png", object.Get(), &path), 1);
    ASSERT_TRUE(path.IsValid());
    EXPECT_TRUE(KOMText(path.Get()).ends_with(u"/map.png"));
    EXPECT_EQ(ResolveAttachmentLink(u"attach://notes.txt", object.Get(), nullptr), 0);
    EXPECT_EQ(ResolveAttachmentLink(u"attach://Map.png", object.Get(), nullptr), -1);
    EXPECT_EQ(ResolveAttachmentLink(u"page://1", object.Get(), nullptr), -1);
    std::filesystem::remove_all(folder);
}

TEST_F(Hyperlinks, PinningTurnsNameAndNumberLinksIntoIdLinks)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(5, {u"", u"", u"Quiz"});
    KDKPtr<KOMObject> byName = NewRectangle(), byNumber = NewRectangle(), outOfRange = NewRectangle(),
                      relative = NewRectangle(), plain = NewRectangle();
    SetText(byName.Get(), u"HYPERLINK", u"page://\"Quiz\"");
    SetText(byNumber.Get(), u"HYPERLINK", u"page://1");
    SetText(outOfRange.Get(), u"HYPERLINK", u"page://7");
    SetText(relative.Get(), u"HYPERLINK", u"page://next");
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({byName.Get(), byNumber.Get()}).Get(), &group));
    KDKPtr<KOMPageObject> first = PageAt(document.Get(), 0);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(first.Get());
    layer->AddObject(group.Get());
    for (KOMObject* o : {outOfRange.Get(), relative.Get(), plain.Get()}) layer->AddObject(o);

    PinPageLinksInDocument(document.Get());
    EXPECT_EQ(Text(byName.Get(), u"HYPERLINK"), u"page://" + Hex(PageAt(document.Get(), 2)->GetId(), true));
    EXPECT_EQ(Text(byNumber.Get(), u"HYPERLINK"), u"page://" + Hex(PageAt(document.Get(), 1)->GetId(), true));
    EXPECT_EQ(Text(outOfRange.Get(), u"HYPERLINK"), u"page://7");
    EXPECT_EQ(Text(relative.Get(), u"HYPERLINK"), u"page://next");
    KDKPtr<KOSObject> none;
    EXPECT_FALSE(plain->GetMetaData(u"HYPERLINK", &none)) << "no item is created";
    // The id link keeps naming the page after the pages move.
    KDKPtr<KOMPageObject> quiz = PageAt(document.Get(), 2);
    document->InsertPage(0, NewPage().Get());
    EXPECT_EQ(ResolvePageLink(Text(byName.Get(), u"HYPERLINK").c_str(), document.Get(), true), 3);
}

TEST_F(Hyperlinks, FileLinksOfATreeConvertBothWays)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMObject> inGroup = NewRectangle(), other = NewRectangle(), plain = NewRectangle();
    SetText(inGroup.Get(), u"HYPERLINK", u"file:///home/t/Lessons/pics/a.png");
    SetText(other.Get(), u"HYPERLINK", u"file:///srv/b.png");
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({inGroup.Get()}).Get(), &group));
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(document.Get(), 0).Get());
    layer->AddObject(group.Get());
    layer->AddObject(other.Get());
    layer->AddObject(plain.Get());

    EXPECT_TRUE(MakeFileLinksRelative(document.Get(), u""));
    EXPECT_EQ(Text(inGroup.Get(), u"HYPERLINK"), u"file:///home/t/Lessons/pics/a.png") << "no folder, no change";
    EXPECT_TRUE(MakeFileLinksRelative(document.Get(), u"/home/t/Lessons"));
    EXPECT_EQ(Text(inGroup.Get(), u"HYPERLINK"), u"file://./pics/a.png");
    EXPECT_EQ(Text(other.Get(), u"HYPERLINK"), u"file:///srv/b.png");
    EXPECT_TRUE(MakeFileLinksAbsolute(document.Get(), u"/home/t/Lessons"));
    EXPECT_EQ(Text(inGroup.Get(), u"HYPERLINK"), u"file:///home/t/Lessons/pics/a.png");
    KDKPtr<KOSObject> none;
    EXPECT_FALSE(plain->GetMetaData(u"HYPERLINK", &none));
}

} // namespace
