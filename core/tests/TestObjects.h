// Test doubles shared by the core's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "kos/KOSObjectFactory.h"

// A plain interface object that reports its count and its destruction.
class TrackedObject final : public KOSRefCounted<KOSInterface> {
public:
    explicit TrackedObject(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~TrackedObject() override
    {
        if (m_destroyed) *m_destroyed = true;
    }
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    int32_t Count() const { return m_refCount.value; }

private:
    bool* m_destroyed;
};

// Holds one reference and releases it at the end of the scope.
template <class T>
class Held {
public:
    Held() = default;
    explicit Held(T* p) : m_p(p) {}
    ~Held() { KOSSafeRelease(m_p); }
    Held(Held&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T** out() { KOSSafeRelease(m_p); return &m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A factory for the tests; the core keeps its own in the same way.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override { factory.reset(KOSObjectFactoryImpl::Create()); }
    void TearDown() override { factory.reset(); }

    Held<KOSString> Str(const char16_t* text)
    {
        Held<KOSString> s;
        EXPECT_TRUE(factory->CreateString(text, s.out()));
        return s;
    }

    struct FactoryHolder {
        KOSObjectFactoryImpl* p = nullptr;
        void reset(KOSObjectFactoryImpl* n = nullptr) { KOSSafeRelease(p); p = n; }
        KOSObjectFactoryImpl* operator->() const { return p; }
        ~FactoryHolder() { reset(); }
    } factory;
};
