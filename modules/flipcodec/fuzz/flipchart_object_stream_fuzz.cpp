// Bytes read as an object stream, then every object asked for its debug text and its typed
// values: reading and every walk of the objects must end.
#include <QDataStream>

#include <cstddef>
#include <cstdint>

#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setVersion(QDataStream::Qt_4_6);
    KPSObjectRegistry registry;
    KPSReadObjectStream(in, registry);
    for (const auto& object : registry.Objects()) {
        int32_t value = 0;
        object->GetIntProperty(8, value);
        object->GetUIntProperty(45);
        (void)object->ToString("fuzz");
        if (auto* annotation = dynamic_cast<KPSAnnotation*>(object.get())) {
            QList<QPointF> points;
            annotation->GetPoints(points);
            KPSRect bounds;
            annotation->GetBounds(points, bounds);
            if (KPSTransform* transform = annotation->GetTransform()) transform->ApplyToPoints(points, 30);
        }
    }
    return 0;
}
