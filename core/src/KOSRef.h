// KOSRef: owns one reference to an interface pointer and releases it at the end of its life.
#pragma once

#include <utility>

template <class T>
class KOSRef {
public:
    KOSRef() = default;
    // Adopts a reference the caller already owns.
    explicit KOSRef(T* p) : m_p(p) {}
    // Adds a reference of its own.
    static KOSRef Hold(T* p)
    {
        if (p != nullptr) p->AddRef();
        return KOSRef(p);
    }
    ~KOSRef() { reset(); }
    KOSRef(KOSRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    KOSRef& operator=(KOSRef&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.m_p, nullptr));
        return *this;
    }
    KOSRef(const KOSRef&) = delete;
    KOSRef& operator=(const KOSRef&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: drops the current reference and receives the new one.
    T** out()
    {
        reset();
        return &m_p;
    }
    // Gives up the reference to the caller.
    T* release() { return std::exchange(m_p, nullptr); }
    void reset(T* p = nullptr)
    {
        T* old = std::exchange(m_p, p);
        if (old != nullptr) old->Release();
    }

private:
    T* m_p = nullptr;
};
