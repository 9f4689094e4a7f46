// The limits a notebook is read within, and that the writer keeps them: what the writer counts
// is what the reader counts, the reader's limits grow with the package, and a save the reader
// would refuse fails and leaves the previous notebook.
#include <algorithm>
#include <functional>

#include "../bench/BenchNotebook.h"
#include "../src/serializer/KOMInkPages.h"
#include "InkTest.h"
#include "krtf/RtfLayout.h"
#include "RecordingLog.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSDebug.h"
#include "kos/KOSEvent.h"

namespace fs = std::filesystem;
using kom_ink::WrittenTree;

namespace {

class InkLimitsTest : public InkTest {
protected:
    KDKPtr<KOMObject> Rectangle()
    {
        KOMObject* o = nullptr;
        EXPECT_TRUE(factory->CreateRectangle(0, 0, 5, 5, 1, 0xFF000000, 0, 0, 255, &o));
        KDKPtr<KOMObject> p;
        p.Attach(o);
        return p;
    }
    // `levels` groups nested in each other around a rectangle.
    KDKPtr<KOMObject> NestedGroup(int levels)
    {
        KDKPtr<KOMObject> inner = Rectangle();
        for (int i = 0; i < levels; ++i) {
            KOMGroupObject* g = nullptr;
            EXPECT_TRUE(factory->CreateGroupFromList(List({inner.Get(), Rectangle().Get()}).Get(), &g));
            inner.Attach(g);
        }
        return inner;
    }
    // A document of one page holding those groups.
    KDKPtr<KOMDocumentObject> Nested(int levels) { return Document({NestedGroup(levels).Get()}); }
    KDKPtr<KOMDocumentObject> Document(std::vector<KOMObject*> objects)
    {
        KDKPtr<KOSList> children;
        KDKObjectFactory->CreateList(&children);
        for (KOMObject* object : objects) children->AddTail(object);
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(children.Get(), &layer));
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(List({page.Get()}).Get(), &document));
        return document;
    }
    // The reader's verdict on objects.xml as it stands (no package).
    static uint32_t Read(const std::string& text)
    {
        kom_ink::TextStream stream(text);
        KOMDocumentObject* document = nullptr;
        const uint32_t result = KOMInkSerializerImpl::ReadObjectsXml(&stream, &document);
        if (document != nullptr) document->Release();
        return result;
    }
    static void Walk(const kom_ink::Node& node, uint32_t depth, WrittenTree& seen)
    {
        seen.depth = std::max(seen.depth, depth);
        seen.mostAttributes = std::max(seen.mostAttributes, static_cast<uint32_t>(node.attrs.size()));
        for (const auto& child : node.children) Walk(*child, depth + 1, seen);
    }
};

// The writer's count of a notebook of every kind is the reader's, to the element: the reader
// takes it with limits of exactly that count and refuses it with one less of any of them.
TEST_F(InkLimitsTest, TheWriterCountsWhatTheReaderCounts)
{
    // Objects with text, escapes, base64 values and numbers of every kind.
    KOMObject* o = nullptr;
    ASSERT_TRUE(factory->CreateRotatedText(400, 100, 700, 160, 10, 1, 0xFF000000, 0, 0xFFFFFFFF, 255,
                                           u"{\\rtf1 Hello \\b w\u00f6rld\\b0}", &o));
    KDKPtr<KOMObject> text;
    text.Attach(o);
    KDKPtr<KOMObject> tagged = Rectangle();
    KDKPtr<KOSString> value;
    KDKObjectFactory->CreateString(u"a=1&b=\"2\" <\u00e5>", &value);
    tagged->SetMetaData(u"HYPERLINK", value.Get(), 3);
    KDKObjectFactory->CreateString(u"tab\there\x0001", &value);
    tagged->SetMetaData(u"CONTROL", value.Get(), 3);
    const KOS_POINTF points[] = {{1.5f, 2.25f}, {40.125f, 30.0f}, {80.0f, -12.0f}};
    ASSERT_TRUE(factory->CreateStroke(points, 3, 4.0f, 0xFF112233, 200, KOM_STROKE_INK, nullptr, &o));
    KDKPtr<KOMObject> stroke;
    stroke.Attach(o);
    auto document = Document({text.Get(), tagged.Get(), stroke.Get(), NestedGroup(3).Get()});

    std::string xml;
    WrittenTree written;
    ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(document.Get(), xml, nullptr, &written));
    EXPECT_EQ(written.bytes, xml.size());
    EXPECT_EQ(written.pages, 1u);

    // Through the scanner and through the XML parser alike.
    KDKPtr<KOSXMLParser> parser;
    ASSERT_TRUE(KDKXMLFactory->CreateParser(&parser));
    const std::function<bool(std::unique_ptr<kom_ink::Node>&, uint64_t*, kom_ink::TreeBudget*)> readers[] = {
        [&](auto& root, uint64_t* elements, kom_ink::TreeBudget* budget) {
            return kom_ink::ScanTree(xml, root, 0, elements, budget);
        },
        [&](auto& root, uint64_t* elements, kom_ink::TreeBudget* budget) {
            kom_ink::TextStream stream(xml);
            return kom_ink::ParseTree(parser.Get(), &stream, root, 0, elements, budget);
        }};
    for (const auto& read : readers) {
        std::unique_ptr<kom_ink::Node> root;
        uint64_t elements = 0;
        kom_ink::TreeBudget exact({written.elements, written.attributes, written.attributeBytes});
        ASSERT_TRUE(read(root, &elements, &exact));
        EXPECT_EQ(elements, written.elements);
        WrittenTree seen;
        Walk(*root, 1, seen);
        EXPECT_EQ(seen.depth, written.depth);
        EXPECT_EQ(seen.mostAttributes, written.mostAttributes);
        for (int less = 0; less < 3; ++less) {
            kom_ink::TreeBudget budget({written.elements - (less == 0), written.attributes - (less == 1),
                                        written.attributeBytes - (less == 2)});
            root.reset();
            EXPECT_FALSE(read(root, nullptr, &budget)) << "one less of limit " << less;
            EXPECT_TRUE(budget.Exceeded());
        }
    }
}

// Each limit the writer checks, at its edge and one beyond it.
TEST(InkLimits, TheWriterRefusesExactlyWhatPassesALimit)
{
    constexpr uint64_t MiB = uint64_t{1} << 20;
    // A package of 10 MiB: the reader takes 320 MiB out of it; objects.xml of 64 MiB has
    // 1,048,576 elements and 4,194,304 attributes.
    constexpr uint64_t package = 10 * MiB, text = 64 * MiB;
    WrittenTree base;
    base.bytes = text;
    base.elements = 1000;
    base.pages = 10;
    base.attributes = 1000;
    base.attributeBytes = 1000;
    base.depth = 8;
    base.mostAttributes = 12;
    using Entries = std::vector<std::pair<std::u16string, uint64_t>>;
    struct Case {
        const char* what;
        std::function<void(WrittenTree&, Entries&, uint64_t&)> atEdge, beyond;
    };
    const Case cases[] = {
        {"depth", [](auto& t, auto&, auto&) { t.depth = 128; }, [](auto& t, auto&, auto&) { t.depth = 129; }},
        {"attributes of one element", [](auto& t, auto&, auto&) { t.mostAttributes = 256; },
         [](auto& t, auto&, auto&) { t.mostAttributes = 257; }},
        {"elements with their pages", [](auto& t, auto&, auto&) { t.elements = text / 64 - t.pages; },
         [](auto& t, auto&, auto&) { t.elements = text / 64 - t.pages + 1; }},
        {"elements of a small text", [](auto& t, auto&, auto&) { t.bytes = 1000, t.elements = 500'000 - t.pages; },
         [](auto& t, auto&, auto&) { t.bytes = 1000, t.elements = 500'001 - t.pages; }},
        {"attributes", [](auto& t, auto&, auto&) { t.attributes = text / 16; },
         [](auto& t, auto&, auto&) { t.attributes = text / 16 + 1; }},
        {"attribute bytes", [](auto& t, auto&, auto&) { t.attributeBytes = 512 * MiB; },
         [](auto& t, auto&, auto&) { t.attributeBytes = 512 * MiB + 1; }},
        {"objects.xml within the package's share", [](auto& t, auto&, auto&) { t.bytes = 320 * MiB; },
         [](auto& t, auto&, auto&) { t.bytes = 320 * MiB + 1; }},
        {"objects.xml of a small package", [](auto& t, auto&, auto& p) { p = 1000, t.bytes = 32 * MiB; },
         [](auto& t, auto&, auto& p) { p = 1000, t.bytes = 32 * MiB + 1; }},
        {"objects.xml of a huge package", [](auto& t, auto&, auto& p) { p = 100'000 * MiB, t.bytes = 1024 * MiB; },
         [](auto& t, auto&, auto& p) { p = 100'000 * MiB, t.bytes = 1024 * MiB + 1; }},
        {"a picture", [](auto&, auto& e, auto&) { e = {{u"images/image1.png", 256 * MiB}}; },
         [](auto&, auto& e, auto&) { e = {{u"images/image1.png", 256 * MiB + 1}}; }},
        {"a text", [](auto&, auto& e, auto&) { e = {{u"texts/text1.rtf", 64 * MiB}}; },
         [](auto&, auto& e, auto&) { e = {{u"texts/text1.rtf", 64 * MiB + 1}}; }},
        {"an attachment file", [](auto&, auto& e, auto& p) { p = 40 * MiB, e = {{u"attachments/1/a.bin", 1024 * MiB}}; },
         [](auto&, auto& e, auto& p) { p = 40 * MiB, e = {{u"attachments/1/a.bin", 1024 * MiB + 1}}; }},
        {"everything taken out",
         [](auto&, auto& e, auto&) { e = {{u"clips/clip1.wav", 200 * MiB}, {u"attachments/1/a", 56 * MiB}}; },
         [](auto&, auto& e, auto&) { e = {{u"clips/clip1.wav", 200 * MiB}, {u"attachments/1/a", 56 * MiB + 1}}; }},
    };
    EXPECT_EQ(KOMInkSerializerImpl::BeyondReaderLimits(base, {}, package), nullptr);
    for (const Case& c : cases) {
        WrittenTree tree = base;
        Entries entries;
        uint64_t size = package;
        c.atEdge(tree, entries, size);
        EXPECT_EQ(KOMInkSerializerImpl::BeyondReaderLimits(tree, entries, size), nullptr) << c.what;
        tree = base;
        entries.clear();
        size = package;
        c.beyond(tree, entries, size);
        EXPECT_NE(KOMInkSerializerImpl::BeyondReaderLimits(tree, entries, size), nullptr) << c.what;
    }
}

// The reader's element limit grows with the text its package declares: one element for every
// 64 bytes above the floor. A package of stored (not deflated) text, whose own size lets the
// load take all of it.
TEST_F(InkLimitsTest, TheReadersElementLimitGrowsWithTheText)
{
    constexpr size_t kElements = 600'000;
    // OBJECTS, DOCUMENT, the page counted twice and its layer.
    constexpr size_t kCounted = kElements + 5;
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">)"
                             R"(<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" CURRENTLAYER="0"><LAYER>)";
    const std::string tail = "</LAYER></PAGE></DOCUMENT></OBJECTS>";
    for (const size_t size : {kCounted * 64, kCounted * 64 - 1}) {
        std::string xml = head;
        xml.reserve(size);
        for (size_t i = 0; i < kElements; ++i) xml += "<a/>";
        xml.append(size - xml.size() - tail.size(), ' ');
        xml += tail;
        ASSERT_EQ(xml.size(), size);
        const fs::path path = dir / "elements.ink";
        {
            KDKPtr<KOSZipFileIO> zip;
            ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
            ASSERT_TRUE(zip->Open(U16(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
            ASSERT_TRUE(zip->SetCompressionLevel(0));
            ASSERT_TRUE(zip->OpenEntry(u"objects.xml"));
            ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr));
            ASSERT_TRUE(zip->CloseEntry());
            ASSERT_TRUE(zip->Close());
        }
        KDKPtr<KOMDocumentObject> loaded;
        EXPECT_EQ(LoadFrom(path, loaded), size == kCounted * 64 ? 0u : 4u) << size << " bytes";
    }
}

// Groups nested ever deeper: the first save the writer refuses is of a tree the reader refuses
// too, the one before it opens, and the refused save keeps the previous notebook.
TEST_F(InkLimitsTest, ASaveTheReaderWouldRefuseFailsAndKeepsThePreviousNotebook)
{
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    KDKDebug = log.Get();
    const fs::path target = dir / "nested.ink";
    int refused = 0;
    for (int levels = 100; levels <= 200 && refused == 0; ++levels) {
        const std::string before = fs::exists(target) ? ReadFile(target) : std::string();
        if (SaveTo(Nested(levels).Get(), target) == 0) {
            KDKPtr<KOMDocumentObject> loaded;
            ASSERT_EQ(LoadFrom(target, loaded), 0u) << levels << " levels saved and not opened";
            continue;
        }
        refused = levels;
        EXPECT_EQ(ReadFile(target), before) << "the previous notebook stays";
        std::string xml;
        ASSERT_TRUE(KOMInkSerializerImpl::WriteObjectsXml(Nested(levels).Get(), xml));
        EXPECT_EQ(Read(xml), 4u) << "the reader refuses what the writer refused";
    }
    EXPECT_GT(refused, 100) << "no save was refused";
    bool logged = false;
    for (const auto& entry : log->entries) logged = logged || entry.text.find("nested deeper") != std::string::npos;
    EXPECT_TRUE(logged);
    KDKDebug.Release();
}

// A save counts the text of its point lists, which most of a notebook's text is and which is
// written apart from the rest of it: one stroke of points that all lie at one place packs into
// far less than the 32 MiB the reader takes at least; a million of them (32.0 MB of text)
// save, 1.1 million (35.2 MB) are refused as more than the reader takes.
TEST_F(InkLimitsTest, APointListsTextCountsAgainstWhatTheReaderTakes)
{
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    KDKDebug = log.Get();
    const fs::path target = dir / "points.ink";
    auto notebook = [&](uint32_t count) {
        const std::vector<KOS_POINTF> points(count, KOS_POINTF{-1234567, -1234567}); // 32 characters
        KOMObject* o = nullptr;
        EXPECT_TRUE(factory->CreateStroke(points.data(), count, 2, 0xFF000000, 255, KOM_STROKE_INK, nullptr, &o));
        KDKPtr<KOMObject> stroke;
        stroke.Attach(o);
        return Document({stroke.Get()});
    };
    ASSERT_EQ(SaveTo(notebook(1'000'000).Get(), target), 0u);
    EXPECT_LT(fs::file_size(target), std::uintmax_t{1} << 20);
    const std::string saved = ReadFile(target);

    EXPECT_NE(SaveTo(notebook(1'100'000).Get(), target), 0u);
    EXPECT_TRUE(ReadFile(target) == saved) << "the previous notebook stays";
    bool logged = false;
    for (const auto& entry : log->entries) logged = logged || entry.text.find("larger than the reader") != std::string::npos;
    EXPECT_TRUE(logged);
    KDKDebug.Release();
}

// A thousand pages of 500 strokes of 20 points, as the writer writes them, open again.
TEST_F(InkLimitsTest, AThousandPagesOfHalfAMillionStrokesOpenAgain)
{
    const fs::path target = dir / "thousand.ink";
    {
        auto notebook = MakeBenchNotebook(factory.Get(), 1000);
        ASSERT_EQ(SaveTo(notebook.Get(), target), 0u);
    }
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(target, loaded), 0u);
    ASSERT_EQ(loaded->GetChildCount(), 1000u);
    auto page = Child<KOMObject>(loaded.Get(), 999, IID_KOMObject);
    auto layer = page.IsValid() ? Child<KOMGroupObject>(page.Get(), 0, IID_KOMGroupObject) : KDKPtr<KOMGroupObject>();
    ASSERT_TRUE(layer.IsValid());
    EXPECT_EQ(layer->GetChildCount(), 500u);
}

// The pages a save reports and the texts it says it cut, as its progress listener hears them.
class PageCounter final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        const auto* status = reinterpret_cast<const KOM_SERIALIZER_STATUS*>(event->GetData());
        if (status->state == 2) last = std::max(last, status->current);
        if (status->state == KOM_SAVE_STATE_TEXTS_CUT) cut.push_back(status->current);
    }
    uint32_t last = 0;
    std::vector<uint32_t> cut; // each report of texts cut
};

bool Logged(const RecordingLog& log, const char* text)
{
    for (const auto& entry : log.entries)
        if (entry.text.find(text) != std::string::npos) return true;
    return false;
}

// A save whose objects.xml passes the 1 GiB the reader takes stops at the page where it passed,
// says so, and keeps the previous notebook: 1,600 pages of one stroke of 26,000 points of 32
// characters each (1.33 GB of text) stop before page 1,400 (1 GiB is 1,291 pages; the pages
// handed on and not yet written when it is seen add a few).
TEST_F(InkLimitsTest, ASaveStopsOnceObjectsXmlPassesWhatTheReaderTakes)
{
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    KDKDebug = log.Get();
    const fs::path target = dir / "huge.ink";
    ASSERT_EQ(SaveTo(Document({Rectangle().Get()}).Get(), target), 0u);
    const std::string before = ReadFile(target);
    constexpr uint32_t kPages = 1600;
    KDKPtr<KOSList> pages;
    KDKObjectFactory->CreateList(&pages);
    {
        const std::vector<KOS_POINTF> points(26'000, KOS_POINTF{-1234567, -1234567});
        for (uint32_t i = 0; i < kPages; ++i) {
            KOMObject* o = nullptr;
            ASSERT_TRUE(factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), 2, 0xFF000000, 255,
                                              KOM_STROKE_INK, nullptr, &o));
            KDKPtr<KOMObject> stroke;
            stroke.Attach(o);
            KDKPtr<KOMLayerObject> layer;
            ASSERT_TRUE(factory->CreateLayer(List({stroke.Get()}).Get(), &layer));
            KDKPtr<KOMPageObject> page;
            ASSERT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
            pages->AddTail(page.Get());
        }
    }
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(factory->CreateDocument(pages.Get(), &document));
    pages.Release();
    PageCounter counter;
    EXPECT_EQ(serializer->Save(List({document.Get()}).Get(), U16(target).c_str(), 0, 0, nullptr, &counter, 1),
              KOM_SAVE_TOO_LARGE);
    EXPECT_GT(counter.last, 1291u);
    EXPECT_LT(counter.last, 1400u) << "the save went on past the limit";
    EXPECT_TRUE(Logged(*log.Get(), "native save stopped before page"));
    EXPECT_TRUE(ReadFile(target) == before) << "the previous notebook stays";
    KDKDebug.Release();
}

// A text far longer than it shows, which whole would pass what the reader takes from its
// package (30 MB of one letter packs into a few kilobytes), is saved cut to what it shows, with
// a word in the log and one report to the progress listener, rather than not at all; a short
// text beside it is kept whole. A save of nothing too long reports no cut.
TEST_F(InkLimitsTest, ATextTheReaderWouldRefuseIsSavedCutToWhatItShows)
{
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    KDKDebug = log.Get();
    const std::u16string rtf = u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 " + std::u16string(30u << 20, u'w') + u"}";
    const std::u16string shortRtf = u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Hello}";
    auto text = [&](const std::u16string& rich) {
        KOMObject* o = nullptr;
        EXPECT_TRUE(factory->CreateText(10, 10, 300, 60, 1, 0xFF000000, 0, 0x00FFFFFF, 255, rich.c_str(), &o));
        KDKPtr<KOMObject> object;
        object.Attach(o);
        return object;
    };
    const fs::path target = dir / "word.ink";
    PageCounter whole;
    ASSERT_EQ(serializer->Save(List({Document({text(shortRtf).Get()}).Get()}).Get(), U16(target).c_str(), 0, 0,
                               nullptr, &whole, 1),
              0u);
    EXPECT_TRUE(whole.cut.empty());
    PageCounter counter;
    ASSERT_EQ(serializer->Save(List({Document({text(rtf).Get(), text(shortRtf).Get()}).Get()}).Get(),
                               U16(target).c_str(), 0, 0, nullptr, &counter, 1),
              0u);
    EXPECT_EQ(counter.cut, std::vector<uint32_t>{1});
    EXPECT_TRUE(Logged(*log.Get(), "1 texts cut to what they show"));
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(target, loaded), 0u);
    auto page = Child<KOMObject>(loaded.Get(), 0, IID_KOMObject);
    auto layer = page.IsValid() ? Child<KOMGroupObject>(page.Get(), 0, IID_KOMGroupObject) : KDKPtr<KOMGroupObject>();
    ASSERT_TRUE(layer.IsValid());
    ASSERT_EQ(layer->GetChildCount(), 2u);
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < 2; ++i) {
        auto object = Child<KOMTextObject>(layer.Get(), i, IID_KOMTextObject);
        ASSERT_TRUE(object.IsValid());
        KDKPtr<KOSString> rich;
        ASSERT_TRUE(object->GetText(&rich));
        texts.emplace_back(rich->GetBuffer());
    }
    const size_t ws = std::count(texts[0].begin(), texts[0].end(), u'w');
    EXPECT_GE(ws, krtf::kRtfMaxLaidOutUnits - krtf::kRtfParagraphCost) << "what shows is kept";
    EXPECT_LE(ws, krtf::kRtfMaxLaidOutUnits);
    EXPECT_NE(texts[1].find(u"Hello"), std::u16string::npos);
    KDKDebug.Release();
}

} // namespace
