// KDKPtr: one owned reference, given back exactly once.
#include "SdkTest.h"

#include <memory>

#include "kdk/KDKPtr.h"

namespace {

TEST(KDKPtrTest, HoldsOneReferenceForItsLifetime)
{
    bool destroyed = false;
    auto* p = new Probe(&destroyed);
    {
        KDKPtr<Probe> a(p);
        EXPECT_EQ(p->Count(), 2);
        KDKPtr<Probe> b(a);
        EXPECT_EQ(p->Count(), 3);
        EXPECT_EQ(b.Get(), p);
        EXPECT_TRUE(b.IsValid());
    }
    EXPECT_EQ(p->Count(), 1);
    p->Release();
    EXPECT_TRUE(destroyed);

    KDKPtr<Probe> empty;
    KDKPtr<Probe> copy(empty);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.Get(), nullptr);
}

TEST(KDKPtrTest, AssignmentTakesTheNewReferenceBeforeGivingBackTheOld)
{
    auto* p = new Probe();
    auto* q = new Probe();
    KDKPtr<Probe> a(p);
    KDKPtr<Probe>& same = a;
    a = same; // self-assignment of the holder
    EXPECT_EQ(p->Count(), 2);
    a = p; // the pointer already held
    EXPECT_EQ(p->Count(), 2);

    // The holder holds the last reference: reassigning the same object must not destroy it.
    p->Release();
    EXPECT_EQ(p->Count(), 1);
    a = p;
    EXPECT_EQ(p->Count(), 1);
    p->AddRef();

    KDKPtr<Probe> b(q);
    a = b;
    EXPECT_EQ(p->Count(), 1);
    EXPECT_EQ(q->Count(), 3);
    a = static_cast<Probe*>(nullptr);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(q->Count(), 2);
    EXPECT_EQ(std::addressof(b.Reset()), std::addressof(b));
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(q->Count(), 1);
    b.Release(); // on an empty holder: nothing
    p->Release();
    q->Release();
}

// A creator that writes a new reference (or null) through an out-parameter.
bool Create(Probe** out, Probe* made)
{
    *out = made;
    return made != nullptr;
}

TEST(KDKPtrTest, AddressOperatorGivesBackBeforeTheOutParameterIsWritten)
{
    bool firstDestroyed = false;
    auto* first = new Probe(&firstDestroyed);
    KDKPtr<Probe> holder;
    holder.Attach(first);
    Probe** slot = &holder;
    EXPECT_TRUE(firstDestroyed); // the only reference was given back
    EXPECT_EQ(*slot, nullptr);

    bool secondDestroyed = false;
    auto* second = new Probe(&secondDestroyed);
    EXPECT_TRUE(Create(&holder, second));
    EXPECT_EQ(holder.Get(), second);
    EXPECT_EQ(second->Count(), 1); // adopted, not added

    EXPECT_FALSE(Create(&holder, nullptr));
    EXPECT_TRUE(secondDestroyed);
    EXPECT_FALSE(holder.IsValid());

    // QueryInterface through the address operator.
    KDKPtr<KOSObject> probe;
    probe.Attach(new Probe());
    KDKPtr<KOSInterface> asInterface;
    EXPECT_TRUE(probe->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&asInterface)));
    EXPECT_EQ(static_cast<Probe*>(probe.Get())->Count(), 2);
}

TEST(KDKPtrTest, AttachAdoptsAndCopyToShares)
{
    bool destroyed = false;
    auto* p = new Probe(&destroyed);
    {
        KDKPtr<Probe> a;
        EXPECT_EQ(std::addressof(a.Attach(p)), std::addressof(a));
        EXPECT_EQ(p->Count(), 1);
        KDKPtr<Probe> b;
        EXPECT_EQ(std::addressof(a.CopyTo(b)), std::addressof(b));
        EXPECT_EQ(p->Count(), 2);
        a.CopyTo(b); // already held: unchanged
        EXPECT_EQ(p->Count(), 2);
    }
    EXPECT_TRUE(destroyed);

    // Attaching to a holder that is not empty gives back what it held.
    bool oldDestroyed = false;
    KDKPtr<Probe> c;
    c.Attach(new Probe(&oldDestroyed));
    auto* q = new Probe();
    c.Attach(q);
    EXPECT_TRUE(oldDestroyed);
    EXPECT_EQ(q->Count(), 1);
}

} // namespace
