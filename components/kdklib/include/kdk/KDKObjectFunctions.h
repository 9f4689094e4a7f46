// Copies of core objects and collections, and the tests by which device lists are chosen.
//
// Every object handed out through an out-parameter carries one reference for the caller. The
// copies are made through the SDK's object factory; without it collections cannot be copied.
#pragma once

#include "kdk/KDKDeviceDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

// `out` holds the clone of `object`; it is empty when `object` is null or cannot be cloned.
void KDKCloneObject(KOSObject* object, KDKPtr<KOSObject>& out);

// A deep copy of `object`. An array, list or map (asked for in that order) is copied into a new
// collection of its kind whose elements or values that are objects are deep copies themselves
// (keys and elements that are not objects are shared); a metadata store is copied into a new
// store with the same names and values (a metadata store copies its values in and out itself).
// Any other object is cloned. False (out null) for a null object, when a collection cannot be
// made or when any element that is an object cannot be copied: a copy is whole or not at all.
bool KDKCloneCollection(KOSObject* object, KOSObject** out);

// Whether `device` may be offered: with `requireConnected` only while it is connected; it must
// have style bit 0 and relationship 0. False for a null device.
bool KDKObjectPassesFilter(KCSDevice* device, bool requireConnected);

// Whether the class of `device` has style bit 3 or, failing that, any of its child devices (and
// theirs below them, first one first) passes this test. False for a null device.
bool KDKObjectTreeHasFlag(KCSDevice* device);

// Whether `device` is the one that drives interactive mode: the interactive-mode service is
// registered, has a device, and that device has the unique id of `device`. With `skipFlagged`, a
// device that KDKObjectTreeHasFlag marks never counts. False for a null device.
bool KDKIsInteractiveDevice(KCSDevice* device, bool skipFlagged);
