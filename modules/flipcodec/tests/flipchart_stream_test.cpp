// Object streams: the tagged records of an object, the property values of every type code, the
// file's own value types and their debug texts.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRectF>

#include "FlipchartWriter.h"
#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"

using namespace flipchart;

namespace {

// Reads one object stream into a fresh registry.
struct Read {
    explicit Read(const QByteArray& bytes) : data(bytes)
    {
        QDataStream in(data);
        in.setByteOrder(QDataStream::LittleEndian);
        in.setVersion(QDataStream::Qt_4_6);
        KPSReadObjectStream(in, registry);
    }
    QByteArray data;
    KPSObjectRegistry registry;
};

const KPSProperty* Only(const KPSPrometheanObject* object)
{
    return object != nullptr && object->GetProperties().size() == 1 ? object->GetProperties().front().get() : nullptr;
}

} // namespace

TEST(FlipchartStream, TaggedRecordsOfAnObject)
{
    // x is skipped, one property, R, C and M records, nested objects two deep.
    Read r(ObjectStream({Object(3, 5,
                                QByteArray("x") + IntProperty(8, 4) +
                                    FlipchartBytes().U8('R').I32(77).Take() +
                                    FlipchartBytes().U8('C').I16(1).I32(2).I16(3).I32(44).I16(5).Take() +
                                    FlipchartBytes().U8('M').U32(2).U32(9).U32(10).Take() +
                                    Nested(20, 6, Nested(15, 7, DoubleProperty(3, 90)))),
                         Object(2, 8, {})}));
    KPSPrometheanObject* object = r.registry.GetObject(5);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), "KPSAnnotation");
    ASSERT_EQ(object->GetProperties().size(), 1u);
    EXPECT_EQ(object->GetProperties()[0]->id, 8);
    EXPECT_EQ(object->GetProperties()[0]->tag, 'p');
    EXPECT_EQ(object->GetResourceIds(), std::vector<int32_t>({77}));
    EXPECT_EQ(object->ActionRefsToString(), "44;");
    EXPECT_EQ(object->GetMemberIds(), std::vector<int32_t>({9, 10}));
    ASSERT_EQ(object->GetChildren().size(), 1u);
    const KPSPrometheanObject* ink = object->GetChildren()[0];
    EXPECT_EQ(ink->ClassName(), "KPSInk");
    ASSERT_EQ(ink->GetChildren().size(), 1u);
    EXPECT_EQ(ink->GetChildren()[0]->ClassName(), "KPSTransform");
    EXPECT_EQ(r.registry.GetObject(6), nullptr) << "nested objects are not registered";
    EXPECT_EQ(r.registry.GetObject(7), nullptr);
    ASSERT_NE(r.registry.GetObject(8), nullptr) << "the next top-level record follows the end tag";
    EXPECT_EQ(r.registry.GetObject(8)->GetType(), 2);
}

TEST(FlipchartStream, CodesThatReadNothing)
{
    // 0 and 28 are refused, 4 is accepted but not decoded: nothing after the code is read, and
    // the value's 8 bytes that follow are then taken as tags (skipped here).
    for (const int16_t code : {0, 28, 4}) {
        Read r(ObjectStream({Object(3, 1, Property(9, code).Take() + QByteArray(8, 'x') + IntProperty(2, 1))}));
        const KPSPrometheanObject* object = r.registry.GetObject(1);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetProperties().size(), 1u) << code;
        int32_t value = 0;
        EXPECT_TRUE(object->GetIntProperty(2, value)) << code;
        EXPECT_EQ(value, 1);
    }
}

TEST(FlipchartStream, UnsignedValuesThatNameObjects)
{
    Read r(ObjectStream({Object(3, 1, UIntProperty(2, 10) + UIntProperty(39, 11) + UIntProperty(38, 12) +
                                          UIntProperty(5, 13)),
                         Object(11, 2, UIntProperty(38, 14))}));
    const auto& p = r.registry.GetObject(1)->GetProperties();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0]->value->UserType(), KPSTypeId<KPSResourceID>());
    EXPECT_EQ(p[1]->value->UserType(), KPSTypeId<KPSAnnotationID>());
    EXPECT_EQ(p[2]->value->UserType(), KPSTypeId<KPSBackgroundID>());
    EXPECT_EQ(p[3]->value->UserType(), static_cast<int>(QMetaType::UInt));
    EXPECT_EQ(KPSValueAs<KPSBackgroundID>(p[2]->value->Value()).id, 12u);
    const KPSProperty* text = Only(r.registry.GetObject(2));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value->UserType(), KPSTypeId<KPSTextResourceID>());
    EXPECT_EQ(KPSValueAs<KPSTextResourceID>(text->value->Value()).id, 14u);
}

TEST(FlipchartStream, ValuesOfEachCodeAndTheirTexts)
{
    struct Case {
        const char* what;
        QByteArray record; // one P record, then a marker property that must still be read
        QString text;      // KPSVariantObject::ToString
    };
    const Case cases[] = {
        {"colour", ColorProperty(40, 0xFF, 0x80, 0x00, 0x40), "QColor ID = 40, 255:128:0:64;"},
        {"date and time", Property(16, 16).I16(2009).I8(12).I8(31).I8(23).I8(59).I8(58).Take(),
         "QDateTime ID = 16, 2009/12/31 23:59:58;"},
        {"double", DoubleProperty(5, 0.1), "double ID = 5, 0.1"},
        {"bool", BoolProperty(6, true), "bool ID = 6,  true "},
        {"rectangle", Property(17, 20).Double(1).Double(2).Double(3).Double(4).Take(), "QRectF ID = 17, t=2l=1b=6r=4"},
        {"size of reals", SizeFProperty(6, 800, 600), "QSizeF ID = 6,  w= 800 h= 600"},
        {"point", PointProperty(2, 1.5, -2), "QPointF ID = 2, X=1.5 Y=-2 "},
        {"string list", Property(18, 11).I16(0).I32(2).String("a").String("b").Take(), "QStringList ID = 18, "},
        {"list of values", Property(19, 9).U32(2).Variant(QVariant(5)).Variant(QVariant(QString("five"))).Take(),
         "QVariantList ID = 19, "},
        {"user 6", Property(21, 127).I16(6).Take(), "int ID = 21, 6"},
        {"user 10", Property(22, 127).I16(10).U32(9).Take(), "uint ID = 22, 9"},
        {"background image id", Property(23, 127).I16(9).U32(7).U32(12).U16(3).Take(),
         "KPSBackgroundImageID ID = 23, 7:12:3;"},
        {"position", PositionProperty(24, 10, 20, 30.5, 40), "KPSPositionAndDimension ID = 24, t=10l=20w=30.5h=40"},
        {"points", PointsProperty(25, {{1, 2}, {3, 4}}), "KPSPointsListVariant ID = 25, 3 4;1 2;"},
        {"connector without data", Property(26, 127).I16(16).I32(0).Take(), "KPSSConnectorVariant ID = 26, "},
        {"connector skipping 900", Property(27, 127).I16(16).I32(1).I32(2).Raw(QByteArray(900, 'P')).Take(),
         "KPSSConnectorVariant ID = 27, "},
    };
    for (const Case& c : cases) {
        Read r(ObjectStream({Object(3, 1, c.record + IntProperty(99, 7))}));
        const auto& p = r.registry.GetObject(1)->GetProperties();
        ASSERT_EQ(p.size(), 2u) << c.what;
        EXPECT_EQ(p[0]->value->ToString(), c.text) << c.what;
        EXPECT_EQ(p[1]->id, 99) << c.what << ": the value consumed exactly its bytes";
    }
}

TEST(FlipchartStream, ListsKeepTheirElements)
{
    Read r(ObjectStream({Object(3, 1,
                                Property(1, 9).U32(2).Variant(QVariant(5)).Variant(QVariant(QString("five"))).Take() +
                                    Property(2, 11).I16(0).I32(2).String("a").String("b").Take())}));
    const auto& p = r.registry.GetObject(1)->GetProperties();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->value->Value().toList(), (QVariantList{5, QString("five")}));
    EXPECT_EQ(p[1]->value->Value().toStringList(), (QStringList{"a", "b"}));
    const QColor colour = [] {
        Read c(ObjectStream({Object(3, 1, ColorProperty(40, 0xFF, 0x80, 0x00, 0x40))}));
        return Only(c.registry.GetObject(1))->value->Value().value<QColor>();
    }();
    EXPECT_EQ(colour, QColor(255, 128, 0, 64));
}

TEST(FlipchartStream, UserValuesWithCountsAndPaths)
{
    QByteArray index = Property(1, 127).I16(3).I32(2).Take();
    for (int i = 0; i < 2; ++i)
        index += FlipchartBytes().I32(i).I16(1).String(QString("%1.ir").arg(12 + i)).I16(2)
                     .String(QString("file%1.png").arg(i)).I16(3).String("x").I32(4).Take();
    const QByteArray shape = Property(2, 127).I16(2).I32(2).I32(2)
                                 .Bytes(PointBytes({{1, 2}, {3, 4}, {5, 6}}))
                                 .Bytes(PointBytes({{7, 8}}) + QByteArray(8, '\0'))
                                 .Take();
    const QByteArray connector = Property(3, 127).I16(16).I32(1).I32(5).I32(1)
                                     .I32(1).I32(2).I32(3).Double(1).Double(2).Double(3).Double(4).Double(5)
                                     .I16(6).Double(7).Double(8).Double(9).Double(10).Double(11).Double(12)
                                     .Take();
    Read r(ObjectStream({Object(16, 1, index + shape + connector + IntProperty(99, 1))}));
    const auto& p = r.registry.GetObject(1)->GetProperties();
    ASSERT_EQ(p.size(), 4u);
    const auto entries = KPSValueAs<KPSResourceIndex>(p[0]->value->Value());
    EXPECT_EQ(entries.count, 2);
    ASSERT_EQ(entries.entries.size(), 2);
    EXPECT_EQ(entries.entries[1].name, "13.ir");
    EXPECT_EQ(entries.entries[1].fileName, "file1.png");
    EXPECT_EQ(entries.entries[1].trailer, 4);
    const auto paths = KPSValueAs<KPSShapeVariant>(p[1]->value->Value());
    EXPECT_EQ(paths.pathCount, 2);
    ASSERT_EQ(paths.paths.size(), 2);
    EXPECT_EQ(paths.paths[0], (QList<QPointF>{{1, 2}, {3, 4}})) << "the first N points, in stored order";
    EXPECT_EQ(paths.paths[1], (QList<QPointF>{{7, 8}, {0, 0}}));
    const auto records = KPSValueAs<KPSSConnectorVariant>(p[2]->value->Value());
    EXPECT_EQ(records.kind, 5);
    ASSERT_EQ(records.records.size(), 1);
    EXPECT_EQ(records.records[0].code, 6);
    EXPECT_EQ(records.records[0].second[5], 12);
}

TEST(FlipchartStream, PointsFromBytesReverseTheStoredOrder)
{
    QList<QPointF> points;
    PointsFromBytes(PointBytes({{1, 2}, {3, 4}}), points);
    EXPECT_EQ(points, (QList<QPointF>{{3, 4}, {1, 2}}));
    points.clear();
    PointsFromBytes({}, points);
    EXPECT_TRUE(points.isEmpty());
    points.clear();
    QByteArray extra = PointBytes({{1, 2}});
    extra += FlipchartBytes().Double(9).Take();
    PointsFromBytes(extra, points);
    EXPECT_EQ(points, (QList<QPointF>{{9, 0}, {1, 2}})) << "a half point still gives one with y 0";
}

TEST(FlipchartStream, CountsStopAtTheEndOfTheStream)
{
    // Counts of 2^31 and more: each loop stops where the bytes end, nothing is reserved from them.
    const QByteArray huge[] = {
        FlipchartBytes().U8('M').U32(3).U32(1).U32(2).Take(), // three announced, two there
        Property(1, 127).I16(3).I32(INT32_MAX).Take(),
        Property(1, 127).I16(16).I32(1).I32(7).I32(INT32_MAX).Take(),
        Property(1, 11).I16(0).I32(INT32_MAX).Take(),
        Property(1, 9).U32(UINT32_MAX).Take(),
        Property(1, 9).U32(1).U32(9).I8(0).U32(UINT32_MAX).Take(), // a list of one list of 2^32
        Property(1, 127).I16(2).I32(INT32_MAX).I32(INT32_MAX).Take(),
    };
    for (const QByteArray& body : huge) {
        QByteArray bytes = StreamHeader() + FlipchartBytes().I8('X').I16(3).I32(1).Take() + body;
        Read r(bytes);
        ASSERT_NE(r.registry.GetObject(1), nullptr);
    }
    Read members(StreamHeader() + FlipchartBytes().I8('X').I16(3).I32(1).Take() + huge[0]);
    EXPECT_EQ(members.registry.GetObject(1)->GetMemberIds(), std::vector<int32_t>({1, 2}));
}

TEST(FlipchartStream, NestingIsBoundedAndAnObjectNeverContainsItself)
{
    // 100,000 nested O records: reading ends at the bound, without recursing that deep.
    QByteArray deep = StreamHeader() + FlipchartBytes().I8('X').I16(3).I32(1).Take();
    for (int i = 0; i < 100000; ++i) deep += FlipchartBytes().U8('O').I16(3).I32(1000 + i).Take();
    Read bounded(deep);
    size_t depth = 0;
    for (const KPSPrometheanObject* o = bounded.registry.GetObject(1); o != nullptr && !o->GetChildren().empty();
         o = o->GetChildren().front())
        ++depth;
    EXPECT_LT(depth, KPSObjectStream::kMaxNesting);

    // An object that names itself; 7 holds 6, then 6 is read again and names 7.
    Read self(ObjectStream({Object(3, 5, Nested(3, 5, IntProperty(1, 1))), Object(3, 6, {}),
                            Object(3, 7, Nested(3, 6, {})), Object(3, 6, Nested(3, 7, {}))}));
    const KPSPrometheanObject* five = self.registry.GetObject(5);
    EXPECT_TRUE(five->GetChildren().empty());
    int32_t value = 0;
    EXPECT_FALSE(five->GetIntProperty(1, value)) << "the inner record went to a stand-in";
    const KPSPrometheanObject* six = self.registry.GetObject(6);
    const KPSPrometheanObject* seven = self.registry.GetObject(7);
    auto holds = [](const KPSPrometheanObject* a, const KPSPrometheanObject* b) {
        return std::find(a->GetChildren().begin(), a->GetChildren().end(), b) != a->GetChildren().end();
    };
    EXPECT_TRUE(holds(seven, six)) << "an object named again is a child";
    EXPECT_FALSE(holds(six, seven)) << "but not where it would hold its own holder";
    std::vector<const KPSProperty*> found;
    six->FindPropertiesByValueType(QMetaType::Int, found); // ends
    EXPECT_FALSE(six->ToString("x").isEmpty());
}
