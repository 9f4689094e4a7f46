// Shared fixture and test doubles of the SDK tests: the SDK connected to a core object factory
// of its own for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "kdk/KDKArray.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKString.h"

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        ASSERT_TRUE(KDKObjectFactory.IsValid());
    }
    void TearDown() override { KDKObjectFactory.Release(); }
};

inline std::u16string Text(const KDKString& s) { return s.GetBuffer(); }

template <class A>
std::vector<std::u16string> Texts(const A& array)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < array.GetCount(); ++i) out.push_back(Text(array.GetAt(i)));
    return out;
}

// An interface object that reports its reference count and its destruction.
KOS_DEFINE_ID(IID_TestProbe, "{0C8D3A52-6E41-4F0B-9B7D-2A5E1F3C4D60}");
class Probe final : public KOSRefCounted<KOSObject> {
public:
    explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Probe() override
    {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_TestProbe, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t Compare(KOSObject* other) override { return KOSCompareIdentity(this, other); }
    const GUID* GetTypeId() override { return &IID_TestProbe; }
    int32_t Count() const { return m_refCount.value; }

private:
    bool* m_destroyed;
};

// A value type that counts its live copies, to show that boxes are destroyed.
struct Tracked {
    static inline int live = 0;
    int value = 0;
    Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& other) const { return value == other.value; }
};
