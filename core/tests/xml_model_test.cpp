// The XML node model: node kinds, tree links and moves, attribute lookups, character data,
// copying, ordering and ownership.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KOSRefCounted.h"
#include "KOSStringImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kos/KOSXML.h"

namespace {

// One reference, released at the end of the scope; movable so that walks can step along.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    Ref(Ref&& other) noexcept : m_p(other.release()) {}
    // From a derived interface, e.g. an element to a node.
    template <class U>
    Ref(Ref<U>&& other) noexcept : m_p(other.release())
    {
    }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.release();
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() { KOSSafeRelease(m_p); }
    T** out()
    {
        reset();
        return &m_p;
    }
    T* get() const { return m_p; }
    T* release() { return std::exchange(m_p, nullptr); }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

std::string Narrow(const char16_t* text)
{
    std::string s;
    for (; *text != 0; ++text) s.push_back(static_cast<char>(*text));
    return s;
}

std::string Read(const std::function<bool(KOSString**)>& getter)
{
    Ref<KOSString> s;
    if (!getter(s.out())) return "<none>";
    return Narrow(s->GetBuffer());
}

// The count of an object, read through AddRef and Release.
uint32_t Count(KOSInterface* p)
{
    p->AddRef();
    return p->Release();
}

int Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Describes a tree in one line and checks on the way that every link agrees with the others:
// each child's parent and previous sibling, the child list, the last child and HasChildNodes.
// element: tag(children); attribute: @name=value; text: 'text'; comment: #text;
// CDATA section: [text]; processing instruction: ?target data; document: doc(children).
std::string Dump(KOSXMLNode* node)
{
    std::string out;
    switch (node->GetNodeType()) {
    case KOS_XML_DOCUMENT_NODE:
        out = "doc";
        break;
    case KOS_XML_ELEMENT_NODE:
        out = Read([&](KOSString** s) { return static_cast<KOSXMLElement*>(node)->GetTagName(s); });
        break;
    case KOS_XML_ATTRIBUTE_NODE: {
        auto* a = static_cast<KOSXMLAttribute*>(node);
        out = "@" + Read([&](KOSString** s) { return a->GetName(s); }) + "=" +
              Read([&](KOSString** s) { return a->GetValue(s); });
        break;
    }
    case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
        auto* p = static_cast<KOSXMLProcessingInstruction*>(node);
        out = "?" + Read([&](KOSString** s) { return p->GetTarget(s); }) + " " +
              Read([&](KOSString** s) { return p->GetData(s); });
        break;
    }
    default: {
        std::string text = Read([&](KOSString** s) { return static_cast<KOSXMLCharacterData*>(node)->GetData(s); });
        uint32_t kind = node->GetNodeType();
        out = kind == KOS_XML_COMMENT_NODE ? "#" + text : kind == KOS_XML_TEXT_NODE ? "'" + text + "'" : "[" + text + "]";
        break;
    }
    }

    Ref<KOSList> list;
    EXPECT_TRUE(node->GetChildNodes(list.out(), true));
    Ref<KOSEnumeration> entries;
    EXPECT_TRUE(list->GetEnumeration(entries.out()));

    std::vector<std::string> parts;
    Ref<KOSXMLNode> previous;
    Ref<KOSXMLNode> child;
    bool more = node->GetFirstChild(child.out());
    EXPECT_EQ(more, node->HasChildNodes());
    while (more) {
        Ref<KOSXMLNode> parent;
        EXPECT_TRUE(child->GetParentNode(parent.out()));
        EXPECT_EQ(parent.get(), node);
        Ref<KOSXMLNode> before;
        EXPECT_EQ(child->GetPreviousSibling(before.out()), bool(previous));
        EXPECT_EQ(before.get(), previous.get());
        KOSInterface* entry = nullptr;
        EXPECT_TRUE(entries->HasMoreElements());
        if (entries->HasMoreElements()) entries->GetNextElement(&entry);
        EXPECT_EQ(entry, child.get());
        parts.push_back(Dump(child.get()));
        Ref<KOSXMLNode> next;
        more = child->GetNextSibling(next.out());
        previous = std::move(child);
        child = std::move(next);
    }
    EXPECT_FALSE(entries->HasMoreElements());
    Ref<KOSXMLNode> last;
    EXPECT_EQ(node->GetLastChild(last.out()), bool(previous));
    EXPECT_EQ(last.get(), previous.get());

    if (!parts.empty()) {
        out += "(";
        for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
        out += ")";
    }
    return out;
}

// True when the node has neither a parent nor siblings.
bool Unlinked(KOSXMLNode* node)
{
    Ref<KOSXMLNode> parent, before, after;
    const bool hasParent = node->GetParentNode(parent.out());
    const bool hasPrevious = node->GetPreviousSibling(before.out());
    const bool hasNext = node->GetNextSibling(after.out());
    return !hasParent && !hasPrevious && !hasNext && !parent && !before && !after;
}

class XmlModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        *xml.out() = KOSXMLFactoryImpl::Create();
        ASSERT_TRUE(xml);
    }

    Ref<KOSXMLDocument> Doc()
    {
        Ref<KOSXMLDocument> n;
        EXPECT_TRUE(xml->CreateDocument(n.out()));
        return n;
    }
    Ref<KOSXMLElement> El(const char16_t* tag)
    {
        Ref<KOSXMLElement> n;
        EXPECT_TRUE(xml->CreateElement(tag, n.out()));
        return n;
    }
    Ref<KOSXMLAttribute> At(const char16_t* name, const char16_t* value)
    {
        Ref<KOSXMLAttribute> n;
        EXPECT_TRUE(xml->CreateAttribute(name, value, n.out()));
        return n;
    }
    Ref<KOSXMLProcessingInstruction> Pi(const char16_t* target, const char16_t* data)
    {
        Ref<KOSXMLProcessingInstruction> n;
        EXPECT_TRUE(xml->CreateProcessingInstruction(target, data, n.out()));
        return n;
    }
    Ref<KOSXMLCharacterData> Cm(const char16_t* text)
    {
        Ref<KOSXMLCharacterData> n;
        EXPECT_TRUE(xml->CreateComment(text, n.out()));
        return n;
    }
    Ref<KOSXMLCharacterData> Tx(const char16_t* text)
    {
        Ref<KOSXMLCharacterData> n;
        EXPECT_TRUE(xml->CreateTextNode(text, n.out()));
        return n;
    }
    Ref<KOSXMLCharacterData> Cd(const char16_t* text)
    {
        Ref<KOSXMLCharacterData> n;
        EXPECT_TRUE(xml->CreateCDATASection(text, n.out()));
        return n;
    }
    // A node of any kind, as its KOSXMLNode interface.
    Ref<KOSXMLNode> Make(uint32_t kind)
    {
        switch (kind) {
        case KOS_XML_DOCUMENT_NODE: return Doc();
        case KOS_XML_ELEMENT_NODE: return El(u"e");
        case KOS_XML_ATTRIBUTE_NODE: return At(u"a", u"v");
        case KOS_XML_PROCESSING_INSTRUCTION_NODE: return Pi(u"t", u"d");
        case KOS_XML_COMMENT_NODE: return Cm(u"c");
        case KOS_XML_TEXT_NODE: return Tx(u"t");
        default: return Cd(u"d");
        }
    }
    static void Append(KOSXMLNode* parent, KOSXMLNode* child) { EXPECT_TRUE(parent->AppendChild(child)); }
    // An element with the given children appended in order.
    template <class... Children>
    Ref<KOSXMLElement> E(const char16_t* tag, const Children&... children)
    {
        Ref<KOSXMLElement> e = El(tag);
        (Append(e.get(), children.get()), ...);
        return e;
    }
    template <class... Children>
    Ref<KOSXMLDocument> D(const Children&... children)
    {
        Ref<KOSXMLDocument> d = Doc();
        (Append(d.get(), children.get()), ...);
        return d;
    }

    Ref<KOSXMLFactory> xml;
};

TEST_F(XmlModelTest, NodesReportTheirKindTypeIdAndInterfaces)
{
    const GUID* const ids[] = {&IID_KOSXMLDocument, &IID_KOSXMLElement, &IID_KOSXMLAttribute,
                               &IID_KOSXMLProcessingInstruction, &IID_KOSXMLCharacterData,
                               &IID_KOSXMLCharacterData, &IID_KOSXMLCharacterData};
    for (uint32_t kind = 0; kind <= KOS_XML_CDATA_SECTION_NODE; ++kind) {
        SCOPED_TRACE(kind);
        Ref<KOSXMLNode> node = Make(kind);
        EXPECT_EQ(node->GetNodeType(), kind);
        EXPECT_EQ(*node->GetTypeId(), *ids[kind]);
        EXPECT_EQ(Count(node.get()), 1u);
        for (const GUID* id : {ids[kind], &IID_KOSXMLNode, &IID_KOSObject, &IID_KOSInterface}) {
            void* answer = nullptr;
            EXPECT_TRUE(node->QueryInterface(id, &answer));
            EXPECT_EQ(answer, node.get());
            if (answer != nullptr) node->Release();
        }
        const GUID* stranger = kind == KOS_XML_ELEMENT_NODE ? &IID_KOSXMLAttribute : &IID_KOSXMLElement;
        void* answer = node.get();
        EXPECT_FALSE(node->QueryInterface(stranger, &answer));
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(Count(node.get()), 1u);
        EXPECT_TRUE(Unlinked(node.get()));
        EXPECT_EQ(Dump(node.get()).find('('), std::string::npos); // no children
    }

    void* answer = nullptr;
    EXPECT_TRUE(xml->QueryInterface(&IID_KOSXMLFactory, &answer));
    EXPECT_EQ(answer, xml.get());
    xml->Release();
    EXPECT_FALSE(xml->QueryInterface(&IID_KOSObject, &answer));
}

TEST_F(XmlModelTest, ParentsAcceptOnlyTheKindsOfTheTable)
{
    // accepted[parent] has bit k set when a child of kind k is accepted.
    const uint32_t accepted[] = {0b0010010, 0b1111110, 0, 0, 0, 0, 0};
    for (uint32_t parentKind = 0; parentKind <= KOS_XML_CDATA_SECTION_NODE; ++parentKind) {
        for (uint32_t childKind = 0; childKind <= KOS_XML_CDATA_SECTION_NODE; ++childKind) {
            SCOPED_TRACE(testing::Message() << "parent " << parentKind << " child " << childKind);
            const bool expected = (accepted[parentKind] >> childKind) & 1;
            Ref<KOSXMLNode> parent = Make(parentKind);
            Ref<KOSXMLNode> child = Make(childKind);
            EXPECT_EQ(parent->AppendChild(child.get()), expected);
            EXPECT_EQ(parent->HasChildNodes(), expected);
            EXPECT_EQ(Count(child.get()), expected ? 2u : 1u);
            if (!expected && accepted[parentKind] != 0) {
                // With a child in place, the inserting operations refuse the kind as well.
                Ref<KOSXMLNode> ref = Make(KOS_XML_ELEMENT_NODE);
                ASSERT_TRUE(parent->AppendChild(ref.get()));
                const std::string before = Dump(parent.get());
                EXPECT_FALSE(parent->InsertBefore(child.get(), ref.get()));
                EXPECT_FALSE(parent->InsertAfter(child.get(), ref.get()));
                EXPECT_FALSE(parent->ReplaceChild(child.get(), ref.get()));
                EXPECT_EQ(Dump(parent.get()), before);
                EXPECT_TRUE(Unlinked(child.get()));
            }
        }
    }
}

TEST_F(XmlModelTest, InsertionsLinkChildrenInOrder)
{
    Ref<KOSXMLElement> p = El(u"p");
    auto b = El(u"b"), c = El(u"c"), d = El(u"d"), e = El(u"e"), f = El(u"f");
    ASSERT_TRUE(p->AppendChild(b.get()));
    ASSERT_TRUE(p->InsertBefore(c.get(), b.get())); // before the first
    ASSERT_TRUE(p->InsertAfter(d.get(), b.get()));  // after the last
    EXPECT_EQ(Dump(p.get()), "p(c,b,d)");
    ASSERT_TRUE(p->InsertAfter(e.get(), c.get())); // in the middle
    ASSERT_TRUE(p->InsertBefore(f.get(), d.get()));
    EXPECT_EQ(Dump(p.get()), "p(c,e,b,f,d)");

    auto x = El(u"x"), loose = El(u"l");
    auto other = E(u"q", El(u"y"));
    Ref<KOSXMLNode> y;
    ASSERT_TRUE(other->GetFirstChild(y.out()));
    const struct {
        const char* what;
        KOSXMLNode* newChild;
        KOSXMLNode* ref;
    } refused[] = {
        {"null new child", nullptr, b.get()},
        {"null reference", x.get(), nullptr},
        {"reference of another parent", x.get(), y.get()},
        {"reference not linked anywhere", x.get(), loose.get()},
        {"node before or after itself", b.get(), b.get()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(p->InsertBefore(r.newChild, r.ref));
        EXPECT_FALSE(p->InsertAfter(r.newChild, r.ref));
        EXPECT_EQ(Dump(p.get()), "p(c,e,b,f,d)");
        EXPECT_EQ(Dump(other.get()), "q(y)");
        EXPECT_TRUE(Unlinked(x.get()));
    }
    EXPECT_FALSE(p->AppendChild(nullptr));
}

TEST_F(XmlModelTest, LinkedNodesMoveWithinAndBetweenParents)
{
    auto a = El(u"a"), b = El(u"b"), c = El(u"c");
    auto p = E(u"p", a, b, c);
    auto q = E(u"q", El(u"z"));
    EXPECT_EQ(Count(a.get()), 2u);

    const struct {
        const char* what;
        std::function<bool()> move;
        const char* p;
        const char* q;
    } steps[] = {
        {"append the first child", [&] { return p->AppendChild(a.get()); }, "p(b,c,a)", "q(z)"},
        {"append the last child", [&] { return p->AppendChild(a.get()); }, "p(b,c,a)", "q(z)"},
        {"insert before a sibling", [&] { return p->InsertBefore(a.get(), b.get()); }, "p(a,b,c)", "q(z)"},
        {"insert after the last", [&] { return p->InsertAfter(a.get(), c.get()); }, "p(b,c,a)", "q(z)"},
        {"insert after its own previous", [&] { return p->InsertAfter(a.get(), c.get()); }, "p(b,c,a)", "q(z)"},
        {"append into another parent", [&] { return q->AppendChild(c.get()); }, "p(b,a)", "q(z,c)"},
        {"insert into another parent", [&] { return q->InsertBefore(b.get(), c.get()); }, "p(a)", "q(z,b,c)"},
        {"replace across parents", [&] { return p->ReplaceChild(c.get(), a.get()); }, "p(c)", "q(z,b)"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(s.move());
        EXPECT_EQ(Dump(p.get()), s.p);
        EXPECT_EQ(Dump(q.get()), s.q);
    }
    // Every node is held once by its parent and once here, whatever the moves.
    EXPECT_EQ(Count(b.get()), 2u);
    EXPECT_EQ(Count(c.get()), 2u);
    EXPECT_EQ(Count(a.get()), 1u);
    EXPECT_TRUE(Unlinked(a.get()));

    // A node held only by its parent survives being moved.
    KOSXMLNode* z = nullptr;
    ASSERT_TRUE(q->GetFirstChild(&z));
    z->Release();
    EXPECT_TRUE(p->AppendChild(z));
    EXPECT_TRUE(q->InsertBefore(z, b.get()));
    EXPECT_TRUE(p->InsertBefore(z, c.get()));
    EXPECT_EQ(Dump(p.get()), "p(z,c)");
    EXPECT_EQ(Dump(q.get()), "q(b)");
    EXPECT_EQ(Count(z), 1u);
}

TEST_F(XmlModelTest, NodeIsNeverLinkedBelowItself)
{
    auto leaf = El(u"c");
    auto middle = E(u"b", leaf, El(u"d"));
    auto top = E(u"a", middle);
    const std::string tree = "a(b(c,d))";
    EXPECT_FALSE(top->AppendChild(top.get()));
    EXPECT_FALSE(leaf->AppendChild(top.get()));
    EXPECT_FALSE(leaf->AppendChild(middle.get()));
    EXPECT_FALSE(middle->InsertBefore(middle.get(), leaf.get()));
    EXPECT_FALSE(middle->InsertAfter(top.get(), leaf.get()));
    EXPECT_FALSE(middle->ReplaceChild(top.get(), leaf.get()));
    EXPECT_EQ(Dump(top.get()), tree);
    // A descendant may move up.
    EXPECT_TRUE(top->AppendChild(leaf.get()));
    EXPECT_EQ(Dump(top.get()), "a(b(d),c)");
}

TEST_F(XmlModelTest, RemoveAndReplaceChildren)
{
    auto a = El(u"a"), c = El(u"c"), stranger = El(u"s");
    auto b = Tx(u"b");
    auto p = E(u"p", a, b, c);
    EXPECT_TRUE(p->RemoveChild(b.get()));
    EXPECT_EQ(Dump(p.get()), "p(a,c)");
    EXPECT_TRUE(Unlinked(b.get()));
    EXPECT_EQ(Count(b.get()), 1u);
    EXPECT_TRUE(p->RemoveChild(stranger.get())); // not a child: nothing changes
    EXPECT_TRUE(p->RemoveChild(b.get()));
    EXPECT_FALSE(p->RemoveChild(nullptr));
    EXPECT_EQ(Dump(p.get()), "p(a,c)");

    EXPECT_TRUE(p->ReplaceChild(b.get(), a.get()));
    EXPECT_EQ(Dump(p.get()), "p('b',c)");
    EXPECT_TRUE(Unlinked(a.get()));
    EXPECT_EQ(Count(a.get()), 1u);
    EXPECT_EQ(Count(b.get()), 2u);

    const struct {
        const char* what;
        KOSXMLNode* newChild;
        KOSXMLNode* oldChild;
    } refused[] = {
        {"null new child", nullptr, c.get()},
        {"null old child", a.get(), nullptr},
        {"old child of no one", a.get(), stranger.get()},
        {"a node by itself", c.get(), c.get()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(p->ReplaceChild(r.newChild, r.oldChild));
        EXPECT_EQ(Dump(p.get()), "p('b',c)");
        EXPECT_TRUE(Unlinked(a.get()));
    }
}

TEST_F(XmlModelTest, AttributeLookupsAnswerTheLastOfAName)
{
    auto e = El(u"e");
    Ref<KOSString> value;
    EXPECT_FALSE(e->GetAttribute(u"A", value.out()));
    EXPECT_FALSE(value);

    ASSERT_TRUE(e->SetAttribute(u"A", u"1"));
    ASSERT_TRUE(e->SetAttribute(u"A", u"2"));
    EXPECT_EQ(Dump(e.get()), "e(@A=1,@A=2)");
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"A", s); }), "2");
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"a", s); }), "<none>"); // case-sensitive
    Ref<KOSXMLNode> first;
    ASSERT_TRUE(e->GetFirstChild(first.out()));
    EXPECT_EQ(first->GetNodeType(), KOS_XML_ATTRIBUTE_NODE);

    EXPECT_TRUE(e->RemoveAttribute(u"A"));
    EXPECT_EQ(Dump(e.get()), "e(@A=1)");
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"A", s); }), "1");
    EXPECT_TRUE(e->RemoveAttribute(u"missing"));
    EXPECT_EQ(Dump(e.get()), "e(@A=1)");

    // Attributes placed among and after content children are found all the same.
    auto late = At(u"B", u"late");
    auto front = At(u"B", u"front");
    ASSERT_TRUE(e->AppendChild(El(u"child").get()));
    ASSERT_TRUE(e->AppendChild(Tx(u"text").get()));
    ASSERT_TRUE(e->SetAttributeNode(late.get()));
    ASSERT_TRUE(e->InsertBefore(front.get(), first.get()));
    EXPECT_EQ(Dump(e.get()), "e(@B=front,@A=1,child,'text',@B=late)");
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"B", s); }), "late");
    Ref<KOSXMLAttribute> found;
    ASSERT_TRUE(e->GetAttributeNode(u"B", found.out()));
    EXPECT_EQ(found.get(), late.get());
    EXPECT_EQ(Count(late.get()), 3u); // here, in found and in the element

    Ref<KOSList> attributes;
    ASSERT_TRUE(e->GetAttributeNodes(attributes.out(), true));
    ASSERT_EQ(attributes->GetCount(), 3u);
    KOSInterface* tail = nullptr;
    ASSERT_TRUE(attributes->GetTail(&tail));
    EXPECT_EQ(tail, late.get());

    // Moving the last attribute to another element changes the lookups of both.
    auto other = El(u"o");
    ASSERT_TRUE(other->SetAttributeNode(late.get()));
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"B", s); }), "front");
    EXPECT_EQ(Read([&](KOSString** s) { return other->GetAttribute(u"B", s); }), "late");
    EXPECT_TRUE(e->RemoveAttributeNode(front.get()));
    EXPECT_TRUE(e->RemoveAttributeNode(front.get())); // no longer a child: still true
    EXPECT_EQ(Read([&](KOSString** s) { return e->GetAttribute(u"B", s); }), "<none>");
    EXPECT_EQ(Dump(e.get()), "e(@A=1,child,'text')");
    ASSERT_TRUE(e->GetAttributeNodes(attributes.out(), true));
    EXPECT_EQ(attributes->GetCount(), 1u);

    // The attribute list of a node without attributes is empty, not a failure.
    ASSERT_TRUE(Tx(u"t")->GetAttributeNodes(attributes.out(), true));
    EXPECT_TRUE(attributes->IsEmpty());
}

TEST_F(XmlModelTest, DocumentElementAndElementText)
{
    Ref<KOSXMLElement> root;
    EXPECT_FALSE(Doc()->GetDocumentElement(root.out()));
    EXPECT_FALSE(root);
    EXPECT_FALSE(D(Cm(u"only a comment"))->GetDocumentElement(root.out()));

    auto r = E(u"r", At(u"k", u"v"), Cm(u"note"), Cd(u"raw"), Tx(u"first"), El(u"x"), Tx(u"second"));
    auto doc = D(Cm(u"lead"), r, El(u"s"));
    ASSERT_TRUE(doc->GetDocumentElement(root.out()));
    EXPECT_EQ(root.get(), r.get());

    // The text of an element is its first child of kind text.
    std::string text = "<none>";
    Ref<KOSXMLNode> child;
    for (bool more = root->GetFirstChild(child.out()); more;) {
        if (child->GetNodeType() == KOS_XML_TEXT_NODE) {
            text = Read([&](KOSString** s) { return static_cast<KOSXMLCharacterData*>(child.get())->GetData(s); });
            break;
        }
        Ref<KOSXMLNode> next;
        more = child->GetNextSibling(next.out());
        child = std::move(next);
    }
    EXPECT_EQ(text, "first");
}

TEST_F(XmlModelTest, CharacterDataEditing)
{
    const struct {
        const char* what;
        std::function<bool(KOSXMLCharacterData*)> edit;
        bool result;
        const char16_t* text;
    } cases[] = {
        {"delete past the end", [](KOSXMLCharacterData* d) { return d->DeleteData(2, 100); }, true, u"ab"},
        {"delete with the largest count", [](KOSXMLCharacterData* d) { return d->DeleteData(1, 0xFFFFFFFFu); }, true, u"a"},
        {"delete inside", [](KOSXMLCharacterData* d) { return d->DeleteData(1, 2); }, true, u"adef"},
        {"delete at the end", [](KOSXMLCharacterData* d) { return d->DeleteData(6, 1); }, true, u"abcdef"},
        {"delete beyond the end", [](KOSXMLCharacterData* d) { return d->DeleteData(7, 1); }, false, u"abcdef"},
        {"insert in front", [](KOSXMLCharacterData* d) { return d->InsertData(0, u"XY"); }, true, u"XYabcdef"},
        {"insert inside", [](KOSXMLCharacterData* d) { return d->InsertData(3, u"XY"); }, true, u"abcXYdef"},
        {"insert at the length", [](KOSXMLCharacterData* d) { return d->InsertData(6, u"XY"); }, true, u"abcdefXY"},
        {"insert beyond the end", [](KOSXMLCharacterData* d) { return d->InsertData(7, u"XY"); }, false, u"abcdef"},
        {"append", [](KOSXMLCharacterData* d) { return d->AppendData(u"gh"); }, true, u"abcdefgh"},
        {"replace inside", [](KOSXMLCharacterData* d) { return d->ReplaceData(1, 2, u"XYZ"); }, true, u"aXYZdef"},
        {"replace past the end", [](KOSXMLCharacterData* d) { return d->ReplaceData(4, 100, u"Z"); }, true, u"abcdZ"},
        {"replace beyond the end", [](KOSXMLCharacterData* d) { return d->ReplaceData(7, 0, u"Z"); }, false, u"abcdef"},
        {"set", [](KOSXMLCharacterData* d) { return d->SetData(u"x"); }, true, u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = Tx(u"abcdef");
        EXPECT_EQ(c.edit(node.get()), c.result);
        EXPECT_EQ(Read([&](KOSString** s) { return node->GetData(s); }), Narrow(c.text));
        EXPECT_EQ(node->GetLength(), std::u16string(c.text).size());
    }

    const struct {
        uint32_t offset, count;
        const char* expected;
    } substrings[] = {{1, 3, "bcd"}, {4, 100, "ef"}, {6, 1, ""}, {7, 1, "<none>"}, {0, 0xFFFFFFFFu, "abcdef"}};
    auto node = Cd(u"abcdef");
    for (const auto& s : substrings) {
        SCOPED_TRACE(s.offset);
        EXPECT_EQ(Read([&](KOSString** out) { return node->SubstringData(s.offset, s.count, out); }), s.expected);
    }
    EXPECT_EQ(Cm(u"a\U0001F600")->GetLength(), 3u); // UTF-16 units
}

TEST_F(XmlModelTest, AccessorsHandOutCopies)
{
    auto a = At(u"name", u"value");
    Ref<KOSString> copy;
    ASSERT_TRUE(a->GetValue(copy.out()));
    copy->Set(u"changed");
    EXPECT_TRUE(a->SetValue(u"new"));
    EXPECT_EQ(Dump(a.get()), "@name=new");

    auto p = Pi(u"target", u"data");
    ASSERT_TRUE(p->GetTarget(copy.out()));
    copy->Set(u"changed");
    EXPECT_TRUE(p->SetData(u"other"));
    EXPECT_EQ(Dump(p.get()), "?target other");

    auto e = El(u"tag");
    ASSERT_TRUE(e->GetTagName(copy.out()));
    copy->Set(u"changed");
    ASSERT_TRUE(e->SetAttribute(u"k", nullptr)); // a missing value is the empty text
    ASSERT_TRUE(e->GetAttribute(u"k", copy.out()));
    copy->Set(u"changed");
    EXPECT_EQ(Dump(e.get()), "tag(@k=)");
}

TEST_F(XmlModelTest, CloneIsADeepIndependentCopy)
{
    auto b = E(u"b", At(u"k", u"v"), Tx(u"text"), Cd(u"raw"), Cm(u"note"), Pi(u"t", u"d"));
    auto source = E(u"r", At(u"id", u"1"), At(u"id", u"2"), b, El(u"c"));
    auto doc = D(Cm(u"lead"), source);
    const std::string tree = "r(@id=1,@id=2,b(@k=v,'text',[raw],#note,?t d),c)";

    Ref<KOSObject> object;
    ASSERT_TRUE(source->Clone(object.out()));
    auto* copy = static_cast<KOSXMLElement*>(object.get());
    EXPECT_EQ(copy->GetNodeType(), KOS_XML_ELEMENT_NODE);
    EXPECT_TRUE(Unlinked(copy));
    EXPECT_EQ(Dump(copy), tree);
    EXPECT_EQ(source->Compare(copy), 0);
    EXPECT_EQ(copy->Compare(source.get()), 0);

    Ref<KOSXMLNode> copiedB;
    ASSERT_TRUE(copy->GetLastChild(copiedB.out()));
    ASSERT_TRUE(copiedB->GetPreviousSibling(copiedB.out()));
    EXPECT_NE(copiedB.get(), b.get());
    ASSERT_TRUE(static_cast<KOSXMLElement*>(copiedB.get())->SetAttribute(u"k", u"w"));
    EXPECT_EQ(Dump(source.get()), tree);
    EXPECT_NE(source->Compare(copy), 0);
    EXPECT_EQ(Sign(source->Compare(copy)), -Sign(copy->Compare(source.get())));

    ASSERT_TRUE(doc->Clone(object.out()));
    auto* docCopy = static_cast<KOSXMLDocument*>(object.get());
    EXPECT_EQ(Dump(docCopy), "doc(#lead," + tree + ")");
    Ref<KOSXMLElement> copiedRoot;
    ASSERT_TRUE(docCopy->GetDocumentElement(copiedRoot.out()));
    EXPECT_NE(copiedRoot.get(), source.get());
    EXPECT_EQ(doc->Compare(docCopy), 0);

    // Leaves keep their kind, so a comment's copy is a comment.
    for (uint32_t kind = KOS_XML_ATTRIBUTE_NODE; kind <= KOS_XML_CDATA_SECTION_NODE; ++kind) {
        SCOPED_TRACE(kind);
        Ref<KOSXMLNode> leaf = Make(kind);
        ASSERT_TRUE(leaf->Clone(object.out()));
        auto* leafCopy = static_cast<KOSXMLNode*>(object.get());
        EXPECT_EQ(leafCopy->GetNodeType(), kind);
        EXPECT_EQ(Dump(leafCopy), Dump(leaf.get()));
        EXPECT_EQ(leaf->Compare(leafCopy), 0);
    }
}

TEST_F(XmlModelTest, CompareOrdersByTypeIdThenStringsThenChildren)
{
    using Node = Ref<KOSXMLNode>;
    const int elementVersusAttribute = Sign(kpl::CompareGuid(IID_KOSXMLElement, IID_KOSXMLAttribute));
    ASSERT_NE(elementVersusAttribute, 0);
    const struct {
        const char* what;
        std::function<Node()> a, b;
        int sign;
    } cases[] = {
        {"tag names", [&]() -> Node { return El(u"a"); }, [&]() -> Node { return El(u"b"); }, -1},
        {"ordinal units", [&]() -> Node { return El(u"\u00e9"); }, [&]() -> Node { return El(u"f"); }, 1},
        {"a prefix first", [&]() -> Node { return Tx(u"ab"); }, [&]() -> Node { return Tx(u"abc"); }, -1},
        {"tag before child count", [&]() -> Node { return E(u"a", El(u"x"), El(u"y")); },
         [&]() -> Node { return El(u"b"); }, -1},
        {"child count", [&]() -> Node { return E(u"a"); }, [&]() -> Node { return E(u"a", El(u"x")); }, -1},
        {"attributes count as children", [&]() -> Node { return E(u"a", At(u"k", u"v")); },
         [&]() -> Node { return E(u"a", At(u"k", u"v"), At(u"k", u"v")); }, -1},
        {"children in order", [&]() -> Node { return E(u"a", El(u"b"), El(u"c")); },
         [&]() -> Node { return E(u"a", El(u"b"), El(u"d")); }, -1},
        {"the first difference decides, deep or not",
         [&]() -> Node { return E(u"a", E(u"b", El(u"c")), El(u"z")); },
         [&]() -> Node { return E(u"a", E(u"b", El(u"d")), El(u"a")); }, -1},
        {"a deep child count", [&]() -> Node { return E(u"a", E(u"b"), El(u"z")); },
         [&]() -> Node { return E(u"a", E(u"b", El(u"c")), El(u"a")); }, -1},
        {"equal trees", [&]() -> Node { return E(u"a", At(u"k", u"v"), E(u"b", Tx(u"t")), Pi(u"p", u"q")); },
         [&]() -> Node { return E(u"a", At(u"k", u"v"), E(u"b", Tx(u"t")), Pi(u"p", u"q")); }, 0},
        {"a comment equals a text", [&]() -> Node { return E(u"a", Cm(u"x")); },
         [&]() -> Node { return E(u"a", Tx(u"x")); }, 0},
        {"a CDATA section equals a text", [&]() -> Node { return Cd(u"x"); }, [&]() -> Node { return Tx(u"x"); }, 0},
        {"attribute name first", [&]() -> Node { return At(u"m", u"2"); }, [&]() -> Node { return At(u"n", u"1"); }, -1},
        {"attribute value", [&]() -> Node { return At(u"n", u"1"); }, [&]() -> Node { return At(u"n", u"2"); }, -1},
        {"instruction target first", [&]() -> Node { return Pi(u"s", u"z"); }, [&]() -> Node { return Pi(u"t", u"a"); }, -1},
        {"instruction data", [&]() -> Node { return Pi(u"t", u"a"); }, [&]() -> Node { return Pi(u"t", u"b"); }, -1},
        {"type ids before content", [&]() -> Node { return El(u"z"); }, [&]() -> Node { return At(u"a", u"a"); },
         elementVersusAttribute},
        {"documents by their children", [&]() -> Node { return D(El(u"a")); }, [&]() -> Node { return D(El(u"b")); }, -1},
        {"equal documents", [&]() -> Node { return D(Cm(u"c"), El(u"a")); }, [&]() -> Node { return D(Cm(u"c"), El(u"a")); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node a = c.a(), b = c.b();
        EXPECT_EQ(Sign(a->Compare(b.get())), c.sign);
        EXPECT_EQ(Sign(b->Compare(a.get())), -c.sign);
        EXPECT_EQ(a->Compare(a.get()), 0);
    }

    auto text = Tx(u"x");
    Ref<KOSString> string(KOSStringImpl::Create(u"x"));
    EXPECT_EQ(Sign(text->Compare(string.get())), Sign(kpl::CompareGuid(IID_KOSXMLCharacterData, IID_KOSString)));
}

TEST_F(XmlModelTest, NodeOutlivingItsParentKeepsNoLinks)
{
    auto kept = El(u"b");
    Ref<KOSXMLNode> grandchild;
    Ref<KOSList> children;
    {
        auto p = E(u"p", El(u"a"), kept, E(u"c", El(u"d")));
        Ref<KOSXMLNode> c;
        ASSERT_TRUE(p->GetLastChild(c.out()));
        ASSERT_TRUE(c->GetFirstChild(grandchild.out()));
        EXPECT_EQ(Count(kept.get()), 2u);
        ASSERT_TRUE(p->GetChildNodes(children.out(), true)); // shares the children
        EXPECT_EQ(Count(kept.get()), 3u);
    }
    // The list keeps a, b and c alive; c still holds d.
    EXPECT_EQ(Count(kept.get()), 2u);
    EXPECT_TRUE(Unlinked(kept.get()));
    KOSInterface* last = nullptr;
    ASSERT_TRUE(children->GetTail(&last));
    EXPECT_TRUE(Unlinked(static_cast<KOSXMLNode*>(last)));
    EXPECT_EQ(Dump(static_cast<KOSXMLNode*>(last)), "c(d)");
    children.reset();
    EXPECT_EQ(Count(kept.get()), 1u);
    EXPECT_TRUE(Unlinked(grandchild.get()));

    // Such a node joins another tree like a new one.
    auto q = E(u"q", kept, grandchild);
    EXPECT_EQ(Dump(q.get()), "q(b,d)");
}

TEST_F(XmlModelTest, DeepTreesCopyCompareAndFreeWithoutRecursion)
{
    // Far deeper than a recursive walk could go on the machine stack.
    constexpr int depth = 200000;
    auto top = El(u"n");
    KOSXMLElement* bottom = top.get(); // borrowed: each level is held by its parent
    for (int i = 0; i < depth; ++i) {
        auto next = El(u"n");
        ASSERT_TRUE(bottom->AppendChild(next.get()));
        bottom = next.get();
    }
    Ref<KOSObject> copy;
    ASSERT_TRUE(top->Clone(copy.out()));
    EXPECT_EQ(top->Compare(copy.get()), 0);
    ASSERT_TRUE(bottom->SetAttribute(u"k", u"v")); // the deepest node now has one child more
    EXPECT_GT(top->Compare(copy.get()), 0);
    EXPECT_LT(copy->Compare(top.get()), 0);
    // An upper level cannot go below the bottom, however far the walk up.
    Ref<KOSXMLNode> second;
    ASSERT_TRUE(top->GetFirstChild(second.out()));
    EXPECT_FALSE(bottom->AppendChild(second.get()));
}

} // namespace
