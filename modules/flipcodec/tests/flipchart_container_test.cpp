// The container: entry classes, extraction into the working folder, the version line, the whole
// load of a flipchart with a page and a resource, and containers that lie about their records.
#include <gtest/gtest.h>

#include <QBuffer>

#include <filesystem>
#include <fstream>

#include "FlipchartWriter.h"
#include "KPSContainer.h"
#include "KPSObjectRegistry.h"
#include "RecordingLog.h"
#include "kdk/KDKCore.h"

using namespace flipchart;
namespace fs = std::filesystem;

namespace {

class FlipchartContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/flipchart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "work";
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(root); }

    QString Folder() const { return QString::fromStdString(folder.string()); }

    // Extracts the container's records (after its header) with a file loader.
    int32_t Extract(const QByteArray& bytes, KPSExtractionBudget budget = {})
    {
        m_budget = budget;
        loader = std::make_unique<KPSFileLoader>(m_budget);
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        in.setVersion(QDataStream::Qt_4_6);
        loader->ReadHeader(in);
        std::vector<KPSFile*> entries;
        return loader->ReadEntries(Folder(), in, registry, entries);
    }

    // The whole load, as the serializer runs it.
    int32_t Load(const QByteArray& bytes, KPSExtractionBudget budget = {})
    {
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        in.setVersion(QDataStream::Qt_4_6);
        KPSFlipChartLoader chart(budget);
        return chart.Load(Folder(), in, registry, QString(), nullptr);
    }

    std::string Contents(const fs::path& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> Listing(const fs::path& dir) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root, folder;
    KPSObjectRegistry registry;
    KPSExtractionBudget m_budget;
    std::unique_ptr<KPSFileLoader> loader;
};

template <typename T> bool Is(KPSFile* f) { return f != nullptr && dynamic_cast<T*>(f) != nullptr; }

} // namespace

TEST_F(FlipchartContainer, EntryClassesFollowTheName)
{
    ASSERT_EQ(Extract(Container({Record("5.io", "a"), Record("5.IO", "b"), Record("101.in", "c"),
                                 Record("7.fpg", "d"), Record("12.ir", "e"), Record("InternallyLinked.zip", "f"),
                                 Record("version", "g"), Record("picture.png", "h")})),
              0);
    EXPECT_TRUE(Is<KPSObjectFile>(loader->FindFile("5.io")));
    EXPECT_FALSE(Is<KPSObjectFile>(loader->FindFile("5.IO")));
    EXPECT_TRUE(Is<KPSFile>(loader->FindFile("5.IO")));
    EXPECT_TRUE(Is<KPSNodeFile>(loader->FindFile("101.in")));
    EXPECT_TRUE(Is<KPSPageFile>(loader->FindFile("7.fpg")));
    EXPECT_TRUE(Is<KPSResourceFile>(loader->FindFile("12.ir")));
    EXPECT_TRUE(Is<KPSInternalLinksFile>(loader->FindFile("InternallyLinked.zip")));
    EXPECT_TRUE(Is<KPSVersionFile>(loader->FindFile("version")));
    EXPECT_EQ(loader->Files().size(), 8u);
    EXPECT_EQ(loader->FindFile("picture.png")->GetPath(), Folder() + "/picture.png");
}

TEST_F(FlipchartContainer, RecordsAreWrittenAsStored)
{
    const QByteArray zeros("a\0b\0\0c", 6);
    const QByteArray text(100000, 'q');
    QByteArray corrupt = Compress("hello");
    corrupt[8] = static_cast<char>(corrupt[8] ^ 0x55);
    ASSERT_EQ(Extract(Container({Record("zeros", zeros), Record("packed", text, true), Record("empty", {}),
                                 FlipchartBytes().String("bad").String("").String("").String("").U64(0).Bool(true)
                                     .U64(static_cast<uint64_t>(corrupt.size())).Raw(corrupt).Take(),
                                 Record("twice", "first"), Record("twice", "second")})),
              0);
    EXPECT_EQ(Contents(folder / "zeros"), std::string(zeros.constData(), 6));
    EXPECT_EQ(Contents(folder / "packed"), text.toStdString());
    EXPECT_EQ(Contents(folder / "empty"), "");
    EXPECT_EQ(Contents(folder / "bad"), "") << "data that does not decode gives an empty file";
    EXPECT_EQ(Contents(folder / "twice"), "second");
    EXPECT_EQ(loader->FindFile("twice"), loader->Files()[4].get()) << "the first of a name is found";
}

TEST_F(FlipchartContainer, NamesThatLeaveTheFolderStopExtraction)
{
    fs::create_directory(root / "outside");
    fs::create_symlink(root / "outside" / "planted", folder / "link");
    for (const QString& name : {QString("../x"), QString("/tmp/flipchart-abs"), QString("a/b"), QString(".."),
                                QString("."), QString(""), QString("link")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Extract(Container({Record("before", "1"), Record(name, "evil"), Record("after", "2")})), 1);
        EXPECT_TRUE(fs::exists(folder / "before"));
        EXPECT_FALSE(fs::exists(folder / "after")) << "extraction stops at the record";
        EXPECT_FALSE(fs::exists(root / "x"));
        EXPECT_FALSE(fs::exists("/tmp/flipchart-abs"));
        EXPECT_FALSE(fs::exists(root / "outside" / "planted")) << "a planted link is not followed";
        fs::remove(folder / "before");
    }
    // The whole load still ends with 0.
    EXPECT_EQ(Load(Container({Record("../x", "evil")})), 0);
    EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_F(FlipchartContainer, RecordsThatClaimMoreThanThereIsOrMoreThanTheBound)
{
    // 2^40 stated bytes with ten present, a compressed record stating 4 GB: read to the end.
    EXPECT_EQ(Extract(Container({Record("huge", "0123456789", false, int64_t{1} << 40)})), 0);
    EXPECT_EQ(Contents(folder / "huge"), "0123456789");
    QByteArray lying = Compress("small");
    lying[0] = lying[1] = lying[2] = lying[3] = static_cast<char>(0xFF);
    EXPECT_EQ(Extract(FlipchartBytes().Raw(ContainerHeader()).String("lying").String("").String("").String("")
                          .U64(0).Bool(true).U64(static_cast<uint64_t>(lying.size())).Raw(lying).Take()),
              0);
    EXPECT_EQ(Contents(folder / "lying"), "small") << "the stated size is a hint only";

    // An entry that inflates past its bound, a load past its bound, too many records: each stops
    // extraction there (bounds made small for the test; the shipped ones are 512 MiB, 2 GiB and
    // 100,000 records).
    KPSExtractionBudget small;
    small.maxEntryBytes = 1 << 20;
    EXPECT_EQ(Extract(Container({Record("bomb", QByteArray(8 << 20, '\0'), true), Record("after", "x")}), small), 1);
    EXPECT_FALSE(fs::exists(folder / "bomb"));
    EXPECT_FALSE(fs::exists(folder / "after"));
    KPSExtractionBudget load;
    load.maxLoadBytes = 1000;
    EXPECT_EQ(Extract(Container({Record("one", QByteArray(600, 'a')), Record("two", QByteArray(600, 'b'))}), load), 1);
    EXPECT_TRUE(fs::exists(folder / "one"));
    EXPECT_FALSE(fs::exists(folder / "two"));
    KPSExtractionBudget few;
    few.maxRecords = 3;
    EXPECT_EQ(Extract(Container({Record("r1", ""), Record("r2", ""), Record("r3", ""), Record("r4", "")}), few), 1);
    EXPECT_TRUE(fs::exists(folder / "r3"));
    EXPECT_FALSE(fs::exists(folder / "r4"));
}

TEST_F(FlipchartContainer, TheVersionIsLogged)
{
    struct Case {
        QByteArray text;
        std::string line;
    };
    for (const Case& c : {Case{"x#1.3", "Promethean File Version: 1.3\n"}, Case{"7", "Promethean File Version: 7.\n"},
                          Case{"  2.5\n", "Promethean File Version: 2.5\n"}}) {
        KDKPtr<RecordingLog> log;
        log.Attach(new RecordingLog());
        KDKPtr<KOSDebug> previous = KDKDebug;
        KDKDebug = log.Get();
        KPSObjectRegistry r;
        QByteArray bytes = Container({Record("version", c.text.toBase64())});
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        KPSFlipChartLoader chart;
        EXPECT_EQ(chart.Load(Folder(), in, r, QString(), nullptr), 0);
        KDKDebug = previous;
        ASSERT_EQ(log->entries.size(), 1u);
        EXPECT_EQ(log->entries[0].text, c.line);
        EXPECT_EQ(log->entries[0].function, "KPSFlipChartLoader::CheckVersion");
    }
}

TEST_F(FlipchartContainer, AHeaderAloneGivesAnEmptyRegistry)
{
    EXPECT_EQ(Load(ContainerHeader()), 0);
    EXPECT_TRUE(registry.Objects().empty());
    // Records without a node file, flipchart object or resource register: the later steps do
    // nothing.
    EXPECT_EQ(Load(Container({Record("5.io", ObjectStream({Object(3, 5, {})}))})), 0);
    EXPECT_TRUE(registry.Nodes().empty());
}

TEST_F(FlipchartContainer, AFlipchartWithAPageAndAResource)
{
    QByteArray index = Property(1, 127).I16(3).I32(1).Take();
    index += FlipchartBytes().I32(0).I16(1).String("12.ir").I16(2).String("sound.wav").I16(3).String("").I32(0).Take();
    const QByteArray chart = ObjectStream({Object(1, 1, Nested(16, 50, index))});
    const QByteArray page = Container({Record("7.in", NodeFile({N(7, 2, 2), N(8, 3, 3), n(), n()})),
                                       Record("3.io", ObjectStream({Object(3, 3, UIntProperty(2, 12) +
                                                                                     IntProperty(8, 4))}))});
    const QByteArray file = Container(
        {Record("101.in", NodeFile({N(101, 1, 1), N(7, 2, 2), n(), n()})), Record("1.io", chart, true),
         Record("2.io", ObjectStream({Object(2, 2, SizeFProperty(6, 1024, 768))})), Record("7.fpg", page, true),
         Record("12.ir", ObjectStream({Object(26, 12, StringProperty(3, "sound.wav"))})),
         Record("sound.wav", "RIFF")});
    ASSERT_EQ(Load(file), 0);

    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"1.io", "101.in", "12.ir", "2.io", "7", "7.fpg", "7/3.io",
                                                          "7/7.in", "sound.wav"}));
    const KPSNode* top = registry.GetNodeById(101);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->GetChildren().size(), 1u);
    const KPSNode* pageNode = top->GetChildren()[0];
    EXPECT_EQ(pageNode->GetId(), 7);
    ASSERT_EQ(pageNode->GetChildren().size(), 1u) << "the page's node file hangs its objects below it";
    EXPECT_EQ(pageNode->GetChildren()[0]->GetId(), 8);
    auto* pageObject = dynamic_cast<KPSPage*>(registry.GetObject(2));
    ASSERT_NE(pageObject, nullptr);
    EXPECT_EQ(pageObject->GetWidth(), 1024.0f);
    KPSPrometheanObject* annotation = registry.GetObject(3);
    ASSERT_NE(annotation, nullptr);
    int32_t order = 0;
    EXPECT_TRUE(annotation->GetIntProperty(8, order)) << "the page object's stream was read";
    ASSERT_EQ(annotation->GetResourceCount(), 1u) << "property 2 names the resource";
    EXPECT_EQ(annotation->GetResourceAt(0)->GetId(), 12);
    ASSERT_EQ(registry.ResourceIndex().size(), 1u);
    EXPECT_EQ(registry.FindResourceIndexEntry(12).fileName, "sound.wav");
    EXPECT_EQ(registry.GetObject(12)->GetType(), 26);
}
