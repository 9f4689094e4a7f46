// Value types of flipchart properties beyond Qt's own: identifiers that name other objects, the
// file's own rectangle, point list, shape and connector layouts, and the resource index. Each
// is a Qt meta-type registered under its class name the first time its number is asked for;
// queries tell values apart by the variant's user type.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

// Names another object by its `id`. The derived kinds differ only in their meta-type, which tells
// what kind of object the property names.
class KPSResourceID {
public:
    KPSResourceID() = default;
    explicit KPSResourceID(uint32_t value) : id(value) {}
    KPSResourceID(const KPSResourceID&) = default;
    KPSResourceID& operator=(const KPSResourceID&) = default;
    virtual ~KPSResourceID() = default;
    virtual QString ToString() const { return QString::number(id); }
    uint32_t id = 0;
};

class KPSAnnotationID : public KPSResourceID {
public:
    using KPSResourceID::KPSResourceID;
};

class KPSBackgroundID : public KPSResourceID {
public:
    using KPSResourceID::KPSResourceID;
};

class KPSTextResourceID : public KPSResourceID {
public:
    using KPSResourceID::KPSResourceID;
};

class KPSBackgroundImageID {
public:
    KPSBackgroundImageID() = default;
    KPSBackgroundImageID(const KPSBackgroundImageID&) = default;
    KPSBackgroundImageID& operator=(const KPSBackgroundImageID&) = default;
    virtual ~KPSBackgroundImageID() = default;
    virtual QString ToString() const;
    uint32_t leadingValue = 0;
    uint32_t objectId = 0; // the object it names; ignored when it is the holder's own id
    uint16_t trailingValue = 0;
};

// One entry of the flipchart's resource index; `name` is a resource file's id followed by ".ir",
// `fileName` the file the entry describes.
struct KPSResourceEntry {
    int32_t number = 0;
    int16_t nameCode = 0;
    QString name;
    int16_t fileCode = 0;
    QString fileName;
    int16_t extraCode = 0;
    QString extraText;
    int32_t trailer = 0;
};

struct KPSResourceIndex {
    int32_t count = 0; // as read; `entries` holds what the stream held
    QList<KPSResourceEntry> entries;
};

struct KPSPositionAndDimension {
    double top = 0, left = 0, width = 0, height = 0;
};

// A list of points, in the reverse of their stored order (see PointsFromBytes).
struct KPSPointsListVariant {
    QList<QPointF> points;
};

class KPSTextRunRect {
public:
    KPSTextRunRect() = default;
    KPSTextRunRect(const KPSTextRunRect&) = default;
    KPSTextRunRect& operator=(const KPSTextRunRect&) = default;
    virtual ~KPSTextRunRect() = default;
    virtual QString ToString() const;
    QRectF rect; // read as top, left, bottom, right
};

class KPSShapeVariant {
public:
    KPSShapeVariant() = default;
    KPSShapeVariant(const KPSShapeVariant&) = default;
    KPSShapeVariant& operator=(const KPSShapeVariant&) = default;
    virtual ~KPSShapeVariant() = default;
    virtual QString ToString() const { return QString::number(pathCount) + ","; }
    int32_t pathCount = 0;
    QList<QList<QPointF>> paths;
};

struct KPSConnectorRecord {
    int32_t ints[3] = {};
    double first[5] = {};
    int16_t code = 0;
    double second[6] = {};
};

class KPSSConnectorVariant {
public:
    KPSSConnectorVariant() = default;
    KPSSConnectorVariant(const KPSSConnectorVariant&) = default;
    KPSSConnectorVariant& operator=(const KPSSConnectorVariant&) = default;
    virtual ~KPSSConnectorVariant() = default;
    virtual QString ToString() const { return QString::number(recordCount) + ","; }
    int32_t present = 0;
    int32_t kind = 0;
    int32_t recordCount = 0; // as read; `records` holds what the stream held
    QList<KPSConnectorRecord> records;
};

class KPSUserVariant {
public:
    KPSUserVariant() = default;
    KPSUserVariant(const KPSUserVariant&) = default;
    KPSUserVariant& operator=(const KPSUserVariant&) = default;
    virtual ~KPSUserVariant() = default;
    virtual QString ToString() const { return QString::number(value) + ","; }
    int16_t value = 0;
};

Q_DECLARE_METATYPE(KPSResourceID)
Q_DECLARE_METATYPE(KPSAnnotationID)
Q_DECLARE_METATYPE(KPSBackgroundID)
Q_DECLARE_METATYPE(KPSTextResourceID)
Q_DECLARE_METATYPE(KPSBackgroundImageID)
Q_DECLARE_METATYPE(KPSResourceIndex)
Q_DECLARE_METATYPE(KPSPointsListVariant)
Q_DECLARE_METATYPE(KPSPositionAndDimension)
Q_DECLARE_METATYPE(KPSShapeVariant)
Q_DECLARE_METATYPE(KPSSConnectorVariant)
Q_DECLARE_METATYPE(KPSTextRunRect)
Q_DECLARE_METATYPE(KPSUserVariant)

// The meta-type number of a value type: registered under its name on the first call.
template <typename T> int KPSTypeId() { return qMetaTypeId<T>(); }

// The value of a variant as T: a variant of another user type gives a default-made value, except
// for Qt's own types (numbers below QMetaType::User), which Qt converts.
template <typename T> T KPSValueAs(const QVariant& value)
{
    const int wanted = KPSTypeId<T>();
    if (value.userType() == wanted) return value.value<T>();
    if (wanted < QMetaType::User) return value.value<T>();
    return T{};
}

// The value of a property: the variant, and the property number again.
class KPSVariantObject {
public:
    KPSVariantObject(QVariant value, int16_t propertyId)
        : id(propertyId), variantType(value.userType()), m_value(std::make_unique<QVariant>(std::move(value)))
    {
    }
    virtual ~KPSVariantObject() = default;
    // The type name, " ID = ", the property number, ", " and the value's text (empty for the
    // kinds without one).
    virtual QString ToString() const;
    const QVariant& Value() const { return *m_value; }
    int UserType() const { return m_value->userType(); }

    int16_t id;
    int32_t variantType;

private:
    std::unique_ptr<QVariant> m_value;
};

// The value's text as KPSVariantObject::ToString ends it.
QString KPSValueText(const QVariant& value);

// Points stored as little-endian pairs of doubles, read until the bytes end (a short tail gives
// one more point with the missing coordinates 0); each point goes to the front of `out`, so the
// list holds them in the reverse of their stored order.
void PointsFromBytes(const QByteArray& bytes, QList<QPointF>& out);
