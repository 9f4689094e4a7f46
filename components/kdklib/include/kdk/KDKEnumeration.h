// KDKEnumeration<T, H>: a typed walk over a core enumeration. Copies share the enumeration
// (each holds a reference of its own), so reading through one advances every copy.
#pragma once

#include "kdk/KDKObject.h"

template <class T, class H = KDKObjectHandler<T>>
class KDKEnumeration {
public:
    KDKEnumeration() = default;
    // Holds a reference of its own to `e` (null allowed: an empty walk).
    explicit KDKEnumeration(KOSEnumeration* e) : m_enumeration(e) {}

    bool HasMoreElements() const { return m_enumeration.IsValid() && m_enumeration->HasMoreElements(); }

    // The next element itself, borrowed (for a map: the enumeration's clone of the next key,
    // valid while the enumeration lives); null when there is none.
    KOSInterface* GetNextElement()
    {
        KOSInterface* element = nullptr;
        if (HasMoreElements() && !m_enumeration->GetNextElement(&element)) element = nullptr;
        return element;
    }

    // A copy of the next element's value (for a map: the key); T's default when there is none.
    T GetNextValue() { return H::GetNextValue(m_enumeration.Get()); }

private:
    KDKPtr<KOSEnumeration> m_enumeration;
};
