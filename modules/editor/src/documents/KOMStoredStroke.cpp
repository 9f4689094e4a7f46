#include "KOMStoredStroke.h"

#include <cmath>
#include <cstring>

#include "KOMGeometryHelpers.h"

bool KOMReadStoredStrokePoints(const KOS_EVENT_DATA* record, std::vector<KOS_POINTF>& points)
{
    points.clear();
    const size_t header = KCSStrokeRecordSize(0);
    if (record == nullptr || record->size < header) return false;
    const auto* stroke = static_cast<const KCS_STORAGE_STROKE_DATA*>(record);
    const uint32_t count = stroke->count;
    if (count > (record->size - header) / sizeof(KOS_POINTF)) return false;
    points.resize(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record) + header;
    for (uint32_t i = 0; i < count; ++i) {
        KOS_POINTF p{};
        std::memcpy(&p, bytes + i * sizeof(KOS_POINTF), sizeof p);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            points.clear();
            return false;
        }
        points[i] = DeviceToPagePoint(p.x, p.y);
    }
    return true;
}
