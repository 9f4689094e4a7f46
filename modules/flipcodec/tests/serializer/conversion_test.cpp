// Flipchart objects into document objects: the shapes, text, pictures, groups, backgrounds and
// metadata that the converter makes, and what it leaves out.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "KOMPrometheanSerializerImpl.h"
#include "SerializerTestSupport.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMTypes.h"
#include "kpl/codecs.h"

using namespace flipchart;

namespace {

class FlipchartConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        converter = std::make_unique<KOMFlipchartConverter>(FlipchartCoreEnvironment::objects.Get(), folder.path(),
                                                            registry);
    }

    template <typename T = KPSPrometheanObject> T* Make(std::initializer_list<QByteArray> objects)
    {
        return MakeObject<T>(registry, objects);
    }
    // A node for the object, below `parent` when one is given.
    KPSNode* NodeOf(KPSPrometheanObject* object, KPSNode* parent = nullptr)
    {
        KPSNode* node = registry.NewNode();
        node->SetId(registry.NextFreeNodeId());
        node->SetObject(object);
        registry.EnterNode(node, object);
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }
    // An annotation's outline as its points resource.
    KPSPrometheanObject* Outline(std::initializer_list<std::pair<double, double>> points)
    {
        return Make({Object(40, ++id, PointsProperty(1, points))});
    }
    KPSPrometheanObject* Shape(std::initializer_list<std::pair<double, double>> points)
    {
        return Make({Object(40, ++id, Property(1, 127).I16(2).I32(1).I32(10).Bytes(PointBytes(points)).Take())});
    }
    KPSConnector* Connector(std::initializer_list<std::pair<double, double>> points, int order = 0)
    {
        auto* c = Make<KPSConnector>({Object(7, ++id, IntProperty(8, order) + Nested(20, 0, IntProperty(4, 1)))});
        c->AddResource(Shape(points));
        return c;
    }
    QString Meta(KOMObject* object, const char16_t* key)
    {
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(key, &value) || !value.IsValid()) return "<none>";
        KDKPtr<KOSString> text;
        if (!value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text))) return "<not text>";
        return QString::fromUtf16(text->GetBuffer());
    }

    QTemporaryDir folder;
    KPSObjectRegistry registry;
    std::unique_ptr<KOMFlipchartConverter> converter;
    int32_t id = 1000;
};

std::vector<uint32_t> Pixels(KGSImage* image)
{
    KDKPtr<KGSBitmapImage> bitmap;
    std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
    if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) ||
        !bitmap->GetPixels(pixels.data()))
        pixels.clear();
    return pixels;
}

} // namespace

TEST_F(FlipchartConversion, AnnotationsAndConnectorsBecomeStrokesAndPolygons)
{
    struct Case {
        const char* what;
        KPSPrometheanObject* object;
        uint32_t type;
        float width;
        uint32_t line;
        uint32_t fill;
    };
    auto* filled = Make<KPSAnnotation>({Object(3, ++id, Nested(20, 0, UIntProperty(3, 2) + IntProperty(4, 1) +
                                                                            IntProperty(8, 1) + ColorProperty(9, 0, 0xFF, 0, 0xFF)))});
    filled->AddResource(Outline({{0, 0}, {10, 0}, {10, 10}}));
    auto* unstyled = Make<KPSAnnotation>({Object(3, ++id, Nested(20, 0, UIntProperty(3, 5) +
                                                                              ColorProperty(7, 0x11, 0x22, 0x33, 0xFF)))});
    unstyled->AddResource(Outline({{0, 0}, {5, 5}}));
    auto* scaled = Make<KPSAnnotation>({Object(3, ++id, Nested(20, 0, UIntProperty(3, 3) + IntProperty(4, 1)) +
                                                              Nested(15, 0, PointProperty(4, 2, 0.5)))});
    scaled->AddResource(Outline({{0, 0}, {5, 5}}));
    const Case cases[] = {
        {"a filled annotation is a stroke without fill", filled, KOM_TYPE_STROKE, 2, 0xFF000000u, 0},
        {"ink without a line style", unstyled, KOM_TYPE_STROKE, 0, 0x00112233u, 0},
        {"pen 3 at scale (2, 0.5)", scaled, KOM_TYPE_STROKE, 6, 0xFF000000u, 0},
        {"connector ends 0.05 apart", Connector({{0, 0}, {5, 5}, {0.05, 0}}), KOM_TYPE_POLYGON, 1, 0xFF000000u,
         0xFF000000u},
        {"connector ends 0.1 apart", Connector({{0, 0}, {5, 5}, {0.1, 0}}), KOM_TYPE_STROKE, 1, 0xFF000000u, 0},
        {"connector of one point", Connector({{3, 3}}), KOM_TYPE_POLYGON, 1, 0xFF000000u, 0xFF000000u},
    };
    for (const Case& c : cases) {
        KDKPtr<KOMObject> object = converter->CreateFromNode(NodeOf(c.object));
        ASSERT_TRUE(object.IsValid()) << c.what;
        EXPECT_EQ(object->GetType(), c.type) << c.what;
        EXPECT_EQ(object->GetLineWidth(), c.width) << c.what;
        EXPECT_EQ(object->GetLineColor(), c.line) << c.what;
        if (c.type == KOM_TYPE_POLYGON) {
            EXPECT_EQ(object->GetFillColor(), c.fill) << c.what;
        }
    }
    // Nothing without points, for ink of type 2, or for a label.
    EXPECT_FALSE(converter->CreateFromNode(NodeOf(Make({Object(3, ++id, {})}))).IsValid());
    auto* typeTwo = Make({Object(3, ++id, Nested(20, 0, IntProperty(2, 2)))});
    typeTwo->AddResource(Outline({{0, 0}, {1, 1}}));
    EXPECT_FALSE(converter->CreateFromNode(NodeOf(typeTwo)).IsValid());
    EXPECT_FALSE(converter->CreateFromNode(NodeOf(Make({Object(53, ++id, {})}))).IsValid());
}

TEST_F(FlipchartConversion, AConnectorWithChildrenIsAGroupInDrawingOrder)
{
    KPSNode* connector = NodeOf(Connector({{0, 0}, {9, 9}}, 1));
    NodeOf(Connector({{1, 1}, {3, 3}, {1, 1}}, 2), connector); // a polygon, drawn last
    NodeOf(Connector({{0, 5}, {5, 0}}, 0), connector);           // a stroke, drawn first
    KDKPtr<KOMObject> object = converter->CreateFromNode(connector);
    ASSERT_TRUE(object.IsValid());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)));
    ASSERT_EQ(group->GetChildCount(), 3u);
    std::vector<uint32_t> types;
    std::vector<float> lefts;
    for (uint32_t i = 0; i < 3; ++i) {
        KDKPtr<KOMObject> child;
        ASSERT_TRUE(group->GetChild(i, &child));
        types.push_back(child->GetType());
        KOS_POINTF topLeft{}, bottomRight{};
        float rotation = 0;
        child->GetRect(&topLeft, &bottomRight, &rotation);
        lefts.push_back(bottomRight.x);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{KOM_TYPE_STROKE, KOM_TYPE_STROKE, KOM_TYPE_POLYGON}));
    EXPECT_EQ(lefts, (std::vector<float>{5, 9, 3}));
}

TEST_F(FlipchartConversion, TextWithoutAPositionStartsFromAHundredSquare)
{
    auto* text = Make<KPSTextAnnotation>({Object(11, ++id, BoolProperty(6, true))});
    KDKPtr<KOMObject> object = converter->CreateFromNode(NodeOf(text));
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(object->GetType(), static_cast<uint32_t>(KOM_TYPE_TEXT));
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    object->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_EQ(topLeft.x, 0.0f);
    EXPECT_EQ(topLeft.y, 0.0f);
    EXPECT_EQ(bottomRight.x, 100.0f) << "the height follows the text";
    EXPECT_TRUE(object->IsVisible());
}

TEST_F(FlipchartConversion, LocksTextReferencesAndActionsBecomeMetadata)
{
    auto* first = Make({Object(23, 501, IntProperty(4, 91))});
    auto* second = Make({Object(23, 502, IntProperty(4, 90))});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* locked = Make<KPSTextAnnotation>({Object(11, ++id, BoolProperty(18, true))});
    locked->AddActionRef(501);
    locked->AddActionRef(502);
    auto* reference = Make({Object(26, ++id, {})});
    reference->AddResource(Make({Object(30, ++id, StringProperty(4, "text/plain") + StringProperty(3, "notes.txt"))}));
    locked->AddReferencedBy(reference);
    KDKPtr<KOMObject> object = converter->CreateFromNode(NodeOf(locked));
    ASSERT_TRUE(object.IsValid());
    KDKPtr<KOSObject> lock;
    EXPECT_TRUE(object->GetMetaData(u"LOCKED", &lock) && lock.IsValid());
    EXPECT_EQ(Meta(object.Get(), u"HYPERLINK"), "page://prev") << "the second action wins over the text reference";
    EXPECT_EQ(Meta(object.Get(), u"ONCLICK"), "HYPERLINK");

    // A text reference alone; a reference that is no resource reference is skipped.
    auto* linked = Make<KPSTextAnnotation>({Object(11, ++id, {})});
    linked->AddReferencedBy(reference);
    object = converter->CreateFromNode(NodeOf(linked));
    EXPECT_EQ(Meta(object.Get(), u"HYPERLINK"), "notes.txt");
    EXPECT_EQ(Meta(object.Get(), u"LOCKED"), "<none>");
    auto* odd = Make<KPSTextAnnotation>({Object(11, ++id, {})});
    odd->AddReferencedBy(first);
    object = converter->CreateFromNode(NodeOf(odd));
    EXPECT_EQ(Meta(object.Get(), u"HYPERLINK"), "<none>");
}

TEST_F(FlipchartConversion, PicturesAreMirroredAndBmpsKeyed)
{
    QImage source(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) source.setPixel(x, y, qRgb(x * 60, y * 100, 10));
    ASSERT_TRUE(source.save(folder.filePath("photo.png")));
    registry.ResourceIndex().push_back({0, 1, "12.ir", 2, "photo.png", 3, "", 0});
    auto* resource = Make({Object(26, 12, {})});
    auto* mirrored = Make<KPSImageAnnotation>({Object(9, ++id, PositionProperty(1, 0, 0, 4, 2) +
                                                                     Nested(15, 0, BoolProperty(5, true)))});
    mirrored->AddResource(resource);
    KDKPtr<KOMObject> object = converter->CreateFromNode(NodeOf(mirrored));
    ASSERT_TRUE(object.IsValid());
    KDKPtr<KOMImageObject> image;
    ASSERT_TRUE(object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&image)));
    KGSImage* picture = nullptr; // lent by the object
    ASSERT_TRUE(image->GetImage(&picture));
    const std::vector<uint32_t> pixels = Pixels(picture);
    ASSERT_EQ(pixels.size(), 8u);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(pixels[static_cast<size_t>(y) * 4], source.pixel(3, y)) << "left column from the right one";
        EXPECT_EQ(pixels[static_cast<size_t>(y) * 4 + 3], source.pixel(0, y));
    }

    // BMPs: a paletted one is keyed by its first palette entry, a true-colour one by the key.
    QImage paletted(2, 1, QImage::Format_Indexed8);
    paletted.setColorTable({qRgb(1, 2, 3), qRgb(200, 0, 0)});
    paletted.setPixel(0, 0, 0);
    paletted.setPixel(1, 0, 1);
    ASSERT_TRUE(paletted.save(folder.filePath("paletted.bmp")));
    QImage truecolour(2, 1, QImage::Format_RGB32);
    truecolour.setPixel(0, 0, qRgb(1, 2, 3));
    truecolour.setPixel(1, 0, qRgb(200, 0, 0));
    ASSERT_TRUE(truecolour.save(folder.filePath("true.bmp")));
    const QImage a = KOMConvertBmp(folder.filePath("paletted.bmp"), QColor(200, 0, 0), true);
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0) << "the first palette entry, whatever the key";
    EXPECT_EQ(qAlpha(a.pixel(1, 0)), 255);
    const QImage b = KOMConvertBmp(folder.filePath("true.bmp"), QColor(200, 0, 0), true);
    EXPECT_EQ(qAlpha(b.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(b.pixel(1, 0)), 0) << "the key colour";
    EXPECT_EQ(qAlpha(KOMConvertBmp(folder.filePath("true.bmp"), QColor(200, 0, 0), false).pixel(1, 0)), 255);

    // No file named: nothing.
    auto* unnamed = Make<KPSImageAnnotation>({Object(9, ++id, {})});
    EXPECT_FALSE(converter->CreateFromNode(NodeOf(unnamed)).IsValid());
}

// The resident memory of this process now and at its peak since the last ResetPeakKiB, in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return 0;
}
bool ResetPeakKiB()
{
    std::ofstream clear("/proc/self/clear_refs");
    return static_cast<bool>(clear << "5");
}

// A grey 8-bit PNG that states `width` x `height`; its pixel data (all black) is deflated whole,
// or only its first row when `truncated`.
std::string GreyPng(uint32_t width, uint32_t height, bool truncated)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&out](const char* type, const std::string& data) {
        std::string body = std::string(type, 4) + data;
        const uint32_t size = static_cast<uint32_t>(data.size());
        const uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                           static_cast<uInt>(body.size())));
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>(size >> shift);
        out += body;
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>(crc >> shift);
    };
    std::string header;
    for (uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) header += static_cast<char>(v >> shift);
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, deflate, no filter, no interlace
    chunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<Bytef> row(size_t{width} + 1, 0); // filter byte 0 and the row's pixels
    std::string data;
    std::vector<Bytef> buffer(1 << 16);
    const uint32_t rows = truncated ? 1 : height;
    for (uint32_t y = 0; y < rows; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", data);
    chunk("IEND", {});
    return out;
}

// Pictures whose header states more pixels than the decoders take are dropped before they are
// decoded, also when the graphics system refused them and Qt's reader is tried.
TEST_F(FlipchartConversion, PicturesStatingTooManyPixelsAreDroppedUnread)
{
    const struct {
        uint32_t width, height;
        bool truncated;
    } cases[] = {
        {9000, 9000, false},   // 81 M pixels, all there: read whole, 81 MB grey and 324 MB as ARGB
        {46341, 46341, true},  // 2 G pixels claimed
        {8193, 8192, true},    // one column past the bound
        {2000, 1000, false},   // within: read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const QString name = QString("big%1.png").arg(c.width);
        std::ofstream(folder.filePath(name).toStdString(), std::ios::binary) << GreyPng(c.width, c.height, c.truncated);
        registry.ResourceIndex().push_back({0, 1, QString::number(++id) + ".ir", 2, name, 3, "", 0});
        auto* resource = Make({Object(26, id, {})});
        auto* image = Make<KPSImageAnnotation>({Object(9, ++id, PositionProperty(1, 0, 0, 90, 90))});
        image->AddResource(resource);
        const bool bounded = uint64_t{c.width} * c.height <= kpl::codecs::kMaxImagePixels;
        ASSERT_TRUE(ResetPeakKiB());
        const long before = StatusKiB("VmRSS:");
        const bool shown = converter->CreateFromNode(NodeOf(image)).IsValid();
        const long grown = StatusKiB("VmHWM:") - before;
        EXPECT_EQ(shown, bounded);
        if (!bounded) {
            EXPECT_LT(grown, 100 * 1024) << "KiB taken by a refused picture";
        }
    }
    // Qt's reader alone, as BMPs are read: refused by the stated size.
    std::ofstream(folder.filePath("claims.png").toStdString(), std::ios::binary) << GreyPng(46341, 46341, true);
    EXPECT_TRUE(KOMReadBoundedImage(folder.filePath("claims.png")).isNull());
    EXPECT_FALSE(KOMReadBoundedImage(folder.filePath("big2000.png")).isNull());
}

TEST_F(FlipchartConversion, ABackgroundPictureSetsThePageBackground)
{
    QImage(2, 2, QImage::Format_ARGB32).save(folder.filePath("sky.png"));
    registry.ResourceIndex().push_back({0, 1, "77.ir", 2, "sky.png", 3, "", 0});
    auto* picture = Make<KPSImageAnnotation>({Object(9, ++id, IntProperty(42, 0) + PositionProperty(1, 0, 0, 2, 2))});
    picture->AddResource(Make({Object(26, 77, {})}));
    auto* background = Make<KPSBackground>({Object(29, ++id, {})});
    background->AddResource(Make({Object(9, ++id, {})})); // names no file: skipped
    background->AddResource(picture);
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(FlipchartCoreEnvironment::objects->CreatePage(100, 100, 0xFFFFFFFF, nullptr, &page));
    converter->CreateBackground(*background, page.Get());
    KDKPtr<KOMObject> set;
    ASSERT_TRUE(page->GetBackground(&set));
    EXPECT_EQ(set->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    EXPECT_EQ(page->GetBackgroundMode(), 0x20000u);
}

TEST_F(FlipchartConversion, ResourceNamesThatLeaveTheWorkingFolderAreRefused)
{
    // The working folder is a folder of its own; a picture lies beside it, outside.
    ASSERT_TRUE(QDir(folder.path()).mkdir("work"));
    const QString work = folder.filePath("work");
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(picture.save(folder.filePath("outside.png")));
    ASSERT_TRUE(picture.save(work + "/inside.png"));
    ASSERT_TRUE(QFile::link(folder.filePath("outside.png"), work + "/link.png"));
    KOMFlipchartConverter inWork(FlipchartCoreEnvironment::objects.Get(), work, registry);

    const struct {
        QString name;
        bool shown;
    } cases[] = {
        {"inside.png", true},
        {"../outside.png", false},
        {folder.filePath("outside.png"), false},
        {"link.png", false},
        {"..", false},
    };
    int32_t resourceId = 500;
    for (const auto& c : cases) {
        ++resourceId;
        registry.ResourceIndex().push_back({0, 1, QString::number(resourceId) + ".ir", 2, c.name, 3, "", 0});
        auto* image = Make<KPSImageAnnotation>({Object(9, ++id, PositionProperty(1, 0, 0, 2, 2))});
        image->AddResource(Make({Object(26, resourceId, {})}));
        EXPECT_EQ(inWork.CreateFromNode(NodeOf(image)).IsValid(), c.shown) << c.name.toStdString();
        EXPECT_EQ(inWork.FilePath(c.name).isEmpty(), !c.shown) << c.name.toStdString();
    }
}
