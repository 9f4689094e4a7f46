#include "KPSTypes.h"

#include <QColor>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QSizeF>

namespace {

QString General(double value) { return QString::number(value, 'g', 6); }

} // namespace

QString KPSBackgroundImageID::ToString() const
{
    return QString::number(leadingValue) + ":" + QString::number(objectId) + ":" + QString::number(trailingValue) + ";";
}

QString KPSTextRunRect::ToString() const
{
    return General(rect.top()) + "," + General(rect.left()) + "," + General(rect.bottom()) + "," + General(rect.right()) +
           ";";
}

QString KPSValueText(const QVariant& value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::Bool: return value.toBool() ? " true " : " false ";
    case QMetaType::Int: return QString::number(value.toInt());
    case QMetaType::UInt: return QString::number(value.toUInt());
    case QMetaType::Double: return General(value.toDouble());
    case QMetaType::QString: return value.toString();
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return QString("%1/%2/%3;").arg(d.year()).arg(d.month()).arg(d.day());
    }
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        return QString("%1/%2/%3 %4:%5:%6;")
            .arg(t.date().year())
            .arg(t.date().month())
            .arg(t.date().day())
            .arg(t.time().hour())
            .arg(t.time().minute())
            .arg(t.time().second());
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString("t=%1l=%2b=%3r=%4").arg(r.top()).arg(r.left()).arg(r.bottom()).arg(r.right());
    }
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        return "t=" + General(r.top()) + "l=" + General(r.left()) + "b=" + General(r.bottom()) + "r=" + General(r.right());
    }
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        return " w= " + General(s.width()) + " h= " + General(s.height());
    }
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return "X=" + General(p.x()) + " Y=" + General(p.y()) + " ";
    }
    case QMetaType::QColor: {
        const QColor c = value.value<QColor>();
        return QString("%1:%2:%3:%4;").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    }
    default: break;
    }
    if (type == KPSTypeId<KPSPositionAndDimension>()) {
        const auto p = value.value<KPSPositionAndDimension>();
        return "t=" + General(p.top) + "l=" + General(p.left) + "w=" + General(p.width) + "h=" + General(p.height);
    }
    if (type == KPSTypeId<KPSResourceID>()) return value.value<KPSResourceID>().ToString();
    if (type == KPSTypeId<KPSAnnotationID>()) return value.value<KPSAnnotationID>().ToString();
    if (type == KPSTypeId<KPSBackgroundID>()) return value.value<KPSBackgroundID>().ToString();
    if (type == KPSTypeId<KPSBackgroundImageID>()) return value.value<KPSBackgroundImageID>().ToString();
    if (type == KPSTypeId<KPSTextRunRect>()) return value.value<KPSTextRunRect>().ToString();
    if (type == KPSTypeId<KPSUserVariant>()) return value.value<KPSUserVariant>().ToString();
    if (type == KPSTypeId<KPSPointsListVariant>()) {
        QString text;
        for (const QPointF& p : value.value<KPSPointsListVariant>().points)
            text += General(p.x()) + " " + General(p.y()) + ";";
        return text;
    }
    return {};
}

QString KPSVariantObject::ToString() const
{
    return QString::fromLatin1(m_value->typeName()) + " ID = " + QString::number(id) + ", " + KPSValueText(*m_value);
}

void PointsFromBytes(const QByteArray& bytes, QList<QPointF>& out)
{
    QDataStream stream(bytes);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setVersion(QDataStream::Qt_4_6);
    while (!stream.atEnd()) {
        double x = 0, y = 0;
        stream >> x >> y; // a value cut off by the end reads as 0
        out.prepend(QPointF(x, y));
    }
}
