// The flipchart serializer: what it declares, Load's results and working folders, and a
// two-page flipchart read into a notebook.
#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>

#include "KOMPrometheanSerializerImpl.h"
#include "SerializerTestSupport.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

using namespace flipchart;
namespace fs = std::filesystem;

namespace {

// The resource index of the flipchart object: resource file name -> stored file.
QByteArray ResourceIndex(std::initializer_list<std::pair<QString, QString>> entries)
{
    FlipchartBytes b = Property(1, 127);
    b.I16(3).I32(static_cast<int32_t>(entries.size()));
    for (const auto& [name, file] : entries) b.I32(0).I16(1).String(name).I16(2).String(file).I16(3).String("").I32(0);
    return b.Take();
}

QByteArray Png(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two pages: 1280 x 800 with two backgrounds (the first in drawing order gives the colour), a
// stroke, a text, a label and a tiled picture background; 1024 x 768 with nothing.
QByteArray TwoPageFlipchart()
{
    const QByteArray chart = ObjectStream({Object(1, 1, Nested(16, 50, ResourceIndex({{"12.ir", "picture.png"}})))});
    const QByteArray ink = Nested(20, 0, UIntProperty(3, 4) + ColorProperty(7, 0xCC, 0x22, 0x11, 0xFF) + IntProperty(4, 1));
    const QByteArray stroke = Object(3, 3, IntProperty(8, 3) + BoolProperty(6, true) + UIntProperty(2, 40) + ink);
    const QByteArray points = Object(40, 40, PointsProperty(1, {{100, 100}, {400, 300}, {700, 150}}));
    const QByteArray text = Object(11, 5, IntProperty(8, 4) + BoolProperty(6, true) + UIntProperty(38, 41) +
                                              PositionProperty(1, 500, 100, 300, 80) +
                                              Nested(15, 0, PointProperty(2, 100, 500)));
    const QByteArray html = Object(40, 41, StringProperty(5, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">"
                                                             "<html><body><p style=\"font-size:24pt\">Fractions</p>"
                                                             "</body></html>"));
    const QByteArray picture = Object(9, 30, UIntProperty(2, 12) + IntProperty(42, 0) +
                                                 PositionProperty(1, 0, 0, 64, 64) + BoolProperty(6, true));
    const QByteArray backgroundImage = Property(3, 127).I16(9).I32(0).U32(30).I32(0).Take();
    const QByteArray page1 = Container(
        {Record("7.in", NodeFile({N(7, 2, 2), N(20, 29, 20), N(30, 9, 30), n(), n(), N(21, 29, 21), n(), N(3, 3, 3), n(), N(5, 11, 5), n(),
                                  N(6, 53, 6), n(), n()})),
         Record("20.io", ObjectStream({Object(29, 20, IntProperty(8, 0) + ColorProperty(9, 0x33, 0x66, 0x99, 0xFF) +
                                                          backgroundImage)})),
         Record("30.io", ObjectStream({picture})),
         Record("21.io", ObjectStream({Object(29, 21, IntProperty(8, 1) + ColorProperty(9, 0, 0xFF, 0, 0xFF))})),
         Record("3.io", ObjectStream({stroke, points})), Record("5.io", ObjectStream({text, html})),
         Record("6.io", ObjectStream({Object(53, 6, IntProperty(8, 5))}))});
    const QByteArray page2 = Container({Record("9.in", NodeFile({N(9, 2, 4), n()}))});
    return Container({Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), n(), N(9, 2, 4), n(), n()})),
                      Record("1.io", chart, true), Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 1280, 800))})),
                      Record("4.io", ObjectStream({Object(2, 4, SizeFProperty(6, 1024, 768))})),
                      Record("7.fpg", page1, true), Record("9.fpg", page2, true),
                      Record("12.ir", ObjectStream({Object(26, 12, StringProperty(3, "picture.png"))})),
                      Record("picture.png", Png(8, 8, qRgb(0x20, 0x40, 0x60)))});
}

// A document factory that makes no document.
class NoDocumentFactory final : public KOMObjectFactoryImpl {
public:
    NoDocumentFactory() { Initialize(); }
    bool CreateDocument(KOSList*, KOMDocumentObject** out) override
    {
        *out = nullptr;
        return false;
    }
};

int g_messages = 0;
void CountingHandler(QtMsgType, const QMessageLogContext&, const QString&) { ++g_messages; }

class FlipchartSerializer : public ::testing::Test {
protected:
    void SetUp() override
    {
        serializer.Attach(new KOMPrometheanSerializerImpl(FlipchartCoreEnvironment::objects.Get()));
        ASSERT_TRUE(KDKObjectFactory->CreateList(&documents));
        char pattern[] = "/tmp/flipchart-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        files = pattern;
        KDKPtr<KOSFileSystem> fileSystem;
        KDKPtr<KOSString> current;
        ASSERT_TRUE(KDKSystem->GetFileSystem(&fileSystem));
        ASSERT_TRUE(fileSystem->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP));
        ASSERT_TRUE(fileSystem->GetCurrentDirectory(&current));
        temporaryRoot = kpl::ToUtf8(current->GetBuffer());
    }
    void TearDown() override { fs::remove_all(files); }

    std::string Write(const std::string& name, const QByteArray& bytes)
    {
        const std::string path = (files / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }
    uint32_t Load(const std::string& path) { return serializer->Load(documents.Get(), kpl::FromUtf8(path).c_str(), nullptr, nullptr, 1); }
    // The temporary root's entries that are not private working folders.
    std::vector<std::string> Strangers() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(temporaryRoot)) {
            const std::string name = e.path().filename().string();
            const bool privateFolder = name.rfind("flipchart-", 0) == 0 && e.is_directory() && !e.is_symlink() &&
                                       (fs::status(e.path()).permissions() & fs::perms::all) == fs::perms::owner_all;
            if (!privateFolder && name.rfind("flipchart-", 0) == 0) out.push_back(name);
        }
        return out;
    }
    std::set<std::string> WorkFolders() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(temporaryRoot))
            if (e.path().filename().string().rfind("flipchart-", 0) == 0) out.insert(e.path().string());
        return out;
    }

    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOSList> documents;
    fs::path files;
    fs::path temporaryRoot;
};

KDKPtr<KOMObject> Child(KOMGroupObject* group, uint32_t i)
{
    KDKPtr<KOMObject> child;
    group->GetChild(i, &child);
    return child;
}

} // namespace

TEST_F(FlipchartSerializer, DeclaresALoadOnlyFlipchartFormat)
{
    KDKPtr<KOSString> text;
    ASSERT_TRUE(serializer->GetExtension(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"flipchart");
    ASSERT_TRUE(serializer->GetDescription(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Promethean Flipchart Files (flipchart)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);
    EXPECT_EQ(serializer->GetModeFlags(0), 3072u);
    EXPECT_EQ(serializer->GetModeFlags(7), 3072u);
    EXPECT_EQ(serializer->Save(nullptr, u"/tmp/x.flipchart", 0, 0, nullptr, nullptr, 0), 2u);
    EXPECT_FALSE(fs::exists("/tmp/x.flipchart"));
}

TEST_F(FlipchartSerializer, LoadResultsAndWorkingFolders)
{
    const std::set<std::string> before = WorkFolders();
    struct Case {
        const char* what;
        std::string path;
        uint32_t result;
    };
    const Case cases[] = {
        {"missing file", (files / "missing.flipchart").string(), 1},
        {"empty path", "", 1},
        {"header only", Write("header.flipchart", ContainerHeader()), 4},
        {"no node tree", Write("nonodes.flipchart", Container({Record("1.io", ObjectStream({Object(1, 1, {})}))})), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.path), c.result) << c.what;
        EXPECT_EQ(documents->GetCount(), 0u) << c.what;
        EXPECT_EQ(WorkFolders(), before) << c.what << ": a failed load leaves no folder";
    }
    EXPECT_EQ(serializer->Load(documents.Get(), nullptr, nullptr, nullptr, 1), 1u);

    // Two loads of one file: two new private folders, the second made empty.
    const std::string lesson = Write("lesson.flipchart", TwoPageFlipchart());
    ASSERT_EQ(Load(lesson), 0u);
    std::set<std::string> first = WorkFolders();
    ASSERT_EQ(first.size(), before.size() + 1);
    std::string firstFolder;
    for (const std::string& f : first)
        if (!before.count(f)) firstFolder = f;
    std::ofstream(firstFolder + "/planted.png") << "not a picture";
    ASSERT_EQ(Load(lesson), 0u);
    std::set<std::string> second = WorkFolders();
    ASSERT_EQ(second.size(), first.size() + 1);
    for (const std::string& f : second)
        if (!first.count(f)) {
            EXPECT_FALSE(fs::exists(f + "/planted.png")) << "the second load reads nothing of the first's";
        }
    EXPECT_EQ(documents->GetCount(), 2u);
    EXPECT_TRUE(Strangers().empty());
}

TEST_F(FlipchartSerializer, APlantedNameIsNeverTakenOver)
{
    // Whatever sits under the next free name (here a link to a folder elsewhere) is stepped over.
    int next = 0;
    while (fs::exists(temporaryRoot / ("flipchart-" + std::to_string(next)))) ++next;
    const fs::path link = temporaryRoot / ("flipchart-" + std::to_string(next));
    fs::create_directory_symlink(files, link);
    ASSERT_EQ(Load(Write("lesson.flipchart", TwoPageFlipchart())), 0u);
    EXPECT_FALSE(fs::exists(files / "picture.png")) << "nothing is written through the link";
    const fs::path made = temporaryRoot / ("flipchart-" + std::to_string(next + 1));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made))) << "the load made a folder of its own";
    EXPECT_TRUE(fs::exists(made / "picture.png"));
    fs::remove(link);
}

TEST_F(FlipchartSerializer, TheMessageHandlerInPlaceBeforeLoadIsThereAfter)
{
    const QtMessageHandler before = qInstallMessageHandler(CountingHandler);
    for (const std::string& path : {std::string(), Write("header.flipchart", ContainerHeader()),
                                    Write("lesson.flipchart", TwoPageFlipchart())}) {
        Load(path);
        g_messages = 0;
        qWarning("after the load");
        EXPECT_EQ(g_messages, 1) << path;
    }
    qInstallMessageHandler(before);
}

TEST_F(FlipchartSerializer, ATwoPageFlipchartBecomesATwoPageNotebook)
{
    ASSERT_EQ(Load(Write("lesson.flipchart", TwoPageFlipchart())), 0u);
    ASSERT_EQ(documents->GetCount(), 1u);
    KOSInterface* any = nullptr;
    ASSERT_TRUE(documents->GetHead(&any));
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(any->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document)));
    ASSERT_EQ(document->GetChildCount(), 2u);
    EXPECT_EQ(document->GetCurrentPageIndex(), 0);
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());

    struct PageCase {
        float width, height;
        uint32_t colour;
        std::vector<uint32_t> types;
    };
    const PageCase pages[] = {{1280, 800, 0xFF336699u, {KOM_TYPE_STROKE, KOM_TYPE_TEXT}}, {1024, 768, 0xFFFFFFFFu, {}}};
    for (uint32_t p = 0; p < 2; ++p) {
        KDKPtr<KOMObject> pageObject = Child(document.Get(), p);
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(pageObject->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page)));
        KOS_POINTF topLeft{}, bottomRight{};
        float rotation = 0;
        page->GetRect(&topLeft, &bottomRight, &rotation);
        EXPECT_EQ(bottomRight.x - topLeft.x, pages[p].width) << p;
        EXPECT_EQ(bottomRight.y - topLeft.y, pages[p].height) << p;
        EXPECT_EQ(page->GetFillColor(), pages[p].colour) << p;
        ASSERT_EQ(page->GetChildCount(), 1u) << "one layer a page";
        EXPECT_EQ(page->GetCurrentLayerIndex(), 0);
        KDKPtr<KOMObject> layerObject = Child(page.Get(), 0);
        KDKPtr<KOMLayerObject> layer;
        ASSERT_TRUE(layerObject->QueryInterface(&IID_KOMLayerObject, reinterpret_cast<void**>(&layer)));
        std::vector<uint32_t> types;
        for (uint32_t i = 0; i < layer->GetChildCount(); ++i) types.push_back(Child(layer.Get(), i)->GetType());
        EXPECT_EQ(types, pages[p].types) << "objects in drawing order, the label left out";
        if (p == 0) {
            KDKPtr<KOMObject> background;
            ASSERT_TRUE(page->GetBackground(&background));
            ASSERT_TRUE(background.IsValid());
            EXPECT_EQ(background->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
            EXPECT_EQ(page->GetBackgroundMode(), 0x20000u);
            KDKPtr<KOMObject> stroke = Child(layer.Get(), 0);
            EXPECT_EQ(stroke->GetLineColor(), 0xFFCC2211u);
            EXPECT_EQ(stroke->GetLineWidth(), 4.0f);
            KOS_POINTF textTopLeft{}, textBottomRight{};
            Child(layer.Get(), 1)->GetRect(&textTopLeft, &textBottomRight, &rotation);
            EXPECT_EQ(textTopLeft.x, 100.0f);
            EXPECT_EQ(textTopLeft.y, 500.0f);
            EXPECT_EQ(textBottomRight.x, 400.0f);
        }
    }
}

TEST_F(FlipchartSerializer, HostileFlipchartsStayInTheirFolders)
{
    const QByteArray chart = Record("1.io", ObjectStream({Object(1, 1, {})}));
    QByteArray deep;
    for (int i = 0; i < 600; ++i) deep += N(1000 + i, 18, 1000 + i);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a name leaving the folder", Container({Record("../escaped", "evil"), chart})},
        {"an absolute name", Container({Record("/tmp/flipchart-escaped", "evil"), chart})},
        {"a record claiming more than there is", Container({Record("huge", "0123", false, int64_t{1} << 40)})},
        {"a node tree with a cycle",
         Container({Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), S(101), n(), n()})), chart,
                    Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 100, 100))}))})},
        {"groups nested past the bound",
         Container({Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), deep})), chart,
                    Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 100, 100))}))})},
        {"a truncated header", ContainerHeader().left(5)},
    };
    for (const Case& c : cases) {
        Load(Write("hostile.flipchart", c.bytes));
        EXPECT_FALSE(fs::exists(files / "escaped")) << c.what;
        EXPECT_FALSE(fs::exists(temporaryRoot / "escaped")) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/flipchart-escaped")) << c.what;
        EXPECT_TRUE(Strangers().empty()) << c.what;
    }
}

TEST_F(FlipchartSerializer, NoDocumentIsAFailure)
{
    const std::set<std::string> before = WorkFolders();
    KDKPtr<KOMObjectFactoryImpl> failing;
    failing.Attach(new NoDocumentFactory);
    KDKPtr<KOMSerializer> withoutDocuments;
    withoutDocuments.Attach(new KOMPrometheanSerializerImpl(failing.Get()));
    EXPECT_EQ(withoutDocuments->Load(documents.Get(), kpl::FromUtf8(Write("lesson.flipchart", TwoPageFlipchart())).c_str(),
                                     nullptr, nullptr, 1),
              1u);
    EXPECT_EQ(documents->GetCount(), 0u);
    EXPECT_EQ(WorkFolders(), before);
}
