// Helpers the object model and the modules that use it share: the accessor of the object model's
// event records, typed deep copies of collections, a segment intersection, a stream copy, a UTF-16
// text file writer and two small XML builders.
//
// Every object handed out through an out-parameter or as a result carries one reference for the
// caller. They reach the core through the SDK service pointers and answer false or null without
// the services they need.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSXML.h"

// The accessor every event record of the object model carries: `context` for what = 1, else null.
void* KDKGetEventContext(void* context, uint32_t what);

// Deep copies of one kind of collection (KDKCloneCollection): a new collection whose elements
// that are objects are deep copies themselves; whole or not at all (false, out null).
bool KDKCloneArray(KOSArray* source, KOSArray** out);
bool KDKCloneList(KOSList* source, KOSList** out);
bool KDKCloneMap(KOSMap* source, KOSMap** out);
bool KDKCloneMetadata(KOSMetadata* source, KOSMetadata** out);

// The point where the segments (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4) meet, ends included.
// False, `out` unchanged, when they do not meet or are parallel (collinear overlaps included).
bool KDKSegmentIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            KOS_POINTF* out);

// Copies the rest of `source` into `target` in blocks of 8192 bytes. True when the source's end
// was reached with everything written; on a failed read or write the target is put back to the
// position it had (what was written stays) and the result is false.
bool KDKCopyIO(KOSIO* source, KOSIO* target);

// Writes `text` to the file `path` (created or replaced) as UTF-16 little-endian after the byte
// order mark FF FE. True only when every byte was written.
bool KDKSaveTextFile(const char16_t* text, const char16_t* path);

// The first child element of `node` whose tag name is `name`, or null.
KOSXMLElement* KDKFindChildElement(KOSXMLNode* node, const char16_t* name);
// A new element `name` appended as the last child of `parent` (the parent keeps its own
// reference); null when it cannot be made or appended.
KOSXMLElement* KDKAppendNewElement(KOSXMLNode* parent, const char16_t* name);
