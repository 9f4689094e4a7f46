// The object family's common contracts: QueryInterface, counting, the Compare order across and
// within kinds, and Clone.
#include <cstring>

#include "KOSDataImpl.h"
#include "KOSStringImpl.h"
#include "TestObjects.h"

namespace {

class ObjectBaseTest : public FactoryTest {
protected:
    Held<KOSData> Data(const char* bytes, uint32_t size, bool readOnly = false)
    {
        Held<KOSData> d;
        EXPECT_TRUE(factory->CreateData(bytes, size, readOnly, d.out()));
        return d;
    }
    Held<KOSArray> Array(uint32_t count)
    {
        Held<KOSArray> a;
        EXPECT_TRUE(factory->CreateArray(a.out()));
        for (uint32_t i = 0; i < count; ++i) {
            auto s = Str(u"x");
            a->Add(s.get());
        }
        return a;
    }
};

TEST_F(ObjectBaseTest, QueryInterfaceAnswersItsIdsAndRefusesOthers)
{
    auto s = Str(u"abc");
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(s->QueryInterface(&IID_KOSArray, &out));
    EXPECT_EQ(out, nullptr);
    for (const GUID* id : {&IID_KOSInterface, &IID_KOSObject, &IID_KOSString}) {
        ASSERT_TRUE(s->QueryInterface(id, &out));
        EXPECT_EQ(out, static_cast<KOSString*>(s.get()));
        EXPECT_EQ(s->Release(), 1u); // the query's reference
    }
}

TEST_F(ObjectBaseTest, ReleaseReturnsZeroOnlyOnTheDestroyingCall)
{
    bool destroyed = false;
    auto* obj = new TrackedObject(&destroyed);
    EXPECT_EQ(obj->AddRef(), 2u);
    EXPECT_EQ(obj->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(obj->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectBaseTest, CompareOrdersKindsByTypeIdThenContent)
{
    auto abc = Str(u"abc"), abd = Str(u"abd"), ab = Str(u"ab"), big = Str(u"Z"), small = Str(u"a");
    auto d3 = Data("\xff\xff\xff", 3), d5 = Data("\0\0\0\0\0", 5), d3b = Data("\x01\x02\x03", 3),
         d3c = Data("\x01\x02\x04", 3);
    auto a2 = Array(2), a5 = Array(5);
    struct Case {
        const char* what;
        KOSObject* left;
        KOSObject* right;
        int sign;
    } cases[] = {
        {"string vs array: the string id orders first", abc.get(), a2.get(), -1},
        {"array vs string", a2.get(), abc.get(), +1},
        {"same object", abc.get(), abc.get(), 0},
        {"abc < abd", abc.get(), abd.get(), -1},
        {"prefix first", ab.get(), abc.get(), -1},
        {"capital Z before small a", big.get(), small.get(), -1},
        {"data: size decides before bytes", d3.get(), d5.get(), -1},
        {"data: bytes unsigned", d3b.get(), d3c.get(), -1},
        {"data vs string (0xB5 after 0x4C)", d3.get(), abc.get(), +1},
        {"arrays of 2 and 5 whatever the elements", a2.get(), a5.get(), -1},
    };
    for (const Case& c : cases) {
        int32_t r = c.left->Compare(c.right);
        int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.what;
    }
}

TEST_F(ObjectBaseTest, CompareByIdentityIsNeverEqualForDistinctObjects)
{
    // Elements that are not KOSObjects compare by identity; far-apart addresses must not
    // truncate to an equal result.
    Held<KOSArray> a, b;
    ASSERT_TRUE(factory->CreateArray(a.out()));
    ASSERT_TRUE(factory->CreateArray(b.out()));
    auto* x = new TrackedObject();
    auto* y = new TrackedObject();
    a->Add(x);
    b->Add(y);
    EXPECT_NE(a->Compare(b.get()), 0);
    EXPECT_EQ(a->Compare(b.get()) < 0, b->Compare(a.get()) > 0);
    x->Release();
    y->Release();
}

TEST_F(ObjectBaseTest, CloneCopiesDeeplyExceptReadOnlyData)
{
    auto ro = Data("abc", 3, true), rw = Data("abc", 3, false);
    Held<KOSObject> roClone, rwClone;
    ASSERT_TRUE(ro->Clone(roClone.out()));
    ASSERT_TRUE(rw->Clone(rwClone.out()));
    EXPECT_EQ(roClone.get(), static_cast<KOSObject*>(ro.get()));
    EXPECT_NE(rwClone.get(), static_cast<KOSObject*>(rw.get()));
    EXPECT_EQ(rwClone->Compare(rw.get()), 0);
    static_cast<KOSData*>(rwClone.get())->SetData("xyz", 3);
    EXPECT_EQ(std::memcmp(rw->GetBuffer(), "abc", 3), 0);

    // A cloned map holds its own key clones; changing the original afterwards leaves it alone.
    Held<KOSMap> map;
    ASSERT_TRUE(factory->CreateMap(map.out()));
    auto key = Str(u"k"), value = Str(u"v");
    map->SetAt(key.get(), value.get());
    Held<KOSObject> mapClone;
    ASSERT_TRUE(map->Clone(mapClone.out()));
    EXPECT_EQ(mapClone->Compare(map.get()), 0);
    map->RemoveKey(key.get());
    EXPECT_EQ(static_cast<KOSMap*>(mapClone.get())->GetCount(), 1u);
}

TEST_F(ObjectBaseTest, DataCreationAndSetData)
{
    auto empty = Data(nullptr, 0);
    EXPECT_EQ(empty->GetBuffer(), nullptr);
    EXPECT_EQ(empty->GetSize(), 0u);
    auto d = Data("abc", 3);
    EXPECT_FALSE(d->SetData("x", 0));
    EXPECT_EQ(d->GetSize(), 0u);
    EXPECT_TRUE(d->SetData("wxyz", 4));
    EXPECT_EQ(d->GetSize(), 4u);
    auto ro = Data("abc", 3, true);
    EXPECT_FALSE(ro->SetData("x", 1));
    EXPECT_EQ(ro->GetSize(), 3u);
}

} // namespace

#include <thread>
#include <vector>

namespace {

TEST_F(ObjectBaseTest, AtomicCountsSurviveConcurrentAddRefAndRelease)
{
    auto d = Data("abc", 3);
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                d->AddRef();
                d->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(d->AddRef(), 2u);
    EXPECT_EQ(d->Release(), 1u);
}

} // namespace
