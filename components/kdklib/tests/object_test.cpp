// Value boxes: identity, ordering, copying and lifetime.
#include "SdkTest.h"

#include "kdk/KDKObject.h"

namespace {

using KDKObjectTest = SdkTest;

template <class T>
KDKPtr<KOSObject> Box(const T& value)
{
    bool release = false;
    KDKPtr<KOSObject> box;
    box.Attach(KDKObjectHandler<T>::CreateObject(value, release));
    EXPECT_TRUE(release);
    return box;
}

template <class T>
int32_t CompareBoxes(const T& a, const T& b)
{
    return Box(a)->Compare(Box(b).Get());
}

TEST_F(KDKObjectTest, ValuesCompareByTheirBytesStringsByTheirText)
{
    // Integers are not compared numerically: the low byte comes first in memory.
    EXPECT_EQ(CompareBoxes<unsigned long>(256, 1), -1);
    EXPECT_EQ(CompareBoxes<unsigned long>(1, 256), 1);
    EXPECT_EQ(CompareBoxes<unsigned long>(7, 7), 0);
    EXPECT_EQ(CompareBoxes<unsigned char>(0xFF, 0x01), 1);
    EXPECT_EQ(CompareBoxes<unsigned short>(0x0100, 0x00FF), -1);
    EXPECT_EQ(CompareBoxes(GUID{1, 2, 3, {4}}, GUID{1, 2, 3, {4}}), 0);

    EXPECT_EQ(CompareBoxes(KDKString(u"abc"), KDKString(u"abd")), -1);
    EXPECT_EQ(CompareBoxes(KDKString(u"abd"), KDKString(u"abc")), 1);
    EXPECT_EQ(CompareBoxes(KDKString(u"abc"), KDKString(u"abc")), 0);
    EXPECT_EQ(CompareBoxes(KDKString(), KDKString(u"")), 0);
    EXPECT_EQ(CompareBoxes(KDKString(u"ab"), KDKString(u"abc")), -1);

    KDKPtr<KOSObject> box = Box(5);
    EXPECT_EQ(box->Compare(box.Get()), 0);
}

struct Record {
    uint8_t flag;
    KDKPtr<Probe> object;
    KDKString name;
};

TEST_F(KDKObjectTest, RecordsCompareAsBytesWithHandleMembersByIdentity)
{
    auto* p = new Probe();
    // Copying a record clones its string member, so the clone's string handle differs.
    KDKPtr<KOSObject> box = Box(Record{1, p, KDKString(u"n")});
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(box->Clone(&clone));
    EXPECT_NE(box->Compare(clone.Get()), 0);
    EXPECT_EQ(p->Count(), 3); // the box and the clone hold one each

    struct Plain {
        KDKPtr<Probe> object;
        uint8_t flag; // followed by padding
    };
    // The padding of every box is cleared, whatever bytes its memory held before.
    auto boxOnDirt = [p](uint8_t dirt) {
        void* used = ::operator new(sizeof(KDKObject<Plain>));
        std::memset(used, dirt, sizeof(KDKObject<Plain>));
        ::operator delete(used);
        return Box(Plain{p, 1});
    };
    KDKPtr<KOSObject> first = boxOnDirt(0x55);
    KDKPtr<KOSObject> second = boxOnDirt(0xAA);
    EXPECT_EQ(first->Compare(second.Get()), 0);
    EXPECT_NE(CompareBoxes(Plain{p, 1}, Plain{p, 2}), 0);
    p->Release();
}

TEST_F(KDKObjectTest, UnrelatedObjectsOrderByAddressOrTypeId)
{
    KDKPtr<KOSObject> box = Box(1);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(KDKObjectFactory->CreateString(u"x", &text));
    EXPECT_EQ(box->Compare(text.Get()), KDKAddressOrder(box.Get(), static_cast<KOSObject*>(text.Get())));
    EXPECT_NE(box->Compare(text.Get()), 0);
    // The string orders the box by type id.
    int byId = kpl::CompareGuid(IID_KOSString, IID_KDKObject);
    EXPECT_EQ(text->Compare(box.Get()) > 0, byId > 0);

    auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    struct Case {
        uintptr_t mine, other;
        int32_t expected;
    } cases[] = {
        {0x1000, 0x1000, 0},
        {0x1004, 0x1000, 1},
        {0x1005, 0x1000, 1},
        {0x1001, 0x1000, 0}, // rounds toward minus infinity
        {0x1000, 0x1001, -1},
        {0x1000, 0x1004, -1},
        {0x1000, 0x1005, -2},
        {0x7F0000000000, 0x1000, INT32_MAX}, // beyond 32 bits: kept apart, sign kept
        {0x1000, 0x7F0000000000, INT32_MIN},
        {0x400001000, 0x1000, INT32_MAX}, // a quotient of exactly 2^32 must not wrap to 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(KDKAddressOrder(at(c.mine), at(c.other)), c.expected) << c.mine << " " << c.other;
}

TEST_F(KDKObjectTest, QueryInterfaceAndTypeId)
{
    KDKPtr<KOSObject> box = Box(1);
    EXPECT_EQ(*box->GetTypeId(), IID_KDKObject);
    EXPECT_EQ(*Box(KDKString(u"x"))->GetTypeId(), IID_KDKObject);
    for (const GUID* id : {&IID_KDKObject, &IID_KOSObject, &IID_KOSInterface}) {
        KDKPtr<KOSInterface> out;
        EXPECT_TRUE(box->QueryInterface(id, reinterpret_cast<void**>(&out)));
        EXPECT_EQ(out.Get(), static_cast<KOSInterface*>(box.Get()));
    }
    void* out = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_FALSE(box->QueryInterface(&IID_KOSString, &out));
    EXPECT_EQ(out, nullptr);
    // Only the two counted references of this test remain: the queries gave theirs back.
    EXPECT_EQ(box->AddRef(), 2u);
    EXPECT_EQ(box->Release(), 1u);
}

TEST_F(KDKObjectTest, ClonesCopyTheValueAndCountApart)
{
    bool destroyed = false;
    auto* p = new Probe(&destroyed);
    {
        KDKPtr<KOSObject> box = Box(KDKPtr<Probe>(p));
        EXPECT_EQ(p->Count(), 2);
        KDKPtr<KOSObject> clone;
        ASSERT_TRUE(box->Clone(&clone));
        EXPECT_EQ(p->Count(), 3);
        EXPECT_EQ(box->Compare(clone.Get()), 0); // the same interface
        EXPECT_EQ(clone->AddRef(), 2u);
        EXPECT_EQ(box->AddRef(), 2u); // the clone's count is its own
        clone->Release();
        box->Release();
    }
    EXPECT_EQ(p->Count(), 1);
    p->Release();
    EXPECT_TRUE(destroyed);

    // A string box clones the text.
    auto* strings = new KDKObject<KDKString>(KDKString(u"a"));
    KOSObject* copy = nullptr;
    ASSERT_TRUE(strings->Clone(&copy));
    strings->GetValue() += u"b";
    EXPECT_EQ(Text(static_cast<KDKObject<KDKString>*>(copy)->GetValue()), u"a");
    EXPECT_EQ(Text(strings->SetValue(KDKString(u"z"))), u"z");
    EXPECT_EQ(strings->Compare(copy), 1);
    copy->Release();
    strings->Release();
}

TEST_F(KDKObjectTest, LastReleaseDestroysTheValueOnce)
{
    ASSERT_EQ(Tracked::live, 0);
    {
        KDKPtr<KOSObject> box = Box(Tracked(3));
        EXPECT_EQ(Tracked::live, 1);
        box->AddRef();
        EXPECT_EQ(box->Release(), 1u);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);

    auto* raw = new KDKObject<Tracked>(Tracked(4));
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(KDKObjectTest, InterfaceHandlerPassesTheObjectThrough)
{
    auto* p = new Probe();
    KDKPtr<Probe> held(p);
    bool release = true;
    EXPECT_EQ(KDKInterfaceHandler<Probe>::CreateObject(held, release), static_cast<KOSObject*>(p));
    EXPECT_FALSE(release);
    EXPECT_EQ(p->Count(), 2);

    KDKPtr<Probe> out;
    EXPECT_TRUE(KDKInterfaceHandler<Probe>::GetValue(out, p));
    EXPECT_EQ(out.Get(), p);
    EXPECT_EQ(p->Count(), 3);
    p->Release();
}

} // namespace
