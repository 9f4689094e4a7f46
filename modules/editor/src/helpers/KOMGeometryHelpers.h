// Geometry shared by the editor's views, lists, dialogs and document manager: rectangles, object
// rectangles and bounds, fitting objects and pictures into pages, rotation about a rectangle's
// centre, the visible part of a scrolled window, device units and flattened collections.
//
// Floats throughout; values within 0.0001 count as equal. A new page is 1024 x 768 page units;
// one device unit is 20 page units. Every object handed out is a new reference.
#pragma once

#include <cstdint>

#include "kom/KOMContainers.h"
#include "kos/KOSGeometry.h"

class KCSDevice;
class KGSImage;
class KWSWindow;

// CreateImageObject flags: the placement kind in the low byte (only kind 2 lets a large bitmap
// shrink), the size class in the second byte, and two bits that forbid shrinking.
enum : uint32_t {
    KOM_IMAGE_PLACE_KIND_MASK = 0xFF,
    KOM_IMAGE_PLACE_SHRINK = 2,
    KOM_IMAGE_SIZE_CLASS_MASK = 0xFF00,
    KOM_IMAGE_SIZE_640 = 0x100,
    KOM_IMAGE_SIZE_1024 = 0x200,
    KOM_IMAGE_NO_SHRINK = 0x400,
    KOM_IMAGE_NO_SHRINK_2 = 0x10000,
};

inline constexpr float KOM_PAGE_WIDTH = 1024.0f;
inline constexpr float KOM_PAGE_HEIGHT = 768.0f;
inline constexpr float KOM_DEVICE_TO_PAGE = 20.0f;

// Swaps the corners so that left <= right and top <= bottom.
void NormalizeRect(KOSRECT* rect);
// The visible part of a scrolled window's content: its client size placed at the positions of
// its visible scroll bars (0 for a missing or hidden bar).
void GetVisibleRect(KOSRECT* out, KWSWindow* window);
// A scaling that fits `source` into `target` (inclusive right and bottom edges) keeping its
// aspect, centred along the axis with room to spare; null when it cannot be made.
KOSTransform* FitRectKeepingAspect(const KOSRECT* source, const KOSRECT* target);
// A rotation by `angle` degrees about the rectangle's centre; null for an angle within 0.0001
// of 0.
KOSTransform* CreateRotationTransform(const KOSRECT* rect, float angle);

// Keeps the object's first corner and angle and makes (x, y) its second corner.
void SetPageSize(KOMObject* object, float x, float y);
// The object's two corners, read while animation set 1 is its current set.
void GetObjectUntransformedBounds(KOSRECT* out, KOMObject* object);
// Whether corners and angle of both agree within 0.0001 (read as above).
bool HaveSameRect(KOMObject* a, KOMObject* b);
// The union of the untransformed bounds of the collection's objects; a single object's bounds
// as they are (not normalized); (0, 0, 0, 0) for none.
void GetObjectsBounds(KOSRECT* out, KOSCollection* objects);
// Shrinks an object larger than 90 % of the page (1024 x 768 without a page) about its centre;
// with `centre` moves it to the page's centre too.
void FitObjectToPage(KOMPageObject* page, KOMObject* object, bool centre);
// A new image object at the origin for the image, shrunk to the size class when the flags allow.
KOMObject* CreateImageObject(KGSImage* image, uint32_t flags);
// Appends the object, or the members of a collection (recursively), to `*out`, making the list
// on first use. True when the list exists.
bool CollectObjectsRecursive(KOMObject* object, KOSList** out);
// The elements of the collection with every collection replaced by its members, at any depth.
bool ExpandCollections(KOSCollection* objects, KOSList** out);

float DeviceToPageLength(float length);
KOS_POINTF DeviceToPagePoint(float x, float y);
// The page size of a device's writing area: the bounds of its surface shape in page units. False
// with 0 x 0 when the device has no shape.
bool GetDevicePageSize(KCSDevice* device, float* width, float* height);
