// Writes flipchart layouts for the tests: containers and their records (plain or compressed),
// object streams with their tagged records and values, node files. Little-endian throughout,
// with Qt's data-stream forms, as the reader expects.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <zlib.h>

class FlipchartBytes {
public:
    FlipchartBytes()
        : m_bytes(std::make_unique<QByteArray>()),
          m_out(std::make_unique<QDataStream>(m_bytes.get(), QIODevice::WriteOnly))
    {
        m_out->setByteOrder(QDataStream::LittleEndian);
        m_out->setVersion(QDataStream::Qt_4_6);
    }
    FlipchartBytes& I8(int8_t v) { return Put(static_cast<qint8>(v)); }
    FlipchartBytes& U8(uint8_t v) { return Put(static_cast<quint8>(v)); }
    FlipchartBytes& I16(int16_t v) { return Put(static_cast<qint16>(v)); }
    FlipchartBytes& U16(uint16_t v) { return Put(static_cast<quint16>(v)); }
    FlipchartBytes& I32(int32_t v) { return Put(static_cast<qint32>(v)); }
    FlipchartBytes& U32(uint32_t v) { return Put(static_cast<quint32>(v)); }
    FlipchartBytes& I64(int64_t v) { return Put(static_cast<qint64>(v)); }
    FlipchartBytes& U64(uint64_t v) { return Put(static_cast<quint64>(v)); }
    FlipchartBytes& Bool(bool v) { return Put(v); }
    FlipchartBytes& Double(double v) { return Put(v); }
    FlipchartBytes& String(const QString& v) { return Put(v); }
    FlipchartBytes& Bytes(const QByteArray& v) { return Put(v); }
    FlipchartBytes& Variant(const QVariant& v) { return Put(v); }
    FlipchartBytes& Raw(const QByteArray& v)
    {
        m_out->writeRawData(v.constData(), v.size());
        return *this;
    }
    QByteArray Take() const { return *m_bytes; }

private:
    template <typename T> FlipchartBytes& Put(const T& v)
    {
        *m_out << v;
        return *this;
    }
    std::unique_ptr<QByteArray> m_bytes; // on the heap, so that the writer can be moved
    std::unique_ptr<QDataStream> m_out;
};

namespace flipchart {

// The layout a compressed record holds: the size, big-endian, then zlib.
inline QByteArray Compress(const QByteArray& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<int>(size) + 4, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size, reinterpret_cast<const Bytef*>(data.constData()),
              static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    const uint32_t n = static_cast<uint32_t>(data.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    out.resize(static_cast<int>(size) + 4);
    return out;
}

inline QByteArray ContainerHeader()
{
    return FlipchartBytes().I64(1).I16(2).String("header").I32(3).I32(4).Take();
}

// One file record. `stated` overrides the size field (for records that claim more than they hold).
inline QByteArray Record(const QString& name, const QByteArray& data, bool compressed = false, int64_t stated = -1)
{
    const QByteArray stored = compressed ? Compress(data) : data;
    return FlipchartBytes()
        .String(name)
        .String("t1")
        .String("t2")
        .String("t3")
        .U64(7)
        .Bool(compressed)
        .U64(stated >= 0 ? static_cast<uint64_t>(stated) : static_cast<uint64_t>(stored.size()))
        .Raw(stored)
        .Take();
}

inline QByteArray Container(std::initializer_list<QByteArray> records)
{
    QByteArray out = ContainerHeader();
    for (const QByteArray& r : records) out += r;
    return out;
}

inline QByteArray StreamHeader() { return FlipchartBytes().I64(0).I16(0).I16(0).Take(); }

// A top-level object record: tag, type code, id, body, end tag.
inline QByteArray Object(int16_t type, int32_t id, const QByteArray& body)
{
    return FlipchartBytes().I8('X').I16(type).I32(id).Raw(body).U8('o').Take();
}

// A nested object (O record) with its body and end tag.
inline QByteArray Nested(int16_t type, int32_t id, const QByteArray& body)
{
    return FlipchartBytes().U8('O').I16(type).I32(id).Raw(body).U8('o').Take();
}

// A property record's head: the tag, the property number and the value type code.
inline FlipchartBytes Property(int16_t number, int16_t code)
{
    FlipchartBytes b;
    b.U8('P').I16(number).I16(code);
    return b;
}

inline QByteArray IntProperty(int16_t number, int32_t value) { return Property(number, 2).I32(value).Take(); }
inline QByteArray UIntProperty(int16_t number, uint32_t value) { return Property(number, 3).U32(value).Take(); }
inline QByteArray BoolProperty(int16_t number, bool value) { return Property(number, 1).Bool(value).Take(); }
inline QByteArray DoubleProperty(int16_t number, double value) { return Property(number, 6).Double(value).Take(); }
inline QByteArray StringProperty(int16_t number, const QString& text)
{
    return Property(number, 10).I16(0).String(text).Take();
}
inline QByteArray ColorProperty(int16_t number, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return Property(number, 67).U8(r).U8(g).U8(b).U8(a).Take();
}
inline QByteArray PointProperty(int16_t number, double x, double y)
{
    return Property(number, 26).Double(x).Double(y).Take();
}
inline QByteArray SizeFProperty(int16_t number, double w, double h)
{
    return Property(number, 22).Double(w).Double(h).Take();
}

// Points as a points-list value stores them.
inline QByteArray PointBytes(std::initializer_list<std::pair<double, double>> points)
{
    FlipchartBytes b;
    for (const auto& [x, y] : points) b.Double(x).Double(y);
    return b.Take();
}

inline QByteArray PointsProperty(int16_t number, std::initializer_list<std::pair<double, double>> points)
{
    return Property(number, 127).I16(1).I32(0).Bytes(PointBytes(points)).Take();
}

inline QByteArray PositionProperty(int16_t number, double top, double left, double width, double height)
{
    return Property(number, 127).I16(5).Double(top).Double(left).Double(width).Double(height).Take();
}

inline QByteArray ObjectStream(std::initializer_list<QByteArray> objects)
{
    QByteArray out = StreamHeader();
    for (const QByteArray& o : objects) out += o;
    return out;
}

// Node file records.
inline QByteArray N(int32_t node, int16_t type, int32_t object)
{
    return FlipchartBytes().U8('N').I32(node).I16(type).I32(object).Take();
}
inline QByteArray n() { return QByteArray(1, 'n'); }
inline QByteArray S(int32_t node) { return FlipchartBytes().U8('S').I32(node).I8(0).Take(); }

inline QByteArray NodeFile(std::initializer_list<QByteArray> records)
{
    QByteArray out = StreamHeader();
    for (const QByteArray& r : records) out += r;
    return out;
}

} // namespace flipchart
