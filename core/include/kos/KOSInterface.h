// The base interfaces of the object family: every object the suite hands across a
// library boundary is a KOSInterface; value objects are KOSObjects; containers are
// KOSCollections walked with KOSEnumerations.
//
// Ownership rules, followed by every interface:
// - Create..., Clone, GetEnumeration and every operation that hands out a new object through an
//   out-parameter pass one reference to the caller, who releases it.
// - Elements read from a container (GetAt, GetHead, GetTail, Lookup, GetNextElement) are borrowed.
// - Storing into a container adds a reference held by the container; Take... operations hand the
//   container's reference to the caller.
// - A bool result reports success; an out-parameter is null after a failure unless the operation
//   says otherwise.
#pragma once

#include "kos/KOSTypes.h"

KOS_DEFINE_ID(IID_KOSInterface, "{9F22A7FD-AB24-443D-9727-9B4D26AAB19F}");
KOS_DEFINE_ID(IID_KOSObject, "{FBD9751F-E092-4C95-A285-78A919C409EF}");
KOS_DEFINE_ID(IID_KOSCollection, "{84EF7322-C3AD-45C6-A9F3-287030E0F4EF}");
KOS_DEFINE_ID(IID_KOSEnumeration, "{F7781697-A52A-4B98-9519-CCA6F27B52B4}");

class KOSInterface {
public:
    // Adds 1 to the count; returns the new count.
    virtual uint32_t AddRef() = 0;
    // Takes 1 from the count and returns the new count; at 0 the object destroys itself.
    virtual uint32_t Release() = 0;
    // When the object implements `id`: adds a reference, stores the interface in `out` and
    // returns true; otherwise stores null and returns false.
    virtual bool QueryInterface(const GUID* id, void** out) = 0;

protected:
    // Only Release destroys an object.
    virtual ~KOSInterface() = default;
};

class KOSObject : public KOSInterface {
public:
    // A new object of the same class with the same content; one reference to the caller.
    virtual bool Clone(KOSObject** out) = 0;
    // Total order: objects of different kinds order by their type ids; within a kind the
    // class's own comparison decides. Only the sign is meaningful.
    virtual int32_t Compare(KOSObject* other) = 0;
    // The id of the object's main interface, in static storage.
    virtual const GUID* GetTypeId() = 0;
};

class KOSEnumeration : public KOSInterface {
public:
    virtual bool HasMoreElements() = 0;
    // Borrowed: valid as long as the element's container (or the iterator) says.
    // Call only while HasMoreElements is true.
    virtual bool GetNextElement(KOSInterface** out) = 0;
};

class KOSCollection : public KOSObject {
public:
    virtual bool IsEmpty() = 0;
    virtual uint32_t GetCount() = 0;
    // Drops every element, releasing the collection's references.
    virtual void Clear() = 0;
    // A new iterator positioned before the first element; one reference to the caller.
    virtual bool GetEnumeration(KOSEnumeration** out) = 0;
};
