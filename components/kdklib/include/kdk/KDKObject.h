// Value boxes: KDKObject<T> wraps one value in a reference-counted KOSObject so that the core's
// collections, which hold only interfaces, can hold numbers, records, strings and pointers.
// KDKObjectHandler<T> turns values into boxes and reads them back out of a collection's
// elements; KDKInterfaceHandler<T> does the same for elements that are interfaces already.
//
// Every box answers the same type id whatever its T, so a collection must hold boxes of one T
// only: the handlers read every element as a box of their own T.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kos/KOSCollections.h"
#include "kpl/text.h"

KOS_DEFINE_ID(IID_KDKObject, "{A160633E-0B7D-499B-8DAA-390CD41B271C}");

// Orders two objects of unrelated kinds by address: the address difference (mine minus
// other) divided by 4, rounded toward minus infinity, limited to the 32-bit range so that
// distinct objects never compare equal.
inline int32_t KDKAddressOrder(const void* mine, const void* other)
{
    const auto d = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(mine) - reinterpret_cast<uintptr_t>(other));
    intptr_t q = d / 4;
    if (d % 4 != 0 && d < 0) --q;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(q);
}

// A box: one value of T and a plain (unlocked) reference count, 1 when made. Used on one
// thread at a time.
template <class T>
class KDKObject final : public KOSObject {
public:
    // Copies `value` with T's copy constructor. The bytes of the value's storage are cleared
    // first, so records whose copies are made member by member carry zero padding and compare
    // equal whenever their members do.
    explicit KDKObject(const T& value)
    {
        void* storage = static_cast<void*>(std::addressof(m_storage.value));
        std::memset(storage, 0, sizeof(T));
        ::new (storage) T(value);
    }

    uint32_t AddRef() override
    {
        assert(m_refCount > 0 && "AddRef on a destroyed box");
        return static_cast<uint32_t>(++m_refCount);
    }

    uint32_t Release() override
    {
        assert(m_refCount > 0 && "Release on a destroyed box");
        int32_t n = --m_refCount;
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }

    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        if (id != nullptr && (*id == IID_KDKObject || *id == IID_KOSObject || *id == IID_KOSInterface)) {
            AddRef();
            *out = static_cast<KOSObject*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }

    // A new box holding a copy of the value; false (out null) when memory is exhausted.
    bool Clone(KOSObject** out) override
    {
        try {
            *out = new KDKObject(GetValue());
        } catch (const std::bad_alloc&) {
            *out = nullptr;
        }
        return *out != nullptr;
    }

    // 0 for this box; for an object of another type id its address order (KDKAddressOrder);
    // otherwise `other` is taken to be a box of the same T and the values are compared by
    // KDKObjectHandler<T>::Compare.
    int32_t Compare(KOSObject* other) override;

    const GUID* GetTypeId() override { return &IID_KDKObject; }

    // The held value itself; the handlers read and write it through these.
    T& GetValue() { return m_storage.value; }
    T& SetValue(const T& value)
    {
        m_storage.value = value;
        return m_storage.value;
    }

private:
    ~KDKObject() override
    {
        assert((m_refCount == 0 || m_refCount == 1) && "box destroyed while referenced");
        m_storage.value.~T();
    }

    // Lets the constructor place the value in cleared storage.
    union Storage {
        Storage() {}
        ~Storage() {}
        T value;
    } m_storage;
    int32_t m_refCount = 1;
};

namespace kdk_detail {

// The equality that Find uses: T's own, the core string's for strings, identity for pointers.
template <class T>
bool ValuesEqual(const T& a, const T& b)
{
    return a == b;
}
inline bool ValuesEqual(const KDKString& a, const KDKString& b) { return a == b.GetBuffer(); }
template <class X>
bool ValuesEqual(const KDKPtr<X>& a, const KDKPtr<X>& b)
{
    return a.Get() == b.Get();
}

} // namespace kdk_detail

// Boxes values of T for a collection and copies them back out. Elements passed in must be
// boxes of T made by this handler. Reading where there is nothing to read (an index past the
// end, an empty list, an exhausted enumeration, a null collection) gives T's default value.
template <class T>
class KDKObjectHandler {
public:
    using Box = KDKObject<T>;

    // A new box (one reference) with a copy of `value`; `release` is set to true: the caller
    // releases the box once the collection has taken its own reference. Throws std::bad_alloc
    // when memory is exhausted.
    static KOSObject* CreateObject(const T& value, bool& release)
    {
        KOSObject* box = new Box(value);
        release = true;
        return box;
    }

    static T GetAt(KOSArray* array, uint32_t index)
    {
        KOSInterface* element = nullptr;
        if (array == nullptr || !array->GetAt(index, &element) || element == nullptr) return T();
        return BoxOf(element)->GetValue();
    }

    static T GetNextValue(KOSEnumeration* e)
    {
        KOSInterface* element = nullptr;
        if (e == nullptr || !e->HasMoreElements() || !e->GetNextElement(&element) || element == nullptr) return T();
        return BoxOf(element)->GetValue();
    }

    static T GetHead(KOSList* list) { return Borrowed(list, &KOSList::GetHead); }
    static T GetTail(KOSList* list) { return Borrowed(list, &KOSList::GetTail); }
    // Removes the element, copies its value, then gives back the reference the list handed over.
    static T TakeHead(KOSList* list) { return Taken(list, &KOSList::TakeHead); }
    static T TakeTail(KOSList* list) { return Taken(list, &KOSList::TakeTail); }

    // Assigns a copy of the element's value to `out`; false (out untouched) for a null element.
    static bool GetValue(T& out, KOSObject* element)
    {
        if (element == nullptr) return false;
        out = BoxOf(element)->GetValue();
        return true;
    }

    // True and a copy of the value stored under `key`; false and `out` untouched when absent.
    static bool Lookup(KOSMap* map, KOSObject* key, T& out)
    {
        KOSInterface* element = nullptr;
        if (map == nullptr || !map->Lookup(key, &element) || element == nullptr) return false;
        return GetValue(out, static_cast<KOSObject*>(element));
    }

    // The first element whose value equals `value`, borrowed; null when none does. Meant for
    // arrays and lists, whose enumerations hand out the elements themselves.
    static KOSObject* Find(KOSCollection* collection, const T& value)
    {
        KDKPtr<KOSEnumeration> e;
        if (collection == nullptr || !collection->GetEnumeration(&e) || !e.IsValid()) return nullptr;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element) || element == nullptr) continue;
            if (kdk_detail::ValuesEqual(BoxOf(element)->GetValue(), value)) return static_cast<KOSObject*>(element);
        }
        return nullptr;
    }

    // The value order of boxes: strings by the core string's ordering (-1, 0, 1); every other T
    // by the `size` bytes of the stored values, as unsigned bytes in memory order, so integers
    // do not compare numerically and members that are handles compare by address.
    static int32_t Compare(const T* a, const T* b, size_t size)
    {
        if constexpr (std::is_same_v<T, KDKString>) {
            (void)size;
            KOSString* mine = a->Ensure();
            const char16_t* theirs = b->GetBuffer();
            if (mine == nullptr) return kpl::Compare16(u"", theirs) == 0 ? 0 : -1;
            if (mine->IsEqual(theirs)) return 0;
            return mine->IsGreater(theirs) ? 1 : -1;
        } else {
            int c = std::memcmp(a, b, size);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }

private:
    static Box* BoxOf(KOSInterface* element) { return static_cast<Box*>(static_cast<KOSObject*>(element)); }

    static T Borrowed(KOSList* list, bool (KOSList::*get)(KOSInterface**))
    {
        KOSInterface* element = nullptr;
        if (list == nullptr || !(list->*get)(&element) || element == nullptr) return T();
        return BoxOf(element)->GetValue();
    }

    static T Taken(KOSList* list, bool (KOSList::*take)(KOSInterface**))
    {
        KDKPtr<KOSInterface> element;
        if (list == nullptr || !(list->*take)(&element) || !element.IsValid()) return T();
        return BoxOf(element.Get())->GetValue();
    }
};

template <class T>
int32_t KDKObject<T>::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (kpl::CompareGuid(*GetTypeId(), *other->GetTypeId()) != 0)
        return KDKAddressOrder(static_cast<KOSObject*>(this), other);
    auto* box = static_cast<KDKObject*>(other);
    return KDKObjectHandler<T>::Compare(std::addressof(GetValue()), std::addressof(box->GetValue()), sizeof(T));
}

// For collections whose elements are interfaces (T derives from KOSObject), held by KDKPtr<T>:
// the object itself goes into the collection and comes back out as a KDKPtr<T> with a
// reference of its own. Null elements read as empty holders.
template <class T>
class KDKInterfaceHandler {
public:
    // The held object itself; `release` is set to false (the caller keeps its reference).
    static KOSObject* CreateObject(const KDKPtr<T>& value, bool& release)
    {
        release = false;
        return value.Get();
    }

    static KDKPtr<T> GetAt(KOSArray* array, uint32_t index)
    {
        KOSInterface* element = nullptr;
        if (array == nullptr || !array->GetAt(index, &element)) return KDKPtr<T>();
        return KDKPtr<T>(As(element));
    }

    static KDKPtr<T> GetNextValue(KOSEnumeration* e)
    {
        KOSInterface* element = nullptr;
        if (e == nullptr || !e->HasMoreElements() || !e->GetNextElement(&element)) return KDKPtr<T>();
        return KDKPtr<T>(As(element));
    }

    static KDKPtr<T> GetHead(KOSList* list) { return Borrowed(list, &KOSList::GetHead); }
    static KDKPtr<T> GetTail(KOSList* list) { return Borrowed(list, &KOSList::GetTail); }
    // The list's reference passes to the returned holder.
    static KDKPtr<T> TakeHead(KOSList* list) { return Taken(list, &KOSList::TakeHead); }
    static KDKPtr<T> TakeTail(KOSList* list) { return Taken(list, &KOSList::TakeTail); }

    static bool GetValue(KDKPtr<T>& out, KOSObject* element)
    {
        out = As(element);
        return true;
    }

    static bool Lookup(KOSMap* map, KOSObject* key, KDKPtr<T>& out)
    {
        KOSInterface* element = nullptr;
        if (map == nullptr || !map->Lookup(key, &element)) return false;
        out = As(element);
        return true;
    }

    // The element that is `value`'s object (identity), borrowed; null when absent.
    static KOSObject* Find(KOSCollection* collection, const KDKPtr<T>& value)
    {
        KDKPtr<KOSEnumeration> e;
        if (collection == nullptr || !collection->GetEnumeration(&e) || !e.IsValid()) return nullptr;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (e->GetNextElement(&element) && element != nullptr && As(element) == value.Get())
                return static_cast<KOSObject*>(element);
        }
        return nullptr;
    }

private:
    static T* As(KOSInterface* element) { return static_cast<T*>(element); }

    static KDKPtr<T> Borrowed(KOSList* list, bool (KOSList::*get)(KOSInterface**))
    {
        KOSInterface* element = nullptr;
        if (list == nullptr || !(list->*get)(&element)) return KDKPtr<T>();
        return KDKPtr<T>(As(element));
    }

    static KDKPtr<T> Taken(KOSList* list, bool (KOSList::*take)(KOSInterface**))
    {
        KOSInterface* element = nullptr;
        KDKPtr<T> result;
        if (list != nullptr && (list->*take)(&element)) result.Attach(As(element));
        return result;
    }
};
