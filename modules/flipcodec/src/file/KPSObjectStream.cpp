// Object stream entries (".io", ".ir"), little-endian, Qt's data-stream forms:
//   header          int64, int16, int16         not interpreted
//   object records  until the end of the entry: int8 tag, int16 type code, int32 id, then the body
// Body: records opened by one tag byte, up to the object's end tag:
//   'P' int16 property, int16 value type code, value      a property (value table below)
//   'O' int16 type code, int32 id, body                   a nested object, never registered
//   'R' int32                                             a resource id
//   'C' int16, int32 action id, int16, int32, int16        an action reference
//   'M' uint32 n, n x uint32                              member ids
//   'o'                                                   ends the body
//   any other byte                                        skipped
// Values by type code (Qt 4's variant type numbers): 1 bool, 2 int32, 3 uint32 (properties 2, 39
// and 38 name objects), 6 double, 9 uint32 n then n variants, 10 int16 + string, 11 int16 + int32
// n + n strings, 12 byte array, 15 uint32 ms, 16 int16 year + five int8, 20 four doubles (left,
// top, width, height), 21 two int32, 22 and 26 two doubles, 67 four bytes (r, g, b, a), 127 int16
// sub-type then its layout (ReadUserValue). Other accepted codes read nothing and give no property.
// Every count is read against the end of the entry: nothing is reserved from a count, and a loop
// ends where the bytes end.
#include <QColor>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QSizeF>
#include <QTime>
#include <QVariant>

#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"

namespace {

// Nested lists inside a list value.
constexpr int kMaxListNesting = 32;

// The variant types a list element may have: flat values whose reading allocates no more than
// the bytes it reads (containers are read here, element by element).
bool IsPlainListElement(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QColor:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Float: return true;
    default: return false;
    }
}

// Qt 4's variant type number as this Qt numbers it.
int FromQt4Type(quint32 type)
{
    if (type == 127) return QMetaType::User;
    if (type >= 128) return static_cast<int>(type - 97);
    if (type == 75) return QMetaType::QSizePolicy;
    if (type > 75 && type <= 86) return static_cast<int>(type - 1);
    return static_cast<int>(type);
}

bool ReadListValue(QDataStream& in, QVariant& out, int depth);

bool ReadVariantList(QDataStream& in, QVariantList& list, int depth)
{
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
        QVariant element;
        if (!ReadListValue(in, element, depth + 1)) return false;
        list.append(element);
    }
    return true;
}

// One variant in Qt's serialization (type number, null flag, value). False for a type this
// reader does not take, a user type among them: the list ends there.
bool ReadListValue(QDataStream& in, QVariant& out, int depth)
{
    if (depth > kMaxListNesting) return false;
    quint32 stored = 0;
    qint8 isNull = 0;
    in >> stored >> isNull;
    const int type = FromQt4Type(stored);
    switch (type) {
    case QMetaType::QVariantList: {
        QVariantList list;
        if (!ReadVariantList(in, list, depth)) return false;
        out = list;
        return true;
    }
    case QMetaType::QStringList: {
        quint32 count = 0;
        in >> count;
        QStringList list;
        for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
            QString text;
            in >> text;
            list.append(text);
        }
        out = list;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 count = 0;
        in >> count;
        QVariantMap map;
        for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
            QString key;
            QVariant value;
            in >> key;
            if (!ReadListValue(in, value, depth + 1)) return false;
            map.insert(key, value);
        }
        if (type == QMetaType::QVariantHash) {
            QVariantHash hash;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) hash.insert(it.key(), it.value());
            out = hash;
        } else {
            out = map;
        }
        return true;
    }
    case QMetaType::UnknownType: out = QVariant(); return true;
    default: break;
    }
    if (!IsPlainListElement(type)) return false;
    QVariant value(type, nullptr);
    if (!QMetaType::load(in, type, value.data())) return false;
    out = value;
    return true;
}

// The points of a path: little-endian (x, y) doubles, at most `count`, a short tail giving one
// more point with its missing coordinates 0.
QList<QPointF> PathFromBytes(const QByteArray& bytes, qint32 count)
{
    QList<QPointF> path;
    QDataStream stream(bytes);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setVersion(QDataStream::Qt_4_6);
    while (path.size() < count && !stream.atEnd()) {
        double x = 0, y = 0;
        stream >> x >> y;
        path.append(QPointF(x, y));
    }
    return path;
}

void Skip(QDataStream& in, int bytes)
{
    for (int i = 0; i < bytes && !in.atEnd(); ++i) {
        qint8 ignored = 0;
        in >> ignored;
    }
}

std::unique_ptr<KPSVariantObject> Value(QVariant value, int16_t number)
{
    return std::make_unique<KPSVariantObject>(std::move(value), number);
}

template <typename T> std::unique_ptr<KPSVariantObject> UserValue(const T& value, int16_t number)
{
    return Value(QVariant::fromValue(value), number);
}

std::unique_ptr<KPSVariantObject> ReadUserValue(QDataStream& in, int16_t number)
{
    qint16 subType = 0;
    in >> subType;
    switch (subType) {
    case 1: {
        qint32 unused = 0;
        QByteArray bytes;
        in >> unused >> bytes;
        KPSPointsListVariant points;
        PointsFromBytes(bytes, points.points);
        return UserValue(points, number);
    }
    case 2: {
        qint32 parts = 0, count = 0;
        in >> parts >> count;
        KPSShapeVariant shape;
        shape.pathCount = parts;
        for (qint32 i = 0; i < parts && !in.atEnd(); ++i) {
            QByteArray bytes;
            in >> bytes;
            shape.paths.append(PathFromBytes(bytes, count));
        }
        return UserValue(shape, number);
    }
    case 3: {
        qint32 count = 0;
        in >> count;
        KPSResourceIndex index;
        index.count = count;
        for (qint32 i = 0; i < count && !in.atEnd(); ++i) {
            KPSResourceEntry e;
            in >> e.number >> e.nameCode >> e.name >> e.fileCode >> e.fileName >> e.extraCode >> e.extraText >>
                e.trailer;
            index.entries.append(e);
        }
        return UserValue(index, number);
    }
    case 4:
    case 6:
    case 7:
    case 8:
    case 12: return Value(QVariant(static_cast<int>(subType)), number);
    case 5: {
        KPSPositionAndDimension p;
        in >> p.top >> p.left >> p.width >> p.height;
        return UserValue(p, number);
    }
    case 9: {
        KPSBackgroundImageID id;
        in >> id.leadingValue >> id.objectId >> id.trailingValue;
        return UserValue(id, number);
    }
    case 10: {
        quint32 value = 0;
        in >> value;
        return Value(QVariant(static_cast<uint>(value)), number);
    }
    case 16: {
        KPSSConnectorVariant connector;
        in >> connector.present;
        if (connector.present != 0) {
            in >> connector.kind;
            if (connector.kind == 1) {
                Skip(in, 1472);
            } else if (connector.kind == 2) {
                Skip(in, 900);
            } else {
                in >> connector.recordCount;
                for (qint32 i = 0; i < connector.recordCount && !in.atEnd(); ++i) {
                    KPSConnectorRecord r;
                    for (int32_t& v : r.ints) in >> v;
                    for (double& v : r.first) in >> v;
                    in >> r.code;
                    for (double& v : r.second) in >> v;
                    connector.records.append(r);
                }
            }
        }
        return UserValue(connector, number);
    }
    default: return nullptr;
    }
}

} // namespace

bool KPSPrometheanObject::IsKnownValueType(int16_t code)
{
    return (code >= 1 && code <= 27) || (code >= 65 && code <= 79) || (code >= 81 && code <= 86) || code == 127;
}

std::unique_ptr<KPSVariantObject> KPSPrometheanObject::ReadPropertyValue(uint8_t, QDataStream& in, int16_t number,
                                                                         int16_t code)
{
    switch (code) {
    case 1: {
        bool value = false;
        in >> value;
        return Value(value, number);
    }
    case 2: {
        qint32 value = 0;
        in >> value;
        return Value(static_cast<int>(value), number);
    }
    case 3: {
        quint32 value = 0;
        in >> value;
        if (number == 2) return UserValue(KPSResourceID(value), number);
        if (number == 39) return UserValue(KPSAnnotationID(value), number);
        if (number == 38) return UserValue(KPSBackgroundID(value), number);
        return Value(static_cast<uint>(value), number);
    }
    case 6: {
        double value = 0;
        in >> value;
        return Value(value, number);
    }
    case 9: {
        QVariantList list;
        ReadVariantList(in, list, 0);
        return Value(list, number);
    }
    case 10: {
        qint16 unused = 0;
        QString text;
        in >> unused >> text;
        return Value(text, number);
    }
    case 11: {
        qint16 unused = 0;
        qint32 count = 0;
        in >> unused >> count;
        QStringList list;
        for (qint32 i = 0; i < count && !in.atEnd(); ++i) {
            QString text;
            in >> text;
            list.append(text);
        }
        return Value(list, number);
    }
    case 12: {
        QByteArray bytes;
        in >> bytes;
        return Value(bytes, number);
    }
    case 15: {
        quint32 ms = 0;
        in >> ms;
        return Value(QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), number);
    }
    case 16: {
        qint16 year = 0;
        qint8 month = 0, day = 0, hour = 0, minute = 0, second = 0;
        in >> year >> month >> day >> hour >> minute >> second;
        return Value(QDateTime(QDate(year, month, day), QTime(hour, minute, second, 0)), number);
    }
    case 20: {
        double left = 0, top = 0, width = 0, height = 0;
        in >> left >> top >> width >> height;
        return Value(QRectF(left, top, width, height), number);
    }
    case 21: {
        qint32 width = 0, height = 0;
        in >> width >> height;
        return Value(QSize(width, height), number);
    }
    case 22: {
        double width = 0, height = 0;
        in >> width >> height;
        return Value(QSizeF(width, height), number);
    }
    case 26: {
        double x = 0, y = 0;
        in >> x >> y;
        return Value(QPointF(x, y), number);
    }
    case 67: {
        quint8 red = 0, green = 0, blue = 0, alpha = 0;
        in >> red >> green >> blue >> alpha;
        return Value(QColor(red, green, blue, alpha), number);
    }
    case 127: return ReadUserValue(in, number);
    default: return nullptr;
    }
}

std::unique_ptr<KPSVariantObject> KPSTextAnnotation::ReadPropertyValue(uint8_t tag, QDataStream& in, int16_t number,
                                                                       int16_t code)
{
    if (code == 3 && number == 38) {
        quint32 value = 0;
        in >> value;
        return UserValue(KPSTextResourceID(value), number);
    }
    return KPSPrometheanObject::ReadPropertyValue(tag, in, number, code);
}

bool KPSPrometheanObject::ReadProperty(uint8_t tag, QDataStream& in)
{
    qint16 number = 0, code = 0;
    in >> number >> code;
    if (!IsKnownValueType(code)) return true;
    std::unique_ptr<KPSVariantObject> value = ReadPropertyValue(tag, in, number, code);
    if (value) AddProperty(std::make_unique<KPSProperty>(number, tag, code, std::move(value)));
    return true;
}

bool KPSPrometheanObject::ReadMemberIds(QDataStream& in)
{
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
        quint32 id = 0;
        in >> id;
        m_memberIds.push_back(static_cast<int32_t>(id));
    }
    return true;
}

bool KPSPrometheanObject::ReadResourceId(QDataStream& in)
{
    qint32 id = 0;
    in >> id;
    m_resourceIds.push_back(id);
    return true;
}

void KPSPrometheanObject::ReadActionRef(QDataStream& in)
{
    qint16 a = 0, c = 0, e = 0;
    qint32 b = 0, d = 0;
    in >> a >> b >> c >> d >> e;
    m_actionRefs.push_back(d);
}

bool KPSPrometheanObject::ReadObject(KPSObjectStream& s, KPSObjectRegistry& registry)
{
    s.reading.push_back(this);
    while (!s.ended && !s.in.atEnd()) {
        quint8 tag = 0;
        s.in >> tag;
        if (tag == 'o') break;
        switch (tag) {
        case 'P': ReadProperty('p', s.in); break;
        case 'O': ReadChild(s, registry, this, false); break;
        case 'R': ReadResourceId(s.in); break;
        case 'C': ReadActionRef(s.in); break;
        case 'M': ReadMemberIds(s.in); break;
        default: break;
        }
    }
    s.reading.pop_back();
    return true;
}

KPSPrometheanObject* KPSPrometheanObject::ReadChild(KPSObjectStream& s, KPSObjectRegistry& registry,
                                                    KPSPrometheanObject* parent, bool registerChild)
{
    qint16 type = 0;
    qint32 id = 0;
    s.in >> type >> id;
    if (s.reading.size() >= KPSObjectStream::kMaxNesting) {
        s.ended = true;
        return nullptr;
    }
    KPSPrometheanObject* child = registry.CreateObject(type, id, registerChild);
    if (std::find(s.reading.begin(), s.reading.end(), child) != s.reading.end()) {
        // An object whose own body is being read, named again inside it: its record is read into
        // a stand-in that nothing holds, so that no object contains itself.
        registry.CreateUnregisteredObject(type, id)->ReadObject(s, registry);
        return nullptr;
    }
    child->ReadObject(s, registry);
    if (parent != nullptr) parent->AddChild(child); // refused when it would close a cycle
    return child;
}

KPSPrometheanObject* KPSReadObjectRecord(KPSObjectStream& s, KPSObjectRegistry& registry)
{
    qint16 type = 0;
    qint32 id = 0;
    s.in >> type >> id;
    KPSPrometheanObject* object = registry.CreateObject(type, id, true);
    if (std::find(s.reading.begin(), s.reading.end(), object) != s.reading.end())
        object = registry.CreateUnregisteredObject(type, id);
    object->ReadObject(s, registry);
    return object;
}

void KPSReadObjectStream(QDataStream& in, KPSObjectRegistry& registry)
{
    qint64 header64 = 0;
    qint16 header16a = 0, header16b = 0;
    in >> header64 >> header16a >> header16b;
    KPSObjectStream s(in);
    while (!s.ended && !in.atEnd()) {
        qint8 tag = 0;
        in >> tag;
        KPSReadObjectRecord(s, registry);
    }
}
