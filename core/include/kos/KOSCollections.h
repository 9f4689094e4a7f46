// The four general containers of interface pointers and their iterators.
// None is locked; a container and its iterators belong to one thread at a time.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSArray, "{6E6CD3B2-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSList, "{7FE735A3-91C9-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSMap, "{6E6CD3AF-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSSet, "{A51C4AD5-D3C1-453C-96E4-FC0B83A1A2B3}");

// Indexed array; null elements allowed. Iteration hands out the elements, borrowed.
class KOSArray : public KOSCollection {
public:
    virtual void FreeExtra() = 0;
    virtual void SetSize(uint32_t size) = 0;
    virtual void Add(KOSInterface* obj) = 0;
    virtual void InsertAt(uint32_t index, KOSInterface* obj) = 0;   // index <= count
    virtual void SetAt(uint32_t index, KOSInterface* obj) = 0;      // index < count
    virtual void RemoveAt(uint32_t index) = 0;                      // index < count
    virtual bool GetAt(uint32_t index, KOSInterface** out) = 0;     // borrowed
};

// Doubly linked list; identity is pointer equality.
class KOSList : public KOSCollection {
public:
    virtual void AddTail(KOSInterface* obj) = 0;
    virtual void AddHead(KOSInterface* obj) = 0;
    virtual bool InsertBefore(KOSInterface* ref, KOSInterface* obj) = 0;
    virtual bool InsertAfter(KOSInterface* ref, KOSInterface* obj) = 0;
    virtual void Remove(KOSInterface* obj) = 0;
    virtual void RemoveHead() = 0;   // list not empty
    virtual void RemoveTail() = 0;   // list not empty
    virtual bool GetHead(KOSInterface** out) = 0;  // borrowed; out unchanged when empty
    virtual bool GetTail(KOSInterface** out) = 0;
    virtual bool TakeHead(KOSInterface** out) = 0; // the list's reference passes to the caller
    virtual bool TakeTail(KOSInterface** out) = 0;
};

// Map ordered by KOSObject::Compare of its keys. The map keeps its own clone of every key.
// Iteration hands out clones of the keys, kept alive by the iterator.
class KOSMap : public KOSCollection {
public:
    virtual void SetAt(KOSObject* key, KOSInterface* value) = 0;
    virtual void RemoveKey(KOSObject* key) = 0;
    virtual bool Lookup(KOSObject* key, KOSInterface** out) = 0; // borrowed
};

// Ordered set of KOSObjects, unique under KOSObject::Compare. Iteration hands out clones.
class KOSSet : public KOSCollection {
public:
    virtual void Add(KOSObject* obj) = 0;
    virtual void AddCollection(KOSCollection* c) = 0;
    virtual void Remove(KOSObject* obj) = 0;
    virtual void RemoveCollection(KOSCollection* c) = 0;
    virtual bool Contains(KOSObject* obj) = 0;
    virtual bool ContainsCollection(KOSCollection* c) = 0;
};
