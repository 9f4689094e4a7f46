// KDKPtr<T>: holds one reference to an interface and gives it back on destruction or
// reassignment. T is KOSInterface or an interface derived from it.
#pragma once

#include "kos/KOSInterface.h"

template <class T>
class KDKPtr {
public:
    constexpr KDKPtr() noexcept = default;

    // Adds a reference to `p` when it is not null.
    KDKPtr(T* p) noexcept : m_p(p)
    {
        if (m_p != nullptr) m_p->AddRef();
    }

    KDKPtr(const KDKPtr& other) noexcept : KDKPtr(other.m_p) {}

    ~KDKPtr()
    {
        if (m_p != nullptr) m_p->Release();
    }

    // The new reference is taken before the old one is given back, so assigning the interface
    // already held changes nothing.
    KDKPtr& operator=(const KDKPtr& other) noexcept { return operator=(other.m_p); }
    KDKPtr& operator=(T* p) noexcept
    {
        if (p != nullptr) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old != nullptr) old->Release();
        return *this;
    }

    // Gives back the held reference, if any, and empties the holder.
    void Release() noexcept
    {
        T* old = m_p;
        m_p = nullptr;
        if (old != nullptr) old->Release();
    }
    KDKPtr& Reset() noexcept
    {
        Release();
        return *this;
    }

    // For out-parameters that hand over a new reference (Create..., QueryInterface, Clone): the
    // held reference is given back first and the holder adopts whatever is written.
    T** operator&() noexcept
    {
        Release();
        return &m_p;
    }

    // The raw pointer; no reference is taken and nothing is checked.
    T* operator->() const noexcept { return m_p; }
    T* Get() const noexcept { return m_p; }
    bool IsValid() const noexcept { return m_p != nullptr; }

    // Adopts a reference the caller owns, without adding one. A reference held before is given
    // back, so attaching to a holder that is not empty leaks nothing.
    KDKPtr& Attach(T* p) noexcept
    {
        T* old = m_p;
        m_p = p;
        if (old != nullptr) old->Release();
        return *this;
    }

    // Makes `out` hold a reference of its own to the same interface; returns `out`.
    KDKPtr& CopyTo(KDKPtr& out) const noexcept
    {
        out = m_p;
        return out;
    }

private:
    T* m_p = nullptr;
};
