// Adding objects that come from elsewhere to a layer (at most one vote question per layer), and
// small helpers on sets of objects and multimedia property values.
#pragma once

#include "kom/KOMContainers.h"
#include "kos/KOSString.h"

// Adds the objects to the layer. The list keeps at most one vote question, the last one in its
// order (the others are removed from the caller's list); when the layer already holds one, the
// layer's first is removed and the objects added in one undo step.
void SetSelectedObjects(KOMLayerObject* layer, KOSList* objects);
void SelectSingleObject(KOMLayerObject* layer, KOMObject* object);
// A new list of the container's children that are in `objects` (by id), in the container's order.
bool CopyObjectList(KOSCollection* objects, KOMGroupObject* container, KOSList** out);
// True when the collection is not empty and every object in it keeps its aspect ratio.
bool AllHaveFixedAspectRatio(KOSCollection* objects);
// The value of a multimedia property from its text: a copy of the string for "STRING", the
// parsed element for "XML" (control characters other than tab, line feed and carriage return
// read as blanks). `*out` is set to null first; true when a value was made.
bool WritePropertyValue(const char16_t* type, KOSString* text, KOSObject** out);
