// Question text cleaning: HTML of a pool's TEXT element to text runs and pictures.
#include <string>
#include <vector>

#include "QuizTestSupport.h"
#include "kdk/KDKXML.h"

namespace {

using Texts = std::vector<std::u16string>;

Texts Parse(const std::u16string& html, const KOMQuizTextTables& tables, bool* any = nullptr,
            const std::vector<KGSImage*>& pictures = {})
{
    KDKPtr<KOSList> items;
    const bool result = ParseQuestionHtml(html, tables, &items);
    EXPECT_TRUE(items.IsValid());
    EXPECT_EQ(result, items.IsValid() && !items->IsEmpty());
    if (any != nullptr) *any = result;
    return ItemTexts(items.Get(), pictures);
}

TEST(QuestionText, ExamplesOfThePoolsText)
{
    const KOMQuizTextTables tables = QuizTables();
    struct Case {
        std::u16string html;
        Texts items;
    };
    const Case cases[] = {
        {u"What is <b>2+2</b>?", {u"What is", u"2+2", u"?"}},
        {u"Tom &amp; Jerry", {u"Tom & Jerry"}},
        // One pass: a decoded "&" is text, never the start of a reference with a later ";".
        {u"Is 3 &lt; 5 &amp; 5 &gt; 3 true?", {u"Is 3 < 5 & 5 > 3 true?"}},
        {u"&amp;lt;", {u"&lt;"}},
        {u"&amp;amp;amp;amp;gt;", {u"&amp;amp;amp;gt;"}},
        // An "&" that starts no reference stays, and the scan goes on after it.
        {u"a & b &lt; c", {u"a & b < c"}},
        {u"&&amp;;", {u"&&;"}},
        // No "&#36;": an unknown reference is removed.
        {u"x &#36; y", {u"x  y"}},
        {u"a &bogus; b", {u"a  b"}},
        // A ">" outside a tag is dropped.
        {u"5 > 3", {u"5  3"}},
        // No ";" after the "&": the rest stays as it is.
        {u"AT&T wins", {u"AT&T wins"}},
        {u"a &amp;b", {u"a &b"}},
        {u"&euro;", {u"\u20AC"}},
        {u"&#8364;", {u"\u20AC"}},
        {u"&trade; x", {u"x"}},
        {u"&#8482;", {u"\u2122"}},
        {u"&#x41;", {}},
        {u"&nbsp;x&nbsp;", {u"x"}},
        {u"&#160;&apos;&#39;", {u"''"}},
        {u"a      ", {u"a"}},
        {u"\tx\u00A0 ", {u"\tx\u00A0"}},
        // Symbol font spans.
        {u"<span style=\"font-family:'Symbol'\">&#97;&#98;</span>", {u"\u03B1\u03B2"}},
        {u"&#97;&#98;", {u"ab"}},
        {u"<span style=\"font-family:'Symbol'\">&lt;a&#36;</span>&lt;", {u"a\u2203", u"<"}},
        {u"<span style=\"color:red; font-family: 'SYMBOL', serif\">&#112;</span>&#112;", {u"\u03C0", u"p"}},
        {u"<span style=\"font-family:&quot;Symbol&quot;\">&#112;</span>", {u"p"}},
        {u"<span style=\"font-family:Symbol\">&#112;</span>", {u"p"}},
        {u"<span style='font-family:'>&#112;</span>", {u"p"}},
        // A span end outside Symbol mode is plain markup; other tags keep Symbol mode.
        {u"</span><span style=\"font-family:'Symbol'\">&#97;<b>&#98;</b></span>&#97;", {u"\u03B1", u"\u03B2", u"a"}},
        // The escaped "<br>" is markup and gives nothing.
        {u"one<br>two", {u"one", u"two"}},
        // An unfinished tag is flushed as text.
        {u"a <b", {u"a", u"<b"}},
        {u"   ", {}},
        {u"", {}},
        // NULs are left out, and the run is trimmed without them.
        {std::u16string(u"a \0b \0", 6), {u"a b"}},
        {std::u16string(u"\0", 1), {}},
    };
    for (const Case& c : cases) {
        bool any = false;
        EXPECT_EQ(Parse(c.html, tables, &any), c.items) << std::string(c.html.begin(), c.html.end());
        EXPECT_EQ(any, !c.items.empty());
    }
}

TEST(QuestionText, PicturesOfTheArchiveAreItems)
{
    KOMQuizTextTables tables = QuizTables();
    KDKPtr<KGSImage> q1 = QuizPicture(4, 4), q2 = QuizPicture(2, 2);
    tables.pictures[u"q1.gif"] = q1;
    tables.pictures[u"images/q2.png"] = q2;
    const std::vector<KGSImage*> pictures = {q1.Get(), q2.Get()};
    struct Case {
        std::u16string html;
        Texts items;
    };
    const Case cases[] = {
        {u"See <img src=\"q1.gif\"> here", {u"See", u"[picture 0]", u"here"}},
        {u"<img src='q1.gif' alt=\"x\"/><img src=\"images/q2.png\"></img>", {u"[picture 0]", u"[picture 1]"}},
        {u"<img\nsrc=\"q1.gif\">", {u"[picture 0]"}},
        // Only the manifest's name as written.
        {u"<img src=\"images/q1.gif\">", {}},
        {u"<img src=\"q2.png\">", {}},
        {u"<img src=\"Q1.GIF\">", {}},
        {u"<IMG src=\"q1.gif\">", {}},
        {u"<imgx src=\"q1.gif\">", {}},
        // Not XML: unquoted.
        {u"<img src=q1.gif>", {}},
        // Text that decodes to nothing before a picture does not spoil its tag.
        {u"&nbsp;<img src=\"q1.gif\">", {u"[picture 0]"}},
        {u"&bogus;<img src=\"q1.gif\">", {u"[picture 0]"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.html, tables, nullptr, pictures), c.items) << std::string(c.html.begin(), c.html.end());
}

TEST(QuestionText, ElementTextOfThePool)
{
    struct Case {
        const char16_t* xml;
        std::u16string text;
    };
    const Case cases[] = {
        {u"<TEXT>What is &lt;b&gt;2+2&lt;/b&gt;?</TEXT>", u"What is <b>2+2</b>?"},
        {u"<TEXT>one<br/>two<p>dropped</p>three</TEXT>", u"one\ntwo\nthree"},
        {u"<TEXT>a<!-- no --><?pi no?><b>b<i>c</i></b><![CDATA[<d>]]>e</TEXT>", u"abc<d>e"},
        {u"<TEXT x=\"attribute\"/>", u""},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSXMLDocument> document;
        ASSERT_TRUE(KDKXMLFromString(c.xml, &document));
        KDKPtr<KOSXMLElement> element;
        ASSERT_TRUE(document->GetDocumentElement(&element));
        EXPECT_EQ(GetElementText(element.Get()), c.text);
    }
    // Deep markup is walked without recursion.
    std::u16string deep;
    for (int i = 0; i < 20000; ++i) deep += u"<b>";
    deep += u"x";
    for (int i = 0; i < 20000; ++i) deep += u"</b>";
    KDKPtr<KOSXMLDocument> document;
    if (KDKXMLFromString((u"<TEXT>" + deep + u"</TEXT>").c_str(), &document)) {
        KDKPtr<KOSXMLElement> element;
        ASSERT_TRUE(document->GetDocumentElement(&element));
        EXPECT_EQ(GetElementText(element.Get()), u"x");
    }
}

TEST(QuestionText, LongHostileTextsStayLinear)
{
    const KOMQuizTextTables tables = QuizTables();
    // 10 MB of one reference chain: "&amp;amp;amp;...;lt;" loses its first "amp;" only.
    std::u16string chain = u"&amp;";
    chain.reserve(10'000'010);
    while (chain.size() < 10'000'000) chain += u"amp;";
    chain += u"lt;";
    EXPECT_EQ(Parse(chain, tables), Texts{u"&" + chain.substr(5)});

    // Many unknown references, each followed by an "&" that starts none and stays.
    std::u16string mixed;
    for (int i = 0; i < 500000; ++i) mixed += u"&x;&";
    EXPECT_EQ(DecodeEntities(tables.entities, mixed), std::u16string(500000, u'&'));
    std::u16string open = u"&" + std::u16string(5'000'000, u'a');
    EXPECT_EQ(DecodeEntities(tables.entities, open).size(), open.size());

    // A tag that never ends, and a million short tags.
    EXPECT_EQ(Parse(u"<" + std::u16string(5'000'000, u'b'), tables).at(0).size(), 5'000'001u);
    std::u16string tags;
    for (int i = 0; i < 1'000'000; ++i) tags += u"<i>";
    tags += u"x";
    EXPECT_EQ(Parse(tags, tables), Texts{u"x"});
}

TEST(QuestionText, TrimAndFlush)
{
    EXPECT_EQ(TrimSpaces(u"  a b  "), u"a b");
    EXPECT_EQ(TrimSpaces(u"      "), u"");
    EXPECT_EQ(TrimSpaces(u"a      "), u"a");
    const KOMQuizTextTables tables = QuizTables();
    KDKPtr<KOSList> items;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&items));
    std::u16string buffer = u" &nbsp; ";
    FlushTextRun(tables, items.Get(), buffer, false);
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(items->IsEmpty());
    buffer = u"&#65;";
    FlushTextRun(tables, items.Get(), buffer, true);
    EXPECT_EQ(ItemTexts(items.Get()), Texts{u"\u0391"});
    EXPECT_TRUE(IsSpanEnd(u"</span/>"));
    EXPECT_FALSE(IsSpanEnd(u"<b/>"));
}

}  // namespace
