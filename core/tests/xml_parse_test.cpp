// Reading XML into the document model and writing it back: the parser's events, what Load keeps
// and drops, encodings, refused and malformed input, the saved layout and escaping, round trips,
// deep trees and mutated input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KOSMemoryIOImpl.h"
#include "KOSRef.h"
#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacterDataImpl.h"
#include "KOSXMLDocumentImpl.h"
#include "KOSXMLElementImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "KOSXMLParserCoreImpl.h"
#include "KOSXMLProcessingInstructionImpl.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace {

std::string LE(std::u16string_view text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::string BE(std::u16string_view text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

// Control characters shown as escapes so that expectations stay on one line.
std::string Show(std::u16string_view text)
{
    std::string out;
    for (char c : kpl::ToUtf8(text)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// element: tag(children); attribute: @name=value; text: 'text'; comment: #text;
// CDATA section: [text]; processing instruction: ?target data; document: doc(children).
std::string Dump(const KOSXMLNodeCoreImpl* node)
{
    std::string out;
    switch (node->Kind()) {
    case KOS_XML_DOCUMENT_NODE: out = "doc"; break;
    case KOS_XML_ELEMENT_NODE: out = Show(static_cast<const KOSXMLElementImpl*>(node)->TagName()); break;
    case KOS_XML_ATTRIBUTE_NODE: {
        auto* a = static_cast<const KOSXMLAttributeImpl*>(node);
        out = "@" + Show(a->Name()) + "=" + Show(a->Value());
        break;
    }
    case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
        auto* p = static_cast<const KOSXMLProcessingInstructionImpl*>(node);
        out = "?" + Show(p->Target()) + " " + Show(p->Data());
        break;
    }
    default: {
        std::string text = Show(static_cast<const KOSXMLCharacterDataImpl*>(node)->Text());
        out = node->Kind() == KOS_XML_COMMENT_NODE ? "#" + text
              : node->Kind() == KOS_XML_TEXT_NODE  ? "'" + text + "'"
                                                   : "[" + text + "]";
    }
    }
    if (node->FirstChild() != nullptr) {
        out += "(";
        for (const KOSXMLNodeCoreImpl* c = node->FirstChild(); c != nullptr; c = c->NextSibling())
            out += (c == node->FirstChild() ? "" : ",") + Dump(c);
        out += ")";
    }
    return out;
}

// A stream over a byte string, for the cases a memory stream cannot show: short reads, failing
// reads, sizes and writes.
class TestStream final : public KOSIO {
public:
    explicit TestStream(std::string bytes = {}) : data(std::move(bytes)) {}

    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    }
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return Fail(KOS_IO_ERROR_ALREADY_OPEN); }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override
    {
        EXPECT_EQ(elementSize, 1u);
        *done = 0;
        ++reads;
        largestRead = std::max(largestRead, count);
        if (position >= failReadAt) return Fail(KOS_IO_ERROR_SYSTEM);
        if (position >= data.size()) return Fail(KOS_IO_ERROR_END);
        size_t n = std::min<size_t>({count, chunk, data.size() - position, failReadAt - position});
        std::memcpy(buffer, data.data() + position, n);
        position += n;
        *done = static_cast<uint32_t>(n);
        return true;
    }
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override
    {
        EXPECT_EQ(elementSize, 2u);
        *done = 0;
        ++writes;
        size_t bytes = size_t{elementSize} * count;
        if (written.size() + bytes > writeLimit) return Fail(KOS_IO_ERROR_SYSTEM);
        written.append(static_cast<const char*>(buffer), bytes);
        *done = count;
        return true;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetPosition(uint32_t* at) override
    {
        *at = static_cast<uint32_t>(position);
        return true;
    }
    bool SetPosition(uint32_t at) override
    {
        position = at;
        return true;
    }
    bool Flush() override { return true; }
    bool GetSize(uint32_t* size) override
    {
        if (sizeFails) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
        *size = static_cast<uint32_t>(data.size());
        return true;
    }
    uint32_t GetLastError() override { return lastError; }

    std::string data;
    size_t position = 0;
    size_t chunk = SIZE_MAX;       // most bytes one Read hands out
    size_t failReadAt = SIZE_MAX;  // a Read at or beyond this position fails
    bool sizeFails = false;
    std::string written;
    size_t writeLimit = SIZE_MAX;  // a Write that would pass this many bytes fails
    int reads = 0;
    int writes = 0;
    uint32_t largestRead = 0;

private:
    bool Fail(uint32_t code)
    {
        lastError = code;
        return false;
    }
    uint32_t lastError = 0;
};

class XmlParseTest : public ::testing::Test {
protected:
    // A document holding a comment, so that a failed Load shows it empties the document.
    KOSRef<KOSXMLDocumentImpl> NonEmptyDocument()
    {
        KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
        KOSRef<KOSXMLCharacterDataImpl> old(KOSXMLCharacterDataImpl::Create(KOS_XML_COMMENT_NODE, u"old"));
        EXPECT_TRUE(doc->AppendNode(old.get()));
        return doc;
    }

    // Loads `bytes` into a document that had content: the dump, or "failed" after checking that
    // the failure left the document empty.
    std::string LoadDump(const std::string& bytes)
    {
        KOSRef<KOSXMLDocumentImpl> doc = NonEmptyDocument();
        TestStream in(bytes);
        if (!doc->Load(&in)) {
            EXPECT_EQ(doc->FirstChild(), nullptr) << "a failed load leaves the document empty";
            return "failed";
        }
        return Dump(doc.get());
    }

    static KOSRef<KOSXMLDocumentImpl> Loaded(const std::string& bytes)
    {
        KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
        TestStream in(bytes);
        EXPECT_TRUE(doc->Load(&in)) << bytes;
        return doc;
    }

    // The saved bytes; empty when Save failed.
    static std::string Saved(KOSXMLDocument* doc)
    {
        TestStream out;
        if (!doc->Save(&out)) return {};
        return out.written;
    }

    static const std::string kHeader;
};

const std::string XmlParseTest::kHeader = LE(u"\uFEFF<?xml version=\"1.0\" ?>");

// Records every event of a parse as one line.
class EventLog final : public KOSXMLParserCallback {
public:
    bool IsParsing() override { return stopAfter < 0 || static_cast<int>(events.size()) < stopAfter; }
    void OnParseStart() override { events.push_back("start"); }
    void OnParseEnd() override { events.push_back("end"); }
    void OnStartElement(const char16_t* name, const char16_t** attributes) override
    {
        std::string e = "<" + S(name);
        for (; *attributes != nullptr; attributes += 2) e += " " + S(attributes[0]) + "=" + S(attributes[1]);
        events.push_back(e);
    }
    void OnEndElement(const char16_t* name) override { events.push_back("/" + S(name)); }
    void OnCharacterData(const char16_t* text, int32_t length) override
    {
        events.push_back("'" + Show(std::u16string_view(text, length)) + "'");
    }
    void OnStartCDATA() override { events.push_back("cdata"); }
    void OnEndCDATA() override { events.push_back("/cdata"); }
    void OnProcessingInstruction(const char16_t* target, const char16_t* data) override
    {
        events.push_back("?" + S(target) + " " + S(data));
    }
    void OnNotationDecl(const char16_t* name, const char16_t* systemId, const char16_t* publicId) override
    {
        events.push_back("notation " + S(name) + " " + S(systemId) + " " + S(publicId));
    }
    void OnUnparsedEntityDecl(const char16_t* name, const char16_t* systemId, const char16_t* publicId,
                              const char16_t* notationName) override
    {
        events.push_back("entity " + S(name) + " " + S(systemId) + " " + S(publicId) + " " + S(notationName));
    }
    void OnComment(const char16_t* text) override { events.push_back("#" + S(text)); }

    std::vector<std::string> events;
    int stopAfter = -1;

private:
    static std::string S(const char16_t* text) { return text == nullptr ? "null" : Show(text); }
};

TEST_F(XmlParseTest, ParserDeliversEveryEventInOrder)
{
    KOSRef<KOSXMLFactoryImpl> factory(KOSXMLFactoryImpl::Create());
    KOSRef<KOSXMLParser> parser;
    ASSERT_TRUE(factory->CreateParser(parser.out()));
    void* other = nullptr;
    EXPECT_FALSE(parser->QueryInterface(&IID_KOSInterface, &other));
    EXPECT_TRUE(parser->QueryInterface(&IID_KOSXMLParser, &other));
    static_cast<KOSXMLParser*>(other)->Release();

    TestStream in(
        "<!DOCTYPE r [<!NOTATION n SYSTEM \"s\"><!ENTITY u SYSTEM \"v\" NDATA n>]>"
        "<p:r b=\"2\" a=\"1\" xmlns:p=\"x\">t&amp;<![CDATA[<c>]]><?pi d?><!--m--><e/></p:r>");
    EventLog log;
    EXPECT_TRUE(parser->Parse(&log, &in));
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"start", "notation n s null", "entity u v null n",
                                        "<p:r b=2 a=1 xmlns:p=x", "'t'", "'&'", "cdata", "'<c>'", "/cdata",
                                        "?pi d", "#m", "<e", "/e", "/p:r", "end"}));

    // The same parser object serves the next parse; a failing one still brackets its events.
    TestStream bad("<r><x></r>");
    EventLog failed;
    EXPECT_FALSE(parser->Parse(&failed, &bad));
    EXPECT_EQ(failed.events.front(), "start");
    EXPECT_EQ(failed.events.back(), "end");

    EXPECT_FALSE(parser->Parse(nullptr, &in));
    EXPECT_FALSE(parser->Parse(&log, nullptr));
}

TEST_F(XmlParseTest, ReceiverThatStopsGetsNoMoreEvents)
{
    KOSRef<KOSXMLParserCoreImpl> parser(KOSXMLParserCoreImpl::Create());
    TestStream in("<r><a/><b/></r>");
    EventLog log;
    log.stopAfter = 2; // after "start" and "<r"
    EXPECT_TRUE(parser->Parse(&log, &in));
    EXPECT_EQ(log.events, (std::vector<std::string>{"start", "<r", "end"}));
}

TEST_F(XmlParseTest, LoadKeepsWhatTheModelHolds)
{
    struct Case {
        const char* input;
        const char* tree;
    } cases[] = {
        // Whitespace between tags goes unless it follows text of the same element.
        {"<A>\n  <B/>\n</A>", "doc(A(B))"},
        {"<A>x <B/> y</A>", "doc(A('x ',B,' y'))"},
        {"<A>x\n  <B/>\n</A>", "doc(A('x\\n  ',B))"},
        // References arrive in pieces and join the text around them.
        {"<a>1 &lt; 2 &amp;&#x41;&#66;&gt;&quot;&apos;</a>", "doc(a('1 < 2 &AB>\"''))"},
        {"<a><![CDATA[<&>]]></a>", "doc(a([<&>]))"},
        {"<a><![CDATA[]]></a>", "doc(a([]))"},
        {"<a>x<![CDATA[y]]>z</a>", "doc(a('x',[y],'z'))"},
        // Attributes come first, in document order; an empty-element tag and a pair of tags alike.
        {"<a z='1' y=\"&lt;2&#10;\"><b></b>t</a>", "doc(a(@z=1,@y=<2\\n,b,'t'))"},
        // Attribute values are normalized as XML says: raw line ends and tabs become spaces.
        {"<a v='1\t2\n3'/>", "doc(a(@v=1 2 3))"},
        // Processing instructions live only inside the document element; comments beside it too.
        {"<?xml version='1.0'?><?top x?><!--c1--><a><?t d e?></a><!--c2-->", "doc(#c1,a(?t d e),#c2)"},
        {"<!DOCTYPE a><a/>", "doc(a)"},
        {"<!DOCTYPE a [<!NOTATION n SYSTEM 'x'><!ENTITY e SYSTEM 'y' NDATA n>]><a/>", "doc(a)"},
        {"<!DOCTYPE a [<!ATTLIST a d CDATA 'dv'>]><a/>", "doc(a(@d=dv))"},
        {"<p:a xmlns:p='urn:x'><p:b/></p:a>", "doc(p:a(@xmlns:p=urn:x,p:b))"},
        {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", "doc(a('\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'))"},
        // Line ends are normalized to LF by the reader; a character reference keeps a CR.
        {"<a>1\r\n2\r3&#13;</a>", "doc(a('1\\n2\\n3\\r'))"},
        // Nodes split at CRs join again: only CR references between two of one kind (and target).
        {"<a><!--x-->&#13;<!--y-->&#13;&#xD;<!---->\n</a>", "doc(a(#x\\ry\\r\\r))"},
        {"<a><![CDATA[x]]>&#13;&#13;<![CDATA[y]]>z</a>", "doc(a([x\\r\\ry],'z'))"},
        {"<a><?t x?>&#13;<?t y?>&#13;<?u z?></a>", "doc(a(?t x\\ry,?u z))"},
        {"<a><!--x-->&#13;<![CDATA[y]]>&#13;<?t z?></a>", "doc(a(#x,[y],?t z))"},
        {"<a><!--x-->&#13;z<!--y--><!--w--><![CDATA[v]]>&#13;</a>", "doc(a(#x,'z',#y,#w,[v]))"},
        {"<a><!--x-->\r<!--y--><![CDATA[v]]>\r<![CDATA[w]]></a>", "doc(a(#x,#y,[v],[w]))"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadDump(c.input), c.tree) << c.input;
}

TEST_F(XmlParseTest, EncodingsLoadIntoTheSameTree)
{
    const std::u16string text = u"<r a=\"\u00E9\"><t>\u20AC\U0001F600</t></r>";
    const std::string expected = "doc(r(@a=\xC3\xA9,t('\xE2\x82\xAC\xF0\x9F\x98\x80')))";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", kpl::ToUtf8(text)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + kpl::ToUtf8(text)},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kpl::ToUtf8(text)},
        {"UTF-16LE with mark", LE(u"\uFEFF" + text)},
        {"UTF-16BE with mark", BE(u"\uFEFF" + text)},
        {"UTF-16LE without mark", LE(text)},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\"><t>&#x20AC;&#x1F600;</t></r>"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadDump(c.bytes), expected) << c.name;
}

TEST_F(XmlParseTest, MalformedOrRefusedInputFailsAndEmptiesTheDocument)
{
    const char* cases[] = {
        "",
        "   ",
        "text",
        "<a>",
        "<a><b></a>",
        "<a></b>",
        "<a/><b/>",
        "<a/><b",
        "<a/>junk",
        "<a x='1' x='2'/>",
        "<a x=1/>",
        "<a>&undeclared;</a>",
        "<a>&#0;</a>",
        "<a>\x01</a>",
        "<a>\xC3\x28</a>",                          // broken UTF-8
        "<?xml version='1.0' encoding='x-unknown'?><a/>",
        "<a><![CDATA[x</a>",
        "<a><!-- x </a>",
        // Entity declarations are refused, so no expansion can grow and nothing is fetched.
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a/>",
        "<!DOCTYPE a [<!ENTITY a0 'lol'><!ENTITY a1 '&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;'>"
        "<!ENTITY a2 '&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;'><!ENTITY a3 '&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;'>"
        "<!ENTITY a4 '&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;'><!ENTITY a5 '&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;'>"
        "<!ENTITY a6 '&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;'><!ENTITY a7 '&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;'>"
        "<!ENTITY a8 '&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;'><!ENTITY a9 '&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;'>]>"
        "<a>&a9;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/hostname'>]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM 'file:///etc/hostname'> %p;]><a/>",
        "<!DOCTYPE a [<!ENTITY % p '<!ENTITY e \"x\">'> %p;]><a>&e;</a>",
        // With an external subset an undeclared reference is skipped by the tokenizer: refused,
        // rather than loading the element with its content missing.
        "<!DOCTYPE a SYSTEM 'file:///etc/hostname'><a>x&e;y</a>",
    };
    for (const char* input : cases) EXPECT_EQ(LoadDump(input), "failed") << input;
    // UTF-16 that ends in the middle of a unit, and surrogates without their partners (the
    // tokenizer takes any unit after a high surrogate as its pair).
    EXPECT_EQ(LoadDump(std::string("\xFF\xFE<\x00" "a\x00/\x00>", 9)), "failed");
    const std::u16string badUtf16[] = {
        u"<r>\xD978&gt;</r>",       u"<r>\xD978x</r>",           u"<r>x\xD978\xD978</r>",
        u"<r a='\xD978x'/>",        u"<r><!--\xD978x--></r>",    u"<r><?t \xD978x?></r>",
        u"<r><![CDATA[\xD978x]]></r>", u"<r>\xDC00</r>",
    };
    for (const std::u16string& text : badUtf16) EXPECT_EQ(LoadDump(LE(u"\uFEFF" + text)), "failed") << Show(text);
}

TEST_F(XmlParseTest, StreamFailuresFailTheLoad)
{
    const std::string text = "<r><a>1</a><b>2</b></r>";
    KOSRef<KOSXMLDocumentImpl> doc = NonEmptyDocument();

    TestStream noSize(text);
    noSize.sizeFails = true;
    EXPECT_FALSE(doc->Load(&noSize));
    EXPECT_EQ(doc->FirstChild(), nullptr);

    TestStream brokenRead(text);
    brokenRead.failReadAt = 10;
    EXPECT_FALSE(doc->Load(&brokenRead));
    EXPECT_EQ(doc->FirstChild(), nullptr);

    EXPECT_FALSE(doc->Load(nullptr));

    // A successful load replaces the whole content.
    TestStream good(text);
    ASSERT_TRUE(doc->Load(&good));
    TestStream again("<s/>");
    ASSERT_TRUE(doc->Load(&again));
    EXPECT_EQ(Dump(doc.get()), "doc(s)");
}

TEST_F(XmlParseTest, InputIsReadInBoundedBlocksWhateverTheReadsReturn)
{
    // Characters, surrogate pairs and references split across reads of 7 bytes load as they do
    // at once, in UTF-8 and in UTF-16.
    const std::u16string text =
        u"<r a='\u20AC\U0001F600'>\U0001F600\U0001F601 &amp;\U0001F602<![CDATA[\U0001F603]]><!--\U0001F604--></r>";
    const std::string expected = LoadDump(kpl::ToUtf8(text));
    ASSERT_NE(expected, "failed");
    KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
    for (const std::string& bytes : {kpl::ToUtf8(text), LE(u"\uFEFF" + text), BE(u"\uFEFF" + text)}) {
        TestStream trickle(bytes);
        trickle.chunk = 7;
        ASSERT_TRUE(doc->Load(&trickle));
        EXPECT_EQ(Dump(doc.get()), expected);
        EXPECT_GT(trickle.reads, static_cast<int>(bytes.size() / 7));
    }

    // A large document goes to the tokenizer a block at a time, never as one buffer.
    std::string big = "<r>";
    for (int i = 0; i < 20000; ++i) big += "<item n=\"" + std::to_string(i) + "\">text</item>";
    big += "</r>";
    TestStream in(big);
    ASSERT_TRUE(doc->Load(&in));
    EXPECT_EQ(doc->DocumentElement()->ChildCount(), 20000u);
    EXPECT_LE(in.largestRead, KOSXMLParserCoreImpl::kBlockSize);
    EXPECT_GT(in.reads, static_cast<int>(big.size() / KOSXMLParserCoreImpl::kBlockSize));
}

TEST_F(XmlParseTest, LongTokenIsReadInBlocksThatGrowWithIt)
{
    // Expat scans an open token from its start on every block; blocks of a fixed size made one
    // long comment cost time quadratic in its length (64 blocks for 4 MiB, each re-scanned).
    const size_t length = size_t{4} << 20;
    for (const std::string& head : {std::string("<r><!--"), std::string("<r v='")}) {
        SCOPED_TRACE(head);
        const bool comment = head.size() == 7;
        TestStream in(head + std::string(length, 'x') + (comment ? "--></r>" : "'/>"));
        KOSRef<KOSXMLParserCoreImpl> parser(KOSXMLParserCoreImpl::Create());
        EventLog log;
        ASSERT_TRUE(parser->Parse(&log, &in));
        ASSERT_EQ(log.events.size(), comment ? 5u : 4u);
        EXPECT_EQ(log.events[comment ? 2 : 1].size(), length + (comment ? 1 : 5)); // "#" or "<r v="
        EXPECT_LT(in.reads, 16);
    }
}

TEST_F(XmlParseTest, LoadRefusesTokensAndAttributeListsBeyondItsLimits)
{
    const size_t limit = KOSXMLDocumentImpl::kMaxTokenBytes;
    auto attributes = [](size_t n) {
        std::string tag = "<r";
        for (size_t i = 0; i < n; ++i) tag += " a" + std::to_string(i) + "=''";
        return tag + "/>";
    };
    const struct {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        // "<!--" and "-->" count with the comment's text.
        {"comment at the limit", "<r><!--" + std::string(limit - 7, 'x') + "--></r>", true},
        {"comment beyond", "<r><!--" + std::string(limit - 6, 'x') + "--></r>", false},
        {"comment before the element", "<!--" + std::string(limit, 'x') + "--><r/>", false},
        {"comment far beyond", "<r><!--" + std::string(3 * limit, 'x') + "--></r>", false},
        {"attribute value beyond", "<r v='" + std::string(limit, 'x') + "'/>", false},
        {"processing instruction beyond", "<r><?t " + std::string(limit, 'x') + "?></r>", false},
        {"UTF-16 comment beyond", LE(u"\uFEFF<r><!--" + std::u16string(limit / 2, u'x') + u"--></r>"), false},
        {"text is no token", "<r>" + std::string(2 * limit, 'x') + "</r>", true},
        {"attributes at the limit", attributes(KOSXMLDocumentImpl::kMaxAttributes), true},
        {"attributes beyond", attributes(KOSXMLDocumentImpl::kMaxAttributes + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KOSRef<KOSXMLDocumentImpl> doc = NonEmptyDocument();
        TestStream in(c.text);
        EXPECT_EQ(doc->Load(&in), c.loads);
        if (!c.loads) {
            EXPECT_EQ(doc->FirstChild(), nullptr);
            // Refused once the token passed the limit, not after reading all of it.
            EXPECT_LE(in.position, limit + KOSXMLParserCoreImpl::kBlockSize);
        }
    }
}

TEST_F(XmlParseTest, SavedLayoutIsExact)
{
    KOSRef<KOSXMLDocumentImpl> doc = Loaded(
        "<!--beside--><root a=\"1\" b=\"x y\"><item>text</item><empty></empty><!--note--><pi><?t d?></pi>"
        "<outer><inner k=\"v\"/></outer></root>");
    const std::string expected = kHeader + LE(u"\r\n"
                                              u"<root a=\"1\" b=\"x y\">\r\n"
                                              u"  <item>text</item>\r\n"
                                              u"  <empty />\r\n"
                                              u"  <!--note-->\r\n"
                                              u"  <pi><?t d?>\r\n"
                                              u"  </pi>\r\n"
                                              u"  <outer>\r\n"
                                              u"    <inner k=\"v\" />\r\n"
                                              u"  </outer>\r\n"
                                              u"</root>");
    EXPECT_EQ(Saved(doc.get()), expected);

    // One element alone; and a document without an element writes nothing and fails.
    EXPECT_EQ(Saved(Loaded("<a/>").get()), kHeader + LE(u"\r\n<a />"));
    KOSRef<KOSXMLDocumentImpl> commentsOnly = NonEmptyDocument();
    TestStream out;
    EXPECT_FALSE(commentsOnly->Save(&out));
    EXPECT_EQ(out.writes, 0);
}

// Adds a new node to `parent`, which takes over the creator's reference.
void Add(KOSXMLElementImpl* parent, KOSXMLNodeCoreImpl* made)
{
    EXPECT_TRUE(parent->AppendNode(made));
    made->ReleaseNode();
}

TEST_F(XmlParseTest, SavedTextIsEscapedSoThatItReadsBack)
{
    using Build = void (*)(KOSXMLElementImpl*);
    struct Case {
        const char* name;
        Build build;
        std::u16string saved; // after the declaration
        const char* reloaded;
    } cases[] = {
        {"text", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_TEXT_NODE, u"a<b>&\"c'\u00E9\U0001F600"));
         },
         u"\r\n<r>a&lt;b&gt;&amp;&quot;c'\u00E9\U0001F600</r>", "r('a<b>&\"c'\xC3\xA9\xF0\x9F\x98\x80')"},
        {"text line ends", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_TEXT_NODE, u"1\r\n2\t3\n"));
         },
         u"\r\n<r>1&#13;\n2\t3\n</r>", "r('1\\r\\n2\\t3\\n')"},
        {"attribute", [](KOSXMLElementImpl* r) { r->SetAttribute(u"v", u"\"<&>'\t\n\r x"); },
         u"\r\n<r v=\"&quot;&lt;&amp;&gt;'&#9;&#10;&#13; x\" />", "r(@v=\"<&>'\\t\\n\\r x)"},
        {"repeated attribute", [](KOSXMLElementImpl* r) {
             r->SetAttribute(u"x", u"1");
             r->SetAttribute(u"y", u"2");
             r->SetAttribute(u"x", u"3");
         },
         u"\r\n<r y=\"2\" x=\"3\" />", "r(@y=2,@x=3)"},
        {"many attributes, some repeated", [](KOSXMLElementImpl* r) {
             for (int i = 0; i < 20; ++i) r->SetAttribute(kpl::FromUtf8("a" + std::to_string(i)).c_str(), u"1");
             r->SetAttribute(u"a3", u"2");
             r->SetAttribute(u"a17", u"3");
             r->SetAttribute(u"a3", u"4");
         },
         [] {
             std::u16string tag = u"\r\n<r";
             for (int i = 0; i < 20; ++i)
                 if (i != 3 && i != 17) tag += kpl::FromUtf8(" a" + std::to_string(i) + "=\"1\"");
             return tag + u" a17=\"3\" a3=\"4\" />";
         }(),
         "r(@a0=1,@a1=1,@a2=1,@a4=1,@a5=1,@a6=1,@a7=1,@a8=1,@a9=1,@a10=1,@a11=1,@a12=1,@a13=1,@a14=1,@a15=1,"
         "@a16=1,@a18=1,@a19=1,@a17=3,@a3=4)"},
        {"CDATA", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_CDATA_SECTION_NODE, u"<&>\""));
         },
         u"\r\n<r><![CDATA[<&>\"]]></r>", "r([<&>\"])"},
        {"CR in a comment, a CDATA section and processing-instruction data", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_COMMENT_NODE, u"a\r\r\nb"));
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_CDATA_SECTION_NODE, u"\rc\r"));
             Add(r, KOSXMLProcessingInstructionImpl::Create(u"t", u"d\re"));
         },
         u"\r\n<r><!--a-->&#13;&#13;<!--\nb--><![CDATA[]]>&#13;<![CDATA[c]]>&#13;<![CDATA[]]><?t d?>&#13;<?t e?></r>",
         "r(#a\\r\\r\\nb,[\\rc\\r],?t d\\re)"},
        {"CDATA holding its end", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_CDATA_SECTION_NODE, u"a]]>b"));
         },
         u"\r\n<r><![CDATA[a]]]]><![CDATA[>b]]></r>", "r([a]]],[>b])"},
        {"comment", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLCharacterDataImpl::Create(KOS_XML_COMMENT_NODE, u"<&> a--b---"));
         },
         u"\r\n<r>\r\n  <!--<&> a- -b- - - -->\r\n</r>", "r(#<&> a- -b- - - )"},
        {"processing instruction", [](KOSXMLElementImpl* r) {
             Add(r, KOSXMLProcessingInstructionImpl::Create(u"t", u"href=\"a&b\" <x>?>?"));
         },
         u"\r\n<r><?t href=\"a&b\" <x>? >?\?>\r\n</r>", "r(?t href=\"a&b\" <x>? >?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
        KOSRef<KOSXMLElementImpl> r(KOSXMLElementImpl::Create(u"r"));
        doc->AppendNode(r.get());
        c.build(r.get());
        const std::string saved = Saved(doc.get());
        EXPECT_EQ(saved, kHeader + LE(c.saved));
        EXPECT_EQ(Dump(Loaded(saved)->DocumentElement()), c.reloaded);
    }
}

// Every kind of name and character that XML cannot carry, put into a document through the
// factory: either the factory refuses it, or Save refuses the document and writes nothing, or
// the saved text loads back into the same tree. Never a saved text that does not load.
// Units that a literal cannot spell (unpaired surrogates).
std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

TEST_F(XmlParseTest, WhatCannotBeWrittenIsRefusedAndEverythingSavedLoads)
{
    enum Outcome { Refused, SaveFails, ReadsBackEqual };
    enum Place { ElementName, AttributeName, Target, Text, Value, Comment, CDATA, PIData };
    struct Case {
        Place place;
        std::u16string what;
        Outcome expected;
    } cases[] = {
        {ElementName, u"", Refused},
        {ElementName, u"1a", Refused},
        {ElementName, u"-a", Refused},
        {ElementName, u"a b", Refused},
        {ElementName, u"a<b", Refused},
        {ElementName, u"a&b", Refused},
        {ElementName, u"a\"", Refused},
        {ElementName, u"a/", Refused},
        {ElementName, u"a\x01", Refused},
        {ElementName, Units({u'a', 0xD800}), Refused},
        {ElementName, Units({u'a', 0xDC00, u'b'}), Refused},
        {ElementName, u"\u00B7a", Refused}, // a name character that may not start a name
        {ElementName, u"a\uFFFF", Refused},
        {ElementName, u"\U0001F600", Refused},
        {ElementName, u"\u00E9t\u00E9", ReadsBackEqual},
        {ElementName, u"\u4E16\u754C", ReadsBackEqual},
        {ElementName, u"a\u00B7b", ReadsBackEqual},
        {ElementName, u"ns:a-b.c_1", ReadsBackEqual},
        {AttributeName, u"", Refused},
        {AttributeName, u"a=b", Refused},
        {AttributeName, u"9", Refused},
        {AttributeName, u"x\x7F", Refused},
        {AttributeName, u"xml:lang", ReadsBackEqual},
        {Target, u"xml", Refused},
        {Target, u"XmL", Refused},
        {Target, u"", Refused},
        {Target, u"a b", Refused},
        {Target, u"xml-stylesheet", ReadsBackEqual},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Characters in every kind of text.
    const struct {
        std::u16string text;
        Outcome expected;
    } characters[] = {
        {u"a\x01z", SaveFails},
        {u"\x08", SaveFails},
        {u"a\x1F", SaveFails},
        {u"a\uFFFE", SaveFails},
        {u"\uFFFFa", SaveFails},
        {Units({u'a', 0xD800}), SaveFails},
        {Units({0xD800, u'a'}), SaveFails},
        {Units({u'a', 0xDC00}), SaveFails},
        {Units({0xDBFF, 0xDBFF, 0xDC00}), SaveFails},
        {u"x\t\ny", ReadsBackEqual},
        {u"\x7F\u0085\uFFFD\uE000\U0010FFFF\U0001F600", ReadsBackEqual},
    };
    for (Place place : {Text, Value, Comment, CDATA, PIData})
        for (const auto& c : characters) all.push_back({place, c.text, c.expected});
    // A CR in text and values survives as a reference; a raw one would be read as LF.
    all.push_back({Text, u"a\rb\r\nc", ReadsBackEqual});
    all.push_back({Value, u"a\rb\r\nc", ReadsBackEqual});
    // Where no reference is read, the node is written in pieces with the CRs as references
    // between them, which read back as one node; processing-instruction data cannot carry a CR
    // before a blank (a reader skips the blanks at the start of the data).
    for (Place place : {Comment, CDATA, PIData})
        for (const char16_t* text : {u"a\rb", u"\r", u"\r\ra\r", u"]]\r>?\r>", u"x\r\r\ry"})
            all.push_back({place, text, ReadsBackEqual});
    for (Place place : {Comment, CDATA}) all.push_back({place, u"a\r\nb\r \t", ReadsBackEqual});
    for (const char16_t* text : {u"a\r\nb", u"a\r b", u"\r\r\tb"}) all.push_back({PIData, text, SaveFails});

    KOSRef<KOSXMLFactoryImpl> factory(KOSXMLFactoryImpl::Create());
    for (const Case& c : all) {
        SCOPED_TRACE(testing::Message() << "place " << c.place << " text " << Show(c.what) << " units "
                                        << c.what.size());
        KOSRef<KOSXMLDocument> doc;
        KOSRef<KOSXMLElement> root;
        ASSERT_TRUE(factory->CreateDocument(doc.out()));
        const char16_t* what = c.what.c_str();
        bool made = true;
        if (c.place == ElementName) {
            made = factory->CreateElement(what, root.out());
            EXPECT_EQ(made, root.get() != nullptr);
        } else {
            ASSERT_TRUE(factory->CreateElement(u"r", root.out()));
        }
        if (made) {
            ASSERT_TRUE(doc->AppendChild(root.get()));
        }
        switch (c.place) {
        case ElementName: break;
        case AttributeName: {
            KOSRef<KOSXMLAttribute> attribute;
            made = factory->CreateAttribute(what, u"v", attribute.out());
            EXPECT_EQ(made, attribute.get() != nullptr);
            EXPECT_EQ(root->SetAttribute(what, u"v"), made) << "SetAttribute agrees with the factory";
            break;
        }
        case Target:
        case PIData: {
            KOSRef<KOSXMLProcessingInstruction> pi;
            made = c.place == Target ? factory->CreateProcessingInstruction(what, u"d", pi.out())
                                     : factory->CreateProcessingInstruction(u"t", what, pi.out());
            EXPECT_EQ(made, pi.get() != nullptr);
            if (made) {
                ASSERT_TRUE(root->AppendChild(pi.get()));
            }
            break;
        }
        case Value: ASSERT_TRUE(root->SetAttribute(u"v", what)); break;
        default: {
            KOSRef<KOSXMLCharacterData> data;
            ASSERT_TRUE(c.place == Text      ? factory->CreateTextNode(what, data.out())
                        : c.place == Comment ? factory->CreateComment(what, data.out())
                                             : factory->CreateCDATASection(what, data.out()));
            ASSERT_TRUE(root->AppendChild(data.get()));
            break;
        }
        }
        if (!made) {
            EXPECT_EQ(c.expected, Refused);
            continue;
        }
        EXPECT_NE(c.expected, Refused);
        TestStream out;
        const bool saved = doc->Save(&out);
        if (!saved) {
            EXPECT_EQ(c.expected, SaveFails);
            EXPECT_TRUE(out.written.empty()) << "a refused document writes nothing";
            continue;
        }
        EXPECT_EQ(c.expected, ReadsBackEqual);
        KOSRef<KOSXMLDocumentImpl> back(KOSXMLDocumentImpl::Create());
        TestStream in(out.written);
        ASSERT_TRUE(back->Load(&in)) << "what Save wrote loads";
        KOSRef<KOSXMLElement> again;
        ASSERT_TRUE(back->GetDocumentElement(again.out()));
        EXPECT_EQ(root->Compare(again.get()), 0) << Dump(back.get());
    }

    // Nodes made inside the library bypass the factory; Save still refuses their names.
    for (const char16_t* name : {u"", u"a b", u"1"}) {
        KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
        KOSRef<KOSXMLElementImpl> r(KOSXMLElementImpl::Create(u"r"));
        doc->AppendNode(r.get());
        Add(r.get(), KOSXMLElementImpl::Create(name));
        EXPECT_EQ(Saved(doc.get()), "");
        KOSRef<KOSXMLAttributeImpl> attribute(KOSXMLAttributeImpl::Create(name, u"v"));
        r->RemoveAllChildren();
        r->AppendNode(attribute.get());
        EXPECT_EQ(Saved(doc.get()), "");
    }
}

TEST_F(XmlParseTest, LoadSaveLoadKeepsTheTree)
{
    const std::string source =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<!-- beside the root -->\n"
        "<notebook version=\"2\" title='A &amp; B &lt;&quot;&gt;' empty=''>\n"
        "  <page id=\"1\" note=\"line1&#10;line2&#9;tab&#13;\">\n"
        "    <text font=\"Sans\">Hello, \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80 &lt;tag&gt; &amp; more\nsecond line</text>\n"
        "    <mixed>before <b>bold <i>both</i></b> after<!--c--><?keep me?>end</mixed>\n"
        "    <code><![CDATA[if (a < b && c > d) { return \"x\"; }]]></code>\n"
        "    <!-- a comment -->\n"
        "    <?page-break?>\n"
        "    <deep><d1><d2><d3 last=\"yes\"/></d2></d1></deep>\n"
        "  </page>\n"
        "  <empty></empty>\n"
        "</notebook>\n";
    KOSRef<KOSXMLDocumentImpl> first = Loaded(source);
    EXPECT_EQ(Dump(first->DocumentElement()->FirstChild()->NextSibling()->NextSibling()->NextSibling()),
              "page(@id=1,@note=line1\\nline2\\ttab\\r,"
              "text(@font=Sans,'Hello, \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80 <tag> & more\\nsecond line'),"
              "mixed('before ',b('bold ',i('both')),' after',#c,?keep me,'end'),"
              "code([if (a < b && c > d) { return \"x\"; }]),# a comment ,?page-break ,"
              "deep(d1(d2(d3(@last=yes)))))");

    const std::string saved = Saved(first.get());
    ASSERT_FALSE(saved.empty());
    KOSRef<KOSXMLDocumentImpl> second = Loaded(saved);
    EXPECT_EQ(Dump(second.get()), "doc(" + Dump(first->DocumentElement()) + ")") << "only the root is saved";
    EXPECT_EQ(first->DocumentElement()->Compare(second->DocumentElement()), 0);
    // Saving the reloaded tree writes the same bytes: nothing grows from one save to the next.
    EXPECT_EQ(Saved(second.get()), saved);
}

TEST_F(XmlParseTest, SaveReportsAFailedWrite)
{
    KOSRef<KOSXMLDocumentImpl> doc(KOSXMLDocumentImpl::Create());
    KOSRef<KOSXMLElementImpl> root(KOSXMLElementImpl::Create(u"r"));
    doc->AppendNode(root.get());
    for (int i = 0; i < 5000; ++i) {
        KOSRef<KOSXMLElementImpl> item(KOSXMLElementImpl::Create(u"item"));
        item->SetAttribute(u"n", u"value");
        root->AppendNode(item.get());
    }
    TestStream all;
    ASSERT_TRUE(doc->Save(&all));
    EXPECT_GT(all.written.size(), 100000u);
    EXPECT_LT(all.writes, 10) << "writes go out in large runs";

    for (size_t limit : {size_t{0}, size_t{2}, size_t{40000}, all.written.size() - 2}) {
        TestStream cut;
        cut.writeLimit = limit;
        EXPECT_FALSE(doc->Save(&cut)) << limit;
        EXPECT_LE(cut.written.size(), limit);
        EXPECT_EQ(cut.written, all.written.substr(0, cut.written.size()));
    }

    // The stream's own refusal (opened for reading only) is a failure too.
    KOSRef<KOSMemoryIOImpl> readOnly(KOSMemoryIOImpl::Create());
    ASSERT_TRUE(readOnly->Open(nullptr, KOS_IO_READ));
    EXPECT_FALSE(doc->Save(readOnly.get()));
}

TEST_F(XmlParseTest, DeepTreesLoadSaveAndFreeWithoutRecursion)
{
    constexpr int kDepth = 200000;
    std::string nested;
    for (int i = 0; i < kDepth; ++i) nested += "<a>";
    for (int i = 0; i < kDepth; ++i) nested += "</a>";
    KOSRef<KOSXMLDocumentImpl> doc = Loaded(nested);
    int depth = 0;
    for (const KOSXMLNodeCoreImpl* n = doc->DocumentElement(); n != nullptr; n = n->FirstChild()) ++depth;
    EXPECT_EQ(depth, kDepth);

    // Elements that hold text keep their children inline, so a deep chain of them saves in
    // linear size and reads back as the same tree.
    std::string mixed;
    for (int i = 0; i < kDepth; ++i) mixed += "<a>t";
    for (int i = 0; i < kDepth; ++i) mixed += "</a>";
    KOSRef<KOSXMLDocumentImpl> chain = Loaded(mixed);
    const std::string saved = Saved(chain.get());
    EXPECT_EQ(saved, kHeader + LE(u"\r\n" + kpl::FromUtf8(mixed)));
}

TEST_F(XmlParseTest, MutatedDocumentsEitherLoadFaithfullyOrFailCleanly)
{
    const std::string seed =
        "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1\" b='&lt;x&gt;'><!--c--><p>t &amp; u<i>v</i></p>"
        "<![CDATA[<d>]]><?pi data?><e/>\xC3\xA9&#x1F600;</r>";
    const std::string seeds[] = {seed, LE(u"\uFEFF" + kpl::FromUtf8(seed))};
    const char pieces[] = "<>/&;'\"=!?[]-#x \n\xC3\xA9\x00";
    std::mt19937 random(20240611);
    int loaded = 0;
    int failed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = seeds[round % 2];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.insert(at, 1, pieces[random() % (sizeof pieces - 1)]); break;
            case 2: bytes.erase(at, 1 + random() % 3); break;
            default: bytes.resize(at); break;
            }
        }
        KOSRef<KOSXMLDocumentImpl> doc = NonEmptyDocument();
        TestStream in(bytes);
        if (!doc->Load(&in)) {
            ++failed;
            ASSERT_EQ(doc->FirstChild(), nullptr);
            continue;
        }
        ++loaded;
        // Whatever loads saves as text that loads back into the same document element.
        ASSERT_NE(doc->DocumentElement(), nullptr);
        const std::string saved = Saved(doc.get());
        ASSERT_FALSE(saved.empty());
        KOSRef<KOSXMLDocumentImpl> again(KOSXMLDocumentImpl::Create());
        TestStream back(saved);
        ASSERT_TRUE(again->Load(&back)) << Show(kpl::FromUtf8(bytes));
        ASSERT_EQ(Dump(again->DocumentElement()), Dump(doc->DocumentElement())) << Show(kpl::FromUtf8(bytes));
    }
    // Both outcomes occur, so the property above was exercised.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

} // namespace
