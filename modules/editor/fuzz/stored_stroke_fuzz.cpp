// Stored-stroke records as a board's local storage casts them, from arbitrary bytes: the record's
// size is the number of bytes given (an event holds exactly that many), its count and points come
// from the bytes. The reader must stay inside the record and answer only counts it can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KOMStoredStroke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // An exactly sized, suitably aligned copy, so that reading past its end is caught.
    auto* record = static_cast<KOS_EVENT_DATA*>(std::malloc(size < sizeof(KOS_EVENT_DATA) ? sizeof(KOS_EVENT_DATA) : size));
    if (record == nullptr) return 0;
    std::memcpy(record, data, size);
    record->size = static_cast<uint32_t>(size);
    std::vector<KOS_POINTF> points;
    const bool read = size >= sizeof(KOS_EVENT_DATA) && KOMReadStoredStrokePoints(record, points);
    if (read) {
        const auto count = static_cast<const KCS_STORAGE_STROKE_DATA*>(record)->count;
        if (points.size() != count || KCSStrokeRecordSize(count) > size) std::abort();
    } else if (!points.empty()) {
        std::abort();
    }
    std::free(record);
    return 0;
}
