// XML helpers over the core's document model: child elements, texts, the depth-first search
// and conversion of documents to and from strings.
#include <string>
#include <vector>

#include "KOSIOFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKXML.h"

namespace {

class KDKXMLTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        ASSERT_TRUE(KDKIOFactory.IsValid() && KDKXMLFactory.IsValid() && KDKSystem.IsValid());
    }
    void TearDown() override
    {
        KDKSystem.Release();
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        SdkTest::TearDown();
    }

    KDKPtr<KOSXMLElement> Element(const char16_t* tag)
    {
        KDKPtr<KOSXMLElement> element;
        EXPECT_TRUE(KDKXMLFactory->CreateElement(tag, &element));
        return element;
    }
    // A new element `tag` appended to `parent`.
    KDKPtr<KOSXMLElement> Add(KOSXMLNode* parent, const char16_t* tag)
    {
        KDKPtr<KOSXMLElement> element = Element(tag);
        EXPECT_TRUE(parent->AppendChild(element.Get()));
        return element;
    }
    void AddText(KOSXMLNode* parent, const char16_t* text)
    {
        KDKPtr<KOSXMLCharacterData> node;
        ASSERT_TRUE(KDKXMLFactory->CreateTextNode(text, &node));
        ASSERT_TRUE(parent->AppendChild(node.Get()));
    }
    KDKPtr<KOSXMLDocument> Parse(const char16_t* text)
    {
        KDKPtr<KOSXMLDocument> document;
        EXPECT_TRUE(KDKXMLFromString(text, &document)) << std::string(text, text + std::char_traits<char16_t>::length(text));
        return document;
    }
};

// The attribute "id" of every element of the list, in order.
std::vector<std::u16string> Ids(KOSList* list)
{
    std::vector<std::u16string> ids;
    KDKPtr<KOSEnumeration> items;
    if (!list->GetEnumeration(&items)) return ids;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        KDKPtr<KOSString> id;
        static_cast<KOSXMLElement*>(item)->GetAttribute(u"id", &id);
        ids.push_back(id.IsValid() ? id->GetBuffer() : u"?");
    }
    return ids;
}

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(name, &value)) return u"<none>";
    return value->GetBuffer();
}

using Strings = std::vector<std::u16string>;

TEST_F(KDKXMLTest, ChildElementsByNameSkipAttributesAndOtherNodes)
{
    KDKPtr<KOSXMLDocument> document =
        Parse(u"<R B=\"attribute\"><B id=\"1\"/>text<!--c--><C id=\"2\"><B id=\"x\"/></C><B id=\"3\"/><b id=\"4\"/></R>");
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(document->GetDocumentElement(&root));

    struct Case {
        const char16_t* name;
        bool found;
        Strings ids;
    } cases[] = {
        {nullptr, true, {u"1", u"2", u"3", u"4"}},
        {u"B", true, {u"1", u"3"}},
        {u"b", true, {u"4"}},
        {u"D", false, {}},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSList> list;
        EXPECT_EQ(KDKXMLGetChildElements(root.Get(), c.name, &list), c.found);
        ASSERT_TRUE(list.IsValid()) << "the list is handed out also when it is empty";
        EXPECT_EQ(Ids(list.Get()), c.ids);
    }

    KDKPtr<KOSList> list;
    EXPECT_FALSE(KDKXMLGetChildElements(nullptr, nullptr, &list));
    EXPECT_FALSE(list.IsValid());
    KDKObjectFactory.Release();
    EXPECT_FALSE(KDKXMLGetChildElements(root.Get(), nullptr, &list));
    EXPECT_FALSE(list.IsValid());
}

TEST_F(KDKXMLTest, ChildElementIsTheFirstMatchAndCarriesAReference)
{
    KDKPtr<KOSXMLElement> root = Element(u"R");
    root->SetAttribute(u"B", u"attribute");
    Add(root.Get(), u"A");
    KDKPtr<KOSXMLElement> first = Add(root.Get(), u"B");
    Add(root.Get(), u"B");

    KOSXMLElement* found = nullptr;
    ASSERT_TRUE(KDKXMLGetChildElement(root.Get(), u"B", &found));
    EXPECT_EQ(found, first.Get());
    // The caller's reference on top of the parent's and the test's own.
    EXPECT_EQ(found->AddRef(), 4u);
    found->Release();
    found->Release();

    KDKPtr<KOSXMLElement> none;
    EXPECT_FALSE(KDKXMLGetChildElement(root.Get(), u"b", &none));
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(KDKXMLGetChildElement(root.Get(), nullptr, &none));
    EXPECT_FALSE(KDKXMLGetChildElement(nullptr, u"B", &none));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(KDKXMLTest, TextIsTheFirstTextChild)
{
    struct Case {
        const char16_t* xml;
        bool found;
        const char16_t* text;
    } cases[] = {
        {u"<R a=\"v\"><!--comment--><![CDATA[cdata]]>first<X/>second</R>", true, u"first"},
        {u"<R>a &amp; b</R>", true, u"a & b"},
        {u"<R><![CDATA[cdata]]></R>", false, nullptr},
        {u"<R><X>inner</X></R>", false, nullptr},
        {u"<R a=\"value\"/>", false, nullptr},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSXMLDocument> document = Parse(c.xml);
        KDKPtr<KOSXMLElement> root;
        ASSERT_TRUE(document.IsValid() && document->GetDocumentElement(&root));
        KDKPtr<KOSString> text;
        EXPECT_EQ(KDKXMLGetText(root.Get(), &text), c.found);
        EXPECT_EQ(text.IsValid(), c.found);
        if (c.found && text.IsValid()) {
            EXPECT_EQ(std::u16string(text->GetBuffer()), c.text);
        }
    }
    KDKPtr<KOSString> text;
    EXPECT_FALSE(KDKXMLGetText(nullptr, &text));
    EXPECT_FALSE(text.IsValid());
}

TEST_F(KDKXMLTest, FindElementSearchesDepthFirstInDocumentOrder)
{
    KDKPtr<KOSXMLDocument> document = Parse(u"<T id=\"root\" T=\"attribute\">"
                                            u"<A id=\"a\"><B><T id=\"grandchild\"><T id=\"deeper\"/></T></B></A>"
                                            u"<T id=\"sibling\"/>"
                                            u"<C><U id=\"last\"/></C>"
                                            u"</T>");
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(document->GetDocumentElement(&root));

    struct Case {
        KOSXMLNode* from;
        const char16_t* name;
        const char16_t* id; // null: not found
    } cases[] = {
        {root.Get(), u"T", u"grandchild"}, // before the later sibling; the node itself is not tested
        {document.Get(), u"T", u"root"},
        {root.Get(), u"A", u"a"},
        {root.Get(), u"U", u"last"},
        {root.Get(), u"t", nullptr},
        {root.Get(), u"id", nullptr}, // attributes are not elements
    };
    for (const Case& c : cases) {
        KDKPtr<KOSXMLElement> found;
        EXPECT_EQ(KDKXMLFindElement(c.from, c.name, &found), c.id != nullptr);
        EXPECT_EQ(found.IsValid(), c.id != nullptr);
        if (c.id != nullptr) {
            EXPECT_EQ(Attribute(found.Get(), u"id"), c.id);
        }
    }
    KDKPtr<KOSXMLElement> found;
    EXPECT_FALSE(KDKXMLFindElement(nullptr, u"T", &found));
}

TEST_F(KDKXMLTest, FindElementReachesTheBottomOfADeepTree)
{
    KDKPtr<KOSXMLElement> root = Element(u"N");
    KDKPtr<KOSXMLElement> leaf = root;
    for (int i = 0; i < 200000; ++i) leaf = Add(leaf.Get(), u"N");
    Add(leaf.Get(), u"Bottom")->SetAttribute(u"id", u"bottom");

    KDKPtr<KOSXMLElement> found;
    ASSERT_TRUE(KDKXMLFindElement(root.Get(), u"Bottom", &found));
    EXPECT_EQ(Attribute(found.Get(), u"id"), u"bottom");
}

TEST_F(KDKXMLTest, ToStringGivesTheSavedTextAfterTheDeclaration)
{
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFactory->CreateDocument(&document));
    KDKPtr<KOSString> text;
    EXPECT_FALSE(KDKXMLToString(document.Get(), &text)) << "nothing to save";
    EXPECT_FALSE(text.IsValid());
    EXPECT_FALSE(KDKXMLToString(nullptr, &text));

    KDKPtr<KOSXMLElement> a = Add(document.Get(), u"A");
    ASSERT_TRUE(KDKXMLToString(document.Get(), &text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"<A />");

    a->SetAttribute(u"k", u"\u00e9\u20ac\U0001F600");
    AddText(Add(a.Get(), u"B").Get(), u"x < y");
    ASSERT_TRUE(KDKXMLToString(document.Get(), &text));
    EXPECT_EQ(std::u16string(text->GetBuffer()),
              u"<A k=\"\u00e9\u20ac\U0001F600\">\r\n  <B>x &lt; y</B>\r\n</A>");

    // And back to an equal document.
    KDKPtr<KOSXMLDocument> copy = Parse(text->GetBuffer());
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy->Compare(document.Get()), 0);
}

TEST_F(KDKXMLTest, FromStringAddsADeclarationOnlyWhenTheTextHasNone)
{
    struct Case {
        const char16_t* text;
        bool parses;
    } cases[] = {
        {u"<R a=\"1\">t</R>", true},
        {u"  \r\n<R a=\"1\">t</R>", true},
        {u"<?xml version=\"1.0\"?>\r\n<R a=\"1\">t</R>", true},      // a second declaration would fail
        {u"<?xml version=\"1.0\" ?><R a=\"1\">t</R><!-- end -->", true},
        {u"<R a=\"1\">t</R><R/>", false},
        {u"<R>", false},
        {u"", false},
        {u"text", false},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSXMLDocument> document;
        const std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(KDKXMLFromString(c.text, &document), c.parses) << label;
        EXPECT_EQ(document.IsValid(), c.parses) << label;
        if (!document.IsValid()) continue;
        KDKPtr<KOSXMLElement> root;
        ASSERT_TRUE(document->GetDocumentElement(&root));
        EXPECT_EQ(Attribute(root.Get(), u"a"), u"1") << label;
        KDKPtr<KOSString> text;
        ASSERT_TRUE(KDKXMLGetText(root.Get(), &text));
        EXPECT_EQ(std::u16string(text->GetBuffer()), u"t");
    }
    KDKPtr<KOSXMLDocument> document;
    EXPECT_FALSE(KDKXMLFromString(nullptr, &document));
    EXPECT_FALSE(document.IsValid());
}

TEST_F(KDKXMLTest, ConversionsNeedTheirServices)
{
    KDKPtr<KOSXMLDocument> document = Parse(u"<A/>");
    ASSERT_TRUE(document.IsValid());
    KDKPtr<KOSIOFactory> io = KDKIOFactory;
    KDKPtr<KOSXMLFactory> xml = KDKXMLFactory;
    KDKPtr<KOSSystem> system = KDKSystem;
    KDKPtr<KOSObjectFactory> objects = KDKObjectFactory;

    struct Missing {
        const char* name;
        void (*drop)();
        bool toString; // ToString still works without it
        bool fromString;
    } cases[] = {
        {"stream factory", [] { KDKIOFactory.Release(); }, false, false},
        {"system object", [] { KDKSystem.Release(); }, false, false},
        {"XML factory", [] { KDKXMLFactory.Release(); }, true, false},
        {"object factory", [] { KDKObjectFactory.Release(); }, false, true},
    };
    for (const Missing& c : cases) {
        c.drop();
        KDKPtr<KOSString> text;
        EXPECT_EQ(KDKXMLToString(document.Get(), &text), c.toString) << c.name;
        EXPECT_EQ(text.IsValid(), c.toString) << c.name;
        KDKPtr<KOSXMLDocument> parsed;
        EXPECT_EQ(KDKXMLFromString(u"<A/>", &parsed), c.fromString) << c.name;
        EXPECT_EQ(parsed.IsValid(), c.fromString) << c.name;
        KDKIOFactory = io.Get();
        KDKXMLFactory = xml.Get();
        KDKSystem = system.Get();
        KDKObjectFactory = objects.Get();
    }
}

} // namespace
