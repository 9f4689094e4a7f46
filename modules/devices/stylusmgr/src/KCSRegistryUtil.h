// Reading and writing device and pen settings in the machine's registry store. Every value is a
// binary value: integers u32 little-endian, texts UTF-16 with their terminating zero, matrices
// the six doubles of KOSTransform::GetMatrix, shapes as a key of their own (below).
//
// A stored shape: "Type" (u32 0 rectangle, 1 ellipse, 2 polygon, 3 complex); types 0 and 1
// "Rect" (four f32 left, top, right, bottom); type 2 "Size" (u32 point count) and "Points"
// (x, y f32 per point, 8 bytes each); type 3 "Size" (u32 member count) and sub-keys "Shape-0"
// on, each a stored shape; then "Transform" (48 bytes, the identity when the shape has none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSRegistry.h"

// The machine registry opened (or, with `create`, created) at "System\<path>"; empty when it
// cannot be.
KDKPtr<KOSRegistry> KCSOpenKey(const std::u16string& path, bool create);
// Deletes "System\<parent>\<name>" with everything below it.
bool KCSDeleteKey(const std::u16string& parent, const std::u16string& name);

void KCSWriteBytes(KOSRegistry* key, const char16_t* name, const void* bytes, uint32_t size);
void KCSWriteU32(KOSRegistry* key, const char16_t* name, uint32_t value);
void KCSWriteText(KOSRegistry* key, const char16_t* name, const char16_t* text);
// The identity when `transform` is null.
void KCSWriteMatrix(KOSRegistry* key, const char16_t* name, KOSTransform* transform);

bool KCSReadBytes(KOSRegistry* key, const char16_t* name, std::vector<uint8_t>& out);
bool KCSReadU32(KOSRegistry* key, const char16_t* name, uint32_t& out);
bool KCSReadF32Pair(KOSRegistry* key, const char16_t* name, float& first, float& second);
bool KCSReadText(KOSRegistry* key, const char16_t* name, std::u16string& out);
// A new transform from a stored 48-byte matrix; empty when absent or of another size.
KDKPtr<KOSTransform> KCSReadMatrix(KOSRegistry* key, const char16_t* name);

// Writes `shape` into the open key (its sub-keys are created as needed).
void KCSWriteShape(KOSRegistry* key, KOSShape* shape);
// The shape stored in the open key; empty when a value is missing or malformed. The key may be
// moved into sub-keys and stays there.
KDKPtr<KOSShape> KCSReadShape(KOSRegistry* key);

// "%ls-%d": the name of member `index` of a stored list of shapes.
std::u16string KCSShapeKeyName(uint32_t index);

// A second registry object on the sub-key `name` of `key` (created with `create`); `key` stays
// where it is. Empty when the sub-key does not exist.
KDKPtr<KOSRegistry> KCSChildKey(KOSRegistry* key, const std::u16string& name, bool create);
