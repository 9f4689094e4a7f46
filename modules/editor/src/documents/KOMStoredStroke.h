// The stroke records a capture device's local storage casts while its stored ink downloads.
//
// | offset (64-bit) | field                     | invariant                                  |
// |-----------------|---------------------------|--------------------------------------------|
// | 0               | KOS_EVENT_DATA header     | size = bytes of the whole record           |
// | 24              | pen, pen accessor         | read only through the accessor             |
// | 40              | u32 count                 | count <= (size - 44) / 8                   |
// | 44              | count points (two f32)    | device units                               |
#pragma once

#include <cstdint>
#include <vector>

#include "kcs/KCSLocalStorage.h"

// The points of a stored-stroke record, in page units. False (points empty) when the record is
// shorter than its header or than its count says, or a coordinate is not finite.
bool KOMReadStoredStrokePoints(const KOS_EVENT_DATA* record, std::vector<KOS_POINTF>& points);
