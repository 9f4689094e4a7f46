// objects.xml read while it arrives: the page cut made piece by piece, and pages made while the
// text is still being read against the same text read at once.
#include <gtest/gtest.h>
#include <sched.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/serializer/KOMInkPages.h"
#include "../src/serializer/KOMInkText.h"
#include "../bench/BenchNotebook.h"
#include "InkTest.h"
#include "kom/KOMTextObject.h"

namespace {

using namespace kom_ink;

TEST(InkPageScanner, TextInPiecesIsCutAsTheWholeTextIs)
{
    const std::string pages = "<OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>";
    const std::string texts[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?><!-- <DOCUMENT> -->\n<OBJECTS><DOCUMENT>"
        R"(<PAGE A="1>2" B='x"/>'><LAYER><!-- <PAGE> --><![CDATA[</PAGE>]]></LAYER></PAGE><PAGE/><METADATA/>)"
        "<PAGE\n>\n<?pi </PAGE> ?></PAGE></DOCUMENT><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>",
        pages,
        "<OBJECTS><DOCUMENT><PAGE/></DOCUMENT></OBJECTS>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>",
        "<!DOCTYPE OBJECTS><OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE></DOCUMENT></OBJECTS>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS></X>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE A=\"1/></DOCUMENT></OBJECTS>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE/><!-- </DOCUMENT></OBJECTS>",
        "<OBJECTS><GROUP><PAGE/><PAGE/></GROUP></OBJECTS>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS><!",
        "\xFF\xFE" + pages,
        "\xFE\xFF" + pages,
        "<",
        "",
    };
    for (const std::string& text : texts) {
        PageSplit whole;
        const bool splits = SplitPages(text, whole);
        for (size_t piece : {1, 2, 3, 8, 9, 10, 64}) {
            PageScanner scanner;
            bool going = true;
            for (size_t end = piece; going && end < text.size(); end += piece)
                going = scanner.Scan(std::string_view(text).substr(0, end), false);
            PageSplit split;
            const bool ok = going && scanner.Scan(text, true) && scanner.Finish(text, split);
            ASSERT_EQ(ok, splits) << text << " in pieces of " << piece;
            EXPECT_EQ(split.pages, whole.pages) << text << " in pieces of " << piece;
            EXPECT_EQ(split.skeleton, whole.skeleton) << text << " in pieces of " << piece;
        }
    }
}

TEST(InkPageScanner, APageIsKnownOnceItsEndHasArrivedAndOnePageIsEnoughWhenAskedFor)
{
    const std::string head = "<OBJECTS><DOCUMENT>";
    const std::string page = "<PAGE X=\"1\"><LAYER><INK POINTS=\"1,2\"/></LAYER></PAGE>";
    PageScanner scanner(1);
    ASSERT_TRUE(scanner.Scan(head + page.substr(0, page.size() - 1), false));
    EXPECT_TRUE(scanner.Pages().empty());
    ASSERT_TRUE(scanner.Scan(head + page + "\n<PAGE", false));
    ASSERT_EQ(scanner.Pages().size(), 1u);
    EXPECT_EQ(scanner.Pages()[0], std::make_pair(head.size(), page.size()));

    const std::string text = head + page + "</DOCUMENT></OBJECTS>";
    PageScanner single(1), pair;
    PageSplit split;
    EXPECT_TRUE(single.Scan(text, true) && single.Finish(text, split));
    EXPECT_EQ(split.skeleton, head + "<PAGE/></DOCUMENT></OBJECTS>");
    EXPECT_FALSE(pair.Scan(text, true)) << "by default a single page is read whole";
}

// A text stream that announces a size of its choosing, or none.
class AnnouncingStream final : public KOSIO {
public:
    AnnouncingStream(std::string_view text, bool tells, uint32_t announced)
        : m_inner(text), m_tells(tells), m_announced(announced)
    {
    }
    uint32_t AddRef() override { return m_inner.AddRef(); }
    uint32_t Release() override { return m_inner.Release(); }
    bool QueryInterface(const GUID* id, void** out) override { return m_inner.QueryInterface(id, out); }
    bool GetName(KOSString** out) override { return m_inner.GetName(out); }
    uint32_t GetMode() override { return m_inner.GetMode(); }
    bool Open(const char16_t* name, uint32_t mode) override { return m_inner.Open(name, mode); }
    bool Close() override { return m_inner.Close(); }
    bool IsOpen() override { return m_inner.IsOpen(); }
    bool SetTimeout(uint32_t t) override { return m_inner.SetTimeout(t); }
    bool GetTimeout(uint32_t* t) override { return m_inner.GetTimeout(t); }
    bool Read(void* b, uint32_t s, uint32_t c, uint32_t* done) override { return m_inner.Read(b, s, c, done); }
    bool Write(const void* b, uint32_t s, uint32_t c, uint32_t* done) override { return m_inner.Write(b, s, c, done); }
    bool SeekForward(uint32_t bytes, uint32_t* at) override { return m_inner.SeekForward(bytes, at); }
    bool SeekBackward(uint32_t bytes, uint32_t* at) override { return m_inner.SeekBackward(bytes, at); }
    bool GetPosition(uint32_t* at) override { return m_inner.GetPosition(at); }
    bool SetPosition(uint32_t at) override { return m_inner.SetPosition(at); }
    bool Flush() override { return m_inner.Flush(); }
    bool GetSize(uint32_t* size) override
    {
        if (!m_tells) return false;
        *size = m_announced;
        return true;
    }
    uint32_t GetLastError() override { return m_inner.GetLastError(); }

private:
    TextStream m_inner;
    bool m_tells;
    uint32_t m_announced;
};

class InkPipelineTest : public InkTest {
protected:
    // The load result and the document's objects.xml again, for each way the stream may announce
    // its size: exactly, too little, too much, nothing.
    std::vector<std::pair<uint32_t, std::string>> ReadEveryWay(const std::string& text)
    {
        const auto size = static_cast<uint32_t>(text.size());
        const std::pair<bool, uint32_t> ways[] = {{true, size}, {true, size / 3 + 1}, {true, size * 2}, {false, 0}};
        std::vector<std::pair<uint32_t, std::string>> out;
        for (auto [tells, announced] : ways) {
            AnnouncingStream stream(text, tells, announced);
            KDKPtr<KOMDocumentObject> document;
            const uint32_t result = KOMInkSerializerImpl::ReadObjectsXml(&stream, &document);
            out.emplace_back(result, result == 0 ? Xml(document.Get()) : std::string());
        }
        return out;
    }

    static std::string Page(int i)
    {
        std::string page = "<PAGE X=\"0\" Y=\"0\" WIDTH=\"" + std::to_string(700 + i) +
                           "\" HEIGHT=\"500\" FILLCOLOR=\"0xFFFFFFFF\" BACKGROUNDMODE=\"0xFFFFFFFF\" CURRENTLAYER=\"0\">"
                           "<METADATA><ITEM NAME=\"NAME\" TYPE=\"STRING\" VALUE=\"a &amp; b " +
                           std::to_string(i) + "\"/></METADATA><LAYER>";
        for (int s = 0; s < 20; ++s)
            page += "<INK X=\"1\" Y=\"2\" WIDTH=\"3\" HEIGHT=\"4\" STROKESTYLE=\"1\" POINTS=\"1,2 " + std::to_string(s) +
                    ",4.5 6,7\" TIMES=\"0 8 9\"/>";
        return page + "</LAYER></PAGE>\n";
    }
};

TEST_F(InkPipelineTest, EveryWayOfAnnouncingTheSizeGivesTheSameResultAndObjects)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OBJECTS VERSION=\"4.0.0.0\">"
                             "<DOCUMENT CURRENTPAGE=\"2\"><METADATA><ITEM NAME=\"K\" TYPE=\"STRING\" VALUE=\"v\"/></METADATA>";
    std::string pages;
    for (int i = 0; i < 9; ++i) pages += Page(i);
    const std::string tail = "</DOCUMENT></OBJECTS>";
    struct Case {
        std::string text;
        uint32_t result;
        const char* what;
    } cases[] = {
        {head + pages + tail, 0, "pages"},
        {head + Page(0) + tail, 0, "one page"},
        {head + tail, 0, "no page"},
        {"<OBJECTS VERSION=\"5.0.0.0\"><DOCUMENT>" + pages + tail, 5, "newer version"},
        {"<OBJECTS VERSION=\"x\"><DOCUMENT>" + pages + tail, 4, "malformed version"},
        {"<NOTEBOOK><DOCUMENT>" + pages + "</DOCUMENT></NOTEBOOK>", 4, "another root"},
        {head + pages + "<PAGE><LAYER></PAGE></LAYER>" + tail, 4, "a page not well formed"},
        {head + pages + "<PAGE A=\"&undeclared;\"/>" + tail, 4, "an undeclared entity in a page"},
        {head + pages + tail + "<OBJECTS/>", 4, "a second root after the pages"},
        {head + pages + "</DOCUMENT>", 4, "text ends early"},
        {head + pages + "<PAGE>\xC3</PAGE>" + tail, 4, "bad UTF-8 in a page"},
        {"<!DOCTYPE OBJECTS [<!ENTITY e \"x\">]>" + head.substr(head.find("<OBJECTS")) + pages + tail, 4,
         "an entity declaration"},
    };
    for (const Case& c : cases) {
        const auto ways = ReadEveryWay(c.text);
        for (size_t w = 0; w < ways.size(); ++w) {
            EXPECT_EQ(ways[w].first, c.result) << c.what << ", way " << w;
            EXPECT_EQ(ways[w].second, ways[0].second) << c.what << ", way " << w;
        }
    }
    // What the pages hold comes back whole.
    const auto read = ReadEveryWay(head + pages + tail);
    EXPECT_NE(read[0].second.find("VALUE=\"a &amp; b 8\""), std::string::npos);
    EXPECT_NE(read[0].second.find("TIMES=\"0 8 9\""), std::string::npos);
    EXPECT_NE(read[0].second.find("<DOCUMENT CURRENTPAGE=\"2\">"), std::string::npos);
}

TEST_F(InkPipelineTest, LinksToPagesByNumberOrNameDeepInTheLastPageBecomeIdLinks)
{
    // The links sit only in a group on the last page, which is made on another thread while the
    // text is read (when the stream tells its size) or after it.
    auto linked = [](const char* link) {
        return std::string("<RECTANGLE X=\"1\" Y=\"1\" WIDTH=\"5\" HEIGHT=\"5\"><METADATA><ITEM NAME=\"HYPERLINK\" "
                           "TYPE=\"STRING\" VALUE=\"") +
               link + "\"/></METADATA></RECTANGLE>";
    };
    std::string text = "<OBJECTS VERSION=\"4.0.0.0\"><DOCUMENT>";
    for (int i = 0; i < 5; ++i) text += Page(i);
    text += "<PAGE WIDTH=\"700\" HEIGHT=\"500\"><LAYER><GROUP X=\"1\" Y=\"1\" WIDTH=\"9\" HEIGHT=\"9\">" +
            linked("page://1") + linked("page://&quot;a &amp; b 3&quot;") + linked("https://example.org/1") +
            linked("page://9") + "</GROUP></LAYER></PAGE></DOCUMENT></OBJECTS>";
    auto link = [](KOMObject* object) {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSString> string;
        if (object == nullptr || !object->GetMetaData(u"HYPERLINK", &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&string)))
            return std::string("<none>");
        return ToUtf8(string->GetBuffer());
    };
    auto idLink = [](KOMObject* page) {
        char text[32];
        std::snprintf(text, sizeof text, "page://0x%X", page->GetId());
        return std::string(text);
    };
    const std::pair<bool, uint32_t> ways[] = {{true, static_cast<uint32_t>(text.size())}, {false, 0}};
    for (auto [tells, announced] : ways) {
        AnnouncingStream stream(text, tells, announced);
        KDKPtr<KOMDocumentObject> document;
        ASSERT_EQ(KOMInkSerializerImpl::ReadObjectsXml(&stream, &document), 0u) << tells;
        auto last = Child<KOMObject>(document.Get(), 5, IID_KOMObject);
        auto group = Child<KOMObject>(Child<KOMObject>(last.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMObject);
        ASSERT_TRUE(group.IsValid()) << tells;
        EXPECT_EQ(link(Child<KOMObject>(group.Get(), 0, IID_KOMObject).Get()),
                  idLink(Child<KOMObject>(document.Get(), 1, IID_KOMObject).Get()))
            << tells;
        EXPECT_EQ(link(Child<KOMObject>(group.Get(), 1, IID_KOMObject).Get()),
                  idLink(Child<KOMObject>(document.Get(), 3, IID_KOMObject).Get()))
            << "by name; " << tells;
        EXPECT_EQ(link(Child<KOMObject>(group.Get(), 2, IID_KOMObject).Get()), "https://example.org/1") << tells;
        EXPECT_EQ(link(Child<KOMObject>(group.Get(), 3, IID_KOMObject).Get()), "page://9") << "no such page; " << tells;
    }
}

TEST_F(InkPipelineTest, TheFirstPagesOutlinesMadeWhileTheTextIsReadAreThoseMadeWhenAskedFor)
{
    // Two pages of 500 strokes, half of them brush strokes, whose outlines take the longest.
    std::string text;
    ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(MakeBenchNotebook(factory.Get(), 2).Get(), text));
    // The bounds of the first page's strokes: made while the text is read (the stream tells its
    // size), or only now, when asked for (it does not).
    auto bounds = [&](bool tells) {
        std::vector<KOSRECT> out;
        AnnouncingStream stream(text, tells, static_cast<uint32_t>(text.size()));
        KDKPtr<KOMDocumentObject> document;
        EXPECT_EQ(KOMInkSerializerImpl::ReadObjectsXml(&stream, &document), 0u);
        auto layer = Child<KOMGroupObject>(Child<KOMObject>(document.Get(), 0, IID_KOMObject).Get(), 0,
                                           IID_KOMGroupObject);
        for (uint32_t i = 0; layer.IsValid() && i < layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> stroke;
            KOSRECT r{};
            if (layer->GetChild(i, &stroke) && stroke.IsValid()) out.push_back(*stroke->GetBoundingRect(&r));
        }
        return out;
    };
    const auto made = bounds(true), asked = bounds(false);
    ASSERT_EQ(made.size(), 500u);
    ASSERT_EQ(asked.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].left, asked[i].left) << i;
        EXPECT_EQ(made[i].top, asked[i].top) << i;
        EXPECT_EQ(made[i].right, asked[i].right) << i;
        EXPECT_EQ(made[i].bottom, asked[i].bottom) << i;
        EXPECT_GT(made[i].right, made[i].left) << i;
    }
}

// Narrows the calling thread to one core (the one it runs on) for its lifetime.
class OneCore {
public:
    OneCore()
    {
        m_ok = sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        const int cpu = sched_getcpu();
        CPU_SET(cpu < 0 ? 0 : cpu, &one);
        m_ok = m_ok && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    bool Ok() const { return m_ok; }

private:
    cpu_set_t m_saved{};
    bool m_ok = false;
};

TEST_F(InkPipelineTest, OnOneUsableCoreTheWorkStaysOnTheCallersThreadAndReadsTheSame)
{
    std::string text = "<OBJECTS VERSION=\"4.0.0.0\"><DOCUMENT>";
    for (int i = 0; i < 6; ++i) text += Page(i);
    text += "</DOCUMENT></OBJECTS>";
    const auto wide = ReadEveryWay(text);
    const unsigned all = kpl::UsableCores();
    EXPECT_GE(all, 1u);

    OneCore narrowed;
    ASSERT_TRUE(narrowed.Ok());
    EXPECT_EQ(kpl::UsableCores(), 1u);
    std::mutex lock;
    std::set<std::thread::id> threads;
    size_t items = 0;
    EXPECT_TRUE(ParallelFor(16, [&](size_t) {
        std::lock_guard<std::mutex> held(lock);
        threads.insert(std::this_thread::get_id());
        ++items;
    }));
    EXPECT_EQ(items, 16u);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    const auto narrow = ReadEveryWay(text);
    ASSERT_EQ(narrow.size(), wide.size());
    for (size_t w = 0; w < wide.size(); ++w) {
        EXPECT_EQ(narrow[w].first, 0u) << "way " << w;
        EXPECT_EQ(narrow[w].second, wide[w].second) << "way " << w;
    }
}

TEST_F(InkPipelineTest, PagesMadeWhileTheTextIsInflatedReadTheirEntriesAfterIt)
{
    // Enough pages and points that objects.xml arrives in many pieces, each page with a text of
    // its own to read from the package.
    KDKPtr<KOSList> pageList;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&pageList));
    for (int p = 0; p < 24; ++p) {
        KDKPtr<KOSList> objects;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&objects));
        KDKPtr<KOMObject> o;
        ASSERT_TRUE(factory->CreateRotatedText(10, 10, 200, 60, 0, 1, 0xFF000000, 0, 0, 255,
                                               (u"{\\rtf1 page " + ToUtf16(std::to_string(p)) + u"}").c_str(), &o));
        objects->AddTail(o.Get());
        for (int s = 0; s < 40; ++s) {
            std::vector<KOS_POINTF> points;
            for (int i = 0; i < 100; ++i) points.push_back({static_cast<float>(i * 1.25 + s), static_cast<float>(p + s * 0.5)});
            KDKPtr<KOMObject> stroke;
            ASSERT_TRUE(factory->CreateStroke(points.data(), 100, 2, 0xFF000000, 255, KOM_STROKE_INK, nullptr, &stroke));
            objects->AddTail(stroke.Get());
        }
        KDKPtr<KOMLayerObject> layer;
        ASSERT_TRUE(factory->CreateLayer(objects.Get(), &layer));
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
        pageList->AddTail(page.Get());
    }
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(factory->CreateDocument(pageList.Get(), &document));
    const auto path = dir / "texts.ink";
    ASSERT_EQ(SaveTo(document.Get(), path), 0u);

    // The same package read without the pipeline: objects.xml from a stream that tells no size.
    std::string expected;
    {
        std::string text;
        ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(document.Get(), text));
        ASSERT_GT(text.size(), size_t{1} << 20); // several pieces of what is inflated at a time
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(path).c_str(), KOS_IO_READ));
        AnnouncingStream stream(text, false, 0);
        KDKPtr<KOMDocumentObject> plain;
        ASSERT_EQ(KOMInkSerializerImpl::ReadObjectsXml(&stream, &plain, zip.Get()), 0u);
        zip->Close();
        expected = Xml(plain.Get());
        ASSERT_NE(expected.find("<TEXT "), std::string::npos);
    }
    for (int round = 0; round < 3; ++round) {
        KDKPtr<KOMDocumentObject> loaded;
        ASSERT_EQ(LoadFrom(path, loaded), 0u);
        EXPECT_EQ(Xml(loaded.Get()), expected);
        auto layer = Child<KOMObject>(Child<KOMObject>(loaded.Get(), 23, IID_KOMObject).Get(), 0, IID_KOMObject);
        auto text = Child<KOMTextObject>(layer.Get(), 0, IID_KOMTextObject);
        ASSERT_TRUE(text.IsValid());
    }
}

} // namespace
